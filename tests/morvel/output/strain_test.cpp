// morvel's strain in a cell against the numpy oracle (tests/morvel/data/
// strain_cells.txt, sites placed with GeodSolve), the mended degenerate
// cells, the cell maps of calstr and the triangulation with morvel's limits.
#include "morvel/output/strain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/morvel/output/result_world.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::HandParam;
using testsupport::ResultWorld;
constexpr double d2r = 0.017453292519943295;

struct Cell {
  std::string name;
  double lat0 = 0, lon0 = 0;
  std::vector<double> lat, lon, e, n, cov, expect;
};

std::vector<double> numbers(std::istringstream& is) {
  std::vector<double> v;
  double d = 0;
  while (is >> d) v.push_back(d);
  return v;
}

std::vector<Cell> oracle() {
  std::ifstream in(testsupport::test_dir().string() + "/morvel/data/strain_cells.txt");
  EXPECT_TRUE(in);
  std::vector<Cell> cells;
  std::string line, word;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    is >> word;
    if (word == "cell") {
      Cell c;
      int n = 0;
      is >> c.name >> n >> c.lat0 >> c.lon0;
      for (int i = 0; i < n && std::getline(in, line); ++i) {
        std::istringstream cs(line);
        double a = 0, b = 0, e = 0, nn = 0;
        cs >> a >> b >> e >> nn;
        c.lat.push_back(a);
        c.lon.push_back(b);
        c.e.push_back(e);
        c.n.push_back(nn);
      }
      cells.push_back(c);
    } else if (word == "cov") {
      cells.back().cov = numbers(is);
    } else if (word == "expect") {
      cells.back().expect = numbers(is);
    }
  }
  return cells;
}

std::string site(int i) { return "S" + std::to_string(100 + i) + "_GPS"; }

// A world whose sites are the cell's, each with an X, Y, Z triple whose state
// is the apriori position carried dt years plus the cell's displacement
// turned from east, north into X, Y, Z.
ResultWorld cell_world(const Cell& c, double dt, std::vector<morvel::StrainSite>& cell) {
  ResultWorld w;
  const int n = static_cast<int>(c.lat.size());
  std::vector<std::string> names;
  std::vector<std::array<double, 3>> geo;
  std::vector<HandParam> plist;
  std::vector<double> apr;
  for (int i = 0; i < n; ++i) {
    names.push_back(site(i));
    geo.push_back({c.lat[static_cast<std::size_t>(i)], c.lon[static_cast<std::size_t>(i)], 100.0});
    for (int k = 1; k <= 3; ++k) {
      plist.push_back({site(i) + " " + std::string(1, static_cast<char>('W' + k)), k});
      apr.push_back(10.0 * k + 0.5 * i);  // small: the displacements keep their digits
    }
  }
  w.set_sites(names, geo);
  w.set_params(plist, apr, {});
  for (int i = 1; i <= n; ++i) {
    const double lat = c.lat[static_cast<std::size_t>(i - 1)] * d2r, lon = c.lon[static_cast<std::size_t>(i - 1)] * d2r;
    double v[3];
    for (int k = 1; k <= 3; ++k) {
      v[k - 1] = 0.01 * k - 0.005 * i;
      morvel::site_value(w.sites.vel_xyz, w.sites.room, k, i) = v[k - 1];
    }
    double dx = 0, dy = 0, dz = 0;
    klib::sph_ca(lat, lon, c.e[static_cast<std::size_t>(i - 1)] / 1000.0, c.n[static_cast<std::size_t>(i - 1)] / 1000.0,
                 0.0, dx, dy, dz, 1);
    const double d[3] = {dx, dy, dz};
    for (int k = 1; k <= 3; ++k) {
      const int q = 3 * (i - 1) + k;
      klib::at1(w.active.x, q) = klib::at1(w.params.apr, q) + dt * v[k - 1] + d[k - 1];
    }
  }
  cell.clear();
  for (int s = 1; s <= n; ++s) {
    morvel::StrainSite ss;
    EXPECT_TRUE(morvel::strain_site(w.tables(), s, ss));
    cell.push_back(ss);
  }
  return w;
}

double mod_diff(double a, double b, double period) {
  double d = std::fmod(a - b, period);
  if (d > period / 2) d -= period;
  if (d < -period / 2) d += period;
  return d;
}

