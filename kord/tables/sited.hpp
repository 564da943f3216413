#pragma once
// Apriori positions and velocities of the sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Sited {
  std::array<double, max_sites> x{}, y{}, z{};     // apriori position at the reference epoch (m)
  std::array<double, max_sites> vx{}, vy{}, vz{};  // velocity (m/yr)
  int unused = 0;
};

}  // namespace kord
