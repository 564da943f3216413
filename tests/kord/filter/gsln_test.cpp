// The blocks saved around each update and the compatibility checks.
#include <gtest/gtest.h>

#include <iostream>

#include <string>

#include "kord/filter/gsln.hpp"
#include "lib/blas.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

namespace {

using testsupport::pk;

struct GslnFixture : obs_test::Fixture {
  kord::SavedBlocks saved;
  GslnFixture() {
    auto& r = *run;
    r.glbp.w[0] = 3;
    for (int p = 1; p <= 18; ++p) r.snrm.cov[pk(p, p)] = 2.0;
    for (int s = 1; s <= 3; ++s) {
      r.snrm.x[6 * (s - 1)] = r.sited.x[s - 1];
      r.snrm.x[6 * (s - 1) + 1] = r.sited.y[s - 1];
      r.snrm.x[6 * (s - 1) + 2] = r.sited.z[s - 1];
      r.snrm.x[6 * (s - 1) + 3] = r.sited.vx[s - 1];
      r.snrm.x[6 * (s - 1) + 4] = r.sited.vy[s - 1];
      r.snrm.x[6 * (s - 1) + 5] = r.sited.vz[s - 1];
    }
  }
  // Runs the pair of calls around a change of site 1's position block
  // (Cartesian frame): new covariance = old - d, new values = old - q.
  std::string check(std::array<double, 6> d, std::array<double, 3> q) {
    auto& r = *run;
    auto g = kord::gsln_tables(r, std::cout);
    kord::get_gsln(g, saved, 6.0, 0.0, 1, 1);
    for (int j = 1; j <= 3; ++j) {
      r.snrm.x[j - 1] -= q[j - 1];
      for (int i = 1; i <= j; ++i) r.snrm.cov[pk(i, j)] -= d[pk(i, j)];
    }
    testsupport::CoutCapture out;
    kord::get_gsln(g, saved, 6.0, 0.0, 2, 1);
    return out.text();
  }
};

TEST(Gsln, RatiosOnHandWorkedEllipses) {
  struct Case {
    std::array<double, 6> d;
    std::array<double, 3> q;
    std::string expect;  // "" : no incompatibility line
  };
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      // Unit circle: the ratio is the move itself; exactly 5.88 is not reported.
      {{1, 0, 1, 0, 0, 1}, {5.88, 0, 0}, ""},
      {{1, 0, 1, 0, 0, 1}, {5.89, 0, 0}, "   1  AAAA0001:h    5.89"},
      // Vertical: 7.2 exceeds the stored limit.
      {{1, 0, 1, 0, 0, 1}, {0, 0, 7.2}, "   3  AAAA0001:u         7.20"},
      {{1, 0, 1, 0, 0, 1}, {0, 0, 7.19}, ""},
      // Axes a = 2 along X, b = 1 along Y.
      {{4, 0, 1, 0, 0, 1}, {12, 0, 0}, "   1  AAAA0001:h    6.00"},
      {{4, 0, 1, 0, 0, 1}, {0, 6.1, 0}, "   1  AAAA0001:h    6.10"},
      {{4, 0, 1, 0, 0, 1}, {11.7, 0, 0}, ""},
      // The same ellipse turned by 45 degrees.
      {{2.5, 1.5, 2.5, 0, 0, 1}, {12.2 * h, 12.2 * h, 0}, "   1  AAAA0001:h    6.10"},
      {{2.5, 1.5, 2.5, 0, 0, 1}, {6.1 * h, -6.1 * h, 0}, "   1  AAAA0001:h    6.10"},
      {{2.5, 1.5, 2.5, 0, 0, 1}, {11.7 * h, 11.7 * h, 0}, ""},
  };
  for (const auto& c : cases) {
    GslnFixture f;
    const std::string out = f.check(c.d, c.q);
    if (c.expect.empty()) {
      EXPECT_EQ(std::string::npos, out.find("incompatibility")) << out;
    } else {
      EXPECT_NE(std::string::npos, out.find(" incompatibility at" + c.expect)) << out;
    }
    EXPECT_NE(std::string::npos, out.find(" maximum ratio = ")) << out;
  }
}