TEST(StrainCor, UniformFieldsAgreeWithNumpy) {
  const auto cells = oracle();
  ASSERT_EQ(cells.size(), 4u);
  for (const Cell& c : cells) {
    for (const double dt : {0.0, 3.25}) {  // cumulative (time argument 0) and residual strain
      std::vector<morvel::StrainSite> cell;
      const ResultWorld w = cell_world(c, dt, cell);
      std::vector<double> cov = c.cov;
      std::ostringstream log;
      const klib::StrainFit f = morvel::strain_cor(w.tables(), cell, cov, dt, 2, c.lon0, c.lat0, log);
      ASSERT_EQ(f.error, 0) << c.name;
      EXPECT_EQ(log.str(), "");
      const auto& e = c.expect;
      ASSERT_EQ(e.size(), 26u);
      // The gradients come back to rounding (the displacements pass through
      // metres and X, Y, Z: about 1e-9 mm over tens of km).
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(f.x[static_cast<std::size_t>(k)], e[static_cast<std::size_t>(k)], 1e-8) << c.name << k;
      auto near = [&](double got, double want, double scale, const char* what) {
        EXPECT_NEAR(got, want, 1e-6 * scale + 1e-12) << c.name << " " << what;
      };
      const double es = std::abs(e[6]) + std::abs(e[8]) + 1e-3;
      near(f.eps1 * 1e6, e[6], es, "eps1");
      near(f.sig_eps1 * 1e6, e[7], e[7], "sig eps1");
      near(f.eps2 * 1e6, e[8], es, "eps2");
      near(f.sig_eps2 * 1e6, e[9], e[9], "sig eps2");
      // The quarter turn added to the angles is pi/2 in single precision:
      // 4.4e-8 rad (2.5e-6 degrees) short.
      constexpr double angle_tol = 4e-6;
      EXPECT_NEAR(mod_diff(f.theta, e[10], 180.0), 0.0, angle_tol) << c.name;
      near(f.sig_theta, e[11], e[11], "sig theta");
      near(f.spin * 1e6, e[12], 1.0, "spin");
      near(f.sig_spin * 1e6, e[13], e[13], "sig spin");
      near(f.gamma1, e[14], 1.0, "gamma1");
      near(f.sig_gamma1, e[15], e[15], "sig gamma1");
      near(f.gamma2, e[16], 1.0, "gamma2");
      near(f.sig_gamma2, e[17], e[17], "sig gamma2");
      near(f.cov_gamma12, e[18], std::abs(e[18]) + e[15] * e[17], "cov12");
      near(f.gmax, e[19], es, "gmax");
      near(f.sig_gmax, e[20], e[20], "sig gmax");
      EXPECT_NEAR(mod_diff(f.psi, e[21], 90.0), 0.0, angle_tol) << c.name;
      near(f.sig_psi, e[22], e[22], "sig psi");
      near(f.cov_gmax_psi, e[23], std::abs(e[23]) + e[20] * e[22], "cov gmax psi");
      near(f.dilatation, e[24], es, "dilatation");
      near(f.sig_dilatation, e[25], e[25], "sig dilatation");
      // Identities of the principal values.
      EXPECT_NEAR(f.gmax * 1e-6, f.eps1 - f.eps2, 1e-18 + 1e-12 * f.gmax * 1e-6);
      EXPECT_NEAR(f.sig_psi, f.sig_theta, 1e-9 * f.sig_theta);
      EXPECT_NEAR(f.chi2, 0.0, 1e-9) << c.name;
    }
  }
}

TEST(StrainCor, UniformDisplacementGivesZerosWithoutNan) {
  Cell c = oracle()[1];
  for (std::size_t i = 0; i < c.e.size(); ++i) {
    c.e[i] = 4.0;
    c.n[i] = -2.5;
  }
  std::vector<morvel::StrainSite> cell;
  const ResultWorld w = cell_world(c, 1.0, cell);
  std::vector<double> cov = c.cov;
  std::ostringstream log;
  const klib::StrainFit f = morvel::strain_cor(w.tables(), cell, cov, 1.0, 2, c.lon0, c.lat0, log);
  ASSERT_EQ(f.error, 0);
  EXPECT_NEAR(f.x[0], 4.0, 1e-8);
  EXPECT_NEAR(f.x[1], -2.5, 1e-8);
  for (const double v : {f.eps1, f.eps2, f.spin, f.dilatation * 1e-6, f.gmax * 1e-6}) EXPECT_NEAR(v, 0.0, 1e-15);
  // r = 0 up to rounding: the angles are finite, their sigmas too.
  for (const double v : {f.theta, f.psi, f.sig_theta, f.sig_psi, f.sig_gmax, f.cov_gmax_psi, f.sig_eps1})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(f.chi2, 0.0, 1e-9);
}

