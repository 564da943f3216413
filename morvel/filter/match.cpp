/*
 * Finds a parameter's influence group for a site, or the partner of a periodic parameter, by
 * linear searches that match names on 8 characters and return the first hit, or 0 when there is
 * none.
 */
#include "morvel/filter/match.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "lib/sort.hpp"

namespace morvel {

int chk_phs_par(const Influence& infl, int n_groups, const Sites& sites, int site, int p) {
  const std::string& name = klib::at1(sites.name, site);
  std::size_t k = 0;  // start of the group's record in the table
  for (int g = 1; g <= n_groups; ++g) {
    const int first = infl.table.at(k), n_names = infl.table.at(k + 1), m = infl.table.at(k + 2);
    const auto params = std::span<const int>(infl.table).subspan(k + 3, static_cast<std::size_t>(m));
    // Moved on before the test, so that a skipped group still leads to the next record. A record
    // with m = 4 takes 7 elements.
    k += 3 + static_cast<std::size_t>(m);
    if (std::find(params.begin(), params.end(), p) == params.end()) continue;
    for (int j = 0; j < n_names; ++j)
      if (klib::compare_names(klib::at1(infl.name, first + j), name, 8) == 0) return g;
  }
  return 0;
}

int mch_peri_par(const Params& params, const Categ& categ, const CategS& categ_s, int p) {
  const int n = categ(cat::periodic);
  if (n <= 1) return 0;
  const std::string_view name = klib::at1(params.name, p);
  for (int j = categ_s(cat::periodic); j < categ_s(cat::periodic) + n; ++j) {
    if (j == p) continue;
    const int type = klib::at1(params.type, j);
    if (type < 39 || type > 44) continue;
    const std::string_view other = klib::at1(params.name, j);
    // Characters 9 and 10 are left out: partners agree in the first 8 and in the 6 from the 11th
    // on.
    if (klib::compare_names(other, name, 8) == 0 &&
        klib::compare_names(other.size() > 10 ? other.substr(10) : "", name.size() > 10 ? name.substr(10) : "", 6) == 0)
      return j;
  }
  return 0;
}

}  // namespace morvel
