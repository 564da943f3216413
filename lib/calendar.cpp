#include "lib/calendar.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

// Days before each month of a common year; the thirteenth entry is the year.
constexpr int kCumDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

bool gregorian_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int floor_div(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int ceil_div(int a, int b) { return -floor_div(-a, b); }

// Leap days in the years from 1600 up to (not including) 1600 + y; negative,
// the leap days from 1600 + y up to 1599, for y below 0.
int leap_days_since_1600(int y) { return ceil_div(y, 4) - ceil_div(y, 100) + ceil_div(y, 400); }

// Days from 1600-01-01 (= 1) to 1 January of year.
int days_since_1600_to_year(int year) {
  const int y = year - 1600;
  return leap_days_since_1600(y) + 365 * y + 1;
}

// Julian date of 1 January 0h of year minus 1.5: the year boundaries of jd2yr.
double year_start_value(int year) { return days_since_1600_to_year(year) - 94554 + 2399999.0; }

// Years jd2yr turns a Julian date into: the table years from 1960 on, computed
// by the same rule, up to the last year the day numbers of julday reach.
constexpr int kFirstTableYear = 1960;
constexpr int kLastYear = 2099;

void local_now(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &out);
}

}  // namespace

void getdat(int& iyear, int& imonth, int& iday) {
  std::tm t{};
  local_now(t);
  iyear = t.tm_year + 1900;
  imonth = t.tm_mon + 1;
  iday = t.tm_mday;
}

void gettim(int& ihour, int& iminute, int& isecond, int& ihundredth) {
  std::tm t{};
  local_now(t);
  ihour = t.tm_hour;
  iminute = t.tm_min;
  isecond = t.tm_sec;
  ihundredth = 0;
}

std::string getusr(std::string_view login_name) {
  const bool blank3 = login_name.substr(0, 3).find_first_not_of(' ') == std::string_view::npos;
  if (!blank3) return std::string(login_name);
  const char* user = std::getenv("USER");
  return user ? std::string(user) : std::string();
}

std::string getusr() {
  char buf[256] = {};
  if (getlogin_r(buf, sizeof buf) != 0) buf[0] = '\0';
  return getusr(std::string_view(buf));
}

int julday(int month, int day, int year, int mode) {
  if (mode < 1 || mode > 3) stop(format_free({"Unknown mode: ", mode}));
  const int offset = year > 1600 ? year - 1900 : year;
  if (offset > 199 || offset < -499) stop(format_free({"JULDAY: invalid year = ", offset}));
  const int y = offset + 1900;
  // Month and day are checked for modes 1 and 3 alike: mode 3 indexes the
  // month table with the month.
  if (mode != 2 && (month < 1 || month > 12)) stop(format_free({"JULDAY: invalid month = ", month}));
  if (mode == 1 && (day < 1 || day > 31)) stop(format_free({"JULDAY: invalid day of month = ", day}));
  if (mode == 2 && (day < 0 || day > 366)) stop(format_free({"JULDAY: invalid day of year = ", day}));

  const int leap_after_feb = (gregorian_leap(y) && month > 2) ? 1 : 0;
  if (mode == 3) return klib::at1(kCumDays, month) + day + leap_after_feb;
  // Day number of 31 December of the year before (1900-01-01 is day 1).
  const int before = days_since_1600_to_year(y) - days_since_1600_to_year(1900);
  if (mode == 2) return before + day;
  return before + klib::at1(kCumDays, month) + day + leap_after_feb;
}

void check_calendar_year(int year, std::string_view routine) {
  if (year < -max_calendar_year || year > max_calendar_year)
    stop(format_free({std::string(routine) + ": invalid year = ", year}));
}

