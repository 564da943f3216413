#pragma once
// The negated mean pole of the pole tide. A program-wide table of kord (kord/tables.hpp).
#include <array>

namespace kord {

// Negated conventional mean pole (milliarcseconds), set by mean_pole_corr.
struct Mpole {
  std::array<double, 2> v{};
};

}  // namespace kord
