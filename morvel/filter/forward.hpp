#pragma once
// The forward filter of one job: the job's files in list order, each read,
// the untouched site states brought to its epoch, the touched state moved
// there, the design rows formed and the measurement update made.
#include <iosfwd>

#include "morvel/filter/capacity.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// Runs the files first .. first + n - 1 of the qob list. Returns the epoch
// (decimal year) of the last file that had site entries; the state and
// covariance then hold the filtered solution, srms.chi2 the chi-square sum
// of the job and categ(16) its effective observation count. The work areas
// are checked against `limits` before they are written.
double forward_filt(Run& run, int first, int n, std::ostream& out, const FilterLimits& limits = {});

}  // namespace morvel
