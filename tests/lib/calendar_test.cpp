/*
 * Checks day numbers, Julian dates, civil dates, four-point interpolation and the operator's name
 * and clock against tabulated dates, hand-made cubics and the running system. Most tests walk a
 * table of cases and call one klib function per row, where a mode argument often selects which
 * quantity comes back. Bad input shows up in two ways: some functions stop, and stop_message gives
 * the text to compare, while others print a line, read through CoutCapture, and set outputs to
 * zero. The tests share only the constant date table and the process environment, whose USER entry
 * is put back after use.
 */
#include "lib/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

// Dates with their day numbers (1900-01-01 = 1) and days of year, worked out
// with Python's datetime (proleptic Gregorian ordinals).
struct DateCase {
  // dayno runs through zero: 31 December 1899 is 0 and earlier dates are negative. The rows around
  // the end of February fix the century rule, since 1 March is day 60 in 1900 but day 61 in 1904
  // and 2000.
  int month, day, year, dayno, doy;
} const kDates[] = {
    {1, 1, 1401, -182255, 1},  {10, 15, 1582, -115859, 288}, {1, 1, 1600, -109572, 1},
    {3, 1, 1600, -109512, 61}, {3, 1, 1700, -72988, 60},     {1, 1, 1800, -36523, 1},
    {1, 1, 1897, -1094, 1},    {1, 1, 1899, -364, 1},        {12, 31, 1899, 0, 365},
    {1, 1, 1900, 1, 1},        {2, 28, 1900, 59, 59},        {3, 1, 1900, 60, 60},
    {2, 29, 1904, 1520, 60},   {3, 1, 1904, 1521, 61},       {1, 1, 1960, 21915, 1},
    {12, 31, 1999, 36524, 365}, {2, 29, 2000, 36584, 60},    {3, 1, 2000, 36585, 61},
    {12, 31, 2014, 42003, 365}, {1, 1, 2015, 42004, 1},      {2, 29, 2016, 42428, 60},
    {12, 31, 2020, 44195, 366}, {7, 15, 2024, 45487, 197},   {6, 30, 2050, 54968, 181},
    {12, 31, 2099, 73049, 365},
};

// Modes 1 and 2 must reach the same day number from month and day or from day of year, and mode 3
// must give the day of year back. Each row is therefore checked against itself through different
// routes.
TEST(Julday, DayNumbersAgreeWithTheGregorianCalendar) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    // Years up to 1600 can only be given as offsets from 1900.
    const int year = c.year > 1600 ? c.year : c.year - 1900;
    EXPECT_EQ(klib::julday(c.month, c.day, year, 1), c.dayno);
    EXPECT_EQ(klib::julday(c.month, c.day, c.year - 1900, 1), c.dayno);  // offset form
    // In mode 2 the second argument carries the day of year and the month is not examined, so 0 is
    // accepted here although mode 1 stops on it.
    EXPECT_EQ(klib::julday(0, c.doy, year, 2), c.dayno);
    EXPECT_EQ(klib::julday(c.month, c.day, year, 3), c.doy);
  }
  EXPECT_EQ(klib::julday(0, 0, 1900, 2), 0);  // day 0: 31 December of the year before
  EXPECT_EQ(klib::julday(0, 0, 2000, 2), klib::julday(12, 31, 1999, 1));
  EXPECT_EQ(klib::julday(3, 1, 99, 3), 60);   // 99 is 1999
  // The day is simply added to the days before the month: 31 + 31 = 62, which is also 31 + 28 + 3
  // for 3 March.
  EXPECT_EQ(klib::julday(2, 31, 2001, 1), klib::julday(3, 3, 2001, 1));  // day not held to the month
}

