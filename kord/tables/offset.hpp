#pragma once
// Window offsets and offset epoch groups. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Offset {
  std::array<double, max_offsets> value{}, t1{}, t2{};
  int n_window = 0;
  std::array<int, max_offsets> site{};  // -1: all sites
  std::array<int, max_offsets> comp{};
  std::array<double, max_offset_groups> g_epoch{};
  std::array<std::array<double, 3>, max_offset_groups> g_value{};
  int n_group = 0;
  std::array<int, max_offset_groups> g_last_site{};
  std::array<int, max_offset_group_sites> g_site{};
};

}  // namespace kord
