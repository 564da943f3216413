#include "morvel/input/params.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unordered_map>

#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/input/banks.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/match.hpp"
#include "morvel/param_types.hpp"

namespace morvel {

namespace {

constexpr std::size_t name_width = 16;
constexpr std::size_t site_width = 8;
constexpr int max_passes = 32000;

bool is_site_type(int t) { return t >= 1 && t <= 12; }
bool is_sat_type(int t) { return t >= 101 && t <= 115; }
bool is_fault_type(int t) { return t >= 71 && t <= 82; }
bool is_amplitude_type(int t) { return t >= 33 && t <= 38; }
bool is_phase_type(int t) { return t >= 39 && t <= 44; }
bool is_decay_type(int t) { return t >= 45 && t <= 56; }
// The types whose t1 and t2 bound a window the filter uses: site positions
// and velocities, network terms, jumps, phase-centre terms, fault slip.
bool has_window(int t) { return (t >= 1 && t <= 32) || (t >= 57 && t <= 59) || is_fault_type(t); }

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// t2 of a periodic term (its period in days) or of a decay (its time
// constant in years) is positive.
void check_t2_positive(const klib::RecordReader& rr, const StagedParam& e) {
  if (!is_amplitude_type(e.type) && !is_phase_type(e.type) && !is_decay_type(e.type)) return;
  if (e.t2 > 0.0) return;
  const std::string what = is_decay_type(e.type) ? "the time constant (t2, years) of the decay of type "
                                                 : "the period (t2, days) of the periodic term of type ";
  klib::input_error(rr, e.name, what + std::to_string(e.type) + " is not positive: " + number_text(e.t2));
}

// The window t1 .. t2 of a type that has one does not end before it starts.
void check_window(const klib::RecordReader& rr, const StagedParam& e) {
  if (!has_window(e.type) || !(e.t2 < e.t1)) return;
  klib::input_error(rr, e.name, "the window of the parameter of type " + std::to_string(e.type) +
                                    " ends before it starts: t2 " + number_text(e.t2) + " precedes t1 " +
                                    number_text(e.t1));
}

// Geometry record after a record of the type: number of reals and whether an
// integer follows (0 reals: none).
int geometry_reals(int t) {
  switch (t) {
    case 71: case 72: case 73: case 77: case 78: case 79: return 8;
    case 74: case 75: case 76: case 80: case 81: case 82: return 10;
    case 86: case 87: return 3;
    default: return 0;
  }
}

// Category slot of a type: categ word and categ_s word (0: none; -1: Earth
// orientation).
struct Category {
  int categ = 0, first = 0;
};
Category category_of(int t) {
  if (is_site_type(t)) return {cat::site, 1};
  if (is_sat_type(t)) return {cat::satellite, 2};
  if (t >= 13 && t <= 26) return {cat::network, 3};
  if (t >= 27 && t <= 32) return {cat::jump, 4};
  if (t >= 33 && t <= 44) return {cat::periodic, 5};
  if (t >= 45 && t <= 50) return {cat::expo, 6};
  if (t >= 51 && t <= 56) return {cat::loga, 7};
  if (t >= 57 && t <= 59) return {cat::phase, 8};
  if (t >= 60 && t <= 65) return {-1, 0};
  if (is_fault_type(t)) return {cat::faults, 9};
  if (t >= 86 && t <= 89) return {cat::aquifer, 10};
  return {};
}

// The apriori value and sigma of a site type from the site's apriori
// vectors; an unlisted site keeps the record's value.
void site_apriori(StagedParam& e, const ParamContext& ctx, int site) {
  if (site < 1) return;
  const Sites& s = ctx.sites;
  const int c = (e.type - 1) % 3 + 1;
  const std::vector<double>* v[] = {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu};
  e.apr = site_value(*v[(e.type - 1) / 3], s.room, c, site);
  if (e.type == 4) e.sig /= std::cos(site_value(s.geo, s.room, 2, site));
}

void stage(std::vector<StagedParam>& staged, const StagedParam& e) {
  klib::check_capacity(static_cast<long long>(staged.size()) + 1, tmpparam1_capacity,
                       "tmpparam1 (staged parameter-list entries)", "entries");
  staged.push_back(e);
}

// A parameter line holds the name and six values: type, t1, t2, apriori
// value, sigma and group.
constexpr int param_words = 7;

// Whether a line that does not take part holds what a parameter line holds:
// a word and six values after it (a parameter line written from column 1,
// or behind a short word such as a comment mark). Such a line is named
// where it is passed over; a comment of text is not.
bool holds_param_words(std::string_view line) {
  const int n = klib::count_arg(line);
  if (n < param_words) return false;
  for (int k = n - param_words + 2; k <= n; ++k) {
    const std::string w = klib::word(line, k);
    if (w.empty() || !klib::begins_number(w[0])) return false;
  }
  return true;
}

// Applies a permutation (perm(j) = old position of the entry now at j) to
// the entries first..first+count-1.
void permute(std::vector<StagedParam>& staged, int first, const std::vector<int>& perm) {
  std::vector<StagedParam> part;
  part.reserve(perm.size());
  for (int p : perm) part.push_back(std::move(klib::at1(staged, first + p - 1)));
  std::move(part.begin(), part.end(), staged.begin() + (first - 1));
}

}  // namespace

std::string_view param_code(int type) {
  const ParamType* row = param_type(type);
  return row ? row->code : std::string_view{};
}

bool check_param_name(int type, std::string_view name) {
  if (type >= 27 && type <= 100) return true;
  const std::string n = klib::pad(name, name_width);
  const std::string_view code = param_code(type);
  bool ok = false;
  if (type >= 7 && type <= 12) ok = n.substr(9, 4) == "velo" && n[15] == code[6];
  else if (!code.empty()) ok = n.substr(9, 7) == code;
  if (!ok)
    klib::write_free(std::cout, {"Warning: the parameter name ", n, " does not match the type ", type});
  return ok;
}

void asn_glb_sitpar(const StagedParam& rec, const ParamContext& ctx, std::vector<StagedParam>& staged) {
  for (int s = 1; s <= ctx.n_sites; ++s) {
    StagedParam e = rec;
    e.name = klib::pad(klib::at1(ctx.sites.name, s), site_width) + "_" + std::string(param_code(rec.type));
    site_apriori(e, ctx, s);
    stage(staged, e);
  }
}

void asn_glb_satpar(const StagedParam& rec, const ParamContext& ctx, std::vector<StagedParam>& staged) {
  for (int i = 1; i <= ctx.n_sats; ++i) {
    StagedParam e = rec;
    e.name = klib::pad(klib::at1(ctx.sats.name, i), site_width) + "_" + std::string(param_code(rec.type));
    e.apr = klib::at1(ctx.sats.value, satellite_values * (i - 1) + rec.type - 100);
    if (rec.type >= 104 && rec.type <= 106) e.sig *= 1000.0;
    auto found = std::find_if(staged.begin(), staged.end(), [&](const StagedParam& p) { return p.name == e.name; });
    if (found != staged.end()) *found = e;
    else stage(staged, e);
  }
}

std::vector<StagedParam> read_param_list(std::istream& is, const std::string& file_name, const ParamContext& ctx,
                                         Glbp& glbp, Erp& erp) {
  std::vector<StagedParam> staged;
  std::unordered_map<std::string, std::size_t> first_of;  // first staged entry of a name
  klib::RecordReader rr(is, file_name);
  glbp(gp::net_type) = 0;
  erp.n_par = 0;
  std::string line;
  while (rr.getline(line)) {
    if (line.empty()) continue;
    // Words are separated by blanks: a tab in column 1 or among the words
    // would move the name out of the column kept blank or join two values.
    if (line[0] == '\t' || line[0] == ' ')
      klib::words_without_tab(klib::trim_right(klib::words_before_comment(line)), "a parameter line", rr.name(),
                              rr.line_number());
    if (line[0] != ' ') {
      if (line[0] != '*' && holds_param_words(line))
        klib::passed_over(rr, klib::word(line, 1),
                          "a parameter line begins in column 1, which is kept blank: the line is a comment");
      continue;
    }
    const std::string name = klib::word(line, 1);
    if (name.size() <= 3) {
      if (holds_param_words(line))
        klib::passed_over(rr, name, "the name of a parameter line holds 3 characters or fewer: the line is a comment");
      continue;
    }
    klib::form_words(rr, line, {param_words}, "a parameter line", param_words);
    if (name.size() > name_width)
      klib::input_error(rr, name, "a parameter name is longer than " + std::to_string(name_width) + " characters");
    StagedParam e;
    e.name = klib::pad(name, name_width);
    e.line = rr.line_number();
    // The values follow the name word.
    const std::string rest = line.substr(line.find(name) + name.size());
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(
        rest, {klib::In(e.type), klib::In(e.t1), klib::In(e.t2), klib::In(e.apr), klib::In(e.sig), klib::In(e.group)},
        &got);
    if (!r.ok() || got != 6)
      klib::input_error(rr, klib::trim_right(rest), "type, two epochs, apriori value, sigma and group are needed");
    check_t2_positive(rr, e);
    klib::checked_value(e.t1, klib::Quantity::epoch, rr, "the first epoch");
    klib::checked_value(e.t2, klib::Quantity::epoch, rr, "the second epoch");
    klib::checked_value(e.apr, klib::Quantity::coordinate, rr, "the apriori value");
    klib::checked_value(e.sig, klib::Quantity::sigma, rr, "the sigma");

    const std::string_view head = std::string_view(e.name).substr(0, site_width);
    if (head == "all_site" || head == "all_sate") {
      const bool site = head == "all_site";
      if (site ? !is_site_type(e.type) : !is_sat_type(e.type)) {
        klib::write_free(std::cout, {"Warning: ", std::string(head), " with type ", e.type,
                                     " names no parameter: record skipped"});
        continue;
      }
      check_window(rr, e);  // the window of every site's entry
      const std::size_t before = staged.size();
      if (site) asn_glb_sitpar(e, ctx, staged);
      else asn_glb_satpar(e, ctx, staged);
      // An all_site line adds an entry per site without looking for one
      // listed before: a line given twice (or a site's parameter listed
      // before with the same group and window) makes two parameters of
      // one, and is named.
      long again = 0;
      for (std::size_t k = before; k < staged.size(); ++k) {
        const auto [at, fresh] = first_of.try_emplace(staged[k].name, k);
        if (fresh || again != 0) continue;
        const StagedParam& f = staged[at->second];
        if (f.group == e.group && f.t1 == e.t1 && f.t2 == e.t2) again = f.line;
      }
      if (again != 0)
        std::cout << klib::input_warning_text(rr.name(), rr.line_number(), std::string(head),
                                              "the parameters of the line are listed before with the same type, "
                                              "group and window (first at line " + std::to_string(again) +
                                                  "), and each is estimated twice")
                  << '\n';
      continue;
    }
    if (!check_param_name(e.type, e.name)) continue;
    check_window(rr, e);

    if (const int n = geometry_reals(e.type); n > 0) {
      std::array<double, fault_values> g{};
      const bool fault = is_fault_type(e.type);
      const klib::ReadResult rg =
          fault ? rr.read_free({klib::In(std::span<double>(g.data(), static_cast<std::size_t>(n))), klib::In(e.fault_int)})
                : rr.read_free({klib::In(std::span<double>(g.data(), static_cast<std::size_t>(n)))});
      if (rg.eof()) klib::input_error(file_name, rr.line_number() + 1, e.name, "the list ends before the geometry record of the parameter");
      if (!rg.ok()) klib::input_error(rr, rg);
      klib::checked_values(std::span<const double>(g.data(), static_cast<std::size_t>(n)), klib::Quantity::coordinate,
                           file_name, rr.line_number(), "a geometry value");
      e.geometry = g;
    }
    if (is_site_type(e.type)) site_apriori(e, ctx, klib::mb_name(ctx.n_sites, site_width, ctx.sites.name, head));

    const auto found = first_of.find(e.name);
    if (found != first_of.end()) {
      StagedParam& f = staged[found->second];
      if (e.group < 0) {  // only the window and sigma; no geometry
        f.t1 = e.t1;
        f.t2 = e.t2;
        f.sig = e.sig;
        continue;
      }
      if (e.group == f.group && e.t1 == f.t1 && e.t2 == f.t2) {
        f = e;  // with its own geometry
        continue;
      }
    }
    if (e.type >= 60 && e.type <= 65) ++erp.n_par;
    if (e.type >= 13 && e.type <= 26) glbp(gp::net_type) = std::max(glbp(gp::net_type), e.type);
    stage(staged, e);
    first_of.try_emplace(e.name, staged.size() - 1);
  }
  return staged;
}

void do_reorder(std::vector<StagedParam>& staged, int count, int first, int mode) {
  if (count < 2) return;
  const auto range = [&](int j) -> StagedParam& { return klib::at1(staged, first + j - 1); };
  std::vector<int> perm(static_cast<std::size_t>(count));
  switch (mode) {
    case 0: case 1: {
      std::vector<std::string> names;
      for (int j = 1; j <= count; ++j) names.push_back(range(j).name);
      klib::sort_fast_c(count, name_width, names, perm);
      permute(staged, first, perm);
      break;
    }
    case 2: case 3: {
      // Neighbours are exchanged unless the first is the lower, equal names too.
      for (int pass = 0; pass < max_passes; ++pass) {
        bool exchanged = false;
        for (int j = 2; j <= count; ++j) {
          if (klib::compare_names(range(j - 1).name, range(j).name, name_width) < 0) continue;
          std::swap(range(j - 1), range(j));
          exchanged = true;
        }
        if (!exchanged) break;
      }
      break;
    }
    case 4: {
      std::vector<double> t1;
      for (int j = 1; j <= count; ++j) {
        t1.push_back(range(j).t1);
        klib::at1(perm, j) = j;
      }
      klib::sort_real1(count, t1, perm, 1);
      permute(staged, first, perm);
      break;
    }
    default:
      break;
  }
}

void reord_par_idx(std::vector<StagedParam>& staged, Glbp& glbp, Categ& categ, CategS& categ_s, Erp& erp,
                   Banks& banks) {
  const int n = static_cast<int>(staged.size());
  // 1. By type; the permutation carries every column and the geometry.
  std::vector<int> types, perm(staged.size());
  for (const StagedParam& e : staged) types.push_back(e.type);
  klib::sort_fast_i(n, types, perm);
  if (n >= 2) permute(staged, 1, perm);

  // 2. Count the categories and note where each starts.
  for (int w : {cat::site, cat::satellite, cat::network, cat::jump, cat::periodic, cat::expo, cat::loga,
                cat::phase, cat::faults, cat::aquifer})
    categ(w) = 0;
  categ_s = CategS{};
  erp.n_par = 0;
  erp.first = 0;
  for (int p = 1; p <= n; ++p) {
    const Category c = category_of(klib::at1(staged, p).type);
    if (c.categ == -1) {
      if (erp.n_par++ == 0) erp.first = p;
    } else if (c.categ != 0) {
      if (categ(c.categ)++ == 0) categ_s(c.first) = p;
    }
  }
  categ_s(1) = 1;

  // 3. Within the categories.
  const auto sort = [&](int categ_word, int first_word, int mode) {
    do_reorder(staged, categ(categ_word), categ_s(first_word), mode);
  };
  sort(cat::site, 1, 1);
  sort(cat::jump, 4, 1);
  sort(cat::periodic, 5, 1);
  sort(cat::expo, 6, 1);
  sort(cat::loga, 7, 1);
  sort(cat::phase, 8, 1);
  sort(cat::faults, 9, 2);
  sort(cat::aquifer, 10, 3);
  sort(cat::satellite, 2, 1);
  sort(cat::network, 3, 4);
  do_reorder(staged, erp.n_par, erp.first, 1);

  // 4.-6. Into the tables.
  glbp(gp::params) = n;
  asn_par_index(2, glbp, categ, banks);
  Params& pt = banks.params;
  for (int p = 1; p <= n; ++p) {
    const StagedParam& e = klib::at1(staged, p);
    const auto i = static_cast<std::size_t>(p - 1);
    pt.name[i] = e.name;
    pt.type[i] = e.type;
    pt.status[i] = 1;
    pt.group[i] = e.group;
    pt.t1[i] = e.t1;
    pt.t2[i] = e.t2;
    pt.apr[i] = e.apr;
    pt.sig[i] = e.sig;
  }
  const auto copy_geometry = [&](int count, int first, std::vector<double>& to, bool with_int) {
    to.assign(static_cast<std::size_t>(fault_values * count), 0.0);
    for (int k = 1; k <= count; ++k) {
      const StagedParam& e = klib::at1(staged, first + k - 1);
      std::copy(e.geometry.begin(), e.geometry.end(), to.begin() + fault_values * (k - 1));
      if (with_int) klib::at1(pt.fault, k) = e.fault_int;
    }
  };
  copy_geometry(categ(cat::faults), categ_s(9), banks.faults.geometry, true);
  copy_geometry(categ(cat::aquifer), categ_s(10), banks.faults.aquifer, false);
}

void check_periodic_pairs(const std::vector<StagedParam>& staged, const std::string& file_name, const Params& params,
                          const Categ& categ, const CategS& categ_s) {
  const int n = categ(cat::periodic), first = categ_s(5);
  if (n < 1) return;
  // The phases the amplitudes take; the earliest line of an unpaired entry.
  std::vector<char> partnered(static_cast<std::size_t>(n), 0);
  int unpaired = 0;
  const auto note = [&](int p) {
    if (unpaired == 0 || klib::at1(staged, p).line < klib::at1(staged, unpaired).line) unpaired = p;
  };
  for (int p = first; p < first + n; ++p) {
    if (!is_amplitude_type(klib::at1(params.type, p))) continue;
    const int q = mch_peri_par(params, categ, categ_s, p);
    if (q < first || q >= first + n) note(p);
    else partnered[static_cast<std::size_t>(q - first)] = 1;
  }
  for (int p = first; p < first + n; ++p)
    if (is_phase_type(klib::at1(params.type, p)) && partnered[static_cast<std::size_t>(p - first)] == 0) note(p);
  if (unpaired == 0) return;
  const StagedParam& e = klib::at1(staged, unpaired);
  const std::string why =
      is_amplitude_type(e.type)
          ? "the periodic amplitude of type " + std::to_string(e.type) +
                " has no phase (types 39-44, the same name in characters 1-8 and 11-16)"
          : "the periodic phase of type " + std::to_string(e.type) +
                " is the phase of no amplitude (types 33-38, the same name in characters 1-8 and 11-16)";
  klib::input_error(file_name, e.line, e.name, why);
}

void get_param_list(std::istream& is, const std::string& file_name, const ParamContext& ctx, Glbp& glbp,
                    Categ& categ, CategS& categ_s, Erp& erp, Banks& banks) {
  std::vector<StagedParam> staged = read_param_list(is, file_name, ctx, glbp, erp);
  if (staged.empty()) klib::stop(klib::format_free({" Your parameter number is zero. Stop."}));
  reord_par_idx(staged, glbp, categ, categ_s, erp, banks);
  check_periodic_pairs(staged, file_name, banks.params, categ, categ_s);
}

void ini_par_pert(Categ& categ, Params& params) {
  categ(cat::perturbed) = 0;
  std::fill(params.pert.begin(), params.pert.end(), 0.0);
  std::fill(params.pert_t0.begin(), params.pert_t0.end(), 0.0);
  std::fill(params.pert_t1.begin(), params.pert_t1.end(), 0.0);
  std::fill(params.pert_mode.begin(), params.pert_mode.end(), 0);
}

std::vector<int> locate_parm(const Params& params, int first, int last, std::string_view name) {
  std::vector<int> found;
  const auto m = static_cast<std::size_t>(klib::nblen(name));
  if (m < 2) return found;
  for (int p = std::max(first, 1); p <= last && p <= static_cast<int>(params.name.size()); ++p)
    if (klib::at1(params.name, p).compare(0, m, name.substr(0, m)) == 0) found.push_back(p);
  return found;
}

}  // namespace morvel
