#pragma once
// Earth orientation from the pole-motion table, leap seconds, the mean pole
// and the pole tide; the bracketing search of ascending series.
//
// Both tables are read again from their first line at every call, through the
// open streams an EopTables object refers to; nothing is cached.
//
// Epoch argument of the routines: a value t with a date (year, month, day,
// hour, minute):
//   t < 100            the seconds of the minute given by the date
//   100 <= t < 10000   a decimal year
//   t >= 10000         a Julian date
#include <array>
#include <istream>
#include <ostream>
#include <span>
#include <string>

#include "lib/record.hpp"

namespace klib {

// The open pole-motion table ("utpm") and leap-second table ("leap").
struct EopTables {
  std::istream* pole = nullptr;
  std::string pole_name;
  std::istream* leap = nullptr;
  std::string leap_name;
};

// Where get_pmu_tbl reports an epoch the table does not cover: a line on
// `out` (" Warning: the observation epoch exceeds pmu table!", the date and
// t) and the bare warning as "(a49)" on `file`; nothing where null.
struct PmuWarning {
  std::ostream* out = nullptr;
  std::ostream* file = nullptr;
};

// One data line of a pole-motion table: five integers (year, month, day,
// hour, minute) and six numbers r1..r6 (pole x, its sigma, pole y, its
// sigma, UT1, its sigma), and the Julian date of the line's date.
struct PoleLine {
  std::array<int, 5> date{};
  std::array<double, 6> r{};
  double jd = 0.0;
};
// Reads the data lines of a pole-motion table in their order (lines read
// 120 columns wide; "*" in column 1 is a comment and blank lines are passed
// over). A data line that does not hold five integers and six numbers (a
// word more, a tab among them), a month outside 1 to 12, and a record not
// later than the one before it (a line doubled or out of order: the table
// stands in time order) stop the run naming the file and the line.
class PoleTableReader {
 public:
  PoleTableReader(std::istream& is, std::string name);
  // The next data line; false at the end of the table, or once `max_lines`
  // lines have been read (0: no limit).
  bool next(PoleLine& p, long max_lines = 0);

 private:
  RecordReader rr_;
  bool any_ = false;
  double last_jd_ = 0.0;  // the record before
  long last_line_ = 0;
};

// Leap offset at a Julian date: -20 s, minus 1 s for every table date at or
// before jd.
double leap_offset(EopTables& tables, double jd);

// Pole x, pole y (mas), UT1 (15000 x seconds) and their rates per day,
// interpolated at the epoch into out[0..5]. A decimal-year epoch writes its
// calendar date back into date. Zeros, and the warning, when the table has
// fewer than four records within two steps of the epoch.
void get_pmu_tbl(EopTables& tables, std::array<int, 5>& date, double t, std::span<double> out,
                 const PmuWarning& warn = {});

// Means of pole x, pole y and UT1 over the records within half_width days of
// the epoch into out[0..2]; zeros when there is none. The date is not changed.
void get_pmu_ave(EopTables& tables, const std::array<int, 5>& date, double t, double half_width,
                 std::span<double> out);

// The negated conventional mean pole (mas) at the epoch into mpole; a
// decimal-year epoch writes its calendar date back into date.
void mean_pole_corr(std::array<int, 5>& date, double t, std::array<double, 2>& mpole);

// Pole-tide displacement (east, north, up; metres) of a site at geodetic
// latitude lat and longitude lon (radians) for the pole offsets m1, m2 (mas:
// the pole minus the mean pole). Adding it to the observed position removes
// the pole tide.
std::array<double, 3> pole_tide(double lat, double lon, double m1, double m2);

// Place of x in the ascending series t(1..n), counted from 1: the first entry
// greater than x; 0 when x < t(1), x >= t(n) or n <= 1 (bisection, at most
// 500 halvings).
int ibtree(int n, std::span<const double> t, double x);

}  // namespace klib
