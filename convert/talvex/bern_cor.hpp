#pragma once
// The Bernese coordinate converter: a coordinate file and its covariance
// file become a quasi-observation file of station coordinates (type 33).
#include <iosfwd>

#include "convert/talvex/tables.hpp"

namespace talvex {

inline constexpr int max_bern_lines = 4500;        // station lines of a coordinate file
inline constexpr int max_bern_stations = 1500;     // stations taken (flags M, N, P, W)
inline constexpr int max_bern_search = 8000;       // lines searched for each covariance-file section
inline constexpr long max_bern_elements = 10127250; // element lines of a covariance file

// Converts the coordinate file run.filelib.input with the covariance file
// run.iqcfil and writes the file on out (all at once at the end). Output
// order and names follow the covariance file. The cofactors are scaled by
// the square of (RMS of unit weight x scaling), the scaling being left out
// when it is 1 or 900 and more. Returns 33, or 0 when nothing was written.
int rd_bern_cor(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
