#include "convert/talvex/sinex_conv.hpp"

#include <cctype>
#include <cmath>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "convert/talvex/conv_common.hpp"
#include "convert/talvex/decon.hpp"
#include "lib/condition.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace talvex {

namespace {

// Most lines a block may hold.
constexpr long site_id_lines = 10000;
constexpr long estimate_lines = 60000;
constexpr long matrix_lines = 2000000;

constexpr const char* eop_names[3] = {"X-Pole__", "Y-Pole__", "UT1_____"};
constexpr const char* comp_codes[6] = {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ"};
constexpr double ut_factor = 15.0;

// A station solution of the file: site code, point code and solution
// number; `occ` tells apart the occurrences of one such triple in a file
// whose SITE/ID lists its code more than once (the n-th estimate line of a
// parameter type belongs to the n-th occurrence).
struct Key {
  std::string code, pt;
  int soln = 0;
  int occ = 1;
  auto operator<=>(const Key&) const = default;
};

std::string describe(const Key& k) {
  std::string pt(klib::trim_right(k.pt));
  pt.erase(0, pt.find_first_not_of(' '));
  std::string d = k.code + " point " + pt + " solution " + std::to_string(k.soln);
  if (k.occ > 1) d += " (occurrence " + std::to_string(k.occ) + ")";
  return d;
}

struct OutSite {
  Key key;
  std::size_t first_line = 0;  // its first position line (from 0)
  std::string name;
  std::array<double, 6> v{};
  std::array<int, 6> p{};  // SINEX index of each component; 0 none
  std::array<double, 6> sigma{};
  double epoch = 0.0;
};

struct Eop {
  bool used = false;
  int p = 0;  // SINEX index of the latest line
  double value = 0.0, sigma = 0.0, apr = 0.0, apr_var = 0.0;
  int index = 0;  // effective index
};

// What SOLUTION/ESTIMATE gives: the output sites, the Earth-orientation
// terms and, for each SINEX index, its effective index (0 not used).
struct Estimates {
  std::vector<OutSite> sites;
  std::array<Eop, 3> eop{};
  int npmu = 0;
  int max_index = 0;
  std::vector<int> map;      // by SINEX index
  std::vector<bool> listed;  // by SINEX index: a line of the block has it
  std::vector<double> sigma; // by effective index: the STD_DEV column (UT scaled)
  int neff = 0;
};

// One data line of SOLUTION/ESTIMATE or SOLUTION/APRIORI.
struct Line {
  std::size_t at = 0;  // line of the file (from 0)
  klib::SinexEstimate e;
};

// The SINEX file, its version and the rules of the conversion.
struct Source {
  klib::SinexFile f;
  double version = 0.0;
  int ps = 3;  // parameters kept per site: 3 positions, or 6 with velocities
};

[[noreturn]] void read_fault(const klib::SinexFile& f, std::size_t i, const klib::ReadResult& r) {
  klib::stop("TALVEX(SINEX): open file error: " + f.line(i) + "\n" +
             klib::input_error_text(f.name(), static_cast<long>(i) + 1, r.field, r.reason));
}

// " SINEX file <name> line <n>: <what>", line i counted from 0.
std::string line_text(const klib::SinexFile& f, std::size_t i, const std::string& what) {
  return " SINEX file " + f.name() + " line " + std::to_string(i + 1) + ": " + what;
}

[[noreturn]] void line_fault(const klib::SinexFile& f, std::size_t i, const std::string& what) {
  klib::stop(line_text(f, i, what));
}

// Line i of a block is a data line (klib::sinex_data_line); one that begins
// with neither a blank nor the character of a comment or block line stops
// the run naming it.
bool block_data_line(const klib::SinexFile& f, std::size_t i) {
  if (const klib::ReadResult r = klib::sinex_line_start(f.line(i)); !r) read_fault(f, i, r);
  return klib::sinex_data_line(f.line(i));
}

// Block from its "+name" line (searched from `from`) to its "-name" line;
// returns the index of the opening line, -1 when the file has none; `end`
// receives the index of the closing line. A block that does not close within
// max_lines lines stops the run.
long block(const klib::SinexFile& f, std::size_t from, std::string_view name, long max_lines, std::size_t& end) {
  std::string open_line(1, '+'), close_line(1, '-');
  open_line += name;
  close_line += name;
  const long start = f.find(from, open_line, static_cast<long>(f.size()));
  if (start < 0) return -1;
  const long close = f.find(static_cast<std::size_t>(start) + 1, close_line, max_lines);
  if (close < 0) {
    const bool at_eof = static_cast<long>(f.size()) - start - 1 <= max_lines;
    std::string msg = " SINEX block ";
    msg += name;
    msg += " of " + f.name() + " (line " + std::to_string(start + 1) + ") ";
    msg += at_eof ? std::string("has no closing line") : "holds more than " + std::to_string(max_lines) + " lines";
    klib::stop(msg);
  }
  end = static_cast<std::size_t>(close);
  return start;
}

int component(std::string_view type) {
  for (int c = 0; c < 6; ++c)
    if (type == comp_codes[c]) return c + 1;
  return 0;
}

// Earth-orientation slot of a parameter type: 1 X pole, 2 Y pole, 3 UT; -1
// for the rates (not used); 0 for other types.
int eop_slot(std::string_view type) {
  if (type == "XPOR" || type == "YPOR" || type.starts_with("LOD")) return -1;
  if (type == "XPO ") return 1;
  if (type == "YPO ") return 2;
  if (type.starts_with("UT ")) return 3;
  return 0;
}

// Resolution of a solved parameter, kept within [0.001, 1].
double clamp_resolution(double post, double apr) { return klib::clamp_resolution(post, apr, 0.001, 1.0e-8); }

// SITE/ID: the site codes and point codes, in order.
struct SiteIds {
  std::vector<std::string> codes;   // 4 characters
  std::vector<std::string> points;  // 2 characters
};

// A code that stands more than once (several point codes of one site) is
// counted as duplicated.
SiteIds read_site_id(const Source& src, std::size_t& end, std::ostream& log) {
  const klib::SinexFile& f = src.f;
  SiteIds ids;
  klib::CaseTwins twins;  // codes that differ in the case of letters alone
  std::vector<std::string>& codes = ids.codes;
  const long sid = block(f, 0, "SITE/ID", site_id_lines, end);
  if (sid >= 0) {
    for (std::size_t i = static_cast<std::size_t>(sid) + 1; i < end; ++i) {
      if (!block_data_line(f, i)) continue;
      klib::check_capacity(static_cast<long long>(codes.size()) + 1, max_sinex_sites, "SINEX site list",
                           "site codes");
      // The code and the point code by their columns: a tab before either
      // would move it.
      static const klib::Layout id_layout("(1X,A4,1X,A2)");
      std::string code, pt;
      const klib::In items[] = {klib::In(code), klib::In(pt)};
      if (const klib::ReadResult r = klib::read_rec(f.line(i), id_layout, items); !r) read_fault(f, i, r);
      // A code that differs from another in the case of letters alone is
      // another site (its estimates would not be this one's): named.
      if (const std::string t = twins.note(f.name(), static_cast<long>(i) + 1, code); !t.empty()) log << t << '\n';
      codes.push_back(code);
      ids.points.push_back(pt);
    }
  }
  if (codes.empty()) klib::stop(" The SINEX file missed site name section!");
  int ndup = 0;
  for (std::size_t i = 1; i < codes.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (codes[j] == codes[i]) {
        ++ndup;
        break;
      }
  if (ndup > 0) {
    klib::write_free(log, {" There are", ndup, " duplicated site names! Check the qob file"});
    klib::write_free(log, {" to see the name change."});
  }
  return ids;
}

// The data lines of a SOLUTION/ESTIMATE or SOLUTION/APRIORI block.
std::vector<Line> read_lines(const Source& src, long start, std::size_t end) {
  std::vector<Line> lines;
  for (std::size_t i = static_cast<std::size_t>(start) + 1; i < end; ++i) {
    if (!block_data_line(src.f, i)) continue;
    Line l;
    l.at = i;
    const klib::ReadResult r = klib::read_sinex_estimate(src.f.line(i), src.version, l.e);
    if (!r) read_fault(src.f, i, r);
    // Parameter types are written in capitals: a type the conversion reads
    // with a letter in lower case ("sTAZ") would not be read, and its
    // value and covariance would be left out.
    if (component(l.e.type) == 0 && eop_slot(l.e.type) == 0) {
      std::string upper = l.e.type;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper != l.e.type && (component(upper) != 0 || eop_slot(upper) != 0))
        line_fault(src.f, i, "the parameter type '" + l.e.type + "' differs from '" + upper +
                                 "' in the case of letters alone: types are written in capitals, and its value "
                                 "would not be read");
    }
    const klib::Quantity kind = component(l.e.type) > 3 ? klib::Quantity::velocity : klib::Quantity::coordinate;
    if (!klib::in_range(l.e.value, kind))
      line_fault(src.f, i, klib::out_of_range_text(l.e.value, kind, "the " + l.e.type + " value"));
    if (!klib::in_range(l.e.sigma, klib::Quantity::sigma))
      line_fault(src.f, i, klib::out_of_range_text(l.e.sigma, klib::Quantity::sigma, "the " + l.e.type + " sigma"));
    // A blank index field: the lines are numbered in order.
    if (l.e.index == 0) l.e.index = static_cast<int>(lines.size()) + 1;
    if (l.e.index < 0) line_fault(src.f, i, "the parameter index is negative");
    klib::check_capacity(l.e.index, max_sinex_params, "SINEX parameter map", "parameters");
    lines.push_back(std::move(l));
  }
  return lines;
}

// A site line the conversion uses: its code not in the drop-site list, a
// component kept for the type. Returns the component, 0 when the line is not
// used. (A station solution without a SITE/ID line is named in a line and
// kept, as morvel's reader keeps it: klib::sinex_key_names.)
int site_component(const klib::SinexEstimate& e, const std::vector<std::string>& /*codes*/, const SitOpt& sitopt,
                   int ps) {
  if (klib::match_name(static_cast<int>(sitopt.drop.size()), 4, sitopt.drop, e.code) != 0) return 0;
  const int c = component(e.type);
  return c > ps ? 0 : c;
}

// Keys of the site lines (by line, those of other lines unset). The n-th
// line of one (code, point, solution, type) is the n-th occurrence; more
// occurrences than SITE/ID lines of the code stop the run when `strict`.
std::vector<Key> line_keys(const Source& src, const std::vector<Line>& lines, const SiteIds& ids,
                           const SitOpt& sitopt, bool strict) {
  const std::vector<std::string>& codes = ids.codes;
  std::map<std::pair<std::string, std::string>, int> listed;  // by (code, point); point blank: by code
  for (std::size_t i = 0; i < codes.size(); ++i) {
    ++listed[{codes[i], ids.points[i]}];
    ++listed[{codes[i], "  "}];
  }
  std::map<std::tuple<std::string, std::string, int, std::string>, std::pair<int, std::size_t>> seen;
  std::vector<Key> keys(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const klib::SinexEstimate& e = lines[i].e;
    if (site_component(e, codes, sitopt, src.ps) == 0) continue;
    auto& [n, first] = seen[{e.code, e.pt, e.soln, e.type}];
    if (n == 0) first = lines[i].at;
    ++n;
    keys[i] = Key{e.code, e.pt, e.soln, n};
    const std::string pt = klib::trim_right(e.pt).empty() ? "  " : e.pt;
    if (strict && n > 1 && n > listed[{e.code, pt}])
      line_fault(src.f, lines[i].at, "the " + e.type + " estimate of " + describe(Key{e.code, e.pt, e.soln, 1}) +
                                         " stands also on line " + std::to_string(first + 1));
  }
  return keys;
}

// The output site of a site line. Positions belong to their own (code,
// point, solution); a velocity belongs to the position of the same solution,
// or, when the point has positions of one solution only, to that one (a file
// may number its velocities apart from the positions).
int site_of(const std::map<Key, int>& keys, const Key& k, int c) {
  if (const auto it = keys.find(k); it != keys.end()) return it->second;
  if (c <= 3) return 0;
  int found = 0;
  for (const auto& [key, s] : keys) {
    if (key.code != k.code || key.pt != k.pt || key.occ != k.occ) continue;
    if (found != 0) return 0;
    found = s;
  }
  return found;
}

// SOLUTION/ESTIMATE: every estimate placed by (site code, point code,
// solution, parameter type), whatever the order of the lines. Output sites
// follow the order of their first position line; a velocity of no position
// stops the run.
Estimates read_estimates(const Source& src, const SiteIds& ids, const SitOpt& sitopt,
                         std::size_t from, std::size_t& end, std::ostream& log) {
  const klib::SinexFile& f = src.f;
  Estimates est;
  const long start = block(f, from, "SOLUTION/ESTIMATE", estimate_lines, end);
  if (start < 0) {
    end = from;
    return est;
  }
  const std::vector<Line> lines = read_lines(src, start, end);
  for (const Line& l : lines) est.max_index = std::max(est.max_index, l.e.index);
  // The matrix is read by INDEX: each INDEX from 1 to the highest on one line.
  std::vector<int> indices;
  std::vector<std::size_t> ats;
  for (const Line& l : lines) {
    indices.push_back(l.e.index);
    ats.push_back(l.at);
  }
  const std::vector<int> data_line = klib::sinex_index_lines(f.name(), indices, ats, true);
  est.listed.assign(static_cast<std::size_t>(est.max_index) + 1, false);
  std::vector<std::size_t> line_of(static_cast<std::size_t>(est.max_index) + 1, 0);
  for (std::size_t k = 1; k < data_line.size(); ++k) {
    if (data_line[k] == 0) continue;
    est.listed[k] = true;
    line_of[k] = lines[static_cast<std::size_t>(data_line[k] - 1)].at;
  }

  // Earth orientation: a later line of a slot replaces the earlier one.
  for (const Line& l : lines) {
    const int slot = eop_slot(l.e.type);
    if (slot <= 0) continue;
    Eop& q = est.eop[static_cast<std::size_t>(slot - 1)];
    const double fac = slot == 3 ? ut_factor : 1.0;
    if (!q.used) ++est.npmu;
    q.used = true;
    q.p = l.e.index;
    q.value = l.e.value * fac;
    q.sigma = l.e.sigma * fac;
  }

  // Sites: positions first open the output sites, then every used line is
  // placed by its key.
  const std::vector<std::string>& codes = ids.codes;
  const std::vector<Key> line_key = line_keys(src, lines, ids, sitopt, true);
  std::map<Key, int> keys;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int c = site_component(lines[i].e, codes, sitopt, src.ps);
    if (c < 1 || c > 3) continue;
    const Key& k = line_key[i];
    if (keys.contains(k)) continue;
    klib::check_capacity(static_cast<long long>(est.sites.size()) + 1, max_obs_sites, "output sites", "sites");
    OutSite s;
    s.key = k;
    s.first_line = lines[i].at;
    est.sites.push_back(s);
    keys.emplace(k, static_cast<int>(est.sites.size()));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const int c = site_component(l.e, codes, sitopt, src.ps);
    if (c == 0) continue;
    const Key& k = line_key[i];
    const int s = site_of(keys, k, c);
    if (s == 0)
      line_fault(f, l.at, "the " + l.e.type + " estimate of " + describe(k) + " belongs to no position estimate");
    OutSite& o = klib::at1(est.sites, s);
    const auto ci = static_cast<std::size_t>(c - 1);
    if (o.p[ci] != 0)
      line_fault(f, l.at, "the " + l.e.type + " estimate of " + describe(o.key) + " stands also on line " +
                              std::to_string(line_of[static_cast<std::size_t>(o.p[ci])] + 1));
    o.v[ci] = l.e.value;
    o.p[ci] = l.e.index;
    o.sigma[ci] = l.e.sigma;
    o.epoch = klib::sinex_decimal_year(klib::sinex_full_year(l.e.yy), l.e.doy, l.e.sod);
  }

  // Names: those a writer of the suite gave in SITE/ID, else the first
  // solution of a code is code_GPS and the others are numbered in the order
  // of the output sites (klib::sinex_key_names).
  std::vector<klib::SinexKey> name_keys;
  std::vector<std::size_t> name_lines;
  for (const OutSite& o : est.sites) {
    name_keys.push_back({o.key.code, o.key.pt, o.key.soln});
    name_lines.push_back(o.first_line);
  }
  const klib::SinexNaming naming = klib::sinex_key_names(f, name_keys, name_lines);
  for (const std::string& note : naming.notes) klib::write_free(log, {note});
  std::map<std::string, int> per_code;
  for (std::size_t k = 0; k < est.sites.size(); ++k) {
    OutSite& o = est.sites[k];
    ++per_code[o.key.code];
    o.name = naming.names[k];
  }
  for (const OutSite& o : est.sites)
    if (per_code[o.key.code] > 1) klib::write_free(log, {" site " + o.name + " is " + describe(o.key)});
  return est;
}

// Effective indices: the sites' parameters in site order, then the
// Earth-orientation terms by slot. Every site needs all its components.
void map_parameters(const Source& src, Estimates& est) {
  const int ps = src.ps;
  const int nsites = static_cast<int>(est.sites.size());
  est.map.assign(static_cast<std::size_t>(est.max_index) + 1, 0);
  est.sigma.assign(static_cast<std::size_t>(ps * nsites + 3) + 1, 0.0);
  for (int s = 1; s <= nsites; ++s) {
    const OutSite& o = klib::at1(est.sites, s);
    for (int c = 1; c <= ps; ++c) {
      const auto ci = static_cast<std::size_t>(c - 1);
      if (o.p[ci] == 0)
        klib::stop(" SINEX file " + src.f.name() + ": " + describe(o.key) + " (" + o.name + ") has no " +
                   comp_codes[c - 1] + " estimate");
      const int eff = ps * (s - 1) + c;
      est.map[static_cast<std::size_t>(o.p[ci])] = eff;
      est.sigma[static_cast<std::size_t>(eff)] = o.sigma[ci];
    }
  }
  est.neff = ps * nsites;
  for (auto& q : est.eop) {
    if (!q.used) continue;
    q.index = ++est.neff;
    est.map[static_cast<std::size_t>(q.p)] = q.index;
    est.sigma[static_cast<std::size_t>(q.index)] = q.sigma;
  }
  est.sigma.resize(static_cast<std::size_t>(est.neff) + 1);
  klib::check_capacity(est.neff, max_params, "output covariance", "parameters");
}

// What SOLUTION/APRIORI gives: the apriori values and variances per site,
// and the map of its own indices (which SOLUTION/MATRIX_APRIORI uses).
struct Apriori {
  std::vector<int> map;       // by apriori index: effective index
  std::vector<double> sigma;  // by effective index
  bool present = false;
};

Apriori read_apriori(const Source& src, const SiteIds& ids, const SitOpt& sitopt,
                     std::size_t from, Estimates& est, Aprs& aprs) {
  Apriori apr;
  apr.sigma.assign(static_cast<std::size_t>(est.neff) + 1, 0.0);
  std::size_t end = 0;
  const long start = block(src.f, from, "SOLUTION/APRIORI", estimate_lines, end);
  if (start < 0) return apr;
  apr.present = true;
  const std::vector<Line> lines = read_lines(src, start, end);
  int max_index = 0;
  for (const Line& l : lines) max_index = std::max(max_index, l.e.index);
  apr.map.assign(static_cast<std::size_t>(max_index) + 1, 0);
  std::map<Key, int> keys;
  for (int s = 1; s <= static_cast<int>(est.sites.size()); ++s) keys.emplace(klib::at1(est.sites, s).key, s);
  const std::vector<std::string>& codes = ids.codes;
  const std::vector<Key> line_key = line_keys(src, lines, ids, sitopt, false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const klib::SinexEstimate& e = lines[i].e;
    const int slot = eop_slot(e.type);
    if (slot < 0) continue;
    if (slot > 0) {
      Eop& q = est.eop[static_cast<std::size_t>(slot - 1)];
      const double fac = slot == 3 ? ut_factor : 1.0;
      q.apr = e.value * fac;
      if (q.used) {
        apr.map[static_cast<std::size_t>(e.index)] = q.index;
        apr.sigma[static_cast<std::size_t>(q.index)] = e.sigma * fac;
      }
      continue;
    }
    const int c = site_component(e, codes, sitopt, src.ps);
    if (c == 0) continue;
    const int s = site_of(keys, line_key[i], c);
    if (s == 0) {
      // An apriori value of no converted site is passed over; one whose code
      // differs from a converted site's in the case of letters alone (a
      // letter typed in lower case) would leave that site without its
      // apriori value: named.
      for (const OutSite& o : est.sites)
        if (o.key.code != e.code && klib::case_folded(o.key.code) == klib::case_folded(e.code)) {
          std::cout << klib::case_twin_text(src.f.name(), static_cast<long>(lines[i].at) + 1, e.code, o.key.code,
                                            "of SOLUTION/ESTIMATE") +
                           "; the apriori value is passed over"
                    << '\n';
          break;
        }
      continue;
    }
    const int eff = src.ps * (s - 1) + c;
    apr.map[static_cast<std::size_t>(e.index)] = eff;
    apr.sigma[static_cast<std::size_t>(eff)] = e.sigma;
    AprSite& a = klib::at1(aprs.s, s);
    const int j = (c - 1) % 3 + 1;
    if (c <= 3) {
      a.pos[static_cast<std::size_t>(j - 1)] = e.value;
      a.pos_cov[klib::packed_index(j, j)] = e.sigma * e.sigma;
      a.found = true;
    } else {
      a.vel[static_cast<std::size_t>(j - 1)] = e.value;
      a.vel_cov[klib::packed_index(j, j)] = e.sigma * e.sigma;
    }
  }
  return apr;
}

// A matrix block of the file and how to read it.
struct MatrixBlock {
  long start = -1;
  std::size_t close = 0;
  const std::vector<int>* map = nullptr;  // SINEX index -> effective index
  int nidx = 0;                           // highest SINEX index
  std::string wrong;                      // first line of the stop of an element in the wrong triangle
  bool corr = false;                      // standard deviations and correlations, not covariances
};

// Reads the lines of a matrix block and hands each element whose row and
// column are used to put(R, C, value as written). A blank value field gives
// no element; `check` stops on an element given twice with two values.
template <class Put>
void read_matrix_raw(const Source& src, const MatrixBlock& b, klib::SinexMatrixCheck& check, Put&& put) {
  const klib::SinexFile& f = src.f;
  const bool upper = klib::sinex_triangle(f.line(static_cast<std::size_t>(b.start))) == 'U';
  const std::vector<int>& map = *b.map;
  for (std::size_t i = static_cast<std::size_t>(b.start) + 1; i < b.close; ++i) {
    if (!block_data_line(f, i)) continue;
    klib::SinexMatrixLine m;
    const klib::ReadResult r = klib::read_sinex_matrix_line(f.line(i), src.version, m);
    if (!r) read_fault(f, i, r);
    if (m.row < 1 || m.row > b.nidx || m.col < 1 || m.col > b.nidx)
      line_fault(f, i, "index beyond the " + std::to_string(b.nidx) + " estimates: " + std::to_string(m.row) + " " +
                           std::to_string(m.col));
    const int rr = map[static_cast<std::size_t>(m.row)];
    if (upper ? m.col < m.row : m.col > m.row)
      klib::stop(klib::format_free({b.wrong, rr, map[static_cast<std::size_t>(m.col)], m.row, m.col}) + "\n" +
                 line_text(f, i, std::string("the element lies outside the ") + (upper ? "upper" : "lower") +
                                     " triangle"));
    const int nv = std::min(3, upper ? b.nidx - m.col + 1 : m.row - m.col + 1);
    if (const klib::ReadResult pr = klib::sinex_matrix_place(f, i, b.close, src.version, m, nv); !pr) read_fault(f, i, pr);
    for (int j = 0; j < nv; ++j) {
      if (!m.given[static_cast<std::size_t>(j)]) continue;
      const double v = m.v[static_cast<std::size_t>(j)];
      const klib::Quantity kind = !b.corr ? klib::Quantity::variance
                                  : m.row == m.col + j ? klib::Quantity::sigma
                                                       : klib::Quantity::correlation;
      if (!klib::in_range(v, kind))
        line_fault(f, i, klib::out_of_range_text(v, kind, "the element " + std::to_string(m.row) + ", " +
                                                              std::to_string(m.col + j)));
    }
    if (rr == 0) continue;
    for (int j = 0; j < nv; ++j) {
      if (!m.given[static_cast<std::size_t>(j)]) continue;
      const int cc = map[static_cast<std::size_t>(m.col + j)];
      const double v = m.v[static_cast<std::size_t>(j)];
      if (cc != 0 && check.take(rr, cc, m.row, m.col + j, v, i)) put(rr, cc, v);
    }
  }
}

// Reads a covariance or correlation matrix block and hands each element as
// a covariance to put(R, C, value). A covariance element is multiplied by 15
// for each UT index. A correlation block holds the standard deviations on
// its diagonal and the correlations off it; a standard deviation the block
// does not give is taken from `sigma` (the STD_DEV column). Returns what the
// block gave (for the rows it must hold).
template <class Put>
klib::SinexMatrixCheck read_matrix(const Source& src, MatrixBlock b, int n, int ut_index,
                                   const std::vector<double>& sigma, Put&& put) {
  const klib::SinexFile& f = src.f;
  const std::string& head = f.line(static_cast<std::size_t>(b.start));
  const std::string kind = klib::sinex_matrix_kind(head);
  b.corr = kind == "CORR";
  auto factor = [&](int e) { return e == ut_index ? ut_factor : 1.0; };
  if (kind == "INFO")
    klib::stop(" SINEX file " + f.name() + " line " + std::to_string(b.start + 1) +
               ": a matrix of type INFO (normal equations) is not converted; a COVA or CORR matrix is needed");
  klib::SinexMatrixCheck check(f, static_cast<std::size_t>(b.start), src.version, n);
  if (kind != "CORR") {
    read_matrix_raw(src, b, check, [&](int r, int c, double v) { put(r, c, v * factor(r) * factor(c)); });
    return check;
  }
  std::vector<double> sd = sigma;
  read_matrix_raw(src, b, check, [&](int r, int c, double v) {
    if (r == c) sd[static_cast<std::size_t>(r)] = v * factor(r);
  });
  klib::SinexMatrixCheck again(f, static_cast<std::size_t>(b.start), src.version, n);
  read_matrix_raw(src, b, again, [&](int r, int c, double v) {
    if (r != c) put(r, c, v * sd[static_cast<std::size_t>(r)] * sd[static_cast<std::size_t>(c)]);
  });
  for (std::size_t e = 1; e < sd.size(); ++e) put(static_cast<int>(e), static_cast<int>(e), sd[e] * sd[e]);
  return check;
}

// SOLUTION/MATRIX_ESTIMATE into the solution covariance. A file without it
// stops: a coordinate list with standard deviations only is not converted;
// so does a block without the row of a parameter converted (its diagonal).
void read_estimate_matrix(const Source& src, const Estimates& est, Scov& scov) {
  scov.d = est.neff;
  scov.c.assign(klib::packed_size(est.neff), 0.0);
  MatrixBlock b;
  b.start = block(src.f, 0, "SOLUTION/MATRIX_EST", matrix_lines, b.close);
  if (b.start < 0) klib::stop(" SINEX file " + src.f.name() + " has no SOLUTION/MATRIX_ESTIMATE block");
  b.map = &est.map;
  b.nidx = est.max_index;
  b.wrong = " wrong cov index of row and column:";
  const klib::SinexMatrixCheck check =
      read_matrix(src, b, est.neff, est.eop[2].used ? est.eop[2].index : 0, est.sigma,
                  [&](int r, int c, double v) { scov.c[klib::packed_index_sym(r, c)] = v; });
  for (std::size_t k = 1; k < est.map.size(); ++k)
    if (est.map[k] != 0) check.require_diagonal(est.map[k], static_cast<int>(k));
}

// SOLUTION/MATRIX_APRIORI: the position block of each site and the variance
// of each Earth-orientation term. Its indices are those of SOLUTION/APRIORI
// (of SOLUTION/ESTIMATE when the file has no SOLUTION/APRIORI).
void read_apriori_matrix(const Source& src, const Estimates& est, const Apriori& apr, Aprs& aprs,
                         std::array<Eop, 3>& eop) {
  MatrixBlock b;
  b.start = block(src.f, 0, "SOLUTION/MATRIX_APRIORI", matrix_lines, b.close);
  if (b.start < 0) return;
  b.map = apr.present ? &apr.map : &est.map;
  b.nidx = static_cast<int>(b.map->size()) - 1;
  b.wrong = " wrong apr index of row and column:";
  const int ps = src.ps;
  const int nsp = ps * static_cast<int>(est.sites.size());
  // Parameters with an element off the diagonal: in a covariance block
  // their diagonal must stand too (a line short of its last value, the
  // diagonal of a row of the lower triangle, would leave the site the
  // apriori sigma of SOLUTION/APRIORI without a word).
  std::vector<char> off(static_cast<std::size_t>(est.neff) + 1, 0);
  const klib::SinexMatrixCheck check =
      read_matrix(src, b, est.neff, eop[2].used ? eop[2].index : 0, apr.present ? apr.sigma : est.sigma,
              [&](int r, int c, double v) {
                if (r != c) off[static_cast<std::size_t>(r)] = off[static_cast<std::size_t>(c)] = 1;
                if (r <= nsp && c <= nsp) {
                  const int sr = (r - 1) / ps + 1, sc = (c - 1) / ps + 1;
                  const int jr = (r - 1) % ps + 1, jc = (c - 1) % ps + 1;
                  if (sr == sc && jr <= 3 && jc <= 3) klib::at1(aprs.s, sr).pos_cov[klib::packed_index_sym(jr, jc)] = v;
                } else if (r == c) {
                  for (auto& q : eop)
                    if (q.used && q.index == r) q.apr_var = v;
                }
              });
  if (klib::sinex_matrix_kind(src.f.line(static_cast<std::size_t>(b.start))) == "CORR") return;
  for (std::size_t k = 1; k < b.map->size(); ++k) {
    const int a = (*b.map)[k];
    if (a > 0 && a < static_cast<int>(off.size()) && off[static_cast<std::size_t>(a)])
      check.require_diagonal(a, static_cast<int>(k));
  }
}

// The deconstraint list: "all" frees every site; otherwise each listed site
// takes the list's variances on its apriori diagonal first.
void deconstrain(Run& run, Solution& sol, int nsites, int npmu, std::ostream& log) {
  if (run.decon.entries.empty()) return;
  if (decon_all(run.decon)) {
    deco_glb(sol, nsites, npmu, run.decon, log);
    return;
  }
  for (const DeconEntry& e : run.decon.entries) {
    for (int s = 1; s <= nsites; ++s) {
      if (klib::pad(klib::at1(run.sitn.names, s), 8) != klib::pad(e.name, 8)) continue;
      auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
      for (int j = 1; j <= 3; ++j) pc[klib::packed_index(j, j)] = e.sn2[static_cast<std::size_t>(j - 1)];
    }
  }
  deconst(sol, run.sitn.names, nsites, npmu, 2, run.decon, log, run.filelib.input);
}

// The rename list: new names, and the shifts added to the positions.
void rename_sites(const SitOpt& sitopt, Sitn& sitn, Obsn& obsn) {
  if (sitopt.rename_count <= 0) return;
  std::vector<std::string> olds;
  for (const auto& r : sitopt.renames) olds.push_back(r.old_name);
  for (int s = 1; s <= static_cast<int>(sitn.names.size()); ++s) {
    std::string& name = klib::at1(sitn.names, s);
    const int k = klib::match_name(static_cast<int>(olds.size()), klib::nblen(name), olds, name);
    if (k == 0) continue;
    const Rename& r = klib::at1(sitopt.renames, k);
    name = r.new_name;
    auto& v = klib::at1(obsn.v, s);
    v[0] += r.dx;
    v[1] += r.dy;
    v[2] += r.dz;
  }
}

// The covariance written for types 34 (velocities of every site) and 37
// (positions as differences from the first site).
std::vector<double> sub_covariance(int out_type, int nsites, const std::vector<double>& cov) {
  const int n = 3 * (out_type == 37 ? nsites - 1 : nsites);
  std::vector<double> sub(klib::packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      double v = 0.0;
      if (out_type == 34) {
        const int pi = 6 * ((i - 1) / 3) + 3 + (i - 1) % 3 + 1;
        const int pj = 6 * ((j - 1) / 3) + 3 + (j - 1) % 3 + 1;
        v = cov[klib::packed_index_sym(pi, pj)];
      } else {
        const int pi = i + 3, pj = j + 3;
        const int fi = (pi - 1) % 3 + 1, fj = (pj - 1) % 3 + 1;
        v = cov[klib::packed_index_sym(pi, pj)] - cov[klib::packed_index_sym(pi, fj)] -
            cov[klib::packed_index_sym(fi, pj)] + cov[klib::packed_index_sym(fi, fj)];
      }
      sub[klib::packed_index(j, i)] = v;
    }
  }
  return sub;
}

