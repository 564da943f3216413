#pragma once
// Constants of the run. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

// clibrary: pi, degrees per radian, radians per degree, mas per radian, e^2 of the datum.
struct Clibrary {
  std::array<double, 5> c{};
  double pi() const { return c[0]; }
  double rad2deg() const { return c[1]; }
  double deg2rad() const { return c[2]; }
  double rad2mas() const { return c[3]; }
  double e2() const { return c[4]; }
};

}  // namespace kord
