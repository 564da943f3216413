#pragma once
// Dense by-rows matrix products of the tests' reference formulas.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "tests/support/lapack.hpp"

namespace testsupport {

// C = A B for A (l x m) and B (m x n), by rows.
inline std::vector<double> mul(int l, int m, int n, const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> c(static_cast<std::size_t>(l) * n, 0.0);
  for (int i = 0; i < l; ++i)
    for (int k = 0; k < m; ++k)
      for (int j = 0; j < n; ++j) c[i * n + j] += a[i * m + k] * b[k * n + j];
  return c;
}

inline std::vector<double> transpose(int r, int c, const std::vector<double>& a) {
  std::vector<double> t(a.size());
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < c; ++j) t[j * r + i] = a[i * c + j];
  return t;
}

// Inverse of a full symmetric positive definite matrix with LAPACK.
inline std::vector<double> inverse(int n, std::vector<double> a) {
  int info = 0;
  dpotrf_("U", &n, a.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  dpotri_("U", &n, a.data(), &n, &info, 1);
  EXPECT_EQ(info, 0);
  for (int j = 0; j < n; ++j)  // column-major upper = row-major lower; mirror it
    for (int i = 0; i < j; ++i) a[i * n + j] = a[j * n + i];
  return a;
}

// A random full symmetric positive definite matrix (n x n, by rows): B' B
// plus diag on the diagonal, B's elements uniform in [-1, 1].
inline std::vector<double> random_spd_full(int n, std::mt19937& rng, double diag) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(n) * n);
  for (auto& v : b) v = u(rng);
  std::vector<double> a = mul(n, n, n, transpose(n, n, b), b);
  for (int i = 0; i < n; ++i) a[i * n + i] += diag;
  return a;
}

}  // namespace testsupport
