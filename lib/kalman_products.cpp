// The products of the Kalman routines on packed and dense storage: A P A'
// and P A' for index rows, the general products of two operands, r' M r.
#include "lib/kalman.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>


#include "lib/kalman_detail.hpp"
#include "lib/matrix.hpp"
#include "lib/blas.hpp"
#include "lib/operand.hpp"
#include "lib/simd.hpp"
#include "lib/workroom.hpp"

namespace klib {

namespace {

using std::size_t;

using detail::Operand;
using detail::product_at;
using detail::Store;

// Storage of the operands for axb_s, laxb_s and l_axb_s_xc.
void operands_s(int l, int m, int n, const double* a, const double* b, int packflag, int transflag, Operand& pa,
                Operand& pb) {
  pa = Operand{a, packflag == kAxbSPackedA ? Store::packed : transflag == kByColumnsA ? Store::cols : Store::rows, l, m};
  const bool b_cols = transflag == kByColumnsB && pa.store != Store::cols;
  pb = Operand{b, packflag == kAxbSPackedB ? Store::packed : b_cols ? Store::cols : Store::rows, m, n};
}

// G = P A' (npar x nobs by rows) for a packed P, a panel of 64 rows of G
// (8 blocks of 8) at a time. The elements of P that the entries need for
// those rows (the columns c(q), q = 0..nd-1, in increasing order) are first
// gathered into the panel, element (i, q) at 64 q + i % 64: rows i > c(q)
// from packed column i, rows i <= c(q) from packed column c(q). Then
// G(i, k) = sum over row k's entries of v Pc(i, q). Entries with column
// number below 1 add nothing.
constexpr int kGatherLanes = 8, kGatherPanel = 8;
constexpr size_t kPanelRows = static_cast<size_t>(kGatherLanes) * kGatherPanel;

// One panel per thread for a whole gather of nd columns, taken once (every
// element is written before it is read, so it is not cleared).
class PanelRoom {
 public:
  PanelRoom(int threads, size_t nd) : nd_(nd), room_(static_cast<size_t>(threads) * kPanelRows * nd) {}
  double* of(int worker) { return room_.data() + static_cast<size_t>(worker) * kPanelRows * nd_; }

 private:
  size_t nd_;
  WorkArea room_;
};

// Blocks b0 .. b1-1 (8 rows each) of G = P A', for g_from_packed: cols the
// gathered columns, q each entry's position in them (or -1), pc room for one
// panel (kPanelRows values per gathered column). The elements
// are gathered a panel of kPanel blocks at a time, so that each gathered
// column gives a stretch of 8 kPanel rows at once (few streams of memory
// at a time, however many columns are gathered).
KLIB_VECTOR_CLONES void g_blocks(int b0, int b1, int npar, int nobs, const double* p, std::span<const double> val,
                                 double* g, std::span<const int> num, const std::vector<int>& cols,
                                 const std::vector<int>& q, double* pc) {
  constexpr int kLanes = kGatherLanes, kPanel = kGatherPanel;
  constexpr size_t kRows = kPanelRows;
  const size_t no = static_cast<size_t>(nobs);
  const size_t nd = cols.size();
  // Gathered columns c(q) < i + 1, and c(q) > r0.
  size_t below = static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), b0 * kLanes + 1) - cols.begin());
  size_t first = static_cast<size_t>(std::upper_bound(cols.begin(), cols.end(), b0 * kLanes) - cols.begin());
  for (int pb = b0; pb < b1; pb += kPanel) {
    const int pe = std::min(b1, pb + kPanel);
    const int r0 = pb * kLanes, r1 = std::min(npar, pe * kLanes);
    for (int i = r1; i < pe * kLanes; ++i)  // past the last row: zeros, read below
      for (size_t t = 0; t < nd; ++t) pc[t * kRows + static_cast<size_t>(i - r0)] = 0.0;
    // Every other element of the panel is written below before it is read.
    // Row i (0-based) below the diagonal of column c(q) (c(q) <= i): from
    // packed column i + 1. Eight rows at a time, so that the eight values
    // of a gathered column go to the panel in one store: the columns
    // c(q) <= i0 serve all eight rows, the few up to i0 + 7 each row alone.
    for (int i0 = r0; i0 < r1; i0 += kLanes) {
      const int i1 = std::min(r1, i0 + kLanes);
      while (below < nd && cols[below] < i0 + 1) ++below;
      size_t t = 0;
      if (i1 - i0 == kLanes) {
        const double* c[kLanes];
        for (int r = 0; r < kLanes; ++r) c[r] = p + packed_index(1, i0 + r + 1) - 1;
        double* pr = pc + (i0 - r0);
        for (; t < below; ++t) {
          const int at = cols[t];
          const simd::vd lo{c[0][at], c[1][at], c[2][at], c[3][at]};
          const simd::vd hi{c[4][at], c[5][at], c[6][at], c[7][at]};
          simd::store(pr + t * kRows, lo);
          simd::store(pr + t * kRows + 4, hi);
        }
      }
      size_t own = t;
      for (int i = i0; i < i1; ++i) {
        while (own < nd && cols[own] < i + 1) ++own;
        const double* coli = p + packed_index(1, i + 1);
        double* pr = pc + (i - r0);
        for (size_t u = t; u < own; ++u) pr[u * kRows] = coli[cols[u] - 1];
      }
    }
    // Rows down to the diagonal of column c(q), from the column.
    while (first < nd && cols[first] <= r0) ++first;
    for (size_t t = first; t < nd; ++t) {
      const double* colc = p + packed_index(1, cols[t]);
      const int iend = std::min(r1, cols[t]);
      double* pr = pc + t * kRows;
      for (int i = r0; i < iend; ++i) pr[i - r0] = colc[i];
    }
    for (int blk = pb; blk < pe; ++blk) {
      const int i0 = blk * kLanes, lanes = std::min(kLanes, npar - i0);
      const double* pcb = pc + static_cast<size_t>(blk - pb) * kLanes;
      size_t e = 0;
      for (int k = 0; k < nobs; ++k) {
        simd::vd a0 = simd::splat(0.0), a1 = a0;
        for (int t = 0; t < num[k]; ++t, ++e)
          if (q[e] >= 0) {
            const double* s8 = pcb + static_cast<size_t>(q[e]) * kRows;
            const simd::vd v = simd::splat(val[e]);
            a0 += v * simd::load(s8);
            a1 += v * simd::load(s8 + 4);
          }
        double out[kLanes];
        simd::store(out, a0);
        simd::store(out + 4, a1);
        for (int r = 0; r < lanes; ++r) g[static_cast<size_t>(i0 + r) * no + k] = out[r];
      }
    }
  }
}

