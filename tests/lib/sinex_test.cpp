// The SINEX epoch form, the point codes of site names and the SINEX file
// layer.
#include "lib/sinex.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/capture.hpp"

namespace {

// Calendar dates, their day of year and second of day (Python's datetime),
// and the decimal year year + (doy - 1 + sod/86400)/D.
struct EpochCase {
  int year, doy, sod;
  double decimal;
  const char* text;
};
constexpr EpochCase epoch_cases[] = {
    {2005, 100, 43200, 2005.272602739726, "05:100:43200"},   // 2005-04-10 12:00:00
    {2004, 60, 23415, 2004.1619426419247, "04:060:23415"},   // 2004-02-29 06:30:15
    {1999, 365, 86399, 1999.9999999682902, "99:365:86399"},  // 1999-12-31 23:59:59
    {2000, 1, 0, 2000.0, "00:001:00000"},                    // 2000-01-01
    {2075, 182, 1, 2075.4958904426685, "75:182:00001"},      // 2075-07-01 00:00:01
};

TEST(SinexEpoch, DecimalYearAndBackAgreeWithTheCalendar) {
  for (const auto& c : epoch_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(klib::sinex_decimal_year(c.year % 100, c.doy, c.sod), c.decimal, 1e-12);
    const klib::SinexTime t = klib::sinex_time(c.decimal);
    EXPECT_EQ(klib::format_sinex_time(t), c.text);
    EXPECT_EQ(t.yy, c.year % 100);
  }
}

TEST(SinexEpoch, DayOfYearCountsFromOneAndSecondsTruncate) {
  // The first second of a year is day 001, never day 000.
  EXPECT_EQ(klib::format_sinex_time(klib::sinex_time(2010.0)), "10:001:00000");
  // Half a second into the year truncates to second 0.
  EXPECT_EQ(klib::format_sinex_time(klib::sinex_time(2010.0 + 0.5 / 86400 / 365)), "10:001:00000");
  // The last second of a leap year by the divisible-by-4 rule.
  EXPECT_EQ(klib::format_sinex_time(klib::sinex_time(2100.0 + (365.0 + 86399.0 / 86400) / 366)), "00:366:86399");
}

TEST(SinexEpoch, YearRules) {
  const int full[][2] = {{0, 2000}, {75, 2075}, {76, 1976}, {99, 1999}, {1599, 3499}, {1999, 1999}};
  for (const auto& c : full) EXPECT_EQ(klib::sinex_full_year(c[0]), c[1]) << c[0];
  const int short_[][2] = {{2005, 5}, {1999, 99}, {2100, 100}, {5, 5}, {1976, 76}};
  for (const auto& c : short_) EXPECT_EQ(klib::sinex_short_year(c[0]), c[1]) << c[0];
}

TEST(SinexLines, HeaderVersionDataLinesAndMatrixHeaders) {
  double v = 0.0;
  EXPECT_TRUE(klib::sinex_header_version("%=SNX 2.00 ABC 05:100:00000", v));
  EXPECT_DOUBLE_EQ(v, 2.0);
  EXPECT_TRUE(klib::sinex_header_version("%=SNX 0.05 ABC", v));
  EXPECT_DOUBLE_EQ(v, 0.05);
  EXPECT_FALSE(klib::sinex_header_version("%=SNX", v));
  EXPECT_FALSE(klib::sinex_header_version("%=SNX x.yy", v));
  EXPECT_DOUBLE_EQ(klib::sinex_version({"* comment", "%=SNX 0.05 ABC"}), 0.05);
  EXPECT_DOUBLE_EQ(klib::sinex_version({"*", "*", "*", "%=SNX 0.05"}), 2.00);  // only the first three lines
  EXPECT_DOUBLE_EQ(klib::sinex_version({}), 2.00);

  EXPECT_TRUE(klib::sinex_data_line("     1 STAX"));
  EXPECT_FALSE(klib::sinex_data_line("*INDEX TYPE"));
  EXPECT_FALSE(klib::sinex_data_line("   "));
  EXPECT_FALSE(klib::sinex_data_line(""));

  struct Head {
    const char* line;
    char tri;
    const char* kind;
  };
  const Head heads[] = {
      {"+SOLUTION/MATRIX_ESTIMATE L COVA", 'L', "COVA"},
      {"+SOLUTION/MATRIX_ESTIMATE U CORR", 'U', "CORR"},
      {"+SOLUTION/MATRIX_APRIORI U COVA", 'U', "COVA"},  // the letter in column 26
      {"+SOLUTION/MATRIX_EST U INFO", 'U', "INFO"},      // a shortened block name
      {"+SOLUTION/MATRIX_ESTIMATE", ' ', ""},
  };
  for (const auto& h : heads) {
    EXPECT_EQ(klib::sinex_triangle(h.line), h.tri) << h.line;
    EXPECT_EQ(klib::sinex_matrix_kind(h.line), h.kind) << h.line;
  }
}

TEST(SinexLines, EstimateLinesOfBothLayouts) {
  // Columns of the published layout: type 8-13, code 15-18, soln 23-26,
  // epoch 28-39, estimate 48-68, sigma 70-80.
  const char* v2 = "     8 STAX   ABCD  A    2 05:100:43200 m    2 -2.34123440000000E+06 2.00000E-03";
  klib::SinexEstimate e;
  ASSERT_TRUE(klib::read_sinex_estimate(v2, 2.0, e));
  EXPECT_EQ(e.index, 8);
  EXPECT_EQ(e.type, "STAX");
  EXPECT_EQ(e.code, "ABCD");
  EXPECT_EQ(e.pt, " A");
  EXPECT_EQ(e.soln, 2);
  EXPECT_EQ(e.yy, 5);
  EXPECT_EQ(e.doy, 100);
  EXPECT_EQ(e.sod, 43200);
  EXPECT_DOUBLE_EQ(e.value, -2341234.4);
  EXPECT_DOUBLE_EQ(e.sigma, 0.002);
  // The older layout: type 8-11, code 13-16, epoch 26-37, estimate 45-65, sigma 66-80.
  const char* v0 = "     1 STAY EFGH         99:365:86399       -5.2345672222000E+06 2.00000000E-03";
  ASSERT_TRUE(klib::read_sinex_estimate(v0, 0.05, e));
  EXPECT_EQ(e.index, 1);
  EXPECT_EQ(e.type, "STAY");
  EXPECT_EQ(e.code, "EFGH");
  EXPECT_EQ(e.pt, "  ");
  EXPECT_EQ(e.yy, 99);
  EXPECT_EQ(e.doy, 365);
  EXPECT_EQ(e.sod, 86399);
  EXPECT_DOUBLE_EQ(e.value, -5234567.2222);
  EXPECT_DOUBLE_EQ(e.sigma, 0.002);
  // A type of fewer than four characters keeps its blank; a SOLN of dashes reads as 0.
  const char* ut = "    12 UT     ----  A ---- 05:100:43200 ms   2  5.00000000000000E-01 1.00000E-02";
  ASSERT_TRUE(klib::read_sinex_estimate(ut, 2.0, e));
  EXPECT_EQ(e.type, "UT  ");
  EXPECT_EQ(e.soln, 0);
  EXPECT_FALSE(klib::read_sinex_estimate("     1 STAX   ABCD  A    1 05:1x0:43200 m    2  1.0E+00 1.0E-03", 2.0, e));
}

TEST(SinexLines, MatrixLinesOfBothLayouts) {
  klib::SinexMatrixLine m;
  ASSERT_TRUE(klib::read_sinex_matrix_line(
      "     7     4  1.28444302828882E-06  3.88395479777436E-06  3.65391358594026E-07", 2.0, m));
  EXPECT_EQ(m.row, 7);
  EXPECT_EQ(m.col, 4);
  EXPECT_DOUBLE_EQ(m.v[0], 1.28444302828882e-06);
  EXPECT_DOUBLE_EQ(m.v[2], 3.65391358594026e-07);
  ASSERT_TRUE(klib::read_sinex_matrix_line("     2     1  6.2442999567230E-06  3.8494484145370E-05", 0.05, m));
  EXPECT_EQ(m.row, 2);
  EXPECT_DOUBLE_EQ(m.v[0], 6.244299956723e-06);  // columns 13-33
  EXPECT_DOUBLE_EQ(m.v[1], 3.849448414537e-05);  // columns 34-54
  EXPECT_DOUBLE_EQ(m.v[2], 0.0);
}

// Point codes: the n-th name of a 4-character code gets the n-th letter; a
// name given again keeps its letter; a name shorter than 4 characters has
// its code blank-padded; a 27th name of one code stops the run.
TEST(SinexNames, PointCodesOfNamesSharingTheirCode) {
  const std::vector<std::string> names = {"ABCD_GPS", "EFGH_GPS", "ABCD_GP2", "ABCD_GPS", "ABCDEFGH", "AB", "AB  _GP2"};
  const auto pt = klib::sinex_point_codes(names, "writer");
  ASSERT_EQ(pt.size(), 6u);
  EXPECT_EQ(pt.at("ABCD_GPS"), " A");
  EXPECT_EQ(pt.at("EFGH_GPS"), " A");
  EXPECT_EQ(pt.at("ABCD_GP2"), " B");
  EXPECT_EQ(pt.at("ABCDEFGH"), " C");
  EXPECT_EQ(pt.at("AB"), " A");
  EXPECT_EQ(pt.at("AB  _GP2"), " B");
  std::vector<std::string> many;
  for (int n = 1; n <= 26; ++n) many.push_back(klib::sinex_site_name("WXYZ", n));
  EXPECT_EQ(klib::sinex_point_codes(many, "writer").at("WXYZ_G26"), " Z");
  many.push_back("WXYZ_G27");
  EXPECT_EQ(testsupport::stop_message([&] { klib::sinex_point_codes(many, "writer"); }),
            " writer: more than 26 sites share the SINEX site code \"WXYZ\" (WXYZ_G27): the point codes A to Z are "
            "all taken");
}

TEST(SinexFile, FindStopsAtItsLineLimit) {
  const klib::SinexFile f("x.snx", {"%=SNX 2.00", "+SITE/ID", " ABCD", "-SITE/ID", "+SOLUTION/ESTIMATE"});
  EXPECT_EQ(f.find(0, "+SITE/ID", 10), 1);
  EXPECT_EQ(f.find(2, "-SITE/ID", 10), 3);
  EXPECT_EQ(f.find(0, "+SOLUTION/ESTIMATE", 4), -1);
  EXPECT_EQ(f.find(0, "+SOLUTION/ESTIMATE", 5), 4);
  EXPECT_EQ(f.find(0, "+SOLUTION/MATRIX", 100), -1);
}

}  // namespace
