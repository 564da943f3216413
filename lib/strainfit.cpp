#include "lib/constants.hpp"
#include "lib/strainfit.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/delaunay.hpp"
#include "lib/matrix.hpp"
#include "lib/median.hpp"
#include "lib/record.hpp"

namespace klib {

namespace {

constexpr int kMaxPasses = 10;
constexpr double kKeptWeight = 1e-13;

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
  const double d = ym / kTmRadius + lat0;
  const double m = xm / kTmRadius;
  clat_deg = std::asin(std::sin(d) / std::cosh(m)) * rad2deg;
  clon_deg = (lon0 + std::atan(std::sinh(m) / std::cos(d))) * rad2deg;
}

void calc_scat(int n, int p, int nrej, std::span<const double> y, std::span<const double> w,
               std::span<const double> design, std::span<const double> x, std::span<double> resid, double& scatter,
               double& chi2, int layout, const FitOptions& opt) {
  chi2 = 0.0;
  for (int i = 0; i < n; ++i) {
    double v = y[static_cast<std::size_t>(i)];
    for (int j = 0; j < p; ++j) v -= design_at(design, n, p, i, j, layout) * x[static_cast<std::size_t>(j)];
    resid[static_cast<std::size_t>(i)] = v;
  }
  if (opt.chi2 == ChiSquare::full_weight) {
    for (int i = 1; i <= n; ++i) {
      const double ri = resid[static_cast<std::size_t>(i) - 1];
      chi2 += w[packed_index(i, i)] * ri * ri;
      for (int j = 1; j < i; ++j) chi2 += 2.0 * w[packed_index(j, i)] * ri * resid[static_cast<std::size_t>(j) - 1];
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      const double ri = resid[static_cast<std::size_t>(i) - 1];
      chi2 += w[packed_index(i, i)] * ri * ri;
    }
  }
  const int dof = n - p - nrej;
  scatter = dof > 0 ? std::sqrt(chi2 / dof) : kScatterFloor;
  if (!(scatter >= kScatterFloor)) scatter = kScatterFloor;
}

void robust_fit(int n, int p, std::span<const double> design, std::span<const double> y, std::span<double> resid,
                std::span<const double> sw, std::span<double> cov, std::span<double> x, std::span<const double> w,
                double k, int& nrej, double& scatter, double& chi2, int layout, const FitOptions& opt) {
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
    sorted = r;
    double med = 0.0;
    get_median(static_cast<int>(sorted.size()), sorted, med);
    const double s = k * med;
    int rejected = 0;
    kept.clear();
    for (int i = 0; i < n; ++i) {
      const double ri = r[static_cast<std::size_t>(i)];
      double ci = 0.0;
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
    if (n - rejected <= p) break;

    // Normal equations of the kept observations with the weights C W C.
    std::fill(nm.begin(), nm.end(), 0.0);
    std::fill(rhs.begin(), rhs.end(), 0.0);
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
    for (int j = 1; j <= p; ++j)
      if (nm[packed_index(j, j)] < opt.normal_floor) nm[packed_index(j, j)] += opt.normal_floor;
    int ierr = 0;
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
    calc_scat(n, p, nrej, y, w, design, x, resid, scatter, chi2, layout, opt);
    if (change < opt.convergence) break;
  }
}

}  // namespace klib
