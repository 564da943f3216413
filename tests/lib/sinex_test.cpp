// The SINEX epoch form, the point codes of site names and the SINEX file
// layer.
#include "lib/sinex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "lib/text.hpp"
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

// The solution number of a name's suffix, hand values: the forms
// sinex_site_name gives, and near misses that are no such suffix.
TEST(SinexNames, SolutionNumberOfTheSuffix) {
  const struct {
    const char* name;
    int n;
  } cases[] = {{"7090_GPS", 1}, {"7090_GP2", 2},  {"7090_GP9", 9},   {"7090_G10", 10}, {"7090_G99", 99},
               {"7090_100", 100}, {"7090_999", 999}, {"7090_GP1", 0}, {"7090_GP0", 0},  {"7090_G05", 0},
               {"7090_099", 0}, {"7090XGPS", 0},  {"7090_GPX", 0},   {"ALGO", 0},      {"ALGO_GP", 0},
               {"AB  _GP2", 2}};
  for (const auto& c : cases) EXPECT_EQ(klib::sinex_site_number(c.name), c.n) << c.name;
  for (const int n : {1, 2, 9, 10, 57, 99, 100, 640, 999})
    EXPECT_EQ(klib::sinex_site_number(klib::sinex_site_name("7090", n)), n) << n;
}

// Point codes: the names of one 4-character code are lettered by their
// suffix number (names without one after them, by name), the same letters
// whatever order they come in; a name given again keeps its letter; a name
// shorter than 4 characters has its code blank-padded.
TEST(SinexNames, PointCodesDoNotDependOnTheOrderOfTheNames) {
  const std::map<std::string, std::string> expected = {
      {"ABCD_GPS", " A"}, {"ABCD_GP2", " B"}, {"ABCD_G12", " C"}, {"ABCDEFGH", " D"}, {"ABCDXY", " E"},
      {"EFGH_GP4", " A"}, {"AB  _GP2", " A"}, {"AB", " B"}};
  std::vector<std::string> names;
  for (const auto& [nm, pt] : expected) names.push_back(nm);
  std::sort(names.begin(), names.end());
  do {
    std::vector<std::string> given = names;
    given.push_back(given.front());  // a name given again
    EXPECT_EQ(klib::sinex_point_codes(given, "writer"), expected);
  } while (std::next_permutation(names.begin(), names.begin() + 5));
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  EXPECT_EQ(klib::sinex_point_codes(reversed, "writer"), expected);
}

// A 27th name of one code stops, naming the 27th in the letters' order.
TEST(SinexNames, TwentySeventhNameOfOneCodeStops) {
  std::vector<std::string> many;
  for (int n = 26; n >= 1; --n) many.push_back(klib::sinex_site_name("WXYZ", n));
  EXPECT_EQ(klib::sinex_point_codes(many, "writer").at("WXYZ_G26"), " Z");
  many.insert(many.begin(), "WXYZ_G27");
  EXPECT_EQ(testsupport::stop_message([&] { klib::sinex_point_codes(many, "writer"); }),
            " writer: more than 26 sites share the SINEX site code \"WXYZ\" (WXYZ_G27): the point codes A to Z are "
            "all taken");
}

TEST(SinexNames, DescriptionHoldsTheNameFirst) {
  EXPECT_EQ(klib::sinex_site_description("ABCD_GP2"), "ABCD_GP2              ");
  EXPECT_EQ(klib::sinex_site_description("AB", "------------"), "AB       ------------ ");
  EXPECT_EQ(klib::sinex_site_description("ABCD_GPS", "ALGONQUIN PARK ONTARIO"), "ABCD_GPS ALGONQUIN PAR");  // 22 characters
}

// The names of a file's station solutions. A SITE/ID line for the cases:
// code, point, description.
std::string site_id_line(const char* code, const char* pt, const char* description) {
  std::string l = " ";
  l += code;
  l += " ";
  l += pt;
  l += " ---------  P ";
  l.resize(21, ' ');
  l += klib::pad(description, 22);
  return l + " 252 11 45.2  45 57 20.9   201.0";
}

