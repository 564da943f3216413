/*
 * Fills a nine-element Jacobian or rotation, chosen by mode, from one point. Both public overloads
 * only supply ellipsoid constants and hand over to a shared routine that keeps no state. Modes 3
 * and 4 alone use those constants.
 */
#include "lib/getjac.hpp"

#include <cmath>

#include "lib/datum.hpp"

namespace klib {

namespace {

// The ellipsoid of modes 3 and 4: semi-major axis, inverse flattening, e^2
// and 1 - e^2.
struct Ellipsoid {
  double semi, finv, e2, one_e2;
};

void getjac_on(const Ellipsoid& el, double a1, double a2, double a3, std::array<double, 9>& jac, int mode) {
  // Computed before the mode is known: in modes 2 and 4 a1 and a2 are lengths and these four
  // values go unused.
  const double sl = std::sin(a1), cl = std::cos(a1);
  const double sp = std::sin(a2), cp = std::cos(a2);
  const double semi = el.semi;
  switch (mode) {
    case 1: {
      // r and cp are divisors, so the point must lie off the poles and the centre.
      const double r = a3;
      jac = {-sl / (r * cp), cl / (r * cp), 0.0, -sp * cl / r, -sp * sl / r, cp / r,
             cp * cl, cp * sl, sp};
      break;
    }
    case 2: {
      const double x = a1, y = a2, z = a3;
      const double rho = std::sqrt(x * x + y * y);
      const double r = std::sqrt(x * x + y * y + z * z);
      jac = {-y, -x * z / rho, x / r, x, -y * z / rho, y / r, 0.0, rho, z / r};
      break;
    }
    case 3: {
      // The inverse of mode 4 at the geodetic point: latitude derivatives
      // over the meridian radius of curvature, height along the normal.
      const double e2 = el.e2;
      const double one_e2 = el.one_e2;
      const double h = a3;
      const double w = 1.0 - e2 * sp * sp;
      const double n = semi / std::sqrt(w);
      const double nh = n + h;
      // Meridian radius plus height: on the WGS84 equator w is 1, giving 6378137 * 0.99330562,
      // about 6335439 m, before h.
      const double mh = n * one_e2 / w + h;
      jac = {-sl / (nh * cp), cl / (nh * cp), 0.0, -sp * cl / mh, -sp * sl / mh, cp / mh,
             cp * cl, cp * sl, sp};
      break;
    }
    case 4: {
      double x = a1, y = a2, z = a3, lat = 0.0, lon = 0.0, h = 0.0, nh = 0.0;
      geoxyz(semi, el.finv, 0.0, 0.0, 0.0, lat, lon, h, x, y, z, 2, nh);
      // Set again from the arguments, so the longitude column (-y, x, 0) holds the input position
      // whatever the call left in x and y.
      x = a1;
      y = a2;
      const double f = 1.0 / el.finv;
      const double e2 = 2.0 * f - f * f;
      const double s = std::sin(lat), c = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
      const double w = 1.0 - e2 * s * s;
      // With nh as the prime vertical radius N plus height, nh - h is N and d is dN/dlat.
      const double d = (nh - h) * e2 * s * c / w;
      const double ff = (1.0 - e2) + e2 * h / nh;
      jac = {-y, d * c * co - nh * s * co, co * c, x, d * c * so - nh * s * so, so * c,
             0.0, d * (1.0 - e2) * s + c * nh * ff, s};
      break;
    }
    case 5:
      jac = {-sl, cl, 0.0, -sp * cl, -sp * sl, cp, cp * cl, cp * sl, sp};
      break;
    case 6:
      jac = {-sl, -sp * cl, cp * cl, cl, -sp * sl, cp * sl, 0.0, cp, sp};
      break;
    default:
      break;
  }
}

}  // namespace

void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode) {
  // Mode 3 takes e2 and 1 - e2 from here while mode 4 derives e2 from finv, so these constants
  // must change together.
  getjac_on({6378137.0, 298.257223563, 0.0066943799901413165, 0.9933056200098587}, a1, a2, a3, jac, mode);
}

void getjac(double a1, double a2, double a3, std::array<double, 9>& jac, int mode, const Datum& datum) {
  const double e2 = datum.e2();
  getjac_on({datum.semi, datum.finv, e2, 1.0 - e2}, a1, a2, a3, jac, mode);
}

}  // namespace klib
