// Perturbation resolution against numpy (single-precision noise shares):
// fourteen parameters, site 1 (1-6) perturbed in position and velocity, site
// 2 (7-12) in the block without process noise and with one parameter of no
// variance, two network terms (13, 14). The covariance is
//   S(i, j) = 0.002 (1 + 0.1 i)(1 + 0.1 j) 0.7^|i-j| (1 + 0.2 cos(i j) off the diagonal),
// row and column 12 zero, S(14, 14) = 0.25; time steps 0.5 (13: 1.0).
#include "kord/filter/per_reso.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"

namespace {

using klib::at1;
constexpr int n = 14;

struct PerFixture {
  std::vector<double> s = std::vector<double>(klib::packed_size(n));
  kord::Pertu pertu;
  kord::Resop resop;
  kord::Live live;
  std::vector<double> dt = std::vector<double>(n, 0.5);
  std::vector<int> list = {1, 2};
  std::ostringstream out;
  PerFixture() {
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) {
        const double v = 0.002 * (1 + 0.1 * i) * (1 + 0.1 * j) * std::pow(0.7, std::abs(i - j));
        s[klib::packed_index(i, j)] = i == j ? v : v * (1 + 0.2 * std::cos(i * j));
        if (i == 12 || j == 12) s[klib::packed_index(i, j)] = 0.0;
      }
    s[klib::packed_index(14, 14)] = 0.25;
    at1(dt, 13) = 1.0;
    for (int c = 1; c <= 6; ++c) {
      live.site_slot(1, c) = c;
      live.site_slot(2, c) = 6 + c;
    }
    live.n_live = n;
    const double qp[6] = {1e-4, 2e-5, 2e-4, 0.0, 1e-5, 3e-4}, qv[6] = {1e-6, 0.0, 2e-6, 0.0, 0.0, 1.5e-6};
    for (int k = 0; k < 6; ++k) {
      pertu.q[static_cast<std::size_t>(k)] = qp[k];      // group at 1
      pertu.q[static_cast<std::size_t>(6 + k)] = qv[k];  // group at 4
    }
    pertu.q[24] = 0.004;  // network term 13: 2 (n - 2) + 1, from 1
    pertu.q[26] = 0.5;    // network term 14: q |dt| / S = 1
    pertu.count = 1;
    for (int i = 1; i <= n; ++i) at1(resop.v, i) = 0.1 * i;
  }
  void run() { kord::per_reso1(n, resop, s, pertu, list, 2, dt, live, 2, out); }
};

TEST(PerReso1, AgainstNumpy) {
  PerFixture f;
  f.run();
  const double want[n] = {0.347532623, 0.735951504, 1.38027567, 1.5882794, 1.19555707, 1.60944081, 0.7,
                          0.8,         0.9,         1.0,        1.1,       1.2,        1.96352292, 2.4};
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(at1(f.resop.v, i), want[i - 1], 2e-6 * want[i - 1]) << i;
  // Site 2 has no process noise: its entries are unchanged, exactly.
  for (int i = 7; i <= 12; ++i) EXPECT_EQ(at1(f.resop.v, i), 0.1 * i);
  // A network term whose noise equals its variance adds exactly 1.
  EXPECT_DOUBLE_EQ(at1(f.resop.v, 14), 1.4 + 1.0);
  EXPECT_TRUE(f.out.str().empty());
}

TEST(PerReso1, SitesOutOfTheBlockAndZeroStepsAddNothing) {
  PerFixture f;
  f.list = {0, 0};
  std::fill(f.dt.begin() + 12, f.dt.end(), 0.0);
  f.run();
  for (int i = 1; i <= n; ++i) EXPECT_EQ(at1(f.resop.v, i), 0.1 * i) << i;
}

TEST(PerReso1, NetworkRatioAboveOneIsReportedAndKept) {
  PerFixture f;
  f.pertu.q[26] = 1.0;  // t = 2
  f.run();
  EXPECT_NE(f.out.str().find(" perturbation error:"), std::string::npos);
  // t + (1 - t) rho with rho = 0.041297331943485664 (numpy).
  EXPECT_NEAR(at1(f.resop.v, 14), 1.4 + 2.0 - 0.041297331943485664, 1e-7);
}

TEST(PerReso1, BlockNotPositiveDefiniteStops) {
  for (int part : {0, 1}) {
    PerFixture f;
    const int i = part == 0 ? 2 : 5;
    f.s[klib::packed_index(i, i)] = -1.0;
    try {
      f.run();
      ADD_FAILURE() << "no stop";
    } catch (const klib::Stop& st) {
      EXPECT_NE(st.status, 0);
    }
    EXPECT_NE(f.out.str().find(part == 0 ? " stop in per_reso1 C" : " stop in per_reso1 V"), std::string::npos)
        << f.out.str();
  }
}

TEST(FndRho, SumMaximumAndZeroVariances) {
  PerFixture f;
  std::vector<double> rho(3, -1.0);
  kord::fnd_rho(n, 7, 3, f.s, rho, 2);
  EXPECT_NEAR(rho[0], 0.961832320781, 1e-11);
  EXPECT_NEAR(rho[1], 0.816401556661, 1e-11);
  EXPECT_NEAR(rho[2], 0.89631380934, 1e-11);
  kord::fnd_rho(n, 13, 1, f.s, rho, 1);
  EXPECT_NEAR(rho[0], 0.24565429854873821, 1e-12);
  // A parameter without variance has no tie, and ties to it are passed over.
  kord::fnd_rho(n, 12, 1, f.s, rho, 2);
  EXPECT_EQ(rho[0], 0.0);
  for (double v : rho) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
