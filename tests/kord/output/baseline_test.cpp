// Baseline vectors of the hand-filled solution against numpy and CartConvert
// (tests/kord/fixtures/output/expect.py): SITA--SITB is 66.8 km long, SITC
// lies far away.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "kord/output/baseline.hpp"
#include "kord/output/report.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;

const std::string header =
    "      baseline        epoch           de                dn                du                dl\n";

std::string baselines(kord::Run& run, int word, std::string* log_out = nullptr) {
  std::ostringstream log, bas;
  kord::OutputTables t = kord::output_tables(run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{}, 2008.5, 2, kord::ConstraintResults{}, log);
  std::ostringstream blog;
  kord::wrt_bas(t, bas, word, 2008.5, blog);
  if (log_out) *log_out = blog.str();
  return bas.str();
}

// Positions: the final positions of the report (apriori moved by each site's
// own velocity to the solution epoch, plus the adjustment), so the two sites'
// different velocities over 3.5 years are in the baseline.
TEST(Baselines, PositionWordsOneAndThree) {
  auto run = output_run();
  std::string log;
  EXPECT_EQ(baselines(*run, 1, &log),
            header +
                " SITA    --SITB      2008.5000   -34885.48071      -57116.63533        -742.50252       66790.71920\n"
                " SITA    --SITB     sig   0.01559  -0.27835   0.01695   0.02922   0.14311   0.01451   0.01450\n");
  // SITC's positions are not estimated.
  EXPECT_EQ(log, "  site: SITC               0           1\n  site: SITC               0           2\n"
                 "  site: SITC               0           3\n");
  EXPECT_EQ(baselines(*run, 3),
            header +
                " SITA    --SITB      2008.5000   -34885.48071      -57116.63533        -742.50252       66790.71920\n"
                " SITA    --SITB     sig   0.01559  -0.27835   0.01695   0.02922   0.14311   0.01451   0.00000\n");
}

// Word 2: local velocity differences in mm/yr, no epoch column.
TEST(Baselines, VelocityLines) {
  auto run = output_run();
  EXPECT_EQ(baselines(*run, 2),
            header +
                " SITA    --SITB                 -0.6467           -0.0889            1.7323            1.8513\n"
                " SITA    --SITB     sig     3.0065   -0.2312    3.5318    0.0434   -0.0930    3.3743    3.2911\n");
}

// Co-located sites: a length sigma of 0; a velocity difference of length 0
// has a length sigma of 0 as well (no NaN).
TEST(Baselines, CoLocatedSites) {
  auto run = output_run();
  run->sited.x[1] = run->sited.x[0];
  run->sited.y[1] = run->sited.y[0];
  run->sited.z[1] = run->sited.z[0];
  EXPECT_EQ(baselines(*run, 1),
            header +
                " SITA    --SITB      2008.5000       -0.00235          -0.00011           0.00559           0.00607\n"
                " SITA    --SITB     sig   0.01559  -0.27835   0.01695   0.02922   0.14311   0.01451   0.00000\n");
  // Equal velocities: same apriori velocity, same adjustments.
  run->sited.vx[1] = run->sited.vx[0];
  run->sited.vy[1] = run->sited.vy[0];
  run->sited.vz[1] = run->sited.vz[0];
  run->coord.lat[1] = run->coord.lat[0];
  run->coord.lon[1] = run->coord.lon[0];
  run->pjac.r[1] = run->pjac.r[0];
  for (int k = 10; k <= 12; ++k) klib::at1(run->snrm.x, k) = klib::at1(run->snrm.x, k - 6);
  const std::string v = baselines(*run, 2);
  EXPECT_EQ(v.find("nan"), std::string::npos) << v;
  EXPECT_NE(v.find("            0.0000\n"), std::string::npos) << v;
}

// Two sites on the equator on either side of longitude 0 (359.97 and 0.03
// degrees): the longitude difference is taken in (-pi, pi], so de is about
// -0.001 a, not 2 pi a.
TEST(Baselines, LongitudeDifferenceWraps) {
  auto run = output_run();
  const double a = 6378137.0;
  run->sited.x[0] = a * std::cos(-0.0005);
  run->sited.y[0] = a * std::sin(-0.0005);
  run->sited.z[0] = 0.0;
  run->sited.x[1] = a * std::cos(0.0005);
  run->sited.y[1] = a * std::sin(0.0005);
  run->sited.z[1] = 0.0;
  for (int s = 0; s < 2; ++s) {
    run->sited.vx[s] = run->sited.vy[s] = run->sited.vz[s] = 0.0;
  }
  for (int k = 1; k <= 12; ++k) klib::at1(run->snrm.x, k) = 0.0;
  const std::string b = baselines(*run, 1);
  // " SITA    --SITB      2008.5000" then de in F15.5.
  const double de = std::stod(b.substr(header.size() + 30, 15));
  EXPECT_NEAR(de, -0.001 * a, 1e-3) << b;
}

// 500001 m apart: no lines.
TEST(Baselines, LongerThan500KmLeftOut) {
  auto run = output_run();
  // SITB on the line from SITA, 500001 m away.
  const double ax = run->sited.x[0], ay = run->sited.y[0], az = run->sited.z[0];
  const double bx = run->sited.x[1] - ax, by = run->sited.y[1] - ay, bz = run->sited.z[1] - az;
  const double f = 500001.0 / std::sqrt(bx * bx + by * by + bz * bz);
  run->sited.x[1] = ax + f * bx;
  run->sited.y[1] = ay + f * by;
  run->sited.z[1] = az + f * bz;
  EXPECT_EQ(baselines(*run, 1), header);
}

}  // namespace
