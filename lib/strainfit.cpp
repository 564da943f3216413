/*
 * Turns scattered sites and their displacements into strain. grid_cells gathers the sites near
 * each grid node, centroid gives a polygon's centre, and fit_gradient solves for two offsets and
 * four gradients about a centre. Inside fit_gradient the covariance is inverted into weights, a
 * weighted solution is formed, calc_scat and robust_fit refine it on request, and derive turns the
 * final parameters and covariance into principal strains, angles and sigmas. Spans are indexed
 * from 0 but packed matrices from 1, hence the many +1 and -1 shifts.
 */
#include "lib/constants.hpp"
#include "lib/strainfit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/delaunay.hpp"
#include "lib/helinv.hpp"
#include "lib/matrix.hpp"
#include "lib/median.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

constexpr int kMaxPasses = 10;
// Compared with the diagonal of C W C. An observation below it is left out of the sums without
// being counted as rejected.
constexpr double kKeptWeight = 1e-13;

// Here i and j count from 0. With n = 4 and p = 2, element (1, 1) is at 1 + 4 = 5 by columns and
// at 2 + 1 = 3 by rows.
double design_at(std::span<const double> a, int n, int p, int i, int j, int layout) {
  const auto k = layout == kDesignByColumns ? static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * j
                                             : static_cast<std::size_t>(i) * p + j;
  return a[k];
}

}  // namespace

void centroid(std::span<const double> lat_deg, std::span<const double> lon_deg, double& clat_deg,
              double& clon_deg, int n, std::ostream& log) {
  if (n <= 0) {
    write_free(log, {"CENTROID: n .le. 0. ", n});
    return;
  }
  // The limits start reversed, so the first corner replaces them.
  double lat_min = 90.0, lat_max = -90.0, lon_min = 360.0, lon_max = -360.0;
  for (int i = 0; i < n; ++i) {
    const double la = lat_deg[static_cast<std::size_t>(i)], lo = lon_deg[static_cast<std::size_t>(i)];
    lat_min = std::min(lat_min, la);
    lat_max = std::max(lat_max, la);
    lon_min = std::min(lon_min, lo);
    lon_max = std::max(lon_max, lo);
  }
  const double lat0 = (lat_min + lat_max) / 2.0 * deg2rad;
  const double lon0 = (lon_min + lon_max) / 2.0 * deg2rad;
  double xm = 0.0, ym = 0.0;
  for (int i = 0; i < n; ++i) {
    const TmPoint q = tm_project(lat_deg[static_cast<std::size_t>(i)] * deg2rad,
                                 lon_deg[static_cast<std::size_t>(i)] * deg2rad, lat0, lon0);
    xm += q.x;
    ym += q.y;
  }
  xm /= n;
  ym /= n;
  // Inverse of the spherical projection: d is the latitude reached on the central meridian. With
  // xm = 0, m is 0 and the result is simply latitude d and longitude lon0.
  const double d = ym / kTmRadius + lat0;
  const double m = xm / kTmRadius;
  clat_deg = std::asin(std::sin(d) / std::cosh(m)) * rad2deg;
  clon_deg = (lon0 + std::atan(std::sinh(m) / std::cos(d))) * rad2deg;
}

void calc_scat(int n, int p, int nrej, std::span<const double> y, std::span<const double> w,
               std::span<const double> design, std::span<const double> x, std::span<double> resid, double& scatter,
               double& chi2, int layout, const FitOptions& opt) {
  chi2 = 0.0;
  // All residuals are finished before chi-square is summed, since the full-weight form needs them
  // in pairs.
  for (int i = 0; i < n; ++i) {
    double v = y[static_cast<std::size_t>(i)];
    for (int j = 0; j < p; ++j) v -= design_at(design, n, p, i, j, layout) * x[static_cast<std::size_t>(j)];
    resid[static_cast<std::size_t>(i)] = v;
  }
  if (opt.chi2 == ChiSquare::full_weight) {
    for (int i = 1; i <= n; ++i) {
      const double ri = resid[static_cast<std::size_t>(i) - 1];
      chi2 += w[packed_index(i, i)] * ri * ri;
      // The packed matrix holds each off-diagonal weight once, so it counts double: for n = 2 the
      // sum is w11 r1^2 + w22 r2^2 + 2 w12 r1 r2.
      for (int j = 1; j < i; ++j) chi2 += 2.0 * w[packed_index(j, i)] * ri * resid[static_cast<std::size_t>(j) - 1];
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      const double ri = resid[static_cast<std::size_t>(i) - 1];
      chi2 += w[packed_index(i, i)] * ri * ri;
    }
  }
  // With n = 8, p = 6, no rejections and chi-square 18, dof is 2 and the scatter 3; two rejections
  // leave dof 0 and give the floor.
  const int dof = n - p - nrej;
  scatter = dof > 0 ? std::sqrt(chi2 / dof) : kScatterFloor;
  // Written as a negated test so that a NaN, as from a negative chi-square, also becomes the
  // floor.
  if (!(scatter >= kScatterFloor)) scatter = kScatterFloor;
}

