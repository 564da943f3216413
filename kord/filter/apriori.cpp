#include "kord/filter/apriori.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "kord/filter/apr_select.hpp"
#include "kord/input/words.hpp"
#include "lib/apr_cov.hpp"
#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;

namespace {

constexpr int max_lines = 1000;

inline std::size_t pk(int i, int j) { return klib::packed_index_sym(i, j); }

// The block R' diag(d) R (packed 3 x 3) of site s, or diag(d) in frame xyz.
std::array<double, 6> frame_block(const AprTables& a, int s, const std::array<double, 3>& d) {
  std::array<double, 6> b{};
  if (a.iomod(io::apr_frame) == 1) {
    b[0] = d[0];
    b[2] = d[1];
    b[5] = d[2];
    return b;
  }
  const auto& r = at1(a.st.pjac.r, s);  // R(k, i) at 3(i - 1) + k - 1
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= j; ++i) {
      double v = 0.0;
      for (int k = 1; k <= 3; ++k)
        v += r[static_cast<std::size_t>(3 * (i - 1) + k - 1)] * d[static_cast<std::size_t>(k - 1)] *
             r[static_cast<std::size_t>(3 * (j - 1) + k - 1)];
      b[pk(i, j)] = v;
    }
  return b;
}

// Packed 3 x 3 block at state indices f+1..f+3 of a packed matrix.
// The order of a packed matrix held in p.
int order(std::span<const double> p) {
  return static_cast<int>((std::sqrt(8.0 * static_cast<double>(p.size()) + 1.0) - 1.0) / 2.0);
}
void put_block(std::span<double> p, int f, std::array<double, 6> b) {
  klib::fill_apr_cov(order(p), f + 1, f + 1, 3, 3, p, b, 2);
}
std::array<double, 6> get_block(std::span<double> p, int f) {
  std::array<double, 6> b{};
  klib::fill_apr_cov(order(p), f + 1, f + 1, 3, 3, p, b, 1);
  return b;
}

// The block and its inverse into the state covariance and the weights.
void apply_event_block(AprTables& a, int f, const std::array<double, 6>& b) {
  put_block(a.st.snrm.cov, f, b);
  std::array<double, 6> inv = b;
  int status = 0;
  klib::cholsk(inv, {}, 1, 3, status);
  if (status == klib::kNotPositiveDefinite) klib::stop("");
  if (!a.st.cstr_w.w.empty()) put_block(a.st.cstr_w.w, f, inv);
}

void diagonal(AprTables& a, int p, double var) {
  a.st.snrm.cov[pk(p, p)] = var;
  if (!a.st.cstr_w.w.empty()) a.st.cstr_w.w[pk(p, p)] = 1.0 / var;
}

// Calls f(s, part, p) for the position (part 0) and velocity (part 1) slot p
// of each effective site s of `site` (0: every site) that has that slot.
template <class F>
void each_site_slot(const AprTables& a, int site, F f) {
  const int nsite = a.st.glbp.nsite();
  const int lo = site == 0 ? 1 : site, hi = site == 0 ? nsite : site;
  for (int s = lo; s <= hi; ++s) {
    if (a.live.eff(s) <= 0) continue;
    for (int part = 0; part < 2; ++part) {
      const int p = a.live.site_slot(s, 1 + 3 * part);
      if (p > 0) f(s, part, p);
    }
  }
}

// Reads every word of text, the value of the drive-file line getcmd gave
// last, as a number into v (at most v.size()); returns the count. A word
// that is not a number stops the run naming the file, the line and the word.
int read_numbers(const klib::DriveFile& drive, std::string_view text, std::span<double> v, std::string_view what) {
  const int n = klib::count_arg(text), k = std::min(n, static_cast<int>(v.size()));
  std::string word;
  // A value beyond the line's places would be passed over.
  if (n > k) {
    klib::lift_arg(text, word, k + 1);
    klib::input_error(drive.name(), drive.line_number(), word,
                      std::string(what) + ": the line holds more than its " + std::to_string(v.size()) + " values");
  }
  for (int i = 1; i <= k; ++i) {
    klib::lift_arg(text, word, i);
    double x = 0.0;
    if (!klib::read_free(word, {klib::In(x)}).ok())
      klib::input_error(drive.name(), drive.line_number(), word, std::string(what) + ": a value is not a number");
    at1(v, i) = x;
  }
  return k;
}

