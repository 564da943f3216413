#include "lib/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "lib/bigbuf.hpp"
#include "lib/blas.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/simd.hpp"

// The routines work on the packed upper triangle counted from 0 inside:
// column j (0-based) starts at off(j) = j(j+1)/2 and holds rows 0..j.
// Columns are handled four at a time so that every column streamed from
// memory serves four results; inner loops run over contiguous column
// stretches. The three passes are compiled for the base instruction set and,
// chosen at run time where the processor has them, for 256-bit vectors with
// fused multiply-add.

namespace klib {

namespace {

using std::size_t;
using simd::vd;

constexpr double kScaleMin = 1e-20;
constexpr int kBlock = 4;
// Order from which cholsk job 1 inverts on dense blocks.
constexpr int kDenseMin = 64;

inline size_t off(int j) { return static_cast<size_t>(j) * (static_cast<size_t>(j) + 1) / 2; }

[[gnu::always_inline]] inline double dot(const double* x, const double* y, int len) {
  vd acc = simd::splat(0.0);
  int k = 0;
  for (; k + simd::kWidth <= len; k += simd::kWidth) acc += simd::load(x + k) * simd::load(y + k);
  double s = simd::hsum(acc);
  for (; k < len; ++k) s += x[k] * y[k];
  return s;
}

// s[r][c] = sum_{k < len} x[r][k] y[c][k] for two x columns and four y columns.
[[gnu::always_inline]] inline void dot_2x4(const double* const x[2], const double* const y[4], int len, double s[2][4]) {
  vd a00 = simd::splat(0.0), a01 = a00, a02 = a00, a03 = a00, a10 = a00, a11 = a00, a12 = a00, a13 = a00;
  int k = 0;
  for (; k + simd::kWidth <= len; k += simd::kWidth) {
    const vd x0 = simd::load(x[0] + k), x1 = simd::load(x[1] + k);
    const vd y0 = simd::load(y[0] + k), y1 = simd::load(y[1] + k), y2 = simd::load(y[2] + k),
             y3 = simd::load(y[3] + k);
    a00 += x0 * y0; a01 += x0 * y1; a02 += x0 * y2; a03 += x0 * y3;
    a10 += x1 * y0; a11 += x1 * y1; a12 += x1 * y2; a13 += x1 * y3;
  }
  s[0][0] = simd::hsum(a00); s[0][1] = simd::hsum(a01); s[0][2] = simd::hsum(a02); s[0][3] = simd::hsum(a03);
  s[1][0] = simd::hsum(a10); s[1][1] = simd::hsum(a11); s[1][2] = simd::hsum(a12); s[1][3] = simd::hsum(a13);
  for (; k < len; ++k)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) s[r][c] += x[r][k] * y[c][k];
}

// y[c][i] += sum_ll x[ll][i] s[ll][c] for i < len: four columns x (rows
// 0..len-1 contiguous) into four accumulated columns y.
[[gnu::always_inline]] inline void axpy_4x4(const double* const x[4], const double s[4][4], double* const y[4], int len) {
  vd sv[4][4];
  for (int l = 0; l < 4; ++l)
    for (int c = 0; c < 4; ++c) sv[l][c] = simd::splat(s[l][c]);
  int i = 0;
  for (; i + simd::kWidth <= len; i += simd::kWidth) {
    const vd x0 = simd::load(x[0] + i), x1 = simd::load(x[1] + i), x2 = simd::load(x[2] + i),
             x3 = simd::load(x[3] + i);
    for (int c = 0; c < 4; ++c) {
      vd acc = simd::load(y[c] + i);
      acc += x0 * sv[0][c] + x1 * sv[1][c] + x2 * sv[2][c] + x3 * sv[3][c];
      simd::store(y[c] + i, acc);
    }
  }
  for (; i < len; ++i)
    for (int c = 0; c < 4; ++c) y[c][i] += x[0][i] * s[0][c] + x[1][i] * s[1][c] + x[2][i] * s[2][c] + x[3][i] * s[3][c];
}

// Messages of the routines, on standard output.
void not_positive_definite_message(int row, double x) {
  write_rec(std::cout,
            "(/,/,5X,'Matrix is algorithmically not positive definite',/,8X,'at row',I4,' and column',I4,' X=',E12.6)",
            {row, row, x});
}

void job_out_of_range_message() { write_rec(std::cout, "(/,/,5X,'IJOB INPUT PARAMETER OUT OF RANGE')", {}); }

void ill_diagonal_message(int row, std::size_t pos, double value) {
  write_free(std::cout, {" ill-diagonal term at: ", row, pos, value});
}

// a = T'T in place, reciprocal diagonal. Returns the 0-based column whose
// reduced pivot failed (its reduced pivot in xfail), or -1. On failure the
// columns before it are decomposed, the failing column holds its transformed
// rows above the diagonal and the later columns are untouched.
KLIB_VECTOR_CLONES
int decompose(double* a, int n, double& xfail) {
  std::vector<double> saved;
  for (int c0 = 0; c0 < n; c0 += kBlock) {
    const int nb = std::min(kBlock, n - c0);
    saved.assign(a + off(c0), a + off(c0 + nb));
    // Column pointers of the block; a short block repeats its last column
    // so that the kernel always sees four (the copies are never stored).
    double* col[4];
    for (int c = 0; c < 4; ++c) col[c] = a + off(c0 + std::min(c, nb - 1));
    const double* ycol[4] = {col[0], col[1], col[2], col[3]};

    // Rows above the block: T(j, c) = (a(j, c) - T(0..j-1, j).T(0..j-1, c)) / T(j, j),
    // two rows j at a time.
    int j = 0;
    for (; j + 2 <= c0; j += 2) {
      const double* xcol[2] = {a + off(j), a + off(j + 1)};
      double s[2][4];
      dot_2x4(xcol, ycol, j, s);
      const double d0 = a[off(j) + j], d1 = a[off(j + 1) + j + 1], t01 = a[off(j + 1) + j];
      for (int c = 0; c < nb; ++c) {
        const double v0 = (col[c][j] - s[0][c]) * d0;
        col[c][j] = v0;
        col[c][j + 1] = (col[c][j + 1] - s[1][c] - t01 * v0) * d1;
      }
    }
    for (; j < c0; ++j) {
      const double d = a[off(j) + j];
      for (int c = 0; c < nb; ++c) col[c][j] = (col[c][j] - dot(a + off(j), col[c], j)) * d;
    }

    // The block itself, column by column.
    for (int c = 0; c < nb; ++c) {
      const int cc = c0 + c;
      for (int r = c0; r < cc; ++r) col[c][r] = (col[c][r] - dot(a + off(r), col[c], r)) * a[off(r) + r];
      const double x = col[c][cc] - dot(col[c], col[c], cc);
      if (!(x > kPivotMin)) {
        xfail = x;
        // Later columns of the block go back to their values at entry.
        std::copy(saved.begin() + static_cast<std::ptrdiff_t>(off(cc + 1) - off(c0)), saved.end(), a + off(cc + 1));
        return cc;
      }
      col[c][cc] = 1.0 / std::sqrt(x);
    }
  }
  return -1;
}

// Solves T'T x = b in place with the factor (reciprocal diagonal).
KLIB_VECTOR_CLONES
void solve(const double* a, double* b, int n) {
  int first = 0;
  while (first < n && b[first] == 0.0) ++first;
  for (int i = first; i < n; ++i) b[i] = (b[i] - dot(a + off(i) + first, b + first, i - first)) * a[off(i) + i];
  for (int i = n - 1; i >= 0; --i) {
    const double xi = b[i] * a[off(i) + i];
    b[i] = xi;
    const double* col = a + off(i);
    for (int k = 0; k < i; ++k) b[k] -= col[k] * xi;
  }
}

// Turns the factor into the inverse in place: U = T^-1, then U U'.
KLIB_VECTOR_CLONES
void invert(double* a, int n) {
  std::vector<double> tmp(static_cast<size_t>(kBlock) * static_cast<size_t>(n));
  double* y[4];
  for (int c = 0; c < 4; ++c) y[c] = tmp.data() + static_cast<size_t>(c) * n;

  // U = T^-1: column c of U (rows < c) = -(1/T(c,c)) U_{c-1} t_c, with t_c
  // the factor's column c above the diagonal and U_{c-1} the inverted
  // leading triangle (columns before c, already in place).
  for (int c0 = 0; c0 < n; c0 += kBlock) {
    const int nb = std::min(kBlock, n - c0);
    for (int c = 0; c < nb; ++c) std::fill(y[c], y[c] + c0 + c, 0.0);
    // Columns l < c0, four at a time: rows 0..l of column l are U(., l).
    int l = 0;
    for (; l + 4 <= c0; l += 4) {
      const double* x[4] = {a + off(l), a + off(l + 1), a + off(l + 2), a + off(l + 3)};
      double s[4][4];
      for (int ll = 0; ll < 4; ++ll)
        for (int c = 0; c < 4; ++c) s[ll][c] = c < nb ? a[off(c0 + c) + l + ll] : 0.0;
      // Rows 0..l are present in all four columns; rows l+1..l+3 only in some.
      axpy_4x4(x, s, y, l + 1);
      for (int ll = 1; ll < 4; ++ll)
        for (int r = l + 1; r <= l + ll; ++r)
          for (int c = 0; c < nb; ++c) y[c][r] += x[ll][r] * s[ll][c];
    }
    for (; l < c0; ++l) {
      const double* x = a + off(l);
      for (int c = 0; c < nb; ++c) {
        const double t = a[off(c0 + c) + l];
        for (int r = 0; r <= l; ++r) y[c][r] += x[r] * t;
      }
    }
    // Columns inside the block, with the new values of the earlier block columns.
    for (int c = 0; c < nb; ++c) {
      const int cc = c0 + c;
      for (int lc = 0; lc < c; ++lc) {
        const int ll = c0 + lc;
        const double t = a[off(cc) + ll];
        for (int r = 0; r < ll; ++r) y[c][r] += y[lc][r] * t;  // y[lc] holds the new U(., ll)
        y[c][ll] += a[off(ll) + ll] * t;
      }
      const double d = -a[off(cc) + cc];
      for (int r = 0; r < cc; ++r) y[c][r] *= d;
    }
    for (int c = 0; c < nb; ++c) std::copy(y[c], y[c] + c0 + c, a + off(c0 + c));
  }

  // a^-1 = U U': column c (rows 0..c) = sum over l >= c of U(0..c, l) U(c, l).
  // Columns are formed in increasing order, so every column l >= c still
  // holds U when column c is formed.
  for (int c0 = 0; c0 < n; c0 += kBlock) {
    const int nb = std::min(kBlock, n - c0);
    const int c1 = c0 + nb;
    for (int c = 0; c < nb; ++c) std::fill(y[c], y[c] + c1, 0.0);
    // Columns l >= c1: rows 0..c1-1 of all four.
    int l = c1;
    for (; l + 4 <= n; l += 4) {
      const double* x[4] = {a + off(l), a + off(l + 1), a + off(l + 2), a + off(l + 3)};
      double s[4][4];
      for (int ll = 0; ll < 4; ++ll)
        for (int c = 0; c < 4; ++c) s[ll][c] = c < nb ? x[ll][c0 + c] : 0.0;
      axpy_4x4(x, s, y, c1);
    }
    for (; l < n; ++l) {
      const double* x = a + off(l);
      for (int c = 0; c < nb; ++c) {
        const double t = x[c0 + c];
        for (int r = 0; r < c1; ++r) y[c][r] += x[r] * t;
      }
    }
    // Columns inside the block: l from c to c1-1.
    for (int c = 0; c < nb; ++c) {
      const int cc = c0 + c;
      for (int ll = cc; ll < c1; ++ll) {
        const double* x = a + off(ll);
        const double t = x[cc];
        for (int r = 0; r <= cc; ++r) y[c][r] += x[r] * t;
      }
    }
    for (int c = 0; c < nb; ++c) std::copy(y[c], y[c] + c0 + c + 1, a + off(c0 + c));
  }
}

// Inversion on dense blocks (OpenBLAS): the packed triangle is copied into
// an n x n matrix by columns, turned into U = T^-1 and U U' there, and
// copied back. Returns false, leaving a untouched, when a reduced pivot is
// not greater than kPivotMin: the packed routine then decides and reports.
// The dense copy (n^2 values, besides the packed n(n+1)/2 of the caller)
// lies on huge pages where the system offers them.
bool invert_dense(double* a, int n) {
  blas::default_threads();
  const BigBuffer full(static_cast<size_t>(n) * static_cast<size_t>(n));
  blas::unpack_upper(a, n, full.data());
  if (blas::inverse_factor_upper(full.data(), n, n, kPivotMin) != 0) return false;
  blas::lauum_upper(full.data(), n, n);
  blas::pack_upper(full.data(), n, a);
  return true;
}

}  // namespace

