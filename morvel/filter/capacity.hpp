#pragma once
// The size checks of the forward filter's work areas, made before each area
// is written: the propagation area, the scratch area behind the observation
// covariance (compaction remainder, design values, S, G and K), the work
// vector and the index rows. The limits are a parameter so that a small job
// can meet them.
#include <iosfwd>

#include "morvel/tables.hpp"

namespace morvel {

struct FilterLimits {
  long long propagation = 75'000'000;        // work-area start + transition values + propagated block
  long long scratch1 = scratch1_capacity;    // observation covariance and the work area behind it
  long long work = sltn_capacity;            // the work vector of the propagation and the update
  long long index_rows = local_i_capacity;   // index-row counts and column numbers
};

// Covariance values that involve an untouched parameter: what the compaction
// of the touched block sets aside in the work area (0 when all are touched).
long long compaction_remainder(int nact, int ntouch);

// Before the touched block is moved to the front for a propagation: ntouch
// values of the work vector, the compaction remainder behind the n_cov
// values of the observation covariance.
void check_propagation_work(const FilterLimits& lim, long long n_cov, int nact, int ntouch);

// Before the propagated covariance is written: n_trans transition values
// (their column numbers behind the nact counts of the index rows) and the
// ntouch(ntouch+1)/2 values of the propagated block behind the observation
// covariance. Over the propagation limit the run stops with
// " the glb_r2 dimension overflow!".
void check_propagation_room(const FilterLimits& lim, long long n_cov, long long n_trans, int nact, int ntouch,
                            std::ostream& out);

// Before the update of one file: max(ntouch, neff) values of the work
// vector; behind the observation covariance the nval design values, then
// the compaction remainder; or the design values, S, G and, when the gain
// matrix is kept, K.
void check_update_work(const FilterLimits& lim, long long n_cov, long long nval, int neff, int nact, int ntouch,
                       bool gain);

}  // namespace morvel
