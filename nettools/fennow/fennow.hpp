#pragma once
// fennow: rotates offset vectors of named sites between the local east,
// north, up frame and the geocentric X, Y, Z frame, the site positions coming
// from a net file; on files or at the terminal.
#include <array>
#include <span>

namespace fennow {

inline constexpr long max_lines = 1000;       // input lines
inline constexpr long max_net_lines = 10000;  // net-file lines scanned per site

// Option 1: east, north, up to X, Y, Z; option 2: X, Y, Z to east, north, up;
// at latitude and longitude in degrees.
std::array<double, 3> rotate(int option, double lat_deg, double lon_deg, const std::array<double, 3>& v);

// The whole run: argv[1] net file, argv[2] input, argv[3] output, argv[4]
// reference time, argv[5] option, argv[6] datum name.
void run(std::span<char* const> argv);

}  // namespace fennow