TEST(Gsln, UnchangedBlocksAndGrowingVariances) {
  GslnFixture f;
  // Nothing changes: no test runs, the maximum ratio stays 0.
  std::string out = f.check({0, 0, 0, 0, 0, 0}, {3, 0, 0});
  EXPECT_NE(std::string::npos, out.find(" maximum ratio =     0.00    6.00")) << out;
  // A position variance that grew is reported; the run goes on.
  GslnFixture g;
  out = g.check({-1, 0, 1, 0, 0, 1}, {0, 0, 0});
  EXPECT_NE(std::string::npos, out.find(" wrong dif_c(C) at: AAAA0001")) << out;
  // A velocity variance that grew stops the run.
  GslnFixture v;
  auto gt = kord::gsln_tables(*v.run, std::cout);
  kord::get_gsln(gt, v.saved, 6.0, 0.0, 1, 1);
  v.run->snrm.cov[pk(4, 4)] += 1.0;
  testsupport::CoutCapture cap;
  EXPECT_EQ("", testsupport::stop_message([&] { kord::get_gsln(gt, v.saved, 6.0, 0.0, 2, 1); }));
  EXPECT_NE(std::string::npos, cap.text().find(" wrong dif_c(V) at: AAAA0001"));
}

TEST(Gsln, LocalFrameSeparateModeAndVelocityOnlySites) {
  GslnFixture f;
  auto& r = *f.run;
  // Site 1 on the equator at longitude 0: east = Y, north = Z, up = X.
  r.snrm.x[0] += 0.3;  // up
  r.snrm.x[1] += 0.1;  // east
  r.snrm.x[2] += 0.2;  // north
  r.snrm.x[3] += 0.004;
  r.snrm.cov[pk(1, 2)] = 0.5;  // X-Y: up-east
  // Site 2 without a position: its velocity still goes to values 4-6 of group 2.
  for (int c = 1; c <= 3; ++c) r.live.site_slot(2, c) = 0;
  r.snrm.x[9] += 0.001;
  auto g = kord::gsln_tables(r, std::cout);
  kord::get_gsln(g, f.saved, 6.0, 0.0, 1);
  EXPECT_NEAR(0.1, f.saved.par[0], 1e-9);
  EXPECT_NEAR(0.2, f.saved.par[1], 1e-9);
  EXPECT_NEAR(0.3, f.saved.par[2], 1e-9);
  EXPECT_NEAR(4.0, f.saved.par[5], 1e-9);  // up velocity, mm/yr
  EXPECT_NEAR(0.5, f.saved.cov[3], 1e-12);   // (east, up)
  EXPECT_NEAR(0.0, f.saved.cov[1], 1e-12);   // (east, north)
  EXPECT_EQ(0.0, f.saved.par[6]);
  EXPECT_NE(0.0, f.saved.par[9]);
  EXPECT_NE(0.0, f.saved.cov[12 + 6]);

  GslnFixture s;
  s.run->iomod(kord::io::soluti) = 2;
  s.run->snrm.x[0] += 0.3;
  auto gs = kord::gsln_tables(*s.run, std::cout);
  kord::get_gsln(gs, s.saved, 6.0, 0.0, 1);
  EXPECT_NEAR(0.3, s.saved.par[3], 1e-9);  // Cartesian dX in value 4
  EXPECT_EQ(2.0, s.saved.cov[6]);
  // The position block is kept in local east, north, up as well: X is up here.
  EXPECT_NEAR(0.0, s.saved.par[0], 1e-12);
  EXPECT_NEAR(0.3, s.saved.par[2], 1e-9);
}