// Selector word and the rest of a line.
bool split_line(const std::string& value, std::string& sel, std::string& rest) {
  int iend = 0;
  if (klib::lift_arg1(value, sel, 1, iend) <= 0) return false;
  rest = iend > 0 && iend < static_cast<int>(value.size()) ? value.substr(static_cast<std::size_t>(iend)) : "";
  return true;
}

}  // namespace

AprTables apr_tables(Run& run, StateTables& st, Aprmx& aprmx, Strad& strad) {
  AprTables a{run.files.drive ? &*run.files.drive : nullptr, st, run.live, run.addp, aprmx, strad, run.iomod,
              listed_sites(run), {&std::cout}, {}};
  if (run.files.output.is_open()) a.notes.push_back(&run.files.output.s);
  return a;
}

void put_apr_cov(AprTables& a, std::span<const double, 6> v, int site) {
  each_site_slot(a, site, [&](int s, int part, int p) {
    const double floor = part == 0 ? 1e-8 : 1e-10;
    std::array<double, 3> d{}, w{};
    for (int k = 0; k < 3; ++k) {
      d[static_cast<std::size_t>(k)] = std::max(v[static_cast<std::size_t>(3 * part + k)] * v[static_cast<std::size_t>(3 * part + k)], floor);
      w[static_cast<std::size_t>(k)] = 1.0 / d[static_cast<std::size_t>(k)];
    }
    put_block(a.st.snrm.cov, p - 1, frame_block(a, s, d));
    if (!a.st.cstr_w.w.empty()) put_block(a.st.cstr_w.w, p - 1, frame_block(a, s, w));
  });
}

void put_per_cov(AprTables& a, std::span<const double, 6> v, int site, int mode) {
  auto& q = a.st.pertu.q;
  auto put = [&](int p, const std::array<double, 6>& b) {
    for (int k = 0; k < 6; ++k)
      if (const auto e = static_cast<std::size_t>(2 * p - 2 + k); e < q.size()) q[e] = b[static_cast<std::size_t>(k)];
  };
  if (mode == 2) {
    const int p = site;
    const auto& t = a.aprmx.per_trans;
    put(p, {t[0], 0.0, t[1], 0.0, 0.0, t[2]});
    put(p + 3, {t[3], 0.0, t[4], 0.0, 0.0, t[5]});
    return;
  }
  each_site_slot(a, site, [&](int s, int part, int p) {
    const std::array<double, 3> d = {v[static_cast<std::size_t>(3 * part)], v[static_cast<std::size_t>(3 * part + 1)],
                                     v[static_cast<std::size_t>(3 * part + 2)]};
    put(p, frame_block(a, s, d));
  });
}

namespace {

// The apriori frame of the section's apr_frame line ("xyz" or "enu", the
// default).
void apriori_frame(AprTables& a) {
  a.iomod(io::apr_frame) = 2;
  if (!a.drive) return;
  std::string value;
  klib::getcmd(*a.drive, "end", value, 2);
  if (klib::getcmd(*a.drive, "apr_frame", value, 3) > 0) {
    std::string w;
    klib::lift_arg(value, w, 1);
    if (w.compare(0, 3, "xyz") == 0) a.iomod(io::apr_frame) = 1;
    if (w.compare(0, 3, "enu") == 0) a.iomod(io::apr_frame) = 2;
  }
}

// The apr_value lines: every line of the section, in order, whether or not
// an apr_frame line precedes it. Returns, for each input-list site (from 1),
// whether a line with sigmas or f words selects it (a site of a line of f
// words alone is fixed: its covariance stays zero on purpose).
std::vector<char> apriori_values(AprTables& a) {
  std::vector<char> given(static_cast<std::size_t>(std::max(a.st.glbp.nsite(), 0)) + 1, 0);
  if (!a.drive) return given;
  auto mark = [&](int s) {
    if (s >= 1 && static_cast<std::size_t>(s) < given.size()) given[static_cast<std::size_t>(s)] = 1;
  };
  std::string value;
  klib::getcmd(*a.drive, "end", value, 2);
  for (int line = 0; line < max_lines; ++line) {
    if (klib::getcmd(*a.drive, "apr_value", value, 3) <= 0) break;
    std::string sel, rest;
    if (!split_line(value, sel, rest)) continue;
    std::array<double, 6> v{};
    const bool values = chk_apr(rest, 6, 1.0e-6, v) > 0;
    if (klib::count_arg(rest) <= 0) continue;
    // The sigmas come by threes, the position's then the velocity's: a line
    // that gives part of a three has most likely lost a value among them.
    values_by_groups(a.notes, a.drive->name(), a.drive->line_number(), value,
                     std::min(klib::count_arg(klib::words_before_comment(rest)), 6), 3, "apr_value: the line",
                     "the position's three sigmas, then the velocity's",
                     "the sigmas it leaves out are taken as fixed (1e-6)");
    if (sel.compare(0, 3, "all") == 0) {
      std::fill(given.begin() + 1, given.end(), 1);
      if (values) put_apr_cov(a, v, 0);
    } else
      for (int s : apr_sites(a.listed, sel)) {
        mark(s);
        if (values) put_apr_cov(a, v, s);
      }
  }
  return given;
}

}  // namespace

