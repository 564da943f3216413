#include "lib/kalman.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "lib/bigbuf.hpp"
#include "lib/cholesky.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/blas.hpp"
#include "lib/operand.hpp"
#include "lib/rank_update.hpp"
#include "lib/simd.hpp"
#include "lib/stop.hpp"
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


void atwa_rows(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
               std::span<double> work, std::span<const int> num, std::span<const int> idx);

// Start of each index row's entries.
std::vector<size_t> row_starts(int nrow, std::span<const int> num) {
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

// The arguments of both updates.
void check_update(const char* routine, int nobs, int npar, std::span<const double> val, std::span<const double> x,
                  std::span<const double> y, std::span<const double> r, std::span<const double> p,
                  std::span<const double> s, std::span<const double> work, std::span<const double> g,
                  const std::span<const double>* k, int fullr, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck(routine);
  ck.size("npar", npar);
  const size_t no = static_cast<size_t>(nobs), np = static_cast<size_t>(npar);
  ck.rows(nobs, npar, num, idx, val);
  ck.span("x", x.size(), np);
  ck.span("y", y.size(), no);
  ck.span("R", r.size(), fullr != 0 ? packed_size(nobs) : no);
  ck.span("P", p.size(), packed_size(npar));
  ck.span("S", s.size(), packed_size(nobs));
  ck.span("work", work.size(), std::max(no, np));
  ck.span("G", g.size(), np * no);
  if (k) ck.span("K", k->size(), np * no);
}

// Index rows without their column-0 entries (which add nothing).
struct Rows {
  std::vector<int> num, idx;
  std::vector<double> val;
};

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

// y <- y - A x over the index rows (the residual, with the state as given);
// column-0 entries add nothing.
void residual(int nobs, std::span<const double> val, std::span<const double> x, std::span<double> y,
              std::span<const int> num, std::span<const int> idx) {
  size_t e = 0;
  for (int j = 0; j < nobs; ++j) {
    double s = 0.0;
    for (int t = 0; t < num[j]; ++t, ++e)
      if (idx[e] >= 1) s += val[e] * x[idx[e] - 1];
    y[j] -= s;
  }
}

// Blocks b0 .. b1-1 (8 rows each) of G = P A', for g_from_packed: cols the
// gathered columns, q each entry's position in them (or -1).
KLIB_VECTOR_CLONES void g_blocks(int b0, int b1, int npar, int nobs, const double* p, std::span<const double> val,
                                 double* g, std::span<const int> num, const std::vector<int>& cols,
                                 const std::vector<int>& q) {
  constexpr int kLanes = 8;
  const size_t no = static_cast<size_t>(nobs);
  const size_t nd = cols.size();
  std::vector<double> pc(static_cast<size_t>(kLanes) * nd);
  // Gathered columns c(q) < i + 1, and c(q) > i0.
  size_t below = static_cast<size_t>(std::lower_bound(cols.begin(), cols.end(), b0 * kLanes + 1) - cols.begin());
  size_t first = static_cast<size_t>(std::upper_bound(cols.begin(), cols.end(), b0 * kLanes) - cols.begin());
  for (int blk = b0; blk < b1; ++blk) {
    const int i0 = blk * kLanes, lanes = std::min(kLanes, npar - i0);
    for (int l = lanes; l < kLanes; ++l)  // past the last row: zeros, read below
      for (size_t t = 0; t < nd; ++t) pc[t * kLanes + l] = 0.0;
    for (int l = 0; l < lanes; ++l) {
      const int i = i0 + l;
      // Row i (0-based) below the diagonal of column c(q): from packed column i + 1.
      while (below < nd && cols[below] < i + 1) ++below;
      const double* coli = p + packed_index(1, i + 1);
      for (size_t t = 0; t < below; ++t) pc[t * kLanes + l] = coli[cols[t] - 1];
    }
    // Rows down to the diagonal of column c(q), from the column.
    while (first < nd && cols[first] <= i0) ++first;
    for (size_t t = first; t < nd; ++t) {
      const double* colc = p + packed_index(1, cols[t]);
      const int iend = std::min(i0 + lanes, cols[t]);
      for (int i = i0; i < iend; ++i) pc[t * kLanes + (i - i0)] = colc[i];
    }
    size_t e = 0;
    for (int k = 0; k < nobs; ++k) {
      simd::vd a0 = simd::splat(0.0), a1 = a0;
      for (int t = 0; t < num[k]; ++t, ++e)
        if (q[e] >= 0) {
          const double* s8 = pc.data() + static_cast<size_t>(q[e]) * kLanes;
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

// G = P A' (npar x nobs by rows) for a packed P, 8 rows of G at a time.
// The elements of P that the entries need for those rows (the columns
// c(q), q = 0..nd-1, in increasing order) are first gathered into a small
// block, element (i, q) at 8 q + i % 8: rows i > c(q) from packed column i,
// rows i <= c(q) from packed column c(q). Then G(i, k) = sum over row k's
// entries of v Pc(i, q). Entries with column number below 1 add nothing.
constexpr int kGatherLanes = 8;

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
  blas::run_parts(static_cast<size_t>(parts), threads, [&](size_t t) {
    const int b0 = static_cast<int>(t) * per;
    g_blocks(b0, std::min(nblock, b0 + per), npar, nobs, p, val, g, num, plan.cols, plan.q);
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
  auto form = [&](const std::vector<std::pair<int, int>>& stretches, size_t t) {
    g_blocks(stretches[t].first, stretches[t].second, npar, nobs, p, val, g, num, plan.cols, plan.q);
  };
  const auto first = block_stretches(observed, 1, std::max(1, per / 2));
  blas::run_parts(first.size(), threads, [&](size_t t) { form(first, t); });
  ready();
  const auto rest = block_stretches(observed, 0, per);
  std::exception_ptr fault;
  blas::run_parts(rest.size() + 1, threads, [&](size_t t) {
    if (t > 0) {
      form(rest, t - 1);
      return;
    }
    try {
      beside();
    } catch (...) {
      fault = std::current_exception();
    }
  });
  if (fault) std::rethrow_exception(fault);
}

// S = A G (packed nobs x nobs, upper triangle) from G = P A', its columns
// in stretches of about equal area on `threads` threads.
void s_from_g(int nobs, std::span<const double> val, const double* g, double* s, std::span<const int> idx,
              const std::vector<size_t>& start, int threads) {
  const int parts = threads > 1 && nobs >= 64 ? 2 * threads : 1;
  blas::run_parts(static_cast<size_t>(parts), threads, [&](size_t t) {
    // Columns e0 + 1 .. e1: column e holds e elements.
    const int e0 = static_cast<int>(nobs * std::sqrt(static_cast<double>(t) / parts));
    const int e1 = t + 1 == static_cast<size_t>(parts) ? nobs
                                                        : static_cast<int>(nobs * std::sqrt((t + 1.0) / parts));
    for (int e = e0 + 1; e <= e1; ++e) {
      double* col = s + packed_index(1, e);
      for (int f = 1; f <= e; ++f) {
        double v = 0.0;
        for (size_t u = start[e - 1]; u < start[e]; ++u)
          if (idx[u] >= 1) v += val[u] * g[static_cast<size_t>(idx[u] - 1) * nobs + (f - 1)];
        col[f - 1] = v;
      }
    }
  });
}

// The ill-conditioned stop of the update.
[[noreturn]] void ill_conditioned() {
  write_free(std::cout, {" Stop due to ill_conditioned matrix!!!"});
  stop("");
}

// ---------------------------------------------------------------- the update
//
// With D the scale factors that give A P A' + R a unit diagonal and
// D (A P A' + R) D = T'T, U = T^-1:
//   (A P A' + R)^-1 = D U U' D,  K = G D U U' D,  P - K G' = P - W W'
// with W = G D U (npar x nobs). W W' is formed on the rows of G that are not
// all zero (the parameters the block reaches) and subtracted from the upper
// triangle of P (lib/rank_update.hpp). The other dense products run on
// OpenBLAS.

// f(r0, r1) over stretches of the rows 0..n-1 that together cover them,
// on `threads` threads (each stretch at least min_rows rows, a few per
// thread so that an unlucky thread does not hold up the others).
void in_stretches(int n, int threads, int min_rows, const std::function<void(int, int)>& f) {
  const int parts = threads > 1 ? std::max(1, std::min(4 * threads, n / std::max(1, min_rows))) : 1;
  const int per = (n + parts - 1) / std::max(1, parts);
  blas::run_parts(static_cast<size_t>(parts), threads, [&](size_t t) {
    const int r0 = static_cast<int>(t) * per, r1 = std::min(n, r0 + per);
    if (r0 < r1) f(r0, r1);
  });
}

// Positions (0-based) of the rows of G that are not all zero.
std::vector<int> live_rows(int npar, int nobs, const double* g, int threads) {
  std::vector<char> nonzero(static_cast<size_t>(npar));
  in_stretches(npar, threads, 64, [&](int r0, int r1) {
    for (int i = r0; i < r1; ++i) {
      const double* gi = g + static_cast<size_t>(i) * nobs;
      nonzero[static_cast<size_t>(i)] = std::any_of(gi, gi + nobs, [](double v) { return v != 0.0; });
    }
  });
  std::vector<int> live;
  for (int i = 0; i < npar; ++i)
    if (nonzero[static_cast<size_t>(i)]) live.push_back(i);
  return live;
}

// The four updates on a residual y = y - A x already formed. k: the gain's
// storage or empty. When the scaled A P A' + R cannot be inverted: with
// stop_singular the run stops, otherwise 130 is returned with x, P and chi
// as they were (s is then overwritten); 1 after a completed update.
int update_given(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> y,
                 std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                 std::span<double> g, std::span<double> k, bool with_gain, double& chi, int fullr,
                 std::span<const int> num, std::span<const int> idx, bool stop_singular) {
  // OpenBLAS on the calling thread: the large products below are shared out
  // among the library's threads by rows.
  blas::default_threads();
  const blas::SerialBlas serial;
  const int threads = npar >= 512 ? blas::threads() : 1;
  const auto start = row_starts(nobs, num);
  const size_t no = static_cast<size_t>(nobs);
  std::span<double> none;
  // S = A G + R, scaled; U, the inverse factor of the scaled S, then
  // V = D U (row i times d(i)): S^-1 = V V', W = G V, K = W V'. On several
  // threads this runs beside the rows of G that S does not need.
  WorkArea v(no * no);  // the upper triangle is used
  bool singular = false;
  auto form_s = [&] { s_from_g(nobs, val, g.data(), s.data(), idx, start, threads); };
  auto inverse_factor = [&] {
    if (fullr != 0) {
      const size_t ns = packed_size(nobs);
      for (size_t t = 0; t < ns; ++t) s[t] += r[t];
    } else {
      for (int j = 1; j <= nobs; ++j) s[packed_index(j, j)] += r[j - 1];
    }
    int ierr = 0;
    nrmscl_id(s, none, work, nobs, 1, 0, ierr);
    if (ierr == kNotPositiveDefinite) ill_conditioned();
    blas::unpack_upper(s.data(), nobs, v.data());
    if (blas::inverse_factor_upper(v.data(), nobs, nobs, kPivotMin) != 0) {
      // The packed routine on the same matrix gives the status and the message.
      cholsk(s, none, 1, nobs, ierr);
      if (!stop_singular) {
        singular = true;
        return;
      }
      ill_conditioned();
    }
    for (size_t j = 0; j < no; ++j)
      for (size_t i = 0; i <= j; ++i) v[j * no + i] *= work[i];
  };
  if (threads > 1) {
    g_from_packed_beside(npar, nobs, p.data(), val, g.data(), num, idx, threads, form_s, inverse_factor);
  } else {
    g_from_packed(npar, nobs, p.data(), val, g.data(), num, idx);
    form_s();
    inverse_factor();
  }
  if (singular) return kNotPositiveDefinite;

  // W on the live rows.
  const std::vector<int> live = live_rows(npar, nobs, g.data(), threads);
  const int nl = static_cast<int>(live.size());
  // One block for W and the kernel's scratch. On one thread W goes to the
  // gain's storage where there is a gain; on several it keeps its own block,
  // so that the gain's rows go to their places in parallel.
  const bool own_w = !with_gain || threads > 1;
  const size_t wsize = own_w ? static_cast<size_t>(nl) * no : 0;
  const size_t ssize = detail::rank_scratch_size(nl, nobs);
  const BigBuffer buf(wsize + ssize);
  double* w = own_w ? buf.data() : k.data();
  const std::span<double> scratch(buf.data() + wsize, ssize);
  const double one = 1.0;
  const int inc = 1;
  // By columns W' is nobs x nl: W' = V' G', a stretch of W's rows at a time.
  // Where the gain shares G's storage, row live(a) of G moves up to row a
  // first (live(a) >= a: taken in increasing order, no row is overwritten
  // before it is read; G is not needed after W).
  const bool shared = !own_w && k.data() == g.data();
  if (shared)
    for (int a = 0; a < nl; ++a)
      if (live[a] != a)
        std::copy(g.data() + static_cast<size_t>(live[a]) * no, g.data() + (static_cast<size_t>(live[a]) + 1) * no,
                  w + static_cast<size_t>(a) * no);
  in_stretches(nl, threads, std::max(16, nl / std::max(1, threads)), [&](int a0, int a1) {
    if (!shared)
      for (int a = a0; a < a1; ++a) {
        const double* gi = g.data() + static_cast<size_t>(live[a]) * no;
        std::copy(gi, gi + no, w + static_cast<size_t>(a) * no);
      }
    int m = a1 - a0;
    dtrmm_("L", "U", "T", "N", &nobs, &m, &one, v.data(), &nobs, w + static_cast<size_t>(a0) * no, &nobs, 1, 1, 1,
           1);
  });
  // S^-1 = V V' into s, and the chi-square increment: on several threads
  // beside the subtraction of W W' (from a copy of V: the gain needs V),
  // on one after the gain.
  double dchi = 0.0;
  auto inverse_and_chi = [&](double* vv) {
    blas::lauum_upper(vv, nobs, nobs);
    blas::pack_upper(vv, nobs, s.data());
    cal_chi(nobs, y, s, dchi, work, 1);
  };
  WorkArea vcopy(threads > 1 ? no * no : 0);
  std::function<void()> beside;
  if (threads > 1) {
    for (size_t j = 0; j < no; ++j) std::copy_n(v.data() + j * no, j + 1, vcopy.data() + j * no);
    beside = [&] { inverse_and_chi(vcopy.data()); };
  }
  if (nl > 0) detail::subtract_wwt(p.data(), live, nobs, w, detail::RankKernel::automatic, scratch, beside);
  else if (beside) beside();
  if (with_gain) {
    // K' = V W', zero on the rows of G that are zero.
    in_stretches(nl, threads, std::max(16, nl / std::max(1, threads)), [&](int a0, int a1) {
      int m = a1 - a0;
      dtrmm_("L", "U", "N", "N", &nobs, &m, &one, v.data(), &nobs, w + static_cast<size_t>(a0) * no, &nobs, 1, 1, 1,
             1);
    });
    double* kd = k.data();
    if (own_w) {
      // Row live(a) of K is row a of K', the others zero.
      std::vector<int> from(static_cast<size_t>(npar), -1);
      for (int a = 0; a < nl; ++a) from[static_cast<size_t>(live[a])] = a;
      in_stretches(npar, threads, 64, [&](int r0, int r1) {
        for (int i = r0; i < r1; ++i) {
          double* ki = kd + static_cast<size_t>(i) * no;
          const int a = from[static_cast<size_t>(i)];
          if (a >= 0) std::copy(w + static_cast<size_t>(a) * no, w + (static_cast<size_t>(a) + 1) * no, ki);
          else std::fill(ki, ki + no, 0.0);
        }
      });
    } else {
      // Row a of K' goes to row live(a) >= a: from the last row back, so
      // that no row is overwritten before it moves (live(a) = a from the
      // first row that stays on); then the rows of G that are zero get zeros.
      for (int a = nl - 1; a >= 0 && live[a] != a; --a)
        std::copy(kd + static_cast<size_t>(a) * no, kd + (static_cast<size_t>(a) + 1) * no,
                  kd + static_cast<size_t>(live[a]) * no);
      if (nl < npar) {
        std::vector<char> is_live(static_cast<size_t>(npar), 0);
        for (int i : live) is_live[static_cast<size_t>(i)] = 1;
        for (int i = 0; i < npar; ++i)
          if (!is_live[static_cast<size_t>(i)])
            std::fill(kd + static_cast<size_t>(i) * no, kd + (static_cast<size_t>(i) + 1) * no, 0.0);
      }
    }
  }

  if (threads <= 1) inverse_and_chi(v.data());
  chi += dchi;

  // x <- x + K r, or x + G (S^-1 r) without the gain (by columns K' and G'
  // are nobs x npar), a stretch of x at a time.
  std::vector<double> z;
  if (!with_gain) {
    z.resize(no);
    axb_s(nobs, nobs, 1, s, y, z, kAxbSPackedA, 0);
  }
  const double* kg = with_gain ? k.data() : g.data();
  const double* rz = with_gain ? y.data() : z.data();
  in_stretches(npar, threads, 64, [&](int r0, int r1) {
    int m = r1 - r0;
    dgemv_("T", &nobs, &m, &one, kg + static_cast<size_t>(r0) * no, &nobs, rz, &inc, &one, x.data() + r0, &inc, 1);
  });
  return 1;
}

// kord's updates: the residual formed here from y.
void update(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
            std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
            std::span<double> g, std::span<double> k, bool with_gain, double& chi, int fullr,
            std::span<const int> num, std::span<const int> idx) {
  residual(nobs, val, x, y, num, idx);
  update_given(nobs, npar, val, x, y, r, p, s, work, g, k, with_gain, chi, fullr, num, idx, true);
}

}  // namespace

void kal_sln_indx(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
                  std::span<const int> idx) {
  if (nobs < 1) return;
  const std::span<const double> kc = k;
  check_update("kal_sln_indx", nobs, npar, val, x, y, r, p, s, work, g, &kc, fullr, num, idx);
  update(nobs, npar, val, x, y, r, p, s, work, g, k, true, chi, fullr, num, idx);
}

void kal_sln_ind1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx) {
  if (nobs < 1) return;
  check_update("kal_sln_ind1", nobs, npar, val, x, y, r, p, s, work, g, nullptr, fullr, num, idx);
  update(nobs, npar, val, x, y, r, p, s, work, g, {}, false, chi, fullr, num, idx);
}

int kal_st_sln(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
               std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
               std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
               std::span<const int> idx) {
  if (nobs < 1) return 1;
  const std::span<const double> kc = k;
  check_update("kal_st_sln", nobs, npar, val, x, resid, r, p, s, work, g, &kc, fullr, num, idx);
  return update_given(nobs, npar, val, x, resid, r, p, s, work, g, k, true, chi, fullr, num, idx, false);
}

int kal_st_sln1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
                std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx) {
  if (nobs < 1) return 1;
  check_update("kal_st_sln1", nobs, npar, val, x, resid, r, p, s, work, g, nullptr, fullr, num, idx);
  return update_given(nobs, npar, val, x, resid, r, p, s, work, g, {}, false, chi, fullr, num, idx, false);
}

namespace {

// P <- Phi P Phi' in place where most rows of Phi are the unit row of their
// own parameter (the parameter carried unchanged). Where rows i and k are
// both unit rows, P(i, k) stays as it is; only the rows and columns of the m
// other ("moved") parameters change. With W = Phi_M P (m x n, the moved rows
// times the old P):
//   P(i, k) = W(i, k)                      i moved, k a unit row;
//   P(i, k) = sum over row k of Phi(k, c) W(i, c)   i, k moved.
// W is held by rows in pwork; returns false, changing nothing, when it does
// not fit there (more than about half of the rows moved).
bool propagate_moved_rows(int n, const Rows& phi, std::span<double> p, std::span<double> pwork) {
  const auto start = row_starts(n, phi.num);
  std::vector<int> moved;  // moved parameters, ascending
  for (int j = 0; j < n; ++j)
    if (!(phi.num[j] == 1 && phi.idx[start[j]] == j + 1 && phi.val[start[j]] == 1.0)) moved.push_back(j + 1);
  const size_t m = moved.size();
  const size_t nn = static_cast<size_t>(n);
  if (m == 0) return true;
  if (m * nn > packed_size(n)) return false;
  std::vector<double> own;
  if (pwork.size() < m * nn) {
    own.resize(m * nn);
    pwork = own;
  }

  // The moved rows' entries by column: W's row r gets v times row c of P.
  // Sorted by column: the entries with column below a bound are a leading part.
  struct Entry {
    int c;
    size_t r;
    double v;
  };
  std::vector<Entry> ent;
  for (size_t r = 0; r < m; ++r) {
    const int j = moved[r] - 1;
    for (size_t t = start[j]; t < start[j + 1]; ++t) ent.push_back({phi.idx[t], r, phi.val[t]});
  }
  std::stable_sort(ent.begin(), ent.end(), [](const Entry& a, const Entry& b) { return a.c < b.c; });

  // W(r, t) = sum over row r's entries of v P(c, t). For t < c, P(t, c) is
  // the upper part of packed column c: added as a whole (contiguous). For
  // t >= c, P(c, t) lies in a different column for every t: taken a block
  // of kCols columns at a time, whose columns stay in cache while every
  // entry adds its stretch of kCols values to its row of W.
  constexpr int kCols = 16;
  double* w = pwork.data();
  std::fill(w, w + m * nn, 0.0);
  const double* pp = p.data();
  for (const Entry& e : ent) {
    const double* col = pp + packed_index(1, e.c);
    double* wr = w + e.r * nn;
    for (int t = 0; t < e.c - 1; ++t) wr[t] += e.v * col[t];
  }
  size_t upto = 0;  // entries with column below the block's end
  for (int t0 = 1; t0 <= n; t0 += kCols) {
    const int t1 = std::min(n + 1, t0 + kCols);
    while (upto < ent.size() && ent[upto].c < t1) ++upto;
    for (size_t t = 0; t < upto; ++t) {
      const Entry& e = ent[t];
      double* wr = w + e.r * nn;
      for (int tt = std::max(t0, e.c); tt < t1; ++tt) wr[tt - 1] += e.v * pp[packed_index(e.c, tt)];
    }
  }

  // Write the moved rows and columns: P(i, k) = W(i, k) for k a unit row,
  // and for a moved k >= i Phi's row of k times W's row of i. Elements left
  // of the diagonal lie in column i (contiguous); those right of it are
  // written a block of columns at a time.
  std::vector<int> pos(nn + 1, -1);  // W row of a moved parameter
  for (size_t r = 0; r < m; ++r) pos[moved[r]] = static_cast<int>(r);
  for (size_t r = 0; r < m; ++r) {
    const int i = moved[r];
    const double* wr = w + r * nn;
    double* col = p.data() + packed_index(1, i);
    for (int k = 1; k < i; ++k)
      if (pos[k] < 0) col[k - 1] = wr[k - 1];
  }
  for (int k0 = 1; k0 <= n; k0 += kCols) {
    const int k1 = std::min(n + 1, k0 + kCols);
    for (size_t r = 0; r < m && moved[r] < k1; ++r) {
      const int i = moved[r];
      const double* wr = w + r * nn;
      for (int k = std::max(k0, i); k < k1; ++k) {
        double v = wr[k - 1];
        if (pos[k] >= 0) {
          v = 0.0;
          for (size_t t = start[k - 1]; t < start[k]; ++t) v += phi.val[t] * wr[phi.idx[t] - 1];
        }
        p[packed_index(i, k)] = v;
      }
    }
  }
  return true;
}

// One moved row of the streaming form: P(i, .) <- a P(i, .) + v P(c, .),
// counted from 0; c < 0 where the row has no second entry.
struct ShiftRow {
  int i, c;
  double a, v;
};

// The moved rows in the streaming form, or false where a row is not its own
// parameter times a plus at most one unit parameter beyond it times v.
bool shift_form(const Rows& phi, const std::vector<size_t>& start, const std::vector<int>& moved,
                const std::vector<int>& pos, std::vector<ShiftRow>& rows) {
  rows.clear();
  for (const int i : moved) {
    const size_t b = start[i - 1], e = start[i];
    if (e - b == 1 && phi.idx[b] == i) {
      rows.push_back({i - 1, -1, phi.val[b], 0.0});
      continue;
    }
    if (e - b != 2) return false;
    const size_t own = phi.idx[b] == i ? b : b + 1, other = own == b ? b + 1 : b;
    const int c = phi.idx[other];
    if (phi.idx[own] != i || c <= i || pos[c] >= 0) return false;
    rows.push_back({i - 1, c - 1, phi.val[own], phi.val[other]});
  }
  return true;
}

// P <- Phi P Phi' for the streaming form, one sweep over the packed columns,
// each element written once. With W(r, d) = a P(i, d) + v P(c, d) for the
// moved row r (i, c, a, v):
//   unit column t, moved row i < t:  P(i, t) = W(r, t);
//   moved column k (row s), unit row u < k:  P(u, k) = a_s P(u, k) + v_s P(u, c_s);
//   moved column k, moved row i <= k:  P(i, k) = a_s W(r, k) + v_s W(r, c_s).
// Every value read is an old one: unit x unit elements never change, and a
// moved x unit element P(i, c) read for column k lies in the unit column
// c > k, which a sweep in increasing column order reaches later. Each sum
// has two terms, so the results are those of propagate_moved_rows to the
// last bit. The columns are cut into stretches that no row reaches across
// (every c of a moved row lies in the stretch of its row), which run on
// separate threads.
// Columns t0 .. t1-1 of the streaming propagation; block: room for the
// moved rows.
constexpr int kAhead = 2;  // columns between a prefetch and its use
KLIB_VECTOR_CLONES void stream_columns(int t0, int t1, const std::vector<ShiftRow>& rows, const std::vector<int>& pos,
                                       double* pp, double* block) {
  const size_t m = rows.size();
  const ShiftRow* rw = rows.data();
  auto w = [rw, pp](size_t r, int d, const double* cold) {
    const ShiftRow& q = rw[r];
    const double first = q.a * cold[q.i];  // i <= d: in column d
    if (q.c < 0) return first;
    return first + q.v * (q.c <= d ? cold[q.c] : pp[packed_index(d + 1, q.c + 1)]);
  };
  size_t upto = 0;  // moved rows i < t
  while (upto < m && rw[upto].i < t0) ++upto;
  // Rows of the moved rows' lines in a column, where they lie apart (where
  // they lie close the processor finds the next line itself).
  std::vector<int> lines;
  for (size_t r = 0, q = 0; r < m; r = q) {
    q = r + 1;
    while (q < m && rw[q].i - rw[q - 1].i < 8) ++q;
    if (q - r < 16)
      for (size_t e = r; e < q; e += 8) lines.push_back(rw[e].i);
  }
  for (int t = t0; t < t1; ++t) {
    double* col = pp + packed_index(1, t + 1);
    // The moved rows of a later column lie scattered over it: their lines
    // are asked for ahead of their use.
    if (t + kAhead < t1) {
      const double* later = pp + packed_index(1, t + kAhead + 1);
      for (size_t q = 0; q < lines.size() && lines[q] < t; ++q) __builtin_prefetch(later + lines[q], 1);
    }
    if (pos[t + 1] < 0) {
      for (size_t r = 0; r < upto; ++r) col[rw[r].i] = w(r, t, col);
      continue;
    }
    const size_t s = static_cast<size_t>(pos[t + 1]);
    const ShiftRow& k = rw[s];
    // Moved rows i <= t first, from the old values.
    if (k.c < 0) {
      for (size_t r = 0; r <= s; ++r) block[r] = k.a * w(r, t, col);
    } else {
      const double* cc = pp + packed_index(1, k.c + 1);
      for (size_t r = 0; r <= s; ++r) block[r] = k.a * w(r, t, col) + k.v * w(r, k.c, cc);
    }
    const double a = k.a, v = k.v;
    if (k.c < 0) {
      for (int u = 0; u < t; ++u) col[u] = a * col[u];
    } else {
      const double* cc = pp + packed_index(1, k.c + 1);
      for (int u = 0; u < t; ++u) col[u] = a * col[u] + v * cc[u];
    }
    for (size_t r = 0; r <= s; ++r) col[rw[r].i] = block[r];
    upto = s + 1;
  }
}

// The moved rows of the streaming form as arrays over all parameters, where
// every row with a second entry has it the same distance o beyond its own
// (a site's position moved by its velocity): a column is then swept
// element by element in vector form, the moved rows picked by their kind.
struct UniformRows {
  int o = 0;                       // c - i of every row with a second entry
  std::vector<std::int64_t> kind;  // per parameter: 0 unit, 1 own entry only, 2 two entries
  std::vector<double> a, v;        // per parameter: the row's entries (1 and 0 for unit rows)
};

bool uniform_form(int n, const std::vector<ShiftRow>& rows, UniformRows& un) {
  un.o = 0;
  for (const ShiftRow& q : rows) {
    if (q.c < 0) continue;
    if (un.o == 0) un.o = q.c - q.i;
    if (q.c - q.i != un.o) return false;
  }
  const size_t nn = static_cast<size_t>(n);
  un.kind.assign(nn, 0);
  un.a.assign(nn, 1.0);
  un.v.assign(nn, 0.0);
  for (const ShiftRow& q : rows) {
    const size_t i = static_cast<size_t>(q.i);
    un.kind[i] = q.c < 0 ? 1 : 2;
    un.a[i] = q.a;
    un.v[i] = q.v;
  }
  return true;
}

// Rows u0 .. u0+len-1 of column t (col), all with u + o <= t, into out:
// for a unit column (Moved false) W(u, t), the unit rows as they are; for
// the column of the moved row (ka, kv) (Moved true, Second where it has a
// second entry, in column cc) ka W(u, t) + kv W(u, c) for the moved rows and
// ka P(u, t) + kv P(u, c) for the unit rows. The same products in the same
// order as stream_columns's scalar form. Every value is formed and the row's
// kind picks one, so that four rows go at once.
template <bool Moved, bool Second, class V, class K>
[[gnu::always_inline]] inline V uniform_value(K kind, V a, V v, V x, V y, V c, V c2, V ka, V kv) {
  const V one = a * x;
  const V two = one + v * y;
  const V w = kind == 2 ? two : one;
  if constexpr (!Moved) {
    return kind == 0 ? x : w;
  } else if constexpr (!Second) {
    return ka * (kind == 0 ? x : w);
  } else {
    const V ccone = a * c;
    const V cctwo = ccone + v * c2;
    const V w2 = kind == 2 ? cctwo : ccone;
    const V unit = ka * x + kv * c;
    const V mv = ka * w + kv * w2;
    return kind == 0 ? unit : mv;
  }
}

template <bool Moved, bool Second>
[[gnu::always_inline]] inline void uniform_rows(int u0, int len, const UniformRows& un, const double* col,
                                                const double* cc, double ka, double kv, double* out) {
  // out may be col itself: each group's values are all loaded before it is stored.
  using simd::vd;
  using vl = std::int64_t __attribute__((vector_size(32)));
  const int o = un.o;
  const std::int64_t* kind = un.kind.data() + u0;
  const double* a = un.a.data() + u0;
  const double* v = un.v.data() + u0;
  const double* x = col + u0;
  const double* y = col + u0 + o;
  const double* c = Second ? cc + u0 : x;
  const double* c2 = Second ? cc + u0 + o : x;
  const vd vka = simd::splat(ka), vkv = simd::splat(kv);
  int j = 0;
  for (; j + simd::kWidth <= len; j += simd::kWidth) {
    vl k;
    std::memcpy(&k, kind + j, sizeof k);
    simd::store(out + j, uniform_value<Moved, Second>(k, simd::load(a + j), simd::load(v + j), simd::load(x + j),
                                                      simd::load(y + j), simd::load(c + j), simd::load(c2 + j),
                                                      vka, vkv));
  }
  for (; j < len; ++j)
    out[j] = uniform_value<Moved, Second>(kind[j], a[j], v[j], x[j], y[j], c[j], c2[j], ka, kv);
}

// Column t (pp's packed column col) in the uniform form, in place: rows go
// four at a time in increasing order, each group read whole before it is
// written; a group reads rows up to o beyond itself, which later groups
// write, so every value read is an old one.
KLIB_VECTOR_CLONES void uniform_column(int t, const UniformRows& un, const std::vector<ShiftRow>& rows,
                                       const std::vector<int>& pos, double* pp, double* col) {
  const int o = un.o;
  const int lim = std::max(0, std::min(t, t - o + 1));  // rows u < lim have u + o <= t
  const int s = pos[t + 1];
  const bool moved = s >= 0;
  const ShiftRow* k = moved ? &rows[static_cast<size_t>(s)] : nullptr;
  const double* cc = moved && k->c >= 0 ? pp + packed_index(1, k->c + 1) : nullptr;
  const double ka = moved ? k->a : 1.0, kv = moved ? k->v : 0.0;
  if (!moved) uniform_rows<false, false>(0, lim, un, col, cc, ka, kv, col);
  else if (!cc) uniform_rows<true, false>(0, lim, un, col, cc, ka, kv, col);
  else uniform_rows<true, true>(0, lim, un, col, cc, ka, kv, col);
  // Rows whose second entry lies beyond column t (and, for a moved column,
  // its diagonal), element by element: W(u, t) takes P(t, c) from column c.
  const int last = moved ? t : t - 1;
  for (int u = lim; u <= last; ++u) {
    const size_t uu = static_cast<size_t>(u);
    const std::int64_t kd = un.kind[uu];
    double w = col[uu];
    if (kd != 0) {
      w = un.a[uu] * col[uu];
      if (kd == 2) w = w + un.v[uu] * pp[packed_index(t + 1, u + o + 1)];
    }
    if (!moved) {
      col[uu] = w;
      continue;
    }
    if (kd == 0 && u < t) {
      col[uu] = cc ? ka * col[uu] + kv * cc[uu] : ka * col[uu];
      continue;
    }
    if (!cc) {
      col[uu] = ka * w;
      continue;
    }
    double w2 = un.a[uu] * cc[uu];
    if (kd == 2) w2 = w2 + un.v[uu] * cc[uu + static_cast<size_t>(o)];
    col[uu] = ka * w + kv * w2;
  }
}

void propagate_stream(int n, const std::vector<ShiftRow>& rows, const std::vector<int>& pos, double* pp) {
  const size_t m = rows.size();
  // Stretch ends: t is one where every moved row above it has c < t.
  const int threads = n >= 512 ? blas::threads() : 1;
  std::vector<int> ends;
  if (threads > 1) {
    const double area = 0.5 * static_cast<double>(n) * n;
    const double piece = area / (4.0 * threads);
    int reach = -1;
    size_t r = 0;
    double from = 0.0;
    for (int t = 1; t < n; ++t) {
      while (r < m && rows[r].i < t) reach = std::max(reach, rows[r++].c);
      const double done = 0.5 * static_cast<double>(t) * t;
      if (reach < t && done - from >= piece) {
        ends.push_back(t);
        from = done;
      }
    }
  }
  ends.push_back(n);
  // Where a quarter of the rows or more move, all by one reach, whole
  // columns are swept in vector form; where few move, only their elements
  // are visited.
  UniformRows un;
  if (4 * m >= static_cast<size_t>(n) && uniform_form(n, rows, un)) {
    blas::run_parts(ends.size(), threads, [&](size_t part) {
      for (int t = part == 0 ? 0 : ends[part - 1]; t < ends[part]; ++t)
        uniform_column(t, un, rows, pos, pp, pp + packed_index(1, t + 1));
    });
    return;
  }
  blas::run_parts(ends.size(), threads, [&](size_t part) {
    std::vector<double> block(m);
    stream_columns(part == 0 ? 0 : ends[part - 1], ends[part], rows, pos, pp, block.data());
  });
}

// P <- Phi P Phi' in place, the same products as propagate_moved_rows and
// the same result to the last bit, for the common transition where every
// moved row has entries only on its own column and on columns of unit rows
// (a position moved by dt times a velocity, an offset or a decay term).
// Then P(c, d) with c and d both unit rows never changes, and every other
// element is written once from elements that are still the old ones:
//   1. moved x moved elements into pwork (packed m x m), reading old P;
//   2. moved x unit elements in place: P(i, u) = W(i, u) reads P(i, u)
//      itself and unit x unit elements only (a moved x moved element may
//      be overwritten here: step 3 puts it right);
//   3. the moved x moved elements back from pwork.
// Sums are taken in the order propagate_moved_rows takes them: for
// W(i, d), the entries of row i by column, first those with column above d,
// then the others; for P(i, k), the entries of row k in their order.
// Returns false, changing nothing, when a moved row has an entry on another
// moved row's column.
bool propagate_shift_rows(int n, const Rows& phi, std::span<double> p, std::span<double> pwork) {
  const auto start = row_starts(n, phi.num);
  const size_t nn = static_cast<size_t>(n);
  std::vector<int> moved;            // moved parameters, ascending
  std::vector<int> pos(nn + 1, -1);  // rank of a moved parameter in moved
  for (int j = 0; j < n; ++j)
    if (!(phi.num[j] == 1 && phi.idx[start[j]] == j + 1 && phi.val[start[j]] == 1.0)) {
      pos[j + 1] = static_cast<int>(moved.size());
      moved.push_back(j + 1);
    }
  const size_t m = moved.size();
  if (m == 0) return true;
  for (const int i : moved)
    for (size_t t = start[i - 1]; t < start[i]; ++t)
      if (phi.idx[t] != i && pos[phi.idx[t]] >= 0) return false;
  {
    std::vector<ShiftRow> rows;
    if (shift_form(phi, start, moved, pos, rows)) {
      propagate_stream(n, rows, pos, p.data());
      return true;
    }
  }

  // Each moved row's entries sorted by column (stable), and its largest
  // column (0 for an empty row).
  struct Entry {
    int c;
    double v;
  };
  std::vector<Entry> ent;
  std::vector<size_t> es(m + 1, 0);
  std::vector<int> maxc(m, 0);
  for (size_t r = 0; r < m; ++r) {
    const int i = moved[r];
    for (size_t t = start[i - 1]; t < start[i]; ++t) ent.push_back({phi.idx[t], phi.val[t]});
    es[r + 1] = ent.size();
    std::stable_sort(ent.begin() + static_cast<std::ptrdiff_t>(es[r]), ent.end(),
                     [](const Entry& a, const Entry& b) { return a.c < b.c; });
    if (es[r + 1] > es[r]) maxc[r] = ent[es[r + 1] - 1].c;
  }
  double* pp = p.data();
  // W(i, d) = (row i of Phi) times column d of the old P, i = moved[r]. Where
  // no entry of the row lies beyond d, every term comes from packed column d.
  auto w = [&](size_t r, int d, const double* cold) {
    const Entry* b = ent.data() + es[r];
    const Entry* e = ent.data() + es[r + 1];
    double acc = 0.0;
    if (maxc[r] <= d) {
      for (const Entry* q = b; q < e; ++q) acc += q->v * cold[q->c - 1];
      return acc;
    }
    const Entry* s = b;
    while (s < e && s->c <= d) ++s;
    for (const Entry* q = s; q < e; ++q) acc += q->v * pp[packed_index(d, q->c)];
    for (const Entry* q = b; q < s; ++q) acc += q->v * cold[q->c - 1];
    return acc;
  };

  // 1. Moved x moved: P(i, k) = sum over row k of Phi(k, d) W(i, d), i <= k,
  // into column r2 of the packed buffer, a term of row k at a time. It reads
  // packed columns d and beyond, d the columns of row k: where no moved row
  // has an entry left of its own column, that is columns k and beyond, still
  // old when step 2 reaches column k, and steps 1 and 3 run there, on
  // columns already in cache (column k is not read again). Otherwise step 1
  // runs first, as a whole.
  double* buf = pwork.data();
  auto moved_block_column = [&](size_t r2, double* out) {
    const int k = moved[r2];
    std::fill(out, out + r2 + 1, 0.0);
    for (size_t t = start[k - 1]; t < start[k]; ++t) {
      const int d = phi.idx[t];
      const double f = phi.val[t];
      const double* cold = pp + packed_index(1, d);
      for (size_t r1 = 0; r1 <= r2; ++r1) out[r1] += f * w(r1, d, cold);
    }
  };
  bool ahead = true;
  for (size_t r = 0; r < m && ahead; ++r)
    if (es[r + 1] > es[r] && ent[es[r]].c < moved[r]) ahead = false;
  std::vector<double> own;
  if (!ahead && pwork.size() < packed_size(static_cast<int>(m))) {
    own.resize(packed_size(static_cast<int>(m)));
    buf = own.data();
  }
  if (!ahead)
    for (size_t r2 = 0; r2 < m; ++r2) moved_block_column(r2, buf + packed_index(1, static_cast<int>(r2) + 1));

  // 2. Moved x unit, column by column of the packed triangle.
  std::vector<double> tmp(nn), block(ahead ? m : 0);
  for (int t = 1; t <= n; ++t) {
    double* col = pp + packed_index(1, t);
    if (pos[t] < 0) {
      // Unit column t: its moved rows i < t.
      for (size_t r = 0; r < m && moved[r] < t; ++r) col[moved[r] - 1] = w(r, t, col);
      continue;
    }
    // Moved column t: its unit rows u < t. Where u lies below every column
    // of row t, W(t, u) sums whole columns of P: done a column at a time
    // (moved rows u get values too, put right in step 3).
    const size_t r = static_cast<size_t>(pos[t]);
    if (ahead) moved_block_column(r, block.data());
    const Entry* b = ent.data() + es[r];
    const Entry* e = ent.data() + es[r + 1];
    const int lim = std::min(b < e ? b->c : n + 1, t) - 1;  // rows 1..lim
    if (e - b == 2) {
      const double* s1 = pp + packed_index(1, b[0].c);
      const double* s2 = pp + packed_index(1, b[1].c);
      const double v1 = b[0].v, v2 = b[1].v;
      for (int u = 0; u < lim; ++u) col[u] = (0.0 + v1 * s1[u]) + v2 * s2[u];
    } else {
      std::fill(tmp.begin(), tmp.begin() + lim, 0.0);
      for (const Entry* q = b; q < e; ++q) {
        const double* src = pp + packed_index(1, q->c);
        const double v = q->v;
        for (int u = 0; u < lim; ++u) tmp[u] += v * src[u];
      }
      std::copy(tmp.begin(), tmp.begin() + lim, col);
    }
    for (int u = lim + 1; u < t; ++u)
      if (pos[u] < 0) col[u - 1] = w(r, u, pp + packed_index(1, u));
    if (ahead)
      for (size_t r1 = 0; r1 <= r; ++r1) col[moved[r1] - 1] = block[r1];
  }

  // 3. Moved x moved back into P.
  for (size_t r2 = 0; r2 < m && !ahead; ++r2) {
    const double* in = buf + packed_index(1, static_cast<int>(r2) + 1);
    double* col = pp + packed_index(1, moved[r2]);
    for (size_t r1 = 0; r1 <= r2; ++r1) col[moved[r1] - 1] = in[r1];
  }
  return true;
}

}  // namespace

void prop_sln(int n, std::span<double> x, std::span<double> p, std::span<const double> phival,
              std::span<const double> q, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> dt, int mode, int flag, std::span<const int> num, std::span<const int> idx,
              int nfix) {
  const ArgCheck ck("prop_sln");
  ck.size("n", n);
  const size_t nn = static_cast<size_t>(n);
  ck.span("x", x.size(), nn);
  ck.span("P", p.size(), packed_size(n));
  if (mode != 3) {
    ck.span("dt", dt.size(), nn);
    // Grouped noise reads q up to element (l, l) of the last group.
    const int lastl = n > 0 ? (n - 1) % 3 + 1 : 0;
    ck.span("q", q.size(), mode == 0 ? nn : n > 0 ? static_cast<size_t>(6) * ((n - 1) / 3) + lastl * (lastl + 1) / 2 : 0);
  }
  if (flag != 0) {
    ck.rows(n, n, num, idx, phival);
    ck.span("xwork", xwork.size(), nn);
    const Rows phi = without_column_zero(n, num, idx, phival);
    size_t e = 0;
    for (int j = 0; j < n; ++j) {
      double v = 0.0;
      for (int t = 0; t < phi.num[j]; ++t, ++e) v += phi.val[e] * x[phi.idx[e] - 1];
      xwork[j] = v;
    }
    std::copy(xwork.begin(), xwork.begin() + n, x.begin());
    if (!propagate_shift_rows(n, phi, p, pwork) && !propagate_moved_rows(n, phi, p, pwork)) {
      const size_t np = packed_size(n);
      std::vector<double> own(pwork.size() < np ? np : 0);
      const std::span<double> full = own.empty() ? pwork : std::span<double>(own);
      atwa_rows(n, n, phi.val, p, full, xwork, phi.num, phi.idx);
      std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(np), p.begin());
    }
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

namespace {

// The checks of prop_sln for the in-place propagations.
Rows checked_transition(const char* name, int n, std::span<double> p, std::span<double> pwork,
                        std::span<const double> phival, std::span<const int> num, std::span<const int> idx) {
  const ArgCheck ck(name);
  ck.size("n", n);
  ck.span("P", p.size(), packed_size(n));
  ck.rows(n, n, num, idx, phival);
  (void)pwork;
  return without_column_zero(n, num, idx, phival);
}

}  // namespace

bool prop_shift_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx) {
  return propagate_shift_rows(n, checked_transition("prop_shift_rows", n, p, pwork, phival, num, idx), p, pwork);
}

bool prop_moved_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx) {
  return propagate_moved_rows(n, checked_transition("prop_moved_rows", n, p, pwork, phival, num, idx), p, pwork);
}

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

namespace {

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

}  // namespace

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
