#pragma once
// Maps of the horizontal strain of the estimated positions at the job's
// epoch over cells of sites: Delaunay triangles, the whole network,
// sub-networks or the sites around the nodes of a grid. One line per cell in
// the strain file and, when one is named, in the gamma file.
//
// Strain site list: the cell mode (1 triangles, 2 network, 3 sub-networks, 4
// grid) and the option number; mode 4 a grid line (longitude and latitude
// node counts, first longitude, step, first latitude, step in degrees,
// radius in km); mode 3 the number of sub-networks; then per site list its
// count and lines of blank-separated site names.
// Option bits: 1 unit weights, no correlations; 2 distance weighting and 3
// area weighting (grid mode only: they need the grid's radius); 5
// cumulative strain (displacements from the apriori positions at the
// reference epoch).
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "lib/strainfit.hpp"
#include "morvel/output/results.hpp"

namespace morvel {

// The triangulation's capacities.
inline constexpr int max_strain_sites = 1100;

struct StrainFiles {
  std::istream& list;
  const std::string& list_name;
  std::ostream& strain;
  std::ostream* gamma = nullptr;  // strain mode 2
};

// A site of the strain maps: its site number, apriori latitude and longitude
// (radians) and the state elements of its X, Y, Z coordinates.
struct StrainSite {
  int site = 0;
  double lat = 0.0, lon = 0.0;
  std::array<int, 3> k{};
};

// The site's X, Y, Z coordinate triple in the state: its first listed
// coordinate of type 1 with the two listed after it (types 2, 3), all
// active. False when the site has none (east, north, up coordinates and
// velocities alone are not used).
bool strain_site(const ResultTables& t, int s, StrainSite& out);

// Centre of the cell (lat, lon in radians; centre in degrees).
void centroid(std::span<const double> lat, std::span<const double> lon, double& clat, double& clon, int n,
              std::ostream& log);

// Delaunay triangles of the sites (at most 1100): positions in `sites` of
// the three corners of each kept triangle. n_listed: the listed sites, named
// in the capacity message.
std::vector<std::array<int, 3>> delaunay(std::span<const StrainSite> sites, int n_listed, std::ostream& log);

// Characteristic area of each site (km^2): a quarter of every triangle that
// has it as a corner; a is the semi-major axis (m).
std::vector<double> chara_area(std::span<const StrainSite> sites, std::span<const std::array<int, 3>> triangles,
                               double a);

// The cells around the grid nodes: nodes with more than 2 sites within the
// radius (a/1000 km per radian).
std::vector<klib::GridNode> set_grid(std::span<const StrainSite> sites, const klib::GridSpec& grid, double a);

// The fit of one cell: displacements of the sites (state minus apriori
// position carried dt years with the apriori velocity) rotated to east and
// north, with the packed 2n x 2n weight matrix w (mm^2; overwritten). A cell
// whose weight or normal matrix cannot be inverted prints " error in subnet: "
// with its first three site names and the cell mode and gets error 1.
klib::StrainFit strain_cor(const ResultTables& t, std::span<const StrainSite> cell, std::span<double> w, double dt,
                           int cell_mode, double clon, double clat, std::ostream& log);

// Reads the strain site list, forms the cells, fits each and writes the
// files. dt: years from the reference epoch to the solution epoch.
void calstr(const ResultTables& t, const StrainFiles& f, double dt, int first_file, int n_files, double epoch,
            std::ostream& log);

}  // namespace morvel