void get_julday(const std::array<int, 5>& ymdhm, double sec, double& out, int mode) {
  if (mode > 3) return;
  int year = ymdhm[0];
  if (year >= 0 && year <= 49)
    year += 2000;
  else if (year >= 50 && year <= 999)
    year += 1900;
  check_calendar_year(year, "GET_JULDAY");
  const int month = ymdhm[1];
  if (month < 1 || month > 12) stop(format_free({"GET_JULDAY: invalid month = ", month}));
  const bool leap = gregorian_leap(year);
  // Counted wide: a day of the month far out of its range shifts the date
  // as it would, without overflow.
  const long long doy = klib::at1(kCumDays, month) + static_cast<long long>(ymdhm[2]) + ((leap && month > 2) ? 1 : 0);
  const long long days = days_since_1600_to_year(year) - 1 + doy;
  const double fraction = ymdhm[3] * (1.0 / 24.0) + ymdhm[4] * (1.0 / 1440.0) + sec * (1.0 / 86400.0);
  const double mjd = fraction + days - 94554;
  if (mode <= 1)
    out = mjd + 2400000.5;
  else if (mode == 2)
    out = mjd;
  else
    out = year + (doy - 1 + fraction) * (leap ? 1.0 / 366.0 : 1.0 / 365.0);
}

void jd2yr(double jd, int& iyr, int& imon, double& doy, int mode) {
  const double given = jd;
  if (jd < 2400000.0) jd += 2400000.0;
  const double c = jd - 0.5;
  if (std::isnan(c) || c >= year_start_value(kLastYear + 1) + 1.0) {
    write_free(std::cout, {"julday = ", given, " not in Julian day table"});
    iyr = 0;
    return;
  }
  // The year whose 1 January 0h is the last one at or before the date; dates
  // before 1960 count as days (below 1) of 1960.
  int year = kFirstTableYear;
  if (c >= year_start_value(kFirstTableYear + 1) + 1.0) {
    year = kFirstTableYear + static_cast<int>((c - year_start_value(kFirstTableYear)) / 365.2425);
    while (year > kFirstTableYear && year_start_value(year) + 1.0 > c) --year;
    while (year < kLastYear && year_start_value(year + 1) + 1.0 <= c) ++year;
  }
  iyr = year;
  doy = c - year_start_value(year);
  if (mode == 1) {
    double dom = 0.0;
    getcivil(iyr, doy, imon, dom);
    doy = dom;
  } else if (mode == 3) {
    doy = iyr + (doy - 1.0) / (gregorian_leap(iyr) ? 366.0 : 365.0);
  }
}

void getcivil(int iyr, double doy, int& imon, double& dom) {
  imon = 0;
  dom = 0.0;
  const int leap = gregorian_leap(iyr) ? 1 : 0;
  if (doy < 0.0 || doy >= 366.0 + leap) return;
  for (int i = 1; i <= 12; ++i) {
    const double start = klib::at1(kCumDays, i) + 1 + (i > 2 ? leap : 0);
    const double next = kCumDays[i] + 1 + (i + 1 > 2 ? leap : 0);
    if (start <= doy && doy < next) {
      imon = i;
      dom = doy - start + 1.0;
      return;
    }
  }
}

void lagr3(int n, const double t[4], const double* y, double tin, double* out) {
  for (int i = 0; i < 2 * n; ++i) out[i] = 0.0;
  const double h = t[1] - t[0];
  if (tin < t[0] || tin >= t[3]) {
    write_free(std::cout, {" Can not interpolate in Lag3"});
    return;
  }
  const double s = (tin - t[1]) / h;
  const double s2 = s * s;
  const double c[4] = {-s * (s - 1.0) * (s - 2.0) / 6.0, (s2 - 1.0) * (s - 2.0) / 2.0,
                       -s * (s + 1.0) * (s - 2.0) / 2.0, s * (s2 - 1.0) / 6.0};
  const double d[4] = {-(3.0 * s2 - 6.0 * s + 2.0) / 6.0, (3.0 * s2 - 4.0 * s - 1.0) / 2.0,
                       -(3.0 * s2 - 2.0 * s - 2.0) / 2.0, (3.0 * s2 - 1.0) / 6.0};
  for (int j = 0; j < 4; ++j) {
    const double* col = y + static_cast<std::ptrdiff_t>(j) * n;
    for (int i = 0; i < n; ++i) {
      out[i] += c[j] * col[i];
      out[n + i] += d[j] * col[i];
    }
  }
  for (int i = 0; i < n; ++i) out[n + i] /= h;
}

}  // namespace klib
