#pragma once
// Packed symmetric matrices built from full ones in the tests.
#include <vector>

#include "lib/matrix.hpp"

namespace testsupport {

// The packed upper triangle of a full n x n symmetric matrix stored by rows.
inline std::vector<double> pack(int n, const std::vector<double>& full) {
  std::vector<double> p(klib::packed_size(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p[klib::packed_index(i, j)] = full[(i - 1) * n + (j - 1)];
  return p;
}

}  // namespace testsupport
