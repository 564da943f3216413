#pragma once
// The h-file converter: one solution block of an h-file becomes a
// quasi-observation file of type 31 (latitude, longitude, radius of each
// site, Earth-orientation terms, and their covariance).
#include <iosfwd>

#include "convert/talvex/tables.hpp"

namespace talvex {

inline constexpr int max_gamit_sites = 1500;   // site lines of a block
inline constexpr int max_gamit_params = 6000;  // parameter lines of a block

// Block taken by "in_opt" (first 8 characters): "tight_fr" the 1st "track"
// block, "tight_fi" the 2nd, "loose_fr" the 3rd, anything else the 4th.
int gamit_block_number(std::string_view in_opt);

// Converts run.filelib.input and writes the file on out (all at once at the
// end). The block runs from its "track" line to the next one (or the end of
// the file). Sites of the drop-site list (4-character codes) are left out.
// Returns 31, or 0 when nothing was written.
int rd_gamith(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
