#pragma once
// Observations and covariance of the current block. A program-wide table of kord (kord/tables.hpp).
#include <cstddef>
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// sltn: the observation vector of the current block, the running chi-square of
// the pass and the packed covariance of the block (element (i, j), i <= j, at
// i + j(j-1)/2, from 1).
struct Sltn {
  std::vector<double> obs = std::vector<double>(max_params);
  double chi2 = 0.0;
  std::vector<double> cov =
      std::vector<double>(static_cast<std::size_t>(max_block_values) * (max_block_values + 1) / 2);
};

}  // namespace kord