// The quasi-observation file of the converted solution.
void write_solution(std::ostream& os, int out_type, const Estimates& est, const Solution& sol, const Sitn& sitn) {
  const int ps = sol.per_site;
  const int nsites = static_cast<int>(est.sites.size());
  const bool with_eop = out_type == 33 || out_type == 35;
  const int m = with_eop ? est.npmu : 0;
  const auto& cov = sol.scov.c;
  auto post = [&](int i) { return cov[klib::packed_index(i, i)]; };

  klib::write_qobs_epoch_year(os, est.sites.front().epoch);
  klib::write_qobs_site_count(os, nsites, m, 0);
  const klib::Layout site_line("(A8,1X,F6.3,1X,3(1P,D16.7))");
  for (int s = 1; s <= nsites; ++s) {
    const auto& pc = klib::at1(sol.aprs.s, s).pos_cov;
    double res = 0.0;
    for (int j = 1; j <= 3; ++j) res += clamp_resolution(post(ps * (s - 1) + j), pc[klib::packed_index(j, j)]);
    const std::string name = klib::pad(klib::at1(sitn.names, s), 8);
    const klib::Item items[] = {name, res, pc[0], pc[2], pc[5]};
    klib::write_rec(os, site_line, items);
  }
  if (with_eop) {
    for (int k = 0; k < 3; ++k) {
      const Eop& q = est.eop[static_cast<std::size_t>(k)];
      if (!q.used) continue;
      const klib::Item items[] = {eop_names[k], clamp_resolution(post(q.index), q.apr_var), std::sqrt(q.apr_var)};
      klib::write_rec(os, site_line, items);
    }
  }
  const int records = out_type == 37 ? nsites - 1 : nsites;
  klib::write_qobs_obs_type(os, out_type, records, m, 0, klib::QobsTypeLabel::spaced);
  for (int s = 1; s <= nsites; ++s) {
    const auto& v = klib::at1(sol.obsn.v, s);
    const std::string name = klib::pad(klib::at1(sitn.names, s), 8);
    switch (out_type) {
      case 33: klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[0], v[1], v[2], name}); break;
      case 34: klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[3], v[4], v[5], name}); break;
      case 35:
        klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v[0], v[1], v[2], v[3], v[4], v[5], name});
        break;
      case 37: {
        if (s == 1) break;
        const auto& v1 = sol.obsn.v.front();
        const std::string first = klib::pad(sitn.names.front(), 8);
        klib::write_rec(os, "(3(1X,F17.8,1X),1X,A8,1X,A8)", {v[0] - v1[0], v[1] - v1[1], v[2] - v1[2], name, first});
        break;
      }
    }
  }
  if (with_eop) {
    for (int k = 0; k < 3; ++k) {
      const Eop& q = est.eop[static_cast<std::size_t>(k)];
      if (q.used)
        klib::write_rec(os, "(1X,F17.7,39X,A8)", {klib::at1(sol.erp.v, q.index - ps * nsites), eop_names[k]});
    }
  }
  if (out_type == 33 || out_type == 35)
    klib::write_qobs_cov(os, out_type, est.neff, cov);
  else
    klib::write_qobs_cov(os, out_type, 3 * (out_type == 37 ? nsites - 1 : nsites), sub_covariance(out_type, nsites, cov));
}

}  // namespace