void robust_fit(int n, int p, std::span<const double> design, std::span<const double> y, std::span<double> resid,
                std::span<const double> sw, std::span<double> cov, std::span<double> x, std::span<const double> w,
                double k, int& nrej, double& scatter, double& chi2, int layout, const FitOptions& opt) {
  // Sets nrej, scatter and chi2 for the input solution, in case the first pass ends early. The
  // residuals go to a scratch vector, leaving the caller's resid untouched.
  nrej = 0;
  {
    std::vector<double> r0(static_cast<std::size_t>(n));
    calc_scat(n, p, 0, y, w, design, x, r0, scatter, chi2, layout, opt);
  }
  std::vector<double> r(static_cast<std::size_t>(n)), sorted, c(static_cast<std::size_t>(n));
  std::vector<int> kept;
  std::vector<double> nm(packed_size(p)), rhs(static_cast<std::size_t>(p));
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    for (int i = 0; i < n; ++i)
      r[static_cast<std::size_t>(i)] = std::abs(resid[static_cast<std::size_t>(i)]) * sw[static_cast<std::size_t>(i)];
    // The median gets a copy because r must stay in observation order for the loop below.
    sorted = r;
    double med = 0.0;
    get_median(static_cast<int>(sorted.size()), sorted, med);
    const double s = k * med;
    int rejected = 0;
    kept.clear();
    for (int i = 0; i < n; ++i) {
      const double ri = r[static_cast<std::size_t>(i)];
      double ci = 0.0;
      // With a median of 2 and k = 3, s is 6: a residual of 3 gets c = 0.75, one of 6 is rejected.
      // A median of 0 makes s = 0, which rejects every observation here, so the division by s is
      // not reached.
      if (ri >= s) {
        ++rejected;
      } else {
        const double u = ri / s;
        ci = 1.0 - u * u;
      }
      c[static_cast<std::size_t>(i)] = ci;
      const double swi = sw[static_cast<std::size_t>(i)];
      if (ci * ci * swi * swi > kKeptWeight) kept.push_back(i);
    }
    // Tested before x, cov, resid or nrej is changed, so they still describe the previous
    // solution. With n = 10 and p = 6, four rejections already end the passes.
    if (n - rejected <= p) break;

    // Normal equations of the kept observations with the weights C W C.
    std::fill(nm.begin(), nm.end(), 0.0);
    std::fill(rhs.begin(), rhs.end(), 0.0);
    // Runs over ordered pairs, so both (ia, ib) and (ib, ia) contribute. Correlated observations
    // need this, and it is why the weight is read with the symmetric index. Only the upper
    // triangle of nm is filled.
    for (std::size_t ka = 0; ka < kept.size(); ++ka) {
      const int ia = kept[ka];
      for (std::size_t kb = 0; kb < kept.size(); ++kb) {
        const int ib = kept[kb];
        const double wab = c[static_cast<std::size_t>(ia)] * c[static_cast<std::size_t>(ib)] * w[packed_index_sym(ia + 1, ib + 1)];
        if (wab == 0.0) continue;
        for (int j2 = 0; j2 < p; ++j2) {
          const double ab = design_at(design, n, p, ib, j2, layout) * wab;
          if (ab == 0.0) continue;
          rhs[static_cast<std::size_t>(j2)] += ab * y[static_cast<std::size_t>(ia)];
          for (int j1 = 0; j1 <= j2; ++j1)
            nm[packed_index(j1 + 1, j2 + 1)] += design_at(design, n, p, ia, j1, layout) * ab;
        }
      }
    }
    // A parameter that no kept observation touches has a zero diagonal term, which the floor makes
    // positive. With the default floor of 0 nothing changes.
    for (int j = 1; j <= p; ++j)
      if (nm[packed_index(j, j)] < opt.normal_floor) nm[packed_index(j, j)] += opt.normal_floor;
    int ierr = 0;
    // On success rhs holds the new solution and nm its covariance; both are scratch, so a failed
    // solve leaves the outputs alone.
    cholsk(nm, rhs, 3, p, ierr);
    if (ierr > 100) break;  // the previous solution stands

    double change = 0.0;
    for (int j = 0; j < p; ++j) {
      const double d = rhs[static_cast<std::size_t>(j)] - x[static_cast<std::size_t>(j)];
      change += d * d;
      x[static_cast<std::size_t>(j)] = rhs[static_cast<std::size_t>(j)];
    }
    std::copy(nm.begin(), nm.end(), cov.begin());
    nrej = rejected;
    // Residuals are renewed for all observations, including rejected ones, so one rejected in this
    // pass can return in the next. Chi-square also covers them all, while the degrees of freedom
    // drop by nrej.
    calc_scat(n, p, nrej, y, w, design, x, resid, scatter, chi2, layout, opt);
    // Tested last, so the outputs already match the new x. The limit is on a sum of squares: six
    // changes of 4e-4 give 9.6e-7 and end a default fit, six of 5e-4 give 1.5e-6 and do not.
    if (change < opt.convergence) break;
  }
}

}  // namespace klib

