/*
 * Computes azimuth and chord length between two geodetic positions by converting both to Cartesian
 * and rotating their difference into local axes at the first site.
 */
#include "lib/baseline.hpp"
#include "lib/constants.hpp"

#include <cmath>

namespace klib {

void azmlen(const Datum& datum, double lat1, double lon1, double h1, double lat2, double lon2, double h2,
            double& azimuth, double& length) {
  double x1 = 0.0, y1 = 0.0, z1 = 0.0, x2 = 0.0, y2 = 0.0, z2 = 0.0, rnh = 0.0;
  geoxyz(datum.semi, datum.finv, datum.dx, datum.dy, datum.dz, lat1, lon1, h1, x1, y1, z1, 1, rnh);
  geoxyz(datum.semi, datum.finv, datum.dx, datum.dy, datum.dz, lat2, lon2, h2, x2, y2, z2, 1, rnh);
  const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  const double e = -std::sin(lon1) * dx + std::cos(lon1) * dy;
  const double n = -std::sin(lat1) * std::cos(lon1) * dx - std::sin(lat1) * std::sin(lon1) * dy + std::cos(lat1) * dz;
  const double u = std::cos(lat1) * std::cos(lon1) * dx + std::cos(lat1) * std::sin(lon1) * dy + std::sin(lat1) * dz;
  // Coincident sites give atan2(0, 0), hence azimuth 0 and length 0.
  azimuth = std::atan2(e, n);
  // atan2 is negative for westward baselines: due west, -pi/2 becomes about 3 pi/2.
  if (azimuth < 0.0) azimuth += 2.0 * pi_cut9;
  length = std::sqrt(e * e + n * n + u * u);
}

}  // namespace klib
