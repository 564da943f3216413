// The strain fit of one polygon and the weighting of its covariance.
//
// data/strain_cases.txt (tools/gen_strain_cases.py) holds velocity fields
// v = v0 + L (x, y) at 3, 6 and 12 sites about a grid node, x and y from
// GeographicLib with f = 1/298.257223563, and numpy's results: L and its
// sigmas from the weighted least squares covariance, the principal rates as
// eigenvalues of the symmetric part, the least-extension azimuth from its
// eigenvector, and every sigma as T C T' (T by central differences).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deform/sarnet/sarnet.hpp"
#include "lib/matrix.hpp"
#include "tests/support/program_run.hpp"

namespace {

struct Case {
  std::string name;
  double lat0 = 0, lon0 = 0, common = 0;
  std::vector<double> lat, lon, ve, vn, se, sn, ren;
  std::vector<double> expect;
};

std::vector<Case> load_cases() {
  std::ifstream is(testsupport::test_dir() / "deform/sarnet/data/strain_cases.txt");
  std::vector<Case> out;
  std::string line, tag;
  Case c;
  int m = 0;
  while (std::getline(is, line)) {
    std::istringstream ls(line);
    ls >> tag;
    if (tag == "case") {
      c = Case{};
      ls >> c.name >> m >> c.lat0 >> c.lon0 >> c.common;
    } else if (tag == "site") {
      double v[7];
      for (double& x : v) ls >> x;
      c.lat.push_back(v[0]), c.lon.push_back(v[1]), c.ve.push_back(v[2]), c.vn.push_back(v[3]);
      c.se.push_back(v[4]), c.sn.push_back(v[5]), c.ren.push_back(v[6]);
    } else if (tag == "expect") {
      double x;
      while (ls >> x) c.expect.push_back(x);
    } else if (tag == "end") {
      out.push_back(c);
    }
  }
  return out;
}

// The packed 2m x 2m covariance (mm^2) of a case.
std::vector<double> case_cov(const Case& c) {
  const int m = static_cast<int>(c.lat.size());
  std::vector<double> cov(klib::packed_size(2 * m), 0.0);
  for (int a = 1; a <= 2 * m; ++a)
    for (int b = a; b <= 2 * m; ++b) {
      const int sa = (a - 1) / 2, sb = (b - 1) / 2;
      const bool ea = a % 2 == 1, eb = b % 2 == 1;
      double v = 0.0;
      if (sa == sb) {
        if (a == b) v = ea ? c.se[sa] * c.se[sa] : c.sn[sa] * c.sn[sa];
        else v = c.se[sa] * c.sn[sa] * c.ren[sa];
      }
      if (ea == eb) v += c.common;
      cov[klib::packed_index(a, b)] = v;
    }
  return cov;
}

void expect_rel(double expected, double actual, double tol, const std::string& what) {
  EXPECT_NEAR(actual, expected, tol * std::max(1.0, std::abs(expected))) << what;
}

TEST(Strain, FitAndDerivedRatesEqualNumpy) {
  const std::vector<Case> cases = load_cases();
  ASSERT_EQ(cases.size(), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int m = static_cast<int>(c.lat.size());
    std::vector<std::string> names(static_cast<std::size_t>(m), "SITE_GPS");
    std::vector<double> cov = case_cov(c);
    sarnet::StrainResult r;
    ASSERT_TRUE(sarnet::strain(c.lat, c.lon, names, c.ve, c.vn, cov, c.lat0, c.lon0, 1, r));
    const std::vector<double>& e = c.expect;
    ASSERT_EQ(e.size(), 25u);
    const double tol = 2e-6;
    for (int k = 0; k < 4; ++k) {
      expect_rel(e[k], r.l[k + 2], tol, std::string("L").append(std::to_string(k)));
      expect_rel(e[4 + k], std::sqrt(r.cov[klib::packed_index(k + 3, k + 3)]), tol, std::string("sigma L").append(std::to_string(k)));
    }
    expect_rel(e[8], r.eps1, tol, "eps1");
    expect_rel(e[9], r.seps1, 1e-5, "sigma eps1");
    expect_rel(e[10], r.eps2, tol, "eps2");
    expect_rel(e[11], r.seps2, 1e-5, "sigma eps2");
    // theta: the azimuth of the least-extension axis, up to half turns
    const double dtheta = std::remainder(r.theta - e[12], 180.0);
    EXPECT_NEAR(dtheta, 0.0, 1e-5) << r.theta << " " << e[12];
    expect_rel(e[13], r.stheta, 1e-5, "sigma theta");
    expect_rel(e[14], r.gam, tol, "gamma");
    expect_rel(e[15], r.sgam, 1e-5, "sigma gamma");
    expect_rel(e[16], r.omega, tol, "omega");
    expect_rel(e[17], r.somega, 1e-5, "sigma omega");
    expect_rel(e[18], r.dil, tol, "dilatation");
    expect_rel(e[19], r.sdil, 1e-5, "sigma dilatation");
    expect_rel(e[20], r.gam1, tol, "gamma1");
    expect_rel(e[21], r.sgam1, 1e-5, "sigma gamma1");
    expect_rel(e[22], r.gam2, tol, "gamma2");
    expect_rel(e[23], r.sgam2, 1e-5, "sigma gamma2");
    EXPECT_NEAR(r.cov12, e[24], 1e-5 * e[21] * e[23]) << "cov gamma1 gamma2";
    // psi differs from theta by 45 degrees, so their sigmas are equal
    EXPECT_NEAR(std::remainder(r.psi - r.theta - 45.0, 90.0), 0.0, 1e-9);
    EXPECT_NEAR(r.spsi, r.stheta, 1e-9 * r.stheta);
    // a triangle is an exact fit
    if (m == 3) {
      EXPECT_NEAR(r.chi2, 0.0, 1e-12);
    }
  }
}

TEST(Strain, PureRotationHasNoShearAndNoDilatation) {
  // ve = -w y, vn = w x (w counterclockwise, mm/yr/km) at four sites about the node.
  const double w = 0.25;
  const std::vector<double> lat = {34.6, 34.4, 34.5, 34.55}, lon = {242.0, 242.05, 242.2, 241.8};
  std::vector<double> ve, vn;
  std::vector<std::string> names(4, "SITE_GPS");
  std::vector<double> cov(klib::packed_size(8), 0.0);
  for (int k = 1; k <= 8; ++k) cov[klib::packed_index(k, k)] = 1.0;
  // x, y (km) of each site from the node, GeographicLib (f = 1/298.257223563)
  const double X[4] = {0.0, 4.597477347, 18.367984314, -18.357013320};
  const double Y[4] = {11.093235905, -11.091918745, 0.018157972, 5.564750007};
  for (int k = 0; k < 4; ++k) {
    ve.push_back(-w * Y[k] / 1000.0);
    vn.push_back(w * X[k] / 1000.0);
  }
  sarnet::StrainResult r;
  ASSERT_TRUE(sarnet::strain(lat, lon, names, ve, vn, cov, 34.5, 242.0, 1, r));
  EXPECT_NEAR(r.gam, 0.0, 1e-6);
  EXPECT_NEAR(r.dil, 0.0, 1e-6);
  EXPECT_NEAR(r.omega, -w, 1e-6);
  EXPECT_NEAR(r.eps1, 0.0, 1e-6);
  EXPECT_NEAR(r.eps2, 0.0, 1e-6);
}

TEST(Strain, FieldWithoutShearHasFiniteSigmasAndZeroAzimuths) {
  // All velocities zero: the gradient is exactly zero, so there is no shear
  // and every direction is principal. The azimuths are 0, the shear terms drop
  // out of the sigmas (the principal rates take the dilatation's), no NaN.
  const std::vector<double> lat = {34.6, 34.4, 34.5, 34.55}, lon = {242.0, 242.05, 242.2, 241.8};
  const std::vector<double> v(4, 0.0);
  std::vector<std::string> names(4, "SITE_GPS");
  std::vector<double> cov(klib::packed_size(8), 0.0);
  for (int k = 1; k <= 8; ++k) cov[klib::packed_index(k, k)] = 1.0;
  sarnet::StrainResult r;
  ASSERT_TRUE(sarnet::strain(lat, lon, names, v, v, cov, 34.5, 242.0, 1, r));
  EXPECT_EQ(r.gam, 0.0);
  for (double x : {r.eps1, r.seps1, r.eps2, r.seps2, r.theta, r.stheta, r.gam, r.sgam, r.psi, r.spsi, r.covgp, r.sdil})
    EXPECT_TRUE(std::isfinite(x));
  EXPECT_EQ(r.theta, 0.0);
  EXPECT_EQ(r.psi, 0.0);
  EXPECT_EQ(r.stheta, 0.0);
  EXPECT_EQ(r.spsi, 0.0);
  EXPECT_EQ(r.sgam, 0.0);
  EXPECT_GT(r.sdil, 0.0);
  EXPECT_DOUBLE_EQ(r.seps1, r.sdil);
  EXPECT_DOUBLE_EQ(r.seps2, r.sdil);
}

TEST(Strain, SingularCovarianceFailsWithTheSubnetMessage) {
  const std::vector<double> lat = {34.6, 34.4, 34.5}, lon = {242.0, 242.05, 242.2};
  std::vector<std::string> names = {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"};
  std::vector<double> v(3, 0.0), cov(klib::packed_size(6), 0.0);
  sarnet::StrainResult r;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(sarnet::strain(lat, lon, names, v, v, cov, 34.5, 242.0, 1, r));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" error in subnet: "), std::string::npos) << out;
  EXPECT_NE(out.find(" AAAA_GPS BBBB_GPS CCCC_GPS"), std::string::npos) << out;
}

