#pragma once
// Block moves of apriori covariance blocks into and out of a packed matrix.
#include <span>

namespace klib {

// For each column c = c0..c0+nc-1 and row r = r0..r0+nr-1 with r <= c, element
// (r, c) of the packed symmetric matrix p (order n) is paired with an element
// of b. When c0 = r0, b is itself packed: (r-r0+1, c-c0+1) at
// (r-r0+1) + (c-c0)(c-c0+1)/2. Otherwise b is a dense nr-row block by columns:
// (r-r0+1) + (c-c0)*nr. Mode 1: b <- p; 2: p <- b; 3: p += b.
// An off-diagonal block that reaches below the diagonal only pairs its
// elements on or above it.
void fill_apr_cov(int n, int c0, int r0, int nc, int nr, std::span<double> p,
                  std::span<double> b, int mode);

}  // namespace klib
