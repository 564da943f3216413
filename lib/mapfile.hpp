#pragma once
// The velocity rows of the mapping file, the suite's exchange form for a
// velocity field, and their header line:
//   header  ('*',3X,A4,5X,A4,3X,4(4X,A2,3X),2X,A3,2X,2(5X,A2,2X),2(3X,A3,2X),4X,A4)
//           "lon" "lat" "Ve" "Vn" "Se" "Sn" "Ren" "Vu" "Su" "Reu" "Rnu" "site"
//   row     (F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8)
//           longitude, latitude (degrees), east and north velocity, their
//           sigmas, east-north correlation, up velocity, its sigma, east-up
//           and north-up correlations (velocities and sigmas in mm/yr), site
// Lines beginning with "*" are header and frame-term lines. A reader takes as
// a row only a line that begins with a blank and holds more than one
// character.
#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/record.hpp"

namespace klib {

struct MapRow {
  double lon = 0.0, lat = 0.0;  // degrees
  double ve = 0.0, vn = 0.0;    // mm/yr
  double se = 0.0, sn = 0.0;    // mm/yr
  double ren = 0.0;
  double vu = 0.0, su = 0.0;    // mm/yr
  double reu = 0.0, rnu = 0.0;
  std::string site;             // 8 characters
};

void write_map_header(std::ostream& os);
void write_map_row(std::ostream& os, const MapRow& row);

// True for a line a reader takes as a row: a blank in column 1 and more than
// one character.
bool is_map_row_line(std::string_view line);
// Decodes a velocity row; the result says which field could not be read.
ReadResult read_map_row(std::string_view line, MapRow& row);

}  // namespace klib
