#pragma once
// Seasonal-term entries. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Seasonal {
  int n_entry = 0;
  std::array<int, max_seasonal> group{};
  std::array<int, max_seasonal> site{};
  int n_group = 0;  // set by the pre-scan
};

struct Season2 {
  std::array<std::array<double, 6>, max_seasonal> term{};  // a sin(phi), a cos(phi) of 3 components
  std::array<std::array<double, 6>, max_seasonal> var{};
  std::array<std::array<double, 6>, max_seasonal> rec1{};  // amplitudes and phases as read
  std::array<std::array<double, 6>, max_seasonal> rec2{};  // their sigmas as read
  std::array<Text, max_seasonal> name{};                   // 8 characters, "_an" or "_sm" in 6-8
};

}  // namespace kord
