#pragma once
// Phase-centre entries. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/index.hpp"

namespace kord {

struct Phsc1 {
  int n_entry = 0;
  int n_group = 0;  // set by the pre-scan
  int n_site = 0;   // sites listed over all entries
  std::array<int, max_phs_sites> site{};
  std::array<int, max_phs_entries> last_site{};
  std::array<int, max_phs_entries> group{};

  // Whether entry j (from 1) lists site s. The sites of entry j follow the
  // last site of entry j - 1, up to its own last site.
  bool lists(int j, int s) const {
    const int first = j == 1 ? 1 : klib::at1(last_site, j - 1) + 1;
    for (int k = first; k <= klib::at1(last_site, j); ++k)
      if (klib::at1(site, k) == s) return true;
    return false;
  }
};

struct Phsc2 {
  std::array<double, max_phs_entries> start{}, end{};
  std::array<std::array<double, 3>, max_phs_entries> value{};
  std::array<std::array<double, 3>, max_phs_entries> var{};
  std::array<Text, max_phs_entries> name{};
};

}  // namespace kord
