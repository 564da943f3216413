#include "lib/julian.hpp"

#include "lib/calendar.hpp"

namespace klib {

namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool leap_year(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Leap days of the years 1600 .. year - 1 (negative before 1600).
int leap_days_before(int year) {
  const int y = year - 1601;
  return (floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400)) -
         (floor_div(-1, 4) - floor_div(-1, 100) + floor_div(-1, 400));
}

}  // namespace

double ymdhms_to_jd(const std::array<int, 5>& ymdhm, double seconds) {
  int year = ymdhm[0];
  if (year < 1000) year += 1900;
  check_calendar_year(year, "YMDHMS_TO_JD");
  const int month = ymdhm[1];
  // Counted wide: a day far out of its month shifts the date without overflow.
  long long days = (year - 1600) * 365LL + leap_days_before(year);
  if (month >= 1 && month <= 12) days += kDaysBeforeMonth[month - 1];
  if (month > 2 && leap_year(year)) days += 1;
  days += ymdhm[2];
  const double fraction = ymdhm[3] / 24.0 + ymdhm[4] / 1440.0 + seconds / 86400.0;
  const double mjd = days - 94554 + fraction;
  return mjd + 2400000.5;
}

}  // namespace klib
