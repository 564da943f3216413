#pragma once
// brantel: compares two net files station by station. For every station of
// the first file that the second holds it writes a record of differences
// (first minus second) in the layout of the first file's version; header and
// comment lines of the first file are copied.
//
// Options as sorvane's: 1 3-D coordinates and velocities, 2 2-D coordinates
// and velocities, 3 3-D coordinates, 4 2-D coordinates, 5 3-D velocities,
// 6 2-D velocities.
#include <span>

#include "lib/netfile.hpp"

namespace brantel {

inline constexpr int version_lines = 12;
inline constexpr int default_version = 1;
inline constexpr long max_lines = 10000;  // per file

struct Dms {
  int deg = 0;
  int min = 0;
  double sec = 0.0;
};

// a minus b in degrees, minutes and seconds with borrowing: a negative seconds
// or minutes difference borrows 60 from the next larger unit. With
// `opposite` (the two angles carry opposite hemisphere letters) b counts
// negative in a's sense: the parts are added, 60 seconds or minutes carried.
Dms dms_difference(const Dms& a, const Dms& b, bool opposite);

// The first file's record `a` (version va) becomes the difference record with
// the second file's record `b` (version vb).
void difference(klib::NetRecord& a, int va, const klib::NetRecord& b, int vb, int option);

void run(std::span<char* const> argv);

}  // namespace brantel
