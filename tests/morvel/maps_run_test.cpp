// morvel on the strain-map example (examples/morvel/maps.drv): five sites in
// one job of two type-33 files, writing the velocity map, the SINEX file and
// the strain and gamma maps over Delaunay triangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"
#include "tests/support/sinex_compare.hpp"

namespace {

const std::vector<std::string> inputs = {"maps.drv",      "maps_qob.lst", "maps_param.lst", "maps_sites.lst",
                                         "maps_strain.lst", "maps.net",   "maps.hdr",       "maps1.qob",
                                         "maps2.qob"};

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / "morvel/fixtures/maps" / name);
}

// The creation time of the SINEX header line (columns 16-27).
std::string masked_sinex(std::string text) {
  if (text.size() > 27) text.replace(15, 12, "YY:DDD:SSSSS");
  return text;
}

struct MapsRun {
  testsupport::ProgramRun run;
  testsupport::RunResult r;
  MapsRun() {
    for (const auto& f : inputs) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
    r = run.run("morvel", {"maps.drv"});
  }
};

// One triangle as the independent fit sees it (make_maps_example.py): the
// corners from scipy.spatial.Delaunay on (longitude, latitude), the mean
// position, and per quantity the value and its sigma: strains in ppm (mm/km),
// angles in degrees. The displacements are the second file's positions (the
// state at the job epoch) less the apriori ones, fitted exactly by a uniform
// gradient on offsets from GeographicLib's GeodSolve; sigmas are J Q J' with
// 5 mm per coordinate.
struct Triangle {
  const char* name;
  double lat, lon;
  double eps1, s_eps1, eps2, s_eps2, spin, s_spin, theta, s_theta;
  double g1, s_g1, g2, s_g2, gmax, s_gmax, psi, s_psi, dil, s_dil;
};

const Triangle triangles[] = {
    {"MAPA_GPS-MAPD_GPS-MAPE_GPS", 34.366667, 241.616667, 1.502366e-01, 1.323564e-01, 9.945736e-02, 8.949174e-02,
     -4.482490e-02, 7.988584e-02, 4.868699e+00, 9.013764e+01, 5.004768e-02, 1.597717e-01, -8.588432e-03,
     1.597717e-01, 5.077924e-02, 1.597717e-01, 4.986870e+01, 9.013764e+01, 1.248470e-01, 7.988584e-02},
    {"MAPA_GPS-MAPB_GPS-MAPE_GPS", 34.133333, 242.016667, 1.508013e-01, 7.117756e-02, 9.925334e-02, 1.682544e-01,
     -4.566190e-02, 9.134520e-02, 5.336488e+00, 1.015305e+02, 5.065622e-02, 1.826904e-01, -9.546848e-03,
     1.826904e-01, 5.154798e-02, 1.826904e-01, 5.033649e+01, 1.015305e+02, 1.250273e-01, 9.134520e-02},
    {"MAPC_GPS-MAPD_GPS-MAPE_GPS", 34.633333, 241.933333, 1.508404e-01, 7.499900e-02, 9.869634e-02, 1.285025e-01,
     -4.448510e-02, 7.439380e-02, 4.657820e+00, 8.174369e+01, 5.145640e-02, 1.487876e-01, -8.440732e-03,
     1.487876e-01, 5.214410e-02, 1.487876e-01, 4.965782e+01, 8.174369e+01, 1.247684e-01, 7.439380e-02},
    {"MAPB_GPS-MAPC_GPS-MAPE_GPS", 34.400000, 242.333333, 1.512099e-01, 1.125239e-01, 9.839682e-02, 8.627552e-02,
     -4.527007e-02, 7.089623e-02, 4.916976e+00, 7.691375e+01, 5.203712e-02, 1.417925e-01, -9.020132e-03,
     1.417925e-01, 5.281312e-02, 1.417925e-01, 4.991698e+01, 7.691375e+01, 1.248034e-01, 7.089623e-02},
};

// A field of a fixed-column row (0-based start, width).
double col(const std::string& l, std::size_t from, std::size_t width) { return std::stod(l.substr(from, width)); }

// Printed E9.2 values carry three digits; the oracle's values are exact.
void expect_e(double printed, double expected, const std::string& what) {
  EXPECT_NEAR(printed, expected, 6e-3 * std::abs(expected) + 1e-12) << what;
}

// Printed angles (F9.4) against the oracle: within the print and the small
// difference between the two geodesic inverses.
void expect_angle(double printed, double expected, double period, const std::string& what) {
  double d = std::fmod(printed - expected, period);
  if (d > period / 2) d -= period;
  if (d < -period / 2) d += period;
  EXPECT_NEAR(d, 0.0, 2e-3) << what;
}

const Triangle* find_triangle(const std::string& name) {
  for (const Triangle& t : triangles)
    if (name.rfind(t.name, 0) == 0) return &t;
  return nullptr;
}

