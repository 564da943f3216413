#pragma once
// The net file: apriori station records in three versions (V1, V2, V3) told
// apart by the digit in column 13 of a header line holding "Format".
//
// Record lines have a blank in column 1 and at least two characters; any other
// line is a header or comment. Record layouts (the full-name columns skipped):
//   V1 (1X,A8,14X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)
//   V2 (1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)
//   V3 (1X,A8,12X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)
// name, latitude letter, degrees, minutes, seconds, longitude letter, degrees,
// minutes, seconds, height (m), velocity east, north, up (m/yr), epoch, then
// three sigmas (V1, V2) or the validity span t1, t2 (V3).
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

inline constexpr std::size_t net_line_width = 128;

struct NetRecord {
  std::string name;       // 8 characters
  char ns = ' ', ew = ' ';  // hemisphere letters
  int lat_d = 0, lat_m = 0, lon_d = 0, lon_m = 0;
  double lat_s = 0.0, lon_s = 0.0;
  double height = 0.0;
  std::array<double, 3> vel{};    // east, north, up (m/yr)
  double epoch = 0.0;
  std::array<double, 3> extra{};  // V1, V2: sigmas; V3: t1, t2 (and 0)
};

// Which "Format" line of the scanned lines sets the version.
enum class FormatLine { first, last };

struct NetVersion {
  int version = 1;  // the reader's default when no line holds "Format"; 0 for a blank digit
  long line = 0;    // line (from 1) that set it; 0 when none did
};

// Version from the first lines of a net file. A character other than a digit
// or a blank in column 13 of a counting "Format" line stops the run naming the
// file and the line.
NetVersion net_version(const std::vector<std::string>& first_lines, const std::string& net_name,
                       FormatLine which, int default_version = 1);

// True for a record line: blank column 1 and at least two characters.
bool is_net_record_line(std::string_view line);

// Decodes a record line (cut to its last non-blank character) with the layout
// of `version` (0 and 1: V1; 2: V2; 3: V3). False when a field cannot be read.
bool read_net_record(std::string_view line, int version, NetRecord& r);

}  // namespace klib
