#pragma once
// Site and event blocks saved around each measurement update. A table of the
// filter, kept for the whole run.
#include <vector>

namespace kord {

inline constexpr int max_saved_groups = 1100;

// Six values and twelve covariance words per effective number e (from 1):
// values 6(e - 1) + 1..6, words 12(e - 1) + 1..12; a 3-value block at value
// offset o keeps its packed 3 x 3 covariance at word offset 2o.
struct SavedBlocks {
  std::vector<double> par = std::vector<double>(6 * static_cast<std::size_t>(max_saved_groups));
  std::vector<double> cov = std::vector<double>(12 * static_cast<std::size_t>(max_saved_groups));
};

}  // namespace kord
