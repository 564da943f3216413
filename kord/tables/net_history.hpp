#pragma once
// History of the network parameters over the sub-files. A table of the filter.
#include <array>
#include <vector>

namespace kord {

inline constexpr int max_history_rows = 5000;

// utpm: the values of the first up to seven network parameters after each
// sub-file, at most 5000 rows (later rows are not recorded).
struct NetHistory {
  std::vector<std::array<double, 7>> rows;
};

}  // namespace kord
