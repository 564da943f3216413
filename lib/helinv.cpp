/*
 * Solves for the azimuths and the distance in one pass from top to bottom: the latitudes are moved
 * to an auxiliary sphere, the longitude difference on it is iterated until it settles, and the arc
 * found there is scaled to metres. Both angles are folded into one turn at the end. Nothing is
 * kept between calls.
 */
#include "lib/constants.hpp"
#include "lib/helinv.hpp"

#include <cmath>

namespace klib {

namespace {

// Angle reduced to [0, 2 pi).
double azimuth(double a) {
  // fmod keeps the sign of its argument, so a negative angle still needs one turn added.
  a = std::fmod(a, two_pi);
  if (a < 0.0) a += two_pi;
  // A tiny negative angle such as -1e-20 plus 2 pi rounds to 2 pi itself, which the half-open
  // range excludes.
  if (a >= two_pi) a = 0.0;
  return a;
}

}  // namespace

void helinv(double lat1, double lon1, double lat2, double lon2, double& faz, double& baz, double& dist,
            double flattening) {
  const double a = kHelinvSemiMajor;
  const double ba = 1.0 - flattening;  // b/a
  const double b = a * ba;
  const double ep2 = (1.0 - ba * ba) / (ba * ba);  // second eccentricity squared

  // Reduced latitudes: the flattening is absorbed here, so the loop can use spherical
  // trigonometry.
  const double u1 = std::atan(ba * std::tan(lat1));
  const double u2 = std::atan(ba * std::tan(lat2));
  const double su1 = std::sin(u1), cu1 = std::cos(u1);
  const double su2 = std::sin(u2), cu2 = std::cos(u2);
  const double l = lon2 - lon1;

  // The difference enters only through sine and cosine, so it needs no folding: 179 to -179
  // degrees gives -358, which acts as 2.
  double lambda = l;
  double sin_sigma = 0.0, cos_sigma = 1.0, sigma = 0.0, cos2_alpha = 1.0, cos_2sm = 0.0;
  double sin_lambda = 0.0, cos_lambda = 1.0;
  for (int it = 0; it < kHelinvMaxIterations; ++it) {
    sin_lambda = std::sin(lambda);
    cos_lambda = std::cos(lambda);
    const double t1 = cu2 * sin_lambda;
    const double t2 = cu1 * su2 - su1 * cu2 * cos_lambda;
    sin_sigma = std::sqrt(t1 * t1 + t2 * t2);
    cos_sigma = su1 * su2 + cu1 * cu2 * cos_lambda;
    // The sine is zero for antipodal points too; the sign of the cosine tells the two cases apart.
    if (sin_sigma == 0.0 && cos_sigma > 0.0) {  // the same point
      faz = 0.0;
      baz = pi;
      dist = 0.0;
      return;
    }
    sigma = std::atan2(sin_sigma, cos_sigma);
    // An exactly antipodal pair has no defined plane: take the meridian.
    const double sin_alpha = sin_sigma > 0.0 ? cu1 * cu2 * sin_lambda / sin_sigma : 0.0;
    cos2_alpha = 1.0 - sin_alpha * sin_alpha;
    cos_2sm = cos2_alpha > 0.0 ? cos_sigma - 2.0 * su1 * su2 / cos2_alpha : 0.0;  // equatorial line: 0
    const double c = flattening / 16.0 * cos2_alpha * (4.0 + flattening * (4.0 - 3.0 * cos2_alpha));
    const double previous = lambda;
    lambda = l + (1.0 - c) * flattening * sin_alpha *
                     (sigma + c * sin_sigma * (cos_2sm + c * cos_sigma * (-1.0 + 2.0 * cos_2sm * cos_2sm)));
    // 5e-15 radians is about 3e-8 m on the equator.
    if (std::abs(lambda - previous) <= 5e-15) break;
  }

  const double u2sq = cos2_alpha * ep2;
  const double aa = 1.0 + u2sq / 16384.0 * (4096.0 + u2sq * (-768.0 + u2sq * (320.0 - 175.0 * u2sq)));
  const double bb = u2sq / 1024.0 * (256.0 + u2sq * (-128.0 + u2sq * (74.0 - 47.0 * u2sq)));
  const double delta_sigma =
      bb * sin_sigma *
      (cos_2sm + bb / 4.0 *
                     (cos_sigma * (-1.0 + 2.0 * cos_2sm * cos_2sm) -
                      bb / 6.0 * cos_2sm * (-3.0 + 4.0 * sin_sigma * sin_sigma) * (-3.0 + 4.0 * cos_2sm * cos_2sm)));
  // With flattening 0 the series give aa = 1 and bb = 0, and this becomes radius times arc.
  dist = b * aa * (sigma - delta_sigma);

  // The loop changed lambda after taking these, so they are taken again for the final value.
  sin_lambda = std::sin(lambda);
  cos_lambda = std::cos(lambda);
  faz = azimuth(std::atan2(cu2 * sin_lambda, cu1 * su2 - su1 * cu2 * cos_lambda));
  // Direction of travel at point 2, turned round.
  baz = azimuth(std::atan2(cu1 * sin_lambda, -su1 * cu2 + cu1 * su2 * cos_lambda) + pi);
}

}  // namespace klib
