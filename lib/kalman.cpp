#include "lib/kalman.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/simd.hpp"
#include "lib/operand.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

using std::size_t;
using simd::vd;

using detail::Operand;
using detail::product_at;
using detail::Store;

// Storage of the operands for axb_s, laxb_s and l_axb_s_xc.
void operands_s(int l, int m, int n, const double* a, const double* b, int packflag, int transflag, Operand& pa,
                Operand& pb) {
  pa = Operand{a, packflag == 1 ? Store::packed : transflag == 1 ? Store::cols : Store::rows, l, m};
  const bool b_cols = transflag == 2 && pa.store != Store::cols;
  pb = Operand{b, packflag == 2 ? Store::packed : b_cols ? Store::cols : Store::rows, m, n};
}


// Start of each index row's entries.
std::vector<size_t> row_starts(int nrow, std::span<const int> num) {
  std::vector<size_t> start(static_cast<size_t>(nrow) + 1, 0);
  for (int j = 0; j < nrow; ++j) start[j + 1] = start[j] + static_cast<size_t>(num[j]);
  return start;
}

// y <- y - A x over the index rows (the residual, with the state as given).
void residual(int nobs, std::span<const double> val, std::span<const double> x, std::span<double> y,
              std::span<const int> num, std::span<const int> idx) {
  size_t e = 0;
  for (int j = 0; j < nobs; ++j) {
    double s = 0.0;
    for (int t = 0; t < num[j]; ++t, ++e) s += val[e] * x[idx[e] - 1];
    y[j] -= s;
  }
}

// G = P A' (npar x nobs by rows) for a packed P in one pass over the packed
// columns: column j of P holds P(1..j, j); an entry (row k, column c, value
// v) takes v P(1..c, c) into G(1..c, k) at column c, and v P(c, j) into
// G(j, k) at every later column j.
void g_from_packed(int npar, int nobs, const double* p, std::span<const double> val, double* g,
                   std::span<const int> num, std::span<const int> idx) {
  std::fill(g, g + static_cast<size_t>(npar) * nobs, 0.0);
  struct Entry {
    int col;
    int row;
    double v;
  };
  std::vector<Entry> ent;
  size_t e = 0;
  for (int k = 0; k < nobs; ++k)
    for (int t = 0; t < num[k]; ++t, ++e)
      if (idx[e] >= 1) ent.push_back({idx[e], k, val[e]});
  std::stable_sort(ent.begin(), ent.end(), [](const Entry& a, const Entry& b) { return a.col < b.col; });
  for (int j = 1; j <= npar && !ent.empty(); ++j) {
    const double* col = p + packed_index(1, j);
    // Entries of earlier columns: their element in row c of column j.
    double* gj = g + static_cast<size_t>(j - 1) * nobs;
    size_t q = 0;
    for (; q < ent.size() && ent[q].col < j; ++q) gj[ent[q].row] += ent[q].v * col[ent[q].col - 1];
    // Entries of this column: the column down to the diagonal.
    for (size_t t = q; t < ent.size() && ent[t].col == j; ++t) {
      const Entry& en = ent[t];
      double* gk = g + en.row;
      for (int i = 0; i < j; ++i) gk[static_cast<size_t>(i) * nobs] += en.v * col[i];
    }
  }
}

// S = A G (packed nobs x nobs, upper triangle) from G = P A'.
void s_from_g(int nobs, std::span<const double> val, const double* g, double* s, std::span<const int> idx,
              const std::vector<size_t>& start) {
  for (int e = 1; e <= nobs; ++e) {
    double* col = s + packed_index(1, e);
    for (int f = 1; f <= e; ++f) {
      double v = 0.0;
      for (size_t t = start[e - 1]; t < start[e]; ++t)
        if (idx[t] >= 1) v += val[t] * g[static_cast<size_t>(idx[t] - 1) * nobs + (f - 1)];
      col[f - 1] = v;
    }
  }
}

// The ill-conditioned stop of the update.
[[noreturn]] void ill_conditioned() {
  write_free(std::cout, {" Stop due to ill_conditioned matrix!!!"});
  stop("");
}

