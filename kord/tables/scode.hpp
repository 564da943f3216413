#pragma once
// Site names, frame and reference epoch. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Scode {
  double rtime = 0.0;                       // reference epoch of the run (decimal year)
  Text frame = "      ";                    // frame name, 6 characters
  std::array<Text, max_sites> name{};       // site names, 8 characters: listed sites, then pseudo-sites
  std::array<Text, n_labels> label{};       // report labels, 24 characters
};

}  // namespace kord
