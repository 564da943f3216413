/*
 * Copies or adds a rectangular block between a packed symmetric matrix and a block array, visiting
 * only elements on or above the diagonal.
 */
#include "lib/apr_cov.hpp"

#include <cstddef>
#include <stdexcept>

#include "lib/matrix.hpp"

namespace klib {

void fill_apr_cov(int n, int c0, int r0, int nc, int nr, std::span<double> p,
                  std::span<double> b, int mode) {
  if (mode < 1 || mode > 3) return;
  if (c0 < 1 || r0 < 1 || c0 + nc - 1 > n || r0 + nr - 1 > n)
    throw std::out_of_range("fill_apr_cov: block outside the matrix");
  for (long long c = c0; c < c0 + nc; ++c) {
    for (long long r = r0; r < r0 + nr && r <= c; ++r) {
      const std::size_t ip = packed_index(static_cast<int>(r), static_cast<int>(c));
      const long long br = r - r0 + 1;
      const long long bc = c - c0;
      // Packed example: r0 = c0 = 4, r = 5, c = 6 gives 2 + 2*3/2 - 1 = 4.
      const std::size_t ib = static_cast<std::size_t>(
          (c0 == r0 ? br + bc * (bc + 1) / 2 : br + bc * nr) - 1);
      // Tested per element, so elements paired before the throw have already been written.
      if (ip >= p.size() || ib >= b.size())
        throw std::out_of_range("fill_apr_cov: block beyond its array");
      if (mode == 1) b[ib] = p[ip];
      else if (mode == 2) p[ip] = b[ib];
      else p[ip] += b[ib];
    }
  }
}

}  // namespace klib
