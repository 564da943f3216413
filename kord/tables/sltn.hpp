#pragma once
// Observations and covariance of the current block. A program-wide table of kord (kord/tables.hpp).
#include <cstddef>
#include <vector>

#include "kord/tables/capacity.hpp"
#include "lib/workroom.hpp"

namespace kord {

// sltn: the observation vector of the current block, the running chi-square of
// the pass and the packed covariance of the block (element (i, j), i <= j, at
// i + j(j-1)/2, from 1), sized by the block that fills it (size_cov).
struct Sltn {
  std::vector<double> obs = std::vector<double>(max_params);
  double chi2 = 0.0;
  std::vector<double> cov;

  // Room in cov for a block of `rows` rows (it grows, never shrinks).
  void size_cov(std::size_t rows) {
    klib::grow_exact(cov, rows * (rows + 1) / 2);
  }
};

}  // namespace kord
