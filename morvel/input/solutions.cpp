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
#include "lib/glf.hpp"
#include "lib/hfile.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

// ------------------------------------------------------------ shared steps

std::vector<std::string> file_lines(klib::QobsReader& qr) {
  std::vector<std::string> v;
  std::string line;
  while (qr.records().getline(line)) v.push_back(line);
  return v;
}

std::span<const std::string> listed_sites(const ReaderTables& t) {
  return {t.sites.name.data(),
          static_cast<std::size_t>(std::min<int>(t.n_sites, static_cast<int>(t.sites.name.size())))};
}

// First listed site whose first len characters are those of name; 0 none.
int find_site(const ReaderTables& t, const std::string& name, int len) {
  const auto list = listed_sites(t);
  return klib::match_name(static_cast<int>(list.size()), len, list, klib::pad(name, static_cast<std::size_t>(len)));
}

// Renames of the file's group whose window holds the decimal-year epoch, in
// list order.
int renamed_site(const ReaderTables& t, int s, double year) {
  const int n = t.categ(cat::renamed);
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const int g = t.renames.code[3 * i + 2];
    if (t.renames.code[3 * i] == s && (g == 0 || g == t.group) && t.renames.window[2 * i] <= year &&
        year <= t.renames.window[2 * i + 1])
      s = t.renames.code[3 * i + 1];
  }
  return s;
}

// The site, or 0 when it is abandoned at dt (years after the reference
// epoch) for the file's group.
int usable_site(const ReaderTables& t, int s, double dt) {
  if (s <= 0 || t.categ(cat::abandoned) <= 0) return s;
  int p = t.group;
  chk_qob_sit(t.query, s, dt, 1, p);
  return p > 0 ? p : 0;
}

// Passes 2 and 3 open the offset file when one is named (one that cannot be
// opened stops the run); false when none is open.
bool open_offsets(const ReaderTables& t, int pass, std::ifstream& is) {
  if (pass == 1 || !t.corr.offset_file()) return false;
  open_side_file(is, t.corr.names.offset);
  return true;
}

// The summed offsets (east, north, up) of a site at t (decimal year).
bool site_offsets(const ReaderTables& t, std::ifstream& is, int site, double year, std::array<double, 3>& d) {
  return get_offset(OffsetFile{is, t.corr.names.offset, listed_sites(t), t.corr.group()}, year, site, d);
}

// Site triples: three components of one site and one solution on
// consecutive lines, in order.
class Triples {
 public:
  explicit Triples(std::string file, std::string names) : file_(std::move(file)), names_(std::move(names)) {}
  // Component c (0, 1, 2) of `key` at `where`; true when it begins a triple.
  bool component(int c, const std::string& key, const std::string& where) {
    if (c == 0) {
      other(where);
      key_ = key;
      begun_ = where;
      next_ = 1;
      return true;
    }
    if (next_ != c || key != key_)
      klib::stop(" " + file_ + ", " + where + ": a site's " + names_ +
                 " do not come together and in order (component " + std::to_string(c + 1) + " of " + key +
                 " without the ones before it)");
    next_ = c == 2 ? 0 : c + 1;
    return false;
  }
  // Any other line: no triple may be open.
  void other(const std::string& where) {
    if (next_ != 0)
      klib::stop(" " + file_ + ", " + where + ": the " + names_ + " of " + key_ + " begun at " + begun_ +
                 " are incomplete");
  }

 private:
  std::string file_, names_, key_, begun_;
  int next_ = 0;
};

// One value of a file before its slot is known.
struct Value {
  double v = 0.0;
  double sigma = 0.0;
  double factor = 1.0;  // unit factor of its row and column
  int group = 0;        // 0 site, 1 satellite, 2 Earth orientation
};

// Slots (from 1) of the values: site values first, then satellite values,
// then the Earth-orientation values in `eop_order` (value ids from 1).
std::vector<int> assign_slots(const std::vector<Value>& val, const std::vector<int>& eop_order) {
  std::vector<int> slot(val.size() + 1, 0);
  int n = 0;
  for (int g = 0; g <= 1; ++g)
    for (std::size_t k = 0; k < val.size(); ++k)
      if (val[k].group == g) slot[k + 1] = ++n;
  for (int id : eop_order) slot[static_cast<std::size_t>(id)] = ++n;
  return slot;
}

// sltn.obs and the size of the packed covariance from the values and slots.
void place_values(ReaderTables& t, const std::vector<Value>& val, const std::vector<int>& slot, int npar) {
  klib::check_capacity(npar, sltn_capacity, "sltn", "values of one file");
  klib::check_capacity(static_cast<long long>(klib::packed_size(npar)), scratch1_capacity, "scratch1",
                       "observation covariance elements");
  t.sltn.obs.assign(static_cast<std::size_t>(npar), 0.0);
  for (std::size_t k = 0; k < val.size(); ++k)
    if (slot[k + 1] > 0) klib::at1(t.sltn.obs, slot[k + 1]) = val[k].v;
  t.sltn.cov.assign(klib::packed_size(npar), 0.0);
  t.sltn.n_cov = static_cast<long long>(klib::packed_size(npar));
}

