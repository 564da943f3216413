#pragma once
// Pieces shared by the Kalman routines of lib/kalman_*.cpp: the argument
// checks, index rows without their column-0 entries, and the products of
// the packed covariance that both the update and the propagation use.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "lib/stop.hpp"

namespace klib::detail {

using std::size_t;

// Start of each index row's entries.
inline std::vector<size_t> row_starts(int nrow, std::span<const int> num) {
  std::vector<size_t> start(static_cast<size_t>(nrow) + 1, 0);
  for (int j = 0; j < nrow; ++j) start[j + 1] = start[j] + static_cast<size_t>(num[j]);
  return start;
}

// ---------------------------------------------------------------- argument checks
//
// Every public routine taking index rows checks them once, in O(entries),
// before touching an array: counts not negative, the entries within idx and
// val, column numbers within 1..ncol (0, or below 1 where the routine passes
// over such entries), and every array as large as the sizes say. A
// violation stops the run with a message naming the routine.

class ArgCheck {
 public:
  explicit ArgCheck(const char* routine) : routine_(routine) {}

  void span(const char* what, size_t have, size_t need) const {
    if (have < need)
      stop(std::string(" ") + routine_ + ": " + what + " holds " + std::to_string(have) + " values, " +
           std::to_string(need) + " needed");
  }

  void size(const char* what, int n) const {
    if (n < 0) stop(std::string(" ") + routine_ + ": " + what + " is negative: " + std::to_string(n));
  }

  // Checks nrow index rows over ncol columns; returns the number of entries.
  // Column 0 is passed over by every routine; below_one_skipped allows any
  // column number below 1.
  size_t rows(int nrow, int ncol, std::span<const int> num, std::span<const int> idx, std::span<const double> val,
              bool below_one_skipped = false) const {
    span("num", num.size(), static_cast<size_t>(std::max(nrow, 0)));
    size_t e = 0;
    for (int j = 0; j < nrow; ++j) {
      if (num[j] < 0)
        stop(std::string(" ") + routine_ + ": index row " + std::to_string(j + 1) + " has a negative count " +
             std::to_string(num[j]));
      e += static_cast<size_t>(num[j]);
    }
    span("idx", idx.size(), e);
    span("val", val.size(), e);
    size_t t = 0;
    for (int j = 0; j < nrow; ++j)
      for (int c = 0; c < num[j]; ++c, ++t) {
        const int col = idx[t];
        if (col > ncol || (col < 0 && !below_one_skipped))
          stop(std::string(" ") + routine_ + ": index row " + std::to_string(j + 1) + ", entry " +
               std::to_string(c + 1) + ": column " + std::to_string(col) + " is outside 1.." + std::to_string(ncol));
      }
    return e;
  }

 private:
  const char* routine_;
};

// Index rows without their column-0 entries (which add nothing).
struct Rows {
  std::vector<int> num, idx;
  std::vector<double> val;
};

Rows without_column_zero(int nrow, std::span<const int> num, std::span<const int> idx, std::span<const double> val);

// Whether row j (from 0) of phi, whose rows begin at `start`, is the unit row
// of its own parameter (the parameter carried unchanged).
inline bool unit_index_row(const Rows& phi, const std::vector<size_t>& start, int j) {
  return phi.num[j] == 1 && phi.idx[start[j]] == j + 1 && phi.val[start[j]] == 1.0;
}

// S = A P A' for index rows without column-0 entries.
void atwa_rows(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
               std::span<double> work, std::span<const int> num, std::span<const int> idx);

// G = P A' (npar x nobs by rows) for a packed P, 8 rows of G at a time.
void g_from_packed(int npar, int nobs, const double* p, std::span<const double> val, double* g,
                   std::span<const int> num, std::span<const int> idx);

// G as g_from_packed on several threads, the rows of G at the observed
// parameters first: the blocks that hold them are formed, then `ready` runs
// on the calling thread (it may share its work out), then `beside` runs once
// on one of the threads while the others form the other blocks. An
// exception of `beside` comes out of this call, on the calling thread.
void g_from_packed_beside(int npar, int nobs, const double* p, std::span<const double> val, double* g,
                          std::span<const int> num, std::span<const int> idx, int threads,
                          const std::function<void()>& ready, const std::function<void()>& beside);

}  // namespace klib::detail
