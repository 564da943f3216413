#pragma once
// yarrick: per site and per year, the observation lines of a block data file
// that name the site.
#include <span>

namespace yarrick {

inline constexpr int max_sites = 400;       // sites of the block data file
inline constexpr int max_year_columns = 25;  // year columns of a table row

// The whole run: argv[1] the block data file, argv[2] the table to write,
// argv[3] and argv[4] the first and last epoch of the span (decimal years),
// argv[5] an option (an integer; selects nothing).
void run(std::span<char* const> argv);

}  // namespace yarrick