namespace klib {

namespace {

// It exceeds the double value by about 4.4e-8, so changing it moves the turned angles by about
// 2.5e-6 degrees.
constexpr double kHalfPiSingle = 1.5707963705062866;  // pi/2 as a single-precision value

// A variance that rounding made negative, or a NaN, gives sigma 0.
double sig_of(double var) { return var > 0.0 ? std::sqrt(var) : 0.0; }

// g' C h over the gradients (parameters 3..6) of the packed 6 x 6 covariance.
double form_cov(const std::array<double, 21>& c, const std::array<double, 4>& g, const std::array<double, 4>& h) {
  double v = 0.0;
  // The gradients follow the two offsets, hence i + 3. For g = h = {1, 0, 0, -1} the sum is c33 -
  // 2 c36 + c66.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      v += g[static_cast<std::size_t>(i)] * h[static_cast<std::size_t>(j)] * c[packed_index_sym(i + 3, j + 3)];
  return v;
}
double form_var(const std::array<double, 21>& c, const std::array<double, 4>& g) { return form_cov(c, g, g); }

// The derived quantities of the solution f.x and its covariance f.cov.
void derive(StrainFit& f) {
  const double a3 = f.x[2], a4 = f.x[3], a5 = f.x[4], a6 = f.x[5];
  const double e_ee = a3, e_en = (a4 + a5) / 2.0, e_nn = a6;
  f.spin = (a4 - a5) / 2.0 * 1e-6;
  f.sig_spin = sig_of(form_var(f.cov, {0.0, 0.5, -0.5, 0.0})) * 1e-6;
  // Partial derivatives with respect to a3..a6, in that order, which carry the covariance over to
  // each quantity. A changed formula needs its vector changed too.
  const std::array<double, 4> g1{1.0, 0.0, 0.0, -1.0}, g2{0.0, 1.0, 1.0, 0.0}, gd{0.5, 0.0, 0.0, 0.5};
  f.gamma1 = a3 - a6;
  f.sig_gamma1 = sig_of(form_var(f.cov, g1));
  f.gamma2 = a4 + a5;
  f.sig_gamma2 = sig_of(form_var(f.cov, g2));
  f.cov_gamma12 = form_cov(f.cov, g1, g2);
  f.dilatation = (a3 + a6) / 2.0;
  f.sig_dilatation = sig_of(form_var(f.cov, gd));

  const double u = f.gamma1, v = f.gamma2;  // theta = atan(v / -u)/2, psi = atan(u / v)/2
  const double r = std::sqrt(u * u + v * v);
  double theta = 0.0, psi = 0.0;
  std::array<double, 4> de1{0.5, 0.0, 0.0, 0.5}, de2 = de1, dth{}, dgm{}, dps{};
  if (r > 0.0) {
    // A zero denominator takes the limit of the arctangent, 45 degrees with the sign of v or u.
    theta = u != 0.0 ? 0.5 * std::atan(v / -u) : (v > 0.0 ? 0.25 : -0.25) * std::numbers::pi;
    psi = v != 0.0 ? 0.5 * std::atan(u / v) : (u > 0.0 ? 0.25 : -0.25) * std::numbers::pi;
    // Derivatives of r; those of eps1 and eps2 are half the trace's plus or minus half of these.
    dgm = {u / r, v / r, v / r, -u / r};
    de1 = {0.5 + 0.5 * dgm[0], 0.5 * dgm[1], 0.5 * dgm[2], 0.5 + 0.5 * dgm[3]};
    de2 = {0.5 - 0.5 * dgm[0], -0.5 * dgm[1], -0.5 * dgm[2], 0.5 - 0.5 * dgm[3]};
    const double r2 = r * r;
    dth = {0.5 * v / r2, -0.5 * u / r2, -0.5 * u / r2, -0.5 * v / r2};
    // Equal to dth because theta and psi differ by a constant, so their sigmas agree.
    dps = {0.5 * v / r2, -0.5 * u / r2, -0.5 * u / r2, -0.5 * v / r2};
  }
  // r is not negative, so eps1 is the larger. With a3 = 3, a6 = -1 and a4 + a5 = 3, r is 5, eps1
  // 3.5e-6 and eps2 -1.5e-6.
  f.eps1 = (r + a3 + a6) / 2.0 * 1e-6;
  f.eps2 = (a3 + a6 - r) / 2.0 * 1e-6;
  f.sig_eps1 = sig_of(form_var(f.cov, de1)) * 1e-6;
  f.sig_eps2 = sig_of(form_var(f.cov, de2)) * 1e-6;
  // The arctangent cannot tell two perpendicular directions apart. This is the second derivative
  // of extension with azimuth: negative marks a maximum, so theta is turned to the minimum, the
  // azimuth of eps2 from north. For u = -1, v = 0 theta goes from 0 to 90 degrees.
  if (2.0 * (e_ee - e_nn) * std::cos(2.0 * theta) - 4.0 * e_en * std::sin(2.0 * theta) < 0.0) theta += kHalfPiSingle;
  if (8.0 * e_en * std::cos(2.0 * psi) + 4.0 * (e_ee - e_nn) * std::sin(2.0 * psi) > 0.0) psi += kHalfPiSingle;
  f.theta = theta * rad2deg;
  f.sig_theta = sig_of(form_var(f.cov, dth)) * rad2deg;
  f.gmax = r;
  f.sig_gmax = sig_of(form_var(f.cov, dgm));
  f.psi = psi * rad2deg;
  f.sig_psi = sig_of(form_var(f.cov, dps)) * rad2deg;
  f.cov_gmax_psi = form_cov(f.cov, dgm, dps) * rad2deg;
}

}  // namespace

StrainFit fit_gradient(std::span<const double> lat_deg, std::span<const double> lon_deg, std::span<const double> obs,
                       std::span<double> cov, double clat, double clon, bool robust, double rejection) {
  StrainFit f;
  const int m = static_cast<int>(lat_deg.size());
  const int n = 2 * m;
  const auto nn = static_cast<std::size_t>(n);

  // Design by columns, n x 6.
  std::vector<double> a(nn * 6, 0.0);
  for (int i = 0; i < m; ++i) {
    const auto k = static_cast<std::size_t>(i);
    double x = 0.0, y = 0.0;
    const double la = lat_deg[k] * deg2rad, lo = lon_deg[k] * deg2rad;
    // A corner at the centre has no azimuth, so it keeps x = y = 0 without calling helinv.
    if (std::abs(la - clat * deg2rad) + std::abs(lo - clon * deg2rad) >= 1e-11) {
      double faz = 0, baz = 0, dist = 0;
      helinv(clat * deg2rad, clon * deg2rad, la, lo, faz, baz, dist);
      x = dist * std::sin(faz) / 1000.0;
      y = dist * std::cos(faz) / 1000.0;
    }
    // Each corner fills two rows: east is 1, 0, x, y, 0, 0 and north is 0, 1, 0, 0, x, y.
    const std::size_t re = 2 * k, rn = re + 1;
    a[re] = 1.0;
    a[re + 2 * nn] = x;
    a[re + 3 * nn] = y;
    a[rn + nn] = 1.0;
    a[rn + 4 * nn] = x;
    a[rn + 5 * nn] = y;
  }

  int ierr = 0;
  cholsk(cov, {}, 1, n, ierr);
  if (ierr > 100) {
    f.error = 1;
    return f;
  }
  // A view of the caller's cov, now the inverse, so cov must stay unchanged until the fit ends.
  const std::span<const double> w = cov.first(packed_size(n));

  // N = A'WA, b = A'Wy.
  std::vector<double> nm(21), work(nn), wy(nn, 0.0), b(6, 0.0);
  atwa(6, n, a, w, nm, work, 1);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      wy[static_cast<std::size_t>(i - 1)] += w[packed_index_sym(i, j)] * obs[static_cast<std::size_t>(j - 1)];
  double ywy = 0.0;
  for (std::size_t i = 0; i < nn; ++i) ywy += obs[i] * wy[i];
  for (std::size_t j = 0; j < 6; ++j)
    for (std::size_t i = 0; i < nn; ++i) b[j] += a[i + nn * j] * wy[i];
  // The solve overwrites x, while b is still needed for chi-square.
  std::vector<double> x = b;
  cholsk(nm, x, 3, 6, ierr);
  if (ierr > 100) {
    f.error = 2;
    return f;
  }
  // At the least-squares solution this equals r'Wr with the full weights. It is a difference of
  // nearly equal numbers when the fit is close, so tiny remainders of either sign are set to 0.
  double chi2 = ywy;
  for (std::size_t j = 0; j < 6; ++j) chi2 -= x[j] * b[j];
  if (std::abs(chi2) <= 1e-10) chi2 = 0.0;
  f.chi2 = chi2;

  // Three corners give six observations, which six parameters fit exactly, leaving no residuals to
  // judge; the refit needs at least four corners.
  if (robust && n > 6) {
    std::vector<double> resid(nn), sw(nn);
    double scat = 0, c2 = 0;
    calc_scat(n, 6, 0, obs, w, a, x, resid, scat, c2, kDesignByColumns);
    for (int i = 1; i <= n; ++i) sw[static_cast<std::size_t>(i - 1)] = std::sqrt(std::max(w[packed_index(i, i)], 0.0));
    int nrej = 0;
    // nm goes in as the weighted covariance and is replaced only if a pass is solved. The new
    // chi-square stays in c2; f.chi2 keeps that of the weighted solution.
    robust_fit(n, 6, a, obs, resid, sw, nm, x, w, rejection, nrej, scat, c2, kDesignByColumns);
  }
  std::copy(x.begin(), x.end(), f.x.begin());
  std::copy(nm.begin(), nm.end(), f.cov.begin());
  // Reads f.x and f.cov, so both must be copied first.
  derive(f);
  return f;
}

}  // namespace klib

