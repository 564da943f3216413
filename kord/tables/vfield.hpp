#pragma once
// Velocity field of the effective sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// vfield: total velocity of each effective site (element g for effective
// number g), Cartesian and local east, north, up, in m/yr. Filled by the
// report's site loop; read by the mapping file, the baselines and the strain
// code.
struct Vfield {
  std::array<double, max_eff_sites> vx{}, vy{}, vz{};
  std::array<double, max_eff_sites> ve{}, vn{}, vu{};
};

}  // namespace kord
