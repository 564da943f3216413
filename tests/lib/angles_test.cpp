// Fractions of a degree, angle texts.
#include "lib/angles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

const double rad = std::numbers::pi / 180.0;

TEST(AngleText, Deg2secSplitsTheFraction) {
  struct Case {
    double f;
    int min;
    double sec;
  };
  // Hand values: 0.123456 * 60 = 7.40736 -> 7 minutes, 0.40736 * 60 seconds.
  const Case cases[] = {{0.75, 45, 0.0}, {0.0, 0, 0.0}, {0.5, 30, 0.0},
                        {0.123456, 7, 24.4416}, {-0.25, -15, 0.0}, {-0.51, -30, -36.0}};
  for (const Case& c : cases) {
    int m = 99;
    double s = 99.0;
    klib::deg2sec(c.f, m, s);
    EXPECT_EQ(m, c.min) << c.f;
    EXPECT_NEAR(s, c.sec, 1e-9) << c.f;
  }
}

TEST(AngleText, WdmsLettersReductionsAndLayout) {
  struct Case {
    int mode;
    double deg;
    const char* text;
  };
  const Case cases[] = {
      {1, 0.5, " N00 30 00.000000"},
      {1, 0.0, " S00 00 00.000000"},
      {1, -45.5125, " S45 30 45.000000"},
      {-1, 0.0, " S00 00 00.000000"},
      {-1, -12.25, " N12 15 00.000000"},
      {2, 350.0, "W010 00 00.000000"},
      {2, 10.0, "E010 00 00.000000"},
      {2, 0.0, "W000 00 00.000000"},
      {2, 180.0, "E180 00 00.000000"},
      {2, -180.0, "E180 00 00.000000"},
      {2, -190.0, "E170 00 00.000000"},
      {2, 281.925, "W078 04 30.000000"},
      {-2, 10.0, "W010 00 00.000000"},
      {-2, 350.0, "E010 00 00.000000"},
      {-2, -190.0, "W170 00 00.000000"},
      {1, 12.0 + 1.0 / 60 + 5.25 / 3600, " N12 01 05.250000"},  // seconds below 10: leading zero
  };
  for (const Case& c : cases) EXPECT_EQ(klib::wdms(c.mode, c.deg * rad), c.text) << c.mode << " " << c.deg;
}

TEST(AngleText, WdmsCarriesSecondsThatRoundToSixty) {
  // 350 degrees made with a short pi lands a hair below 10 degrees: the seconds
  // round to 60 in F9.6 and carry into the minutes and the degrees.
  const double short_pi = 3.1415926535898;
  EXPECT_EQ(klib::wdms(2, 350.0 * short_pi / 180.0), "W010 00 00.000000");
  EXPECT_EQ(klib::wdms(1, (12.0 + 59.0 / 60.0 + 59.9999996 / 3600.0) * rad),
            " N13 00 00.000000");
}

TEST(AngleText, WdmsKeepsTheLetterOfTheLastCallInItsOwnWriter) {
  klib::Wdms w;
  EXPECT_EQ(w(1, -1.0 * rad), " S01 00 00.000000");
  const std::string other = w(0, 2.5 * rad);  // G16.10 of the degrees, letter kept
  EXPECT_EQ(other.size(), 17u);
  EXPECT_EQ(other, " 2.500000000     ");  // F12.9 and four blanks, then column 17
  EXPECT_EQ(w.letter(), 'S');
  klib::Wdms fresh;  // a second writer knows nothing of the first
  EXPECT_EQ(fresh.letter(), ' ');
  fresh(2, 350.0 * rad);
  EXPECT_EQ(fresh.letter(), 'W');
  EXPECT_EQ(w.letter(), 'S');
}

}  // namespace
