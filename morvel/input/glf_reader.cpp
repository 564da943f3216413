// The global-file reader (type 48).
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
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/input/solution_steps.hpp"

namespace morvel {

using namespace solution_steps;

namespace {

// File element of a listed satellite parameter type: 101-108 give 1-8, 109
// gives 10, 110-115 give 12-17; 0 for others.
int glf_element(int type) {
  // The types run on without gaps but the elements do not: 9 and 11 belong to no type, so 109 maps
  // to 10 and 110 to 110 - 98 = 12, up to 115 for 17.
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

// Declared as not returning, so callers use it as a plain guard and rely on the checked value in
// the lines after it.
[[noreturn]] void glf_fault(const std::string& name, const std::string& what) {
  klib::stop(" global file " + name + ": " + what);
}

}  // namespace

// Pass 1 collects the sites, satellite parameters and Earth-orientation kinds and sets the counts.
// Other passes also gather the values, settle them into slots and copy the covariance there. The
// order matters: header counts bound the reads, names must be resolved before the codes that index
// them, and slots must exist before the covariance is stored.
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
  // Negative counts are refused first, because they would pass the upper limits below and turn
  // into huge sizes where npar is cast to an unsigned size.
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
  // A name record holds 64 names, so 65 sites need two records. The sum is formed in 64 bits so
  // that two large counts cannot wrap.
  if (static_cast<long long>(nsite) + nmore > 64LL * n_name_rec)
    glf_fault(name, "its " + std::to_string(nsite + nmore) + " sites exceed its name records");
  if (npar > 128LL * n_code_rec) glf_fault(name, "its " + std::to_string(npar) + " parameters exceed its code records");
  const long long n2 = static_cast<long long>(npar) * npar;
  // The covariance is stored in full, n x n, with the n solution values behind it, 64 numbers to a
  // record. For 100 parameters that is 10100 numbers, so 158 records (10112 places) suffice and
  // 157 do not.
  if (n2 + npar > 64LL * n_sol_rec)
    glf_fault(name, "the covariance and solution of " + std::to_string(npar) + " parameters exceed its " +
                        std::to_string(n_sol_rec) + " covariance records");

  // Epoch and date fields.
  int year = 0, month = 0;
  double dec = 0.0, dom = 0.0;
  // The epoch is converted twice: here to a decimal year, below to a day of the month with its
  // fraction, which supplies the hour and minute. A day of 15.75 gives day 15, hour 18.
  klib::jd2yr(g.epoch_jd(), year, month, dec, 3);
  const double epoch_year = dec;
  // Relative to scode(1). usable_site gets this difference, while renamed_site gets the full
  // decimal year.
  out.epoch = epoch_year - t.scode(1);
  klib::jd2yr(g.epoch_jd(), year, month, dom, 1);
  const double frac = dom - std::trunc(dom);
  const int hour = static_cast<int>(24.0 * frac);
  const int minute = static_cast<int>((frac - hour * static_cast<double>(1.0f / 24.0f)) * 1440.0);
  out.itd = {year, month, static_cast<int>(dom), hour, minute};
  out.secd = 0.0;
  const int tide = call.pass == 1 ? 0 : pole_tide_mode(t.corr);
  std::array<double, 3> c{};
  // Mode 1 sets the mean pole at this epoch. It runs once, with site 0, ahead of the per-site
  // calls in the code loop that use mode 2 or 3.
  if (tide > 0) mean_pole_corr(t.corr.pole, 0, out.itd, out.secd, c, 1.0, 1);

  // Names: the sites (renamed, then found in the run's site list) and the
  // satellites' PRN numbers.
  const std::vector<std::string> names = g.names(first_name, n_name_rec);
  std::vector<int> file_site;  // run site of each file site
  std::vector<int> prn;        // PRN of each file satellite
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string nm = klib::pad(names[k], 8);
    // Position decides what a name is: the first nsite + nmore are sites, and later ones count
    // only when they begin with PRN. Both lists keep file order, because the codes refer to sites
    // and satellites by their 1-based place in them.
    if (static_cast<long long>(k) < static_cast<long long>(nsite) + nmore) {
      int s = find_site(t, nm, 8);
      if (s > 0 && t.categ(cat::renamed) > 0) s = renamed_site(t, s, epoch_year);
      if (s <= 0) klib::stop(" Can not find site: " + nm);
      file_site.push_back(s);
    } else if (nm.starts_with("PRN")) {
      klib::check_capacity(static_cast<long long>(prn.size()) + 1, max_glf_satellites, "global-file satellite table",
                           "satellites of one global file");
      int p = 0;
      // The number is read from columns 5 and 6 of the name, so PRN_05 gives 5.
      if (!klib::read_free(nm.substr(4, 2), {klib::In(p)}).ok()) glf_fault(name, "satellite name " + nm + " without a PRN number");
      prn.push_back(p);
    }
  }