// Steps shared by both updates: residual, S = (A P A' + R)^-1 in s (packed),
// the chi-square increment (shares in work), G = P A' in g.
void update_front(int nobs, int npar, std::span<const double> val, std::span<const double> x, std::span<double> y,
                  std::span<const double> r, std::span<const double> p, std::span<double> s,
                  std::span<double> work, std::span<double> g, double& chi, int fullr, std::span<const int> num,
                  std::span<const int> idx) {
  residual(nobs, val, x, y, num, idx);
  const auto start = row_starts(nobs, num);
  g_from_packed(npar, nobs, p.data(), val, g.data(), num, idx);
  s_from_g(nobs, val, g.data(), s.data(), idx, start);
  if (fullr != 0) {
    const size_t ns = packed_size(nobs);
    for (size_t t = 0; t < ns; ++t) s[t] += r[t];
  } else {
    for (int j = 1; j <= nobs; ++j) s[packed_index(j, j)] += r[j - 1];
  }
  int ierr = 0;
  std::span<double> none;
  nrmscl_id(s, none, work, nobs, 1, 0, ierr);
  if (ierr == kNotPositiveDefinite) ill_conditioned();
  cholsk(s, none, 1, nobs, ierr);
  if (ierr == kNotPositiveDefinite) ill_conditioned();
  nrmscl_id(s, none, work, nobs, 2, 0, ierr);
  double dchi = 0.0;
  cal_chi(nobs, y, s, dchi, work, 1);
  chi += dchi;
}

// ---------------------------------------------------------------- the covariance update
//
// P <- P - K G' with K = G S (S the packed inverse innovation covariance),
// upper triangle only. P is handled in blocks of kRowBlock rows; for each
// block the rows of K are formed into a panel laid out as [k][row] so that
// the update of a packed column stretch runs over contiguous rows. Rows of G
// that are zero (parameters the block does not reach) are skipped.

constexpr int kRowBlock = 64;
constexpr int kTileRows = 8;  // two vectors

// acc[c] (eight rows as two vectors, four columns) = sum_k X[k][rows] y_c[k],
// X laid out as [k][row] with kRowBlock rows per k.
[[gnu::always_inline]] inline void tile_8x4(const double* xp, const double* const y[4], int len, vd acc[2][4]) {
  vd a00 = simd::splat(0.0), a01 = a00, a02 = a00, a03 = a00, a10 = a00, a11 = a00, a12 = a00, a13 = a00;
  for (int k = 0; k < len; ++k) {
    const double* xk = xp + static_cast<size_t>(k) * kRowBlock;
    const vd x0 = simd::load(xk), x1 = simd::load(xk + 4);
    const vd g0 = simd::splat(y[0][k]), g1 = simd::splat(y[1][k]), g2 = simd::splat(y[2][k]),
             g3 = simd::splat(y[3][k]);
    a00 += x0 * g0; a01 += x0 * g1; a02 += x0 * g2; a03 += x0 * g3;
    a10 += x1 * g0; a11 += x1 * g1; a12 += x1 * g2; a13 += x1 * g3;
  }
  acc[0][0] = a00; acc[0][1] = a01; acc[0][2] = a02; acc[0][3] = a03;
  acc[1][0] = a10; acc[1][1] = a11; acc[1][2] = a12; acc[1][3] = a13;
}

// The inverse innovation covariance, four full columns at a time, gathered
// from the packed triangle (sp) into ybuf.
struct SColumns {
  const double* sp;
  double* ybuf;  // 4 x n
  int n;
  // Pointers to columns k0..k0+3 (a column past n repeats the last one).
  [[gnu::always_inline]] void get(int k0, const double* y[4]) const {
    const int nc = std::min(4, n - k0);
    for (int c = 0; c < 4; ++c) {
      const int k = k0 + std::min(c, nc - 1);
      double* yc = ybuf + static_cast<size_t>(c) * n;
      const double* col = sp + packed_index(1, k + 1);
      for (int l = 0; l <= k; ++l) yc[l] = col[l];
      size_t pos = packed_index(k + 1, k + 2);
      for (int l = k + 1; l < n; ++l) {
        yc[l] = sp[pos];
        pos += static_cast<size_t>(l) + 1;
      }
      y[c] = yc;
    }
  }
};

