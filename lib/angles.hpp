#pragma once
// Angles as degrees, minutes and seconds: the split of a fraction of a degree
// and the fixed 17-character angle text with a hemisphere letter.
#include <string>
#include <string_view>

namespace klib {

// Splits the part of an angle below one degree into whole minutes (truncated
// toward zero) and seconds: m = fraction * 60, minutes = trunc(m), seconds =
// fmod(m, 1) * 60. A negative fraction gives negative minutes and seconds.
void deg2sec(double fraction, int& minutes, double& seconds);

// Writer of angle texts. It keeps the hemisphere letter of its last call: a
// mode other than 1, -1, 2 and -2 leaves that letter as it was. One writer per
// caller that relies on the kept letter; nothing is shared between writers.
class Wdms {
 public:
  // The angle (radians) as a 17-character text.
  //  mode  1: latitude, " N00 30 00.000000" ("N" above 0, "S" at 0 or below)
  //  mode -1: as 1 with south positive ("S" at 0 or above, "N" below 0)
  //  mode  2: longitude, "W010 00 00.000000"; above 180 degrees "W" and d - 360,
  //           (0, 180] "E", (-180, 0] "W", at most -180 "E" and d + 360
  //  mode -2: as 2 with west positive (the letters exchanged)
  //  other:   the degrees before any reduction in (G16.10), then a blank.
  // Degrees and minutes are truncated; the seconds carry six decimals, so a
  // value a hair below a whole minute shows 60.000000 (no carry). A blank in
  // column 9 becomes "0".
  // The text goes into a result file: an angle that is not finite stops the
  // run (finite_result, lib/ranges.hpp), naming `file`.
  std::string operator()(int mode, double angle, std::string_view file = {});
  char letter() const { return letter_; }

 private:
  char letter_ = ' ';
};

// One call of a fresh writer (no letter kept from an earlier call).
std::string wdms(int mode, double angle, std::string_view file = {});

}  // namespace klib
