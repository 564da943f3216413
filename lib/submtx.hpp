#pragma once
// Block moves between a packed symmetric matrix and a small block.
#include <span>

namespace klib {

// Pairs the block elements with elements (r0 + i - 1, c0 + j - 1) of the packed
// symmetric matrix p, i = 1..nr, j = 1..nc (only j <= i when tri is 1). The block
// b is walked in that order (i outer, j inner). Mode 1: b <- p; 2: p <- b;
// 3: p += b; 4: p -= b; any other mode does nothing. With tri 1 and r0 = c0 the
// block is itself a packed symmetric matrix (upper triangle by columns).
// p and b must be large enough for the elements addressed; this is checked.
void submtx(int r0, int c0, int nr, int nc, std::span<double> p, std::span<double> b, int tri,
            int mode);

}  // namespace klib