// Passes 2 and 3: the Earth-orientation kinds of the file in erp, and the
// values in their slots (sltn, cleared covariance); returns the slots.
std::vector<int> settle_values(ReaderTables& t, const std::vector<int>& kinds, const std::vector<Value>& val,
                               const std::vector<int>& eop_order) {
  klib::check_capacity(static_cast<long long>(kinds.size()), max_erp_entries, "erp",
                       "Earth-orientation entries of one file");
  t.erp.n_rec = static_cast<int>(kinds.size());
  for (std::size_t k = 0; k < kinds.size(); ++k) t.erp.kind[k] = kinds[k];
  const std::vector<int> slot = assign_slots(val, eop_order);
  place_values(t, val, slot, static_cast<int>(val.size()));
  return slot;
}

// Outlier screening of the n site entries (form 1 Cartesian, 2 spherical),
// with "otl_sigma", "otl_resi" or (when nodata_counts) "otl_nodata" on. A
// file of the list found without outliers is not screened again.
void screen_outliers(ReaderTables& t, const QobCall& call, int form, double year, QobRead& out, int& npar,
                     bool nodata_counts = true) {
  Corrections& c = t.corr;
  const bool on = c.optnbank(opt::otl_sigma) > 0 || c.optnbank(opt::otl_resi) > 0 ||
                  (nodata_counts && c.optnbank(opt::otl_nodata) > 0);
  if (!on || out.n < 1) return;
  const bool listed = call.index >= 1 && call.index <= static_cast<int>(c.outlier_status.size());
  if (listed && klib::at1(c.outlier_status, call.index) < 0) return;
  int n_outl = 0;
  rm_outl(c.outliers, out.n, npar, year, out.sites, form, 6, n_outl, call.pass);
  t.sltn.n_cov = static_cast<long long>(klib::packed_size(npar));
  if (listed) klib::at1(c.outlier_status, call.index) = n_outl > 0 ? n_outl : -1;
  if (call.pass == 2) c.n_outliers += 3 * n_outl;
}

// ------------------------------------------------------------ SINEX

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

// A station solution of a SINEX file: its site code (after the epoch rename
// of sinex_site_code), point code and solution number.
using SinexKey = klib::SinexKey;

// A point code without its blanks ("A" of " A").
std::string point_text(std::string_view pt) {
  std::string p(klib::trim_right(pt));
  p.erase(0, p.find_first_not_of(' '));
  return p;
}

std::string describe(const SinexKey& k) {
  return k.code + " point " + point_text(k.pt) + " solution " + std::to_string(k.soln);
}

// A data line of SOLUTION/ESTIMATE.
struct SinexLine {
  std::size_t at = 0;  // line of the file (from 0)
  klib::SinexEstimate e;
  int year = 0;        // four digits
  double epoch = 0.0;  // decimal year
  SinexKey key;
};

// Component of a position type: 0 "STAX", 1 "STAY", 2 "STAZ", -1 other.
int sinex_position_component(const std::string& type) {
  return type == "STAX" ? 0 : type == "STAY" ? 1 : type == "STAZ" ? 2 : -1;
}

// The site names of a file's station solutions as the converter gives them
// (klib::sinex_key_names over the solutions in the order of their first
// position line): the names a writer of the suite gave in SITE/ID, else the
// n-th solution of a site code is klib::sinex_site_name(code, n).
struct SinexNames {
  std::map<SinexKey, std::string> name;  // by station solution
  std::map<std::string, int> per_code;   // station solutions of each code
  bool described = false;
};

SinexNames sinex_names(const klib::SinexFile& f, const std::vector<SinexLine>& est) {
  SinexNames n;
  std::vector<SinexKey> keys;
  for (const SinexLine& l : est) {
    if (sinex_position_component(l.e.type) < 0 || n.name.contains(l.key)) continue;
    n.name.emplace(l.key, std::string());
    keys.push_back(l.key);
    ++n.per_code[l.key.code];
  }
  const klib::SinexNaming naming = klib::sinex_key_names(f.lines(), keys);
  for (std::size_t k = 0; k < keys.size(); ++k) n.name[keys[k]] = naming.names[k];
  n.described = naming.described;
  return n;
}

// The name a site line is looked up by in the site list: the site code on 4
// characters when the file holds one station solution of the code (or the
// line's solution has no position line), else the solution's full
// 8-character name. A name a writer gave in SITE/ID is sought in full first,
// then, for the one solution of its code, by the code. `note` names the
// file's own code, point and solution where they differ from what is sought.
struct SinexSought {
  std::string name;
  int len = 4;
  std::string note;
  std::string full;  // the writer's name, sought before the code
};

