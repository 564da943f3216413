#include "kord/input/eop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

const std::string dir = testsupport::test_dir().string() + "/kord/fixtures/corrections/";

// The pole-motion fixture utpm.txt holds daily records at 0h from 2004-01-01
// (i = 0) to 2004-01-08 (i = 7) with x = 0.03 + 0.001 i + 0.0001 i^2 and
// y = 0.25 + 0.002 i arcseconds and UT1 = -0.40 - 0.0005 i seconds; a cubic
// through four records reproduces them exactly. leap.txt holds the dates of
// 1997-07-01, 1999-01-01 and 2006-01-01.
double x_of(double i) { return 0.03 + 0.001 * i + 0.0001 * i * i; }
double y_of(double i) { return 0.25 + 0.002 * i; }
double ut1_of(double i) { return -0.40 - 0.0005 * i; }

struct Tables {
  std::ifstream pole, leap;
  kord::EopTables t;
  explicit Tables(const std::string& pole_file = "utpm.txt")
      : pole(dir + pole_file), leap(dir + "leap.txt") {
    EXPECT_TRUE(pole && leap);
    t.pole = &pole;
    t.pole_name = pole_file;
    t.leap = &leap;
    t.leap_name = "leap.txt";
  }
};

TEST(LeapOffset, CountsTheDatesAtOrBeforeTheEpoch) {
  Tables tb;
  struct Case {
    double jd, offset;
  } cases[] = {
      {2450000.5, -20.0}, {2450630.5, -21.0}, {2451179.0, -21.0}, {2453005.5, -22.0}, {2460000.5, -23.0},
  };
  for (const Case& c : cases) EXPECT_EQ(kord::leap_offset(tb.t, c.jd), c.offset) << c.jd;

  std::istringstream one_line("only a header\n");
  kord::EopTables short_table{nullptr, "", &one_line, "short.txt"};
  const std::string msg = testsupport::stop_message([&] { kord::leap_offset(short_table, 2450000.5); });
  EXPECT_NE(msg.find("short.txt"), std::string::npos) << msg;
}

TEST(GetPmuTbl, InterpolatesPoleAndUt1) {
  Tables tb;
  struct Case {
    const char* what;
    std::array<int, 5> date;
    double t;
    double i;  // position in the table, days after 2004-01-01 0h
  } cases[] = {
      {"between records", {2004, 1, 4, 6, 0}, 0.0, 3.25},
      {"on a record", {2004, 1, 4, 0, 0}, 0.0, 3.0},
      {"seconds of the minute", {2004, 1, 4, 6, 0}, 36.0, 3.25 + 36.0 / 86400.0},
      {"Julian date", {0, 0, 0, 0, 0}, 2453008.75, 3.25},
  };
  for (const Case& c : cases) {
    std::array<int, 5> date = c.date;
    double erp[9] = {};
    kord::get_pmu_tbl(tb.t, date, c.t, erp);
    EXPECT_NEAR(erp[0], 1000.0 * x_of(c.i), 1e-7) << c.what;
    EXPECT_NEAR(erp[1], 1000.0 * y_of(c.i), 1e-7) << c.what;
    EXPECT_NEAR(erp[2], 15000.0 * (ut1_of(c.i) - 22.0), 1e-6) << c.what;
    EXPECT_NEAR(erp[3], 1000.0 * (0.001 + 0.0002 * c.i), 1e-7) << c.what;
    EXPECT_NEAR(erp[4], 2.0, 1e-7) << c.what;
    EXPECT_NEAR(erp[5], -7.5, 1e-6) << c.what;
    EXPECT_EQ(date, c.date) << c.what;
  }
}

