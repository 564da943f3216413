#pragma once
// vantrel: rates of change of the length and azimuth of baselines between
// pairs of sites of a velocity map, with sigmas; on files or at the terminal.
#include <span>
#include <string>

namespace vantrel {

inline constexpr long max_lines = 1000;      // input lines
inline constexpr long max_map_lines = 1000;  // map lines scanned per pair

// A row of the velocity map: (A1,4F14.8,2F10.3,F9.4,3X,A8).
struct MapSite {
  double lon = 0.0, lat = 0.0;  // degrees
  double ve = 0.0, vn = 0.0, se = 0.0, sn = 0.0, rho = 0.0;  // mm/yr
};

struct Rates {
  double vlen = 0.0, vazm = 0.0, slen = 0.0, sazm = 0.0;
};

// Length rate (mm/yr) and azimuth rate (ppm/yr) with sigmas.
Rates baseline_rates(const MapSite& s1, const MapSite& s2);

// The whole run: argv[1] map, argv[2] input, argv[3] output, argv[4] option.
void run(std::span<char* const> argv);

}  // namespace vantrel
