#pragma once
// Element access to a matrix operand of the product routines, in whichever
// storage the caller's flags select. Positions count from 1.
#include <cstddef>

#include "lib/matrix.hpp"

namespace klib::detail {

enum class Store { rows, cols, packed, diag };

struct Operand {
  const double* v = nullptr;
  Store store = Store::rows;
  int nr = 0;  // rows
  int nc = 0;  // columns
  double operator()(int i, int j) const {
    switch (store) {
      case Store::rows: return v[static_cast<std::size_t>(i - 1) * nc + (j - 1)];
      case Store::cols: return v[static_cast<std::size_t>(j - 1) * nr + (i - 1)];
      case Store::packed: return v[packed_index_sym(i, j)];
      case Store::diag: return i == j ? v[i - 1] : 0.0;
    }
    return 0.0;
  }
};

// Element (i, j) of the product A B (A has a.nc columns, B as many rows).
inline double product_at(const Operand& a, const Operand& b, int i, int j) {
  double v = 0.0;
  for (int k = 1; k <= a.nc; ++k) v += a(i, k) * b(k, j);
  return v;
}

// Storage of the operands A (l x m) and B (m x n) of axb and laxb for their
// packflag and transflag.
inline void axb_operands(int l, int m, int n, const double* a, const double* b, int packflag, int transflag,
                         Operand& pa, Operand& pb) {
  pa = Operand{a, packflag == kAxbPackedA ? Store::packed : transflag == kByColumnsA ? Store::cols : Store::rows, l, m};
  pb = Operand{b, packflag == kAxbPackedB ? Store::packed : transflag == kByColumnsB ? Store::cols : Store::rows, m, n};
}

}  // namespace klib::detail
