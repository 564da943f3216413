#pragma once
// prossel: which site of an input list occurs in which of its sub-files.
#include <span>

namespace prossel {

inline constexpr int max_sites = 3000;     // sites of the input list
inline constexpr int max_subfiles = 4000;  // sub-files of the input list
inline constexpr int block_width = 100;    // sub-files per table block

// The whole run: argv[1] the input list, argv[2] the table to write, argv[3]
// an option (an integer; selects nothing).
void run(std::span<char* const> argv);

}  // namespace prossel
