/*
 * Checks the mode, then copies nine values straight or transposed.
 */
#include "lib/ext_jac.hpp"

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

void ext_jac(std::span<const double, 9> stored, std::array<double, 9>& m, int mode) {
  if (mode != 1 && mode != 2) stop(format_free({" Unknown mode:", mode}));
  // Mode 1 writes stored[1] to m[3] before reading stored[3], so m must not share storage with
  // stored.
  for (std::size_t r = 0; r < 3; ++r)
    for (std::size_t c = 0; c < 3; ++c) m[mode == 2 ? 3 * r + c : 3 * c + r] = stored[3 * r + c];
}

}  // namespace klib
