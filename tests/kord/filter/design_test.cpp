// Design rows of the quasi-observation types.
#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <numbers>
#include <vector>

#include "kord/filter/design.hpp"
#include "lib/datum.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

namespace {

using obs_test::Fixture;
using Entries = std::vector<std::pair<int, double>>;

using testsupport::pk;

struct DesignFixture : Fixture {
  kord::DesignValues dv;
  kord::DesignTables d = kord::design_tables(*run, dv, std::cout);
  DesignFixture() {
    run->clibrary.c = {std::numbers::pi, 180.0 / std::numbers::pi, std::numbers::pi / 180.0, 206264806.24709636, 0.0};
    d.phs_group = [](int, double) { return 0; };
    for (int p = 1; p <= 18; ++p) run->snrm.x[p - 1] = 0.0;
    for (int s = 1; s <= 3; ++s) {
      run->snrm.x[6 * (s - 1)] = run->sited.x[s - 1];
      run->snrm.x[6 * (s - 1) + 1] = run->sited.y[s - 1];
      run->snrm.x[6 * (s - 1) + 2] = run->sited.z[s - 1];
    }
  }
  // Observations 1..m with values 100 + i and covariance (i, j) = 10 i + j.
  void block(int m) {
    for (int i = 1; i <= m; ++i) {
      run->sltn.obs[i - 1] = 100.0 + i;
      for (int j = i; j <= m; ++j) run->sltn.cov[pk(i, j)] = 10.0 * i + j;
    }
  }
  std::vector<Entries> rows(int neff) const {
    std::vector<Entries> r(static_cast<std::size_t>(neff));
    int k = 0;
    for (int i = 0; i < neff; ++i)
      for (int j = 0; j < run->idxpr.count[i]; ++j, ++k) r[i].push_back({run->idxpr.col[k], dv.v[k]});
    return r;
  }
  void net_flags(std::initializer_list<int> flags) {
    for (int f : flags) run->addp.flag[f - 1] = 1;
    run->addp.n_net = static_cast<int>(flags.size());
    run->live.n_live = 18 + run->addp.n_net;
    d.iframe = 1;
  }
};

TEST(Design, OneSiteNoNetwork) {
  DesignFixture f;
  f.block(3);
  const std::vector<int> sites = {2};
  int neff = -1, nele = -1, ill = 5;
  kord::frm_dsn_mtx(f.d, 33, 1, 1.0, sites, neff, nele, ill);
  EXPECT_EQ(3, neff);
  EXPECT_EQ(3, nele);
  EXPECT_EQ(0, ill);
  const auto r = f.rows(3);
  EXPECT_EQ((Entries{{7, 1.0}}), r[0]);
  EXPECT_EQ((Entries{{9, 1.0}}), r[2]);
  EXPECT_EQ(103.0, f.run->sltn.obs[2]);
}

TEST(Design, DroppedSiteCompactsObservationsAndCovariance) {
  DesignFixture f;
  f.block(9);
  const std::vector<int> sites = {1, -2, 3};
  int neff = 0, nele = 0, ill = 0;
  kord::frm_dsn_mtx(f.d, 33, 3, 0.0, sites, neff, nele, ill);
  EXPECT_EQ(6, neff);
  EXPECT_EQ(107.0, f.run->sltn.obs[3]);          // row 4 is old row 7
  EXPECT_EQ(10.0 * 3 + 7, f.run->sltn.cov[pk(3, 4)]);
  EXPECT_EQ(10.0 * 7 + 9, f.run->sltn.cov[pk(4, 6)]);
  EXPECT_EQ(10.0 * 2 + 2, f.run->sltn.cov[pk(2, 2)]);
  EXPECT_EQ((Entries{{13, 1.0}}), f.rows(6)[3]);
}

TEST(Design, EarthOrientationPartialsOnTheEquatorAndByFiniteDifferences) {
  DesignFixture f;
  f.net_flags({1, 2, 3});  // x, y, z: columns 19, 20, 21
  f.block(6);
  const std::vector<int> sites = {1, 2};  // site 1: equator, longitude 0
  int neff = 0, nele = 0, ill = 0;
  kord::frm_dsn_mtx(f.d, 33, 2, 0.0, sites, neff, nele, ill);
  auto r = f.rows(6);
  const double rho = f.run->clibrary.rad2mas(), R = obs_test::earth_radius;
  // Site 1 (x = R, y = z = 0): X row has no pole entry and no UT1 entry.
  EXPECT_EQ((Entries{{1, 1.0}}), r[0]);
  ASSERT_EQ(2u, r[1].size());  // Y row: UT1 only (z = 0 gives no Y-pole entry)
  EXPECT_EQ(21, r[1][1].first);
  EXPECT_DOUBLE_EQ(R / rho, r[1][1].second);
  ASSERT_EQ(2u, r[2].size());  // Z row: X-pole
  EXPECT_EQ((std::pair<int, double>(19, R / rho)), r[2][1]);

  // Site 2 against the derivatives of a rotation model at table UT1 0:
  // P(xp, yp, u) = R3(u) R1(-yp) R2(xp) x, angles in mas.
  const std::array<double, 3> x0 = {f.run->sited.x[1], f.run->sited.y[1], f.run->sited.z[1]};
  auto model = [&](double xp, double yp, double u) {
    const double a = xp / rho, b = yp / rho, c = u / rho;
    double p[3] = {x0[0] * std::cos(a) - x0[2] * std::sin(a), x0[1], x0[0] * std::sin(a) + x0[2] * std::cos(a)};
    double q[3] = {p[0], p[1] * std::cos(b) + p[2] * std::sin(b), -p[1] * std::sin(b) + p[2] * std::cos(b)};
    return std::array<double, 3>{q[0] * std::cos(c) - q[1] * std::sin(c), q[0] * std::sin(c) + q[1] * std::cos(c),
                                 q[2]};
  };
  const double h = 1.0;  // mas
  for (int i = 0; i < 3; ++i) {
    std::array<double, 3> fd{};
    for (int k = 0; k < 3; ++k) {
      std::array<double, 3> a{}, b{};
      a[k] = h;
      b[k] = -h;
      fd[k] = (model(a[0], a[1], a[2])[i] - model(b[0], b[1], b[2])[i]) / (2 * h);
    }
    std::array<double, 3> got{};
    for (const auto& [c, v] : r[3 + i])
      if (c >= 19) got[c - 19] = v;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fd[k], got[k], 1e-7 * std::abs(fd[k]) + 1e-15) << "row " << i << " kind " << k;
  }

