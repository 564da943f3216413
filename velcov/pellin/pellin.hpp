#pragma once
// pellin: point-position files (stacov form, one epoch each) to per-epoch
// site positions relative to the apriori positions and velocities of a net
// file: time-series rows of the mapping file (fmt 1), or "site_xyz" (fmt 2)
// or "site_enu" (fmt 3) lines of the solution report.
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace pellin {

inline constexpr int kMaxApriori = 5000;
inline constexpr int kMaxLines = 7500;   // parameter lines and kept parameters per file
inline constexpr int kMaxSites = 2500;   // sites per file
inline constexpr long kMaxCorrLines = 8000000;

struct AprSite {
  std::string name;            // 8 characters
  double xyz[3] = {0, 0, 0};   // at rtime (m)
  double vel[3] = {0, 0, 0};   // m/yr
  double lat = 0, lon = 0, h = 0;  // of the carried position (rad, m)
  long line = 0;               // the record's line of the net file
};

struct Settings {
  int mode = 2;        // 1: apriori velocity removed; 2: kept
  int fmt = 1;
  double rtime = 2000.0;
};

// Mode, fmt and rtime as given: mode other than 1, 2 -> 2; fmt other than
// 1..3 -> 2; rtime used when 1990 < rtime <= 2100, else 2000.
Settings settle(int mode, int fmt, double rtime);

// The apriori table from a net file (messages on `out`). A site's record
// given again prints " Duplicated site name in apr file: " with the name and
// a warning line naming both lines; the first record is kept.
std::vector<AprSite> getpri(const std::string& net_name, double rtime, std::ostream& out);

// Reads one point-position file (expanded first when compressed) and writes
// its lines on `os`. Returns false when the file's date cannot be read (the
// file is skipped). Each parameter line gives its number in order, and each
// site its X, Y and Z lines together in that order (velocity lines aside):
// a line out of place stops the run naming the file and the line. A site
// that matches no apriori site but one in the case of letters alone is
// named with both places (`apr_name` names the net file).
bool rd_pps(const std::string& name, const Settings& s, const std::vector<AprSite>& apr, std::ostream& os,
            std::ostream& out, const std::string& apr_name = "the apriori file");

void run_pellin(std::span<char* const> argv);

}  // namespace pellin
