#pragma once
// The backward smoother: after the forward filter and the writers, a second
// filter runs back over the sub-files and each sub-file's backward solution
// is combined with the forward one saved for it, then compared with it.
#include <functional>
#include <iosfwd>
#include <span>

#include "kord/tables.hpp"

namespace kord {

// Two-filter combination of the forward solution (x_f, packed P_f) and the
// backward one (x_b, packed P_b), all of order n.
// mode 1: x_f and P_f become the smoothed solution
//   x_s = x_f + P_f (P_f + P_b)^-1 (x_b - x_f),  P_s = P_f - P_f (P_f + P_b)^-1 P_f;
//   x_b and P_b are given back unchanged. The unit is rewritten from its start
//   (x_b, the columns of P_b, then the product records).
// mode 2: the unit holds at its start the smoothed solution of mode 1 in the
//   scratch-matrix layout (a 1 x n matrix and a packed one); x_f and P_f, the
//   forward solution again, become the differences x_s - x_f and their
//   covariance P_f - P_s. x_b and P_b are not touched.
// With the backward filter's prior x_0, P_0 given (mode 1), its information
// is taken out of the combination once, so that the smoothed solution holds
// each prior once:
//   P_s = (P_f^-1 + P_b^-1 - P_0^-1)^-1 = P_c + P_c (P_0 - P_c)^-1 P_c,
//   x_s = x_c + P_c (P_0 - P_c)^-1 (x_c - x_0),
// x_c, P_c being the combination above; x_0 and P_0 are given back unchanged.
// work1 and work2 hold packed matrices of order n. A P_f + P_b or P_0 - P_c
// that is not positive definite stops the run with " smo_sln has trouble!".
void smo_sln(int n, std::span<double> x_f, std::span<double> x_b, std::span<double> p_f, std::span<double> p_b,
             std::span<double> work1, std::span<double> work2, std::iostream& unit, int mode,
             std::span<double> x_0 = {}, std::span<double> p_0 = {});

// Writes the packed state covariance of the pass (after the apriori section)
// at the start of the scratch matrix file, where back_sln begins.
void save_apriori_covariance(Run& run);

// Receives, for tests, each sub-file's smoothed state and packed covariance
// (state values as the filter carries them, not adjustments).
using SmoothedObserver = std::function<void(int i, std::span<const double> x, std::span<const double> p)>;

// The smoother pass. Needs the apriori covariance saved at the start of the
// scratch matrix file and the forward solutions of run.smooth; the state
// holds the adjustments the writers used. Prints each sub-file's backward
// update, writes the "subfile:" lines to the report, compares the smoothed
// with the forward solution and, with a screening file, writes " backfile: "
// and one line per site.
void back_sln(Run& run, int pass, std::ostream& out, const SmoothedObserver& observe = {});

}  // namespace kord
