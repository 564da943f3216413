// rostavi's joint fit of the plates' rotation vectors.
#include <cmath>
#include <iostream>

#include "deform/rostavi/rostavi.hpp"
#include "lib/cholesky.hpp"
#include "lib/datum.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/strainfit.hpp"

namespace rostavi {

namespace {

// Normal-matrix diagonal terms below this are raised by it, so that a plate
// without sites still has its three parameters.
constexpr double normal_floor = 1e-12;

// The chi-square of a pole fit takes the full weight matrix; the robust
// refit ends when the parameters change by less than 1e-22 (rad/yr)^2.
const klib::FitOptions fit_options{klib::ChiSquare::full_weight, 1e-22, normal_floor};

}  // namespace

std::vector<double> plate_design(const FitData& d) {
  const int n = d.nsites();
  const int m = 2 * n;
  const int p = 3 * d.nplates;
  std::vector<double> a(static_cast<std::size_t>(m) * static_cast<std::size_t>(p), 0.0);
  const klib::Datum wgs84;
  auto at = [&](int row, int col) -> double& {  // both from 1, by columns
    return a[static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(m) + static_cast<std::size_t>(row - 1)];
  };
  for (int i = 1; i <= n; ++i) {
    double lat = klib::at1(d.lat, i), lon = klib::at1(d.lon, i), h = klib::at1(d.hgt, i);
    double x = 0.0, y = 0.0, z = 0.0, rnh = 0.0;
    klib::geoxyz(wgs84.semi, wgs84.finv, 0.0, 0.0, 0.0, lat, lon, h, x, y, z, 1, rnh);
    std::array<double, 9> r{};
    klib::getjac(lon, lat, h, r, 5);
    const int c0 = 3 * klib::at1(d.plate, i);
    // Row k of R is the unit vector u of east (k = 1) or north (k = 2); the
    // velocity component u . (w x r) = w . (r x u).
    for (int k = 0; k < 2; ++k) {
      const double u1 = r[static_cast<std::size_t>(3 * k)], u2 = r[static_cast<std::size_t>(3 * k + 1)],
                   u3 = r[static_cast<std::size_t>(3 * k + 2)];
      const int row = 2 * i - 1 + k;
      at(row, c0 + 1) = u3 * y - u2 * z;
      at(row, c0 + 2) = u1 * z - u3 * x;
      at(row, c0 + 3) = u2 * x - u1 * y;
    }
  }
  return a;
}

bool fit_plate(const FitData& d, bool robust, std::ostream& out, std::ostream& log, Solution& ls, Solution& rob,
               bool& have_robust) {
  have_robust = false;
  const int n = d.nsites();
  const int m = 2 * n;
  const int p = 3 * d.nplates;
  const std::vector<double> a = plate_design(d);
  std::vector<double> b(static_cast<std::size_t>(m));
  for (int i = 1; i <= n; ++i) {
    klib::at1(b, 2 * i - 1) = klib::at1(d.ve, i);
    klib::at1(b, 2 * i) = klib::at1(d.vn, i);
  }

  // Weight matrix: the inverse of the velocity covariance.
  std::vector<double> w = d.cov;
  int ierr = 0;
  klib::cholsk(w, {}, 1, m, ierr);
  if (ierr > 100) {
    klib::write_free(log, {" error in fit_plate subroutine"});
    return false;
  }
  std::vector<double> sw(static_cast<std::size_t>(m));
  for (int i = 1; i <= m; ++i) klib::at1(sw, i) = std::sqrt(w[klib::packed_index(i, i)]);

  // Normal equations A'WA x = A'Wb.
  std::vector<double> nm(klib::packed_size(p)), work(static_cast<std::size_t>(m));
  klib::atwa(p, m, a, w, nm, work, 1);
  std::vector<double> wb(static_cast<std::size_t>(m)), rhs(static_cast<std::size_t>(p));
  klib::axb(m, m, 1, w, b, wb, klib::kAxbPackedA, 0);
  // The design by columns is its transpose by rows.
  klib::axb(p, m, 1, a, wb, rhs, 0, 0);
  for (int j = 1; j <= p; ++j)
    if (nm[klib::packed_index(j, j)] < normal_floor) nm[klib::packed_index(j, j)] += normal_floor;
  klib::cholsk(nm, rhs, 3, p, ierr);
  if (ierr > 100) {
    klib::write_free(log, {" sln error in fit_plate."});
    return false;
  }
  ls.x = rhs;
  ls.cov = nm;
  ls.resid.assign(static_cast<std::size_t>(m), 0.0);
  ls.rejected = 0;
  klib::calc_scat(m, p, 0, b, w, a, ls.x, ls.resid, ls.scatter, ls.chi2, klib::kDesignByColumns, fit_options);
  klib::write_rec(out, "(2X,A23,2X,A6,F13.3,2X,A6,F9.4)",
                  {"least squares solution:", "chi2 =", ls.chi2, "nrms =", ls.scatter});

  if (robust && p < m) {
    rob = ls;
    klib::robust_fit(m, p, a, b, rob.resid, sw, rob.cov, rob.x, w, rejection_factor, rob.rejected, rob.scatter,
                     rob.chi2, klib::kDesignByColumns, fit_options);
    klib::write_rec(out, "(2X,A20,5X,A6,F13.3,2X,A6,F9.4,2X,A5,I4)",
                    {"robust fit solution:", "chi2 =", rob.chi2, "nrms =", rob.scatter, "rej =", rob.rejected});
    have_robust = true;
  }
  return true;
}

}  // namespace rostavi