TEST(Gsln, SeparateModeChecksThePosition) {
  // The separate mode used to store the Cartesian block and skip the test:
  // a position that moves 0.3 m against a 0.01 m shrink radius (ratio 30)
  // must be reported as in every other mode.
  GslnFixture s;
  auto& r = *s.run;
  r.iomod(kord::io::soluti) = 2;
  auto g = kord::gsln_tables(r, std::cout);
  kord::get_gsln(g, s.saved, 6.0, 0.0, 1);
  r.snrm.x[0] += 0.3;  // up
  for (int i = 1; i <= 3; ++i) r.snrm.cov[pk(i, i)] -= 1e-4;
  std::ostringstream out;
  auto g2 = kord::gsln_tables(r, out);
  kord::get_gsln(g2, s.saved, 6.0, 0.0, 2);
  EXPECT_NE(std::string::npos, out.str().find(" incompatibility at")) << out.str();
  EXPECT_NE(std::string::npos, out.str().find(":u")) << out.str();
}

TEST(Gsln, NetworkTestsOnlyTheEstimatedTerms) {
  GslnFixture f;
  auto& r = *f.run;
  // One network parameter (X-pole), state index 19, on the network pseudo-site 4.
  r.addp.n_net = 1;
  r.addp.flag[0] = 1;
  r.live.n_live = 19;
  r.live.eff(4) = 4;
  r.snrm.cov[pk(19, 19)] = 2.0;
  r.snrm.cov[pk(20, 20)] = 5.0;  // beyond the live parameters: never read
  auto g = kord::gsln_tables(r, std::cout);
  kord::get_gsln(g, f.saved, 6.0, 0.0, 1, 1);
  r.snrm.x[18] -= 6.5;
  r.snrm.cov[pk(19, 19)] = 1.0;
  r.snrm.cov[pk(20, 20)] = 1.0;
  testsupport::CoutCapture out;
  kord::get_gsln(g, f.saved, 6.0, 0.0, 2, 1);
  EXPECT_NE(std::string::npos, out.text().find(" incompatibility at  19  x,y,ut1:PX")) << out.text();
  EXPECT_EQ(std::string::npos, out.text().find("x,y,ut1:PY")) << out.text();
  EXPECT_NE(std::string::npos, out.text().find(" maximum ratio =     6.50    6.00")) << out.text();
}

}  // namespace

