#pragma once
// Small 3 x 3 helpers of the writers: a site's rotation to east, north, up,
// blocks of the packed state covariance and their local form.
#include <array>
#include <cmath>

#include "kord/tables/pjac.hpp"
#include "kord/tables/snrm.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"

namespace kord::out {

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;  // [row][column]

inline constexpr double var_floor = 1e-10;  // a variance at or below it gives a sigma of 0

inline double sigma(double var) { return var > var_floor ? std::sqrt(var) : 0.0; }

// R of site s: local (east, north, up) = R * (X, Y, Z).
inline M3 rotation(const Pjac& pjac, int s) {
  const auto& r = klib::at1(pjac.r, s);
  M3 m{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) m[i][j] = r[j * 3 + i];
  return m;
}

// Element (p, q) of the packed state covariance; 0 when either is not estimated.
inline double cov(const Snrm& snrm, int p, int q) {
  if (p <= 0 || q <= 0) return 0.0;
  return snrm.cov[klib::packed_index_sym(p, q)];
}

// The 3 x 3 block of the state covariance between parameters rows and cols.
inline M3 block(const Snrm& snrm, const std::array<int, 3>& rows, const std::array<int, 3>& cols) {
  M3 b{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) b[i][j] = cov(snrm, rows[i], cols[j]);
  return b;
}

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

// Correlation of two components; 0 when a sigma is 0.
inline double corr(double c, double s1, double s2) { return s1 > 0.0 && s2 > 0.0 ? c / (s1 * s2) : 0.0; }
inline double clip1(double r) { return r > 1.0 ? 1.0 : (r < -1.0 ? -1.0 : r); }

}  // namespace kord::out
