#pragma once
// Other settings of the run. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Misc {
  std::array<int, 10> bcos{};                 // djump bit mask, bit of value 1 first
  int sinex = 0;                              // solution written as SINEX
  Text scrn;                                  // screening file name
  std::array<Text, 3> file_name{};            // [2]: "LAMBERT file" name
};

}  // namespace kord
