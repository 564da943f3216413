// The east-north-up rotation and the datum's e^2.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "lib/datum.hpp"
#include "lib/enu.hpp"

namespace {

TEST(EnuRotation, AxesAtHandPickedPointsAndOrthonormal) {
  const double d = std::numbers::pi / 180.0;
  struct Case {
    double lat, lon;
    klib::Enu want;
  } cases[] = {
      // On the equator at longitude 0: east is +Y, north +Z, up +X.
      {0.0, 0.0, {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}},
      // At the north pole, longitude 90: east is -X, north -Y, up +Z.
      {90 * d, 90 * d, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}},
      // Latitude 45, longitude 0: north (-1, 0, 1)/sqrt 2, up (1, 0, 1)/sqrt 2.
      {45 * d, 0.0, {{{0, 1, 0}, {-std::sqrt(0.5), 0, std::sqrt(0.5)}, {std::sqrt(0.5), 0, std::sqrt(0.5)}}}},
  };
  for (const Case& c : cases) {
    const klib::Enu r = klib::enu_rotation(c.lat, c.lon);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], c.want[i][j], 1e-15) << c.lat << " " << c.lon;
  }
  // R R' = I anywhere.
  const klib::Enu r = klib::enu_rotation(-33.9 * d, 151.2 * d);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += r[i][k] * r[j][k];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
    }
}

TEST(Datum, FirstEccentricitySquared) {
  // The WGS84 e^2 as published: 6.69437999014e-3.
  EXPECT_NEAR(klib::Datum{}.e2(), 6.69437999014e-3, 1e-14);
}

}  // namespace
