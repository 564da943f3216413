#pragma once
// Position and velocity maps of the effective sites. A program-wide table of kord.
#include <array>

#include "lib/index.hpp"

namespace kord {

inline constexpr int max_map_sites = 550;  // effective sites of one pass

// Entry e (an effective number, from 1) names the effective number whose
// position (velocity) parameters stand for effective site e. The identity at
// the start of a pass; an earthquake between two sub-files redirects an entry
// to the earthquake's pseudo-site.
struct SiteMaps {
  std::array<int, max_map_sites> pos{};
  std::array<int, max_map_sites> vel{};
  int& pos_of(int e) { return klib::at1(pos, e); }
  int pos_of(int e) const { return klib::at1(pos, e); }
  int& vel_of(int e) { return klib::at1(vel, e); }
  int vel_of(int e) const { return klib::at1(vel, e); }
};

}  // namespace kord
