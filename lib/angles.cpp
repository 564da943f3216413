/*
 * Turns angles in radians into fixed-width text and splits a fraction of a degree into minutes and
 * seconds. The writer picks a hemisphere letter from sign and mode, then prints the magnitude, so
 * the letter alone carries the sign. That letter persists between calls of one writer; the free
 * function starts a new writer each time.
 */
#include "lib/angles.hpp"

#include <cmath>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"

namespace klib {

void deg2sec(double fraction, int& minutes, double& seconds) {
  const double m = fraction * 60.0;
  minutes = static_cast<int>(std::trunc(m));
  seconds = std::fmod(m, 1.0) * 60.0;
}

std::string Wdms::operator()(int mode, double angle, std::string_view file) {
  // Checked before the letter changes and before the casts to int below, which are undefined for
  // NaN or infinity.
  finite_result(angle * rad2deg,
                mode == 1 || mode == -1   ? "a latitude in degrees, minutes and seconds"
                : mode == 2 || mode == -2 ? "a longitude in degrees, minutes and seconds"
                                          : "an angle in degrees",
                file);
  const double d0 = angle * rad2deg;
  double d = d0;
  switch (mode) {
    case 1:
      letter_ = d > 0.0 ? 'N' : 'S';
      break;
    case -1:
      letter_ = d >= 0.0 ? 'S' : 'N';
      break;
    case 2:
    case -2: {
      const char pos = mode == 2 ? 'E' : 'W';
      const char neg = mode == 2 ? 'W' : 'E';
      // At most one turn is applied: in mode 2, 190 becomes -170 and prints as W170, while exactly
      // -180 becomes E180.
      if (d > 180.0) {
        letter_ = neg;
        d -= 360.0;
      } else if (d > 0.0) {
        letter_ = pos;
      } else if (d > -180.0) {
        letter_ = neg;
      } else {
        letter_ = pos;
        d += 360.0;
      }
      break;
    }
    default:
      break;
  }
  const double a = std::fabs(d);
  int deg = static_cast<int>(std::trunc(a));
  int min = static_cast<int>(std::trunc((a - deg) * 60.0));
  double sec = (a - deg - min * 0.016666666666666666) * 3600.0;
  // F9.6 rounds: a value that would print as 60 seconds moves into the minutes.
  carry_dms(deg, min, sec, 6);
  const std::string l(1, letter_);
  std::string text;
  if (mode == 1 || mode == -1)
    text = format("(1X,A1,I2.2,' ',I2.2,' ',F9.6)", {l, deg, min, sec});
  else if (mode == 2 || mode == -2)
    text = format("(A1,I3.3,' ',I2.2,' ',F9.6)", {l, deg, min, sec});
  else
    text = format("(G16.10)", {d0});
  text.resize(17, ' ');
  // F9.6 leaves a blank before seconds under 10, so " 5.000000" becomes "05.000000".
  if (text[8] == ' ') text[8] = '0';
  return text;
}

std::string wdms(int mode, double angle, std::string_view file) {
  Wdms w;
  return w(mode, angle, file);
}

}  // namespace klib