// The rows i0..i0+nb-1 of K = G S^-1 into the panel kp ([k][row] layout):
// Kp[k][r] = sum_l G(i0 + r, l) S^-1(k, l), with G's rows first turned into
// the same layout (gp). Rows past nb are zero.
[[gnu::always_inline]] inline void form_k_panel(int i0, int nb, int nobs, const double* g, const SColumns& sc,
                                                double* gp, double* kp) {
  for (int l = 0; l < nobs; ++l) {
    double* gl = gp + static_cast<size_t>(l) * kRowBlock;
    for (int r = 0; r < nb; ++r) gl[r] = g[static_cast<size_t>(i0 + r) * nobs + l];
    for (int r = nb; r < kRowBlock; ++r) gl[r] = 0.0;
  }
  for (int k0 = 0; k0 < nobs; k0 += 4) {
    const int nc = std::min(4, nobs - k0);
    const double* y[4];
    sc.get(k0, y);
    for (int t0 = 0; t0 < nb; t0 += kTileRows) {
      vd acc[2][4];
      tile_8x4(gp + t0, y, nobs, acc);
      for (int c = 0; c < nc; ++c) {
        double* kk = kp + static_cast<size_t>(k0 + c) * kRowBlock + t0;
        simd::store(kk, acc[0][c]);
        simd::store(kk + 4, acc[1][c]);
      }
    }
  }
  for (int k = 0; k < nobs; ++k)
    std::fill(kp + static_cast<size_t>(k) * kRowBlock + nb, kp + static_cast<size_t>(k + 1) * kRowBlock, 0.0);
}

// P(i, j) -= sum_k K(i, k) G(j, k) for i <= j; when k is given, K is also
// stored there (npar x nobs by rows). sp: S^-1 packed; no dense copy of it
// is made, its columns are gathered four at a time as the gain panels need
// them.
// Compiled for the base instruction set and, chosen at run time where the
// processor has them, for 256-bit vectors with fused multiply-add.
KLIB_VECTOR_CLONES void covariance_update(int npar, int nobs, const double* g, const double* sp, double* p,
                                          double* kout) {
  std::vector<char> live(static_cast<size_t>(npar));  // row of G not all zero
  for (int i = 0; i < npar; ++i) {
    const double* gi = g + static_cast<size_t>(i) * nobs;
    live[i] = std::any_of(gi, gi + nobs, [](double v) { return v != 0.0; });
  }
  std::vector<double> kp(static_cast<size_t>(kRowBlock) * nobs), gp(kp.size());
  std::vector<double> ybuf(static_cast<size_t>(4) * nobs);
  const SColumns sc{sp, ybuf.data(), nobs};
  for (int i0 = 0; i0 < npar; i0 += kRowBlock) {
    const int nb = std::min(kRowBlock, npar - i0);
    if (!std::any_of(live.begin() + i0, live.begin() + i0 + nb, [](char c) { return c != 0; })) {
      if (kout) std::fill(kout + static_cast<size_t>(i0) * nobs, kout + static_cast<size_t>(i0 + nb) * nobs, 0.0);
      continue;
    }
    form_k_panel(i0, nb, nobs, g, sc, gp.data(), kp.data());
    if (kout)
      for (int r = 0; r < nb; ++r)
        for (int k = 0; k < nobs; ++k)
          kout[static_cast<size_t>(i0 + r) * nobs + k] = kp[static_cast<size_t>(k) * kRowBlock + r];

    // Columns j >= i0, four at a time; a short last group repeats its last column.
    for (int j0 = i0; j0 < npar; j0 += 4) {
      const int nc = std::min(4, npar - j0);
      bool any = false;
      for (int c = 0; c < nc; ++c) any = any || live[j0 + c];
      if (!any) continue;
      const double* gj[4];
      for (int c = 0; c < 4; ++c) gj[c] = g + static_cast<size_t>(j0 + std::min(c, nc - 1)) * nobs;
      const int jlast = j0 + nc - 1;
      for (int t0 = 0; t0 < nb && i0 + t0 <= jlast; t0 += kTileRows) {
        bool rows_live = false;
        for (int r = t0; r < std::min(nb, t0 + kTileRows); ++r) rows_live = rows_live || live[i0 + r];
        if (!rows_live) continue;
        vd acc[2][4];
        tile_8x4(kp.data() + t0, gj, nobs, acc);
        const int ibeg = i0 + t0;
        const bool full = ibeg + kTileRows - 1 <= j0 && t0 + kTileRows <= nb;
        for (int c = 0; c < nc; ++c) {
          double* col = p + packed_index(1, j0 + c + 1) + ibeg;
          if (full) {
            simd::store(col, simd::load(col) - acc[0][c]);
            simd::store(col + 4, simd::load(col + 4) - acc[1][c]);
          } else {
            const int rows = std::min({kTileRows, nb - t0, j0 + c - ibeg + 1});
            for (int r = 0; r < rows; ++r) col[r] -= acc[r / 4][c][r % 4];
          }
        }
      }
    }
  }
}

}  // namespace

