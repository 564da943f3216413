// sarnet's inputs: the net file, the gd file, the reference position file and
// the velocity files of formats 1 to 7.
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>

#include "deform/sarnet/sarnet.hpp"
#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/gdfile.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/mapfile.hpp"
#include "lib/mapcov.hpp"
#include "lib/matrix.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/ranges.hpp"
#include "lib/stacov.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace sarnet {

// ------------------------------------------------------------ tables

void Obs::reset() {
  n = 0;
  full = false;
  e.clear(), nth.clear(), cov.clear();
}

void Obs::add(double ve, double vn) {
  klib::check_capacity(n + 1, max_vel_sites, "of velocity sites", "sites");
  ++n;
  e.push_back(ve);
  nth.push_back(vn);
  if (!full) cov.insert(cov.end(), 6, 0.0);
}

namespace {
std::size_t packed(int i, int j) { return klib::packed_index_sym(i, j); }
}  // namespace

double Obs::get(int i, int j) const {
  if (full) return klib::at1(cov, packed(i, j) + 1);
  if ((i - 1) / 3 != (j - 1) / 3) return 0.0;
  const int s = (i - 1) / 3;
  return klib::at1(cov, 6 * static_cast<std::size_t>(s) + packed((i - 1) % 3 + 1, (j - 1) % 3 + 1) + 1);
}

void Obs::set(int i, int j, double v) {
  if (full) {
    klib::at1(cov, packed(i, j) + 1) = v;
    return;
  }
  if ((i - 1) / 3 != (j - 1) / 3) throw std::logic_error("covariance between sites in block storage");
  const int s = (i - 1) / 3;
  klib::at1(cov, 6 * static_cast<std::size_t>(s) + packed((i - 1) % 3 + 1, (j - 1) % 3 + 1) + 1) = v;
}

void Obs::set_full(std::vector<double> p) {
  full = true;
  cov = std::move(p);
}

void Polygons::add(std::span<const int> c) {
  klib::check_capacity(static_cast<long long>(corners.size() + c.size()), max_corners, "of polygon corners",
                       "corners");
  corners.insert(corners.end(), c.begin(), c.end());
  counts.push_back(static_cast<int>(c.size()));
}

// ------------------------------------------------------------ helpers

