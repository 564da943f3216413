// The position layouts: east, north, up about the reference position against
// PROJ (cct +proj=topocentric on WGS84), local covariances against numpy
// (R C R' and its inverse), missing reference positions, and the layout
// rules of the types 4, 5, 8, 10 and 11.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "lib/record.hpp"
#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/readers.hpp"

namespace {

using tstest::stop_message;

using tstest::Read;
using tstest::read;

// Site AAAA_GPS at longitude -117.25, latitude 34.1, height 512.3 m.
std::unique_ptr<tseries::Run> site_run(int type, bool missing = false) {
  auto run = tstest::make_run({"AAAA_GPS"});
  run->opt.data_type = type;
  if (!missing) {
    run->apr.lon[0] = -117.25;
    run->apr.lat[0] = 34.1;
    run->apr.hgt[0] = 512.3;
  }
  return run;
}

// Cartesian position of the reference (WGS84) and two records near it.
constexpr double x0 = -2420995.4035487799, y0 = -4700653.0447651064, z0 = 3555924.3190033920;
const double xa = x0 + 0.01, ya = y0 - 0.02, za = z0 + 0.03;
const double xb = x0 - 0.01, yb = y0 + 0.01, zb = z0 - 0.02;
// cct +proj=topocentric +ellps=WGS84 +lon_0=-117.25 +lat_0=34.1 +h_0=512.3 (m).
constexpr double ea = 0.018047649, na = 0.017440476, ua = 0.027750894;
constexpr double eb = -0.013468912, nb = -0.014144049, ub = -0.014782906;

std::string row4(double t, double x, double y, double z, double sx = 0.003, double sy = 0.004,
                 double sz = 0.005) {
  return klib::format("(A,F10.4,3F17.5,3F8.4,3F6.2)",
                      {"AAAA_GPS ", t, x, y, z, sx, sy, sz, 0.2, -0.1, 0.3}) + "\n";
}

TEST(PendraPositions, Type4AgainstProjAndNumpy) {
  auto run = site_run(4);
  const Read r = read(*run, row4(2005.1, xa, ya, za) + row4(2005.2, xb, yb, zb));
  ASSERT_EQ(r.n, 2);
  EXPECT_EQ(r.status, 0);
  const auto& d = run->rawdata;
  // The records print X, Y, Z to 0.01 mm.
  EXPECT_NEAR(d.e[0], ea * 1000.0, 0.01);
  EXPECT_NEAR(d.n[0], na * 1000.0, 0.01);
  EXPECT_NEAR(d.u[0], ua * 1000.0, 0.01);
  EXPECT_NEAR(d.e[1], eb * 1000.0, 0.01);
  EXPECT_NEAR(d.n[1], nb * 1000.0, 0.01);
  EXPECT_NEAR(d.u[1], ub * 1000.0, 0.01);
  // numpy: inv(R C R'), C from sigmas 3, 4, 5 mm and correlations 0.2, -0.1, 0.3.
  const std::array<double, 6> w{1.279353763802644e-01, 1.961427575677366e-02, 4.102263594279806e-02,
                                6.385450022864664e-03, -4.721928729289452e-03, 6.852560927022894e-02};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(d.w[0][k], w[k], 1e-12) << k;
  // With "enu_corr" off the local covariance keeps only its diagonal.
  run = site_run(4);
  run->opt.enu_corr = false;
  read(*run, row4(2005.1, xa, ya, za) + row4(2005.2, xb, yb, zb));
  const std::array<double, 6> wd{1.174582631692165e-01, 0.0, 3.753899778352979e-02, 0.0, 0.0,
                                 6.735197811729665e-02};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(run->rawdata.w[0][k], wd[k], 1e-12) << k;
}

TEST(PendraPositions, MissingSiteTakesItsFirstAcceptedRecord) {
  auto run = site_run(4, true);
  // The first record falls outside the window: the second one is the reference.
  run->scode.t_start = 2005.15;
  const Read r = read(*run, row4(2005.1, xb, yb, zb) + row4(2005.2, xa, ya, za) +
                                row4(2005.3, x0, y0, z0));
  ASSERT_EQ(r.n, 2);
  const auto& d = run->rawdata;
  EXPECT_NEAR(d.e[0], 0.0, 1e-9);
  EXPECT_NEAR(d.n[0], 0.0, 1e-9);
  EXPECT_NEAR(d.u[0], 0.0, 1e-9);
  // cct -I +proj=cart +ellps=WGS84 of the record.
  // The longitude may come back in 0 to 360 degrees.
  EXPECT_NEAR(std::remainder(run->apr.lon[0] + 117.249999804433, 360.0), 0.0, 1e-10);
  EXPECT_NEAR(run->apr.lat[0], 34.100000157216, 1e-10);
  EXPECT_NEAR(run->apr.hgt[0], 512.327750894241, 1e-5);
  // The reference record seen from the apriori position, reversed.
  EXPECT_NEAR(d.e[1], -ea * 1000.0, 0.01);
  EXPECT_NEAR(d.u[1], -ua * 1000.0, 0.01);
}

TEST(PendraPositions, Type4WeakTestInMetresAndVeryBadRecordsKept) {
  auto run = site_run(4);
  // 0.5 m passes a 300 mm limit, since the sigmas are compared as read.
  Read r = read(*run, row4(2005.1, xa, ya, za, 0.5, 0.004, 0.005) + row4(2005.2, xb, yb, zb));
  EXPECT_EQ(r.n, 2);
  run = site_run(4);
  run->scode.bad = {10.0, 10.0, 10.0};
  r = read(*run, row4(2005.1, xa + 1.0, ya, za) + row4(2005.2, xb, yb, zb));
  EXPECT_EQ(r.n, 2);
  EXPECT_NE(r.log.find(" very bad obs: "), std::string::npos) << r.log;
  // A difference beyond 10^10 mm stops the run after the message.
  run = site_run(4);
  run->scode.bad = {10.0, 10.0, 10.0};
  const std::string m = stop_message([&] { read(*run, row4(2005.1, xa + 2e7, ya, za)); });
  EXPECT_NE(m.find(" stop at site AAAA_GPS"), std::string::npos) << m;
}

TEST(PendraPositions, Type5SixtyDegreeExample) {
  auto run = site_run(5, true);
  const std::string text =
      "AAAA_GPS 2005.1 10.0000 60.0 100.0 0.002 0.003 0.004 0.1 0.0 0.0\n"
      "AAAA_GPS 2005.2 10.0001 60.0 100.0 0.002 0.003 0.004 0.1 0.0 0.0\n";
  const Read r = read(*run, text);
  ASSERT_EQ(r.n, 2);
  // r0 of 60 N, 10 E, 100 m on WGS84 (cct +proj=cart, then the length).
  const double x = 3148582.6248, y = 555180.0677, z = 5500563.7365;
  const double r0 = std::sqrt(x * x + y * y + z * z);
  const double e = r0 * 0.0001 * std::numbers::pi / 180.0 * 0.5 * 1000.0;
  EXPECT_NEAR(run->rawdata.e[1], e, 1e-3);
  EXPECT_NEAR(run->rawdata.n[1], 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(run->apr.lat[0], 60.0);
  EXPECT_DOUBLE_EQ(run->apr.hgt[0], 100.0);
  // Weight from the record's sigmas and correlation: 1/(1-r^2) (1/sE^2, ...).
  EXPECT_NEAR(run->rawdata.w[0][0], 1.0 / (4.0 * 0.99), 1e-12);
}

std::string row8(const char* code, int day, double x, double y, double z) {
  return klib::format("(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)",
                      {code, 2005, 3, day, 12, 0, 0, x, y, z, 0.003, 0.004, 0.005}) + "\n";
}

TEST(PendraPositions, Type8CodesWeightsAndEnuCorr) {
  auto run = site_run(8);
  const Read r = read(*run, row8("aaaa", 17, xa, ya, za) + row8("BBBB", 18, xb, yb, zb) +
                                row8("AAAA", 19, xb, yb, zb));
  ASSERT_EQ(r.n, 2);
  EXPECT_FALSE(run->opt.enu_corr);
  // numpy: 1 / diag(R diag(sX^2, sY^2, sZ^2) R').
  const std::array<double, 6> w{9.553343316174726e-02, 0.0, 4.606196894136598e-02, 0.0, 0.0,
                                5.610861064994188e-02};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(run->rawdata.w[0][k], w[k], 1e-12) << k;
  EXPECT_NEAR(run->rawdata.e[1], eb * 1000.0, 0.1);
}

TEST(PendraPositions, Type10WritesTheRotation) {
  auto run = site_run(10);
  const auto row = [](double t, double x, double y, double z) {
    return klib::format("(F9.4,1X,I4,1X,I3,3F14.4,3F8.4)", {t, 2005, 40, x, y, z, 0.003, 0.004, 0.005}) +
           "\n";
  };
  run->scode.t_end = 2005.15;
  const Read r = read(*run, row(2005.1, xa, ya, za) + row(2005.11, xb, yb, zb) + row(2005.2, xa, ya, za));
  EXPECT_EQ(r.n, 2);
  const auto lines = tstest::lines_of(r.log);
  ASSERT_GE(lines.size(), 2u);
  std::istringstream first(lines[0]);
  std::string word;
  first >> word;
  EXPECT_EQ(word, "jacob:");
  // numpy: R at 34.1 N, 117.25 W, rows east, north, up.
  const double rot[9] = {8.890171414857363e-01, -4.578739151169568e-01, 0.0, 2.567019714079057e-01,
                         4.984176763520504e-01, 8.280603346224945e-01, -3.791472273666589e-01,
                         -7.361598316638124e-01, 5.606389945632417e-01};
  for (double v : rot) {
    double got = 0.0;
    first >> got;
    EXPECT_NEAR(got, v, 1e-6);
  }
  EXPECT_EQ(std::count(r.log.begin(), r.log.end(), ':'), 2);
}

std::string row11(double sec, double value, char comp, const char* code = "AAAA") {
  return klib::format("(2X,F13.4,16X,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4)",
                      {sec, value, 0.004, "POS", std::string(1, comp), code}) + "\n";
}

std::string group11(double sec, double x, double y, double z) {
  return row11(sec, z, 'Z') + row11(sec, y, 'Y') + row11(sec, x, 'X');
}

TEST(PendraPositions, Type11Groups) {
  auto run = site_run(11);
  // One line of another site drops its group; the next group starts after
  // the third line.
  const std::string text = group11(9.0e7, xa, ya, za) + row11(9.1e7, za, 'Z') +
                           row11(9.1e7, ya, 'Y', "BBBB") + row11(9.1e7, xa, 'X') +
                           group11(9.2e7, xb, yb, zb) + row11(9.3e7, za, 'Z') + "*\n" +
                           group11(9.4e7, xa, ya, za);
  Read r;
  EXPECT_EQ(stop_message([&] { r = read(*run, text); }), "");
  ASSERT_EQ(r.n, 3);
  const auto& d = run->rawdata;
  EXPECT_NEAR(d.t[0], 2000.0 + 9.0e7 / 31622400.0, 1e-6);
  EXPECT_NEAR(d.t[1], 2000.0 + 9.2e7 / 31622400.0, 1e-6);
  EXPECT_NEAR(d.e[0], ea * 1000.0, 0.01);
  EXPECT_NEAR(d.u[1], ub * 1000.0, 0.01);
  // The lines of one epoch in the order X, Y, Z.
  run = site_run(11);
  const std::string m = stop_message([&] {
    read(*run, row11(9.0e7, xa, 'X') + row11(9.0e7, ya, 'Y') + row11(9.0e7, za, 'Z'));
  });
  EXPECT_EQ(m, "Z component wrong");
}

TEST(PendraPositions, Type6DatesAndUnitWeights) {
  auto run = site_run(6, true);
  const auto row = [](int day, int hour, double x, double y, double z) {
    // The seconds field F2.0 reads "15" as 15.
    return klib::format("(I4,4(1X,I2),1X,I2,3E18.10,56X,A8)",
                        {2005, 3, day, hour, 30, 15, x, y, z, "AAAA_GPS"}) + "\n";
  };
  const Read r = read(*run, row(17, 6, xa, ya, za) + row(18, 6, x0, y0, z0));
  ASSERT_EQ(r.n, 2);
  const auto& d = run->rawdata;
  // Python dates: 2005-03-17 06:30:15 is 0.2062219368 of 2005.
  EXPECT_NEAR(d.t[0], 2005.2062219368, 1e-9);
  EXPECT_NEAR(d.e[0], 0.0, 1e-6);
  // E18.10 keeps millimetres; the two records differ by whole centimetres,
  // so their rounding cancels.
  EXPECT_NEAR(d.e[1], -ea * 1000.0, 1e-3);
  EXPECT_NEAR(d.u[1], -ua * 1000.0, 1e-3);
  EXPECT_EQ(d.w[1], (std::array<double, 6>{1, 0, 1, 0, 0, 1}));
}

TEST(PendraPositions, CovarianceTroubleSkipsTheSite) {
  struct Case {
    int type;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {8, row8("AAAA", 17, xa, ya, za) + klib::format("(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)",
                                                      {"AAAA", 2005, 3, 18, 0, 0, 0, xa, ya, za, 0.0, 0.0, 0.0}) + "\n",
       {" type8 trouble at site ", " Skip this site!"}},
      {10, klib::format("(F9.4,1X,I4,1X,I3,3F14.4,3F8.4)", {2005.1, 2005, 37, xa, ya, za, 0.0, 0.0, 0.0}) + "\n",
       {" In rd_dtype10: trouble at site ", " Ill-condition covariance matrix. Skip this site!"}},
  };
  for (const Case& c : cases) {
    auto run = site_run(c.type);
    const Read r = read(*run, c.text);
    EXPECT_EQ(r.status, 3) << c.type;
    for (const auto& l : c.lines) EXPECT_NE(r.log.find(l), std::string::npos) << r.log;
  }
}

}  // namespace