struct NamingCase {
  const char* what;
  bool noted;                                  // the writer's note line in SITE/ID
  std::vector<std::array<const char*, 3>> id;  // SITE/ID lines
  std::vector<klib::SinexKey> keys;
  std::vector<std::string> names;
  bool described;
};

TEST(SinexNames, KeysAreNamedByTheWritersDescriptionElseByOrder) {
  const std::vector<NamingCase> cases = {
      {"writer's names, out of order and with gaps",
       true,
       {{"7307", " A", "7307_GP4"}, {"7810", " A", "7810_GP3"}, {"7810", " B", "7810_GPS"}},
       {{"7810", " B", 1}, {"7307", " A", 1}, {"7810", " A", 1}},
       {"7810_GPS", "7307_GP4", "7810_GP3"},
       true},
      {"a writer's other names and a name with a blank in its code",
       true,
       {{"ALGO", " A", "ALGO"}, {"AB  ", " A", "AB  _GP2"}, {"HOME", " A", "HOMEXY   ------------"}},
       {{"AB  ", " A", 1}, {"ALGO", " A", 1}, {"HOME", " A", 1}},
       {"AB  _GP2", "ALGO", "HOMEXY"},
       true},
      {"published descriptions: the order of the first line",
       false,
       {{"7307", " D", "BRUSSELS"}, {"7090", " A", "Yarragadee"}, {"7810", " A", "Zimmerwald"},
        {"7810", " B", "Zimmerwald"}},
       {{"7307", " D", 1}, {"7090", " A", 1}, {"7090", " A", 2}, {"7090", " A", 3}, {"7090", " A", 4},
        {"7810", " A", 1}, {"7810", " B", 1}},
       {"7307_GPS", "7090_GPS", "7090_GP2", "7090_GP3", "7090_GP4", "7810_GPS", "7810_GP2"},
       false},
      {"a name-like published description without the note",
       false,
       {{"BRUS", " A", "BRUSSELS"}},
       {{"BRUS", " A", 1}},
       {"BRUS_GPS"},
       false},
      {"a noted file whose point holds two solutions",
       true,
       {{"7090", " A", "7090_GPS"}},
       {{"7090", " A", 1}, {"7090", " A", 2}},
       {"7090_GPS", "7090_GP2"},
       false},
      {"a noted file whose description names another code",
       true,
       {{"7090", " A", "7091_GPS"}, {"7810", " A", "7810_GP2"}},
       {{"7090", " A", 1}, {"7810", " A", 1}},
       {"7090_GPS", "7810_GPS"},
       false},
      {"a noted file naming two points alike",
       true,
       {{"7810", " A", "7810_GPS"}, {"7810", " B", "7810_GPS"}},
       {{"7810", " A", 1}, {"7810", " B", 1}},
       {"7810_GPS", "7810_GP2"},
       false},
      {"a noted file without a SITE/ID line of a point",
       true,
       {{"7810", " A", "7810_GP2"}},
       {{"7810", " A", 1}, {"7810", " B", 1}},
       {"7810_GPS", "7810_GP2"},
       false},
      {"a noted file listing a point twice",
       true,
       {{"7810", " A", "7810_GP2"}, {"7810", " A", "7810_GP2"}},
       {{"7810", " A", 1}},
       {"7810_GPS"},
       false},
  };
  for (const NamingCase& c : cases) {
    std::vector<std::string> lines = {"%=SNX 2.00", "+SITE/ID",
                                      "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_"};
    if (c.noted) lines.emplace_back(klib::sinex_name_note);
    for (const auto& [code, pt, d] : c.id) lines.push_back(site_id_line(code, pt, d));
    lines.emplace_back("-SITE/ID");
    const klib::SinexNaming n = klib::sinex_key_names(lines, c.keys);
    EXPECT_EQ(n.names, c.names) << c.what;
    EXPECT_EQ(n.described, c.described) << c.what;
  }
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
