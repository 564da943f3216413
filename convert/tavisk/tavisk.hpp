#pragma once
// tavisk: one quasi-observation solution (types 33, 34, 35) written as a
// SINEX file, with header values from a SINEX info file and approximate
// positions from an optional net file (else from the solution's X, Y, Z).
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/drive.hpp"
#include "lib/sinex.hpp"

namespace tavisk {

inline constexpr int max_sites = 800;    // site names kept
inline constexpr int max_values = 2000;  // values (and covariance rows)

// Header values of the SINEX info file.
struct SinexInfo {
  double version = 1.00;
  std::string file_agency = "DRX";
  std::string data_agency = "DRX";
  bool has_start = false, has_finish = false;
  klib::SinexTime start, finish;
  char obs_code = 'C';
  char cons_code = '2';
  int para_num = 999;  // the header carries the count of estimates written
  bool has_para_num = false;
  std::string soln_type = "     ";  // five one-character fields
  int expected_type = 34;
  std::vector<std::string> copying;  // lines copied into the SINEX file
};

// Quasi-observation type a solution-type text asks for: 32, plus 1 for each
// "x" or "X", plus 2 for each "v" or "V"; 32 itself gives 34.
int expected_type(std::string_view soln_type);

// Reads the info file's keywords (drive-file syntax).
SinexInfo read_info(klib::DriveFile& info, const std::string& file_name);

// Approximate position of a site from the net file: the first record of the
// name among the first 5000 lines that fits the record layout.
struct NetPosition {
  int lon_d = 0, lon_m = 0;
  double lon_s = 0.0;
  int lat_d = 0, lat_m = 0;
  double lat_s = 0.0;
  double height = 0.0;
};
// The record layout is the version the file's "Format" line gives (among its
// first 10 lines; version 1 when none); `file_name` names the file in the
// message about a bad "Format" line, and in the stop on a record of the name
// that does not read.
bool net_position(std::span<const std::string> net_lines, const std::string& name, NetPosition& pos,
                  const std::string& file_name = "net file");

// Approximate position of a site from the solution itself: the X, Y, Z of
// the first entry of the name (`per` values to an entry, X, Y, Z first) on
// WGS84, east longitude (0 to 360 degrees) and latitude in degrees, minutes
// and seconds rounded to 0.1". False when no entry has the name.
bool solution_position(std::span<const std::string> names, std::span<const double> values, int per,
                       const std::string& name, NetPosition& pos);

// SINEX epoch of a quasi-observation epoch line (tag, calendar fields and the
// real of the line).
klib::SinexTime solution_time(const std::string& tag, const std::array<int, 5>& itd, double secd);

// The whole run; argv as main receives it.
void run_tavisk(std::span<char* const> argv);

}  // namespace tavisk
