// The SINEX solution reader (type 49).
#include "morvel/input/solutions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/drive.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/input/solution_steps.hpp"

namespace morvel {

using namespace solution_steps;

namespace {

// Earth-orientation kind of a SINEX type (first four characters): 1 "XPO ",
// 2 "YPO ", 3 "UT..", 6 "LOD "; 0 for the others.
int sinex_eop_kind(const std::string& type) {
  if (type == "XPO ") return 1;
  if (type == "YPO ") return 2;
  if (type.starts_with("UT ")) return 3;
  if (type == "LOD ") return 6;
  return 0;
}

[[noreturn]] void sinex_fault(const klib::SinexFile& f, std::size_t i, const std::string& what) {
  klib::stop(" SINEX file " + f.name() + " line " + std::to_string(i + 1) + ": " + what);
}

// Date fields of a SINEX epoch: month and day of month, hour and minute.
void sinex_date_fields(int year, int doy, int sod, QobRead& out) {
  int month = 0;
  double dom = 0.0;
  klib::getcivil(year, static_cast<double>(doy), month, dom);
  out.itd = {year, month, static_cast<int>(dom + 0.001), sod / 3600, (sod % 3600) / 60};
}

// A station solution of a SINEX file: its site code, point code and
// solution number.
using SinexKey = klib::SinexKey;

// A point code without its blanks ("A" of " A").
std::string point_text(std::string_view pt) {
  std::string p(klib::trim_right(pt));
  p.erase(0, p.find_first_not_of(' '));
  return p;
}

std::string describe(const SinexKey& k) { return klib::sinex_key_text(k); }

// A data line of SOLUTION/ESTIMATE.
struct SinexLine {
  std::size_t at = 0;  // line of the file (from 0)
  klib::SinexEstimate e;
  int year = 0;        // four digits
  double epoch = 0.0;  // decimal year
  SinexKey key;        // the site code after the epoch rename of sinex_site_code
  SinexKey file_key;   // the site code as the file gives it (as SITE/ID lists it)
};

// Component of a position type: 0 "STAX", 1 "STAY", 2 "STAZ", -1 other.
int sinex_position_component(const std::string& type) {
  return type == "STAX" ? 0 : type == "STAY" ? 1 : type == "STAZ" ? 2 : -1;
}

// The site names of a file's station solutions as the converter gives them
// (klib::sinex_key_names over the solutions, by the codes the file gives, in
// the order of their first position line): the names a writer of the suite
// gave in SITE/ID, else the n-th solution of a site code is
// klib::sinex_site_name(code, n).
struct SinexNames {
  std::map<SinexKey, std::string> name;  // by station solution (file code)
  std::map<std::string, int> per_code;   // station solutions of each file code
  bool described = false;
  std::vector<std::string> notes;        // lines on solutions without a SITE/ID line
};

SinexNames sinex_names(const klib::SinexFile& f, const std::vector<SinexLine>& est) {
  SinexNames n;
  std::vector<SinexKey> keys;
  std::vector<std::size_t> lines;
  for (const SinexLine& l : est) {
    if (sinex_position_component(l.e.type) < 0 || n.name.contains(l.file_key)) continue;
    n.name.emplace(l.file_key, std::string());
    keys.push_back(l.file_key);
    lines.push_back(l.at);
    ++n.per_code[l.file_key.code];
  }
  klib::SinexNaming naming = klib::sinex_key_names(f, keys, lines);
  for (std::size_t k = 0; k < keys.size(); ++k) n.name[keys[k]] = naming.names[k];
  n.described = naming.described;
  n.notes = std::move(naming.notes);
  return n;
}

// The name a site line is looked up by in the site list: the site code on 4
// characters when the file holds one station solution of the code (or the
// line's solution has no position line), else the solution's full
// 8-character name. A name a writer gave in SITE/ID is sought in full first,
// then, for the one solution of its code, by the code. The epoch rename of
// the code (sinex_site_code) replaces the first 4 characters of the name.
// `note` names the file's own code, point and solution where they differ
// from what is sought.
struct SinexSought {
  std::string name;
  int len = 4;
  std::string note;
  std::string full;  // the writer's name, sought before the code
};

SinexSought sinex_sought(const SinexNames& names, const SinexLine& l) {
  SinexSought q{l.key.code, 4, {}, {}};
  const auto it = names.name.find(l.file_key);
  const auto pc = names.per_code.find(l.file_key.code);
  const bool several = it != names.name.end() && pc != names.per_code.end() && pc->second > 1;
  auto renamed = [&](std::string nm) {
    if (l.key.code != l.file_key.code) nm = l.key.code + (nm.size() > 4 ? nm.substr(4) : std::string());
    return nm;
  };
  if (several) {
    q.name = renamed(it->second);
    q.len = 8;
    q.note = " (file code " + l.e.code + ", point " + point_text(l.key.pt) + ", solution " +
             std::to_string(l.key.soln) + ")";
  } else {
    if (names.described && it != names.name.end()) q.full = renamed(it->second);
    if (l.key.code != l.e.code) q.note = " (file code " + l.e.code + ")";
  }
  return q;
}

}  // namespace

std::string sinex_site_code(const std::string& code, double t) {
  if (code != "7403" || t <= 2001.478) return code;
  if (t <= 2001.7288) return "7503";
  if (t <= 2002.2274) return "7504";
  if (t <= 2003.2247) return "7506";
  return "7507";
}

void rd_qob49(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  std::ifstream offsets;
  const bool offset_open = open_offsets(t, call.pass, offsets);
  const klib::SinexFile f(qr.file_name(), file_lines(qr));
  klib::ReadResult begins;
  if (const long bad = klib::sinex_bad_line_start(f.lines(), begins); bad >= 0)
    klib::input_error(f.name(), bad + 1, begins.field, begins.reason);
  const double version = klib::sinex_version(f.lines(), 2.00);
  const bool values = call.pass != 1;
  const int mode = t.corr.optnbank(opt::pmu_qob);
  t.erp.kind.fill(0);
  t.erp.n_rec = 0;
  out.sites.clear();
  out.eop_codes.clear();

  const long start = f.find(0, "+SOLUTION/ESTIMATE", 300000);
  if (start < 0) {
    std::cout << " SINEX file " << f.name() << " has no SOLUTION/ESTIMATE block: no observation taken\n";
    return;
  }
  long end = f.find(static_cast<std::size_t>(start) + 1, "-SOLUTION/ESTIMATE", 600000);
  if (end < 0) end = static_cast<long>(f.size());

  // The data lines, read once; their count is their estimate number.
  std::vector<SinexLine> est;
  for (std::size_t i = static_cast<std::size_t>(start) + 1; i < static_cast<std::size_t>(end); ++i) {
    if (!klib::sinex_data_line(f.line(i), f.name(), static_cast<long>(i) + 1)) continue;
    klib::check_capacity(static_cast<long long>(est.size()) + 1, max_sinex_estimates, "SINEX estimate table",
                         "SOLUTION/ESTIMATE lines");
    SinexLine l;
    l.at = i;
    const klib::ReadResult rr = klib::read_sinex_estimate(f.line(i), version, l.e);
    if (!rr) sinex_fault(f, i, "unreadable estimate line (" + rr.reason + ")");
    if (!klib::in_range(l.e.value, klib::Quantity::coordinate))
      sinex_fault(f, i, klib::out_of_range_text(l.e.value, klib::Quantity::coordinate, "the estimate"));
    if (!klib::in_range(l.e.sigma, klib::Quantity::sigma))
      sinex_fault(f, i, klib::out_of_range_text(l.e.sigma, klib::Quantity::sigma, "the sigma"));
    l.year = klib::sinex_full_year(l.e.yy);
    l.epoch = klib::sinex_decimal_year(l.year, l.e.doy, l.e.sod);
    l.key = {sinex_site_code(l.e.code, l.epoch), l.e.pt, l.e.soln};
    l.file_key = {l.e.code, l.e.pt, l.e.soln};
    est.push_back(std::move(l));
  }
  const int n_est = static_cast<int>(est.size());
  const SinexNames names = sinex_names(f, est);
  if (call.pass == 1)
    for (const std::string& note : names.notes) klib::write_free(std::cout, {note});

  // The matrix names its rows and columns by the INDEX column: each index
  // stands on one estimate line and, when the file has a matrix, every
  // index up to the highest has its line.
  const long m = f.find(0, "+SOLUTION/MATRIX_EST", 6000000);
  std::vector<int> indices;
  std::vector<std::size_t> ats;
  for (const SinexLine& l : est) {
    if (l.e.index < 1) sinex_fault(f, l.at, "the INDEX of the estimate line (columns 2-6) is blank or below 1");
    indices.push_back(l.e.index);
    ats.push_back(l.at);
  }
  const std::vector<int> line_of_index = klib::sinex_index_lines(f.name(), indices, ats, m >= 0);
  const int n_index = static_cast<int>(line_of_index.size()) - 1;

  std::vector<int> line_value(static_cast<std::size_t>(n_est) + 1, 0);  // value id of each estimate line, 0 unused
  std::vector<double> line_factor(static_cast<std::size_t>(n_est) + 1, 1.0);
  std::vector<Value> val;
  std::vector<int> eop_order;          // value ids of the Earth-orientation values
  std::array<int, 7> kind_line{};      // mode 1: the estimate line feeding each kind
  std::array<int, 7> kind_value{};     // mode 1: the value id of each kind
  std::vector<int> kinds;              // mode 1: kinds in the order first read
  // Site entries: one per station solution, in the order of its first used
  // line; per component the estimate line that gives it (0 none yet).
  std::map<SinexKey, int> entry_of;
  std::vector<std::array<int, 3>> entry_line;
  std::vector<SinexKey> entry_key;
  bool dropped_said = false, rate_said = false, dated = false;
  double last_year = 0.0;

  auto new_value = [&](double v, double sigma, double factor, int group) {
    klib::check_capacity(static_cast<long long>(val.size()) + 1, sltn_capacity, "sltn", "values of one file");
    val.push_back({v, sigma, factor, group});
    return static_cast<int>(val.size());
  };

  for (int n = 1; n <= n_est; ++n) {
    const SinexLine& l = klib::at1(est, n);
    const klib::SinexEstimate& e = l.e;
    const auto ln = static_cast<std::size_t>(n);
    last_year = l.epoch;
    const std::string& type = e.type;

    if (type == "RBIA") continue;
    const bool rate = type == "XPOR" || type == "YPOR" || type.starts_with("LOD");
    const bool eop = type.starts_with("XPO") || type.starts_with("YPO") || type.starts_with("UT ");
    if (rate || eop) {
      if (!values || (rate ? mode != 2 : mode < 1)) continue;
      const int kind = sinex_eop_kind(type);
      if (kind == 0) {
        // Pole rates and other Earth-orientation types have no design row.
        if (call.pass == 2 && !rate_said)
          std::cout << " SINEX file " << f.name() << ": Earth-orientation estimates of type " << type
                    << " (and others without a kind) are not used\n";
        rate_said = true;
        continue;
      }
      if (mode == 1) {
        const double fac = kind == 3 ? 15.0 : 1.0;
        const auto k = static_cast<std::size_t>(kind);
        if (kind_value[k] == 0) {
          kind_value[k] = new_value(e.value * fac, e.sigma * fac, fac, 2);
          kinds.push_back(kind);
          eop_order.push_back(kind_value[k]);
        } else {
          Value& v = klib::at1(val, kind_value[k]);
          v.v = e.value * fac;
          v.sigma = e.sigma * fac;
          line_value[static_cast<std::size_t>(kind_line[k])] = 0;  // the earlier line feeds nothing
        }
        kind_line[k] = n;
        line_value[ln] = kind_value[k];
        line_factor[ln] = fac;
      } else {
        klib::check_capacity(static_cast<long long>(eop_order.size()) + 1, max_sinex_eop,
                             "Earth-orientation table", "Earth-orientation values of one SINEX file");
        const int id = new_value(e.value, e.sigma, 1.0, 2);
        eop_order.push_back(id);
        out.eop_codes.push_back(kind + 10 * e.soln);
        line_value[ln] = id;
      }
      continue;
    }

    // A site line.
    const SinexSought sought = sinex_sought(names, l);
    int s = sought.full.empty() ? 0 : find_site(t, sought.full, 8);
    if (s <= 0) s = find_site(t, sought.name, sought.len);
    if (s <= 0) {
      if (call.pass == 1)
        klib::write_free(std::cout, {" Missing site: ", t.n_sites, 0, " " + sought.name + sought.note + " in " + f.name()});
      continue;
    }
    out.epoch = l.epoch - t.scode(1);
    s = usable_site(t, s, out.epoch);
    const int comp = sinex_position_component(type);
    if (s <= 0 || comp < 0) {
      if (s > 0 && call.pass == 2 && !dropped_said)
        std::cout << " SINEX file " << f.name() << ": site estimates of type " << type
                  << " (and other types than STAX, STAY, STAZ) are not used\n";
      if (s > 0) dropped_said = true;
      continue;
    }
    auto [it, is_new] = entry_of.try_emplace(l.key, static_cast<int>(entry_line.size()) + 1);
    if (is_new) {
      klib::check_capacity(static_cast<long long>(out.sites.size()) + 1, max_solution_sites, "file site table",
                           "site entries of one file");
      out.sites.push_back(s);
      entry_line.push_back({});
      entry_key.push_back(l.key);
    }
    int& first = klib::at1(entry_line, it->second)[static_cast<std::size_t>(comp)];
    if (first != 0)
      sinex_fault(f, l.at, "the " + type + " estimate of " + describe(l.key) + " stands also on line " +
                               std::to_string(klib::at1(est, first).at + 1));
    first = n;
    if (!values) continue;
    if (!dated) sinex_date_fields(l.year, e.doy, e.sod, out);
    dated = true;
  }
  // Every site entry needs its three components.
  for (std::size_t k = 0; k < entry_line.size(); ++k)
    for (int c = 0; c < 3; ++c)
      if (entry_line[k][static_cast<std::size_t>(c)] == 0) {
        int first = 0;
        for (const int n : entry_line[k])
          if (n > 0 && (first == 0 || n < first)) first = n;
        sinex_fault(f, klib::at1(est, first).at,
                    "the STAX, STAY, STAZ lines of " + describe(entry_key[k]) + " begun here are incomplete: no " +
                        std::string(c == 0 ? "STAX" : c == 1 ? "STAY" : "STAZ") + " line");
      }
  out.n = static_cast<int>(out.sites.size());
  if (!values) return;

  if (entry_line.empty() && val.empty()) {
    std::cout << " No enough effective parameters!\n" << (est.empty() ? std::string() : f.line(est.back().at)) << '\n';
    t.sltn.obs.clear();
    t.sltn.cov.clear();
    t.sltn.n_cov = 0;
    return;
  }
  // The site values in entry order (X, Y, Z of each), so that entry k owns
  // the slots 3k-2 .. 3k.
  for (const auto& lines : entry_line)
    for (const int n : lines) {
      const klib::SinexEstimate& e = klib::at1(est, n).e;
      line_value[static_cast<std::size_t>(n)] = new_value(e.value, e.sigma, 1.0, 0);
    }
  const std::vector<int> slot = settle_values(t, kinds, val, eop_order);
  int npar = static_cast<int>(val.size());
  pmu_at_epoch(t.corr.pole, out.itd, out.secd);

  // Offsets (local, turned by the site's rotation) and loads, per site entry,
  // at the epoch of the last estimate line.
  for (int k = 1; k <= out.n; ++k) {
    const int s = klib::at1(out.sites, k);
    std::array<double, 3> xyz{};
    for (int c = 0; c < 3; ++c) xyz[static_cast<std::size_t>(c)] = klib::at1(t.sltn.obs, 3 * k - 2 + c);
    M3 m{};
    ext_jac(t.sites, s, m, 2);
    std::array<double, 3> d{};
    if (offset_open && site_offsets(t, offsets, s, last_year, d))
      for (std::size_t r = 0; r < 3; ++r) xyz[r] -= m[3 * r] * d[0] + m[3 * r + 1] * d[1] + m[3 * r + 2] * d[2];
    get_correctn(t.corr.load, xyz, s, m, last_year, call.span_t);
    for (int c = 0; c < 3; ++c) klib::at1(t.sltn.obs, 3 * k - 2 + c) = xyz[static_cast<std::size_t>(c)];
  }
  const double r2 = call.r_fac * call.r_fac;
  std::vector<double>& cov = t.sltn.cov;
  for (std::size_t k = 0; k < val.size(); ++k) {
    const int p = slot[k + 1];
    double& d = cov[klib::packed_index(p, p)];
    d = val[k].sigma * val[k].sigma * r2;
    if (call.s_fac > 1e-20) d += call.s_fac;
  }

  // The matrix block replaces the elements it gives; it must give the
  // variance of every value kept.
  if (m >= 0) {
    const std::string& head = f.line(static_cast<std::size_t>(m));
    const std::string kind = klib::sinex_matrix_kind(head);
    if (kind == "CORR" || kind == "INFO")
      sinex_fault(f, static_cast<std::size_t>(m),
                  "a matrix of type " + kind + " is not read; the solution's covariance (COVA) is needed");
    const bool upper = klib::sinex_triangle(head) == 'U';
    long mend = f.find(static_cast<std::size_t>(m) + 1, "-SOLUTION/MATRIX_EST", 6000000);
    if (mend < 0) mend = static_cast<long>(f.size());
    klib::SinexMatrixCheck check(f, static_cast<std::size_t>(m), version, npar);
    klib::SinexMatrixLine ml;
    for (std::size_t i = static_cast<std::size_t>(m) + 1; i < static_cast<std::size_t>(mend); ++i) {
      const std::string& line = f.line(i);
      if (!klib::sinex_data_line(line, f.name(), static_cast<long>(i) + 1)) continue;
      const klib::ReadResult rr = klib::read_sinex_matrix_line(line, version, ml);
      if (!rr) sinex_fault(f, i, "unreadable matrix line (" + rr.reason + ")");
      for (std::size_t j = 0; j < 3; ++j)
        if (ml.given[j] && !klib::in_range(ml.v[j], klib::Quantity::variance))
          sinex_fault(f, i, klib::out_of_range_text(ml.v[j], klib::Quantity::variance, "a matrix element"));
      if (ml.row < 1 || ml.row > n_index || ml.col < 1 || ml.col > n_index)
        sinex_fault(f, i, "row " + std::to_string(ml.row) + " or column " + std::to_string(ml.col) +
                              " outside the INDEX 1 to " + std::to_string(n_index) + " of the estimates");
      const int count = std::min(3, upper ? n_index - ml.col + 1 : ml.row - ml.col + 1);
      // The estimate line of an index (every index up to the highest has one).
      auto line_of = [&](int index) { return static_cast<std::size_t>(line_of_index[static_cast<std::size_t>(index)]); };
      if (count < 1 || (upper && ml.row > ml.col)) {
        const int a = line_value[line_of(ml.row)], b = line_value[line_of(ml.col)];
        klib::write_free(std::cout, {" wrong cov index of row and column:", a > 0 ? slot[static_cast<std::size_t>(a)] : 0,
                                     b > 0 ? slot[static_cast<std::size_t>(b)] : 0, ml.row, ml.col});
        sinex_fault(f, i, "the element lies outside the " + std::string(upper ? "upper" : "lower") + " triangle");
      }
      if (const klib::ReadResult pr = klib::sinex_matrix_place(f, i, static_cast<std::size_t>(mend), version, ml, count); !pr)
        sinex_fault(f, i, pr.reason);
      const std::size_t row_line = line_of(ml.row);
      const int a = line_value[row_line];
      if (a == 0) continue;
      for (int j = 0; j < count; ++j) {
        if (!ml.given[static_cast<std::size_t>(j)]) continue;
        const std::size_t col_line = line_of(ml.col + j);
        const int b = line_value[col_line];
        if (b == 0) continue;
        const int sa = slot[static_cast<std::size_t>(a)], sb = slot[static_cast<std::size_t>(b)];
        const double x = ml.v[static_cast<std::size_t>(j)];
        if (!check.take(sa, sb, ml.row, ml.col + j, x, i)) continue;
        cov[klib::packed_index_sym(sa, sb)] = x * r2 * line_factor[row_line] * line_factor[col_line];
      }
    }
    for (int n = 1; n <= n_est; ++n) {
      const int a = line_value[static_cast<std::size_t>(n)];
      if (a > 0) check.require_diagonal(slot[static_cast<std::size_t>(a)], klib::at1(est, n).e.index);
    }
  }

  screen_outliers(t, call, 1, last_year, out, npar);
  if (t.corr.optnbank(opt::pre_rotation) > 0 && out.n > 0) rot_soln(t.rot, out.n, npar, last_year, out.sites, 6);
}

}  // namespace morvel