void require_apriori_values(const AprTables& a) {
  if (!a.drive) return;
  const std::vector<char>& given = a.given;
  int first = 0, count = 0;
  each_site_slot(a, 0, [&](int s, int part, int) {
    if (part != 0 && a.live.site_slot(s, 1) > 0) return;  // the site is counted once
    if (static_cast<std::size_t>(s) < given.size() && given[static_cast<std::size_t>(s)]) return;
    if (first == 0) first = s;
    ++count;
  });
  if (first == 0) return;
  std::string name = static_cast<std::size_t>(first) <= a.listed.names.size()
                         ? std::string(klib::trim_right(at1(a.listed.names, first)))
                         : std::to_string(first);
  std::string more;
  if (count > 1) more = " (and " + std::to_string(count - 1) + (count == 2 ? " more site)" : " more sites)");
  klib::stop(" the apriori section of " + a.drive->name() + " gives no apr_value for site " + name + more +
             ": the filter needs an apriori covariance for every site");
}

namespace {

// A per_site line's velocity values (4-6) give the sites' velocities no
// process noise: the filter carries a site's velocity without noise, and the
// values reach only the velocity changes of earthquake entries of modes 2
// and 4, which take their site's velocity block. A line with one of them not
// 0 is named on the section's notes.
void velocity_noise_note(const AprTables& a, std::string_view rest) {
  std::string words, w;
  for (int i = 4; i <= 6; ++i) {
    klib::lift_arg(rest, w, i);
    words += (i > 4 ? " " : "") + w;
  }
  const std::string note = klib::input_warning_text(
      a.drive->name(), a.drive->line_number(), words,
      "per_site: the velocity values give the sites' velocities no process noise (process noise acts on positions); "
      "they act only on the velocity changes of earthquake entries of modes 2 and 4");
  for (std::ostream* os : a.notes)
    if (os) *os << note << '\n';
}

// The per_site lines: process noise of the sites' positions (and of the
// velocity changes of earthquake entries, which take their site's velocity
// block).
void site_noise(AprTables& a) {
  a.st.pertu.count = 0;
  if (!a.drive) return;
  std::string value;
  klib::getcmd(*a.drive, "end", value, 2);
  for (int line = 0; line < max_lines; ++line) {
    if (klib::getcmd(*a.drive, "per_site", value, 3) <= 0) break;
    std::string sel, rest;
    if (!split_line(value, sel, rest)) continue;
    std::array<double, 6> v{};
    if (read_numbers(*a.drive, rest, v, "per_site") < 6)
      klib::input_error(a.drive->name(), a.drive->line_number(), value,
                        "per_site: the line needs six values after the site selector");
    if (v[3] != 0.0 || v[4] != 0.0 || v[5] != 0.0) velocity_noise_note(a, rest);
    ++a.st.pertu.count;
    if (sel.compare(0, 3, "all") == 0) put_per_cov(a, v, 0, 1);
    else
      for (int s : apr_sites(a.listed, sel)) put_per_cov(a, v, s, 1);
  }
}

// The apr_trans line read (k values) against the terms net_adj estimates:
// a sigma for a term not estimated acts on nothing, and an estimated term
// whose sigma the line leaves out is held at its apriori value (sigma 0).
// Each is named, so that a value left out in the middle of the line, which
// moves the later ones onto the wrong terms, is not silent.
void network_sigma_notes(const AprTables& a, std::string_view value, int k) {
  const auto note = [&](int i, const std::string& word, const std::string& what) {
    const std::string line = klib::input_warning_text(
        a.drive->name(), a.drive->line_number(), word,
        "apr_trans: value " + std::to_string(i) + " (network term " + std::string(1, net_letters[static_cast<std::size_t>(i - 1)]) +
            ") " + what);
    for (std::ostream* os : a.notes)
      if (os) *os << line << '\n';
  };
  for (int i = 1; i <= static_cast<int>(net_letters.size()); ++i) {
    const bool estimated = at1(a.addp.flag, i) > 0;
    std::string word;
    if (i <= k) klib::lift_arg(value, word, i);
    if (i <= k && !estimated && at1(a.aprmx.apr_trans, i) != 0.0)
      note(i, word,
           "is for a term net_adj does not estimate: it acts on nothing");
    else if (i > k && estimated)
      note(i, "", "is left out, and net_adj estimates the term: it is held at its apriori value (sigma 0)");
  }
}

// The network parameters: their sigmas from apr_trans and their noise from
// per_trans; without an apr_trans line they leave the state.
void network_apriori(AprTables& a) {
  if (a.addp.n_net <= 0) return;
  auto& st = a.st;
  auto& lv = a.live;
  const int m = a.addp.n_net;
  const int e = lv.n_live - m;
  int found = -1;
  std::string value;
  if (a.drive) {
    klib::getcmd(*a.drive, "end", value, 2);
    found = klib::getcmd(*a.drive, "apr_trans", value, 3);
  }
  if (found <= 0) {
    klib::write_free(st.out, {" No network apriori assignment. "});
    klib::write_free(st.out, {" Parameters reduced from ", lv.n_live, " to ", lv.n_live - m});
    // Only the network parameters' touches go: the phase-centre parameters
    // touched by the pre-scan stay touched.
    for (int p = e + 1; p <= lv.n_live; ++p) {
      if (at1(st.itouch.flag, p) > 0) --st.itouch.count;
      at1(st.itouch.flag, p) = 0;
    }
    lv.n_live -= m;
    a.addp.n_net = 0;
    a.addp.flag.fill(0);
    return;
  }
  a.aprmx.apr_trans.fill(0.0);
  const int k = read_numbers(*a.drive, value, a.aprmx.apr_trans, "apr_trans");
  network_sigma_notes(a, value, k);
  int c = 0;
  for (int i = 1; i <= k; ++i) {
    if (at1(a.addp.flag, i) <= 0) continue;
    ++c;
    const double s = at1(a.aprmx.apr_trans, i);
    diagonal(a, e + c, s * s);
  }
  a.aprmx.per_trans.fill(0.0);
  if (klib::getcmd(*a.drive, "per_trans", value, 3) > 0 && read_numbers(*a.drive, value, a.aprmx.per_trans, "per_trans") > 0) {
    const std::array<double, 6> unused{};
    put_per_cov(a, unused, e + 1, 2);
    ++st.pertu.count;
  }
}

// The coseismic parameters: the jump covariance of each entry estimated as a
// parameter (mode above 2), and for a velocity change (modes 2 and 4) the
// parent site's velocity block and noise.
void coseismic_apriori(AprTables& a) {
  if (a.addp.n_cosei <= 0) return;
  auto& st = a.st;
  auto& lv = a.live;
  const int nsite = st.glbp.nsite();
  for (int b = 1; b <= st.quake.n_entry; ++b) {
    const int ps = nsite + b;
    if (lv.eff(ps) <= 0) continue;
    const int s = at1(st.quake.entry_site, b);
    const int k = s >= 1 ? lv.eff(s) : 0;
    if (k < 1) {
      klib::write_free(st.out, {" index wrong: " + (s >= 1 ? at1(st.scode.name, s) : std::string()) + " ", s, k});
      klib::stop("");
    }
    const int mode_b = at1(st.quake2.mode, b);
    if (mode_b > 2) {
      const int f = lv.site_slot(ps, 1) - 1;
      if (f < 1) {
        klib::write_free(st.out, {" index wrong: " + at1(st.scode.name, ps) + " ", f, b});
        klib::stop("");
      }
      apply_event_block(a, f, at1(st.iom.cov, b));
    }
    if (mode_b == 2 || mode_b == 4) {
      const int g = lv.site_slot(ps, 4) - 1;
      const int parent = lv.site_slot(s, 4) - 1;  // the parent's velocity, wherever fnd_fix left it
      if (g < 1 || parent < 0) {
        klib::write_free(st.out, {" V index wrong: " + at1(st.scode.name, ps) + " ", g, b});
        klib::stop("");
      }
      const auto blk = get_block(st.snrm.cov, parent);
      for (int i = 0; i < 6; ++i)
        st.pertu.q[static_cast<std::size_t>(2 * g + i)] = st.pertu.q[static_cast<std::size_t>(2 * parent + i)];
      apply_event_block(a, g, blk);
    }
  }
}

// The postseismic parameters: each entry's apriori covariance.
void postseismic_apriori(AprTables& a) {
  if (a.addp.n_post <= 0) return;
  auto& st = a.st;
  auto& lv = a.live;
  const int nsite = st.glbp.nsite(), nq = st.quake.n_entry;
  const int base = 6 * (nsite + nq);
  for (int b = 1; b <= st.postsei.n_entry; ++b) {
    if (lv.eff(nsite + nq + b) <= 0) continue;
    const int f = lv.slot(base + 3 * (b - 1) + 1) - 1;
    if (f < 0) continue;
    apply_event_block(a, f, at1(st.posts2.cov, b));
  }
}

// The phase-centre and seasonal terms: their variances on the diagonal.
void phase_and_seasonal_apriori(AprTables& a) {
  auto& st = a.st;
  const int pb = phs_base(st);
  for (int j = 1; j <= st.phsc1.n_group; ++j) {
    const int entry = at1(st.phsc1.group, j);
    for (int k = 1; k <= 3; ++k) diagonal(a, pb + 3 * (j - 1) + k, at1(at1(st.phsc2.var, entry), k));
  }
  const int sb = ses_base(st);
  for (int j = 1; j <= st.seasonal.n_group; ++j) {
    const int entry = at1(st.seasonal.group, j);
    for (int k = 1; k <= 6; ++k) diagonal(a, sb + 6 * (j - 1) + k, at1(at1(st.season2.var, entry), k));
  }
}

}  // namespace

