#pragma once
// dulvar: conversions between the net file and the velocity rows of the
// mapping file.
//   option 1  net file    -> decimal coordinate list
//                            (A8,1X,F12.7,1X,F11.7,1X,F10.4,3F10.6)
//   option 2  net file    -> mapping file (velocities in mm/yr, sigmas
//                            1.0/1.0/5.0 mm/yr, correlations 0)
//   option 3  mapping file -> V3 net file (full name "dulvar", height 0,
//                            epoch 2000.0, span 1990.0 to 2100.0)
//   option 4  mapping file -> Cartesian velocities (A8,1X,3F11.6), m/yr
#include <iosfwd>
#include <span>
#include <string>

#include "lib/constants.hpp"
#include "lib/mapfile.hpp"
#include "lib/netfile.hpp"

namespace dulvar {

inline constexpr int version_lines = 20;
inline constexpr int default_version = 1;
inline constexpr long max_lines = 300000;
inline constexpr double dtr = klib::pi_cut14 / 180.0;  // degrees to radians with the shortened pi

// Latitude and longitude of a net record in degrees; a "W" longitude is
// taken as 360 minus its value.
double latitude_deg(const klib::NetRecord& r);
double longitude_deg(const klib::NetRecord& r);

// One line of each output.
void write_decimal(std::ostream& os, const klib::NetRecord& r);
klib::MapRow map_row(const klib::NetRecord& r);
klib::NetRecord net_record(const klib::MapRow& row);
void write_xyz(std::ostream& os, const klib::MapRow& row);

void run(std::span<char* const> argv);

}  // namespace dulvar
