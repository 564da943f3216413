#pragma once
// Parameters touched by the measurement updates. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// itouch: 1 for a parameter that the measurement updates already touch.
struct Itouch {
  std::array<int, max_params> flag{};
  int count = 0;
};

}  // namespace kord
