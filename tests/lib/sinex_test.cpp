// The SINEX epoch form, the point codes of site names and the SINEX file
// layer.
#include "lib/sinex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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
  // Column 1 of a block's line: a blank, a comment or a block line passes;
  // anything else is no line of the block, and the read fails naming it.
  for (const char* line : {"     1 STAX", "*INDEX", "+SITE/ID", "-SITE/ID", "%ENDSNX", ""})
    EXPECT_TRUE(klib::sinex_line_start(line).ok()) << line;
  const struct {
    const char* line;
    const char* reason;
  } bad[] = {{"\t    1 STAX  ", "a tab stands in column 1, which a SINEX data line keeps blank"},
             {"1    2 STAY", "'1' stands in column 1, which a SINEX data line keeps blank"}};
  for (const auto& b : bad) {
    const klib::ReadResult r = klib::sinex_line_start(b.line);
    EXPECT_FALSE(r.ok()) << b.line;
    EXPECT_EQ(r.reason, b.reason);
    EXPECT_EQ(r.field, klib::trim_right(b.line));
  }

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
  // A value that fills its field, from column 47 right after the
  // constraint code to column 68, reads.
  const char* fill = "     8 STAX   ABCD  A    2 05:100:43200 m    2-4.685480368952220E+06 3.99815E-04";
  ASSERT_TRUE(klib::read_sinex_estimate(fill, 2.0, e));
  EXPECT_DOUBLE_EQ(e.value, -4685480.36895222);
  EXPECT_DOUBLE_EQ(e.sigma, 3.99815e-4);
  // The older layout: type 8-11, code 13-16, epoch 26-37, estimate 45-65,
  // the blank column 66, sigma 67-80.
  const char* v0 = "     1 STAY EFGH         99:365:86399        -5.2345672222000E+06 2.00000000E-03";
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

// A blank value or sigma field is no value, a field the line ends inside is
// cut short, and a value that runs on past its field into the blank column
// before the sigma is cut: none reads as a number.
TEST(SinexLines, EstimateFieldsBlankOrCutShort) {
  const std::string v2 = "     8 STAX   ABCD  A    2 05:100:43200 m    2 -2.34123440000000E+06 2.00000E-03";
  const std::string v0 = "     1 STAY EFGH         99:365:86399        -5.2345672222000E+06 2.00000000E-03";
  struct Case {
    const char* what;
    std::string line;
    double version;
    const char* reason;
  };
  const Case cases[] = {
      {"blank value", v2.substr(0, 47) + std::string(21, ' ') + v2.substr(68), 2.0,
       "the value field (columns 48-68) is blank"},
      {"blank sigma", v2.substr(0, 69) + std::string(11, ' '), 2.0, "the sigma field (columns 70-80) is blank"},
      {"no sigma", v2.substr(0, 68), 2.0, "the sigma field (columns 70-80) is blank"},
      {"value cut short", v2.substr(0, 60), 2.0,
       "the value field (columns 48-68) is cut short: the line ends in column 60"},
      {"sigma cut short", v2.substr(0, 76), 2.0,
       "the sigma field (columns 70-80) is cut short: the line ends in column 76"},
      {"older layout, blank value", v0.substr(0, 45) + std::string(20, ' ') + v0.substr(65), 0.05,
       "the value field (columns 46-65) is blank"},
      {"older layout, blank sigma", v0.substr(0, 65), 0.05, "the sigma field (columns 67-80) is blank"},
      // Read by its field alone, -.468548036895222E+0 (-0.47 m for -4685480 m).
      {"value into column 69", v2.substr(0, 47) + " -.468548036895222E+07.399815E-03", 2.0,
       "the number of columns 47-68 runs on into column 69, which the layout skips: it is cut"},
      {"older layout, value into column 66", v0.substr(0, 44) + " -.523456722220000E+07.20000000E-02", 0.05,
       "the number of columns 45-65 runs on into column 66, which the layout skips: it is cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    klib::SinexEstimate e;
    const klib::ReadResult r = klib::read_sinex_estimate(c.line, c.version, e);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.reason, c.reason);
  }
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
  EXPECT_EQ(m.given, (std::array<bool, 3>{true, true, false}));
}