TEST(StrainCor, ExactlyZeroGradientGivesZeroAnglesAndRows) {
  // Three sites on the centre's meridian and parallel with a diagonal weight:
  // the displacements are equal, the gradient is exactly 0.
  Cell c;
  c.name = "flat";
  c.lat0 = 10.0;
  c.lon0 = 20.0;
  c.lat = {10.0, 10.0, 10.1};
  c.lon = {20.0, 20.1, 20.0};
  c.e = {0.0, 0.0, 0.0};
  c.n = {0.0, 0.0, 0.0};
  c.cov.assign(klib::packed_size(6), 0.0);
  for (int i = 1; i <= 6; ++i) c.cov[klib::packed_index(i, i)] = 1.0;
  std::vector<morvel::StrainSite> cell;
  const ResultWorld w = cell_world(c, 0.0, cell);
  std::vector<double> cov = c.cov;
  std::ostringstream log;
  const klib::StrainFit f = morvel::strain_cor(w.tables(), cell, cov, 0.0, 1, c.lon0, c.lat0, log);
  ASSERT_EQ(f.error, 0);
  EXPECT_EQ(f.gmax, 0.0);
  EXPECT_EQ(f.theta, 0.0);
  EXPECT_EQ(f.psi, 0.0);
  EXPECT_EQ(f.sig_theta, 0.0);
  EXPECT_EQ(f.sig_psi, 0.0);
  EXPECT_EQ(f.cov_gmax_psi, 0.0);
  EXPECT_GT(f.sig_eps1, 0.0);  // the gmax rows are zero, the dilatation rows are not
}

TEST(StrainCor, DegenerateCellsAreSkippedWithTheirNames) {
  struct Case {
    const char* what;
    std::vector<double> lat, lon;
  };
  const Case cases[] = {
      {"two sites", {10.0, 10.1}, {20.0, 20.0}},
      {"collinear sites", {10.0, 10.1, 10.2}, {20.0, 20.0, 20.0}},
  };
  for (const Case& k : cases) {
    Cell c;
    c.lat0 = 10.0;
    c.lon0 = 20.0;
    c.lat = k.lat;
    c.lon = k.lon;
    c.e.assign(k.lat.size(), 1.0);
    c.n.assign(k.lat.size(), 1.0);
    const int m = 2 * static_cast<int>(k.lat.size());
    c.cov.assign(klib::packed_size(m), 0.0);
    for (int i = 1; i <= m; ++i) c.cov[klib::packed_index(i, i)] = 1.0;
    std::vector<morvel::StrainSite> cell;
    const ResultWorld w = cell_world(c, 0.0, cell);
    std::ostringstream log;
    testsupport::CoutCapture quiet;  // the factorisation's own lines
    const klib::StrainFit f = morvel::strain_cor(w.tables(), cell, c.cov, 0.0, 3, c.lon0, c.lat0, log);
    EXPECT_EQ(f.error, 1) << k.what;
    const std::string expect = k.lat.size() == 2 ? "  error in subnet: S100_GPS-S101_GPS           3\n"
                                                 : "  error in subnet: S100_GPS-S101_GPS-S102_GPS           3\n";
    EXPECT_EQ(log.str(), expect) << k.what;
  }
}

}  // namespace

namespace {

std::vector<morvel::StrainSite> grid_sites(int n) {
  std::vector<morvel::StrainSite> v;
  for (int i = 0; i < n; ++i) {
    morvel::StrainSite s;
    s.site = i + 1;
    s.lat = (30.0 + 0.01 * (i % 40) + 0.003 * (i / 40 % 2)) * d2r;
    s.lon = (10.0 + 0.01 * (i / 40)) * d2r;
    v.push_back(s);
  }
  return v;
}

TEST(MorvelDelaunay, CapacityOfElevenHundredSites) {
  std::ostringstream log;
  const auto tri = morvel::delaunay(grid_sites(1100), 1500, log);
  EXPECT_GT(tri.size(), 1000u);
  std::string message;
  std::ostringstream log2;
  try {
    morvel::delaunay(grid_sites(1101), 1500, log2);
  } catch (const klib::Stop& s) {
    message = s.message;
  }
  EXPECT_EQ(message, " in DELAUNAY");
  EXPECT_EQ(log2.str(), "  DELAUNAY: ndim         1101        1500\n");
}

TEST(MorvelDelaunay, CharacteristicAreasAreQuartersOfTheTriangles) {
  // A right triangle at the equator with legs of 0.01 rad: Heron's area with
  // flat sides (east a dlon cos(lat), north a dlat), 2034.0316 km^2 (worked
  // in double precision apart).
  std::vector<morvel::StrainSite> s(4);
  s[0].lat = 0.0, s[0].lon = 0.0;
  s[1].lat = 0.0, s[1].lon = 0.01;
  s[2].lat = 0.01, s[2].lon = 0.0;
  s[3].lat = 1.0, s[3].lon = 1.0;  // in no triangle
  const std::vector<std::array<int, 3>> tri = {{1, 2, 3}};
  const auto area = morvel::chara_area(s, tri, 6378137.0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(area[static_cast<std::size_t>(k)], 508.50789424902, 1e-8);
  EXPECT_EQ(area[3], 0.0);
}

}  // namespace
