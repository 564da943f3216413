#pragma once
// Stacov files: station positions (and velocities) with sigmas and
// correlations. Layout:
//   first line        "(1X,I4,1X,A13,1X,I2.2,A3,I2.2,'.')": the number of
//                     parameter lines, "PARAMETERS ON", the date (two-digit
//                     year, three-letter month in capitals, two-digit day)
//   parameter lines   "(1X,I4,2X,A4,1X,A5,8X,E22.15,2X,'+-',2X,E21.15)":
//                     index, site code, component ("STA X" ... "VEL Z"),
//                     value (metres, metres per year), sigma
//   correlation lines "(1X,I4,2X,I4,2X,E22.15)": two parameter indices, the
//                     larger first, and the correlation coefficient
// Lines are read by blank-separated words.
#include <string>
#include <string_view>

namespace klib {

struct StacovHead {
  int count = 0;       // parameter lines (word 1)
  std::string date;    // word 4, "(i2,a3,i2)" as text
};

struct StacovParam {
  std::string code;    // word 2, the 4-character site code
  std::string kind;    // word 3, "STA" or "VEL"
  char comp = ' ';     // first character of word 4
  double value = 0.0;  // word 5
  double sigma = 0.0;  // word 7
};

struct StacovCorr {
  int p1 = 0, p2 = 0;
  double r = 0.0;
};

// First line: false when word 1 is not an integer.
bool read_stacov_head(std::string_view line, StacovHead& h);
// Date word "(i2,a3,i2)" to year (years up to 50 are 2000 + year, later ones
// 1900 + year), month ("JAN" to "NOV" give 1 to 11, anything else 12) and
// day; false when it does not read.
bool stacov_date(std::string_view word, int& year, int& month, int& day);
// Parameter line: false when a word is missing or does not read.
bool read_stacov_param(std::string_view line, StacovParam& p);
// Correlation line: the number of words of the line (the line is a
// correlation line only when this is 3 and `ok` is set).
int read_stacov_corr(std::string_view line, StacovCorr& c, bool& ok);

}  // namespace klib
