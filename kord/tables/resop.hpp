#pragma once
// Resolution bookkeeping of the filter. Program-wide tables of kord.
#include <vector>

#include "kord/tables/capacity.hpp"

namespace kord {

// resop: a resolution value per state parameter (the share of the process
// noise and of the earthquake jumps the filter took in).
struct Resop {
  std::vector<double> v = std::vector<double>(static_cast<std::size_t>(max_params));
};

// q_rs: sum of the earthquake-jump resolution traces and the number of jumps.
struct QRs {
  double sum = 0.0;
  int count = 0;
};

}  // namespace kord
