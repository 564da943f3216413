/*
 * Adds one constraint's outer product, scaled by its weight, to a packed matrix by walking the
 * pairs of positions with j <= i.
 */
#include "lib/link_wt1.hpp"

#include <stdexcept>

#include "lib/matrix.hpp"

namespace klib {

void link_wt1(int n, std::span<const int> k, std::span<const double> c, double w, std::span<double> wmat) {
  if (wmat.empty()) return;
  for (int i = 0; i < n; ++i) {
    const int ki = k[static_cast<std::size_t>(i)];
    if (ki < 1) continue;
    for (int j = 0; j <= i; ++j) {
      const int kj = k[static_cast<std::size_t>(j)];
      if (kj < 1) continue;
      // k may stand in any order, so ki can be the row or the column of the stored element.
      const std::size_t pos = packed_index_sym(ki, kj);
      if (pos >= wmat.size()) throw std::out_of_range("link_wt1: parameter beyond the weight matrix");
      wmat[pos] += w * c[static_cast<std::size_t>(i)] * c[static_cast<std::size_t>(j)];
    }
  }
}

}  // namespace klib
