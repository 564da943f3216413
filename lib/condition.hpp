#pragma once
// Conditioning of a state on exact linear relations, and two small helpers
// that resolution tables share.
#include <array>
#include <span>

namespace klib {

// Conditions the state (x, P) of order n (P packed, lib/matrix.hpp) on the m
// relations E x(idx) = t taken without noise: idx holds the k state indices
// (from 1) the rows act on, E is m x k by rows. With G = P(:, idx) E' and
// S = E P(idx, idx) E':
//   P -= G S^-1 G';  x -= G S^-1 t;  dchi = t' S^-1 t,
// the measurement update of lib/kalman on the rows E with residual -t and
// no observation noise. Returns false, changing nothing, when S cannot be
// inverted (the factorisation's message on standard output; the caller words
// the stop).
bool condition_state(int n, std::span<double> x, std::span<double> p, std::span<const int> idx, int m,
                     std::span<const double> e, std::span<const double> t, double& dchi);

// Resolution 1 - post/apr of a parameter, at most 1: an apriori variance not
// above `min_apr` gives 1; a value not above 0 becomes `lower`.
double clamp_resolution(double post, double apr, double lower, double min_apr);

// C = J diag(var) J' for a 3 x 3 J stored by rows (J(i, j) at 3(i-1) + j-1):
// variances of three local components carried to the axes of the rows of J.
// C is full, by rows.
std::array<double, 9> rotate_variances(const std::array<double, 9>& j, const std::array<double, 3>& var);

}  // namespace klib
