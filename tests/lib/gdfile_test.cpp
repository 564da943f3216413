#include "lib/gdfile.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"

namespace {

// A line in the file's fixed layout.
std::string gd_line(const char* code, const char* comp, const char* date, double value, double sigma) {
  return klib::format("(1x,a4,2x,a4,2x,a7,2x,f15.9,a6,f9.4)", {code, comp, date, value, "  +-  ", sigma});
}

std::vector<klib::GdStation> stations_of(const std::string& text, long max_lines = 100) {
  std::istringstream is(text);
  klib::RecordReader rr(is, "t.gd");
  std::vector<klib::GdStation> out;
  klib::read_gd(rr, max_lines, "of gd-file lines", [&](const klib::GdStation& s) { out.push_back(s); });
  return out;
}

using testsupport::stop_message;

TEST(GdFile, ColumnsReadOnlyThePositionLines) {
  // The rate lines and an unknown component group with their station but are
  // not read, so a line of them with no numbers stops nothing; a blank
  // component is no line at all.
  const std::string text = gd_line("ABCD", "LAT ", "95JAN01", 34.25, 0.001) + "\n" +
                           gd_line("ABCD", "LON ", "95JAN01", -118.5, 0.001) + "\n" +
                           gd_line("ABCD", "RAD ", "95JAN01", 250.5, 0.002) + "\n" +
                           gd_line("ABCD", "RADV", "95JAN01", 3.0, 0.5) + "\n" +
                           " ABCD  LATV 95JAN01  not a number here\n"
                           " ABCD  NOTE anything\n"
                           "\n"
                           " EFGH\n" +
                           gd_line("EFGH", "LAT ", "04MAR01", -12.0, 0.001) + "\n";
  const auto st = stations_of(text);
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].code, "ABCD");
  ASSERT_EQ(st[0].lines.size(), 6u);
  EXPECT_EQ(st[0].lines[0].comp, "LAT");
  EXPECT_TRUE(st[0].lines[0].read);
  EXPECT_EQ(st[0].lines[0].year, 95);
  EXPECT_EQ(st[0].lines[0].month, "JAN");
  EXPECT_EQ(st[0].lines[0].day, 1);
  EXPECT_DOUBLE_EQ(st[0].lines[0].sigma, 0.001);
  EXPECT_TRUE(st[0].lines[3].read);  // RADV reads as a RAD line
  EXPECT_FALSE(st[0].lines[4].read);
  EXPECT_EQ(st[0].lines[5].comp, "NOTE");

  const klib::GdPosition a = klib::gd_position(st[0]);
  EXPECT_DOUBLE_EQ(a.lat, 34.25);
  EXPECT_DOUBLE_EQ(a.lon, 241.5);     // -118.5 + 360
  EXPECT_DOUBLE_EQ(a.height, 250.5);  // not the RADV value
  const klib::GdPosition e = klib::gd_position(st[1]);
  EXPECT_DOUBLE_EQ(e.lat, -12.0);
  EXPECT_DOUBLE_EQ(e.lon, 0.0);
  EXPECT_DOUBLE_EQ(e.height, 0.0);
}

TEST(GdFile, ColumnsStopOnAnUnreadablePositionLineAndOnTooManyLines) {
  std::string bad = gd_line("ABCD", "LAT ", "95JAN01", 34.25, 0.001);
  bad[30] = 'x';
  EXPECT_NE(stop_message([&] { stations_of(bad + "\n"); }).find("t.gd at line 1"), std::string::npos);
  std::string bad_rad = gd_line("ABCD", "RAD ", "95JAN01", 1.0, 0.001);
  bad_rad[25] = 'y';
  EXPECT_NE(stop_message([&] { stations_of("\n" + bad_rad + "\n"); }).find("t.gd at line 2"), std::string::npos);
  const std::string three = "\n\n\n";
  EXPECT_EQ(stop_message([&] { stations_of(three, 2); }), " table of gd-file lines is full: it holds at most 2 lines");
  EXPECT_EQ(stations_of(three, 3).size(), 0u);
}

TEST(GdFile, WordsTakeOnlyFullComponentLines) {
  struct Case {
    std::string line;
    bool ok;
    const char* code;
    const char* comp;
    double value, sigma;
  };
  const Case cases[] = {
      {gd_line("ABCD", "LAT ", "95JAN01", 34.25, 0.001), true, "ABCD", "LAT", 34.25, 0.001},
      {" ABCDEF RADV nodate 12.5 +- 0.25 words", true, "ABCD", "RADV", 12.5, 0.25},  // no date on RAD lines
      {" ABCD LATV nodate 12.5 +- 0.25 words", false, "", "", 0, 0},              // a rate needs its date
      {" *BCD LAT 95JAN01 34.25 +- 0.001", false, "", "", 0, 0},                   // a comment
      {" ABCD                       ", false, "", "", 0, 0},                         // no second word
      {" ABCD LAT 95JAN01 1", false, "", "", 0, 0},                                // 20 characters at most
      {" ABCD LAT 95JAN01 34.25 +- abc", false, "", "", 0, 0},                   // sigma not a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    klib::GdLine g;
    ASSERT_EQ(klib::read_gd_words(c.line, g), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(g.code, c.code);
    EXPECT_EQ(g.comp, c.comp);
    EXPECT_DOUBLE_EQ(g.value, c.value);
    EXPECT_DOUBLE_EQ(g.sigma, c.sigma);
  }
}

TEST(GdFile, EpochOfTheDate) {
  // Decimal years by hand: day of year minus one over the year's days.
  struct Case {
    int year;
    const char* month;
    int day;
    double epoch;
  };
  const Case cases[] = {
      {95, "JAN", 1, 1995.0},
      {4, "MAR", 1, 2004.0 + 60.0 / 366.0},   // 2004 is a leap year
      {50, "XXX", 31, 2050.0 + 364.0 / 365.0},  // any other month is December
      {51, "FEB", 0, 1951.0 + 31.0 / 365.0},   // day 0 counts as day 1
  };
  for (const Case& c : cases) {
    klib::GdLine g;
    g.year = c.year;
    g.month = c.month;
    g.day = c.day;
    EXPECT_NEAR(klib::gd_epoch(g), c.epoch, 1e-9) << c.year << c.month << c.day;
  }
}

}  // namespace