namespace {

using klib::word;

std::string name8(std::string_view name) { return klib::pad(name.substr(0, std::min<std::size_t>(8, name.size())), 8); }

// First of the sites 1..n whose name begins with the nblen characters of
// `name` (match_name over the site table); 0 when none.
int find_site(const Sites& st, int n, std::string_view name) {
  const std::size_t len = static_cast<std::size_t>(klib::nblen(name));
  if (len == 0) return 0;
  for (int k = 1; k <= n; ++k) {
    const std::string& s = st.at(k).name;
    bool same = true;
    for (std::size_t c = 0; c < len && same; ++c) same = (c < s.size() ? s[c] : ' ') == name[c];
    if (same) return k;
  }
  return 0;
}

// Moves the site named by a record of the velocity file to entry n + 1 of the
// table, the first n entries holding the sites already given. Returns n + 1;
// 0 for a name not found; -1, with a log line, for a site already among the
// first n (a repeated record: taking it again would move a site already tied
// to its velocities, or run past the table when every site is given).
int tie_site(Sites& st, int n, std::string_view name, std::string_view reader) {
  const int j = find_site(st, st.count, name);
  if (j == 0) return 0;
  if (j <= n) {
    klib::write_free(std::cout, {std::string(" ") + std::string(reader) + " site given twice, record skipped:",
                                 std::string(name)});
    return -1;
  }
  klib::check_capacity(n + 1, max_vel_sites, "of velocity sites", "sites");
  std::swap(st.at(j), st.at(n + 1));
  return n + 1;
}

// Ties a velocity record to a site and makes it velocity site n + 1. With no
// net file (style 20) the record creates the entry from its own position
// (degrees); otherwise the named site moves to entry n + 1 (the whole entry
// changes places). Returns 0 for a name not found (the caller prints its
// mismatch line) and -1 for a site already given (see tie_site).
int place(Run& run, std::string_view name, double lat_deg, double lon_deg, std::string_view reader) {
  Sites& st = run.sites;
  const int n = run.obs.n;
  if (run.style == 20) {
    klib::check_capacity(n + 1, max_vel_sites, "of velocity sites", "sites");
    klib::check_capacity(n + 1, max_sites, "of sites", "sites");
    if (static_cast<int>(st.s.size()) < n + 1) st.s.resize(static_cast<std::size_t>(n + 1));
    Site& s = st.at(n + 1);
    s = Site{};
    s.name = name8(name);
    s.lat = lat_deg * deg2rad;
    s.lon = lon_deg * deg2rad;
    return n + 1;
  }
  return tie_site(st, n, name, reader);
}

// Adds velocity site values with their own sigmas and correlation.
void add_obs(Obs& obs, double ve, double vn, double se, double sn, double ren) {
  obs.add(ve, vn);
  const int i = 3 * obs.n - 2;
  obs.set(i, i, se * se);
  obs.set(i + 1, i + 1, sn * sn);
  obs.set(i, i + 1, se * sn * ren);
}

// Reads numbers of a record; a record that does not read stops the run.
void numbers(const klib::RecordReader& rr, std::string_view line, std::initializer_list<klib::In> items) {
  const klib::ReadResult r = klib::read_free(line, items);
  if (!r.ok()) klib::input_error(rr, r.field, r.reason);
}

// The ranges of a velocity line's values: position, velocities (or offsets
// of a series), sigmas and the correlation.
void check_values(const klib::RecordReader& rr, std::initializer_list<double> lat_lon,
                  std::initializer_list<double> values, klib::Quantity kind, std::initializer_list<double> sigmas,
                  double correlation) {
  if (lat_lon.size() == 2) {
    klib::checked_value(lat_lon.begin()[0], klib::Quantity::latitude, rr, "the latitude");
    klib::checked_value(lat_lon.begin()[1], klib::Quantity::longitude, rr, "the longitude");
  }
  for (const double v : values) klib::checked_value(v, kind, rr, "a value");
  for (const double v : sigmas) klib::checked_value(v, klib::Quantity::sigma, rr, "a sigma");
  klib::checked_value(correlation, klib::Quantity::correlation, rr, "the correlation");
}

bool full_line(std::string_view line) { return line.size() >= 5 && line.substr(1, 4) == "Full"; }

// Name word of formats 1, 5, 7: word `k`, or the last word when fewer.
std::string name_word(std::string_view line, int nw, int k) { return word(line, nw >= k ? k : nw); }

void no_site(const klib::RecordReader& rr, std::string_view name) {
  klib::name_not_found(std::cout, rr.name(), rr.line_number(), klib::trim_right(name),
                       "a record names no site of the run; it is passed over");
}

// A record's name that matches no site of the net file: the reader's own
// screen line (`text`, none where the format has none), then a warning line
// that names the file and the line.
void mismatch(const klib::RecordReader& rr, std::string_view text, const std::string& name) {
  if (!text.empty()) klib::write_free(std::cout, {text, name});
  no_site(rr, name);
}

struct LineCount {
  long n = 0, cap;
  const char* table;
  void next() { klib::check_capacity(++n, cap, table, "lines"); }
};

}  // namespace

// ------------------------------------------------------------ positions

