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

// Whether word 2 of an observation line (words separated by blanks or tabs)
// is the number d alone: the place the distance was read from.
bool distance_is_word2(std::string_view line, double d);

// An observation line with its distance, word 2, replaced by d (F14.5),
// without trailing blanks. Where columns 12-25 hold word 2 alone, the
// layout's place, the value fills them (a shorter line is padded to reach
// column 25); elsewhere the value without its leading blanks takes the
// place of word 2 and the rest of the line follows unchanged. A distance
// that is not finite stops the run, naming `out_file`.
std::string replace_distance(const std::string& line, double d, std::string_view out_file = {});

// The whole run: argv[1] the EDM file, argv[2] the file to write.
void run(std::span<char* const> argv);

}  // namespace corvish
