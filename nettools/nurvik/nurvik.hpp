#pragma once
// nurvik: baselines between pairs of net-file sites, optionally moved to a
// reference time with their velocities: azimuth and length, Cartesian
// components or local components; on files or at the terminal.
#include <span>
#include <string>
#include <string_view>

#include "lib/datum.hpp"

namespace nurvik {

inline constexpr long max_lines = 10000;      // input lines
inline constexpr long max_net_lines = 10000;  // net-file lines scanned per pair

// A site from its net-file record: latitude, longitude (degrees, east 0 to
// 360), height (m), velocities east, north, up (m/yr) and epoch, with the
// line of the record.
struct Site {
  double lat = 0.0, lon = 0.0, h = 0.0;
  double ve = 0.0, vn = 0.0, vu = 0.0, epoch = 0.0;
  long line = 0;
};

// Moves the site to time t (when 1000 < t <= 3000) from its epoch; an epoch
// outside 1000 to 3000 counts as t.
void move_site(Site& s, double t, double semi);

// The output line of an option for the pair.
std::string pair_line(int option, const klib::Datum& datum, const std::string& name1, const Site& s1,
                      const std::string& name2, const Site& s2, std::string_view out_file = {});

// The whole run: argv[1] net file, argv[2] input, argv[3] output, argv[4]
// reference time, argv[5] option, argv[6] datum.
void run(std::span<char* const> argv);

}  // namespace nurvik