void getsit(std::istream& is, const std::string& name, Run& run) {
  klib::RecordReader rr(is, name);
  const klib::NetVersion v = klib::scan_net_version(rr, net_format_lines, klib::FormatLine::first, 1);
  const int version = v.version < 1 ? 1 : v.version;
  Sites& st = run.sites;
  st.s.clear();
  LineCount lines{0, max_net_lines, "of net-file lines"};
  std::string line;
  std::map<std::string, long> first_line;  // each site's first record
  while (rr.getline(line)) {
    lines.next();
    if (!klib::is_net_record_line(line)) {
      // A record whose name moved into column 1 is a comment: named.
      if (const std::string w = klib::net_record_early_warning(line, version, rr.name(), rr.line_number()); !w.empty())
        std::cout << w << '\n';
      continue;
    }
    klib::NetRecord r;
    // Every record is a site of the strain run: one that does not read stops
    // the run naming the file and the line.
    klib::read_net_record(line, version, r, rr.name(), rr.line_number(), klib::Unread::stop);
    klib::check_net_record(r, version, rr.name(), rr.line_number());
    klib::check_capacity(static_cast<long long>(st.s.size()) + 1, max_sites, "of sites", "sites");
    Site s;
    s.name = name8(r.name);
    // A site's record given again is a second site of the same name, which
    // no velocity record reaches (they take the first): named.
    if (const auto [at, fresh] = first_line.emplace(s.name, rr.line_number()); !fresh)
      std::cout << klib::repeated_record_text(rr.name(), rr.line_number(), s.name, at->second,
                                              "a velocity record is tied to the first")
                << '\n';
    const double lat = klib::net_latitude(r);
    const double lon = klib::net_east_longitude(r);
    s.lat = lat * deg2rad;
    s.lon = lon * deg2rad;
    s.h = r.height;
    s.ve = r.vel[0], s.vn = r.vel[1], s.vu = r.vel[2];
    const double dt = klib::net_epoch(r.epoch, run.reftime, rr.name(), rr.line_number(), std::cout) - run.reftime;
    s.lat += s.vn * dt / earth_a;
    s.lon += s.ve * dt / (earth_a * std::cos(s.lat));
    s.h += s.vu * dt;
    st.s.push_back(s);
  }
  st.count = static_cast<int>(st.s.size());
  if (st.count <= 2) {
    klib::write_free(std::cout, {" No enough sites for strain rate: ", st.count});
    klib::stop("in GETSIT 1");
  }
}

void rd_gd(std::istream& is, const std::string& name, Run& run) {
  klib::RecordReader rr(is, name);
  Sites& st = run.sites;
  st.s.clear();
  klib::read_gd(rr, max_net_lines, "of gd-file lines", [&](const klib::GdStation& g) {
    klib::check_capacity(static_cast<long long>(st.s.size()) + 1, max_sites, "of sites", "sites");
    const klib::GdPosition p = klib::gd_position(g);
    Site site;
    site.name = klib::pad(g.code, 4) + "_GPS";
    site.lat = p.lat * deg2rad;
    site.lon = p.lon * deg2rad;
    site.h = p.height;
    st.s.push_back(site);
  });
  st.count = static_cast<int>(st.s.size());
  klib::write_free(std::cout, {" total network sites: ", st.count});
}

void rd_refpos(std::istream& is, const std::string& name, Run& run) {
  RefTable& ref = run.opt.ref;
  ref.entries.clear();
  if (ref.format != 7) return;
  klib::RecordReader rr(is, name);
  LineCount lines{0, max_ref_lines, "of reference-file lines"};
  std::string line;
  while (rr.getline(line)) {
    lines.next();
    if (!line.empty() && line[0] == '*') continue;
    const int nw = klib::series_row_words(rr, line);
    if (nw <= 3) continue;
    double ep = 0, v1 = 0, v2 = 0, s1 = 0, s2 = 0, rho = 0;
    numbers(rr, line, {klib::In(ep), klib::In(v1), klib::In(v2), klib::In(s1), klib::In(s2), klib::In(rho)});
    klib::checked_value(ep, klib::Quantity::epoch, rr, "the epoch");
    check_values(rr, {}, {v1, v2}, klib::Quantity::coordinate, {s1, s2}, rho);
    if (std::abs(ep - ref.epoch) > 0.0003) continue;
    const std::string nm = word(line, nw > 11 ? 11 : nw);
    const int j = find_site(run.sites, run.sites.count, nm);
    if (j == 0) {
      klib::write_free(std::cout, {" RD_MODEF7 name mismatch:", nm, static_cast<int>(ref.entries.size()),
                                   run.sites.count});
      no_site(rr, nm);
      continue;
    }
    klib::check_capacity(static_cast<long long>(ref.entries.size()) + 1, max_ref, "of reference positions",
                         "entries");
    ref.entries.push_back({run.sites.at(j).name, v1, v2});
  }
}

