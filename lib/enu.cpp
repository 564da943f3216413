/*
 * Builds the rotation whose rows are the local unit vectors; its transpose turns local back to
 * Cartesian.
 */
#include "lib/enu.hpp"

#include <cmath>

namespace klib {

Enu enu_rotation(double lat, double lon) {
  const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
  return {{{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}}};
}

}  // namespace klib