// Three sites: A on the node, B 11093.235905 m north of it, C 77656.484820 m
// north (GeographicLib), d = 20 km, so C's distance is capped at 3d.
sarnet::Run weighting_run(int W) {
  sarnet::Run run;
  run.opt.weighting = W;
  run.chara.dist = 20000.0;
  const double lats[3] = {34.5, 34.6, 35.2};
  for (int k = 0; k < 3; ++k) {
    sarnet::Site s;
    s.name = "SITE_GPS";
    s.lat = lats[k] * sarnet::deg2rad;
    s.lon = 242.0 * sarnet::deg2rad;
    run.sites.s.push_back(s);
  }
  run.sites.count = 3;
  // Full covariance (m^2): element (i, j) = 1e-6 (1 + [i == j]) so every
  // element is known.
  std::vector<double> p(klib::packed_size(9));
  for (int j = 1; j <= 9; ++j)
    for (int i = 1; i <= j; ++i) p[klib::packed_index(i, j)] = 1e-6 * (i == j ? 2.0 : 1.0);
  for (int k = 0; k < 3; ++k) run.obs.add(0.0, 0.0);
  run.obs.set_full(p);
  run.chara.area = {1e8, 5e8, 1e10};
  return run;
}

TEST(Strain, WeightingFactorsByHand) {
  const int sites[3] = {1, 2, 3};
  const double d = 20000.0;
  const double r[3] = {0.0, 11093.235905, 3 * d};
  const double A[3] = {1e8, 5e8, std::acos(-1.0) * d * d};  // C's area capped at pi d^2
  for (int W : {1, 2, 3, 4}) {
    SCOPED_TRACE(W);
    const sarnet::Run run = weighting_run(W);
    const std::vector<double> cov = sarnet::polygon_covariance(run, sites, 34.5, 242.0);
    ASSERT_EQ(cov.size(), klib::packed_size(6));
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b <= a; ++b) {
        double f = 1.0;
        if (W == 3) f = std::exp((r[a] * r[a] + r[b] * r[b]) / (2 * d * d));
        if (W == 4) f = std::exp(-(A[a] + A[b]) / (std::acos(-1.0) * d * d));
        // east-east and north-east elements of corners a, b
        const double ee = cov[klib::packed_index_sym(2 * b + 1, 2 * a + 1)];
        const double ne = cov[klib::packed_index_sym(2 * a + 2, 2 * b + 1)];
        const double base = a == b ? 2.0 : 1.0;
        EXPECT_NEAR(ee, f * base, 1e-6 * f) << a << b;
        EXPECT_NEAR(ne, f, 1e-6 * f) << a << b;
      }
  }
}

}  // namespace