// ------------------------------------------------------------ velocities

void rd_modef1(klib::RecordReader& rr, Run& run, double f) {
  run.obs.reset();
  LineCount lines{0, max_vel_lines, "of velocity-file lines"};
  std::string line;
  while (rr.getline(line)) {
    lines.next();
    if (!line.empty() && line[0] == '*') continue;
    if (full_line(line)) break;
    // Seven numbers and the name: a row cut short (a comment word among
    // them) stops, naming the file and the line.
    const int name_word = klib::velocity_row_site_word(rr, line, klib::velocity_row_words(rr, line));
    if (name_word == 0) continue;
    double lon = 0, lat = 0, ve = 0, vn = 0, se = 0, sn = 0, ren = 0;
    numbers(rr, line, {klib::In(lon), klib::In(lat), klib::In(ve), klib::In(vn), klib::In(se), klib::In(sn),
                       klib::In(ren)});
    check_values(rr, {lat, lon}, {ve, vn}, klib::Quantity::velocity, {se, sn}, ren);
    const std::string nm = word(line, name_word);
    const int k = place(run, nm, lat, lon, "RD_MODEF1");
    if (k <= 0) {
      if (k == 0) mismatch(rr, " RD_MODEF1 name mismatch:", nm);
      continue;
    }
    add_obs(run.obs, f * ve, f * vn, f * se, f * sn, ren);
  }
}

void rd_modef2(klib::RecordReader& rr, Run& run, double f) {
  run.obs.reset();
  LineCount lines{0, max_vel_lines, "of velocity-file lines"};
  std::string line;
  while (rr.getline(line)) {
    lines.next();
    if (!line.empty() && line[0] == '*') continue;
    // Eight numbers and the name.
    const int nw = klib::form_words(rr, line, {9}, "a velocity row");
    if (nw < 2) continue;
    if (nw < 9) klib::form_words(rr, line, {9}, "a velocity row", 9);  // cut short: a value missing
    double lat = 0, lon = 0, ve = 0, vn = 0, vu = 0, se = 0, sn = 0, su = 0;
    numbers(rr, line, {klib::In(lat), klib::In(lon), klib::In(ve), klib::In(vn), klib::In(vu), klib::In(se),
                       klib::In(sn), klib::In(su)});
    check_values(rr, {lat, lon}, {ve, vn, vu}, klib::Quantity::velocity, {se, sn, su}, 0.0);
    if (lon < 0.0) lon += 360.0;
    const std::string nm = word(line, nw);
    if (const int k = place(run, nm, lat, lon, "RD_MODEF2"); k <= 0) {
      if (k == 0) mismatch(rr, {}, nm);
      continue;
    }
    add_obs(run.obs, f * ve, f * vn, f * se, f * sn, 0.0);
  }
}

