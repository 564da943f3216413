/*
 * Picks one column of partials by switching on the term, with no state kept between calls.
 */
#include "lib/frame.hpp"

namespace klib {

std::array<double, 3> frame_partials(int term, const std::array<double, 3>& pos, double mas_per_rad,
                                     double scale_unit) {
  const double k = 1.0 / mas_per_rad;
  const double x = pos[0], y = pos[1], z = pos[2];
  switch (term) {
    case 1: return {0.0, -z * k, y * k};
    case 2: return {z * k, 0.0, -x * k};
    case 3: return {-y * k, x * k, 0.0};
    case 4: return {1.0, 0.0, 0.0};
    case 5: return {0.0, 1.0, 0.0};
    case 6: return {0.0, 0.0, 1.0};
    // Scale has no case of its own: 7 and numbers outside 1 to 6 all come here.
    default: return {x * scale_unit, y * scale_unit, z * scale_unit};
  }
}

}  // namespace klib
