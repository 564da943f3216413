// Per-site parameter set-up: sort order, cosine/sine pairs, moved positions.
#include "tseries/site_setup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/tseries/tseries_test_util.hpp"

namespace {

using tseries::ParEntry;
using tstest::stop_message;

// Builds an entry with the fields a test varies most in front. The argument order differs from
// that of ParEntry, where sub follows the code and sigma precedes the epochs.
ParEntry P(int code, double value, double t1, double t2 = 2200.0, double sigma = 1.0, int sub = 1) {
  return ParEntry{code, sub, value, sigma, t1, t2, "        "};
}

// Codes 4 to 6 sort by start epoch before code, so the second entry of code 4 (2003) follows code
// 6 (2000). The 46xx and 47xx codes sort by sub before code, which puts 4712 of 201 ahead of 4711
// of 202.
TEST(PendraSiteSetup, SortsIntoGroupsAndCountsJumps) {
  auto run = tstest::make_run({"AAAA_GPS"});
  run->apr.epoch = {2000.0};
  run->par[0] = {P(6, 0, 2000, 2010, 6.0), P(4, 0, 2003, 2005, 4.1), P(5, 0, 2000, 2010, 5.0),
                 P(4, 0, 2000, 2003, 4.2), P(4712, 1, 0.25, 0.5, 1, 201), P(1, 0, 1900),
                 P(49, 0, 2004), P(7, 0, 2006), P(7, 0, 2004), P(34, 0, 2001),
                 P(4711, 1, 0, 0.25, 1, 202), P(4711, 1, 0, 0.25, 1, 201), P(4611, 1, 0, 0.25, 1, 201),
                 P(5511, 0, 2002, 2004), P(5511, 0, 2001, 2004), P(4306, 0, 0), P(52, 0, 0)};
  std::vector<ParEntry> work;
  int njump = -1;
  tseries::cp_par_site(*run, 17, 1, work, njump);
  EXPECT_EQ(njump, 3);
  std::vector<std::pair<int, double>> got;
  // Entries of the 46xx to 48xx codes are compared by sub, the others by start epoch, since that
  // is the key that orders them within their group.
  for (const auto& e : work) got.emplace_back(e.code, e.code > 4600 && e.code < 4900 ? e.sub : e.t1);
  const std::vector<std::pair<int, double>> want = {
      {1, 1900},   {4, 2000},  {5, 2000},   {6, 2000},   {4, 2003},   {7, 2004},
      {7, 2006},   {34, 2001}, {49, 2004},  {52, 0},     {4306, 0},   {4611, 201},
      {4711, 201}, {4712, 201}, {4711, 202}, {5511, 2001}, {5511, 2002}};
  EXPECT_EQ(got, want);
  // Constraints written back in the sorted order.
  EXPECT_DOUBLE_EQ(run->par[0][1].sigma, 4.2);
  // Before the sort this slot held the code 4 entry with sigma 4.2; now it holds code 6. The
  // caller's list must follow the order of the work list, or constraints would land on the wrong
  // parameters.
  EXPECT_DOUBLE_EQ(run->par[0][3].sigma, 6.0);
  EXPECT_DOUBLE_EQ(run->par[0][4].sigma, 4.1);
  // A bias epoch of 1900 sets the reference epoch but moves nothing.
  EXPECT_DOUBLE_EQ(run->par_cst[0], 1900.0);
  EXPECT_DOUBLE_EQ(run->apr.epoch[0], 2000.0);
}

// A phase has the code of its amplitude plus 3. The amplitude's slot receives A cos(phase) and the
// phase's slot A sin(phase), with the phase in degrees: 2 and 30 become 1.732 and 1.
TEST(PendraSiteSetup, AmplitudePhasePairsBecomeCosineSine) {
  auto run = tstest::make_run({"AAAA_GPS"});
  run->par[0] = {P(16, 2.0, 365.25), P(22, 3.0, 182.6), P(19, 30.0, 365.25),
                 P(26, 90.0, 182.6),  // north semi-annual phase before its amplitude
                 P(23, 4.0, 182.6), P(25, -60.0, 182.6)};
  std::vector<ParEntry> work;
  int njump = 0;
  tseries::cp_par_site(*run, 6, 1, work, njump);
  auto value = [&](int code) {
    for (const auto& e : work)
      if (e.code == code) return e.value;
    // A value no expectation comes near, so a code lost from the work list fails the test.
    return -999.0;
  };
  EXPECT_NEAR(value(16), 2.0 * std::sqrt(3.0) / 2.0, 1e-14);
  EXPECT_NEAR(value(19), 1.0, 1e-14);
  EXPECT_NEAR(value(22), 1.5, 1e-14);               // 3 cos(-60)
  EXPECT_NEAR(value(25), -1.5 * std::sqrt(3.0), 1e-14);
  EXPECT_NEAR(value(23), 0.0, 1e-14);               // 4 cos(90)
  EXPECT_NEAR(value(26), 4.0, 1e-14);

  auto lone = tstest::make_run({"BBBB_GPS"});
  // Code 21 is a phase whose amplitude, code 18, is not given; the amplitude of code 16 does not
  // pair with it. The stop must name both the parameter and the site.
  lone->par[0] = {P(21, 10.0, 365.25), P(16, 1.0, 365.25)};
  const std::string m = stop_message([&] { tseries::cp_par_site(*lone, 2, 1, work, njump); });
  EXPECT_NE(m.find("U_ANN_PH"), std::string::npos) << m;
  EXPECT_NE(m.find("BBBB_GPS"), std::string::npos) << m;
}

TEST(PendraSiteSetup, BiasEpochsMoveThePositionAndAreClearedPerSite) {
  auto run = tstest::make_run({"AAAA_GPS", "BBBB_GPS"});
  run->apr.lat = {45.0, 10.0};
  run->apr.lon = {10.0, 20.0};
  run->apr.hgt = {100.0, 0.0};
  run->apr.ve = {10.0, 0.0};
  run->apr.vn = {-5.0, 0.0};
  run->apr.vu = {2.0, 0.0};
  run->apr.epoch = {2000.0, 2000.0};
  // The height moves to 2010, east and north to 2005, all from the apriori epoch 2000.
  run->par[0] = {P(3, 0, 2010.0), P(2, 0, 2005.0), P(1, 0, 2005.0)};
  run->par[1] = {P(4, 0, 1990)};
  std::vector<ParEntry> work;
  int njump = 0;
  // Velocities are in mm/yr and heights in metres: 2 mm/yr over 10 years lifts the height by 0.02.
  // Had the epoch already been advanced to 2005 by the horizontal move, the height would gain only
  // 0.01.
  tseries::cp_par_site(*run, 3, 1, work, njump);
  // Values from a geodetic-to-Cartesian conversion on WGS84 (r = 6367589.543299526 m).
  EXPECT_NEAR(run->apr.lon[0], 10.000000636257, 1e-12);
  EXPECT_NEAR(run->apr.lat[0], 44.99999977504918, 1e-12);
  EXPECT_NEAR(run->apr.hgt[0], 100.02, 1e-12);
  // The site's epoch follows the horizontal bias epochs, not the 2010 of the height.
  EXPECT_DOUBLE_EQ(run->apr.epoch[0], 2005.0);
  EXPECT_EQ(run->par_cst[0], 2005.0);
  EXPECT_EQ(run->par_cst[1], 2005.0);
  EXPECT_EQ(run->par_cst[2], 2010.0);

  // The second site has no bias entry, so the epochs left by the first site must be reset to zero,
  // or they would be taken for its own.
  tseries::cp_par_site(*run, 1, 2, work, njump);
  EXPECT_EQ(run->par_cst[0], 0.0);
  EXPECT_EQ(run->par_cst[1], 0.0);
  EXPECT_EQ(run->par_cst[2], 0.0);

  // No entries: nothing touched.
  std::vector<ParEntry> keep{P(9, 1, 1)};
  tseries::cp_par_site(*run, 0, 2, keep, njump);
  EXPECT_EQ(keep.size(), 1u);
  EXPECT_EQ(njump, 0);
}

TEST(PendraSiteSetup, SwapParExchangesWholeEntries) {
  std::vector<ParEntry> w{P(1, 1, 2000), P(2, 2, 2001)};
  w[0].note = "first   ";
  // Positions count from 1. The note and the start epoch are checked along with the code, since a
  // swap that left a field behind would mix two parameters.
  tseries::swap_par(1, 2, w);
  EXPECT_EQ(w[0].code, 2);
  EXPECT_EQ(w[1].note, "first   ");
  EXPECT_DOUBLE_EQ(w[1].t1, 2000.0);
}

}  // namespace