SinexSought sinex_sought(const SinexNames& names, const SinexLine& l) {
  SinexSought q{l.key.code, 4, {}, {}};
  const auto it = names.name.find(l.key);
  const auto pc = names.per_code.find(l.key.code);
  const bool several = it != names.name.end() && pc != names.per_code.end() && pc->second > 1;
  if (several) {
    q.name = it->second;
    q.len = 8;
    q.note = " (file code " + l.e.code + ", point " + point_text(l.key.pt) + ", solution " +
             std::to_string(l.key.soln) + ")";
  } else {
    if (names.described && it != names.name.end()) q.full = it->second;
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
    if (!klib::sinex_data_line(f.line(i))) continue;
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
    est.push_back(std::move(l));
  }
  const int n_est = static_cast<int>(est.size());
  const SinexNames names = sinex_names(f, est);

  // The matrix names its rows and columns by the INDEX column: each index
  // stands on one estimate line.
  int n_index = 0;
  for (const SinexLine& l : est) n_index = std::max(n_index, l.e.index);
  std::vector<int> line_of_index(static_cast<std::size_t>(n_index) + 1, 0);  // estimate line (from 1), 0 none
  for (int n = 1; n <= n_est; ++n) {
    const SinexLine& l = klib::at1(est, n);
    if (l.e.index < 1) sinex_fault(f, l.at, "the INDEX of the estimate line (columns 2-6) is blank or below 1");
    int& at = line_of_index[static_cast<std::size_t>(l.e.index)];
    if (at != 0)
      sinex_fault(f, l.at, "INDEX " + std::to_string(l.e.index) + " stands also on line " +
                               std::to_string(klib::at1(est, at).at + 1));
    at = n;
  }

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

  // The matrix block replaces the elements it gives.
  const long m = f.find(0, "+SOLUTION/MATRIX_EST", 6000000);
  if (m >= 0) {
    const std::string& head = f.line(static_cast<std::size_t>(m));
    const std::string kind = klib::sinex_matrix_kind(head);
    if (kind == "CORR" || kind == "INFO")
      sinex_fault(f, static_cast<std::size_t>(m),
                  "a matrix of type " + kind + " is not read; the solution's covariance (COVA) is needed");
    const bool upper = klib::sinex_triangle(head) == 'U';
    long mend = f.find(static_cast<std::size_t>(m) + 1, "-SOLUTION/MATRIX_EST", 6000000);
    if (mend < 0) mend = static_cast<long>(f.size());
    klib::SinexMatrixLine ml;
    for (std::size_t i = static_cast<std::size_t>(m) + 1; i < static_cast<std::size_t>(mend); ++i) {
      const std::string& line = f.line(i);
      if (!klib::sinex_data_line(line)) continue;
      const klib::ReadResult rr = klib::read_sinex_matrix_line(line, version, ml);
      if (!rr) sinex_fault(f, i, "unreadable matrix line (" + rr.reason + ")");
      for (const double x : ml.v)
        if (!klib::in_range(x, klib::Quantity::variance))
          sinex_fault(f, i, klib::out_of_range_text(x, klib::Quantity::variance, "a matrix element"));
      if (ml.row < 1 || ml.row > n_index || ml.col < 1 || ml.col > n_index)
        sinex_fault(f, i, "row " + std::to_string(ml.row) + " or column " + std::to_string(ml.col) +
                              " outside the INDEX 1 to " + std::to_string(n_index) + " of the estimates");
      const int count = std::min(3, upper ? n_index - ml.col + 1 : ml.row - ml.col + 1);
      // The estimate line of an index; an index no line has stops.
      auto line_of = [&](int index) {
        const int n = line_of_index[static_cast<std::size_t>(index)];
        if (n == 0) sinex_fault(f, i, "no SOLUTION/ESTIMATE line has INDEX " + std::to_string(index));
        return static_cast<std::size_t>(n);
      };
      if (count < 1 || (upper && ml.row > ml.col)) {
        const int a = line_value[line_of(ml.row)], b = line_value[line_of(ml.col)];
        klib::write_free(std::cout, {" wrong cov index of row and column:", a > 0 ? slot[static_cast<std::size_t>(a)] : 0,
                                     b > 0 ? slot[static_cast<std::size_t>(b)] : 0, ml.row, ml.col});
        sinex_fault(f, i, "the element lies outside the " + std::string(upper ? "upper" : "lower") + " triangle");
      }
      const std::size_t row_line = line_of(ml.row);
      const int a = line_value[row_line];
      for (int j = 0; j < count; ++j) {
        const std::size_t col_line = line_of(ml.col + j);
        if (a == 0) continue;
        const int b = line_value[col_line];
        if (b == 0) continue;
        const double fac = r2 * line_factor[row_line] * line_factor[col_line];
        cov[klib::packed_index_sym(slot[static_cast<std::size_t>(a)], slot[static_cast<std::size_t>(b)])] =
            ml.v[static_cast<std::size_t>(j)] * fac;
      }
    }
  }

  screen_outliers(t, call, 1, last_year, out, npar);
  if (t.corr.optnbank(opt::pre_rotation) > 0 && out.n > 0) rot_soln(t.rot, out.n, npar, last_year, out.sites, 6);
}

// ------------------------------------------------------------ global files

