#pragma once
// jostel: converts one site a line between geocentric X, Y, Z, geodetic
// latitude, longitude and height (texts or decimal degrees) and spherical
// coordinates on WGS84, on files or at the terminal.
#include <span>
#include <string>
#include <string_view>

namespace jostel {

inline constexpr long max_lines = 10000;

// The site name of an options 1/6 line: a first word of at most 9
// characters is a name (false otherwise). A name shorter than 8 characters
// keeps its first 4 characters, then "_GPS"; a longer one is cut to 8.
bool site_name(const std::string& first_word, std::string& name);

// The colatitude rounded to a multiple of 0.00005 rad, half away from zero.
double round_colatitude(double colat);

// One data line of an option to its output line; stops on a line that does
// not read. `file` and `line_no` name the line in messages. A converted
// value that is not finite stops the run, naming `out_file` (the output).
std::string convert(int option, const std::string& line, const std::string& file, long line_no,
                    std::string_view out_file = {});

// The whole run: argv[1] input, argv[2] output, argv[3] option.
void run(std::span<char* const> argv);

}  // namespace jostel