struct GatherPlan {
  std::vector<int> cols;  // the columns c(q), increasing
  std::vector<int> q;     // each entry's position in cols, or -1
};

GatherPlan gather_plan(int nobs, std::span<const int> num, std::span<const int> idx) {
  GatherPlan plan;
  size_t ne = 0;
  for (int k = 0; k < nobs; ++k) ne += static_cast<size_t>(num[k]);
  for (size_t e = 0; e < ne; ++e)
    if (idx[e] >= 1) plan.cols.push_back(idx[e]);
  std::sort(plan.cols.begin(), plan.cols.end());
  plan.cols.erase(std::unique(plan.cols.begin(), plan.cols.end()), plan.cols.end());
  plan.q.resize(ne);
  for (size_t e = 0; e < ne; ++e)
    plan.q[e] = idx[e] >= 1
                    ? static_cast<int>(std::lower_bound(plan.cols.begin(), plan.cols.end(), idx[e]) - plan.cols.begin())
                    : -1;
  return plan;
}

// Stretches [b0, b1) of at most `per` blocks covering the blocks whose flag
// equals `want`.
std::vector<std::pair<int, int>> block_stretches(const std::vector<char>& flag, char want, int per) {
  std::vector<std::pair<int, int>> out;
  const int nblock = static_cast<int>(flag.size());
  for (int b = 0; b < nblock;) {
    if (flag[static_cast<size_t>(b)] != want) {
      ++b;
      continue;
    }
    int e = b;
    while (e < nblock && e - b < per && flag[static_cast<size_t>(e)] == want) ++e;
    out.emplace_back(b, e);
    b = e;
  }
  return out;
}

}  // namespace