  // Solution values: right behind the n x n covariance in the stream.
  const klib::GlfStreamPlace sp = klib::glf_solution_start(first_sol, npar);
  std::vector<double> solution;
  if (npar > 0) {
    const std::vector<double> buf = g.doubles(sp.record, n_sol_rec - (sp.record - first_sol));
    // The place is 1-based within its record. With 10 parameters the covariance fills 100 places,
    // so the solution starts at place 37 of the second record (100 - 64 + 1).
    solution.assign(buf.begin() + (sp.place - 1), buf.begin() + (sp.place - 1) + npar);
  }

  // Codes.
  const std::vector<std::int32_t> codes = g.codes(first_code, n_code_rec);
  // Indexed from 1 like the parameters. An entry of 0 means the parameter was left out, and its
  // covariance rows and columns are dropped later.
  std::vector<int> param_value(static_cast<std::size_t>(npar) + 1, 0);  // value id of each parameter
  std::vector<Value> val;
  std::vector<int> eop_order, kinds;
  Triples tr("global file " + name, "X, Y, Z codes");
  const bool values = call.pass != 1;
  // Returns the 1-based position in val as the value's id, which keeps 0 free for "no value". The
  // groups are 0 for sites, 1 for satellites and 2 for Earth orientation.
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
    // Codes that are not site components are reported to the triple tracker, as are skipped sites
    // and the end of the codes, so it learns of each break in a run of X, Y, Z.
    if (!site_code) tr.other(where);
    if (type == 51) {
      int element = 0, sat = 0;
      // For type 51 the index is itself a packed pair, so it is decoded a second time into the
      // element and the satellite's place in the file.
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
        // In the run's parameter names the PRN stands in columns 3 and 4, unlike the file's
        // satellite names. If no listed parameter matches, the value is left out.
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
      // The kinds are collected in pass 1 too. When values are kept, eop_order grows in step with
      // kinds, so equal positions in both describe the same entry.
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
      // Both type ranges reduce to component 0, 1 or 2; types 8 and 43 both give 1.
      const int comp = type <= 9 ? type - 7 : type - 42;
      if (tr.component(comp, "file site " + std::to_string(index) + (type <= 9 ? " (7-9)" : " (42-44)"), where))
        out.sites.push_back(s);
      if (values) param_value[static_cast<std::size_t>(p)] = new_value(v, 0);
      // The pole tide after a site's Z, turned by d(X, Y, Z)/d(east, north, up).
      if (values && type == 9 && tide > 0) {
        // Relies on X and Y having been stored immediately before this Z, making them the last
        // three values. The pointer is used only until the next value is added, since growth of
        // val may move them.
        Value* x = &val[val.size() - 3];
        std::array<double, 9> j{};
        // The rotation is taken from all three coordinates before any of them is shifted.
        getjac_st(x[0].v, x[1].v, x[2].v, j, 10, t.datum);
        mean_pole_corr(t.corr.pole, s, out.itd, out.secd, c, 1.0, tide);
        for (std::size_t r = 0; r < 3; ++r) x[r].v += j[3 * r] * c[0] + j[3 * r + 1] * c[1] + j[3 * r + 2] * c[2];
      }
    }
  }
  tr.other("the end of the codes");
  out.n = static_cast<int>(out.sites.size());
  out.nsat = static_cast<int>(out.sat_params.size());
  // Pass 1 ends here with the lists and counts filled and sltn.cov untouched by this function.
  if (!values) return;
  pmu_at_epoch(t.corr.pole, out.itd, out.secd);
  // slot is indexed by value id and gives the value's row in the packed covariance.
  const std::vector<int> slot = settle_values(t, kinds, val, eop_order);

  // Covariance: the stream column after column; elements r <= c of the
  // parameters with a value.
  std::vector<double>& cov = t.sltn.cov;
  long long e = 0;
  // The record holding the start of the solution may also hold the last covariance elements, so it
  // is included, and the count e stops the copy at n2. With 10 parameters, 36 elements come from
  // the second record.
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
      // The full matrix holds each off-diagonal element twice; one half is enough. The skipped
      // half has still passed the range check above.
      if (r > c) continue;
      const int a = param_value[static_cast<std::size_t>(r)], b = param_value[static_cast<std::size_t>(c)];
      if (a == 0 || b == 0) continue;
      // The symmetric index is needed because slots need not follow file order: a may land behind
      // b although r <= c.
      cov[klib::packed_index_sym(slot[static_cast<std::size_t>(a)], slot[static_cast<std::size_t>(b)])] = x;
    }
  }
}

}  // namespace morvel
