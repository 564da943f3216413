/*
 * Finds the phase partner of a periodic amplitude by scanning the block of periodic parameters and
 * comparing names in two pieces, so that characters 9 and 10, where the two names may differ, stay
 * out of the test.
 */
#include "morvel/match.hpp"

#include <string_view>

#include "lib/sort.hpp"

namespace morvel {

int mch_peri_par(const Params& params, const Categ& categ, const CategS& categ_s, int p) {
  const int n = categ(cat::periodic);
  if (n <= 1) return 0;
  const std::string_view name = klib::at1(params.name, p);
  for (int j = categ_s(cat::periodic); j < categ_s(cat::periodic) + n; ++j) {
    if (j == p) continue;
    const int type = klib::at1(params.type, j);
    if (type < 39 || type > 44) continue;
    const std::string_view other = klib::at1(params.name, j);
    if (klib::compare_names(other, name, 8) == 0 &&
        klib::compare_names(other.size() > 10 ? other.substr(10) : "", name.size() > 10 ? name.substr(10) : "", 6) == 0)
      return j;
  }
  return 0;
}

}  // namespace morvel
