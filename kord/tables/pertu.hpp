#pragma once
// The process-noise table of the filter. A program-wide table of kord.
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// pertu: for each group of three consecutive state parameters a packed
// symmetric 3 x 3 block (six values, upper triangle by columns) in variance
// per year; the block of the group starting at parameter p (from 1) is at
// q[2p - 2 .. 2p + 3]. count: perturbation lines applied (per_site lines plus
// the per_trans line); process noise is on when it is positive.
struct Pertu {
  std::vector<double> q = std::vector<double>(2 * static_cast<std::size_t>(max_params));
  int count = 0;
};

}  // namespace kord
