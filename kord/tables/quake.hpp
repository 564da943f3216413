#pragma once
// Earthquakes: entries, epochs, modes and apriori jumps. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"

namespace kord {

struct Quake {
  int n_quake = 0;  // earthquakes declared
  int n_entry = 0;  // entries stored
  int word3 = 0;    // set by the pre-scan
  std::array<int, max_quake_entries> entry_site{};  // input-list site number
  std::array<int, max_quakes> first_entry{};        // first entry of each earthquake
};

struct Quake2 {
  std::array<double, max_quakes> epoch{};
  std::array<Text, max_quakes> tag{};             // 2 characters
  std::array<int, max_quake_entries> mode{};      // entry mode, default 1
  int n_kept = 0;                                 // implicitly solved jump components (pre-scan)
};

// Apriori jumps of the earthquake entries, X, Y, Z.
struct Iom {
  std::array<std::array<double, 6>, max_quake_entries> cov{};  // packed 3 x 3 (m^2)
  std::array<std::array<double, 3>, max_quake_entries> jump{};  // m
};

}  // namespace kord
