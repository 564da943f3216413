#pragma once
// corvish: rescales the distances of an EDM observation file and reduces them
// from wave path to chord.
#include <span>
#include <string>
#include <string_view>

namespace corvish {

inline constexpr int max_blocks = 10000;

// The corrected distance: d' = d - 1.4e-7 d (a scale change of -0.14 ppm),
// then d'' = d' - d'^3 / (1176 a^2) with a = 6378137 m (refraction
// coefficient 1/7).
double corrected_distance(double d);

// An observation line with columns 12-25 replaced by the distance (F14.5),
// without trailing blanks; the line reaches at least column 25. A distance
// that is not finite stops the run, naming `out_file`.
std::string replace_distance(const std::string& line, double d, std::string_view out_file = {});

// The whole run: argv[1] the EDM file, argv[2] the file to write.
void run(std::span<char* const> argv);

}  // namespace corvish
