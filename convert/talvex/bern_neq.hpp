#pragma once
// Bernese normal-equation files (text and binary forms) converted into
// quasi-observation files of station coordinates (type 33): the apriori
// coordinates plus the solution of the coordinate normal equations, with the
// inverse normal matrix as covariance.
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/talvex/tables.hpp"

namespace talvex {

inline constexpr int max_neq_station_number = 3200;  // station numbers of a file
inline constexpr int max_neq_stations = 1500;        // stations kept for the output
inline constexpr int max_neq_params = 4500;          // parameters of a file
inline constexpr int max_gsi_names = 2000;           // entries of the GSI station-name list
inline constexpr int max_gsi_search = 200;           // lines searched for the "Station" line
inline constexpr long max_campaign_search = 60000;   // lines searched for the campaign section
inline constexpr long max_stochastic_records = 100000;
inline constexpr long max_pole_group = 10000;

// GSI station-name list: 16-character station names and their 4-character
// identifiers.
struct GsiName {
  std::string name;  // 16 characters
  std::string id;    // 4 characters
};
struct GsiNames {
  std::vector<GsiName> e;
  std::string file;  // the file read
  // Lines passed over for an identifier of four blanks or "----": the
  // station name (16 characters) and the line.
  std::vector<std::pair<std::string, long>> passed;
};

// Reads the GSI station-name file (`file`, "gsi_net.DATPAN" in the working
// directory for the converter): the first of at most 200 lines with "Station"
// in columns 8-14, one line passed over, then up to 2000 lines with the
// station name in columns 8-23 and its identifier in columns 42-45. Lines
// whose identifier is blank or "----" are passed over (and kept in `passed`,
// for the message of a station that no line names). A tab, and on a line
// that gives an identifier a name that begins in column 7 or an identifier
// that is not four characters in its columns (one with a blank inside, or a
// letter or digit in column 46), stop the run naming the file and the line;
// so does a file that cannot be opened or holds no entry.
void get_gsi_nmlst(const std::string& file, GsiNames& list);

// The first i in 1..n whose entry has exactly `length` characters without
// trailing blanks and equals name (both blank-padded); 0 when none.
int match_site(int n, int length, std::span<const GsiName> list, std::string_view name);

// Output name of a station of a normal-equation file: more than 7
// characters, the first 8; exactly 4, the name and "_GPS"; else the name
// padded with "_" to 8; then, when `forced`, characters 5-8 replaced by the
// suffix.
std::string neq_site_name(std::string_view name16, bool forced, std::string_view suffix);

// Style "bernese" (one word): converts run.filelib.input into out. The
// covariance is the inverse normal matrix times t^2, t the scaling factor
// (1 when it is 900 or more). Returns the type written (33).
int rd_bern_neq(Run& run, std::ostream& out, std::ostream& log);

// Style "gsi_bern": as rd_bern_neq, the stations named by their GSI
// identifier and "_GPS", the inverse normal matrix written unscaled.
int rd_bern_gsi(Run& run, const GsiNames& gsi, std::ostream& out, std::ostream& log);

}  // namespace talvex