void rd_modef4(klib::RecordReader& rr, Run& run, double /*f*/) {
  run.obs.reset();
  LineCount lines{0, max_vel_lines, "of velocity-file lines"};
  std::vector<char> keep;
  std::string line;
  bool full = false;
  while (rr.getline(line)) {
    lines.next();
    if (!line.empty() && line[0] == '*') continue;
    if (full_line(line)) {
      full = true;
      break;
    }
    // Seven numbers and the name: a row cut short (a comment word among
    // them) stops, naming the file and the line.
    const int name_word = klib::velocity_row_site_word(rr, line, klib::velocity_row_words(rr, line));
    if (name_word == 0) continue;
    double lon = 0, lat = 0, ve = 0, vn = 0, se = 0, sn = 0, ren = 0;
    numbers(rr, line, {klib::In(lon), klib::In(lat), klib::In(ve), klib::In(vn), klib::In(se), klib::In(sn),
                       klib::In(ren)});
    check_values(rr, {lat, lon}, {ve, vn}, klib::Quantity::velocity, {se, sn}, ren);
    const std::string nm = word(line, name_word);
    const int k = place(run, nm, lat, lon, "RD_MODEF4");
    if (k <= 0) {
      if (k == 0) mismatch(rr, " RD_MODEF4 name mismatch:", nm);
      keep.push_back(0);
      continue;
    }
    keep.push_back(1);
    run.obs.add(0.001 * ve, 0.001 * vn);
  }
  const int n = run.obs.n;
  std::vector<double> cov;
  if (full && n >= 3) {
    const long stored = klib::read_map_full_block(rr, keep, cov);
    const long expect = 3L * n * (3L * n + 1) / 2;
    if (stored != expect) {
      klib::write_free(std::cout, {" Index error:", n, expect, stored});
      klib::stop("");
    }
  } else {
    cov.assign(static_cast<std::size_t>(3L * n * (3L * n + 1) / 2), 0.0);
  }
  run.obs.set_full(std::move(cov));
}

void rd_modef6(klib::RecordReader& rr, Run& run, double f) {
  run.obs.reset();
  LineCount lines{0, max_vel_lines, "of velocity-file lines"};
  std::string line;
  int count = 0;
  while (rr.getline(line)) {
    lines.next();
    if (!line.empty() && line[0] == '*') continue;
    // Five numbers, and a name or none.
    const int nw = klib::form_words(rr, line, {5, 6}, "a velocity row");
    if (nw < 4) continue;
    double lat = 0, lon = 0, ve = 0, vn = 0, vu = 0;
    numbers(rr, line, {klib::In(lat), klib::In(lon), klib::In(ve), klib::In(vn), klib::In(vu)});
    check_values(rr, {lat, lon}, {ve, vn, vu}, klib::Quantity::velocity, {}, 0.0);
    if (lon < 0.0) lon += 360.0;
    ++count;
    const std::string nm = nw < 6 ? klib::format("(a4,i4.4)", {"grid", count})
                                  : klib::pad(word(line, nw).substr(0, 4), 4) + "_GPS";
    if (const int k = place(run, nm, lat, lon, "RD_MODEF6"); k <= 0) {
      if (k == 0 && nw == 6) mismatch(rr, {}, nm);  // a row's own name, not one made for it
      continue;
    }
    add_obs(run.obs, f * ve, f * vn, f * 0.001, f * 0.001, 0.0);
  }
}

