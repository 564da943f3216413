#pragma once
// Small 3 x 3 helpers of the writers: a site's rotation to east, north, up
// and blocks of the packed state covariance (the products in lib/local3.hpp).
#include <array>
#include <cmath>

#include "kord/tables/pjac.hpp"
#include "kord/tables/snrm.hpp"
#include "lib/index.hpp"
#include "lib/local3.hpp"
#include "lib/matrix.hpp"

namespace kord::out {

using V3 = klib::V3;
using M3 = klib::M3;  // [row][column]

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

using klib::abct;
using klib::clip1;
using klib::corr;
using klib::mul;

}  // namespace kord::out
