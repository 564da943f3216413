#pragma once
// Small dense-matrix helpers shared by the filter tests that check the
// sequential solution against a batch least-squares solution: a plain
// Gauss-Jordan inverse, a covariance builder and a full-precision number form.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace dense_test {

using Vec = std::vector<double>;

// Gauss-Jordan inverse of a dense n x n matrix, with partial pivoting.
inline Vec inverse(Vec a, int n) {
  Vec inv(static_cast<std::size_t>(n * n), 0.0);
  auto at = [n](Vec& m, int r, int c) -> double& { return m[static_cast<std::size_t>(r * n + c)]; };
  for (int i = 0; i < n; ++i) at(inv, i, i) = 1.0;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(at(a, r, c)) > std::abs(at(a, p, c))) p = r;
    for (int k = 0; k < n; ++k) {
      std::swap(at(a, c, k), at(a, p, k));
      std::swap(at(inv, c, k), at(inv, p, k));
    }
    const double d = at(a, c, c);
    for (int k = 0; k < n; ++k) {
      at(a, c, k) /= d;
      at(inv, c, k) /= d;
    }
    for (int r = 0; r < n; ++r) {
      const double f = r == c ? 0.0 : at(a, r, c);
      if (f == 0.0) continue;
      for (int k = 0; k < n; ++k) {
        at(a, r, k) -= f * at(a, c, k);
        at(inv, r, k) -= f * at(inv, c, k);
      }
    }
  }
  return inv;
}

// An n x n covariance with `var` on the diagonal and the symmetric
// off-diagonal entries {row, column, value} (0-based) of `extra`.
inline Vec dense(int n, double var, const std::vector<std::array<double, 3>>& extra = {}) {
  Vec c(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) c[static_cast<std::size_t>(i * n + i)] = var;
  for (const auto& e : extra) {
    const int i = static_cast<int>(e[0]), j = static_cast<int>(e[1]);
    c[static_cast<std::size_t>(i * n + j)] = e[2];
    c[static_cast<std::size_t>(j * n + i)] = e[2];
  }
  return c;
}

// A value with all its digits, as the quasi-observation files carry them.
inline std::string d16(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.16E", v);
  return buf;
}

}  // namespace dense_test