  // A table UT1 of 90 degrees: theta = pi/2, s = 1, c = 0.
  f.run->erp.v[2] = rho * std::numbers::pi / 2;
  f.block(6);
  kord::frm_dsn_mtx(f.d, 33, 2, 0.0, sites, neff, nele, ill);
  r = f.rows(6);
  EXPECT_NEAR(x0[0] / rho, r[3].back().second, 1e-12);       // X row, UT1: (s x - c y)
  EXPECT_NEAR(x0[1] / rho, r[4].back().second, 1e-12);       // Y row, UT1: (s y + c x)
  EXPECT_NEAR(x0[1] / rho, r[5][1].second, 1e-12);           // Z row, X-pole: (s y + c x)
}

TEST(Design, CentreScaleAndPhaseCentreEntries) {
  DesignFixture f;
  f.net_flags({1, 4, 7});  // x, u, s: columns 19, 20, 21
  f.run->phsc1.n_group = 1;
  f.run->live.n_live += 3;  // the phase-centre block is before the network
  f.d.phs_group = [](int s, double) { return s == 2 ? 1 : 0; };
  f.block(3);
  const std::vector<int> sites = {2};
  int neff = 0, nele = 0, ill = 0;
  kord::frm_dsn_mtx(f.d, 33, 1, 0.0, sites, neff, nele, ill);
  const auto r = f.rows(3);
  const double x = f.run->sited.x[1], z = f.run->sited.z[1], rho = f.run->clibrary.rad2mas();
  // X row: position, X-pole, centre X, scale, three phase-centre entries.
  const auto& pj = f.run->pjac.r[1];
  Entries expect = {{7, 1.0}, {22, -z / rho}, {23, 1.0}, {24, 1e-8 * x}, {19, pj[0]}, {20, pj[1]}, {21, pj[2]}};
  ASSERT_EQ(expect.size(), r[0].size());
  for (std::size_t k = 0; k < expect.size(); ++k) {
    EXPECT_EQ(expect[k].first, r[0][k].first);
    EXPECT_DOUBLE_EQ(expect[k].second, r[0][k].second);
  }
  EXPECT_EQ(5u, r[1].size());  // Y row: position, scale, phase centre (no Y-pole or centre Y flag)
}

