#pragma once
// Local rotations of the sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// Per site the 3 x 3 rotation from Cartesian to local east, north, up, by columns.
struct Pjac {
  std::array<std::array<double, 9>, max_sites> r{};
};

}  // namespace kord
