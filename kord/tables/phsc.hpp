#pragma once
// Phase-centre entries. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Phsc1 {
  int n_entry = 0;
  int n_group = 0;  // set by the pre-scan
  int n_site = 0;   // sites listed over all entries
  std::array<int, max_phs_sites> site{};
  std::array<int, max_phs_entries> last_site{};
  std::array<int, max_phs_entries> group{};
};

struct Phsc2 {
  std::array<double, max_phs_entries> start{}, end{};
  std::array<std::array<double, 3>, max_phs_entries> value{};
  std::array<std::array<double, 3>, max_phs_entries> var{};
  std::array<Text, max_phs_entries> name{};
};

}  // namespace kord
