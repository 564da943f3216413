#pragma once
// Values of the design rows of the current block. A program-wide table of kord.
#include <vector>

namespace kord {

inline constexpr int max_design_rows = 3300;     // rows of one block
inline constexpr int max_design_values = 19800;  // entries of one block's rows

// The entry values of the design rows, in the order of the column numbers in
// idxpr.
struct DesignValues {
  std::vector<double> v = std::vector<double>(static_cast<std::size_t>(max_design_values));
};

}  // namespace kord
