#pragma once
// Packed symmetric matrices built from full ones in the tests.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "lib/matrix.hpp"

namespace testsupport {

// Index of element (i, j), counted from 1 in either order, of a packed
// symmetric matrix (upper triangle by columns), worked out here on its own.
inline std::size_t pk(int i, int j) {
  const auto a = static_cast<std::size_t>(std::min(i, j)), b = static_cast<std::size_t>(std::max(i, j));
  return a - 1 + b * (b - 1) / 2;
}

// The packed upper triangle of a full n x n symmetric matrix stored by rows.
inline std::vector<double> pack(int n, const std::vector<double>& full) {
  std::vector<double> p(klib::packed_size(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p[klib::packed_index(i, j)] = full[(i - 1) * n + (j - 1)];
  return p;
}

}  // namespace testsupport
