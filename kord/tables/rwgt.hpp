#pragma once
// Reweighting entries. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// Component codes of reweighting and offset entries: 1 east, 2 north, 3 up,
// 4 X, 5 Y, 6 Z, 0 none. Codes 1 to 3 act along the site's local axes (the
// rows of its rotation in pjac); codes 4 to 6 act directly along X, Y, Z; 0
// acts on nothing. The rotation is never indexed with a code outside 1 to 3.
struct Rwgt {
  std::array<double, max_rwgt> rwt{};   // epoch of the sub-files concerned
  std::array<double, max_rwgt> xrwt{};  // weight factor
  int n = 0;
  std::array<int, max_rwgt> site{};     // -1: all sites
  std::array<int, max_rwgt> comp{};
};

}  // namespace kord
