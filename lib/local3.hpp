#pragma once
// 3 x 3 helpers of the writers that turn a site's Cartesian triple into east,
// north, up: products with a rotation R (R C R^T) and correlations.
#include <array>
#include <cstddef>

#include "lib/datum.hpp"

namespace klib {

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;  // [row][column]

inline V3 mul(const M3& a, const V3& v) {
  V3 r{};
  for (std::size_t i = 0; i < 3; ++i) r[i] = a[i][0] * v[0] + a[i][1] * v[1] + a[i][2] * v[2];
  return r;
}

// A B C^T.
inline M3 abct(const M3& a, const M3& b, const M3& c) {
  M3 ab{}, r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) ab[i][j] += a[i][k] * b[k][j];
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) r[i][j] += ab[i][k] * c[j][k];
  return r;
}

// The rotation of the Cartesian axes to east, north, up at a position
// (radians): rows east, north, up; columns X, Y, Z (sph_ca mode 2).
inline M3 enu_rotation(double lat, double lon) {
  M3 r{};
  for (std::size_t k = 0; k < 3; ++k) {
    double v[3] = {0.0, 0.0, 0.0};
    v[k] = 1.0;
    double e = 0, n = 0, u = 0;
    sph_ca(lat, lon, v[0], v[1], v[2], e, n, u, 2);
    r[0][k] = e;
    r[1][k] = n;
    r[2][k] = u;
  }
  return r;
}

// Correlation of two components of covariance c; 0 when a sigma is not positive.
inline double corr(double c, double s1, double s2) { return s1 > 0.0 && s2 > 0.0 ? c / (s1 * s2) : 0.0; }
inline double clip1(double r) { return r > 1.0 ? 1.0 : (r < -1.0 ? -1.0 : r); }

}  // namespace klib