// The value in the message is the one left after reduction. Years above 1600 lose 1900 first, so
// 2100 is reported as 200, while 1500 and 1600 are taken as offsets already and come back
// unchanged.
TEST(Julday, InvalidInputStopsWithItsMessage) {
  struct Case {
    int month, day, year, mode;
    std::string text;
    int value;
  } cases[] = {
      {1, 1, 2000, 0, "Unknown mode: ", 0},
      {1, 1, 2000, 4, "Unknown mode: ", 4},
      {1, 1, 1500, 1, "JULDAY: invalid year = ", 1500},  // 1500 is read as an offset
      {1, 1, 2100, 1, "JULDAY: invalid year = ", 200},
      {1, 1, 1600, 1, "JULDAY: invalid year = ", 1600},  // 1600 too
      {1, 1, -500, 1, "JULDAY: invalid year = ", -500},
      {1, 1, -500, 2, "JULDAY: invalid year = ", -500},
      {3, 1, 2100, 3, "JULDAY: invalid year = ", 200},
      {13, 1, 2000, 1, "JULDAY: invalid month = ", 13},
      {0, 1, 2000, 1, "JULDAY: invalid month = ", 0},
      {13, 1, 2000, 3, "JULDAY: invalid month = ", 13},  // mode 3 indexes the month table
      {2, 0, 2000, 1, "JULDAY: invalid day of month = ", 0},
      {2, 32, 2000, 1, "JULDAY: invalid day of month = ", 32},
      {0, 367, 2000, 2, "JULDAY: invalid day of year = ", 367},
      {0, -1, 2000, 2, "JULDAY: invalid day of year = ", -1},
  };
  for (const auto& c : cases) {
    const std::string msg = stop_message([&] { klib::julday(c.month, c.day, c.year, c.mode); });
    // The expected text goes through the same free-format writer, so the width of the printed
    // number is not fixed here. The next check separately pins the single leading blank and the
    // wording.
    EXPECT_EQ(msg, klib::format_free({c.text.c_str(), c.value}));
    EXPECT_EQ(msg.rfind(" " + c.text, 0), 0u) << msg;
  }
  // The limits themselves are accepted.
  EXPECT_EQ(klib::julday(1, 1, -499, 1), -182255);
  // Offsets run from -499 (1401) to 199 (2099), the two outermost rows of the date table.
  EXPECT_EQ(klib::julday(12, 31, 199, 1), 73049);
  // 36524 for 31 December 1999 plus 366 gives 36890.
  EXPECT_EQ(klib::julday(0, 366, 2000, 2), 36890);  // 31 December 2000
}

// The modes give three views of one instant: the Julian date, the same less 2400000.5, and the
// year with its elapsed fraction. For 1 March 1900 at 6h, 59.25 days have passed, so the fraction
// is 59.25/365 = 0.16233.
TEST(GetJulday, JulianDateMjdAndDecimalYear) {
  // Reference values from Python's datetime (JD = ordinal + 1721424.5).
  struct Case {
    // Year, month, day, hour and minute in that order; the seconds travel separately because they
    // may have a fraction.
    std::array<int, 5> ymdhm;
    double sec, jd, mjd, year;
  } cases[] = {
      {{1600, 1, 1, 0, 0}, 0.0, 2305447.5, -94553.0, 1600.0},
      {{1900, 3, 1, 6, 0}, 0.0, 2415079.75, 15079.25, 1900.1623287671232},
      {{2000, 1, 1, 12, 0}, 0.0, 2451545.0, 51544.5, 2000.0 + 0.5 / 366.0},
      {{2015, 1, 1, 0, 0}, 0.0, 2457023.5, 57023.0, 2015.0},
      {{2016, 12, 31, 23, 59}, 30.0, 2457754.499652778, 57753.9996527778, 2016.9999990513054},
      {{2020, 2, 29, 18, 30}, 0.0, 2458909.2708333335, 58908.77083333349, 2020.163308287796},
      {{2024, 3, 1, 0, 0}, 0.0, 2460370.5, 60370.0, 2024.1639344262296},
      {{2100, 2, 28, 12, 0}, 0.0, 2488128.0, 88127.5, 2100.1602739726027},
      {{2100, 3, 1, 0, 0}, 0.0, 2488128.5, 88128.0, 2100.1616438356164},  // 2100: no leap day
      {{5, 1, 1, 0, 0}, 0.0, 2453371.5, 53371.0, 2005.0},                // 5 is 2005
      {{95, 1, 1, 0, 0}, 0.0, 2449718.5, 49718.0, 1995.0},               // 95 is 1995
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ymdhm[0]);
    double out = 0.0;
    klib::get_julday(c.ymdhm, c.sec, out, 1);
    EXPECT_NEAR(out, c.jd, 1e-8);
    klib::get_julday(c.ymdhm, c.sec, out, 0);  // mode 1 or less
    EXPECT_NEAR(out, c.jd, 1e-8);
    klib::get_julday(c.ymdhm, c.sec, out, 2);
    // The tolerance can be tighter than for the Julian date because the number is smaller: near
    // 2.4 million a double resolves only about 5e-10 day.
    EXPECT_NEAR(out, c.mjd, 1e-9);
    klib::get_julday(c.ymdhm, c.sec, out, 3);
    EXPECT_NEAR(out, c.year, 1e-12);
    // An unknown mode must leave the output alone, which a preset value that no mode would give
    // makes visible.
    out = -3.25;
    klib::get_julday(c.ymdhm, c.sec, out, 4);
    EXPECT_EQ(out, -3.25);
  }
}