namespace {

TEST(Gsln, JumpsInMetresAndTheirRatesInMillimetresPerYear) {
  // An earthquake entry of site 1 (pseudo-site 4, at site 1's place) with
  // its jump (m) and rate terms (mm/yr) estimated. Each block shrinks by a
  // radius in its own unit (1e-4 m^2, 0.01 m, for the jump; 2e-6 (m/yr)^2,
  // 1.414 mm/yr, for the rate) and moves 0.12 m up and 15 mm/yr up: ratios 12
  // and 10.61, both above 7.2. The jump used to take the rates' x1000 radius,
  // which gave 0.012 and never reported it.
  GslnFixture f;
  auto& r = *f.run;
  f.set_site(4, "AAAA0001", 0.0, 0.0, {0.01, -0.02, 0.005});
  r.glbp.w[0] = 3;
  obs_test::add_quake(r, 2002.0, 1);
  r.quake2.tag[0] = "q1";
  r.live.eff(4) = 4;
  klib::at1(r.live.eff_site, 4) = 4;
  for (int c = 1; c <= 6; ++c) r.live.site_slot(4, c) = 18 + c;
  r.live.n_live = 24;
  r.addp.n_cosei = 6;
  for (int p = 19; p <= 24; ++p) r.snrm.cov[pk(p, p)] = 2.0;
  for (int c = 0; c < 3; ++c) r.snrm.x[21 + c] = r.sited.vx[3];  // rates at the apriori velocity
  r.snrm.x[22] = r.sited.vy[3];
  r.snrm.x[23] = r.sited.vz[3];
  auto g = kord::gsln_tables(r, std::cout);
  kord::get_gsln(g, f.saved, 6.0, 0.0, 1);
  r.snrm.x[18] += 0.12;   // X: up at the equator and longitude 0
  r.snrm.x[21] += 0.015;  // VX: 15 mm/yr up
  for (int p = 19; p <= 21; ++p) r.snrm.cov[pk(p, p)] -= 1e-4;
  for (int p = 22; p <= 24; ++p) r.snrm.cov[pk(p, p)] -= 2e-6;
  std::ostringstream out;
  auto g2 = kord::gsln_tables(r, out);
  kord::get_gsln(g2, f.saved, 6.0, 0.0, 2);
  const std::string text = out.str();
  // The stored values: the jump in metres, the rate in mm/yr.
  EXPECT_NEAR(0.12, f.saved.par[6 * 3 + 2], 1e-9);
  EXPECT_NEAR(15.0, f.saved.par[6 * 3 + 5], 1e-6);
  EXPECT_NE(std::string::npos, text.find("AAAA00q1:u")) << text;
  EXPECT_NE(std::string::npos, text.find("AAAA00q1:U")) << text;
  // Ratios 12 and 15 / sqrt(2) = 10.61.
  EXPECT_NE(std::string::npos, text.find("12.00")) << text;
  EXPECT_NE(std::string::npos, text.find("10.61")) << text;
}


TEST(Gsln, SameOnOneAndSeveralThreads) {
  // 150 sites (more than the least count formed ahead on several threads),
  // correlated blocks, every fifth site without a position, every seventh
  // moved and its velocity moved: the saved blocks, bit for bit, and every
  // printed line are those of one thread, in each frame and mode.
  struct Case {
    int frame;  // 1: Cartesian, 0: local
    bool separate;
  };
  const int n = 150;
  auto run_once = [&](const Case& c, int threads) {
    GslnFixture f;
    auto& r = *f.run;
    if (c.separate) r.iomod(kord::io::soluti) = 2;
    for (int s = 1; s <= n; ++s) {
      std::string name = std::to_string(10000000 + s);
      name[0] = 'S';
      f.set_site(s, name, -80.0 + 160.0 * s / n, -170.0 + 2.1 * s,
                 {0.001 * (s % 9), -0.002 * (s % 4), 0.0005 * s / n});
    }
    f.all_effective(n);
    for (int s = 1; s <= n; ++s) {
      const int b = 6 * (s - 1);
      if (s % 5 == 0)
        for (int m = 1; m <= 3; ++m) r.live.site_slot(s, m) = 0;
      for (int m = 1; m <= 6; ++m) {
        r.snrm.x[b + m - 1] = (m <= 3 ? klib::at1(r.sited.x, s) : klib::at1(r.sited.vx, s)) + 1e-3 * m;
        r.snrm.cov[pk(b + m, b + m)] = 2.0 + 0.01 * s;
      }
      r.snrm.cov[pk(b + 1, b + 2)] = 0.3;
      r.snrm.cov[pk(b + 2, b + 3)] = -0.2;
      r.snrm.cov[pk(b + 4, b + 6)] = 0.1;
    }
    klib::blas_threads(threads);
    auto g = kord::gsln_tables(r, std::cout);
    kord::get_gsln(g, f.saved, 6.0, 0.5, 1, c.frame);
    for (int s = 1; s <= n; ++s) {
      const int b = 6 * (s - 1);
      for (int m = 1; m <= 6; ++m) r.snrm.cov[pk(b + m, b + m)] -= 1e-4 * (1 + s % 3);
      if (s % 7 == 0) {
        r.snrm.x[b] += 0.2;
        r.snrm.x[b + 2] -= 0.1;
        r.snrm.x[b + 4] += 0.05;
      }
    }
    std::ostringstream out;
    auto g2 = kord::gsln_tables(r, out);
    kord::get_gsln(g2, f.saved, 6.0, 0.5, 2, c.frame);
    klib::blas_threads(1);
    return std::make_pair(f.saved, out.str());
  };
  for (const Case c : {Case{1, false}, Case{0, false}, Case{0, true}}) {
    const auto one = run_once(c, 1);
    const auto four = run_once(c, 4);
    EXPECT_NE(std::string::npos, one.second.find(" incompatibility at")) << one.second;
    EXPECT_EQ(one.second, four.second) << c.frame << c.separate;
    const std::size_t values = 6 * n;
    for (std::size_t v = 0; v < values; ++v) EXPECT_EQ(one.first.par[v], four.first.par[v]) << v;
    for (std::size_t v = 0; v < 2 * values; ++v) EXPECT_EQ(one.first.cov[v], four.first.cov[v]) << v;
  }
}

}  // namespace