namespace {

// File element of a listed satellite parameter type: 101-108 give 1-8, 109
// gives 10, 110-115 give 12-17; 0 for others.
int glf_element(int type) {
  if (type >= 101 && type <= 108) return type - 100;
  if (type == 109) return 10;
  if (type >= 110 && type <= 115) return type - 98;
  return 0;
}

// Earth-orientation kind of a global-file code: type 13 index 1 X pole, 2 Y
// pole, 3 and 4 the pole rates (kinds 4, 5); type 14 index 1 UT1, 2 its rate
// (kind 6). 0 for a code of no kind.
int glf_eop_kind(int type, int index) {
  if (type == 13) return index >= 1 && index <= 2 ? index : index >= 3 && index <= 4 ? index + 1 : 0;
  if (type == 14) return index == 1 ? 3 : index == 2 ? 6 : 0;
  return 0;
}

[[noreturn]] void glf_fault(const std::string& name, const std::string& what) {
  klib::stop(" global file " + name + ": " + what);
}

}  // namespace

void rd_qob48(ReaderTables& t, const std::string& name, const QobCall& call, QobRead& out) {
  std::ifstream offsets;  // opened and closed only: no offset applies to this type
  open_offsets(t, call.pass, offsets);
  t.erp.kind.fill(0);
  t.erp.n_rec = 0;
  out.sites.clear();
  out.sat_params.clear();
  klib::RecordUnits units;
  klib::GlobalFile g(units, name, false);

  // Header counts, checked before use.
  const int n_name_rec = g.word(3), n_code_rec = g.word(6), n_sol_rec = g.word(9);
  const int first_name = g.word(10), first_code = g.word(13), first_sol = g.word(16);
  const int npar = g.word(35), nsite = g.word(36), nmore = g.word(37);
  auto count_check = [&](int v, const char* what) {
    if (v < 0) glf_fault(name, std::string(what) + " " + std::to_string(v) + " below 0");
  };
  count_check(n_name_rec, "name record count");
  count_check(n_code_rec, "code record count");
  count_check(n_sol_rec, "covariance record count");
  count_check(npar, "parameter count");
  count_check(nsite, "site count");
  count_check(nmore, "count of further site names");
  klib::check_capacity(npar, max_glf_params, "global-file parameter table", "solution parameters");
  klib::check_capacity(static_cast<long long>(nsite) + nmore, max_solution_sites, "file site table",
                       "sites of one global file");
  if (static_cast<long long>(nsite) + nmore > 64LL * n_name_rec)
    glf_fault(name, "its " + std::to_string(nsite + nmore) + " sites exceed its name records");
  if (npar > 128LL * n_code_rec) glf_fault(name, "its " + std::to_string(npar) + " parameters exceed its code records");
  const long long n2 = static_cast<long long>(npar) * npar;
  if (n2 + npar > 64LL * n_sol_rec)
    glf_fault(name, "the covariance and solution of " + std::to_string(npar) + " parameters exceed its " +
                        std::to_string(n_sol_rec) + " covariance records");

  // Epoch and date fields.
  int year = 0, month = 0;
  double dec = 0.0, dom = 0.0;
  klib::jd2yr(g.epoch_jd(), year, month, dec, 3);
  const double epoch_year = dec;
  out.epoch = epoch_year - t.scode(1);
  klib::jd2yr(g.epoch_jd(), year, month, dom, 1);
  const double frac = dom - std::trunc(dom);
  const int hour = static_cast<int>(24.0 * frac);
  const int minute = static_cast<int>((frac - hour * static_cast<double>(1.0f / 24.0f)) * 1440.0);
  out.itd = {year, month, static_cast<int>(dom), hour, minute};
  out.secd = 0.0;
  const int tide = call.pass == 1 ? 0 : pole_tide_mode(t.corr);
  std::array<double, 3> c{};
  if (tide > 0) mean_pole_corr(t.corr.pole, 0, out.itd, out.secd, c, 1.0, 1);

  // Names: the sites (renamed, then found in the run's site list) and the
  // satellites' PRN numbers.
  const std::vector<std::string> names = g.names(first_name, n_name_rec);
  std::vector<int> file_site;  // run site of each file site
  std::vector<int> prn;        // PRN of each file satellite
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string nm = klib::pad(names[k], 8);
    if (static_cast<long long>(k) < static_cast<long long>(nsite) + nmore) {
      int s = find_site(t, nm, 8);
      if (s > 0 && t.categ(cat::renamed) > 0) s = renamed_site(t, s, epoch_year);
      if (s <= 0) klib::stop(" Can not find site: " + nm);
      file_site.push_back(s);
    } else if (nm.starts_with("PRN")) {
      klib::check_capacity(static_cast<long long>(prn.size()) + 1, max_glf_satellites, "global-file satellite table",
                           "satellites of one global file");
      int p = 0;
      if (!klib::read_free(nm.substr(4, 2), {klib::In(p)}).ok()) glf_fault(name, "satellite name " + nm + " without a PRN number");
      prn.push_back(p);
    }
  }

  // Solution values: right behind the n x n covariance in the stream.
  const klib::GlfStreamPlace sp = klib::glf_solution_start(first_sol, npar);
  std::vector<double> solution;
  if (npar > 0) {
    const std::vector<double> buf = g.doubles(sp.record, n_sol_rec - (sp.record - first_sol));
    solution.assign(buf.begin() + (sp.place - 1), buf.begin() + (sp.place - 1) + npar);
  }

  // Codes.
  const std::vector<std::int32_t> codes = g.codes(first_code, n_code_rec);
  std::vector<int> param_value(static_cast<std::size_t>(npar) + 1, 0);  // value id of each parameter
  std::vector<Value> val;
  std::vector<int> eop_order, kinds;
  Triples tr("global file " + name, "X, Y, Z codes");
  const bool values = call.pass != 1;
  auto new_value = [&](double v, int group) {
    klib::check_capacity(static_cast<long long>(val.size()) + 1, sltn_capacity, "sltn", "values of one file");
    val.push_back({v, 0.0, 1.0, group});
    return static_cast<int>(val.size());
  };
  const int sat_first = t.categ_s(cat::satellite), sat_count = t.categ(cat::satellite);
  for (int p = 1; p <= npar; ++p) {
    int type = 0, index = 0;
    klib::decode_code(klib::at1(codes, p), type, index);
    const double v = klib::at1(solution, p);
    const std::string where = "parameter " + std::to_string(p);
    if (!klib::in_range(v, klib::Quantity::coordinate))
      glf_fault(name, klib::out_of_range_text(v, klib::Quantity::coordinate, "the solution value of " + where));
    const bool site_code = (type >= 7 && type <= 9) || (type >= 42 && type <= 44);
    if (!site_code) tr.other(where);
    if (type == 51) {
      int element = 0, sat = 0;
      klib::decode_code(index, element, sat);
      if (element == 9 || element == 11 || element > 17 || element < 1 || sat <= 0) continue;
      if (sat > static_cast<int>(prn.size()))
        glf_fault(name, where + " names satellite " + std::to_string(sat) + " of " + std::to_string(prn.size()));
      const int want = klib::at1(prn, sat);
      // The first listed satellite parameter of the element and PRN.
      for (int q = sat_first; sat_count > 0 && q < sat_first + sat_count; ++q) {
        if (glf_element(klib::at1(t.params.type, q)) != element) continue;
        int qprn = -1;
        const std::string qn = klib::pad(klib::at1(t.params.name, q), 16);
        if (!klib::read_free(qn.substr(2, 2), {klib::In(qprn)}).ok() || qprn != want) continue;
        out.sat_params.push_back(q);
        if (values) param_value[static_cast<std::size_t>(p)] = new_value(v, 1);
        break;
      }
    } else if (type == 13 || type == 14) {
      const int kind = glf_eop_kind(type, index);
      if (kind == 0) continue;  // a value of no kind: left out with its rows
      klib::check_capacity(static_cast<long long>(kinds.size()) + 1, max_erp_entries, "erp",
                           "Earth-orientation entries of one file");
      kinds.push_back(kind);
      if (values) {
        param_value[static_cast<std::size_t>(p)] = new_value(v, 2);
        eop_order.push_back(param_value[static_cast<std::size_t>(p)]);
      }
    } else if (site_code) {
      if (index < 1 || index > static_cast<int>(file_site.size()))
        glf_fault(name, where + " names site " + std::to_string(index) + " of " + std::to_string(file_site.size()));
      const int s = usable_site(t, klib::at1(file_site, index), out.epoch);
      if (s <= 0) {
        tr.other(where);
        continue;
      }
      const int comp = type <= 9 ? type - 7 : type - 42;
      if (tr.component(comp, "file site " + std::to_string(index) + (type <= 9 ? " (7-9)" : " (42-44)"), where))
        out.sites.push_back(s);
      if (values) param_value[static_cast<std::size_t>(p)] = new_value(v, 0);
      // The pole tide after a site's Z, turned by d(X, Y, Z)/d(east, north, up).
      if (values && type == 9 && tide > 0) {
        Value* x = &val[val.size() - 3];
        std::array<double, 9> j{};
        getjac_st(x[0].v, x[1].v, x[2].v, j, 10, t.datum);
        mean_pole_corr(t.corr.pole, s, out.itd, out.secd, c, 1.0, tide);
        for (std::size_t r = 0; r < 3; ++r) x[r].v += j[3 * r] * c[0] + j[3 * r + 1] * c[1] + j[3 * r + 2] * c[2];
      }
    }
  }
  tr.other("the end of the codes");
  out.n = static_cast<int>(out.sites.size());
  out.nsat = static_cast<int>(out.sat_params.size());
  if (!values) return;
  pmu_at_epoch(t.corr.pole, out.itd, out.secd);
  const std::vector<int> slot = settle_values(t, kinds, val, eop_order);

  // Covariance: the stream column after column; elements r <= c of the
  // parameters with a value.
  std::vector<double>& cov = t.sltn.cov;
  long long e = 0;
  for (int rec = first_sol; rec <= sp.record && e < n2; ++rec) {
    const std::vector<double> buf = g.doubles(rec, 1);
    for (double x : buf) {
      if (e >= n2) break;
      ++e;
      int r = 0, c = 0;
      klib::glf_stream_element(e, npar, r, c);
      if (!klib::in_range(x, klib::Quantity::variance))
        glf_fault(name, klib::out_of_range_text(x, klib::Quantity::variance,
                                                "the covariance element " + std::to_string(r) + ", " +
                                                    std::to_string(c)));
      if (r > c) continue;
      const int a = param_value[static_cast<std::size_t>(r)], b = param_value[static_cast<std::size_t>(c)];
      if (a == 0 || b == 0) continue;
      cov[klib::packed_index_sym(slot[static_cast<std::size_t>(a)], slot[static_cast<std::size_t>(b)])] = x;
    }
  }
}