// A month outside the year, or a year whose day count would overflow (a
// corrupt date field), stops naming the value.
TEST(GetJulday, MonthOrYearOutOfRangeStops) {
  struct Case {
    std::array<int, 5> ymdhm;
    const char* what;
    int value;
  };
  // Unlike julday, the year is reported as it was given, with no 1900 taken off. Both signs are
  // tried so that the limit is held on either side.
  const Case cases[] = {
      {{2000, 13, 1, 0, 0}, "GET_JULDAY: invalid month = ", 13},
      {{20051405, 4, 10, 0, 0}, "GET_JULDAY: invalid year = ", 20051405},
      {{-20051405, 4, 10, 0, 0}, "GET_JULDAY: invalid year = ", -20051405},
  };
  for (const Case& c : cases) {
    double out = 0.0;
    const std::string msg = stop_message([&] { klib::get_julday(c.ymdhm, 0.0, out, 3); });
    EXPECT_EQ(msg, klib::format_free({c.what, c.value}));
  }
}

// One output argument serves all modes: day of year in mode 2, day of month in mode 1, decimal
// year in mode 3. For 2457448.0, 1 January 2016 0h is 2457388.5, so the day of year is 60.5; less
// the 31 days of January that is 29.5 February.
TEST(Jd2yr, YearDayMonthAndDecimalYear) {
  // Julian dates and their calendar dates from Python's datetime; before 1960
  // the date counts as a day of 1960 below 1 (and no month).
  struct Case {
    double jd;
    int iyr;
    double doy;
    int imon;
    double dom;
  } cases[] = {
      {2436933.5, 1960, 0.0, 0, 0.0},   {2436934.5, 1960, 1.0, 1, 1.0},
      {2441376.75, 1972, 60.25, 2, 29.25}, {2451545.0, 2000, 1.5, 1, 1.5},
      {2457023.25, 2014, 365.75, 12, 31.75}, {2457023.5, 2015, 1.0, 1, 1.0},
      {2457448.0, 2016, 60.5, 2, 29.5}, {2457754.25, 2016, 366.75, 12, 31.75},
      {2458909.5, 2020, 61.0, 3, 1.0},  {2488069.0, 2099, 365.5, 12, 31.5},
      {2400000.5, 1960, 2400000.0 - 2436933.0, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.jd));
    for (double jd : {c.jd, c.jd - 2400000.0}) {  // an offset below 2400000 means the same
      int iyr = -1, imon = -1;
      double doy = -1.0;
      klib::jd2yr(jd, iyr, imon, doy, 2);
      EXPECT_EQ(iyr, c.iyr);
      EXPECT_DOUBLE_EQ(doy, c.doy);
      // Mode 2 does not touch the month. This has to be checked before the mode 1 call, which
      // overwrites the -1.
      EXPECT_EQ(imon, -1);
      klib::jd2yr(jd, iyr, imon, doy, 1);
      EXPECT_EQ(imon, c.imon);
      EXPECT_DOUBLE_EQ(doy, c.dom);
      klib::jd2yr(jd, iyr, imon, doy, 3);
      // Testing divisibility by 4 is enough for the expected value, as every case falls in 1960 to
      // 2099 and 2000 is a leap year.
      EXPECT_DOUBLE_EQ(doy, c.iyr + (c.doy - 1.0) / (c.iyr % 4 == 0 ? 366.0 : 365.0));
    }
  }
}

