#pragma once
// Geodetic coordinates and local velocities of the sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Coord {
  std::array<double, max_sites> lat{}, lon{}, h{};  // geodetic, radians and m
  std::array<double, max_sites> ve{}, vn{}, vu{};   // local velocity (m/yr)
  int comode = 0;  // 1 sphe, 2 geod, 3 geoc, 4 topo, 0 none
};

}  // namespace kord