namespace {

// Formats 5 and 7: one epoch per call (records within 0.001 year of the
// first record of the call; the first record of another epoch is read again
// by the next call).
void read_epoch(klib::RecordReader& rr, Run& run, double f, double& epoch, bool& end, int fmt) {
  run.obs.reset();
  end = false;
  const Options& o = run.opt;
  const bool differences = fmt == 7 && o.ref_posi == 4;
  LineCount lines{0, max_epoch_lines, "of lines of one epoch"};
  std::string line;
  bool first = true;
  double e0 = epoch;
  while (true) {
    if (!rr.getline(line)) {
      end = true;
      break;
    }
    lines.next();
    if (!line.empty() && line[0] == '*') {
      if (fmt == 5 && !first && line.size() >= 7 && line.substr(2, 5) == "file=") break;
      continue;
    }
    if (fmt == 5 && full_line(line)) {
      end = true;
      break;
    }
    const int nw = klib::series_row_words(rr, line);
    if (klib::series_row_site_word(rr, line, nw) == 0) continue;
    double ep = 0, ve = 0, vn = 0, se = 0, sn = 0, ren = 0;
    numbers(rr, line, {klib::In(ep), klib::In(ve), klib::In(vn), klib::In(se), klib::In(sn), klib::In(ren)});
    klib::checked_value(ep, klib::Quantity::epoch, rr, "the epoch");
    check_values(rr, {}, {ve, vn}, klib::Quantity::coordinate, {se, sn}, ren);
    if (fmt == 7) {
      if (ep < o.t_start) continue;
      if (ep > o.t_end) {
        end = true;
        break;
      }
      if (differences && std::abs(ep - o.ref.epoch) <= 0.0003) continue;
    }
    if (first) {
      first = false;
      e0 = ep;
    } else if (std::abs(ep - e0) > 0.001) {
      rr.backspace();
      break;
    }
    const std::string nm = name_word(line, nw, 11);
    const int j = find_site(run.sites, run.sites.count, nm);
    if (j == 0) {
      klib::write_free(std::cout, {fmt == 5 ? " RD_MODEF5 name mismatch:" : " RD_MODEF7 name mismatch:", nm,
                                   run.obs.n, run.sites.count});
      no_site(rr, nm);
      continue;
    }
    if (j <= run.obs.n) {
      klib::write_free(std::cout, {fmt == 5 ? " RD_MODEF5 site given twice, record skipped:"
                                            : " RD_MODEF7 site given twice, record skipped:",
                                   nm});
      continue;
    }
    double re = 0, rn = 0;
    if (differences) {
      const std::string& sn8 = run.sites.at(j).name;
      const RefEntry* hit = nullptr;
      for (const RefEntry& r : o.ref.entries)
        if (r.name == sn8) {
          hit = &r;
          break;
        }
      if (hit == nullptr) continue;
      re = hit->e, rn = hit->n;
    }
    klib::check_capacity(run.obs.n + 1, max_vel_sites, "of velocity sites", "sites");
    std::swap(run.sites.at(j), run.sites.at(run.obs.n + 1));
    add_obs(run.obs, f * (ve - re), f * (vn - rn), f * se, f * sn, ren);
  }
  epoch = e0;
}

}  // namespace

void rd_modef5(klib::RecordReader& rr, Run& run, double f, double& epoch, bool& end) {
  read_epoch(rr, run, f, epoch, end, 5);
}

void rd_modef7(klib::RecordReader& rr, Run& run, double f, double& epoch, bool& end) {
  read_epoch(rr, run, f, epoch, end, 7);
}

