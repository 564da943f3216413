/*
 * Turns a binary global file into a quasi-observation text file. The header words are read and
 * checked first, since every later read and table size rests on them. Apriori values are filed,
 * then the solution values are filed over them, so an estimated value replaces its apriori.
 * Parameters to keep are marked, then given output positions in the order sites, satellite
 * elements, Earth-orientation terms, and the covariance is streamed into those positions. Site
 * names are then renamed and positions shifted, and the text is built in memory and handed over in
 * one piece.
 */
#include "convert/talvex/glf_conv.hpp"

#include <algorithm>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include "convert/talvex/conv_common.hpp"
#include "lib/glf.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace talvex {

namespace {

// eop_name picks from this order, which differs from the order of the codes: type 13 goes through
// a small map, type 14 takes the last two entries.
constexpr const char* eop_names[6] = {"X-Pole__", "XP-Rate_", "Y-Pole__", "YP-Rate_", "UT1_____", "UT1-Rate"};

struct Param {
  int type = 0;
  int index = 0;    // site index, Earth-orientation index or satellite index
  int element = 0;  // orbit element (type 51)
  // Between marking and placing, a kept parameter holds -1 here; place_parameters replaces it with
  // a position counted from 1.
  int pos = 0;      // output position; 0 not kept
};

// Types 7 to 9 are X, Y, Z of a site and 42 to 44 its VX, VY, VZ.
bool site_type(int t) { return (t >= 7 && t <= 9) || (t >= 42 && t <= 44); }

// Doubles of a record of the file.
constexpr int record_values = 64;

// The place of value k (from 0) of the doubles read from record `first` on.
std::string value_place(int first, long long k) {
  // Records and bytes count from 1. With first 10 and k 70 this gives record 11 (70 / 64 = 1) and
  // byte 49 (70 % 64 = 6, times 8, plus 1).
  return "record " + std::to_string(first + k / record_values) + ", byte " +
         std::to_string(k % record_values * 8 + 1);
}

// A value of a parameter type the conversion keeps (positions, velocities,
// Earth orientation, orbit elements when asked), checked against its kind;
// the other types are passed over unread.
void check_kept_value(const std::string& file, int type, bool orbit, double v, int first, long long k,
                      const std::string& what) {
  // Positions, Earth-orientation terms and orbit elements are all checked as coordinates; only
  // velocities have a kind of their own.
  klib::Quantity kind = klib::Quantity::coordinate;
  if (type >= 42 && type <= 44) kind = klib::Quantity::velocity;
  else if (!site_type(type) && type != 13 && type != 14 && !(type == 51 && orbit)) return;
  // Called for the check alone; the caller files the value itself.
  checked_binary(v, kind, file, value_place(first, k), what);
}

}  // namespace

// Files one value in the table of its type. Returns false only when an index lies outside its
// table; a type that is not filed returns true, so callers can pass every parameter through. A
// second call for the same place overwrites the first, which lets solution values replace apriori
// ones.
bool save_apr_val(GlfValues& t, int type, int index, double v, int element, bool orbit) {
  if (site_type(type)) {
    if (index < 1 || index > static_cast<int>(t.site.size())) return false;
    // Columns 0 to 2 hold the position and 3 to 5 the velocity: type 8 goes to column 1, type 43
    // to column 4.
    const int c = type <= 9 ? type - 7 : type - 42 + 3;
    klib::at1(t.site, index)[static_cast<std::size_t>(c)] = v;
  } else if (type == 13 || type == 14) {
    // Type 13 takes slots 0 to 3 and type 14 slots 4 and 5: type 14 with index 2 gives k = 6, slot
    // 5. The index is range-checked before k is used.
    const int k = type == 13 ? index : index + 4;
    if ((type == 13 && (index < 1 || index > 4)) || (type == 14 && (index < 1 || index > 2))) return false;
    t.eop[static_cast<std::size_t>(k - 1)] = v;
  } else if (type == 51 && orbit) {
    if (index < 1 || index > static_cast<int>(t.orbit.size()) || element < 1 || element > max_glf_elements)
      return false;
    klib::at1(t.orbit, index)[static_cast<std::size_t>(element - 1)] = v;
  }
  return true;
}