// The four files, stored from a run and checked by the fits below and by
// hand: the map's velocities are the files' -25, 12, 1 mm/yr within the
// 0.1 mm rounding of the files, with sigma sqrt(2) * 5 mm/yr; the SINEX
// estimates are the second file's positions with its 5 mm sigmas. No
// temporary file is left: the directory holds the inputs and the outputs.
TEST(MorvelRun, MapsExampleFiles) {
  MapsRun m;
  ASSERT_EQ(m.r.status, 0) << m.r.out;
  EXPECT_SAME_TEXT(fixture("morvel.map"), m.run.read_file("maps.map"));
  // Covariance elements against the scale of their matrix: the zero
  // correlations print as rounding noise (1e-26 to 1e-53 beside variances of
  // 2.5e-5) whose digits depend on the BLAS kernel.
  EXPECT_SAME_SINEX(fixture("morvel.snx"), masked_sinex(m.run.read_file("maps.snx")), 1e-9);
  EXPECT_SAME_TEXT(fixture("morvel.str"), m.run.read_file("maps.str"));
  EXPECT_SAME_TEXT(fixture("morvel.gam"), m.run.read_file("maps.gam"));
  EXPECT_EQ(m.run.read_file("maps.warn"), "");

  std::set<std::string> expected(inputs.begin(), inputs.end());
  for (const char* out : {"maps.out", "maps.warn", "maps.map", "maps.snx", "maps.str", "maps.gam"})
    expected.insert(out);
  std::set<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(m.run.dir())) found.insert(e.path().filename().string());
  EXPECT_EQ(found, expected);
}

// Every strain and gamma row against the independent fit, read by the
// columns of its layout; the triangles are scipy's, each listed once.
TEST(MorvelRun, MapsExampleStrainRows) {
  MapsRun m;
  ASSERT_EQ(m.r.status, 0) << m.r.out;
  const auto str = testsupport::lines_of(m.run.read_file("maps.str"));
  const auto gam = testsupport::lines_of(m.run.read_file("maps.gam"));
  ASSERT_EQ(str.size(), 8u);
  ASSERT_EQ(gam.size(), 8u);
  EXPECT_EQ(str[0], "* Strain estimated in Delaunay triangles    5    4 2005.50000000");
  EXPECT_EQ(gam[0], "* Gamma estimated in Delaunay triangles    5    4 2005.50000000");
  EXPECT_EQ(str[1], "* Combine   2 files starting from maps1.qob");

  std::set<std::string> seen;
  for (std::size_t i = 4; i < str.size(); ++i) {
    const std::string& l = str[i];
    ASSERT_EQ(l.size(), 128u) << l;  // 2 F9.4, 6 E9.2, 2 F9.4, then the 27 characters of the name
    const Triangle* t = find_triangle(l.substr(101));
    ASSERT_NE(t, nullptr) << l;
    seen.insert(t->name);
    EXPECT_NEAR(col(l, 0, 10), t->lat, 1e-3) << l;  // the cell centre, on a projection: near the mean
    EXPECT_NEAR(col(l, 10, 10), t->lon, 1e-3) << l;
    const double ppm = 1e-6;  // the strain file is dimensionless
    expect_e(col(l, 20, 10), t->eps1 * ppm, l + " eps1");
    expect_e(col(l, 30, 10), t->s_eps1 * ppm, l + " sigma eps1");
    expect_e(col(l, 40, 10), t->eps2 * ppm, l + " eps2");
    expect_e(col(l, 50, 10), t->s_eps2 * ppm, l + " sigma eps2");
    expect_e(col(l, 60, 10), t->spin * ppm, l + " spin");
    expect_e(col(l, 70, 10), t->s_spin * ppm, l + " sigma spin");
    expect_angle(col(l, 80, 10), t->theta, 180.0, l + " theta");
    EXPECT_NEAR(col(l, 90, 10), t->s_theta, 2e-3) << l;
  }
  EXPECT_EQ(seen.size(), 4u);

  seen.clear();
  for (std::size_t i = 4; i < gam.size(); ++i) {
    const std::string& l = gam[i];
    ASSERT_EQ(l.size(), 168u) << l;  // 2 F9.4, 7 E9.2, F9.4, 4 E9.2, then the name
    const Triangle* t = find_triangle(l.substr(141));
    ASSERT_NE(t, nullptr) << l;
    seen.insert(t->name);
    EXPECT_NEAR(col(l, 0, 10), t->lon, 1e-3) << l;  // longitude first
    EXPECT_NEAR(col(l, 10, 10), t->lat, 1e-3) << l;
    expect_e(col(l, 20, 10), t->g1, l + " gamma1");
    expect_e(col(l, 30, 10), t->s_g1, l + " sigma gamma1");
    expect_e(col(l, 40, 10), t->g2, l + " gamma2");
    expect_e(col(l, 50, 10), t->s_g2, l + " sigma gamma2");
    // cov(gamma1, gamma2) is zero for isotropic sigmas: only its size is printed noise.
    EXPECT_LT(std::abs(col(l, 60, 10)), 1e-10) << l;
    expect_e(col(l, 70, 10), t->gmax, l + " gamma max");
    expect_e(col(l, 80, 10), t->s_gmax, l + " sigma gamma max");
    expect_angle(col(l, 90, 10), t->psi, 90.0, l + " psi");
    expect_e(col(l, 100, 10), t->s_psi, l + " sigma psi");
    expect_e(col(l, 120, 10), t->dil, l + " dilatation");
    expect_e(col(l, 130, 10), t->s_dil, l + " sigma dilatation");
  }
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
