#pragma once
// Internal constraints of a job: the net frame transformation between the
// estimated positions (or velocities) of the internal-constraint sites and
// their model values, fitted with site screening and removed from the state.
#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "morvel/sitecheck.hpp"
#include "morvel/tables.hpp"

namespace morvel {

inline constexpr int max_inter_components = 900;  // 3 x the internal-constraint sites
inline constexpr int max_frame_terms = 14;
inline constexpr int max_inter_lines = 1000;      // stored report lines of a job
inline constexpr int inter_line_width = 96;

// What the internal constraints of a job leave for the reports: the frame
// estimates and sigmas (positions from element 1, velocities from element 8),
// the stored report lines, the last fit's prefit and postfit variances and
// component count, and per remaining site the square root of its variance
// factor.
struct FrameReport {
  std::array<double, max_frame_terms> est{}, sig{};
  std::vector<std::string> lines;
  double prefit = 0.0, postfit = 0.0;
  int n_comp = 0;
  std::vector<double> site_value;
  void clear_lines() { lines.clear(); }
};

// The tables the internal constraints read and change.
struct InterTablesRef {
  SiteQuery q;                   // sites, parameters, active map
  const InterTables& inter;      // terms, site numbers, 14 values per site
  InterC& ic;                    // settings; the job's effective list (shortened by screening)
  const Addp& addp;              // term switches
  Active& active;                // state and covariance
  int first_jump = 0, n_jump = 0;  // the jump category of the parameter list
  double mas = 206264806.24709636;
  std::ostream& out;
};
InterTablesRef inter_tables(Run& run);

// Mode 1 positions, 3 velocities; 2 prints its line and returns. t is the job
// epoch (decimal year); chi (the job's chi-square sum) grows by the increment
// of the final conditioning.
void inter_cons(const InterTablesRef& t, int mode, double epoch, FrameReport& rep, double& chi);

// Stores one report line (cut to 96 characters), the capacity checked first.
void store_line(FrameReport& rep, const std::string& line);

}  // namespace morvel
