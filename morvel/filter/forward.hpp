#pragma once
// The forward filter of one job: the job's files in list order, each read,
// the untouched site states brought to its epoch, the touched state moved
// there, the design rows formed and the measurement update made.
#include <iosfwd>

#include "morvel/filter/capacity.hpp"
#include "morvel/tables.hpp"

namespace morvel {

// Processor seconds of the filter's steps: the propagation (with the
// touched block's moves around it and the process noise), the moves of the
// touched block before the updates, and the measurement updates, of which
// the gather of G (klib::UpdateTimes).
struct ForwardTimes {
  double propagation = 0.0;
  double moves = 0.0;
  double update = 0.0;
  double gather = 0.0;
};

// What a caller may set besides the job.
struct ForwardOptions {
  // ntouch x neff above which the update runs without the gain matrix.
  long long no_gain_above = 20'252'249;
  ForwardTimes* times = nullptr;  // when given, receives the times
};

// Runs the files first .. first + n - 1 of the qob list. Returns the epoch
// (decimal year) of the last file that had site entries; the state and
// covariance then hold the filtered solution, srms.chi2 the chi-square sum
// of the job and categ(16) its effective observation count. The work areas
// are checked against `limits` before they are written.
double forward_filt(Run& run, int first, int n, std::ostream& out, const FilterLimits& limits = {},
                    const ForwardOptions& opt = {});

}  // namespace morvel
