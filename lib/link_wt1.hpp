#pragma once
// Weight of one scalar constraint added to a packed symmetric weight matrix.
#include <span>

namespace klib {

// Adds w c c' to the packed symmetric matrix wmat (element (i, j), i <= j, at
// i + j(j-1)/2 from 1) over the parameters k(1..n): element (k(i), k(j)) grows
// by w c(i) c(j), each unordered pair once (the diagonal once). Indices below 1
// are passed over; an index beyond the matrix is an internal error. An empty
// wmat (a run that keeps no weights) is left as it is.
void link_wt1(int n, std::span<const int> k, std::span<const double> c, double w, std::span<double> wmat);

}  // namespace klib