void rd_modef3(klib::RecordReader& rr, Run& run, double f) {
  run.obs.reset();
  std::string line;
  if (!rr.getline(line)) {
    std::cout << "RD_MODEF3: error in reading file: " << rr.name() << '\n';
    klib::stop("sarnet: rd_modef3 ...");
  }
  klib::StacovHead head;
  klib::read_stacov_head(line, head, rr.name(), rr.line_number());
  int yy = 0, mm = 0, dd = 0;
  if (!klib::stacov_date(head.date, yy, mm, dd)) klib::input_error(rr, head.date, "not a stacov date");
  klib::get_julday({yy, mm, dd, 0, 0}, 0.0, run.stacov_epoch, 3);

  const bool coords = run.opt.var_optn == 1;
  const std::string kind = coords ? "STA" : "VEL";
  // Kept parameters: file line number, value, sigma; three per velocity site.
  std::vector<int> line_of;
  std::vector<double> value, sigma;
  // Kept position (from 1) of each parameter line, 0 for one left out: it
  // grows with the lines read, the first line's count being no proof of them.
  std::vector<int> keep_index(1, 0);
  Sites& st = run.sites;
  int nsite = 0;
  std::string cur;
  for (int i = 1; i <= head.count; ++i) {
    if (!rr.getline(line)) klib::count_not_met(rr, i - 1, head.count, "parameter lines");
    keep_index.push_back(0);
    klib::StacovParam p;
    if (!klib::read_stacov_param(line, p, rr.name(), rr.line_number())) klib::input_error(rr, line, "not a stacov parameter line");
    klib::check_stacov_param(p, rr.name(), rr.line_number());
    if (p.kind != kind) continue;
    const std::string code = klib::pad(p.code, 4).substr(0, 4);
    const int kept = static_cast<int>(value.size());
    if (kept % 3 == 0) {
      const int j = tie_site(st, nsite, code, "RD_MODEF3");
      if (j <= 0) {
        if (j == 0) mismatch(rr, " RD_MODEF3 name mismatch:", code);
        continue;
      }
      nsite = j;
      cur = code;
    } else if (code != cur) {
      klib::input_error(rr, code, "site " + cur + " has fewer than three components");
    }
    line_of.push_back(i);
    value.push_back(p.value);
    sigma.push_back(p.sigma * f);
    keep_index[static_cast<std::size_t>(i)] = kept + 1;
  }
  if (value.size() % 3 != 0) klib::input_error(rr, cur, "site " + cur + " has fewer than three components");
  const int np = static_cast<int>(value.size());

  // Covariance of the kept parameters.
  std::vector<double> c(static_cast<std::size_t>(np) * (np + 1) / 2, 0.0);
  auto cp = [&](int i, int j) -> double& { return c[packed(i, j)]; };
  for (int k = 1; k <= np; ++k) cp(k, k) = sigma[k - 1] * sigma[k - 1];
  klib::StacovCorrRules rules;
  rules.n = head.count;
  rules.outside_stops = false;
  rules.max_lines = max_corr_lines;
  rules.table = "of correlation lines";
  klib::read_stacov_corr_block(rr, rules, [&](const klib::StacovCorr& cr) {
    const int p = keep_index[static_cast<std::size_t>(cr.p1)], q = keep_index[static_cast<std::size_t>(cr.p2)];
    if (p == 0 || q == 0) return;
    cp(q, p) = cr.r * sigma[p - 1] * sigma[q - 1];
  });

  // Rotation to east, north, up at each site.
  std::vector<std::array<double, 9>> rot(static_cast<std::size_t>(nsite));
  for (int i = 1; i <= nsite; ++i) klib::getjac(st.at(i).lon, st.at(i).lat, st.at(i).h, rot[i - 1], 5);
  double dt = 0.0;
  if (run.opt.ref_posi == 3) dt = run.stacov_epoch - run.reftime;
  if (run.opt.ref_posi == 2) dt = run.stacov_epoch - run.reftime - 0.0027378507871321;

  for (int i = 1; i <= nsite; ++i) {
    const Site& s = st.at(i);
    const double X = value[3 * i - 3], Y = value[3 * i - 2], Z = value[3 * i - 1];
    double ee = 0, nn = 0, uu = 0;
    if (!coords) {
      klib::sph_ca(s.lat, s.lon, X, Y, Z, ee, nn, uu, 2);
    } else {
      double lat = 0, lon = 0, h = 0, x = X, y = Y, z = Z, rnh = 0;
      klib::geoxyz(earth_a, 298.257222101, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
      ee = earth_a * (lon - s.lon) * std::cos(s.lat) - s.ve * dt;
      nn = earth_a * (lat - s.lat) - s.vn * dt;
    }
    run.obs.add(f * ee, f * nn);
  }
  // Blocks R_i C_ik R_k' for k <= i.
  std::vector<double> out(static_cast<std::size_t>(3 * nsite) * (3 * nsite + 1) / 2, 0.0);
  for (int i = 1; i <= nsite; ++i)
    for (int k = 1; k <= i; ++k) {
      const auto& Ri = rot[i - 1];
      const auto& Rk = rot[k - 1];
      double B[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          double sum = 0;
          for (int u = 0; u < 3; ++u)
            for (int v = 0; v < 3; ++v)
              sum += Ri[3 * a + u] * cp(3 * i - 2 + u, 3 * k - 2 + v) * Rk[3 * b + v];
          B[a][b] = sum;
        }
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
          const int r = 3 * i - 2 + a, col = 3 * k - 2 + b;
          if (i == k && col > r) continue;
          out[packed(r, col)] = B[a][b];
        }
    }
  run.obs.set_full(std::move(out));
}

}  // namespace sarnet
