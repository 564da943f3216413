/*
 * Adds up what each stage of the filter will place in the fixed areas and holds the sum against
 * the limits. A propagation takes two checks, one for moving the touched block and one for the
 * propagated result; an update takes one. Sums are long long because packed triangles of large
 * jobs can pass the int range.
 */
#include "morvel/filter/capacity.hpp"

#include <algorithm>
#include <ostream>

#include "lib/stop.hpp"
#include "lib/record.hpp"

namespace morvel {

namespace {

long long packed(long long n) { return n * (n + 1) / 2; }

void check_work_vector(const FilterLimits& lim, long long n) {
  klib::check_capacity(n, lim.work, "work vector", "values of the propagation and update work");
}

}  // namespace

// With nact = 5 and ntouch = 3 this gives 15 - 6 = 9: six cross values and three among the two
// untouched parameters.
long long compaction_remainder(int nact, int ntouch) {
  return ntouch < nact ? packed(nact) - packed(ntouch) : 0;
}

void check_propagation_work(const FilterLimits& lim, long long n_cov, int nact, int ntouch) {
  check_work_vector(lim, ntouch);
  klib::check_capacity(n_cov + compaction_remainder(nact, ntouch), lim.scratch1, "scratch1",
                       "values of the observation covariance and the covariance outside the touched block");
}

void check_propagation_room(const FilterLimits& lim, long long n_cov, long long n_trans, int nact, int ntouch,
                            std::ostream& out) {
  klib::check_capacity(nact + n_trans, lim.index_rows, "local_i", "transition counts and column numbers");
  if (n_cov + 1 + n_trans + packed(ntouch) > lim.propagation) {
    klib::write_free(out, {" the glb_r2 dimension overflow!"});
    klib::stop("");
  }
}

void check_update_work(const FilterLimits& lim, long long n_cov, long long nval, int neff, int nact, int ntouch,
                       bool gain) {
  check_work_vector(lim, std::max(neff, ntouch));
  const long long front = n_cov + nval;
  klib::check_capacity(front + compaction_remainder(nact, ntouch), lim.scratch1, "scratch1",
                       "values of the design and the covariance outside the touched block");
  const long long g = static_cast<long long>(ntouch) * neff;
  // The remainder and S, G, K take turns behind the design values, so each is tested alone, not
  // their sum.
  klib::check_capacity(front + packed(neff) + g + (gain ? g : 0), lim.scratch1, "scratch1",
                       "values of the update work area");
}

}  // namespace morvel