void kal_sln_indx(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
                  std::span<const int> idx) {
  if (nobs < 1) return;
  update_front(nobs, npar, val, x, y, r, p, s, work, g, chi, fullr, num, idx);
  covariance_update(npar, nobs, g.data(), s.data(), p.data(), k.data());
  // x <- x + K r
  for (int i = 0; i < npar; ++i) {
    const double* ki = k.data() + static_cast<size_t>(i) * nobs;
    double v = 0.0;
    for (int j = 0; j < nobs; ++j) v += ki[j] * y[j];
    x[i] += v;
  }
}

void kal_sln_ind1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx) {
  if (nobs < 1) return;
  update_front(nobs, npar, val, x, y, r, p, s, work, g, chi, fullr, num, idx);
  // x <- x + G (S r)
  std::vector<double> z(static_cast<size_t>(nobs));
  axb_s(nobs, nobs, 1, s, y, z, 1, 0);
  for (int i = 0; i < npar; ++i) {
    const double* gi = g.data() + static_cast<size_t>(i) * nobs;
    double v = 0.0;
    for (int j = 0; j < nobs; ++j) v += gi[j] * z[j];
    x[i] += v;
  }
  covariance_update(npar, nobs, g.data(), s.data(), p.data(), nullptr);
}

void prop_sln(int n, std::span<double> x, std::span<double> p, std::span<const double> phival,
              std::span<const double> q, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> dt, int mode, int flag, std::span<const int> num, std::span<const int> idx,
              int nfix) {
  if (flag != 0) {
    size_t e = 0;
    for (int j = 0; j < n; ++j) {
      double v = 0.0;
      for (int t = 0; t < num[j]; ++t, ++e) v += phival[e] * x[idx[e] - 1];
      xwork[j] = v;
    }
    std::copy(xwork.begin(), xwork.begin() + n, x.begin());
    atwa_indx(n, n, phival, p, pwork, xwork, num, idx);
    const size_t np = packed_size(n);
    std::copy(pwork.begin(), pwork.begin() + static_cast<std::ptrdiff_t>(np), p.begin());
  }
  if (mode == 3) return;
  if (mode == 0) {
    for (int j = 1; j <= n; ++j) p[packed_index(j, j)] += std::fabs(dt[j - 1]) * q[j - 1];
    return;
  }
  // Grouped noise: group c holds parameters 3c+1..3c+3 and the packed 3 x 3
  // block q(6c+1..6c+6).
  const double min_step = static_cast<double>(0.05f);
  for (int j = 1; j <= n; ++j) {
    const int c = (j - 1) / 3;
    const int l = (j - 1) % 3 + 1;
    double s = std::fabs(dt[j - 1]);
    const size_t qbase = static_cast<size_t>(6) * c + static_cast<size_t>(l) * (l - 1) / 2;  // q of (k, l) at qbase + k - 1
    if (flag != 0) {
      if (j > n - nfix && s < min_step) s = min_step;
      if (!(s > 0.0) || q[qbase + l - 1] == 0.0) continue;
    }
    for (int k = 1; k <= l; ++k) {
      const double qv = q[qbase + k - 1];
      if (flag != 0 && qv == 0.0) continue;
      p[packed_index(3 * c + k, j)] += s * qv;
    }
  }
}

