#pragma once
// Load-correction switches and load lists. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Correctn {
  int otide = 0;                   // ocean tide loading on
  int atm = 0;                     // atmospheric loading on
  std::array<int, 11> otide_select{};
  int n_atm = 0, n_ont = 0, n_snw = 0, n_gwr = 0;
  std::array<Text, max_load_files> atm_files{};
  std::array<Text, max_load_files> ont_files{};
  std::array<Text, max_load_files> snw_files{};
  std::array<Text, max_load_files> gwr_files{};
};

}  // namespace kord
