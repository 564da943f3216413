#pragma once
// A site's stored 3 x 3 rotation between Cartesian and local east, north, up
// components, handed out as stored or transposed. Each filter keeps the nine
// values of a site in its own table; this is the one routine both use.
#include <array>
#include <span>

namespace klib {

// Mode 2: m = the nine stored values as they stand; mode 1: their transpose
// (element (r, c) of a 3 x 3 matrix becomes element (c, r)). Any other mode
// stops the run with " Unknown mode:" and the mode.
void ext_jac(std::span<const double, 9> stored, std::array<double, 9>& m, int mode);

}  // namespace klib