namespace {

// The header words of a global file that the conversion uses, checked
// against each other and the converter's tables.
struct GlfLayout {
  int n_name_rec = 0, n_code_rec = 0, n_acode_rec = 0, n_aval_rec = 0, n_sol_rec = 0;
  // Record numbers where each block starts, paired with the record counts above.
  int first_name = 0, first_code = 0, first_acode = 0, first_aval = 0, first_sol = 0;
  int napr = 0, npar = 0, nsite = 0, nmore = 0, nsat = 0;
};

using Fault = std::function<void(const std::string&)>;

// Each count is bounded before any table is sized from it or any record read by it.
GlfLayout read_layout(const klib::GlobalFile& g, bool orbit, const Fault& fault) {
  GlfLayout h;
  h.n_name_rec = g.word(3), h.n_code_rec = g.word(6), h.n_acode_rec = g.word(7), h.n_aval_rec = g.word(8);
  h.n_sol_rec = g.word(9), h.first_name = g.word(10), h.first_code = g.word(13), h.first_acode = g.word(14);
  h.first_aval = g.word(15), h.first_sol = g.word(16);
  h.napr = g.word(34), h.npar = g.word(35), h.nsite = g.word(36), h.nmore = g.word(37);
  // Zero satellites is the switch that turns orbit handling off: every later step skips type 51
  // parameters when nsat is 0.
  h.nsat = orbit ? g.word(39) : 0;
  auto check_count = [&](int v, long long cap, const char* what) {
    if (v < 0 || v > cap) fault(std::string(what) + " " + std::to_string(v) + " outside 0 to " + std::to_string(cap));
  };
  check_count(h.nsite, max_glf_sites, "site count");
  check_count(h.napr, max_glf_apriori, "apriori count");
  check_count(h.nmore, max_sitn, "count of further names");
  check_count(h.nsat, max_sitn, "satellite count");
  // 46340 squared is 2147395600, still below 2147483647; 46341 squared is not.
  check_count(h.npar, 46340, "parameter count");  // npar^2 stays an int
  // A record holds 128 four-byte codes or 64 doubles, so 130 apriori values need 2 code records
  // and 3 value records.
  if (h.napr > 128LL * h.n_acode_rec || h.napr > 64LL * h.n_aval_rec)
    fault("the apriori count " + std::to_string(h.napr) + " exceeds its code or value records");
  if (h.npar > 128LL * h.n_code_rec) fault("the parameter count " + std::to_string(h.npar) + " exceeds its code records");
  // Widened before the multiplication so that the sum with npar below cannot overflow either.
  const long long n2 = static_cast<long long>(h.npar) * h.npar;
  // The block holds the n x n covariance and then n solution values: 100 parameters make 10100
  // doubles, which need 158 records.
  if (n2 + h.npar > 64LL * h.n_sol_rec)
    fault("the covariance and solution of " + std::to_string(h.npar) + " parameters exceed the " +
          std::to_string(h.n_sol_rec) + " records of the block");
  return h;
}

// Apriori values filed by type.
void read_apriori_values(klib::GlobalFile& g, const GlfLayout& h, GlfValues& vals, const Fault& fault) {
  const std::vector<double> av = g.doubles(h.first_aval, h.n_aval_rec);
  const std::vector<std::int32_t> ac = g.codes(h.first_acode, h.n_acode_rec);
  for (int k = 1; k <= h.napr; ++k) {
    int t = 0, idx = 0, el = 0;
    klib::decode_code(klib::at1(ac, k), t, idx);
    if (t == 51) {
      // Without orbits the satellite table is empty, so filing the element would be refused as out
      // of range.
      if (h.nsat == 0) continue;
      int sat = 0;
      // For type 51 the index is itself a packed code, holding the element and the satellite, and
      // is decoded a second time.
      klib::decode_code(idx, el, sat);
      idx = sat;
    }
    // Checked before it is filed, so that a bad number is reported with its place in the file.
    check_kept_value(g.name(), t, h.nsat > 0, klib::at1(av, k), h.first_aval, k - 1,
                     "apriori value " + std::to_string(k) + " (code " + std::to_string(klib::at1(ac, k)) + ")");
    if (!save_apr_val(vals, t, idx, klib::at1(av, k), el, h.nsat > 0))
      fault("apriori code " + std::to_string(klib::at1(ac, k)) + " (number " + std::to_string(k) +
            ") has an index outside the file's tables");
  }
}

// The solution vector: right behind the n x n covariance in the stream.
std::vector<double> read_solution(klib::GlobalFile& g, const GlfLayout& h, int& sol_rec) {
  const klib::GlfStreamPlace start = klib::glf_solution_start(h.first_sol, h.npar);
  // Passed back because the covariance ends at or before this record, and read_covariance stops
  // there.
  sol_rec = start.record;
  // Records left in the block from sol_rec on: with the block at 50, 10 records long, and sol_rec
  // 57, records 57 to 59 are read.
  const int count = h.n_sol_rec - (sol_rec - h.first_sol);
  const std::vector<double> buf = g.doubles(sol_rec, count);
  // The place counts from 1. The slice fits because read_layout checked that covariance and
  // solution lie within the block.
  return std::vector<double>(buf.begin() + (start.place - 1), buf.begin() + (start.place - 1) + h.npar);
}

// The parameters of the solution: codes decoded, solution values filed, and
// each parameter the type keeps marked (pos -1) with its site, satellite
// element or Earth-orientation code.
struct Kept {
  std::vector<Param> par;
  std::vector<bool> site_marked;
  std::vector<std::array<bool, max_glf_elements>> elem_marked;
  // Kept in order of first appearance, which becomes the output order. Type 13 with index 3 is
  // stored as 1303.
  std::vector<int> eop_codes;  // type x 100 + index
  // Set by any velocity parameter, even one of a dropped site or one the type leaves out.
  bool has_vel = false;
};

// Must run after read_apriori_values, or the apriori values would overwrite the estimates. Only
// marks what is kept; positions need the full set of marks and come later.
Kept classify_parameters(klib::GlobalFile& g, const GlfLayout& h, const std::vector<double>& solution,
                         const std::vector<std::string>& names, const SitOpt& sitopt, int type, GlfValues& vals,
                         const Fault& fault) {
  Kept k;
  k.par.assign(static_cast<std::size_t>(h.npar), Param{});
  k.site_marked.assign(static_cast<std::size_t>(h.nsite), false);
  k.elem_marked.assign(static_cast<std::size_t>(h.nsat), std::array<bool, max_glf_elements>{});
  const std::vector<std::int32_t> codes = g.codes(h.first_code, h.n_code_rec);
  const klib::GlfStreamPlace start = klib::glf_solution_start(h.first_sol, h.npar);  // of the solution values
  for (int p = 1; p <= h.npar; ++p) {
    Param& q = klib::at1(k.par, p);
    klib::decode_code(klib::at1(codes, p), q.type, q.index);
    if (q.type == 51) {
      // The parameter keeps pos 0, so its covariance elements are skipped too.
      if (h.nsat == 0) continue;
      int sat = 0;
      klib::decode_code(q.index, q.element, sat);
      q.index = sat;
    }
    check_kept_value(g.name(), q.type, h.nsat > 0, klib::at1(solution, p), start.record, start.place - 1 + p - 1,
                     "the solution value of parameter " + std::to_string(p) + " (code " +
                         std::to_string(klib::at1(codes, p)) + ")");
    // Also guards the lines below: once the index has passed, it can be used on the names and the
    // mark tables.
    if (!save_apr_val(vals, q.type, q.index, klib::at1(solution, p), q.element, h.nsat > 0))
      fault("solution code " + std::to_string(klib::at1(codes, p)) + " (parameter " + std::to_string(p) +
            ") has an index outside the file's tables");
    bool keep = false;
    if (q.type >= 7 && q.type <= 9) {
      // Type 34 output carries velocities only, so positions are left out, as are
      // Earth-orientation terms further down.
      if (type != 34 && !dropped(sitopt, 8, klib::at1(names, q.index))) {
        keep = true;
        k.site_marked[static_cast<std::size_t>(q.index - 1)] = true;
      }
    } else if (q.type >= 42 && q.type <= 44) {
      k.has_vel = true;
      // Type 33 output carries positions only.
      if (type != 33 && !dropped(sitopt, 8, klib::at1(names, q.index))) {
        keep = true;
        k.site_marked[static_cast<std::size_t>(q.index - 1)] = true;
      }
    } else if (q.type == 13 || q.type == 14) {
      if (type != 34) {
        keep = true;
        const int code = q.type * 100 + q.index;
        // Codes must be unique because place_parameters finds a term's position by searching this
        // list for its first match.
        if (std::find(k.eop_codes.begin(), k.eop_codes.end(), code) != k.eop_codes.end())
          fault("Earth-orientation code " + std::to_string(klib::at1(codes, p)) + " appears twice");
        k.eop_codes.push_back(code);
      }
    } else if (q.type == 51 && h.nsat > 0) {
      keep = true;
      klib::at1(k.elem_marked, q.index)[static_cast<std::size_t>(q.element - 1)] = true;
    }
    // Any nonzero value means kept; the real position is not known until all parameters have been
    // seen.
    q.pos = keep ? -1 : 0;
  }
  return k;
}

// The output: sites, satellite elements and Earth-orientation terms, and
// the output position of every kept parameter.
struct Placed {
  // In ascending file index, whatever the order of the parameters.
  std::vector<int> out_sites;                // file site index of each output site
  std::vector<std::pair<int, int>> elems;    // (satellite, element)
  int nout = 0;
};

// Numbers the kept parameters for output. Replaces every -1 in k.par with a position from 1 to
// nout and faults when two parameters claim one position or a site lacks a component.
Placed place_parameters(const GlfLayout& h, const std::vector<std::string>& names, int type, int ps, Kept& k,
                        const Fault& fault) {
  Placed pl;
  // Entry 0 is unused, so the tables can be indexed by the file's own numbers from 1.
  std::vector<int> site_out(static_cast<std::size_t>(h.nsite) + 1, 0);
  for (int s = 1; s <= h.nsite; ++s)
    if (k.site_marked[static_cast<std::size_t>(s - 1)]) {
      pl.out_sites.push_back(s);
      site_out[static_cast<std::size_t>(s)] = static_cast<int>(pl.out_sites.size());
    }
  const int ns = static_cast<int>(pl.out_sites.size());
  klib::check_capacity(ns, max_glf_sites, "global-file output sites", "sites");
  std::vector<std::vector<int>> elem_out(static_cast<std::size_t>(h.nsat) + 1,
                                         std::vector<int>(max_glf_elements + 1, 0));
  for (int i = 1; i <= h.nsat; ++i)
    for (int e = 1; e <= max_glf_elements; ++e)
      if (klib::at1(k.elem_marked, i)[static_cast<std::size_t>(e - 1)]) {
        pl.elems.emplace_back(i, e);
        elem_out[static_cast<std::size_t>(i)][static_cast<std::size_t>(e)] = static_cast<int>(pl.elems.size());
      }
  const int nel = static_cast<int>(pl.elems.size());
  klib::check_capacity(nel, max_sitn - glf_first_element_name + 1, "satellite element names", "names");
  const int neop = static_cast<int>(k.eop_codes.size());
  // With 6 values per site, 2 sites, no elements and 3 Earth-orientation terms, nout is 15.
  pl.nout = ps * ns + nel + neop;
  klib::check_capacity(pl.nout, max_params, "output covariance", "parameters");
  // Holds the parameter number that took each position, so a clash can name both parameters.
  std::vector<int> filled(static_cast<std::size_t>(pl.nout) + 1, 0);
  for (int p = 1; p <= h.npar; ++p) {
    Param& q = klib::at1(k.par, p);
    if (q.pos == 0) continue;
    if (site_type(q.type)) {
      // Velocities follow the position in type 35 and stand alone in type 34: VY (43) is component
      // 5 or 2. For the second site of a type 35 file it lands at 6 * 1 + 5 = 11.
      const int c = q.type <= 9 ? q.type - 7 + 1 : q.type - 42 + 1 + (type == 35 ? 3 : 0);
      q.pos = ps * (site_out[static_cast<std::size_t>(q.index)] - 1) + c;
    } else if (q.type == 51) {
      q.pos = ps * ns + elem_out[static_cast<std::size_t>(q.index)][static_cast<std::size_t>(q.element)];
    } else {
      const int code = q.type * 100 + q.index;
      // The search always succeeds, since each kept code was added to the list when it was marked.
      q.pos = ps * ns + nel +
              static_cast<int>(std::find(k.eop_codes.begin(), k.eop_codes.end(), code) - k.eop_codes.begin()) + 1;
    }
    if (filled[static_cast<std::size_t>(q.pos)] != 0)
      fault("parameters " + std::to_string(filled[static_cast<std::size_t>(q.pos)]) + " and " + std::to_string(p) +
            " hold the same value");
    filled[static_cast<std::size_t>(q.pos)] = p;
  }
  static constexpr const char* comp_names[6] = {"X", "Y", "Z", "VX", "VY", "VZ"};
  // Every site block has a fixed width, so a gap would leave a value without an estimate or
  // variance. Elements and Earth-orientation terms need no such test, as they are counted only
  // when present.
  for (int s = 1; s <= ns; ++s)
    for (int c = 1; c <= ps; ++c)
      if (filled[static_cast<std::size_t>(ps * (s - 1) + c)] == 0)
        fault("site " + std::string(klib::trim_right(klib::at1(names, klib::at1(pl.out_sites, s)))) + " has no " +
              comp_names[type == 34 ? c + 2 : c - 1] + " estimate");
  return pl;
}

// The covariance: the stream column after column; elements with r <= c of
// kept parameters.
std::vector<double> read_covariance(klib::GlobalFile& g, const GlfLayout& h, int sol_rec, const Kept& k, int nout) {
  // Packed storage of one triangle, in output positions; it starts at zero and is filled as the
  // stream passes.
  std::vector<double> cov(klib::packed_size(nout), 0.0);
  const long long n2 = static_cast<long long>(h.npar) * h.npar;
  long long e = 0;
  // Reads one record at a time, so the full n x n matrix is never held. The last record may also
  // hold solution values, which the bound n2 keeps out.
  for (int rec = h.first_sol; rec <= sol_rec && e < n2; ++rec) {
    const std::vector<double> buf = g.doubles(rec, 1);
    for (std::size_t w = 0; w < buf.size(); ++w) {
      if (e >= n2) break;
      ++e;
      int r = 0, c = 0;
      // e counts from 1 down the columns: with 3 parameters, element 4 is row 1, column 2.
      klib::glf_stream_element(e, h.npar, r, c);
      // The matrix is symmetric, so one triangle is enough.
      if (r > c) continue;
      const int pr = klib::at1(k.par, r).pos, pc = klib::at1(k.par, c).pos;
      if (pr <= 0 || pc <= 0) continue;
      // pr may exceed pc although r <= c, because output order differs from file order, for
      // instance when Earth-orientation terms precede sites in the file. The symmetric index
      // accepts either order.
      cov[klib::packed_index_sym(pr, pc)] =
          checked_binary(buf[w], klib::Quantity::variance, g.name(), value_place(rec, static_cast<long long>(w)),
                         "the covariance element " + std::to_string(r) + ", " + std::to_string(c));
    }
  }
  return cov;
}

// Code 1302 maps through map13[1] = 3 to "Y-Pole__"; code 1402 goes straight to entry 5,
// "UT1-Rate". The index needs no check here, as save_apr_val has already refused codes out of
// range.
std::string eop_name(int code) {
  const int t = code / 100, i = code % 100;
  if (t == 14) return eop_names[i + 4 - 1];
  static constexpr int map13[4] = {1, 3, 2, 4};
  return eop_names[map13[i - 1] - 1];
}

}  // namespace

