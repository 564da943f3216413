#pragma once
// Strain rates of the velocity field (or, in the separate mode, strains of the
// estimated positions of a pass) over Delaunay triangles, the whole listed
// network, user-defined sub-networks or the nodes of a regular grid.
//
// Strain site list (read from its start at every call; free-format records,
// name lines of up to 128 characters holding blank-separated site names):
//   mode                         1 triangles, 2 whole network, 3 sub-networks,
//                                4 grid; below 1 nothing is done
//   mode 4: nlon nlat lon0 dlon lat0 dlat radius   (degrees, km)
//   modes 1, 2, 4: n, then at most n name lines
//   mode 3: number of sub-networks, then per sub-network n and at most n name lines
// Strain-rate file: title, (separate mode: sub-file and epoch lines,) column
// names, units, then one record per polygon: centre latitude and longitude,
// principal rates and their sigmas, clockwise spin and its sigma, azimuth of
// the maximum principal axis and its sigma, polygon name. Gamma-rate file:
// (separate mode: epoch line,) column names, units, then per polygon the
// centre longitude and latitude, gamma 1 and 2 with sigmas, the four velocity
// gradients, the polygon name, the gradients' covariance (lower triangle, four
// lines) and the fit line.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "kord/tables.hpp"
#include "lib/strainfit.hpp"

namespace kord {

inline constexpr int max_strain_vertices = 600000;   // vertex-list entries of all polygons
inline constexpr int max_strain_nodes = 16500;       // retained grid nodes
inline constexpr int max_strain_corners = 600;       // corners of one fitted polygon
inline constexpr int max_node_sites = 1650;          // sites gathered at one grid node

// The tables the strain code reads.
struct StrainTables {
  const Iomod& iomod;
  const klib::Datum& gtable;
  const Clibrary& clibrary;
  const Glbp& glbp;
  const Scode& scode;
  const Coord& coord;
  const Live& live;
  const Snrm& snrm;
  const Sltn& sltn;
  const Vfield& vfield;
  const Subf& subf;
};
StrainTables strain_tables(const Run& run);

// The files of one call: the strain site list, the strain-rate file and the
// gamma-rate file (null when the drive file names none), and where a site
// word of the list that names no listed site is named with the file and the
// line besides its mismatch line on the log (the report; null: nowhere).
struct StrainFiles {
  std::istream& list;
  const std::string& list_name;
  std::ostream& strain;
  std::ostream* gamma = nullptr;
  std::ostream* notes = nullptr;
};

// The polygons: effective numbers of the corners, polygon after polygon, the
// corner count of each, and in grid mode the node of each (degrees).
struct Polygons {
  std::vector<int> vertex;
  std::vector<int> corners;
  std::vector<double> node_lon, node_lat;
  void add_vertex(int e);
};

struct Grid {
  int nlon = 0, nlat = 0;
  double lon0 = 0.0, dlon = 0.0, lat0 = 0.0, dlat = 0.0;  // degrees
  double radius = 0.0;                                    // km
};

// Reads the list, builds the polygons, fits each and writes both files and
// the log lines. mode receives record 1 of the list. The name lines are read
// as words: a tab among them, or a comment where a line of names is due,
// stops the run naming the file, the line and the column; so does a list
// whose names end (the file ends, or its count of lines is read) before the
// count of sites, or of sub-networks, that it announces.
void calstr(const StrainTables& t, const StrainFiles& f, int& mode, int pass, double epoch, std::ostream& log);

// Delaunay triangles over the sites (site numbers); appends the effective
// numbers of the three corners of each kept triangle to the vertex list and
// returns the number of triangles.
int delaunay(const StrainTables& t, std::span<const int> sites, Polygons& poly, std::ostream& log);

// The sites within the radius of each grid node; a node with 3 or more
// becomes a polygon. Returns the number of retained nodes.
int set_grid(const StrainTables& t, const Grid& grid, std::span<const int> sites, Polygons& poly);

// Result of the fit of one polygon (lib/strainfit.hpp). Rates per year
// (strain: dimensionless), angles in degrees, gammas and gradients in 1e-6
// per year.
using StrainFit = klib::StrainFit;

// The fit of a uniform horizontal gradient to m corners: latitudes and
// longitudes (degrees), names (for the error line), observations (2m: east,
// north per corner, mm/yr) and their packed 2m x 2m covariance (mm^2, in;
// overwritten by its inverse). The expansion point is the node (at_node) or
// the centroid of the corners. robust: refit with rejection when 2m > 6.
StrainFit fit_strain(std::span<const double> lat_deg, std::span<const double> lon_deg,
                     std::span<const std::string> names, std::span<const double> obs, std::span<double> cov,
                     bool robust, bool at_node, double node_lon, double node_lat, std::ostream& log);

// The fit for the velocities of the corners (effective numbers), with the
// corners' covariance (packed 2m x 2m, mm^2/yr^2); mode 4 expands about the
// node.
StrainFit strain(const StrainTables& t, std::span<const int> corners, std::span<double> cov, int mode,
                 double node_lon, double node_lat, std::ostream& log);

// The same for the estimated positions of a separate-mode pass (the state at
// each corner's X, Y, Z parameters turned to east and north at the corner).
StrainFit strain_cor(const StrainTables& t, std::span<const int> corners, std::span<double> cov, int mode,
                     double node_lon, double node_lat, std::ostream& log);

}  // namespace kord
