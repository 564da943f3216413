// The inverse geodetic problem against GeodSolve (GeographicLib) values on
// both flattenings the suite uses.
#include "lib/helinv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double d2r = std::numbers::pi / 180.0;

struct GeodCase {
  double lat1, lon1, lat2, lon2;  // degrees
  double azi1, azi2, s12;         // GeodSolve -i: azimuths at both ends (direction of travel), metres
};

// GeodSolve -i -e 6378137 1/298.257222101 -p 10
const GeodCase kord_cases[] = {
    {0, 0, 0, 1, 90.0, 90.0, 111319.4907932736},
    {35.0, 139.0, 36.2, 140.5, 45.158172270313912, 46.031437867396711, 190263.9337009435},
    {-33.9, 18.4, -34.1, 18.9, 115.792877109636066, 115.513279005554267, 51243.3297786063},
    {40, -105, -30, 20, 94.924689595063768, 118.143494000552124, 14963029.3345996551},
    {10, 179.5, 10.5, -179.5, 63.126374378481188, 63.304324027931280, 122722.0959593209},
    {34.05, -118.25, 34.12, -118.17, 43.535819800470314, 43.580653589053370, 10714.7068582262},
    {0, 0, 45, 0, 0.0, 0.0, 4984944.3778579962},
    {60, 10, 60, 10.001, 89.999566987298110, 90.000433012701890, 55.8000015726},
    {-89, 0, -89, 90, 134.995636458330523, 45.004363541669470, 157954.9686346075},
};

// GeodSolve -i -e 6378137 1/298.257223563 -p 10
const GeodCase wgs84_cases[] = {
    {35.0, 139.0, 36.2, 140.5, 45.158172269687931, 46.031437866770737, 190263.9337019214},
    {40, -105, -30, 20, 94.924689596089522, 118.143494001004896, 14963029.3346896414},
    {0, 0, 45, 0, 0.0, 0.0, 4984944.3779777437},
};

void check(const GeodCase& c, double f) {
  double faz = -1, baz = -1, s = -1;
  klib::helinv(c.lat1 * d2r, c.lon1 * d2r, c.lat2 * d2r, c.lon2 * d2r, faz, baz, s, f);
  double back = c.azi2 + 180.0;
  if (back >= 360.0) back -= 360.0;
  EXPECT_NEAR(s, c.s12, 2e-4) << c.lat1 << " " << c.lon1 << " " << c.lat2 << " " << c.lon2;
  EXPECT_NEAR(faz, c.azi1 * d2r, 1e-10) << c.lat1 << " " << c.lon1;
  EXPECT_NEAR(baz, back * d2r, 1e-10) << c.lat1 << " " << c.lon1;
}

TEST(Helinv, AgreesWithGeodSolve) {
  for (const auto& c : kord_cases) check(c, klib::kHelinvFlatteningKord);
  for (const auto& c : wgs84_cases) check(c, klib::kHelinvFlatteningWgs84);
}

TEST(Helinv, TheFlatteningIsUsed) {
  // The two ellipsoids differ by 0.1 mm over this line (GeodSolve, above).
  double f1 = 0, b1 = 0, s1 = 0, f2 = 0, b2 = 0, s2 = 0;
  klib::helinv(0.0, 0.0, 45 * d2r, 0.0, f1, b1, s1, klib::kHelinvFlatteningKord);
  klib::helinv(0.0, 0.0, 45 * d2r, 0.0, f2, b2, s2, klib::kHelinvFlatteningWgs84);
  EXPECT_NEAR(s2 - s1, 4984944.3779777437 - 4984944.3778579962, 1e-6);
}

TEST(Helinv, EquatorDegreeGivesEastAndWest) {
  double faz = 0, baz = 0, s = 0;
  klib::helinv(0.0, 0.0, 0.0, d2r, faz, baz, s);
  EXPECT_NEAR(faz, std::numbers::pi / 2, 1e-14);
  EXPECT_NEAR(baz, 3 * std::numbers::pi / 2, 1e-14);
}

TEST(Helinv, DegenerateLinesStayFinite) {
  // Coincident points: distance 0. Exact and near antipodes, where the
  // iteration does not settle: a finite answer after a bounded number of
  // iterations, near the half meridian (GeodSolve: 19980799.8 m to
  // 20003931.5 m for these lines).
  double faz = -1, baz = -1, s = -1;
  klib::helinv(0.6, 2.0, 0.6, 2.0, faz, baz, s);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(faz, 0.0);
  EXPECT_DOUBLE_EQ(baz, std::numbers::pi);

  for (double dlon : {180.0, 179.5, 179.9, 179.99, 179.999}) {
    klib::helinv(0.0, 0.0, dlon == 180.0 ? 0.0 : 0.001 * d2r, dlon * d2r, faz, baz, s);
    EXPECT_TRUE(std::isfinite(s) && std::isfinite(faz) && std::isfinite(baz)) << dlon;
    EXPECT_GT(s, 1.99e7) << dlon;
    EXPECT_LT(s, 2.01e7) << dlon;
    EXPECT_GE(faz, 0.0);
    EXPECT_LT(faz, 2 * std::numbers::pi);
  }
}

}  // namespace