// ------------------------------------------------------------ h-files

int hfile_satellite_type(const std::string& part1, const std::string& part2, double& factor) {
  const std::string p2 = klib::pad(part2, 16);
  const std::string c36 = p2.substr(2, 4);
  factor = 1.0;
  if (c36 == "X   " || c36 == "Y   " || c36 == "Z   ") {
    factor = 1000.0;
    return 101 + (c36[0] - 'X');
  }
  if (c36 == "Xdot" || c36 == "Ydot" || c36 == "Zdot") {
    factor = 1e6;
    return 104 + (c36[0] - 'X');
  }
  if (part1 == "RAD ") return 107;
  if (part1 == "Y AX") return 108;
  if (part1 == "B AX") return 109;
  const char c = p2[0];
  const int shift = c == 'D' ? 0 : c == 'Y' ? 2 : c == 'B' ? 4 : -1;
  if (shift < 0) return 0;
  if (part1 == "COS ") return 110 + shift;
  if (part1 == "SIN ") return 111 + shift;
  return 0;
}

namespace {

// The six values after the first ":" of a line: year, month, day, hour,
// minute and seconds; false when they do not read.
bool hfile_time(const std::string& line, std::array<int, 5>& itd, double& sec) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  return klib::read_free(std::string_view(line).substr(colon + 1),
                         {klib::In(itd[0]), klib::In(itd[1]), klib::In(itd[2]), klib::In(itd[3]), klib::In(itd[4]),
                          klib::In(sec)})
      .ok();
}

