#pragma once
// Epochs and process noise of the state parameters. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Rt {
  std::array<double, max_params> epoch{};  // decimal year
  std::array<double, max_params> noise{};  // process noise of the transition
};

}  // namespace kord
