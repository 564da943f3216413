#pragma once
// Earth orientation from the pole-motion table, leap seconds and the mean pole.
//
// Both tables are read again from their first line at every call, through the
// open streams an EopTables object refers to; nothing is cached.
//
// Epoch argument of the three routines: a value t with a date (year, month,
// day, hour, minute):
//   t < 100            the seconds of the minute given by the date
//   100 <= t < 10000   a decimal year
//   t >= 10000         a Julian date
#include <array>
#include <istream>
#include <span>
#include <string>

#include "kord/tables/mpole.hpp"

namespace kord {

// The open pole-motion table ("utpm") and leap-second table ("leap").
struct EopTables {
  std::istream* pole = nullptr;
  std::string pole_name;
  std::istream* leap = nullptr;
  std::string leap_name;
};

// Leap offset at a Julian date: -20 s, minus 1 s for every table date at or
// before jd.
double leap_offset(EopTables& tables, double jd);

// Pole x, pole y (mas), UT1 (15000 x seconds) and their rates per day,
// interpolated at the epoch into out[0..5]. A decimal-year epoch writes its
// calendar date back into date. Zeros when the table has fewer than four
// records within two steps of the epoch.
void get_pmu_tbl(EopTables& tables, std::array<int, 5>& date, double t, std::span<double> out);

// Means of pole x, pole y and UT1 over the records within half_width days of
// the epoch into out[0..2]; zeros when there is none. The date is not changed.
void get_pmu_ave(EopTables& tables, const std::array<int, 5>& date, double t, double half_width,
                 std::span<double> out);

// Mode 1: sets mpole to the negated conventional mean pole at the epoch (a
// decimal-year epoch writes its calendar date back into date); corr is left
// unchanged. Other modes do nothing.
void mean_pole_corr(int site, std::array<int, 5>& date, double t, std::span<double> corr, int mode,
                    Mpole& mpole);

}  // namespace kord