TEST(Jd2yr, YearBoundariesFollowTheGregorianCalendar) {
  // Julian date of 1 January 0h of each year minus 1.5 (Python's datetime).
  struct Case {
    int year;
    double value;
  } cases[] = {
      {1960, 2436933.0}, {1961, 2437299.0}, {1970, 2440586.0}, {1999, 2451178.0},
      {2000, 2451543.0}, {2001, 2451909.0}, {2014, 2456657.0}, {2015, 2457022.0},
      {2016, 2457387.0}, {2050, 2469806.0}, {2099, 2487703.0},
  };
  for (const auto& c : cases) {
    int iyr = 0, imon = 0;
    double doy = 0.0;
    klib::jd2yr(c.value + 1.5, iyr, imon, doy, 2);  // 1 January 0h
    EXPECT_EQ(iyr, c.year);
    EXPECT_EQ(doy, 1.0);
    // 1960 is left out because an instant before it stays in 1960 with month 0 instead of moving
    // to December 1959.
    if (c.year > 1960) {
      klib::jd2yr(c.value + 1.5 - 1e-6, iyr, imon, doy, 1);  // just before: 31 December
      EXPECT_EQ(iyr, c.year - 1);
      EXPECT_EQ(imon, 12);
      // A millionth of a day before midnight is day 31.999999, hence 32 within the tolerance.
      EXPECT_NEAR(doy, 32.0, 1e-5);
    }
  }
}

// 2488069.5 is 1 January 2100 at 0h, the first instant refused. The year is set to 0 as the sign
// of failure, the month keeps its old value, and the message shows the date in the form it was
// passed, full or offset.
TEST(Jd2yr, DatesFrom2100OnAreReported) {
  for (double jd : {2488069.5, 2488069.5 - 2400000.0, 2500000.0}) {
    CoutCapture cap;
    int iyr = 7, imon = 5;
    double doy = 3.5;
    klib::jd2yr(jd, iyr, imon, doy, 1);
    EXPECT_EQ(iyr, 0);
    EXPECT_EQ(imon, 5);
    EXPECT_EQ(cap.text(), klib::format_free({"julday = ", jd, " not in Julian day table"}) + "\n");
  }
}

// Month and day both become 0 when the day of year is below 1 or beyond the year's last day. The
// fraction belongs to its day, so 366.9 is still 31 December in 2004, whereas 366.0 is already
// outside 2001.
TEST(Getcivil, MonthAndDayOfMonth) {
  struct Case {
    int iyr;
    double doy;
    int imon;
    double dom;
  } cases[] = {
      {2001, 59.5, 2, 28.5},  {2001, 60.0, 3, 1.0},    {2004, 60.5, 2, 29.5}, {2004, 366.9, 12, 31.9},
      {2001, 365.9, 12, 31.9}, {2001, 366.0, 0, 0.0},  {2004, 367.0, 0, 0.0}, {2001, 0.5, 0, 0.0},
      {2001, -1.0, 0, 0.0},   {2001, 1.0, 1, 1.0},     {2000, 60.0, 2, 29.0}, {2000, 61.0, 3, 1.0},
      {1900, 60.0, 3, 1.0},   {2100, 60.5, 3, 1.5},    {2100, 365.5, 12, 31.5}, {2100, 366.0, 0, 0.0},
  };
  for (const auto& c : cases) {
    int imon = -1;
    double dom = -1.0;
    klib::getcivil(c.iyr, c.doy, imon, dom);
    EXPECT_EQ(imon, c.imon) << c.iyr << " " << c.doy;
    EXPECT_NEAR(dom, c.dom, 1e-12) << c.iyr << " " << c.doy;
  }
}