TEST(GetPmuTbl, DecimalYearEpochRewritesTheDate) {
  Tables tb;
  std::array<int, 5> date{1999, 9, 9, 9, 9};
  double erp[6] = {};
  kord::get_pmu_tbl(tb.t, date, 2004.0 + 3.25 / 366.0, erp);  // 2004-01-04 6h
  EXPECT_EQ(date, (std::array<int, 5>{2004, 1, 4, 6, 0}));
  EXPECT_NEAR(erp[0], 1000.0 * x_of(3.25), 1e-6);
  EXPECT_NEAR(erp[2], 15000.0 * (ut1_of(3.25) - 22.0), 1e-4);

  // 17.28 s before 2004-01-04 0h: the day of month is rounded up within a
  // thousandth of a day, so the date becomes the 4th at 0h 0m (the seconds,
  // -17.28, are not part of the date).
  kord::get_pmu_tbl(tb.t, date, 2004.0 + (3.0 - 0.0002) / 366.0, erp);
  EXPECT_EQ(date, (std::array<int, 5>{2004, 1, 4, 0, 0}));
  EXPECT_NEAR(erp[0], 1000.0 * x_of(3.0 - 0.0002), 1e-6);
}

TEST(GetPmuTbl, LeapSecondInsideTheFourRecords) {
  // utpm_leap.txt: UT1 = -0.660 - 0.001 i from 2005-12-30 (i = 0), one second
  // higher from 2006-01-01 (i = 2) on; the leap-second table steps there too.
  Tables tb("utpm_leap.txt");
  struct Case {
    const char* what;
    std::array<int, 5> date;
    double ut1;  // seconds, leap offset included
  } cases[] = {
      // Kept records i = 0..3, the epoch before the step: records 3 and 4 lowered.
      {"before the step", {2005, 12, 31, 12, 0}, -0.6615 - 22.0},
      // Kept records i = 1..4, the epoch after the step: record 1 raised.
      {"after the step", {2006, 1, 1, 12, 0}, 0.3375 - 23.0},
  };
  for (const Case& c : cases) {
    std::array<int, 5> date = c.date;
    double erp[6] = {};
    kord::get_pmu_tbl(tb.t, date, 0.0, erp);
    EXPECT_NEAR(erp[2], 15000.0 * c.ut1, 1e-6) << c.what;
    EXPECT_NEAR(erp[5], -15.0, 1e-6) << c.what;
    EXPECT_NEAR(erp[0], 50.0, 1e-9) << c.what;
  }
}

TEST(GetPmuTbl, LargeUt1AndShortTables) {
  std::istringstream leap("h1\nh2\n 2450630.5\n");
  std::istringstream big(
      "2004 1 1 0 0 0.1 0 0.2 0 31.5 0\n2004 1 2 0 0 0.1 0 0.2 0 31.5 0\n"
      "2004 1 3 0 0 0.1 0 0.2 0 31.5 0\n2004 1 4 0 0 0.1 0 0.2 0 31.5 0\n");
  kord::EopTables t{&big, "big.txt", &leap, "leap"};
  std::array<int, 5> date{2004, 1, 2, 12, 0};
  double erp[6] = {};
  kord::get_pmu_tbl(t, date, 0.0, erp);
  EXPECT_NEAR(erp[2], 31.5 * 15000.0, 1e-6);  // no leap offset on a UT1 of 2 s or more

  // Three records around the epoch, or an epoch past the end: all zeros.
  for (const std::array<int, 5>& d : {std::array<int, 5>{2004, 1, 3, 12, 0}, std::array<int, 5>{2004, 3, 1, 0, 0}}) {
    std::array<int, 5> dd = d;
    double out[6] = {1, 1, 1, 1, 1, 1};
    kord::get_pmu_tbl(t, dd, 0.0, out);
    for (double v : out) EXPECT_EQ(v, 0.0);
  }

  // Malformed data lines stop the run with the file and line.
  struct Bad {
    const char* text;
    const char* where;
  } bad[] = {
      {"* comment\n2004 1 1 0 0 0.1 0 0.2 x 31.5 0\n", "broken.txt at line 2"},
      {"2004 1 1 0 0 0.1 0 0.2 0 0.3 0\n2004 13 2 0 0 0.1 0 0.2 0 0.3 0\n",
       " error reading broken.txt at line 2: month outside 1 to 12: '13'"},
      {"2004 0 1 0 0 0.1 0 0.2 0 0.3 0\n", " error reading broken.txt at line 1: month outside 1 to 12: '0'"},
  };
  for (const Bad& b : bad) {
    std::istringstream broken(b.text);
    kord::EopTables tb{&broken, "broken.txt", &leap, "leap"};
    const std::string msg = testsupport::stop_message([&] { kord::get_pmu_tbl(tb, date, 0.0, erp); });
    EXPECT_NE(msg.find(b.where), std::string::npos) << msg;
  }
}

