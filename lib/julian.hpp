#pragma once
// Julian date of a calendar date and time counted from 1600, the form the
// surface-load tools use for their field records, pole tables and windows.
#include <array>

namespace klib {

// ymdhm = year, month, day, hour, minute on the Gregorian calendar; a year
// below 1000 is taken as 1900 + year (there is no rule for the 2000s, unlike
// get_julday). Days are counted from 1600; the modified Julian date is that
// count minus 94554 plus the day fraction, and jd = MJD + 2400000.5. A year
// beyond max_calendar_year (lib/calendar.hpp) stops the run.
double ymdhms_to_jd(const std::array<int, 5>& ymdhm, double seconds);

}  // namespace klib