namespace klib {

std::vector<GridNode> grid_cells(std::span<const double> lat, std::span<const double> lon, const GridSpec& grid,
                                 const GridLimits& limits) {
  std::vector<GridNode> cells;
  const double k = limits.km_per_rad;
  // One node is reused for the whole grid, so its site list is cleared at each position and
  // push_back stores a copy.
  GridNode node;
  for (int i = 1; i <= grid.nlat; ++i) {
    const double nlat = grid.lat0 + (i - 1) * grid.dlat;
    const double la = nlat * deg2rad, clat = std::cos(la);
    for (int j = 1; j <= grid.nlon; ++j) {
      double nlon = grid.lon0 + (j - 1) * grid.dlon;
      // Longitude differences are taken as they stand, so the sites must use the same longitude
      // range as the nodes.
      if (limits.wrap_lon && nlon < 0.0) nlon += 360.0;
      const double lo = nlon * deg2rad;
      node.sites.clear();
      for (std::size_t s = 0; s < lat.size(); ++s) {
        const double dn = k * std::abs(lat[s] - la);
        const double de = k * std::abs(lon[s] - lo) * clat;
        if (std::sqrt(dn * dn + de * de) > grid.radius) continue;
        if (limits.max_node_sites > 0)
          check_capacity(static_cast<long long>(node.sites.size()) + 1, limits.max_node_sites, limits.site_table,
                         limits.site_what);
        node.sites.push_back(static_cast<int>(s) + 1);
      }
      // Dropped before the capacity check, so sparse nodes use up none of max_nodes.
      if (static_cast<int>(node.sites.size()) < limits.min_sites) continue;
      if (limits.max_nodes > 0)
        check_capacity(static_cast<long long>(cells.size()) + 1, limits.max_nodes, limits.node_table,
                       limits.node_what);
      // Skipped nodes are counted too: with nlon = 10, row 3 and column 4 give 24 whatever came
      // before.
      node.node = (i - 1) * grid.nlon + j;
      node.lon = nlon;
      node.lat = nlat;
      cells.push_back(node);
    }
  }
  return cells;
}

}  // namespace klib
