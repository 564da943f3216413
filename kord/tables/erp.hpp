#pragma once
// Earth-orientation values of the current block. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// erp: Earth-orientation values interpolated for the block (X-pole, Y-pole,
// UT1, their rates, then the three corrections of the block), the number of
// extra entries of the block and their kinds (1 X-pole, 2 Y-pole, 3 UT1,
// 4 X-pole rate, 5 Y-pole rate, 6 UT1 rate; 0 unknown name).
struct Erp {
  std::array<double, 9> v{};
  int n_extra = 0;
  std::array<int, max_extra_entries> kind{};
};

}  // namespace kord
