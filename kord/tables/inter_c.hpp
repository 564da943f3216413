#pragma once
// Internal-constraint sites. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct InterC {
  std::array<std::array<double, 12>, max_inter_sites> block{};
  std::array<double, max_inter_sites> value1{}, value2{};
  int n_site = 0;
  std::array<int, max_inter_sites> site{};
  std::array<int, max_inter_sites> eff_site{};  // effective list of the pass
  int n_eff = 0;
  int frame_mode = 1;  // 1, or 3 when a rate term of "net_adj" is selected
  int n_net7 = 0;      // network flags selected among the first seven
  int method = 1;      // 1 to 3
};

}  // namespace kord