// A blank value field gives no element (never a zero); a field the line ends
// inside does not read.
TEST(SinexLines, MatrixFieldsBlankOrCutShort) {
  const struct {
    const char* line;
    double version;
    bool reads;
    std::array<bool, 3> given;
    const char* reason = "is cut short";  // part of the reason, when it does not read
  } cases[] = {
      {"     3     1  1.00000000000000E-06", 2.0, true, {true, false, false}},
      {"     3     1                        2.00000000000000E-06", 2.0, true, {false, true, false}},
      {"     3     1                                              3.00000000000000E-06", 2.0, true, {false, false, true}},
      {"     3     1  1.00000000000000E-06                        3.00000000000000E-06", 2.0, true, {true, false, true}},
      {"     3     1                                                                    ", 2.0, true, {false, false, false}},
      {"     2     1  6.2442999567230E-06                      ", 0.05, true, {true, false, false}},
      {"     3     1  1.00000000000000E-06  2.0000000", 2.0, false, {}},
      {"     3     1  1.000000", 2.0, false, {}},
      // An INDEX of six digits runs into the blank column between the two.
      {" 123456     1  1.00000000000000E-06", 2.0, false, {},
       "the number of columns 2-6 runs on into column 7, which the layout skips"},
  };
  for (const auto& c : cases) {
    klib::SinexMatrixLine m;
    const klib::ReadResult r = klib::read_sinex_matrix_line(c.line, c.version, m);
    EXPECT_EQ(r.ok(), c.reads) << c.line;
    if (!r.ok()) {
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
      continue;
    }
    EXPECT_EQ(m.given, c.given) << c.line;
    for (std::size_t j = 0; j < 3; ++j)
      if (!m.given[j]) {
        EXPECT_EQ(m.v[j], 0.0) << c.line;
      }
  }
}

