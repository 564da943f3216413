#pragma once
// Pieces shared by dovrel's readers.
#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"
#include "nettools/dovrel/dovrel.hpp"

namespace dovrel {

inline constexpr double span_start = 1900.0;
inline constexpr double span_end = 2500.0;

// One output record. The full name stands from column `full_name_column` on
// (12 for the usual 8-character full name, 11 for a 10-character one).
struct Station {
  std::string name;
  std::string full_name;
  int full_name_column = 12;
  klib::NetAngle lat, lon;
  double height = 0.0;
  std::array<double, 3> vel{};  // east, north, up (m/yr)
  double epoch = 0.0;
  double t1 = span_start, t2 = span_end;
};
void write_station(std::ostream& out, const Station& s);
// write_station for a reader that collects its names: room in the list is
// checked first, the name entered after the write.
void write_entered(std::ostream& out, const Station& s, Netf& netf);

// Geodetic latitude, longitude (radians) and height of X, Y, Z on the datum,
// and the sum of the prime-vertical radius and the height.
struct Geodetic {
  double lat = 0.0, lon = 0.0, h = 0.0, rnh = 0.0;
};
Geodetic to_geodetic(const Frm& frm, double x, double y, double z);
// Station from a Cartesian position and velocity: latitude rule, west
// longitude, velocity rotated to east, north, up.
void set_from_cartesian(Station& s, const Frm& frm, const std::array<double, 3>& xyz,
                        const std::array<double, 3>& vxyz);
// Positions closer to the geocentre than sqrt(1e13) m are no stations.
inline bool radius_ok(const std::array<double, 3>& x) {
  return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] >= 1e13;
}

// s padded with `fill` (or cut) to n characters.
std::string pad_with(std::string_view s, std::size_t n, char fill);
// The 4-character code followed by "_GPS".
std::string code_gps(std::string_view code);
// A line cut to the width the reader reads.
std::string_view cut(std::string_view line, std::size_t width);
// The n-th blank-separated word of a text ("" when there is none).
using klib::word;

// A station line of a style read by words (globk, stainfo, sta_pos, sopac_v,
// syn_vol) that does not read is passed over, as it always was, with a
// warning line where it is a station line gone bad (lib/listwords.hpp).
using klib::unread_word_line;
using klib::WordLine;

}  // namespace dovrel