void cholsk(std::span<double> a, std::span<double> b, int ijob, int n, int& ierr) {
  if (ijob < 1 || ijob > 4) {
    ierr = kJobOutOfRange;
    job_out_of_range_message();
    return;
  }
  ierr = kMatrixOk;
  double x = 0.0;
  if (n >= kDenseMin && (ijob == 1 || ijob == 3)) {
    // The inverse on dense blocks. Job 3 first solves with the packed
    // routines on a copy, so that its solution is job 2's and its inverse
    // job 1's.
    std::vector<double> f;
    if (ijob == 3) {
      f.assign(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(packed_size(n)));
      const int fail = decompose(f.data(), n, x);
      if (fail >= 0) {
        std::copy(f.begin(), f.end(), a.begin());
        ierr = kNotPositiveDefinite;
        not_positive_definite_message(fail + 1, x);
        return;
      }
      solve(f.data(), b.data(), n);
    }
    if (invert_dense(a.data(), n)) return;
    if (ijob == 3) {
      // A pivot at the threshold to rounding: the packed factor decides.
      invert(f.data(), n);
      std::copy(f.begin(), f.end(), a.begin());
      return;
    }
  }
  const int fail = decompose(a.data(), n, x);
  if (fail >= 0) {
    ierr = kNotPositiveDefinite;
    if (ijob != 4) not_positive_definite_message(fail + 1, x);
    return;
  }
  if (ijob == 2 || ijob == 3) solve(a.data(), b.data(), n);
  if (ijob == 1 || ijob == 3) invert(a.data(), n);
}

