#pragma once
// Site names, frame and reference epoch. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include <span>
#include <string_view>

#include "kord/tables/capacity.hpp"
#include "lib/text.hpp"

namespace kord {

struct Scode {
  double rtime = 0.0;                       // reference epoch of the run (decimal year)
  Text frame = "      ";                    // frame name, 6 characters
  std::array<Text, max_sites> name{};       // site names, 8 characters: listed sites, then pseudo-sites
  std::array<Text, n_labels> label{};       // report labels, 24 characters
};

// The listed sites (the sites of the input list) that readers look site words
// up in: site k is names[k - 1].
struct ListedSites {
  std::span<const std::string> names;
  // Site number of a site word: the first name that begins with the word; 0
  // when none.
  int find(std::string_view word) const {
    const int n = static_cast<int>(names.size());
    if (n <= 0 || word.empty()) return 0;
    return klib::match_name(n, klib::nblen(word), names, word);
  }
};

}  // namespace kord
