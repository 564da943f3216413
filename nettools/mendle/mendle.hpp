#pragma once
// mendle: merges the site blocks of a list of sub-files into an input list.
#include <span>

namespace mendle {

// Sites the merged list holds at most.
inline constexpr int max_sites = 3000;
// Sub-file lines copied into the input list at most.
inline constexpr int max_lines = 5000;

// The whole run: argv[1] the sub-file list, argv[2] the input list to write.
void run(std::span<char* const> argv);

}  // namespace mendle