void nrmscl_id(std::span<double> nm, std::span<double> b, std::span<double> s, int n, int mode, int ib, int& ierr) {
  ierr = kScaleOk;
  if (mode != 2) {
    for (int i = 0; i < n; ++i) {
      const double d = nm[off(i) + i];
      if (!(d > kScaleMin)) {
        ierr = kNotPositiveDefinite;
        ill_diagonal_message(i + 1, off(i) + i + 1, d);
        return;
      }
      s[i] = 1.0 / std::sqrt(d);
    }
  }
  for (int j = 0; j < n; ++j) {
    double* col = nm.data() + off(j);
    const double sj = s[j];
    for (int k = 0; k <= j; ++k) col[k] *= s[k] * sj;
    if (ib == 1) b[j] *= sj;
  }
}

bool well_posed(std::span<const double> nm, int n, double max_inflation) {
  std::vector<double> a(packed_size(n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) {
      const double d = std::sqrt(nm[packed_index(i, i)] * nm[packed_index(j, j)]);
      if (!(d > 0.0)) return false;
      a[packed_index(i, j)] = nm[packed_index(i, j)] / d;
    }
  int ierr = 0;
  cholsk(a, {}, 1, n, ierr);
  if (ierr != 0) return false;
  for (int i = 1; i <= n; ++i)
    if (!(a[packed_index(i, i)] < max_inflation)) return false;
  return true;
}

}  // namespace klib