TEST(Design, TwoSiteRowsAndVelocityRows) {
  DesignFixture f;
  f.block(6);
  const std::vector<int> pairs = {2, 2, 1, 3};
  int neff = 0, nele = 0, ill = 0;
  kord::frm_dsn_mtx(f.d, 37, 2, 0.0, pairs, neff, nele, ill);
  auto r = f.rows(6);
  EXPECT_EQ(6, neff);
  EXPECT_EQ((Entries{{7, 1.0}, {7, -1.0}}), r[0]);  // a site with itself cancels
  EXPECT_EQ((Entries{{3, 1.0}, {15, -1.0}}), r[5]);

  f.block(6);
  f.run->live.site_slot(3, 5) = 0;  // site 3's north velocity... its VY fixed
  const std::vector<int> sites = {1, 3};
  kord::frm_dsn_mtx(f.d, 34, 2, 0.0, sites, neff, nele, ill);
  r = f.rows(neff);
  EXPECT_EQ(5, neff);
  EXPECT_EQ((Entries{{4, 1.0}}), r[0]);
  EXPECT_EQ((Entries{{16, 1.0}}), r[3]);
  EXPECT_EQ((Entries{{18, 1.0}}), r[4]);
  EXPECT_EQ(106.0, f.run->sltn.obs[4]);
}

TEST(Design, EarthOrientationRowsAndCorrections) {
  DesignFixture f;
  f.net_flags({1, 3});  // x and z (UT1): columns 19, 20
  f.run->iomod(kord::io::utpm) = 1;
  f.run->erp.v = {10.0, 20.0, -300.0, 0, 0, 0, 0, 0, 0};
  // One site and three extra entries: X-pole, Y-pole, UT1.
  f.run->erp.n_extra = 3;
  f.run->erp.kind = {1, 2, 3, 0, 0, 0};
  struct Case {
    double ut1, expect;
  };
  for (const Case c : {Case{1500.0, 0.0}, Case{800.0, 800.0}, Case{-250.0, 50.0}}) {
    f.block(6);
    f.run->sltn.obs[3] = 12.0;
    f.run->sltn.obs[4] = 21.0;
    f.run->sltn.obs[5] = c.ut1;
    f.run->sltn.cov[pk(4, 4)] = 1e-20;
    const std::vector<int> sites = {1};
    int neff = 0, nele = 0, ill = 0;
    testsupport::CoutCapture out;
    kord::frm_dsn_mtx(f.d, 33, 1, 0.0, sites, neff, nele, ill);
    EXPECT_NE(std::string::npos, out.text().find("observed PMU correction :"));
    EXPECT_EQ(5, neff);  // the Y-pole row has no selected flag: dropped
    const auto r = f.rows(5);
    EXPECT_EQ((Entries{{19, 1.0}}), r[3]);
    EXPECT_EQ((Entries{{20, 1.0}}), r[4]);
    EXPECT_DOUBLE_EQ(2.0, f.run->sltn.obs[3]);
    EXPECT_DOUBLE_EQ(c.expect, f.run->sltn.obs[4]);
    EXPECT_EQ(100.0, f.run->sltn.cov[pk(4, 4)]);  // variance floor
    EXPECT_EQ(10.0 * 4 + 6, f.run->sltn.cov[pk(4, 5)]);
  }
}

