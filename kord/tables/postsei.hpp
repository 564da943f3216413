#pragma once
// Postseismic events: entries, decay and apriori values. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Postsei {
  int n_event = 0;
  int n_entry = 0;
  std::array<int, max_posts> decay_type{};          // 1 v, 2 e, 3 l
  std::array<int, max_post_entries> entry_site{};
  std::array<int, max_posts> first_entry{};
};

struct Posts2 {
  std::array<double, max_posts> epoch{};
  std::array<double, max_posts> decay_time{};
  std::array<std::array<double, 3>, max_post_entries> value{};  // X, Y, Z (m)
  std::array<std::array<double, 6>, max_post_entries> cov{};    // packed 3 x 3 (m^2)
  std::array<double, max_posts> tcut{};
  std::array<Text, max_posts> tag{};
};

}  // namespace kord
