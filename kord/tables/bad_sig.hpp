#pragma once
// Variance thresholds. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// Variance thresholds X, Y, Z, east, north, up (and six more).
struct BadSig {
  std::array<double, 12> v{};
};

}  // namespace kord
