#pragma once
// Design-row element counts and column numbers. A program-wide table of kord (kord/tables.hpp).
#include <array>

#include "kord/tables/capacity.hpp"
#include "lib/index.hpp"

namespace kord {

// idxpr: the element counts of the design rows and their column numbers. During
// the pre-scan the first entries of `col` are the per-site markers (one per
// listed site and pseudo-site): 0 not seen, positive the times seen, -s the
// site s abandoned for the pass.
struct Idxpr {
  std::array<int, max_params> count{};
  std::array<int, max_idx_cols> col{};
  int& marker(int s) { return klib::at1(col, s); }
  int marker(int s) const { return klib::at1(col, s); }
};

}  // namespace kord