// A matrix line against its place (a lower triangle of 5 INDEX): a line may
// end its row short, and give an element in its column's field alone; a
// blank field between two values, a value past the row's end, and a line
// short of values that the next line's row goes on after stop.
TEST(SinexLines, MatrixLinesAgainstTheirPlace) {
  const std::string v = "  1.00000000000000E-06", blank(22, ' ');
  auto line = [](int r, int c, const std::string& values) {
    char rc[16];
    std::snprintf(rc, sizeof rc, " %5d %5d", r, c);
    return std::string(rc) + values;
  };
  const struct {
    const char* what;
    std::vector<std::string> lines;  // the block's data lines; the first is checked
    std::string reason;              // empty: in place
  } cases[] = {
      {"a full line", {line(5, 1, v + v + v), line(5, 4, v + v)}, ""},
      {"the last line of a row", {line(5, 4, v + v), line(6, 1, v)}, ""},
      {"a row ending short", {line(5, 1, v + v), line(6, 1, v)}, ""},
      {"one element in its column's field", {line(5, 1, blank + blank + v), line(5, 4, v)}, ""},
      {"one element a line, going on", {line(5, 1, v), line(5, 2, v)}, ""},
      {"a blank field between two values", {line(5, 1, v + blank + v), line(5, 4, v + v)},
       "value field 2 (columns 35-56) is blank between two values: the element of INDEX 5, 2 has been left out"},
      {"a value past the diagonal", {line(2, 1, v + v + v)},
       "value field 3 (columns 57-78) holds a value past the 2 of its place (row 2 from column 1): it would be the "
       "element of INDEX 2, 3, which the matrix does not hold"},
      {"a line that lost a value before the row goes on", {line(5, 1, v + v), "* comment", line(5, 4, v + v)},
       "the line holds values in 2 of the 3 fields of its place, and line 5 goes on with row 5 from column 4: the "
       "element of INDEX 5, 3 has been left out"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> text{"%=SNX 2.00", "+SOLUTION/MATRIX_ESTIMATE L COVA"};
    text.insert(text.end(), c.lines.begin(), c.lines.end());
    text.push_back("-SOLUTION/MATRIX_ESTIMATE L COVA");
    const klib::SinexFile f("x.snx", text);
    klib::SinexMatrixLine m;
    ASSERT_TRUE(klib::read_sinex_matrix_line(f.line(2), 2.0, m)) << c.what;
    const int count = std::min(3, m.row - m.col + 1);
    const klib::ReadResult r = klib::sinex_matrix_place(f, 2, text.size() - 1, 2.0, m, count);
    EXPECT_EQ(r.ok(), c.reason.empty()) << c.what << ": " << r.reason;
    if (!c.reason.empty()) {
      EXPECT_EQ(r.reason, c.reason) << c.what;
    }
  }
}

// The matrix check: an element given again with the same value passes, with
// another value it stops naming both lines; a kept parameter without its
// diagonal stops naming its INDEX.
TEST(SinexLines, MatrixElementsTwiceAndMissingRows) {
  const klib::SinexFile f("x.snx", {"%=SNX 2.00", "+SOLUTION/MATRIX_ESTIMATE L COVA",
                                    "     1     1  1.00000000000000E-06",
                                    "     2     1  2.00000000000000E-07  4.00000000000000E-06",
                                    "     2     1  2.00000000000000E-07",
                                    "     2     2  4.10000000000000E-06", "-SOLUTION/MATRIX_ESTIMATE L COVA"});
  klib::SinexMatrixCheck check(f, 1, 2.0, 3);
  EXPECT_TRUE(check.take(1, 1, 1, 1, 1e-6, 2));
  EXPECT_TRUE(check.take(2, 1, 2, 1, 2e-7, 3));
  EXPECT_TRUE(check.take(2, 2, 2, 2, 4e-6, 3));
  EXPECT_FALSE(check.take(2, 1, 2, 1, 2e-7, 4));
  EXPECT_EQ(testsupport::stop_message([&] { check.take(2, 2, 2, 2, 4.1e-6, 5); }),
            " SINEX file x.snx line 6: the element of INDEX 2, 2 of SOLUTION/MATRIX_ESTIMATE is given twice with two "
            "values: 4.1e-06 here and 4e-06 on line 4");
  check.require_diagonal(1, 1);
  check.require_diagonal(2, 5);
  EXPECT_EQ(testsupport::stop_message([&] { check.require_diagonal(3, 7); }),
            " SINEX file x.snx line 2: SOLUTION/MATRIX_ESTIMATE gives no element of INDEX 7, 7: the row of INDEX 7 is "
            "missing");
}

// The INDEX column: each INDEX on one line, and with gaps checked every INDEX
// up to the highest.
TEST(SinexLines, IndexLinesRefuseRepeatsAndGaps) {
  const std::vector<std::size_t> at = {10, 11, 12};
  EXPECT_EQ(klib::sinex_index_lines("x.snx", std::vector<int>{2, 1, 3}, at, true), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(klib::sinex_index_lines("x.snx", std::vector<int>{1, 4, 3}, at, false), (std::vector<int>{0, 1, 0, 3, 2}));
  EXPECT_EQ(testsupport::stop_message([&] { klib::sinex_index_lines("x.snx", std::vector<int>{1, 4, 3}, at, true); }),
            " SINEX file x.snx line 13: SOLUTION/ESTIMATE has no line of INDEX 2 (INDEX runs to 4, this line holds "
            "INDEX 3): the matrix blocks name their rows and columns by INDEX, so every INDEX from 1 to the highest "
            "needs its estimate line");
  EXPECT_EQ(testsupport::stop_message([&] { klib::sinex_index_lines("x.snx", std::vector<int>{1, 2, 1}, at, false); }),
            " SINEX file x.snx line 13: INDEX 1 stands also on line 11");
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

// A SINEX file of SITE/ID lines (code, point, description), with or
// without the writer's note line: the note, when there, is line 4 and the
// SITE/ID data lines follow from line 4 or 5 on.
klib::SinexFile id_file(bool noted, const std::vector<std::array<const char*, 3>>& id) {
  std::vector<std::string> lines = {"%=SNX 2.00", "+SITE/ID",
                                    "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_"};
  if (noted) lines.emplace_back(klib::sinex_name_note);
  for (const auto& [code, pt, d] : id) lines.push_back(site_id_line(code, pt, d));
  lines.emplace_back("-SITE/ID");
  return klib::SinexFile("x.snx", lines);
}

// Keys and their first position lines (from 0): line 40 + k for key k.
std::vector<std::size_t> key_lines(std::size_t n) {
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < n; ++k) at.push_back(40 + k);
  return at;
}

struct NamingCase {
  const char* what;
  bool noted;                                  // the writer's note line in SITE/ID
  std::vector<std::array<const char*, 3>> id;  // SITE/ID lines
  std::vector<klib::SinexKey> keys;
  std::vector<std::string> names;
  std::vector<std::string> notes;
};

TEST(SinexNames, KeysAreNamedByTheWritersDescriptionElseByOrder) {
  const std::vector<NamingCase> cases = {
      {"writer's names, out of order and with gaps",
       true,
       {{"7307", " A", "7307_GP4"}, {"7810", " A", "7810_GP3"}, {"7810", " B", "7810_GPS"}},
       {{"7810", " B", 1}, {"7307", " A", 1}, {"7810", " A", 1}},
       {"7810_GPS", "7307_GP4", "7810_GP3"},
       {}},
      {"a writer's other names, short ones among them",
       true,
       {{"ALGO", " A", "ALGO"}, {"AB  ", " A", "AB"}, {"HOME", " A", "HOMEXY   ------------"}},
       {{"AB  ", " A", 1}, {"ALGO", " A", 1}, {"HOME", " A", 1}},
       {"AB", "ALGO", "HOMEXY"},
       {}},
      {"published descriptions: the order of the first line",
       false,
       {{"7307", " D", "BRUSSELS"}, {"7090", " A", "Yarragadee"}, {"7810", " A", "Zimmerwald"},
        {"7810", " B", "Zimmerwald"}},
       {{"7307", " D", 1}, {"7090", " A", 1}, {"7090", " A", 2}, {"7090", " A", 3}, {"7090", " A", 4},
        {"7810", " A", 1}, {"7810", " B", 1}},
       {"7307_GPS", "7090_GPS", "7090_GP2", "7090_GP3", "7090_GP4", "7810_GPS", "7810_GP2"},
       {}},
      {"a name-like published description without the note",
       false,
       {{"BRUS", " A", "BRUSSELS"}},
       {{"BRUS", " A", 1}},
       {"BRUS_GPS"},
       {}},
      {"keys without a SITE/ID line in a file without the note: named by order, each in a line",
       false,
       {{"7810", " A", "Zimmerwald"}},
       {{"7810", " A", 1}, {"7810", " B", 1}, {"ABCD", " A", 1}},
       {"7810_GPS", "7810_GP2", "ABCD_GPS"},
       {" SINEX file x.snx line 42: 7810 point B solution 1 has no SITE/ID line; it is named 7810_GP2 by its order",
        " SINEX file x.snx line 43: ABCD point A solution 1 has no SITE/ID line; it is named ABCD_GPS by its order"}},
  };
  for (const NamingCase& c : cases) {
    const klib::SinexNaming n = klib::sinex_key_names(id_file(c.noted, c.id), c.keys, key_lines(c.keys.size()));
    EXPECT_EQ(n.names, c.names) << c.what;
    EXPECT_EQ(n.described, c.noted) << c.what;
    EXPECT_EQ(n.notes, c.notes) << c.what;
  }
}

// Where the note line stands and its promise fails, the run stops naming
// the file, the line and what fails, and says that without the note line the
// sites are named by their order. The SITE/ID lines are lines 5, 6, ...
struct BrokenCase {
  const char* what;
  std::vector<std::array<const char*, 3>> id;
  std::vector<klib::SinexKey> keys;
  std::string message;  // the message up to "; the note line"
};

TEST(SinexNames, ANoteThatNoLongerHoldsStops) {
  const std::vector<BrokenCase> cases = {
      {"a point holding two solutions",
       {{"7090", " A", "7090_GPS"}},
       {{"7090", " A", 1}, {"7090", " A", 2}},
       " SINEX file x.snx line 42: 7090 point A solution 2 (its first position line) has no SITE/ID line of its "
       "own: line 5 is that of 7090 point A solution 1"},
      {"a description naming another code",
       {{"7090", " A", "7091_GPS"}, {"7810", " A", "7810_GP2"}},
       {{"7090", " A", 1}, {"7810", " A", 1}},
       " SINEX file x.snx line 5: the description's first 8 characters \"7091_GPS\" are not a site name beginning "
       "with the code \"7090\""},
      {"a blank inside the name",
       {{"ABCD", " A", "ABCD ALGONQUIN"}},
       {{"ABCD", " A", 1}},
       " SINEX file x.snx line 5: the description's first 8 characters \"ABCD ALG\" are not a site name beginning "
       "with the code \"ABCD\""},
      {"a control character ending the name",
       {{"7810", " A", "7810_GPS"}, {"ABCD", " A", "ABCD_GP\x7f"}},
       {{"7810", " A", 1}, {"ABCD", " A", 1}},
       " SINEX file x.snx line 6: the description's first 8 characters \"ABCD_GP^?\" are not a site name: they hold "
       "a control character (^?)"},
      {"a blank description",
       {{"ABCD", " A", ""}},
       {{"ABCD", " A", 1}},
       " SINEX file x.snx line 5: the description's first 8 characters \"        \" are not a site name beginning "
       "with the code \"ABCD\""},
      {"two points named alike",
       {{"7810", " A", "7810_GPS"}, {"7810", " B", "7810_GPS"}},
       {{"7810", " A", 1}, {"7810", " B", 1}},
       " SINEX file x.snx line 6: the name 7810_GPS stands also on line 5"},
      {"a key without a SITE/ID line",
       {{"7810", " A", "7810_GP2"}},
       {{"7810", " A", 1}, {"7810", " B", 1}},
       " SINEX file x.snx line 42: 7810 point B solution 1 (its first position line) has no SITE/ID line"},
      {"a point listed twice",
       {{"7810", " A", "7810_GP2"}, {"7810", " A", "7810_GP3"}},
       {{"7810", " A", 1}},
       " SINEX file x.snx line 6: SITE/ID lists 7810 point A again (first on line 5)"},
  };
  for (const BrokenCase& c : cases) {
    const std::string m = testsupport::stop_message(
        [&] { klib::sinex_key_names(id_file(true, c.id), c.keys, key_lines(c.keys.size())); });
    EXPECT_EQ(m, c.message + "; the note line \"" + std::string(klib::sinex_name_note) +
                     "\" (line 4) promises that every description begins with its site's name: remove the note "
                     "line to name the sites by their order")
        << c.what;
  }
  // A tab inside the name moves the columns after it: the description is
  // not read.
  const std::vector<klib::SinexKey> keys = {{"SHRD", " A", 1}};
  EXPECT_EQ(testsupport::stop_message(
                [&] { klib::sinex_key_names(id_file(true, {{"SHRD", " A", "SHRD\tGP2 Shared"}}), keys, key_lines(1)); }),
            " error reading x.snx at line 5: a tab stands in column 26, among the characters of the field of columns "
            "22-29: a tab moves every column after it, and the line is read by its columns: 'PSHRD^IGP2'");
}

// What a writer may promise: names of their code without a blank or a
// control character inside, none twice.
TEST(SinexNames, TheNoteHoldsForNamesWithoutBlanksNoneTwice) {
  EXPECT_TRUE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GPS", "ABCD_GP2", "AB", "XYZ_1"}));
  EXPECT_FALSE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GPS", "AB  _GP2"}));
  EXPECT_FALSE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GPS", ""}));
  EXPECT_FALSE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GPS", "ABCD_GPS"}));
  EXPECT_FALSE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GPS", "ABCD\tGP2"}));
  EXPECT_FALSE(klib::sinex_note_holds(std::vector<std::string>{"ABCD_GP\x01"}));
  EXPECT_TRUE(klib::sinex_description_name("7090_GP2 Yarragadee   ", "7090"));
  EXPECT_FALSE(klib::sinex_description_name("Yarragad", "7090"));
}

// The writers' order: a code's names in the places that code holds, in the
// order of their point codes; other names keep their places.
TEST(SinexNames, WritersPutACodesPointsInLetterOrder) {
  const std::vector<std::string> names = {"ABCD_GP3", "ZZZZ_GPS", "ABCD_GPS", "ABCD_GP2", "EFGH_G10",
                                          "EFGH_GP9", "ABCDXY"};
  const std::vector<std::size_t> order = klib::sinex_letter_order(names);
  std::vector<std::string> written;
  for (const std::size_t k : order) written.push_back(names[k]);
  EXPECT_EQ(written, (std::vector<std::string>{"ABCD_GPS", "ZZZZ_GPS", "ABCD_GP2", "ABCD_GP3", "EFGH_GP9",
                                                "EFGH_G10", "ABCDXY"}));
  // Read back by order (no gap in ABCD and its letters A, B, C in written
  // order), the names are the writer's.
  const std::map<std::string, std::string> pt = klib::sinex_point_codes(names, "writer");
  std::map<std::string, int> n;
  for (const std::string& w : written)
    if (w.starts_with("ABCD_")) {
      EXPECT_EQ(klib::sinex_site_name("ABCD", ++n["ABCD"]), w);
    }
  EXPECT_EQ(pt.at("ABCD_GPS"), " A");
  EXPECT_EQ(pt.at("ABCD_GP2"), " B");
}

TEST(SinexFile, FindStopsAtItsLineLimit) {
  const klib::SinexFile f("x.snx", {"%=SNX 2.00", "+SITE/ID", " ABCD", "-SITE/ID", "+SOLUTION/ESTIMATE"});
  EXPECT_EQ(f.find(0, "+SITE/ID", 10), 1);
  EXPECT_EQ(f.find(2, "-SITE/ID", 10), 3);
  EXPECT_EQ(f.find(0, "+SOLUTION/ESTIMATE", 4), -1);
  EXPECT_EQ(f.find(0, "+SOLUTION/ESTIMATE", 5), 4);
  EXPECT_EQ(f.find(0, "+SOLUTION/MATRIX", 100), -1);
}

// Every line begins with a blank, "*", "+", "-" or "%" (an empty line
// passes): a tab or a comment word before a block's header would hide the
// block.
TEST(SinexFile, EveryLineBeginsAsTheFormatHasIt) {
  klib::ReadResult r;
  EXPECT_EQ(klib::sinex_bad_line_start({"%=SNX 2.00", "* comment", "+SITE/ID", " ABCD", "", "-SITE/ID"}, r), -1);
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"\t+SOLUTION/ESTIMATE", "a tab stands in column 1, which a SINEX data line keeps blank"},
      {"#x +SOLUTION/ESTIMATE", "'#' stands in column 1, which a SINEX data line keeps blank"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(klib::sinex_bad_line_start({"%=SNX 2.00", "* comment", c.line, "-SOLUTION/ESTIMATE"}, r), 2) << c.line;
    EXPECT_EQ(r.reason, c.reason) << c.line;
    EXPECT_EQ(r.field, c.line) << c.line;
  }
}

}  // namespace
