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

}  // namespace klib::detail
