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
#include <iosfwd>
#include <span>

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

}  // namespace klib
