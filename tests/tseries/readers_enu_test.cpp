// The data layouts with local components and the shared acceptance steps.
#include "tseries/readers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "lib/record.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

using tseries::ParEntry;
using tstest::stop_message;

using tstest::Read;
using tstest::read;

// A type-1 row: t, E, N, sE, sN, rEN, U, sU, rEU, rNU (millimetres) and the site name.
std::string row1(double t, double e = 1.0, double n = 2.0, double se = 1.0, double sn = 1.0,
                 double u = 3.0, double su = 1.0) {
  // Both the fixed-width fields and the millimetre unit matter here. F12.6 keeps enough digits of
  // the epoch to tell 2001.00137 from 2001.0014, and the three correlations are written as zero,
  // so the covariance is diagonal.
  return klib::format("(F12.6,2F9.2,2F8.2,F6.2,F9.2,F8.2,2F6.2,A)",
                      {t, e, n, se, sn, 0.0, u, su, 0.0, 0.0, " AAAA_GPS"}) + "\n";
}

std::unique_ptr<tseries::Run> type_run(int type) {
  auto run = tstest::make_run({"AAAA_GPS"});
  run->opt.data_type = type;
  return run;
}

// Each case adds one row to two fixed ones and judges acceptance by the count that comes back.
// Most rules are tried on both sides of their limit, because the equal case is where they differ:
// the time window keeps a row exactly at its start or end, while an excluded span also drops a row
// exactly on its edge.
TEST(PendraAcceptance, WindowSpansLimitsAndJumpDays) {
  // The setup changes the Run before reading, and kept tells whether the row must survive. The
  // jump parameters and their count are passed to the reader separately, so they default to none.
  struct Case {
    std::string what;
    std::function<void(tseries::Run&)> setup;
    std::string row;
    bool kept;
    std::vector<ParEntry> par = {};
    int njump = 0;
  };
  // The default end of 2200.0 lies far from the test epochs, so only the start t1 can reject a row
  // unless a case gives its own end.
  auto jump = [](double t1, double t2 = 2200.0) {
    return std::vector<ParEntry>{ParEntry{7, 1, 0.0, 1.0, t1, t2, ""}};
  };
  // The jump cases bracket the exclusion distance: a row 0.00137 year from the jump is dropped and
  // one at 0.0014 is kept, about half a day (0.5/365 = 0.00136986). The end of a jump counts as
  // well as its start: 2001.0 is 0.001 year from 2001.001 and goes. Sigma and value limits are
  // inclusive, and the value limit applies to the magnitude, as -100.0 against 100.0 shows.
  const std::vector<Case> cases = {
      {"at window start", [](tseries::Run& r) { r.scode.t_start = 2001.0; }, row1(2001.0), true},
      {"before window start", [](tseries::Run& r) { r.scode.t_start = 2001.0; }, row1(2000.9999), false},
      {"at window end", [](tseries::Run& r) { r.scode.t_end = 2001.7; }, row1(2001.7), true},
      {"after window end", [](tseries::Run& r) { r.scode.t_end = 2001.7; }, row1(2001.7001), false},
      {"at span start", [](tseries::Run& r) { r.spans = {{1, 2001.0, 2001.2}}; }, row1(2001.0), false},
      {"at span end of all sites", [](tseries::Run& r) { r.spans = {{9999, 2000.0, 2001.0}}; },
       row1(2001.0), false},
      {"span of another site", [](tseries::Run& r) { r.spans = {{2, 2000.0, 2001.2}}; }, row1(2001.0),
       true},
      {"sigma at weak limit", [](tseries::Run& r) { r.scode.weak = {5.0, 5.0, 5.0}; },
       row1(2001.0, 1, 2, 5.0, 5.0, 3, 5.0), true},
      {"north sigma above", [](tseries::Run& r) { r.scode.weak = {5.0, 5.0, 5.0}; },
       row1(2001.0, 1, 2, 5.0, 5.01, 3, 5.0), false},
      {"value at bad limit", [](tseries::Run& r) { r.scode.bad = {100.0, 100.0, 100.0}; },
       row1(2001.0, -100.0, 100.0, 1, 1, -100.0), true},
      {"up value above", [](tseries::Run& r) { r.scode.bad = {100.0, 100.0, 100.0}; },
       row1(2001.0, 1, 1, 1, 1, 100.01), false},
      {"0.00137 from a jump", [](tseries::Run& r) { r.opt.jump_day = true; }, row1(2001.00137), false,
       jump(2001.0), 1},
      {"0.0014 from a jump", [](tseries::Run& r) { r.opt.jump_day = true; }, row1(2001.0014), true,
       jump(2001.0), 1},
      {"near a jump's end", [](tseries::Run& r) { r.opt.jump_day = true; }, row1(2001.0), false,
       jump(1990.0, 2001.001), 1},
      {"jump day off", [](tseries::Run&) {}, row1(2001.0), true, jump(2001.0), 1},
      {"no jump-type parameter", [](tseries::Run& r) { r.opt.jump_day = true; }, row1(2001.0), true,
       {ParEntry{4, 1, 0.0, 1.0, 2001.0, 2200.0, ""}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Run for each case keeps one case's limits, spans and switches from leaking into the
    // next.
    auto run = type_run(1);
    c.setup(*run);
    run->scode.cutoff = 0.00001;
    // Two fixed rows keep the series open; the row under test comes first.
    const Read r = read(*run, c.row + row1(2001.5) + row1(2001.6), 1, c.par, c.njump);
    // The two fixed rows must be accepted in every case, so a count other than 2 or 3 means a rule
    // reached beyond the row under test.
    EXPECT_EQ(r.n, c.kept ? 3 : 2);
    EXPECT_EQ(r.status, 0);
    // A value above the bad limit also leaves a message with its epoch, which a count alone would
    // not show.
    if (c.what == "up value above") {
      EXPECT_NE(r.log.find(" very bad obs:    2001.0000000000000                1"), std::string::npos)
          << r.log;
    }
  }
}

// The packed weights are multiplied by a covariance built here from the sigmas and correlations,
// and the product must be the identity. This checks the inverse without repeating the reader's way
// of forming it. With enu_corr off, the correlations must be ignored although the record still
// gives them.
TEST(PendraAcceptance, WeightsAreTheInverseCovariance) {
  for (bool corr : {true, false}) {
    auto run = type_run(1);
    run->opt.enu_corr = corr;
    const std::string row = klib::format("(F12.6,2F9.2,2F8.2,F6.2,F9.2,F8.2,2F6.2)",
                                         {2001.0, 1.0, 2.0, 2.0, 3.0, 0.1, 3.0, 5.0, 0.2, -0.3});
    const Read r = read(*run, row + "\n" + row1(2002.0), 1);
    ASSERT_EQ(r.n, 2);
    const double se = 2, sn = 3, su = 5;
    // The off-diagonal terms are sigma products times correlation: with the switch on, the
    // east-north term is 2 * 3 * 0.1 = 0.6, and with it off it is 0.
    const double ren = corr ? 0.1 : 0, reu = corr ? 0.2 : 0, rnu = corr ? -0.3 : 0;
    const double c[3][3] = {{se * se, se * sn * ren, se * su * reu},
                            {se * sn * ren, sn * sn, sn * su * rnu},
                            {se * su * reu, sn * su * rnu, su * su}};
    const auto& p = run->rawdata.w[0];
    // Six numbers hold the symmetric matrix in the order EE, EN, NN, EU, NU, UU, so the diagonal
    // sits at 0, 2 and 5. The other tests read the weights by these indices.
    const double w[3][3] = {{p[0], p[1], p[3]}, {p[1], p[2], p[4]}, {p[3], p[4], p[5]}};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += c[i][k] * w[k][j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
      }
    }
    EXPECT_DOUBLE_EQ(run->rawdata.e[0], 1.0);
    EXPECT_DOUBLE_EQ(run->rawdata.u[0], 3.0);
    EXPECT_DOUBLE_EQ(run->rawdata.t[1], 2002.0);
  }
}

// After the records are read, a series can still be refused: status 1 for too few records, status
// 2 for too short a span.
TEST(PendraAcceptance, ClosingChecks) {
  std::string four, five, tight;
  for (int i = 0; i < 5; ++i) {
    (i < 4 ? four : five) += row1(2001.0 + 0.1 * i);
    // Steps of 0.0001 year give five distinct epochs spanning only 0.0004 year, so the record
    // count is sufficient and the span alone is at fault.
    tight += row1(2001.0 + 0.0001 * i);
  }
  // Up to here five holds only the fifth row; putting the first four in front gives the whole
  // series in time order.
  five = four + five;
  {
    auto run = type_run(1);
    // Four epochs of three components give 12 values, fewer than the 13 parameters; the fifth
    // epoch in the next block brings 15 and passes.
    const Read r = read(*run, four, 13);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.log.find(" Obs record           4  is less than parameter number          13  skip this site AAAA_GPS"),
              std::string::npos) << r.log;
  }
  {
    auto run = type_run(1);
    const Read r = read(*run, five, 13);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.n, 5);
    // The stored span is last minus first epoch plus 0.00001: 2001.4 - 2001.0 + 0.00001. Index 8
    // holds the first epoch and index 7 the last.
    EXPECT_NEAR(run->par_cst[6], 0.4 + 0.00001, 1e-9);
    EXPECT_DOUBLE_EQ(run->par_cst[8], 2001.0);
    EXPECT_DOUBLE_EQ(run->par_cst[7], 2001.4);
  }
  {
    auto run = type_run(1);
    const Read r = read(*run, tight, 3);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.log.find(" The time series span"), std::string::npos);
    EXPECT_NE(r.log.find(" skip site AAAA_GPS"), std::string::npos);
  }
}