void atwa_indx(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
               std::span<double> work, std::span<const int> num, std::span<const int> idx) {
  // Rows are taken kGroup at a time, each with its own vector of npar values
  // (the first is work): the walk along a row of the packed triangle then
  // serves the whole group, and the group's elements of a column of S are
  // neighbours.
  constexpr int kGroup = 8;
  const auto start = row_starts(nrow, num);
  std::vector<double> more(static_cast<size_t>(kGroup - 1) * npar);
  double* w[kGroup];
  w[0] = work.data();
  for (int b = 1; b < kGroup; ++b) w[b] = more.data() + static_cast<size_t>(b - 1) * npar;
  const double* pp = p.data();

  for (int f0 = 1; f0 <= nrow; f0 += kGroup) {
    const int nb = std::min(kGroup, nrow - f0 + 1);
    // w[b](t) = sum over the entries of row f0 + b of val P(t, idx): rows
    // t <= idx from column idx itself, rows t > idx from row idx, which is
    // walked once for the group column by column.
    int cmin = npar + 1;
    for (int b = 0; b < nb; ++b) {
      std::fill(w[b], w[b] + npar, 0.0);
      for (size_t t = start[f0 - 1 + b]; t < start[f0 + b]; ++t) {
        const int c = idx[t];
        const double v = val[t];
        const double* col = pp + packed_index(1, c);
        double* wb = w[b];
        for (int r = 0; r < c; ++r) wb[r] += v * col[r];
        cmin = std::min(cmin, c);
      }
    }
    for (int tt = cmin + 1; tt <= npar; ++tt) {
      const double* col = pp + packed_index(1, tt);
      // The rows wanted lie in a different cache line of every column: ask
      // for the line of a later column ahead of its use.
      if (tt + 16 <= npar) __builtin_prefetch(pp + packed_index(cmin, tt + 16));
      for (int b = 0; b < nb; ++b) {
        double sum = 0.0;
        for (size_t t = start[f0 - 1 + b]; t < start[f0 + b]; ++t)
          if (idx[t] < tt) sum += val[t] * col[idx[t] - 1];
        w[b][tt - 1] += sum;
      }
    }
    // S(f0 + b, e) for e >= f0 + b; a row without entries gives zeros.
    for (int e = f0; e <= nrow; ++e) {
      double* se = s.data() + packed_index(f0, e);
      const int bend = std::min(nb, e - f0 + 1);
      for (int b = 0; b < bend; ++b) {
        double v = 0.0;
        for (size_t t = start[e - 1]; t < start[e]; ++t) v += val[t] * w[b][idx[t] - 1];
        se[b] = v;
      }
    }
  }
}

void axb_s_indx(int npar, int ldp, int nobs, std::span<const double> p, std::span<const double> val,
                std::span<double> g, int flag, std::span<const int> num, std::span<const int> idx) {
  if (flag == 1) {
    g_from_packed(npar, nobs, p.data(), val, g.data(), num, idx);
    return;
  }
  const auto start = row_starts(nobs, num);
  for (int pr = 0; pr < npar; ++pr) {
    const double* prow = p.data() + static_cast<size_t>(pr) * ldp;
    double* grow = g.data() + static_cast<size_t>(pr) * nobs;
    for (int k = 0; k < nobs; ++k) {
      double v = 0.0;
      for (size_t t = start[k]; t < start[k + 1]; ++t)
        if (idx[t] >= 1) v += val[t] * prow[idx[t] - 1];
      grow[k] = v;
    }
  }
}

void atwa_s(int n, std::span<const double> a, std::span<const double> w, std::span<double> s,
            std::span<double> work, int modew, int modea) {
  const Operand pa{a.data(), modea == 0 ? Store::diag : modea == 1 ? Store::packed : Store::rows, n, n};
  const Operand pw{w.data(), modew == 1 ? Store::packed : Store::diag, n, n};
  for (int i = 1; i <= n; ++i) {
    // work = row i of A W
    for (int t = 1; t <= n; ++t) {
      double v = 0.0;
      if (modea == 0) v = a[i - 1] * pw(i, t);
      else if (modew == 1)
        for (int u = 1; u <= n; ++u) v += pa(i, u) * pw(u, t);
      else v = pa(i, t) * w[t - 1];
      work[t - 1] = v;
    }
    for (int j = i; j <= n; ++j) {
      double v = 0.0;
      if (modea == 0) v = a[j - 1] * work[j - 1];
      else
        for (int t = 1; t <= n; ++t) v += pa(j, t) * work[t - 1];
      s[packed_index(i, j)] = v;
    }
  }
}

