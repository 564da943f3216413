#pragma once
// Resolution sums of a filter solution: the diagonal of P W and the 3 x 3
// blocks of P W on chosen parameter triples, where P is the final state
// covariance and W the information that did not come from the data (apriori
// weights, link and assign weights). W is streamed one column at a time
// (from the scratch matrix file or a caller's source); P W is never formed.
//
// The programs turn the sums into their own resolution values: 1 - d(i) per
// parameter, local east, north, up values from the rotated blocks, and the
// constraint-reduced dimension from the sum of d.
#include <array>
#include <functional>
#include <iosfwd>
#include <span>
#include <vector>

namespace klib {

// How P is held: packed symmetric (upper triangle by columns, lib/matrix.hpp)
// or full n x n (symmetric, so rows and columns are alike).
enum class CovStorage { packed, full };

// Read access to the symmetric P of order n, elements (i, j) counted from 1.
struct CovView {
  int n = 0;
  std::span<const double> p;
  CovStorage storage = CovStorage::packed;
  double operator()(int i, int j) const;
};

// Fills col (j values) with W(1 .. j, j): the column j of the packed upper
// triangle. Called for j = 1 .. n in this order, once each.
using ColumnSource = std::function<void(int j, std::span<double> col)>;

// The three state indices (from 1) of a group whose 3 x 3 block is wanted.
using Triple = std::array<int, 3>;

struct ResolutionSums {
  // d(i) = (P W)(i, i), i = 1 .. n, at position i - 1.
  std::vector<double> diag;
  // For every triple t, B(a, b) = (P W)(t[a], t[b]), a, b = 0 .. 2, stored
  // by rows: blocks[k][3a + b].
  std::vector<std::array<double, 9>> blocks;
};

// The sums for P (order n) and W streamed from next_column. Every index of
// a triple must lie in 1 .. n (a triple with an index outside is a caller's
// error: the routine stops the run with a message naming it).
ResolutionSums resolution_sums(const CovView& p, std::span<const Triple> triples, const ColumnSource& next_column);

// W from the scratch matrix file (lib/matrix.hpp layout): the unit stands at
// the header record (n, n) of a packed matrix; its n column records follow.
// The order must equal that of P, otherwise the run stops with a message.
// The unit is left after the last column.
ResolutionSums resolution_sums(const CovView& p, std::span<const Triple> triples, std::istream& unit);

}  // namespace klib
