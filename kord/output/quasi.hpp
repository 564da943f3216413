#pragma once
// The combined solution written as a quasi-observation file of the sites of
// an output site list: coordinates (type 33), coordinates and velocities (35)
// or velocities (34; 38 adds the coseismic jumps of the selected sites), and
// the selection of the written parameters that the SINEX writer shares.
//
// Values are the final values of the report: positions are the apriori
// position carried to the solution epoch plus the adjustment, velocities and
// jumps the apriori value plus the adjustment. The covariance is the state
// covariance of the written values, its rows in the order of the value lines.
#include <iosfwd>
#include <string>
#include <vector>

#include "kord/tables.hpp"

namespace kord {

// The tables the solution writers read.
struct QuasiTables {
  const Iomod& iomod;
  const Glbp& glbp;
  const Scode& scode;
  const Sited& sited;
  const Coord& coord;
  const Live& live;
  const Snrm& snrm;
  const Addp& addp;
  const Quake& quake;
  const Quake2& quake2;
  const Iom& iom;
  const Aprmx& aprmx;
  const Strad& strad;
  const Srms& srms;
};
QuasiTables quasi_tables(const Run& run);

// Capacity of the site order of a selection.
inline constexpr int max_indx = 3000;

// What an index routine selected from the output site list.
struct Selection {
  int n = 0;        // selected sites (a site named twice counts twice)
  int e = 0;        // selected coseismic entries
  int lines = 0;    // lines read from the site list after its count line
  std::vector<double> usa;   // per state index (from 1): 1.0 for a parameter to write
  std::vector<int> indx;     // site-table rows: effective order, then coseismic pseudo-sites
  std::vector<int> entries;  // selected coseismic entries, in list order (vs_indx, type 38)
  bool marked(int p) const { return p > 0 && p <= static_cast<int>(usa.size()) && usa[static_cast<std::size_t>(p - 1)] > 1e-5; }
};

// Positions X, Y, Z of the listed sites named in the list. Coseismic entries
// are never selected for coordinates (a jump written as a position of its
// site would read back as a second position).
Selection co_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& log);
// Positions and velocities of the listed sites named in the list.
Selection cv_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& log);
// Velocities VX, VY, VZ of the listed sites and coseismic pseudo-sites named
// in the list; with type 38 also the jumps of the coseismic entries of the
// selected listed sites.
Selection vs_indx(const QuasiTables& t, std::istream& list, const std::string& list_name, int type, std::ostream& log);

// Writers. `list` is the output site list, `os` the file written.
void wrt_cqsi(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
              double epoch, std::ostream& log);
void wrt_cvqob(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
               double epoch, std::ostream& log);
// Type 38 with no coseismic entry selected is written (and returned) as 34.
void wrt_vqsi(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int& type,
              std::ostream& log);

// Final value of parameter c (1..6: X, Y, Z, VX, VY, VZ) of listed site s at
// the solution epoch (the report's final value).
double site_final(const QuasiTables& t, int s, int c, double epoch);
// Apriori value of the same parameter (the position carried to the epoch).
double site_apriori(const QuasiTables& t, int s, int c, double epoch);

}  // namespace kord
