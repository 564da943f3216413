#pragma once
// Counts of the input list. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Glbp {
  std::array<int, 3> w{};  // w[0]: number of sites of the input list
  int nsite() const { return w[0]; }
};

}  // namespace kord