namespace detail {

Rows without_column_zero(int nrow, std::span<const int> num, std::span<const int> idx, std::span<const double> val) {
  Rows r;
  r.num.assign(num.begin(), num.begin() + nrow);
  size_t e = 0;
  for (int j = 0; j < nrow; ++j)
    for (int t = 0; t < num[j]; ++t, ++e) {
      if (idx[e] == 0) {
        --r.num[j];
        continue;
      }
      r.idx.push_back(idx[e]);
      r.val.push_back(val[e]);
    }
  return r;
}

void g_from_packed(int npar, int nobs, const double* p, std::span<const double> val, double* g,
                   std::span<const int> num, std::span<const int> idx) {
  const size_t no = static_cast<size_t>(nobs);
  const GatherPlan plan = gather_plan(nobs, num, idx);
  if (plan.cols.empty()) {
    std::fill(g, g + static_cast<size_t>(npar) * no, 0.0);
    return;
  }
  const int nblock = (npar + kGatherLanes - 1) / kGatherLanes;
  // Stretches of blocks, on the library's threads where they are many (each
  // writes its own rows of G).
  const int threads = npar >= 512 ? blas::threads() : 1;
  const int per = threads > 1 ? std::max(8, nblock / (4 * threads)) : nblock;
  const int parts = (nblock + per - 1) / per;
  PanelRoom panels(threads, plan.cols.size());
  blas::run_parts_on(static_cast<size_t>(parts), threads, [&](size_t t, int worker) {
    const int b0 = static_cast<int>(t) * per;
    g_blocks(b0, std::min(nblock, b0 + per), npar, nobs, p, val, g, num, plan.cols, plan.q,
             panels.of(worker));
  });
}

// G as g_from_packed on several threads, the rows of G at the observed
// parameters first: the blocks that hold them are formed, then `ready` runs
// on the calling thread (it may share its work out), then `beside` runs once
// on one of the threads while the others form the other blocks. An
// exception of `beside` comes out of this call, on the calling thread.
void g_from_packed_beside(int npar, int nobs, const double* p, std::span<const double> val, double* g,
                          std::span<const int> num, std::span<const int> idx, int threads,
                          const std::function<void()>& ready, const std::function<void()>& beside) {
  const size_t no = static_cast<size_t>(nobs);
  const GatherPlan plan = gather_plan(nobs, num, idx);
  if (plan.cols.empty()) {
    std::fill(g, g + static_cast<size_t>(npar) * no, 0.0);
    ready();
    beside();
    return;
  }
  const int nblock = (npar + kGatherLanes - 1) / kGatherLanes;
  const int per = std::max(8, nblock / (4 * threads));
  std::vector<char> observed(static_cast<size_t>(nblock), 0);
  for (int c : plan.cols) observed[static_cast<size_t>((c - 1) / kGatherLanes)] = 1;
  PanelRoom panels(threads, plan.cols.size());
  auto form = [&](const std::vector<std::pair<int, int>>& stretches, size_t t, int worker) {
    g_blocks(stretches[t].first, stretches[t].second, npar, nobs, p, val, g, num, plan.cols, plan.q,
             panels.of(worker));
  };
  const auto first = block_stretches(observed, 1, std::max(1, per / 2));
  blas::run_parts_on(first.size(), threads, [&](size_t t, int worker) { form(first, t, worker); });
  ready();
  const auto rest = block_stretches(observed, 0, per);
  blas::run_parts_on(rest.size() + 1, threads, [&](size_t t, int worker) {
    if (t > 0) {
      form(rest, t - 1, worker);
      return;
    }
    beside();
  });
}

// S = A P A' for index rows without column-0 entries.
void atwa_rows(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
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

}  // namespace detail

using detail::ArgCheck;
using detail::atwa_rows;
using detail::g_from_packed;
using detail::Rows;
using detail::row_starts;
using detail::without_column_zero;

void atwa_indx(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
               std::span<double> work, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck("atwa_indx");
  ck.size("nrow", nrow);
  ck.size("npar", npar);
  ck.rows(nrow, npar, num, idx, val);
  ck.span("P", p.size(), packed_size(npar));
  ck.span("S", s.size(), packed_size(nrow));
  ck.span("work", work.size(), static_cast<size_t>(npar));
  const Rows a = without_column_zero(nrow, num, idx, val);
  atwa_rows(nrow, npar, a.val, p, s, work, a.num, a.idx);
}

void axb_s_indx(int npar, int ldp, int nobs, std::span<const double> p, std::span<const double> val,
                std::span<double> g, int flag, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck("axb_s_indx");
  ck.size("npar", npar);
  ck.size("nobs", nobs);
  ck.rows(nobs, flag == 1 ? npar : ldp, num, idx, val, true);
  ck.span("P", p.size(), flag == 1 ? packed_size(npar) : static_cast<size_t>(npar) * static_cast<size_t>(std::max(ldp, 0)));
  ck.span("G", g.size(), static_cast<size_t>(npar) * static_cast<size_t>(nobs));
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
