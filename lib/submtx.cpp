/*
 * Pairs each element of a small block with one of a packed symmetric matrix, then copies, adds or
 * subtracts it. Bounds are checked element by element, so a throw leaves the earlier elements
 * already moved.
 */
#include "lib/submtx.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "lib/matrix.hpp"

namespace klib {

void submtx(int r0, int c0, int nr, int nc, std::span<double> p, std::span<double> b, int tri,
            int mode) {
  if (mode < 1 || mode > 4) return;
  std::size_t k = 0;
  for (int i = 1; i <= nr; ++i) {
    const int jmax = (tri == 1) ? (i < nc ? i : nc) : nc;
    for (int j = 1; j <= jmax; ++j) {
      long long r = r0 + i - 1;
      long long c = c0 + j - 1;
      // Just one triangle is stored, so an element below the diagonal uses its mirror: (3,2)
      // becomes (2,3).
      if (r > c) std::swap(r, c);
      if (r < 1) throw std::out_of_range("submtx: row or column below 1");
      const std::size_t at = packed_index(static_cast<int>(r), static_cast<int>(c));
      if (at >= p.size() || k >= b.size())
        throw std::out_of_range("submtx: block beyond its matrix (element " + std::to_string(r) +
                                "," + std::to_string(c) + ")");
      switch (mode) {
        case 1: b[k] = p[at]; break;
        case 2: p[at] = b[k]; break;
        case 3: p[at] += b[k]; break;
        case 4: p[at] -= b[k]; break;
      }
      ++k;
    }
  }
}

}  // namespace klib
