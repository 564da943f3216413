/*
 * Raises parameters from status 1 to 2 once the data of a file reach them, then numbers the
 * touched ones in active order. updt_parstat decides by parameter type and ends in set_touch;
 * set_touchcov reorders state and covariance by the resulting indices, and supress_ele renumbers
 * design columns with them. No routine here lowers a status, so the touched set only grows through
 * them.
 */
#include "morvel/filter/touched.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string_view>

#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double design_widening = 0.0001;

bool is_site_type(int ty) { return (ty >= 1 && ty <= 12) || (ty >= 27 && ty <= 56); }

}  // namespace

int set_touch(const Params& params, Active& active) {
  int n = 0;
  // Statuses 2, 1, 2 are numbered 1, 0, 2 and the count returned is 2; 0 marks an untouched
  // parameter.
  for (std::size_t a = 0; a < active.param.size(); ++a)
    active.touched[a] = klib::at1(params.status, active.param[a]) == 2 ? ++n : 0;
  return n;
}

TouchTables touch_tables(Run& run) {
  return {run.banks.params, run.banks.active, run.banks.sites, run.glbp(gp::sites)};
}

int updt_parstat(const TouchTables& tt, double t, std::span<const int> site_list, std::span<const int> sat_list) {
  Params& pr = tt.params;
  const Active& act = tt.active;
  // Sites of the file.
  std::vector<char> seen(static_cast<std::size_t>(tt.n_sites) + 1, 0);
  for (int s : site_list)
    if (s >= 1 && s <= tt.n_sites) seen[static_cast<std::size_t>(s)] = 1;
  // Active indices named by the satellite entries.
  std::vector<char> sat(act.param.size() + 1, 0);
  // The entries are listed numbers while the flags are kept per active index; entries outside the
  // table or not active are passed over.
  for (int p : sat_list)
    if (p >= 1 && p <= static_cast<int>(act.index.size()))
      if (const int a = klib::at1(act.index, p); a >= 1) sat[static_cast<std::size_t>(a)] = 1;
  for (std::size_t i = 0; i < act.param.size(); ++i) {
    const int p = act.param[i];
    int& status = klib::at1(pr.status, p);
    if (status != 1) continue;
    const int ty = klib::at1(pr.type, p);
    bool touch = true;
    if (ty >= 101 && ty <= 115 && !sat_list.empty()) {
      touch = sat[i + 1] != 0;
    } else if (is_site_type(ty)) {
      // A name that matches no listed site leaves the parameter untouched.
      const int s = klib::mb_name(tt.n_sites, site_width, tt.sites.name,
                                  std::string_view(klib::at1(pr.name, p)).substr(0, site_width));
      touch = s >= 1 && seen[static_cast<std::size_t>(s)] != 0;
    } else if (ty >= 13 && ty <= 26) {
      touch = klib::at1(pr.t1, p) + design_widening < t && t <= klib::at1(pr.t2, p) + design_widening;
    }
    if (touch) status = 2;
  }
  return set_touch(pr, tt.active);
}

long long set_touchcov(const Active& active, int ntouch, std::span<double> cov, std::vector<double>& work,
                       std::span<double> x, int mode) {
  return klib::set_touchcov(active.touched, ntouch, cov, work, x, mode);
}

void supress_ele(const Active& active, std::span<int> cols) {
  for (std::size_t e = 0; e < cols.size(); ++e) {
    // Columns are rewritten in place, so a second call would read touched indices as active ones.
    const int c = cols[e];
    const int ti = c >= 1 && c <= static_cast<int>(active.touched.size()) ? klib::at1(active.touched, c) : 0;
    if (c < 1 || ti < 1) {
      std::cout << klib::format_free({"design element error", static_cast<int>(e + 1), c, ti}) << '\n';
      klib::stop("");
    }
    cols[e] = ti;
  }
}

}  // namespace morvel
