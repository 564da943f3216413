#pragma once
// Abandoned intervals. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// Abandoned intervals.
struct Tdel {
  std::array<double, max_tdel> t1{}, t2{};
  std::array<int, max_tdel> site{};
  int n = 0;
};

}  // namespace kord