TEST(Design, SphericalRowsGiveTheInnovationAgainstTheState) {
  DesignFixture f;
  // Observed latitude, longitude, radius of site 2, a little off the state.
  double lat = 0, lon = 0, rad = 0;
  double x = f.run->snrm.x[6], y = f.run->snrm.x[7], z = f.run->snrm.x[8];
  klib::sphxyz(lat, lon, rad, x, y, z, 2);
  f.block(3);
  f.run->sltn.obs[0] = lat + 1e-7;
  f.run->sltn.obs[1] = lon - 2e-7;
  f.run->sltn.obs[2] = rad + 0.01;
  const std::vector<int> sites = {2};
  int neff = 0, nele = 0, ill = 0;
  kord::frm_dsn_mtx(f.d, 331, 1, 0.5, sites, neff, nele, ill);
  ASSERT_EQ(3, neff);
  const auto r = f.rows(3);
  const std::array<double, 3> innov = {1e-7, -2e-7, 0.01};
  for (int k = 0; k < 3; ++k) {
    double ax = 0.0;
    for (const auto& [c, v] : r[k]) ax += v * f.run->snrm.x[c - 1];
    EXPECT_NEAR(innov[k], f.run->sltn.obs[k] - ax, 1e-9);
  }
  // Latitude derivative by finite differences along Z.
  const double h = 1.0;
  double la = 0, lo = 0, ra = 0, zp = z + h, zm = z - h, xx = x, yy = y;
  klib::sphxyz(la, lo, ra, xx, yy, zp, 2);
  double lb = 0;
  xx = x;
  yy = y;
  klib::sphxyz(lb, lo, ra, xx, yy, zm, 2);
  EXPECT_NEAR((la - lb) / (2 * h), r[0][2].second, 1e-15);
}

TEST(Design, BlocksWithoutRowsAndFullTables) {
  DesignFixture f;
  int neff = 9, nele = 9, ill = 9;
  const std::vector<int> sites = {1, 2};
  kord::frm_dsn_mtx(f.d, 36, 1, 0.0, sites, neff, nele, ill);
  EXPECT_EQ(0, neff);
  EXPECT_EQ(0, nele);
  // 1101 sites of type 35 need 6606 rows.
  f.run->live.n_eff = 3;
  std::vector<int> many(1101, 1);
  f.run->sltn.obs.resize(7000);
  EXPECT_NE(std::string::npos,
            testsupport::stop_message([&] { kord::frm_dsn_mtx(f.d, 35, 1101, 0.0, many, neff, nele, ill); })
                .find("design rows"));
}

}  // namespace

namespace {

TEST(DesignRows, PackingCheckOfTheCompaction) {
  // Element `place` of kept row neff is element neff (neff - 1) / 2 + place
  // of the packed covariance: (3, 1) is the 4th, (3, 3) the 6th, (1, 1) the 1st.
  struct Case {
    long long running;
    int neff, place;
    bool ok;
  } cases[] = {{4, 3, 1, true}, {6, 3, 3, true}, {1, 1, 1, true}, {5, 3, 1, false}, {0, 1, 1, false}};
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(c.ok, kord::packing_consistent(out, c.running, c.neff, c.place)) << c.running;
    EXPECT_EQ(c.ok, out.str().empty()) << out.str();
    if (!c.ok) {
      EXPECT_EQ(0u, out.str().find(" inconsistency:")) << out.str();
    }
  }
}

}  // namespace
