#pragma once
// Calendar, clock and operator routines.
#include <array>
#include <string>
#include <string_view>

namespace klib {

void getdat(int& iyear, int& imonth, int& iday);                        // today, local clock
void gettim(int& ihour, int& iminute, int& isecond, int& ihundredth);   // now; ihundredth 0
// The login name; USER when the login name's first three characters are blank.
std::string getusr();
// As getusr, for a given login name (USER when its first three characters are
// blank).
std::string getusr(std::string_view login_name);

// The years the calendar routines take, in both directions: beyond them the
// day counts no longer fit an int.
inline constexpr int max_calendar_year = 1000000;
// Stops the run with " <routine>: invalid year = <year>" for a year beyond
// max_calendar_year either way.
void check_calendar_year(int year, std::string_view routine);

// Day number (1900-01-01 = 1), modes 1 to 3. Stops the run on invalid input.
int julday(int month, int day, int year, int mode);
// ymdhm = year, month, day, hour, minute. Mode <= 1: JD; 2: MJD; 3: decimal year.
void get_julday(const std::array<int, 5>& ymdhm, double sec, double& out, int mode);
// Year and real day of year of a Julian date (mode 1: month and day of month;
// mode 3: decimal year in doy).
void jd2yr(double jd, int& iyr, int& imon, double& doy, int mode);
void getcivil(int iyr, double doy, int& imon, double& dom);
// Four-point Lagrange interpolation: y(i, j) at y[(j-1)*n + i-1]; out(i, 1) the
// value at out[i-1], out(i, 2) the derivative at out[n + i-1].
void lagr3(int n, const double t[4], const double* y, double tin, double* out);

}  // namespace klib
