#pragma once
// The screening file: every estimated site's adjustment after each sub-file.
#include <ostream>

#include "kord/tables.hpp"
#include "kord/tables/saved_blocks.hpp"

namespace kord {

struct ScreenTables {
  const Live& live;
  const Glbp& glbp;
  const Addp& addp;
  const Quake& quake;
  const Postsei& postsei;
  const Scode& scode;
  const Iomod& iomod;
};

ScreenTables screen_tables(const Run& run);

// One record per estimated site and earthquake entry (separate mode: the
// local and Cartesian position adjustments and the Cartesian sigmas; every
// other mode: position and velocity adjustments and velocity sigmas), then one
// per estimated postseismic entry (not in the separate mode), from the blocks
// saved after the sub-file's update. i: the sub-file's position in the list.
// A variance of 1e-20 or less stops the run.
void out_scrn(const ScreenTables& t, std::ostream& os, int i, const SavedBlocks& saved);

}  // namespace kord
