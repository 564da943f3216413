// Calendar date to Julian date counted from 1600, and the day handed to the
// tide arguments.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <sstream>

#include "lib/calendar.hpp"
#include "lib/julian.hpp"
#include "lib/loadlist.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace {

// Julian dates from Python's datetime: (date - 1858-11-17) in days + 2400000.5.
TEST(YmdhmsToJd, AgainstPythonDatetime) {
  struct Case {
    std::array<int, 5> d;
    double jd;
  };
  const Case cases[] = {
      {{2000, 1, 1, 12, 0}, 2451545.0000000000},   {{1999, 12, 31, 23, 59}, 2451544.4993055556},
      {{2000, 2, 29, 6, 30}, 2451603.7708333335},  {{2000, 3, 1, 0, 0}, 2451604.5000000000},
      {{1900, 2, 28, 0, 0}, 2415078.5000000000},   {{1900, 3, 1, 0, 0}, 2415079.5000000000},
      {{2100, 3, 1, 0, 0}, 2488128.5000000000},    {{1600, 3, 1, 0, 0}, 2305507.5000000000},
      {{1987, 7, 14, 18, 45}, 2446991.2812500000}, {{2024, 12, 31, 0, 0}, 2460675.5000000000},
  };
  for (const Case& c : cases) EXPECT_NEAR(klib::ymdhms_to_jd(c.d, 0.0), c.jd, 1e-8) << c.d[0] << "-" << c.d[1];
  // seconds, and years below 1000 taken as 1900 + year (99 is 1999, 5 is 1905)
  EXPECT_NEAR(klib::ymdhms_to_jd({2000, 1, 1, 12, 0}, 43200.0), 2451545.5, 1e-9);
  EXPECT_DOUBLE_EQ(klib::ymdhms_to_jd({99, 12, 31, 23, 59}, 0.0), klib::ymdhms_to_jd({1999, 12, 31, 23, 59}, 0.0));
  EXPECT_DOUBLE_EQ(klib::ymdhms_to_jd({5, 3, 1, 0, 0}, 0.0), klib::ymdhms_to_jd({1905, 3, 1, 0, 0}, 0.0));
}

// A year whose day count would overflow (a corrupt pole-table line) stops
// in both calendar routines with one rule and the routine's name; a day far
// beyond its month shifts the date and overflows nothing.
TEST(YmdhmsToJd, OneYearCheckWithGetJulday) {
  // Years below 1000 are read as 1900 + year by ymdhms_to_jd, below 0 as
  // they stand by get_julday.
  struct Case {
    int year;
    bool refused_jd, refused_get;
  } cases[] = {
      {2147483647, true, true},  {-2147483647 - 1, true, true}, {1000001, true, true},
      {-1000001, false, true},   {-1001901, true, true},         {1000000, false, false},
      {-1000000, false, false},  {2004, false, false},
  };
  for (const Case& c : cases) {
    const std::array<int, 5> d{c.year, 7, 1, 0, 0};
    for (const bool jd : {true, false}) {
      const std::string routine = jd ? "YMDHMS_TO_JD" : "GET_JULDAY";
      const bool refused = jd ? c.refused_jd : c.refused_get;
      try {
        double out = 0.0;
        if (jd) out = klib::ymdhms_to_jd(d, 0.0);
        else klib::get_julday(d, 0.0, out, 1);
        EXPECT_FALSE(refused) << routine << " took " << c.year;
        EXPECT_TRUE(std::isfinite(out));
      } catch (const klib::Stop& s) {
        EXPECT_TRUE(refused) << s.message;
        const int shown = jd && c.year < 1000 ? c.year + 1900 : c.year;
        EXPECT_EQ(s.message, klib::format_free({routine + ": invalid year = ", shown}));
      }
    }
  }
  const double base = klib::ymdhms_to_jd({2000, 1, 1, 0, 0}, 0.0);
  EXPECT_DOUBLE_EQ(klib::ymdhms_to_jd({2000, 1, 2147483647, 0, 0}, 0.0), base + 2147483646.0);
  double out = 0.0;
  klib::get_julday({2000, 1, 2147483647, 0, 0}, 0.0, out, 1);
  EXPECT_DOUBLE_EQ(out, base + 2147483646.0);
}

// The day handed to arg counts from 1 in 365- or 366-day years: 1 January 0 h
// is day 1.0, noon of 31 December of a year divisible by 4 day 366.5.
TEST(TideDay, DayOfYearFromOne) {
  int year = 0;
  double day = 0.0;
  klib::tide_day(2004.0, year, day);
  EXPECT_EQ(year, 2004);
  EXPECT_DOUBLE_EQ(day, 1.0);
  klib::tide_day(2004.0 + 365.5 / 366.0, year, day);
  EXPECT_NEAR(day, 366.5, 1e-9);
  klib::tide_day(2003.0 + 0.25 / 365.0, year, day);
  EXPECT_EQ(year, 2003);
  EXPECT_NEAR(day, 1.25, 1e-9);
  EXPECT_EQ(klib::tide_year_days(2100), 366);
  EXPECT_EQ(klib::tide_year_days(2003), 365);
}

TEST(ReadLoadList, WidthAndCapacity) {
  std::vector<std::string> names(3);
  int count = 0;
  std::istringstream ok("2\na/ABCD.2004.atm\nb/EFGH.2004.atm\n");
  klib::read_load_list(ok, "l.lst", "names", names, count, 32);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names[1], "b/EFGH.2004.atm" + std::string(17, ' '));
  std::istringstream full("4\na\nb\nc\nd\n");
  try {
    klib::read_load_list(full, "l.lst", "names", names, count, 32);
    FAIL();
  } catch (const klib::Stop& s) {
    EXPECT_EQ(s.message, " table names is full: it holds at most 3 load file names");
  }
  std::istringstream wide("1\n" + std::string(33, 'x') + "\n");
  try {
    klib::read_load_list(wide, "l.lst", "names", names, count, 32);
    FAIL();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.message.find("l.lst at line 2: a load file name is longer than 32 characters"), std::string::npos)
        << s.message;
  }
}

}  // namespace

namespace {

TEST(LoadRecord, FieldsFurtherValuesAndContinuation) {
  std::istringstream is("2005 1 2 0 53372.0 1.5 2.5 3.5 9.0 8.0\n2005 1 3 0\n 53373.0 4 5 6 7\nbad\n");
  klib::RecordReader rr(is, "s.atm");
  klib::LoadRecord r;
  ASSERT_TRUE(klib::read_load_record(rr, r, 2).ok());
  EXPECT_EQ(r.date, (std::array<int, 4>{2005, 1, 2, 0}));
  EXPECT_DOUBLE_EQ(r.mjd, 53372.0);
  EXPECT_DOUBLE_EQ(r.up, 1.5);
  EXPECT_DOUBLE_EQ(r.north, 2.5);
  EXPECT_DOUBLE_EQ(r.east, 3.5);
  EXPECT_DOUBLE_EQ(r.more[1], 8.0);
  // A record may go on over the next line; one further value only.
  ASSERT_TRUE(klib::read_load_record(rr, r, 1).ok());
  EXPECT_EQ(r.date[2], 3);
  EXPECT_DOUBLE_EQ(r.east, 6.0);
  EXPECT_DOUBLE_EQ(r.more[0], 7.0);
  EXPECT_FALSE(klib::read_load_record(rr, r, 1).ok());
  EXPECT_TRUE(klib::read_load_record(rr, r, 1).eof());
}

}  // namespace