int rd_sinex_dat(Run& run, std::ostream& out, std::ostream& log) {
  const std::string& opt = run.fmtlib.in_opt;
  int type = 33;
  if (opt.starts_with("uvw") || opt.starts_with("UVW")) type = 34;
  if (opt.starts_with("xyzuvw") || opt.starts_with("XYZUVW")) type = 35;
  const bool shift = run.io_opt(IoOpt::shift) == 1 && type == 33;

  Source src;
  src.ps = type == 33 ? 3 : 6;
  if (!src.f.load(run.filelib.input)) {
    const std::string why = klib::input_file_fault(run.filelib.input);
    klib::write_free(log, {"TALVEX(SINEX): open file error: ",
                           run.filelib.input + ": " + (why.empty() ? "cannot be read" : why)});
    klib::stop("");
  }
  const klib::SinexFile& f = src.f;
  klib::ReadResult begins;
  if (const long bad = klib::sinex_bad_line_start(f.lines(), begins); bad >= 0)
    read_fault(f, static_cast<std::size_t>(bad), begins);
  if (f.size() == 0 || !klib::sinex_header_version(f.line(0), src.version))
    klib::stop("TALVEX(SINEX): open file error: " + (f.size() ? f.line(0) : std::string()) + "\n" +
               klib::input_error_text(f.name(), 1, f.size() ? f.line(0) : "", "no SINEX version in columns 7-10"));

  std::size_t site_id_end = 0, est_end = 0;
  const SiteIds ids = read_site_id(src, site_id_end, log);
  Estimates est = read_estimates(src, ids, run.sitopt, site_id_end, est_end, log);
  map_parameters(src, est);
  const int nsites = static_cast<int>(est.sites.size());

  Solution sol;
  sol.per_site = src.ps;
  sol.aprs.s.assign(static_cast<std::size_t>(nsites), AprSite{});
  const Apriori apr = read_apriori(src, ids, run.sitopt, est_end, est, sol.aprs);
  if (nsites == 0) klib::stop(" No enough effective site!");
  read_estimate_matrix(src, est, sol.scov);
  read_apriori_matrix(src, est, apr, sol.aprs, est.eop);

  klib::check_capacity(nsites, max_sitn, "sitn", "site names");
  run.sitn.names.clear();
  sol.obsn.v.clear();
  for (const OutSite& o : est.sites) {
    run.sitn.names.push_back(o.name);
    sol.obsn.v.push_back(o.v);
  }
  for (const auto& q : est.eop)
    if (q.used) sol.erp.v.push_back(q.value);

  // The side lists' names that match no site of the file are named: the
  // drop-site names on the SITE/ID codes, the old names of the rename list
  // on the names of the sites converted.
  meet_drops(run.sitopt, ids.codes, 4, run.filelib.input, log);
  meet_renames(run.sitopt, run.sitn.names, 0, run.filelib.input, log);
  deconstrain(run, sol, nsites, est.npmu, log);
  rename_sites(run.sitopt, run.sitn, sol.obsn);

  const int out_type = shift ? 37 : type;
  if (out_type == 34) klib::check_capacity(nsites, max_wide_row_sites, "type-34 covariance row", "sites");
  std::ostringstream os;
  write_solution(os, out_type, est, sol, run.sitn);
  out << os.str();
  out.flush();
  return out_type;
}

}  // namespace talvex