// A cubic through four nodes is unique, so value and slope must match the polynomial to rounding.
// The output holds the values of all series first, then their derivatives in the same order.
TEST(Lagr3, ExactOnCubics) {
  // Two series: y = t^3 on t = 0..3, and 2 - t + 0.5 t^2 - 0.25 t^3 on t = 10, 12, 14, 16.
  struct Case {
    double t[4];
    double a, b, c, d;  // y = a + b t + c t^2 + d t^3
    double tin;
  } cases[] = {
      {{0, 1, 2, 3}, 0, 0, 0, 1, 1.5}, {{0, 1, 2, 3}, 0, 0, 0, 1, 2.0},
      {{0, 1, 2, 3}, 0, 0, 0, 1, 0.0}, {{0, 1, 2, 3}, 0, 0, 0, 1, 2.999},
      {{10, 12, 14, 16}, 2, -1, 0.5, -0.25, 13.3}, {{10, 12, 14, 16}, 2, -1, 0.5, -0.25, 10.7},
  };
  for (const auto& c : cases) {
    auto f = [&](double t) { return c.a + t * (c.b + t * (c.c + t * c.d)); };
    auto df = [&](double t) { return c.b + t * (2 * c.c + t * 3 * c.d); };
    // Series 1 is f, series 2 is 3f + 1: the layout y(i, j) at (j-1)n + i.
    double y[8];
    for (int j = 0; j < 4; ++j) {
      y[2 * j] = f(c.t[j]);
      y[2 * j + 1] = 3 * f(c.t[j]) + 1;
    }
    double out[4];
    klib::lagr3(2, c.t, y, c.tin, out);
    // The added 1 keeps the tolerance above zero for t^3 at t = 0, where both value and slope
    // vanish.
    const double scale = 1e-12 * (1 + std::abs(f(c.tin)) + std::abs(df(c.tin)));
    EXPECT_NEAR(out[0], f(c.tin), scale * 10) << c.tin;
    EXPECT_NEAR(out[1], 3 * f(c.tin) + 1, scale * 30) << c.tin;
    EXPECT_NEAR(out[2], df(c.tin), scale * 10) << c.tin;
    EXPECT_NEAR(out[3], 3 * df(c.tin), scale * 30) << c.tin;
  }
  const double t[4] = {0, 1, 2, 3};
  const double y[4] = {0, 1, 8, 27};
  double out[2];
  klib::lagr3(1, t, y, 1.5, out);
  EXPECT_DOUBLE_EQ(out[0], 3.375);
  EXPECT_DOUBLE_EQ(out[1], 6.75);
  klib::lagr3(1, t, y, 2.0, out);
  EXPECT_DOUBLE_EQ(out[0], 8.0);
  EXPECT_DOUBLE_EQ(out[1], 12.0);
}

// The range is half open: the last node, 3.0, is refused although the first node is accepted in
// the test above. Starting from 5 shows that the zeros are really written.
TEST(Lagr3, OutsideTheNodesGivesZerosAndAMessage) {
  const double t[4] = {0, 1, 2, 3};
  const double y[4] = {0, 1, 8, 27};
  for (double tin : {3.0, -0.1, 7.0}) {
    CoutCapture cap;
    double out[2] = {5, 5};
    klib::lagr3(1, t, y, tin, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(cap.text(), klib::format_free({" Can not interpolate in Lag3"}) + "\n");
  }
}

TEST(Operator, UserNameFallsBackToUser) {
  const char* saved = std::getenv("USER");
  // The name is copied because the pointer from getenv may not survive the setenv that follows.
  const std::string old = saved ? saved : "";
  setenv("USER", "tester", 1);
  EXPECT_EQ(klib::getusr(""), "tester");
  EXPECT_EQ(klib::getusr("   x"), "tester");  // first three characters blank
  EXPECT_EQ(klib::getusr("ops"), "ops");
  EXPECT_EQ(klib::getusr("ab"), "ab");
  EXPECT_FALSE(klib::getusr().empty());
  // An absent variable is removed again, not left empty, so later tests in the process see the
  // environment they started with.
  if (saved)
    setenv("USER", old.c_str(), 1);
  else
    unsetenv("USER");
}

TEST(Operator, DateAndTimeOfTheLocalClock) {
  int y, mo, d, h, mi, s, hs = -1;
  // The clock is read before the calls under test, so they may be slightly later; minutes and
  // seconds are therefore compared with a lower bound only.
  const std::time_t before = std::time(nullptr);
  klib::getdat(y, mo, d);
  klib::gettim(h, mi, s, hs);
  std::tm t{};
  localtime_r(&before, &t);
  EXPECT_EQ(y, t.tm_year + 1900);
  EXPECT_EQ(mo, t.tm_mon + 1);
  EXPECT_EQ(d, t.tm_mday);
  EXPECT_EQ(h, t.tm_hour);
  EXPECT_GE(mi * 60 + s, t.tm_min * 60 + t.tm_sec);
  EXPECT_EQ(hs, 0);
}

}  // namespace