// Returns the type actually written, which can be 33 when 35 was asked for.
int rd_glf_dat(Run& run, klib::RecordUnits& units, std::ostream& out, std::ostream& log) {
  const std::string& opt = run.fmtlib.in_opt;
  int type = opt_type(opt);
  const bool orbit = opt.starts_with("xyzs") || opt.starts_with("XYZS");
  const std::string& name = run.filelib.input;
  {
    const std::string why = klib::input_file_fault(name);
    if (!why.empty()) klib::stop(" cannot open the global file " + name + " (" + why + ")");
  }
  klib::GlobalFile g(units, name, run.io_opt(IoOpt::swap) == 1);
  // The helpers carry on as if a fault does not return, so this must end the conversion.
  const Fault fault = [&](const std::string& what) { klib::stop(" global file " + name + ": " + what); };

  const GlfLayout h = read_layout(g, orbit, fault);
  // The epoch: header words 67 and 68.
  if (const std::string why = julian_date_fault(g.epoch_jd(), false, "the epoch"); !why.empty())
    klib::stop(" error reading " + name + " at " + value_place(1, 33) + ": " + why);
  // Names: sites, further names, satellites.
  const std::vector<std::string> names = g.names(h.first_name, h.n_name_rec);
  // Satellite names are later taken from behind the site and further names, so all three groups
  // must be present. The sum is widened first.
  if (static_cast<long long>(h.nsite) + h.nmore + h.nsat > static_cast<long long>(names.size()))
    fault("the name records hold fewer names than the header counts");

  GlfValues vals;
  // These sizes are the limits save_apr_val tests indices against, so they must be set before any
  // value is filed.
  vals.site.assign(static_cast<std::size_t>(h.nsite), {});
  vals.orbit.assign(static_cast<std::size_t>(h.nsat), {});
  read_apriori_values(g, h, vals, fault);
  int sol_rec = 0;
  const std::vector<double> solution = read_solution(g, h, sol_rec);
  Kept kept = classify_parameters(g, h, solution, names, run.sitopt, type, vals, fault);
  // Without velocities, type 35 has kept just what type 33 would, so the marks stand and only the
  // width changes. This must come before ps is set and positions are given.
  if (type == 35 && !kept.has_vel) type = 33;
  const int ps = type == 35 ? 6 : 3;
  const Placed pl = place_parameters(h, names, type, ps, kept, fault);
  const std::vector<double> cov = read_covariance(g, h, sol_rec, kept, pl.nout);
  const int ns = static_cast<int>(pl.out_sites.size());
  const int nel = static_cast<int>(pl.elems.size());
  const int neop = static_cast<int>(kept.eop_codes.size());

  // Names and values; rename and shift.
  run.sitn.names.clear();
  std::vector<std::array<double, 6>> sv;
  for (int s : pl.out_sites) {
    run.sitn.names.push_back(klib::at1(names, s));
    sv.push_back(klib::at1(vals.site, s));
  }
  // The side lists' names that match no site of the file are named.
  {
    const std::vector<std::string> sites(names.begin(), names.begin() + std::min<long>(h.nsite, static_cast<long>(names.size())));
    // Drops are matched against all sites of the file, since dropped ones are no longer in the
    // output list; renames are matched against the output sites. Both must run before the loop
    // below changes the names.
    meet_drops(run.sitopt, sites, 8, run.filelib.input, log);
    meet_renames(run.sitopt, run.sitn.names, 0, run.filelib.input, log);
  }
  for (int s = 1; s <= ns; ++s) {
    std::string& nm = klib::at1(run.sitn.names, s);
    const int k = rename_entry(run.sitopt, klib::nblen(nm), nm);
    if (k == 0) continue;
    const Rename& r = klib::at1(run.sitopt.renames, k);
    nm = klib::pad(r.new_name, 8);
    auto& v = klib::at1(sv, s);
    // The shift moves the position only; velocities and covariance stay as they are.
    v[0] += r.dx;
    v[1] += r.dy;
    v[2] += r.dz;
  }
  std::vector<std::string> elem_names;
  for (const auto& [i, k] : pl.elems) {
    std::string nm = klib::pad(klib::at1(names, h.nsite + h.nmore + i), 8);
    // The last two of the 8 characters give way to the element number: "ABCDEFGH" with element 3
    // becomes "ABCDEF03".
    nm.replace(6, 2, klib::format("(i2.2)", {k}));
    elem_names.push_back(nm);
  }

  // The quasi-observation file.
  std::ostringstream os;
  klib::write_qobs_epoch_juld(os, g.epoch_jd());
  klib::write_qobs_site_count(os, ns, neop, nel);
  // Names, values and covariance all follow the order set by place_parameters: sites, elements,
  // Earth-orientation terms. Changing one alone would attach values to the wrong rows.
  for (const auto& nm : run.sitn.names) klib::write_rec(os, "(a8)", {klib::pad(nm, 8)});
  for (const auto& nm : elem_names) klib::write_rec(os, "(a8)", {nm});
  for (int code : kept.eop_codes) klib::write_rec(os, "(a8)", {eop_name(code)});
  klib::write_qobs_obs_type(os, type, ns, neop, nel, klib::QobsTypeLabel::padded30);
  for (int s = 1; s <= ns; ++s) {
    const auto& v = klib::at1(sv, s);
    const std::string nm = klib::pad(klib::at1(run.sitn.names, s), 8);
    if (type == 35)
      klib::write_rec(os, "(3(1X,F17.7,1X),3(1X,F9.5,1X),1X,A8)", {v[0], v[1], v[2], v[3], v[4], v[5], nm});
    else if (type == 34)
      klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[3], v[4], v[5], nm});
    else
      klib::write_rec(os, "(3(1X,F17.7,1X),1X,A8)", {v[0], v[1], v[2], nm});
  }
  for (std::size_t j = 0; j < pl.elems.size(); ++j) {
    const auto [i, k] = pl.elems[j];
    klib::write_rec(os, "(1X,F20.7,5X,A8)", {klib::at1(vals.orbit, i)[static_cast<std::size_t>(k - 1)], elem_names[j]});
  }
  for (int code : kept.eop_codes) {
    const int t = code / 100, i = code % 100;
    // The same slots save_apr_val fills: type 13 index 1 reads slot 0, type 14 index 1 reads slot
    // 4.
    klib::write_rec(os, "(1X,F17.7,5X,A8)", {vals.eop[static_cast<std::size_t>(t == 13 ? i - 1 : i + 3)], eop_name(code)});
  }
  klib::write_qobs_cov(os, type, pl.nout, cov);
  // The stream is first touched here, so a fault in any earlier step leaves no partial file on it.
  out << os.str();
  out.flush();
  return type;
}

}  // namespace talvex
