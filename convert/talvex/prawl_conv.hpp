#pragma once
// The stacov converter: station positions and velocities with sigmas and
// correlations become a quasi-observation file of type 33, 34 or 35.
#include <iosfwd>

#include "convert/talvex/tables.hpp"

namespace talvex {

// Most correlation lines read after the parameter lines.
inline constexpr long max_stacov_corr_lines = 8000000;

// Converts run.filelib.input and writes the file on out, all at once at the
// end (a conversion that ends early writes nothing). Applies the drop-site
// list (4-character codes) and the rename list (first 4 characters; new
// name and shift of X, Y, Z); fills run.sitn. Returns the type, 0 when
// nothing was written.
int rd_prawl_dat(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
