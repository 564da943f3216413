#pragma once
// Helpers of the strain-rate and plate-pole fits: the centre of a polygon,
// residual statistics of a linear fit, and the iteratively reweighted robust
// refit. The inverse geodetic problem is in lib/helinv.hpp, the triangulation
// in lib/delaunay.hpp.
//
// Storage: packed symmetric matrices as in lib/matrix.hpp; a design matrix of
// n observations and p parameters is stored by columns (element (i, j) at
// span index (i-1) + n(j-1)) when layout is kDesignByColumns, by rows
// ((i-1)p + (j-1)) otherwise.
//
// Callers and their parameters:
//   kord (strain), sarnet, morvel: FitOptions{} (chi-square on the diagonal
//     of the weight matrix, convergence 1e-6, no floor on the normal matrix);
//   rostavi: FitOptions{ChiSquare::full_weight, 1e-22, 1e-12} (chi-square
//     with the full weight matrix, convergence 1e-22, and the floor of its
//     least-squares step: normal-matrix diagonal terms below 1e-12 raised by
//     1e-12).
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace klib {

inline constexpr int kDesignByColumns = 2;
inline constexpr double kScatterFloor = 0.05;

// Centre of a polygon of n corners (degrees): the corners are projected with
// the spherical transverse Mercator projection (lib/delaunay.hpp) about the
// middle of their latitude and longitude box, the projected coordinates are
// averaged and the mean is projected back. n <= 0 prints "CENTROID: n .le. 0. "
// with n on log and leaves the outputs unchanged.
void centroid(std::span<const double> lat_deg, std::span<const double> lon_deg, double& clat_deg,
              double& clon_deg, int n, std::ostream& log);

enum class ChiSquare {
  diagonal,     // sum of w_ii r_i^2
  full_weight,  // r' W r
};

struct FitOptions {
  ChiSquare chi2 = ChiSquare::diagonal;
  double convergence = 1e-6;  // the refit ends when the sum of squared changes of x is below it
  double normal_floor = 0.0;  // normal-matrix diagonal terms below it are raised by it
};

// residual_i = y_i - sum_j A_ij x_j; chi-square from the packed n x n weight
// matrix w (its diagonal, or all of it); scatter = sqrt(chi-square /
// (n - p - nrej)), at least kScatterFloor (also when n - p - nrej is not
// positive). No observations: chi-square 0.
void calc_scat(int n, int p, int nrej, std::span<const double> y, std::span<const double> w,
               std::span<const double> design, std::span<const double> x, std::span<double> resid, double& scatter,
               double& chi2, int layout, const FitOptions& opt = {});

// Iteratively reweighted refit (at most 10 passes) with rejection factor k:
// normalised residuals r_i = |resid_i| sw_i, their median m (the mean of the
// two middle values for an even count), scale s = k m; r_i >= s rejects
// observation i, otherwise it keeps the factor c_i = 1 - (r_i/s)^2 (weight
// w_ii c_i^2, Tukey's biweight). With p or fewer observations left the passes
// end and the previous solution stands; otherwise the system with the weight
// matrix C W C, restricted to the observations of weight above 1e-13, is
// solved, residuals, scatter and chi-square (with W) recomputed, and the
// passes end when the sum of squared changes of x is below opt.convergence.
//   resid (n, in: residuals of x; out), sw (n, square roots of the diagonal of
//   w), cov (packed p x p, out: covariance of the last solution; unchanged when
//   no pass was solved), x (p, in/out), w (packed n x n).
// nrej, scatter and chi2 describe the solution returned (nrej 0, scatter and
// chi2 of the input residuals when no pass was solved).
void robust_fit(int n, int p, std::span<const double> design, std::span<const double> y, std::span<double> resid,
                std::span<const double> sw, std::span<double> cov, std::span<double> x, std::span<const double> w,
                double k, int& nrej, double& scatter, double& chi2, int layout, const FitOptions& opt = {});

// ---------------------------------------------------------------- grid cells

// A regular grid of nodes: nlat rows from lat0 by dlat, in each nlon columns
// from lon0 by dlon (degrees), and the radius (km) within which a site
// belongs to a node.
struct GridSpec {
  int nlon = 0, nlat = 0;
  double lon0 = 0.0, dlon = 0.0, lat0 = 0.0, dlat = 0.0;
  double radius = 0.0;
};

// What differs between the programs that form grid cells:
//   kord:   a/1000 km per radian, 3 sites, no longitude wrap, 16500 nodes,
//           1650 sites a node;
//   sarnet: 6378.2064 km per radian, its "mini_site", negative node
//           longitudes wrapped by 360, 500000 cells, no limit a node;
//   morvel: a/1000 km per radian, 3 sites, no wrap, no limit.
struct GridLimits {
  double km_per_rad = 0.0;
  int min_sites = 3;           // a node with fewer sites is no cell
  bool wrap_lon = false;       // a negative node longitude gains 360
  long long max_nodes = 0;     // cells (0: no limit)
  std::string node_table, node_what;   // capacity message of the cells
  long long max_node_sites = 0;        // sites of one node (0: no limit)
  std::string site_table, site_what;   // its capacity message
};

struct GridNode {
  int node = 0;                 // running number of the node, (row - 1) nlon + column
  double lon = 0.0, lat = 0.0;  // degrees
  std::vector<int> sites;       // positions (from 1) in the site list, in list order
};

// The cells of the grid, row by row (latitude), column by column inside a
// row: the sites whose distance sqrt((k |lat_s - lat|)^2 + (k |lon_s - lon|
// cos(lat))^2) (k km per radian) is at most the radius. lat, lon: the sites
// (radians). A capacity exceeded stops the run (table_full).
std::vector<GridNode> grid_cells(std::span<const double> lat, std::span<const double> lon, const GridSpec& grid,
                                 const GridLimits& limits);

// ---------------------------------------------------------------- gradient fit

// Result of the fit of a uniform horizontal displacement (or velocity)
// gradient to the corners of a cell. The parameters are the east and north
// offsets at the centre (mm or mm/yr) and the gradients a3 = de/dx, a4 =
// de/dy, a5 = dn/dx, a6 = dn/dy (mm/km, parts per million; x east, y north).
//   eps1, eps2, spin and their sigmas: dimensionless (ppm x 1e-6);
//   theta, psi and their sigmas: degrees;
//   gamma1 = a3 - a6, gamma2 = a4 + a5, gmax = sqrt(gamma1^2 + gamma2^2),
//   dilatation (a3 + a6)/2 and their sigmas: ppm; cov_gamma12: ppm^2;
//   cov_gmax_psi: ppm x degrees.
// With gmax = 0 every direction is principal: theta = psi = 0 and the terms
// of gmax drop out of the sigmas.
struct StrainFit {
  int error = 0;  // 0 good; 1 weight matrix, 2 normal matrix not invertible
  double chi2 = 0.0;
  std::array<double, 6> x{};
  std::array<double, 21> cov{};  // packed 6 x 6
  double eps1 = 0, sig_eps1 = 0, eps2 = 0, sig_eps2 = 0;
  double theta = 0, sig_theta = 0, spin = 0, sig_spin = 0;
  double gamma1 = 0, sig_gamma1 = 0, gamma2 = 0, sig_gamma2 = 0, cov_gamma12 = 0;
  double gmax = 0, sig_gmax = 0, psi = 0, sig_psi = 0, cov_gmax_psi = 0;
  double dilatation = 0, sig_dilatation = 0;
};

// Fits the gradient to m corners (latitudes, longitudes in degrees) about
// the centre (clat, clon, degrees): map coordinates x = d sin(az), y = d
// cos(az) (km) from the geodetic inverse from the centre (kHelinvFlatteningKord;
// a corner at the centre is at 0, 0). obs: 2m values, east and north of each
// corner. cov: the packed 2m x 2m covariance of obs (in; overwritten by its
// inverse). robust: with more than 6 observations the iteratively reweighted
// refit (rejection factor `rejection`) follows the weighted solution.
// Chi-square = y'Wy - p'b, 0 when at most 1e-10 in size. On error 1 or 2 no
// values are defined.
StrainFit fit_gradient(std::span<const double> lat_deg, std::span<const double> lon_deg, std::span<const double> obs,
                       std::span<double> cov, double clat, double clon, bool robust, double rejection);

}  // namespace klib