TEST(GetPmuAve, MeansOverTheWindow) {
  Tables tb;
  // 2004-01-04 0h, +-1.5 days: records i = 2, 3, 4.
  const double mx = 1000.0 * (x_of(2) + x_of(3) + x_of(4)) / 3.0;
  const double my = 1000.0 * (y_of(2) + y_of(3) + y_of(4)) / 3.0;
  const double mu = 15000.0 * (ut1_of(3) - 22.0);
  struct Case {
    const char* what;
    std::array<int, 5> date;
    double t;
  } cases[] = {
      {"calendar", {2004, 1, 4, 0, 0}, 0.0},
      {"decimal year", {1990, 2, 3, 4, 5}, 2004.0 + 3.0 / 366.0},
      {"Julian date", {0, 0, 0, 0, 0}, 2453008.5},
  };
  for (const Case& c : cases) {
    double out[3] = {};
    kord::get_pmu_ave(tb.t, c.date, c.t, 1.5, out);
    EXPECT_NEAR(out[0], mx, 1e-7) << c.what;
    EXPECT_NEAR(out[1], my, 1e-7) << c.what;
    EXPECT_NEAR(out[2], mu, 1e-6) << c.what;
  }
  double out[3] = {9, 9, 9};
  kord::get_pmu_ave(tb.t, {2005, 1, 1, 0, 0}, 0.0, 1.5, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[2], 0.0);
}

TEST(MeanPoleCorr, ConventionalMeanPole) {
  kord::Mpole mp;
  double corr[3] = {1, 2, 3};
  std::array<int, 5> date{0, 0, 0, 0, 0};
  kord::mean_pole_corr(1, date, 2451544.5, corr, 1, mp);
  EXPECT_NEAR(mp.v[0], -54.0, 1e-12);
  EXPECT_NEAR(mp.v[1], -357.0, 1e-12);
  EXPECT_EQ(corr[0], 1.0);

  // Ten years later (3652.5 days) by calendar date and by decimal year, which
  // is written back as a date.
  date = {2009, 12, 31, 12, 0};
  kord::mean_pole_corr(1, date, 0.0, corr, 1, mp);
  EXPECT_NEAR(mp.v[0], -1000.0 * (0.054 + 0.0083), 1e-9);
  EXPECT_NEAR(mp.v[1], -1000.0 * (0.357 + 0.0395), 1e-9);
  date = {0, 0, 0, 0, 0};
  kord::mean_pole_corr(1, date, 2009.0 + 364.5 / 365.0, corr, 1, mp);
  EXPECT_EQ(date, (std::array<int, 5>{2009, 12, 31, 12, 0}));
  EXPECT_NEAR(mp.v[1], -1000.0 * (0.357 + 0.0395), 1e-6);

  // The mean pole takes the day of month without rounding: 17.28 s before
  // 2004-01-04 0h stays on the 3rd, at 23h 59m.
  kord::mean_pole_corr(1, date, 2004.0 + (3.0 - 0.0002) / 366.0, corr, 1, mp);
  EXPECT_EQ(date, (std::array<int, 5>{2004, 1, 3, 23, 59}));
  EXPECT_NEAR(mp.v[0], -1000.0 * (0.054 + 0.00083 * (2453008.5 - 17.28 / 86400.0 - 2451544.5) / 365.25), 1e-9);

  kord::Mpole untouched{{5.0, 6.0}};
  kord::mean_pole_corr(1, date, 2000.0, corr, 2, untouched);
  EXPECT_EQ(untouched.v[0], 5.0);
}

}  // namespace