double decimal_year(const std::array<int, 5>& itd, double sec) {
  double y = 0.0;
  klib::get_julday(itd, sec, y, 3);
  return y;
}

// Lines of the file as a keyword-searchable unit, from line `from` (index).
klib::DriveFile unit_from(const std::vector<std::string>& lines, std::size_t from) {
  return klib::DriveFile(std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())),
                                                  lines.end()));
}

// Component of a site label: 0 latitude, 1 longitude, 2 radius, -1 other.
int hfile_component(const klib::HfileParam& p) {
  if (klib::hfile_radius(p)) return 2;
  if (p.part2.find("LAT") != std::string::npos) return 0;
  if (p.part2.find("LON") != std::string::npos) return 1;
  return -1;
}

// Pass 1: the header station list gives the description lines of the
// listed sites it names.
void hfile_station_list(ReaderTables& t, const std::vector<std::string>& lines, double year) {
  if (t.site_text == nullptr) return;
  const long heading = klib::hfile_header_track(lines);
  if (heading == 0) return;
  for (auto i = static_cast<std::size_t>(heading); i < lines.size(); ++i) {
    const std::string l = klib::pad(lines[i], 140);
    const std::string code = l.substr(6, 4);
    if (code == "lite") break;
    int s = find_site(t, code + "_GPS", 8);
    if (s > 0 && t.categ(cat::renamed) > 0) s = renamed_site(t, s, year);
    if (s > 0 && s <= static_cast<int>(t.site_text->size())) klib::at1(*t.site_text, s) = klib::pad(l.substr(12, 128), 128);
  }
}

}  // namespace

