#pragma once
// Jacobians between Cartesian and spherical or geodetic coordinates, and the
// rotation between Cartesian and local east, north, up components.
#include <array>

#include "lib/datum.hpp"

namespace klib {

// Fills jac for the mode; position 3(i-1)+j (counted from 1) holds the
// derivative of output quantity i with respect to input quantity j (row i,
// column j of the rotations). Read by columns, as atwa reads it, jac is the
// transpose, so atwa(3, 3, jac, C, N) gives N = M C M' for the mode's M.
//   1  d(lon, lat, r)/d(x, y, z) on a sphere; a1, a2, a3 = lon, lat (rad), r
//   2  d(x, y, z)/d(lon, lat, r); a1, a2, a3 = x, y, z
//   3  d(lon, lat, h)/d(x, y, z) on WGS84 (the inverse of mode 4); a1, a2,
//      a3 = lon, lat (rad), h
//   4  d(x, y, z)/d(lon, lat, h) on WGS84; a1, a2, a3 = x, y, z
//   5  rotation from x, y, z to east, north, up at lon a1, lat a2
//   6  the transpose of mode 5
// Any other mode leaves jac unchanged.
void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode);
// The same on the ellipsoid of `datum` in place of WGS84 (modes 3 and 4).
void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode, const Datum& datum);

}  // namespace klib