namespace {

TEST(Strain, RobustRefitOnlyAboveThreeCornersAndItDownweightsAnOutlier) {
  std::vector<Case> cases = load_cases();
  // three corners: method 2 changes nothing
  {
    const Case& c = cases[0];
    std::vector<std::string> names(3, "SITE_GPS");
    sarnet::StrainResult a, b;
    std::vector<double> cov = case_cov(c);
    ASSERT_TRUE(sarnet::strain(c.lat, c.lon, names, c.ve, c.vn, cov, c.lat0, c.lon0, 1, a));
    cov = case_cov(c);
    ASSERT_TRUE(sarnet::strain(c.lat, c.lon, names, c.ve, c.vn, cov, c.lat0, c.lon0, 2, b));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(a.l[k], b.l[k]);
  }
  // twelve corners, one east value off by 20 mm/yr: the robust fit lands
  // nearer the true gradient than least squares
  Case c = cases[2];
  c.ve[4] += 0.020;
  std::vector<std::string> names(12, "SITE_GPS");
  sarnet::StrainResult ls, rb;
  std::vector<double> cov = case_cov(c);
  ASSERT_TRUE(sarnet::strain(c.lat, c.lon, names, c.ve, c.vn, cov, c.lat0, c.lon0, 1, ls));
  cov = case_cov(c);
  ASSERT_TRUE(sarnet::strain(c.lat, c.lon, names, c.ve, c.vn, cov, c.lat0, c.lon0, 2, rb));
  double err_ls = 0, err_rb = 0;
  for (int k = 0; k < 4; ++k) {
    err_ls += std::abs(ls.l[k + 2] - c.expect[k]);
    err_rb += std::abs(rb.l[k + 2] - c.expect[k]);
  }
  EXPECT_LT(err_rb, 0.2 * err_ls) << err_rb << " " << err_ls;
}

}  // namespace
