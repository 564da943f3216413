#pragma once
// The angle constants of the suite: pi and the factors between degrees and
// radians, and the two shortened values of pi that some tools' results are
// defined with.
#include <numbers>

namespace klib {

inline constexpr double pi = std::numbers::pi;
inline constexpr double two_pi = 2.0 * pi;
inline constexpr double deg2rad = pi / 180.0;  // radians per degree, 0.017453292519943295
inline constexpr double rad2deg = 180.0 / pi;  // degrees per radian, 57.29577951308232

// pi cut to nine significant digits. Several tools define azimuth wraps,
// degree conversions and spherical steps with this value; it lies 3.6e-9
// below pi, which shows in their printed digits, so they keep it.
inline constexpr double pi_cut9 = 3.14159265;
// pi cut to fourteen significant digits, the value the coordinate listing
// tools convert degrees with (7.1e-15 above pi: a few units in the last place).
inline constexpr double pi_cut14 = 3.1415926535898;

}  // namespace klib