void axb_s(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
           int packflag, int transflag) {
  Operand pa{}, pb{};
  operands_s(l, m, n, a.data(), b.data(), packflag, transflag, pa, pb);
  for (int i = 1; i <= l; ++i)
    for (int j = 1; j <= n; ++j) c[static_cast<size_t>(i - 1) * n + (j - 1)] = product_at(pa, pb, i, j);
}

void laxb(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
          int packflag, int transflag, int modepm) {
  if (modepm != 1 && modepm != 2) return;
  Operand pa{}, pb{};
  detail::axb_operands(l, m, n, a.data(), b.data(), packflag, transflag, pa, pb);
  for (int i = 1; i <= l; ++i)
    for (int j = 1; j <= n; ++j) {
      const double v = product_at(pa, pb, i, j);
      double& cij = c[static_cast<size_t>(i - 1) * n + (j - 1)];
      cij = modepm == 1 ? cij - v : cij + v;
    }
}

void laxb_s(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
            int packflag, int transflag, int mode) {
  if (mode < 1 || mode > 4) return;
  Operand pa{}, pb{};
  operands_s(l, m, n, a.data(), b.data(), packflag, transflag, pa, pb);
  const bool packed = mode == 2 || mode == 4;
  const double sign = mode <= 2 ? 1.0 : -1.0;
  for (int i = 1; i <= l; ++i)
    for (int k = 1; k <= m; ++k) {
      const double aik = pa(i, k);
      if (aik == 0.0) continue;
      const int jend = packed ? std::min(i, n) : n;
      for (int j = 1; j <= jend; ++j) {
        const double bkj = pb(k, j);
        if (bkj == 0.0) continue;
        double& cij = packed ? c[packed_index(j, i)] : c[static_cast<size_t>(i - 1) * n + (j - 1)];
        cij += sign * aik * bkj;
      }
    }
}

void l_axb_s_xc(int l, int m, int n, int k, std::span<const double> a, std::span<const double> b,
                std::span<const double> r, std::span<double> work, std::span<double> x, int packflag,
                int transflag, int modepm) {
  if (modepm != 1 && modepm != 2) return;
  Operand pa{}, pb{};
  operands_s(l, m, n, a.data(), b.data(), packflag, transflag, pa, pb);
  for (int i = 1; i <= l; ++i) {
    for (int j = 1; j <= n; ++j) work[j - 1] = product_at(pa, pb, i, j);
    for (int c = 1; c <= k; ++c) {
      double v = 0.0;
      for (int j = 1; j <= n; ++j) v += work[j - 1] * r[static_cast<size_t>(j - 1) * k + (c - 1)];
      double& xic = x[static_cast<size_t>(i - 1) * k + (c - 1)];
      xic = modepm == 1 ? xic - v : xic + v;
    }
  }
}

void cal_chi(int n, std::span<const double> r, std::span<const double> m, double& chi, std::span<double> work,
             int mode) {
  chi = 0.0;
  if (n <= 0) return;
  if (mode == 1) {
    // (M r)(i) in one pass over the packed columns.
    for (int i = 0; i < n; ++i) work[i] = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double* col = m.data() + packed_index(1, j);
      const double rj = r[j - 1];
      double s = 0.0;
      for (int i = 0; i < j - 1; ++i) {
        work[i] += col[i] * rj;
        s += col[i] * r[i];
      }
      work[j - 1] += s + col[j - 1] * rj;
    }
  } else {
    for (int i = 0; i < n; ++i) work[i] = m[i] * r[i];
  }
  for (int i = 0; i < n; ++i) {
    work[i] *= r[i];
    chi += work[i];
  }
}

}  // namespace klib
