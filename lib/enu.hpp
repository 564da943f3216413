#pragma once
// The rotation from Cartesian X, Y, Z to local east, north, up at a latitude
// and longitude (radians; geodetic or spherical, whichever the caller holds).
#include <array>

namespace klib {

// Rows east, north, up; columns X, Y, Z: local = R * (X, Y, Z).
using Enu = std::array<std::array<double, 3>, 3>;  // [row][column]

Enu enu_rotation(double lat, double lon);

}  // namespace klib
