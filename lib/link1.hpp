#pragma once
// One scalar pseudo-observation applied to a state vector and its packed
// covariance: the covariance-form update of the link constraints.
#include <iosfwd>
#include <span>
#include <string_view>

namespace klib {

// Applies sum_i c(i) x(k(i)) = o with variance var (n indices k from 1, all
// within 1..np) to the state x(1..np) and its packed covariance p (order np,
// lib/matrix.hpp storage), in one rank-one pass:
//   e = o - c'x;  g = P c over every parameter;  q = c' P c;
//   chi2 += e^2/(q + var);  x += g e/(q + var);  P -= g g'/(q + var).
// When q + var <= 1e-8 it writes `label` (" exert_link1: zero diag"), k(1),
// k(2) (0 for a single index) and q + var in free format on `out`, changes
// nothing and returns false. An index outside 1..np is an internal error.
bool link_1(int np, int n, std::span<const int> k, std::span<const double> c, double o, double& chi2, double var,
            std::span<double> x, std::span<double> p, std::ostream& out, std::string_view label);

}  // namespace klib