void set_cstr(AprTables& a, int mode) {
  if (mode == 2) return;  // the command section
  const auto& lv = a.live;
  std::fill_n(a.aprmx.res.begin(),
              std::min<std::size_t>(a.aprmx.res.size(), 6 * static_cast<std::size_t>(std::max(lv.n_live, 0))), 0.0);
  apriori_frame(a);
  a.given = apriori_values(a);
  site_noise(a);
  network_apriori(a);
  coseismic_apriori(a);
  postseismic_apriori(a);
  phase_and_seasonal_apriori(a);
}

void geo_apr(AprTables& a) {
  auto& lv = a.live;
  std::fill_n(a.strad.w.begin(), std::max(lv.n_live, 0), 0.0);
  if (!a.drive) return;
  klib::DriveFile& df = *a.drive;
  std::string value;
  df.rewind();
  klib::getcmd(df, "end", value, 2);
  for (int line = 0; line < max_lines; ++line) {
    if (klib::getcmd(df, "apr_value", value, 3) <= 0) break;
    std::string sel, rest;
    if (!split_line(value, sel, rest)) continue;
    std::array<double, 6> v{};
    chk_apr(rest, 6, 1.0e-6, v);  // "f" words and missing values: fixed
    for (int s : apr_sites(a.listed, sel)) {
      const int k = lv.eff(s);
      if (k <= 0 || k > lv.n_eff) continue;
      for (int j = 1; j <= 3; ++j) {
        const double w = at1(v, 3 + j) * at1(v, 3 + j);
        at1(a.strad.w, 3 * (k - 1) + j) = w > 1e-12 ? 1.0 / w : 1e12;
      }
    }
  }
  df.rewind();
  klib::getcmd(df, "command", value, 2);
  for (int line = 0; line < max_lines; ++line) {
    if (klib::getcmd(df, "link_site", value, 3) <= 0) break;
    const int nw = klib::count_arg(value);
    if (nw < 2) continue;
    std::string letters, word;
    klib::lift_arg(value, letters, 1);
    int first = 3;
    if (nw >= 3) {
      klib::lift_arg(value, word, 3);
      if (word.compare(0, 3, "tot") == 0) first = 4;
    }
    std::vector<int> eff;
    for (int i = first; i <= nw; ++i) {
      klib::lift_arg(value, word, i);
      const int s = a.listed.find(word);
      if (s > 0 && lv.eff(s) > 0 && lv.eff(s) <= lv.n_eff) eff.push_back(lv.eff(s));
    }
    if (eff.size() < 2) continue;
    for (int j = 1; j <= 3; ++j) {
      if (letters.find("uvw"[j - 1]) == std::string::npos) continue;
      // The resolution value of a velocity stands at its state index.
      auto vel_index = [&](int k) { return lv.site_slot(at1(lv.eff_site, k), 3 + j); };
      double ws = 0.0, rs = 0.0;
      for (int k : eff) {
        ws += at1(a.strad.w, 3 * (k - 1) + j);
        if (const int p = vel_index(k); p > 0) rs += at1(a.aprmx.res, p);
      }
      for (int k : eff) {
        at1(a.strad.w, 3 * (k - 1) + j) = ws;
        if (const int p = vel_index(k); p > 0) at1(a.aprmx.res, p) = rs;
      }
    }
  }
  df.rewind();
}

}  // namespace kord
