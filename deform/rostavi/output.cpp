// rostavi's output: absolute and relative poles with their covariance, and
// the residuals of each plate's sites.
#include <cmath>
#include <iostream>

#include "deform/rostavi/rostavi.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"

namespace rostavi {

namespace {

// Rates stay in radian/year until they are written, where this factor scales them; covariances
// take its square.
constexpr double nano = 1e9;
constexpr double nrad_per_deg_myr = 17.4533;  // nanoradian/year in one degree/million years

// The packed 3 x 3 block of plates k and l (from 0) of the parameter
// covariance, as a full matrix.
std::array<std::array<double, 3>, 3> block(const Solution& s, int k, int l) {
  std::array<std::array<double, 3>, 3> c{};
  // Plates count from 0 but packed rows and columns from 1: with k = 1, l = 2, a = 0, b = 2 the
  // element is row 4, column 9. A diagonal block asks for (b,a) as well as (a,b), hence the
  // symmetric index.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) c[a][b] = s.cov[klib::packed_index_sym(3 * k + a + 1, 3 * l + b + 1)];
  return c;
}

// Plate k owns three consecutive entries of x, read with indices from 1: plate 2 has entries 7 to
// 9.
std::array<double, 3> vector_of(const Solution& s, int k) {
  return {klib::at1(s.x, 3 * k + 1), klib::at1(s.x, 3 * k + 2), klib::at1(s.x, 3 * k + 3)};
}

// Packs the upper triangle column by column: xx, xy, yy, xz, yz, zz. The lower triangle is not
// read, so c must be symmetric.
std::array<double, 6> packed_of(const std::array<std::array<double, 3>, 3>& c) {
  return {c[0][0], c[0][1], c[1][1], c[0][2], c[1][2], c[2][2]};
}

// The rotation vector and its covariance, in nanoradian/year.
void write_vector(std::ostream& out, const std::array<double, 3>& w, const std::array<double, 6>& c) {
  klib::write_rec(out, "(4X,A19,3(2X,F10.3))", {"Pole(xyz)(nano/yr):", w[0] * nano, w[1] * nano, w[2] * nano});
  klib::write_rec(out, "('    Pole(cov):')", {});
  const double f = nano * nano;
  // The format breaks the six values into lines of one, two and three, which shows them as a lower
  // triangle.
  klib::write_rec(out, "(4X,F10.4,/,2X,2(2X,F10.4),/,2X,3(2X,F10.4))",
                  {c[0] * f, c[1] * f, c[2] * f, c[3] * f, c[4] * f, c[5] * f});
}

// A rotation vector of exactly zero (every velocity of the plate zero) has
// no pole: its position and the derivatives of the propagation are undefined.
bool zero_rotation(const std::array<double, 3>& w) { return w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0; }

void write_zero_rotation(std::ostream& out) {
  klib::write_rec(out, "(4X,'zero rotation rate: the pole is undefined')", {});
}

}  // namespace

// Callers test zero_rotation first, because the derivatives below divide by the length of w.
Pole pole_of(const std::array<double, 3>& w, const std::array<double, 6>& c) {
  Pole p;
  double x = w[0], y = w[1], z = w[2], lat = 0.0, lon = 0.0, r = 0.0;
  // Fills lat, lon (radians) and r from x, y, z; the length of a rotation vector is its rate.
  klib::sphxyz(lat, lon, r, x, y, z, 2);
  p.lat = lat * klib::rad2deg;
  p.lon = lon * klib::rad2deg;
  p.omega = r;

  // First-order propagation: J C J' with J the derivatives of latitude,
  // longitude and rate with respect to the vector's components.
  const double rho2 = x * x + y * y, rho = std::sqrt(rho2), r2 = r * r;
  // Rows are latitude, longitude and rate; columns are x, y, z. For w = (3, 0, 4), rho is 3 and r
  // is 5, giving rows (-0.16, 0, 0.12), (0, 1/3, 0) and (0.6, 0, 0.8).
  const double jac[3][3] = {{-x * z / (r2 * rho), -y * z / (r2 * rho), rho / r2},
                            {-y / rho2, x / rho2, 0.0},
                            {x / r, y / r, z / r}};
  const double cf[3][3] = {{c[0], c[1], c[3]}, {c[1], c[2], c[4]}, {c[3], c[4], c[5]}};
  double v[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) v[i][j] += jac[i][k] * cf[k][l] * jac[j][l];
  p.slat = std::sqrt(v[0][0]) * klib::rad2deg;
  p.slon = std::sqrt(v[1][1]) * klib::rad2deg;
  // A correlation has no unit, so the radian values serve without conversion.
  p.corr = v[0][1] / std::sqrt(v[0][0] * v[1][1]);
  p.somega = std::sqrt(v[2][2]);
  return p;
}

void output_pole(std::ostream& out, const FitData& d, const Solution& s, int k) {
  const std::array<double, 3> w = vector_of(s, k);
  const std::array<double, 6> c = packed_of(block(s, k, k));
  write_vector(out, w, c);
  // Only the pole lines are replaced for a zero vector; the residual table below is still written.
  if (zero_rotation(w)) {
    write_zero_rotation(out);
  } else {
    const Pole p = pole_of(w, c);
    klib::write_rec(out, "(4X,A5,4X,A3,3X,A6,6X,A3,3X,A6,3X,A5,2(5X,A5,4X,A6))",
                    {"Pole:", "lat", "s(lat)", "lon", "s(lon)", "corre", "omega", "s(ome)", "omega", "s(ome)"});
    klib::write_rec(out, "(9X,2(2X,F6.2),2(2X,F7.2),2X,F7.4,4(2X,F8.3))",
                    {p.lat, p.slat, p.lon, p.slon, p.corr, p.omega * nano, p.somega * nano,
                     p.omega * nano / nrad_per_deg_myr, p.somega * nano / nrad_per_deg_myr});
  }

  klib::write_rec(out, "(4x,'used data and residuals (mm/year)')", {});
  klib::write_rec(out, "(6X,A4,2(8X,A2),5X,A5,3X,A5,3X,A5,2(6X,A3),2(5X,A4),2(7X,A3))",
                  {"site", "Ve", "Vn", "s(Ve)", "s(Vn)", "corre", "dVe", "dVn", "dVam", "dVaz", "lon", "lat"});
  const double mm = 1000.0;
  for (int i = 1; i <= d.nsites(); ++i) {
    if (klib::at1(d.plate, i) != k) continue;
    // Site i, counted from 1, has its east component in row 2i-1 and north in row 2i: site 3 uses
    // rows 5 and 6.
    const double se = std::sqrt(d.cov[klib::packed_index(2 * i - 1, 2 * i - 1)]);
    const double sn = std::sqrt(d.cov[klib::packed_index(2 * i, 2 * i)]);
    const double corr = d.cov[klib::packed_index(2 * i - 1, 2 * i)] / (se * sn);
    const double de = klib::at1(s.resid, 2 * i - 1) * mm, dn = klib::at1(s.resid, 2 * i) * mm;
    // East comes first in atan2, so the angle runs clockwise from north. A residual due west (de =
    // -1, dn = 0) gives -90, shifted to 270.
    double az = std::atan2(de, dn) * klib::rad2deg;
    if (az < 0.0) az += 360.0;
    klib::write_rec(out, "(4X,A8,2(2X,F8.2),2(1X,F7.2),2X,F7.4,3(1X,F8.2),1X,F9.3,2F10.3)",
                    {klib::at1(d.name, i), klib::at1(d.ve, i) * mm, klib::at1(d.vn, i) * mm, se * mm, sn * mm, corr,
                     de, dn, std::hypot(de, dn), az, klib::at1(d.lon, i) * klib::rad2deg, klib::at1(d.lat, i) * klib::rad2deg});
  }
}

void relative_pole(std::ostream& out, const Solution& s, int i, int j) {
  const std::array<double, 3> wi = vector_of(s, i), wj = vector_of(s, j);
  const std::array<double, 3> w = {wj[0] - wi[0], wj[1] - wi[1], wj[2] - wi[2]};
  const auto cii = block(s, i, i), cjj = block(s, j, j), cij = block(s, i, j);
  std::array<std::array<double, 3>, 3> cf{};
  // Covariance of w_j - w_i. The joint fit correlates the plates, so the cross block is subtracted
  // along with its transpose, which stands for block (j,i). In one dimension, variances 4 and 9
  // with covariance 2 give 9. The sum is symmetric, as packed_of requires.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) cf[a][b] = cjj[a][b] + cii[a][b] - cij[a][b] - cij[b][a];
  const std::array<double, 6> c = packed_of(cf);
  write_vector(out, w, c);
  // Two plates with identical vectors have no relative pole, and nothing more is written for the
  // pair.
  if (zero_rotation(w)) return write_zero_rotation(out);
  const Pole p = pole_of(w, c);
  klib::write_rec(out, "(4X,A5,4X,A3,3X,A6,6X,A3,3X,A6,2(5X,A5,4X,A6))",
                  {"Pole:", "lat", "s(lat)", "lon", "s(lon)", "omega", "s(ome)", "omega", "s(ome)"});
  klib::write_rec(out, "(9X,2(2X,F6.2),2(2X,F7.2),4(2X,F8.4))",
                  {p.lat, p.slat, p.lon, p.slon, p.omega * nano, p.somega * nano, p.omega * nano / nrad_per_deg_myr,
                   p.somega * nano / nrad_per_deg_myr});
}

}  // namespace rostavi