void rd_qob45(ReaderTables& t, klib::QobsReader& qr, const QobCall& call, QobRead& out) {
  const std::string& name = qr.file_name();
  const std::vector<std::string> lines = file_lines(qr);
  const long start = klib::hfile_pick_block(lines, klib::hfile_default_block).first;
  if (start == 0) {
    std::cout << " " << name << " holds no solution block (a line holding \"track\")\n";
    klib::stop(" Open file error in rd_qob45.");
  }
  std::ifstream offsets;
  const bool offset_open = open_offsets(t, call.pass, offsets);
  t.erp.kind.fill(0);
  t.erp.n_rec = 0;
  out.sites.clear();
  out.sat_params.clear();
  out.nsat = 0;
  const bool values = call.pass != 1;

  // Epochs.
  klib::DriveFile u = unit_from(lines, static_cast<std::size_t>(start));
  std::string value;
  if (klib::getcmd(u, "Start", value, 3) < 0) klib::stop(" Can not get the observation time.");
  std::array<int, 5> itd{};
  double sec = 0.0;
  if (!hfile_time(" :" + value, itd, sec))
    klib::stop(" " + name + ": the \"Start\" line does not hold year, month, day, hour, minute and seconds");
  const double t1 = decimal_year(itd, sec);
  std::size_t at = static_cast<std::size_t>(start) + u.position();  // index of the line after "Start"
  double t2 = t1;
  auto next = [&]() -> std::string { return at < lines.size() ? lines[at++] : std::string(); };
  std::string l = next();
  if (klib::mchkey(l, "End", static_cast<int>(l.size()), 3) > 0 && hfile_time(l, itd, sec)) {
    t2 = decimal_year(itd, sec);
  } else {
    std::cout << " Can not get the session end time.\n";  // the span ends where it starts
  }
  t.scode(2) = std::min(t.scode(2), t1);
  t.scode(3) = std::max(t.scode(3), t2);
  const double tm = 0.5 * (t1 + t2);
  out.epoch = tm - t.scode(1);
  next();
  next();
  l = next();
  double d = 0.0;
  if (klib::mchkey(l, "EOP", static_cast<int>(l.size()), 3) > 0 && hfile_time(l, itd, sec)) {
    d = (tm - decimal_year(itd, sec)) * 365.0;
  } else {
    std::cout << " Can not get the EOP time.\n";
    d = (tm - t2) * 365.0;
  }
  out.itd = itd;
  out.secd = sec;

  if (call.pass == 1) hfile_station_list(t, lines, tm);
  const int tide = call.pass == 1 ? 0 : pole_tide_mode(t.corr);
  std::array<double, 3> c{};
  if (tide > 0) mean_pole_corr(t.corr.pole, 0, out.itd, out.secd, c, 1.0, 1);

  const long prefit = klib::hfile_section(lines, at, "Prefit");
  if (prefit < 0) klib::stop(" " + name + ": no \"Prefit\" line after the session times");
  at = static_cast<std::size_t>(prefit) + 3;

  // Parameters.
  std::vector<int> param_value(1, 0);  // value id of each estimated parameter (from 1)
  std::vector<Value> val;
  std::vector<int> eop_order, kinds;
  std::array<int, 7> kind_value{}, kind_param{};
  Triples tr("h-file " + name, "latitude, longitude, radius lines");
  auto new_value = [&](double v, double factor, int group) {
    klib::check_capacity(static_cast<long long>(val.size()) + 1, sltn_capacity, "sltn", "values of one file");
    val.push_back({v, 0.0, factor, group});
    return static_cast<int>(val.size());
  };
  bool has_network[7] = {};
  for (int kind = 1; kind <= 6; ++kind)
    for (std::size_t p = 0; p < t.params.type.size(); ++p)
      if (t.params.type[p] == 12 + kind) has_network[kind] = true;
  const int sat_first = t.categ_s(cat::satellite), sat_count = t.categ(cat::satellite);
  std::vector<std::string> missing;
  int n_lines = 0, nest = 0;
  bool list_ends = false;
  klib::HfileParam p;
  for (; at < lines.size() && !list_ends; ++at) {
    if (!klib::read_hfile_param(lines[at], p, name, static_cast<long>(at + 1))) break;
    for (const double x : {p.apriori, p.adjust})
      if (!klib::in_range(x, klib::Quantity::coordinate))
        klib::input_error(name, static_cast<long>(at + 1), lines[at],
                          klib::out_of_range_text(x, klib::Quantity::coordinate, "a parameter's value"));
    klib::check_capacity(n_lines + 1, max_hfile_params, "h-file parameter table", "parameter lines of a block");
    ++n_lines;
    if (p.marker != '*') continue;
    ++nest;
    param_value.push_back(0);
    const std::string where = "line " + std::to_string(at + 1);
    const klib::HfileLabel label = klib::hfile_label(p);
    if (label != klib::HfileLabel::site) tr.other(where);
    switch (label) {
      case klib::HfileLabel::zenith:
      case klib::HfileLabel::sat_antenna:
        break;
      case klib::HfileLabel::x_pole: case klib::HfileLabel::y_pole: case klib::HfileLabel::ut1:
      case klib::HfileLabel::x_pole_rate: case klib::HfileLabel::y_pole_rate: case klib::HfileLabel::ut1_rate: {
        if (!values) {  // pass 1 needs nothing beyond the sites
          list_ends = true;
          break;
        }
        const int kind = label == klib::HfileLabel::x_pole ? 1 : label == klib::HfileLabel::y_pole ? 2
                         : label == klib::HfileLabel::ut1 ? 3 : label == klib::HfileLabel::x_pole_rate ? 4
                         : label == klib::HfileLabel::y_pole_rate ? 5 : 6;
        if (!has_network[kind]) break;
        const double fac = kind == 3 || kind == 6 ? 15000.0 : 1000.0;
        const double v = (p.apriori + p.adjust) * fac;
        const auto k = static_cast<std::size_t>(kind);
        if (kind_value[k] == 0) {
          kind_value[k] = new_value(v, fac, 2);
          kinds.push_back(kind);
          eop_order.push_back(kind_value[k]);
        } else {
          klib::at1(val, kind_value[k]).v = v;
          param_value[static_cast<std::size_t>(kind_param[k])] = 0;  // the earlier row feeds nothing
        }
        kind_param[k] = nest;
        param_value.back() = kind_value[k];
        // A rate moves its angle, when read, to the observation epoch.
        if (kind >= 4 && kind_value[k - 3] != 0) klib::at1(val, kind_value[k - 3]).v += v * d;
        break;
      }
      case klib::HfileLabel::satellite: {
        double fac = 1.0;
        const int type = hfile_satellite_type(p.part1, p.part2, fac);
        if (type == 0) break;
        const std::string id = p.part2.substr(12, 4);
        for (int q = sat_first; sat_count > 0 && q < sat_first + sat_count; ++q) {
          if (klib::at1(t.params.type, q) != type) continue;
          if (klib::mchkey(klib::pad(klib::at1(t.params.name, q), 16), id, 16, 4) < 0) continue;
          out.sat_params.push_back(q);
          if (values) param_value.back() = new_value((p.apriori + p.adjust) * fac, fac, 1);
          break;
        }
        break;
      }
      case klib::HfileLabel::site: {
        int s = find_site(t, p.part1 + "_GPS", 8);
        const int comp = hfile_component(p);
        if (s <= 0) {
          tr.other(where);
          if (call.pass == 1 && comp == 0 && std::find(missing.begin(), missing.end(), p.part1) == missing.end()) {
            std::cout << " Site list misses this site: " << p.part1 << " " << name << '\n';
            missing.push_back(p.part1);
          }
          break;
        }
        if (t.categ(cat::renamed) > 0) s = renamed_site(t, s, tm);
        s = usable_site(t, s, out.epoch);
        if (s > 0 && values) {
          int c = 0;
          chk_qob_sit(t.query, s, out.epoch, 5, c);
          if (c <= 0) s = 0;
        }
        if (s <= 0 || comp < 0) {
          tr.other(where);
          break;
        }
        if (tr.component(comp, p.part1, where)) {
          klib::check_capacity(static_cast<long long>(out.sites.size()) + 1, max_solution_sites, "file site table",
                               "site entries of one file");
          out.sites.push_back(s);
        }
        if (!values) break;
        const double fac = comp == 2 ? 1000.0 : 1.0;
        param_value.back() = new_value((p.apriori + p.adjust) * fac, fac, 0);
        if (comp == 2) {
          // Pole tide and offsets (east, north, up) as increments of
          // longitude, latitude and radius.
          Value* x = &val[val.size() - 3];
          std::array<double, 9> j{};
          getjac_st(x[1].v, x[0].v, x[2].v, j, 9, t.datum);
          auto add = [&](const std::array<double, 3>& e, double sign) {
            x[1].v += sign * (j[0] * e[0] + j[1] * e[1] + j[2] * e[2]);
            x[0].v += sign * (j[3] * e[0] + j[4] * e[1] + j[5] * e[2]);
            x[2].v += sign * (j[6] * e[0] + j[7] * e[1] + j[8] * e[2]);
          };
          if (tide > 0) {
            mean_pole_corr(t.corr.pole, s, out.itd, out.secd, c, 1.0, tide);
            add(c, 1.0);
          }
          std::array<double, 3> d{};
          if (offset_open && site_offsets(t, offsets, s, tm, d)) add(d, -1.0);
        }
        break;
      }
    }
  }
  tr.other("the end of the parameter lines");
  out.n = static_cast<int>(out.sites.size());
  out.nsat = static_cast<int>(out.sat_params.size());
  if (!values) return;
  pmu_at_epoch(t.corr.pole, out.itd, out.secd);
  const std::vector<int> slot = settle_values(t, kinds, val, eop_order);
  int npar = static_cast<int>(val.size());

  // Covariance rows: the lower triangle of the estimated parameters; the
  // rows are read until those of every kept parameter are in.
  const long cov_line = klib::hfile_section(lines, at, "Covariance");
  if (cov_line < 0) {
    klib::write_free(std::cout, {" Corrupted covariance matrix at", 0, " of", npar});
    klib::stop(" " + name + ": no \"Covariance\" line");
  }
  std::istringstream rest;
  {
    std::string text;
    for (auto i = static_cast<std::size_t>(cov_line) + 1; i < lines.size(); ++i) text += lines[i] + '\n';
    rest.str(text);
  }
  klib::RecordReader rr(rest, name);
  int last_kept = 0;
  for (int j = 1; j <= nest; ++j)
    if (param_value[static_cast<std::size_t>(j)] > 0) last_kept = j;
  const double r2 = call.r_fac * call.r_fac;
  std::vector<double> row;
  int rows_in = 0;
  for (int j = 1; j <= last_kept; ++j) {
    row.assign(static_cast<std::size_t>(j), 0.0);
    if (!klib::read_hfile_cov_row(rr, j, row, name, cov_line + 2)) {
      klib::write_free(std::cout, {" Corrupted covariance matrix at", rows_in, " of", npar});
      klib::stop(" " + name + ": covariance row " + std::to_string(j) + " (line " +
                 std::to_string(cov_line + 1 + rr.line_number()) + ") does not read");
    }
    const int a = param_value[static_cast<std::size_t>(j)];
    if (a == 0) continue;
    ++rows_in;
    const double fa = klib::at1(val, a).factor;
    for (int k = 1; k <= j; ++k) {
      const int b = param_value[static_cast<std::size_t>(k)];
      if (b == 0) continue;
      t.sltn.cov[klib::packed_index_sym(slot[static_cast<std::size_t>(a)], slot[static_cast<std::size_t>(b)])] =
          row[static_cast<std::size_t>(k - 1)] * fa * klib::at1(val, b).factor * r2;
    }
  }
  screen_outliers(t, call, 2, tm, out, npar, false);
}

}  // namespace morvel