TEST(PendraLayouts, TypeTwoShortAndLongForms) {
  auto run = type_run(2);
  // The comment, the site line and the three-column line must all be passed over. The short form
  // carries no sigmas and gets unit weights; the long form does, and its trailing word is ignored.
  // Values are metres with north first, so 0.001 0.002 becomes n = 1 mm and e = 2 mm.
  const Read r = read(*run,
                      "# comment\n Site AAAA_GPS 1 2 3\n2001.0 1 2\n"
                      "2001.0 0.001 0.002 0.003\n"
                      "2002.0 0.010 0.020 0.030 0.002 0.003 0.004 extra\n");
  ASSERT_EQ(r.n, 2);
  const tseries::RawData& d = run->rawdata;
  EXPECT_DOUBLE_EQ(d.n[0], 1.0);
  EXPECT_DOUBLE_EQ(d.e[0], 2.0);
  EXPECT_DOUBLE_EQ(d.u[0], 3.0);
  EXPECT_EQ(d.w[0], (std::array<double, 6>{1, 0, 1, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(d.e[1], 20.0);
  EXPECT_NEAR(d.w[1][0], 1.0 / 9.0, 1e-15);   // east sigma 3 mm
  EXPECT_NEAR(d.w[1][2], 1.0 / 4.0, 1e-15);   // north sigma 2 mm
  EXPECT_NEAR(d.w[1][5], 1.0 / 16.0, 1e-15);

  auto bad = type_run(2);
  // A zero sigma in this layout stops the whole run, unlike types 9 and 12 below, which return
  // status 3 for the site.
  EXPECT_EQ(stop_message([&] { read(*bad, "2001.0 0.001 0.002 0.003 0.0 0.1 0.1\n"); }),
            "  stop at site AAAA_GPS");
}

TEST(PendraLayouts, TypesNineAndTwelveSkipTheSiteOnCovarianceTrouble) {
  {
    auto run = type_run(9);
    const std::string ok = klib::format("(F9.4,1X,I4,1X,I3,6F8.4)",
                                        {2001.5, 2001, 183, 0.001, 0.002, 0.003, 0.001, 0.002, 0.004});
    // Two records of the same values at two epochs (one epoch twice stops).
    const std::string ok2 = klib::format("(F9.4,1X,I4,1X,I3,6F8.4)",
                                         {2001.51, 2001, 187, 0.001, 0.002, 0.003, 0.001, 0.002, 0.004});
    const Read r = read(*run, "#\n" + ok + "\n" + ok2 + "\n");
    ASSERT_EQ(r.n, 2);
    EXPECT_DOUBLE_EQ(run->rawdata.n[0], 1.0);
    EXPECT_DOUBLE_EQ(run->rawdata.e[0], 2.0);
    EXPECT_NEAR(run->rawdata.w[0][0], 0.25, 1e-15);
    EXPECT_NEAR(run->rawdata.w[0][5], 1.0 / 16.0, 1e-15);
    const std::string zero = klib::format("(F9.4,1X,I4,1X,I3,6F8.4)",
                                          {2001.6, 2001, 200, 0.001, 0.002, 0.003, 0.0, 0.002, 0.004});
    auto run2 = type_run(9);
    // The zero sigma is in the second record, hence the 2 in the message. The third line repeats
    // the first epoch, which would stop the run if reached, so status 3 also shows that reading
    // ends at the trouble.
    const Read z = read(*run2, ok + "\n" + zero + "\n" + ok + "\n");
    EXPECT_EQ(z.status, 3);
    EXPECT_NE(z.log.find(" type9 trouble at site AAAA_GPS           2"), std::string::npos) << z.log;
    EXPECT_NE(z.log.find(" Skip this site!"), std::string::npos);
  }
  {
    auto run = type_run(12);
    // A correlation of 1.0 between two components with the others zero gives a determinant factor
    // of 1 - 1 = 0, so the second covariance has no inverse. The count of 2 includes that record.
    const Read r = read(*run,
                        "2001.0 0.001 0.002 0.003 0.002 0.003 0.005 0.1 0.2 -0.3\n"
                        "2001.1 0.001 0.002 0.003 0.002 0.003 0.005 1.0 0.0 0.0\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.n, 2);
    EXPECT_DOUBLE_EQ(run->rawdata.e[0], 1.0);
    EXPECT_DOUBLE_EQ(run->rawdata.n[0], 2.0);
  }
}

TEST(PendraLayouts, TypeThirteenDatesAndTheSkippedFirstLine) {
  auto run = type_run(13);
  // The first line is dropped whatever it holds, so the later 2004-02-29 is no repeated epoch.
  // Records stay in file order here, 2005 before 2004.
  const Read r = read(*run,
                      "2004-02-29 1 2 3\n"       // a valid record, but the first line
                      "2005-03-17 1.5 -2 3\n"
                      "# x\n"
                      "2004-02-29 4 5 6\n"
                      "2006.0 0.001 0.002 0.003 0.002 0.003 0.004\n");
  ASSERT_EQ(r.n, 3);
  const tseries::RawData& d = run->rawdata;
  // Decimal years of noon of the day (Python datetime).
  EXPECT_NEAR(d.t[0], 2005.2068493150684, 1e-12);
  // 29 February is day 60 of a leap year, so noon is (59 + 0.5) / 366 = 0.16256831 of 2004.
  EXPECT_NEAR(d.t[1], 2004.1625683060108, 1e-12);
  EXPECT_DOUBLE_EQ(d.e[0], 1.5);
  EXPECT_DOUBLE_EQ(d.n[0], -2.0);
  EXPECT_DOUBLE_EQ(d.w[0][0], 1.0);
  EXPECT_DOUBLE_EQ(d.e[2], 2.0);  // long form: metres, north first
  EXPECT_DOUBLE_EQ(d.n[2], 1.0);
}

TEST(PendraLayouts, TypeFourteenRelativeToTheReferencePoint) {
  auto run = type_run(14);
  run->ref_sta = {45.0, 10.0, 100.0, "REF"};
  run->apr.lat = {45.001};
  run->apr.lon = {10.002};
  run->apr.hgt = {105.0};
  const std::string line =
      " 2004  7  1 12  0   0.000       120.0000    0.0020        160.0000    0.0030          5.5000    0.0040                                   183.000000000";
  // The line with x.000 is skipped without stopping the run. The last line keeps the calendar date
  // of the first but ends in day 365, and its expected epoch follows that day number, so the
  // calendar fields do not set the time.
  const Read r = read(*run, "# header\n" + line + "\n 2004  7  1 12  0   x.000 1 2 3 4 5 6\n" +
                                line.substr(0, line.size() - 15) + "    365.000000000\n");
  ASSERT_EQ(r.n, 2);
  const tseries::RawData& d = run->rawdata;
  EXPECT_DOUBLE_EQ(d.t[0], 2004.5);  // day 183 of a leap year
  EXPECT_NEAR(d.t[1], 2004.0 + 365.0 / 366.0, 1e-12);
  // Local offsets from the apriori position (worked in Python).
  EXPECT_NEAR(d.e[0], 2570.466363633045, 1e-8);
  // North is the 120 m offset less the 0.001 degree of latitude between the reference point and
  // the site, about 111.32 m, which leaves 8.68 m. East subtracts 0.002 degree of longitude,
  // shortened by the cosine of 45 degrees, from 160 m.
  EXPECT_NEAR(d.n[0], 8680.509206985875, 1e-8);
  EXPECT_NEAR(d.u[0], -99500.0, 1e-7);
  EXPECT_NEAR(d.w[0][0], 1.0 / 9.0, 1e-14);
  EXPECT_NEAR(d.w[0][2], 1.0 / 4.0, 1e-14);
  EXPECT_NEAR(d.w[0][5], 1.0 / 16.0, 1e-14);
}

// A malformed record must stop the run with a message that names the file, the site and the line,
// so that the user can find it.
TEST(PendraLayouts, UnreadableRecordStopsNamingTheSiteData) {
  auto run = type_run(1);
  const std::string m = stop_message([&] { read(*run, row1(2001.0) + "2001.1 1 2 x 4 5 6 7 8 9 AAAA_GPS\n"); });
  EXPECT_NE(m.find("tmp.zzz (data of site AAAA_GPS) at line 2"), std::string::npos) << m;
  auto run12 = type_run(12);
  const std::string m12 = stop_message([&] { read(*run12, "2001.0 0.001 0.002\n"); });
  EXPECT_NE(m12.find("at line 1"), std::string::npos) << m12;
  // An epoch an earlier record gives (a line doubled, here with a comment
  // line between) would count twice in the fit.
  auto twice = type_run(12);
  const std::string row12 = "2001.0 0.001 0.002 0.003 0.002 0.003 0.005 0.1 0.2 -0.3\n";
  const std::string m2 = stop_message([&] { read(*twice, row12 + "# x\n" + row12); });
  EXPECT_NE(m2.find("tmp.zzz (data of site AAAA_GPS) at line 3: the epoch is given again (first at line 1): a "
                    "site's series gives each epoch once (a line doubled): '2001'"),
            std::string::npos)
      << m2;
}

TEST(PendraLayouts, UnknownDataTypeStops) {
  auto run = type_run(3);
  // The input is empty, so the stop comes from the type number alone and not from a record that
  // fails to parse.
  const std::string m = stop_message([&] { read(*run, ""); });
  EXPECT_NE(m.find("data type           3  is not read"), std::string::npos) << m;
}

}  // namespace
