#pragma once
// Partials of a site position with respect to the terms of a frame
// transformation: rotations about X, Y, Z (milliarcseconds), translations
// along X, Y, Z (metres) and scale.
#include <array>

namespace klib {

// d(X, Y, Z)/d(term) at the position (x, y, z) for term 1-7 (1-3 rotations,
// 4-6 translations, 7 scale): rotation about X (0, -z, y) / rho, about Y
// (z, 0, -x) / rho, about Z (-y, x, 0) / rho, with rho the milliarcseconds per
// radian; a translation 1 in its own component; scale (x, y, z) times the
// scale unit (1e-9 for parts per billion).
std::array<double, 3> frame_partials(int term, const std::array<double, 3>& pos, double mas_per_rad,
                                     double scale_unit);

}  // namespace klib
