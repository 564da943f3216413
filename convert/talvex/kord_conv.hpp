#pragma once
// The quasi-observation re-writer: a quasi-observation file of this suite
// written again with sites dropped, renamed and shifted, and loosened by the
// deconstraint list.
#include <iosfwd>

#include "convert/talvex/tables.hpp"

namespace talvex {

inline constexpr int max_kord_site_lines = 1000;  // site lines of the input

// Converts run.filelib.input and writes the file on out (all at once at the
// end). Kept sites stay in the order of the value lines; the extra entries
// (names, values and covariance rows) are carried. Returns the type.
int rd_kord_dat(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
