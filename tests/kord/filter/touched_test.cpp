// The touched-parameter packing, the renumbering of design columns and the
// earthquakes between two sub-files.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <random>
#include <vector>

#include "kord/filter/touched.hpp"
#include "lib/kalman.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

namespace {

using testsupport::pk;

TEST(Touched, PackAndUnpackRoundTrip) {
  // Touched parameters scattered, after a leading run (which stays where it
  // is), and as a leading run alone (nothing moves).
  const int n = 9;
  for (const std::vector<int>& flag : {std::vector<int>{0, 1, 1, 0, 0, 1, 0, 1, 0},
                                       std::vector<int>{1, 1, 0, 1, 0, 0, 1, 1, 0},
                                       std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0}}) {
    std::vector<double> p(n * (n + 1) / 2), x(n);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = 1.0 + static_cast<double>(k);
    for (int k = 0; k < n; ++k) x[k] = 100.0 + k;
    const auto p0 = p, x0 = x;
    std::vector<int> t, u;  // touched and untouched parameters
    for (int k = 1; k <= n; ++k) (flag[k - 1] > 0 ? t : u).push_back(k);
    const int nt = static_cast<int>(t.size());
    std::vector<double> others;  // the other elements in column order
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i)
        if (!(flag[i - 1] > 0 && flag[j - 1] > 0)) others.push_back(p0[pk(i, j)]);
    std::vector<double> work;
    const long long other = kord::set_touchcov(flag, n, p, x, work, 1);
    EXPECT_EQ(45 - nt * (nt + 1) / 2, other);
    for (int a = 1; a <= nt; ++a) {
      EXPECT_EQ(x0[t[a - 1] - 1], x[a - 1]);
      for (int b = a; b <= nt; ++b) EXPECT_EQ(p0[pk(t[a - 1], t[b - 1])], p[pk(a, b)]);
    }
    for (std::size_t c = 0; c < u.size(); ++c) EXPECT_EQ(x0[u[c] - 1], x[nt + c]);
    EXPECT_TRUE(std::equal(others.begin(), others.end(), p.begin() + nt * (nt + 1) / 2));
    kord::set_touchcov(flag, n, p, x, work, 2);
    EXPECT_EQ(p0, p);
    EXPECT_EQ(x0, x);
  }
}

TEST(Touched, UpdateOfTheTouchedBlockEqualsTheFullUpdate) {
  // Parameters 1, 3, 4 touched and correlated; 2 and 5 untouched, uncorrelated with them.
  const int n = 5;
  const std::vector<int> flag = {1, 0, 1, 1, 0};
  std::vector<double> p(15, 0.0), x = {1.0, 2.0, 3.0, 4.0, 5.0};
  auto set = [&](int i, int j, double v) { p[pk(i, j)] = v; };
  set(1, 1, 4.0); set(1, 3, 1.0); set(3, 3, 3.0); set(1, 4, 0.5); set(3, 4, 0.2); set(4, 4, 2.0);
  set(2, 2, 7.0); set(2, 5, 1.5); set(5, 5, 6.0);
  // Two observations: x1 + x3, x4.
  const std::vector<int> num = {2, 1};
  std::vector<int> idx = {1, 3, 4};
  const std::vector<double> val = {1.0, 1.0, 1.0};
  const std::vector<double> r = {0.5, 0.25};
  std::vector<double> y = {4.5, 3.0};
  auto pf = p, xf = x, yf = y;
  std::vector<double> s(3), work(5), g(10), k(10);
  double chi_full = 0.0, chi_t = 0.0;
  klib::kal_sln_indx(2, n, val, xf, yf, r, pf, s, work, g, k, chi_full, 0, num, idx);

  std::vector<double> w;
  kord::set_touchcov(flag, n, p, x, w, 1);
  const std::vector<int> tnum = {1, 0, 2, 3, 0};
  kord::supress_ele(3, idx, tnum, std::cout);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), idx);
  klib::kal_sln_indx(2, 3, val, x, y, r, p, s, work, g, k, chi_t, 0, num, idx);
  kord::set_touchcov(flag, n, p, x, w, 2);
  EXPECT_NEAR(chi_full, chi_t, 1e-14);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(xf[i], x[i], 1e-14);
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(pf[i], p[i], 1e-14);
}

TEST(Touched, UntouchedDesignColumnStops) {
  std::vector<int> cols = {1, 2};
  const std::vector<int> tnum = {1, 0};
  testsupport::CoutCapture out;
  EXPECT_EQ("", testsupport::stop_message([&] { kord::supress_ele(2, cols, tnum, std::cout); }));
  EXPECT_NE(std::string::npos, out.text().find("design element error"));
}

struct QuakeFixture : obs_test::Fixture {
  kord::Pertu pertu;
  kord::SiteMaps maps;
  kord::Resop resop;
  kord::QRs q_rs;
  kord::CstrWeight cw;
  kord::StateTables st = kord::state_tables(*run, pertu, maps, resop, q_rs, cw, std::cout);
  // Earthquake 1 at 2001.0 with entries for site 1 (mode `m1`) and site 2 (mode 3).
  explicit QuakeFixture(int m1) {
    auto& r = *run;
    r.quake.n_quake = 1;
    r.quake.n_entry = 2;
    r.quake.first_entry[0] = 1;
    r.quake.entry_site = {};
    r.quake.entry_site[0] = 1;
    r.quake.entry_site[1] = 2;
    r.quake2.epoch[0] = 2001.0;
    r.quake2.mode[0] = m1;
    r.quake2.mode[1] = 3;
    r.iom.jump[0] = {0.01, 0.02, 0.03};
    r.iom.cov[0] = {1e-4, 1e-5, 2e-4, 0.0, 0.0, 3e-4};
    for (int j = 1; j <= 2; ++j) {
      r.live.eff(3 + j) = 3 + j;
      r.live.eff_site[2 + j] = 3 + j;
    }
    kord::initn(st);
    // Sites 1 and 2 are in the state: a sub-file has shown them.
    for (int s = 1; s <= 2; ++s)
      for (int c = 1; c <= 3; ++c) r.r_t.date(r.live.site_slot(s, c), 2000.0);
  }
};

