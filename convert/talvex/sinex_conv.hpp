#pragma once
// The SINEX converter: station positions (and velocities) with their full
// covariance, apriori values and Earth-orientation terms of a SINEX file
// become one quasi-observation file of type 33, 34, 35 or 37. Estimates are
// placed by site code, point code, solution number and parameter type; each
// (code, point, solution) is an output site of its own, the first of a code
// named CODE_GPS, the others CODE_GP2, CODE_GP3, ... Covariance (COVA) and
// correlation (CORR) matrices are read; normal-equation (INFO) matrices and
// files without SOLUTION/MATRIX_ESTIMATE are refused.
#include <iosfwd>

#include "convert/talvex/tables.hpp"

namespace talvex {

// Capacities of one conversion.
inline constexpr int max_sinex_sites = 2000;     // SITE/ID entries
inline constexpr int max_sinex_params = 9000;    // SINEX parameter indices
inline constexpr int max_wide_row_sites = 801;   // type 34: 2404 values a covariance row

// Converts run.filelib.input and writes the quasi-observation file on out
// (all at once, at the end: a conversion that stops writes nothing). Applies
// the drop-site, deconstraint and rename lists of run; fills run.sitn.
// Returns the type written. Progress goes to log.
int rd_sinex_dat(Run& run, std::ostream& out, std::ostream& log);

}  // namespace talvex
