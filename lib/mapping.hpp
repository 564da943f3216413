#pragma once
// Velocity rows of the mapping file, the kord solution summary that lists a
// velocity per site:
//   (F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8[,1X,2F10.4])
// longitude, latitude (degrees), east and north velocity, their sigmas
// (mm/yr), their correlation, up velocity, its sigma, the east-up and
// north-up correlations, site name (columns 100-107) and, on rows that carry
// it, the span t1, t2 of the velocity. A row has a blank column 1. The line
// with "Full" in columns 2-5 opens the lower-triangle covariance block of the
// velocities, (6(1X,E15.8)), each of its rows starting a new line.
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

class RecordReader;

struct MapVelocity {
  double lon = 0.0, lat = 0.0;
  double ve = 0.0, vn = 0.0, se = 0.0, sn = 0.0, ren = 0.0;
  double vu = 0.0, su = 0.0, reu = 0.0, rnu = 0.0;
  std::string name;  // 8 characters
  double t1 = 0.0, t2 = 0.0;
};

// The velocity fields from column 20 on (east velocity to north-up
// correlation, columns 20-97) and their writer.
inline constexpr std::string_view map_velocity_fields = "(4F9.3,F8.4,2F9.3,2F8.4)";

// True for a line with a blank column 1 and "Full" in columns 2-5.
bool is_map_full_line(std::string_view line);

// Reads a row; `with_span` also reads t1 and t2. False when a field does not
// read as a number. Columns past the end of the line read as blanks.
bool read_map_velocity(std::string_view line, MapVelocity& v, bool with_span);
// The row in the same layout.
std::string format_map_velocity(const MapVelocity& v, bool with_span);

// Reads a lower-triangle covariance block of `rows` rows (row k holds k
// values, six to a line) into packed storage, element (r, c), c <= r, at
// r(r-1)/2 + c counted from 1. Stops naming the file and line on a value
// that does not read or on the end of the file.
void read_map_covariance(RecordReader& rr, long rows, std::vector<double>& packed);

}  // namespace klib
