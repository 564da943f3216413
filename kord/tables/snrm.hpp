#pragma once
// The state covariance and vector. A program-wide table of kord (kord/tables.hpp).
#include <cstddef>
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// snrm: the packed state covariance (element (i, j), i <= j, at j(j-1)/2 + i)
// followed by the state vector. The covariance is sized by initn for the
// live parameters of the pass.
struct Snrm {
  std::vector<double> cov;
  std::vector<double> x = std::vector<double>(max_params);
};

}  // namespace kord