TEST(Touched, EarthquakeBetweenTwoSubfiles) {
  struct Case {
    double start, end;
    bool in;
  };
  // The earthquake counts 0.0015 years early: at 2001.0 - 0.0015.
  for (const Case c : {Case{2000.5, 2001.0, true}, Case{2000.5, 2000.9985, false}, Case{2000.9985, 2001.5, true},
                       Case{2000.999, 2001.5, false}}) {
    QuakeFixture f(1);
    auto& r = *f.run;
    r.snrm.cov[pk(1, 1)] = 1.0;
    r.snrm.cov[pk(2, 2)] = 1.0;
    r.snrm.cov[pk(3, 3)] = 1.0;
    kord::chk_qtime(f.st, c.start, c.end, 1);
    EXPECT_EQ(c.in ? 5 : 2, f.maps.pos_of(2)) << c.start;
    EXPECT_EQ(2, f.maps.vel_of(2));
    EXPECT_DOUBLE_EQ(c.in ? 0.02 : 0.0, r.snrm.x[1]);
    EXPECT_DOUBLE_EQ(c.in ? 1.0 + 2e-4 : 1.0, r.snrm.cov[pk(2, 2)]);
    EXPECT_DOUBLE_EQ(c.in ? 1e-5 : 0.0, r.snrm.cov[pk(1, 2)]);
  }
  // A site no sub-file has shown yet takes its position where one first
  // shows it: the earthquake leaves it as it is.
  {
    QuakeFixture f(1);
    auto& r = *f.run;
    r.r_t.dated.fill(false);
    kord::chk_qtime(f.st, 2000.5, 2001.0, 1);
    EXPECT_EQ(2, f.maps.pos_of(2));
    EXPECT_DOUBLE_EQ(0.0, r.snrm.x[0]);
  }
  // Backward: the interval is [end, start).
  QuakeFixture b(2);
  kord::chk_qtime(b.st, 2001.5, 2000.5, 2);
  EXPECT_EQ(4, b.maps.vel_of(1));
  EXPECT_EQ(5, b.maps.pos_of(2));
  // The smoother's sweep back over the forward filter's steps, which left
  // site 1 with the pseudo-site's velocity: the step that holds the
  // earthquake keeps it, the step before returns to the site's own.
  QuakeFixture u(2);
  u.maps.vel_of(1) = 4;
  kord::chk_qtime(u.st, 2001.5, 2000.5, 2, true);
  EXPECT_EQ(4, u.maps.vel_of(1));
  kord::chk_qtime(u.st, 2000.5, 2000.0, 2, true);
  EXPECT_EQ(1, u.maps.vel_of(1));

  QuakeFixture q(3);
  int nmatch = 0, mode = 0;
  std::vector<int> list;
  EXPECT_EQ(4, kord::q_chk(q.st, 2001.0, 1, nmatch, list, mode, 1));
  EXPECT_EQ(1, nmatch);
  EXPECT_EQ(3, mode);
  EXPECT_EQ(0, kord::q_chk(q.st, 2000.9, 1, nmatch, list, mode, 1));
  EXPECT_EQ(0, nmatch);
  const std::vector<int> sites = {1, 2};
  EXPECT_EQ((std::vector<int>{1, 2}), kord::chk_qlist(q.st, 2, sites));
}

TEST(Touched, JumpResolutionInModeP) {
  QuakeFixture f(1);
  auto& r = *f.run;
  r.iomod(kord::io::resolu) = 2;
  for (int c = 1; c <= 3; ++c) r.snrm.cov[pk(c, c)] = 1e-4;
  kord::add_qk_im(f.st, 1, 1);
  // Position covariance after the addition: diag(2e-4, 3e-4, 4e-4) + (1,2) 1e-5.
  // diag(C_jump * inv): worked by hand from the 2 x 2 upper block and the Z term.
  const double a = 2e-4, b = 1e-5, d = 3e-4, det = a * d - b * b;
  const double i11 = d / det, i12 = -b / det, i22 = a / det;
  EXPECT_NEAR(1e-4 * i11 + 1e-5 * i12, f.resop.v[0], 1e-12);
  EXPECT_NEAR(1e-5 * i12 + 2e-4 * i22, f.resop.v[1], 1e-12);
  EXPECT_NEAR(3e-4 / 4e-4, f.resop.v[2], 1e-12);
  EXPECT_EQ(1, f.q_rs.count);
  EXPECT_NEAR(f.resop.v[0] + f.resop.v[1] + f.resop.v[2], f.q_rs.sum, 1e-15);
  // A site whose position is not estimated.
  r.live.site_slot(1, 2) = 0;
  testsupport::CoutCapture out;
  EXPECT_EQ("", testsupport::stop_message([&] { kord::add_qk_im(f.st, 1, 1); }));
  EXPECT_NE(std::string::npos, out.text().find(" index error in add_qk_im:"));
}

}  // namespace
