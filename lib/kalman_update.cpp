// The covariance-form Kalman measurement updates.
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
#include "lib/cpu_time.hpp"
#include "lib/kalman_detail.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/blas.hpp"
#include "lib/rank_update.hpp"
#include "lib/stop.hpp"
#include "lib/workroom.hpp"

namespace klib {

namespace {

using std::size_t;

using detail::ArgCheck;
using detail::g_from_packed;
using detail::g_from_packed_beside;
using detail::row_starts;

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

// f(c0, c1) over chunks of the columns 0..n-1 of a BLAS product whose
// columns are formed independently (dtrmm on a block of columns, dgemv on a
// block of rows), on `threads` threads. The chunks depend on n alone, never
// on the thread count: a BLAS kernel treats a column by where it falls in
// its call (a full group of its unrolled loop or the remainder), so calls
// cut differently could round a column differently. Chunks are multiples of
// 48 columns (a multiple of every unroll width of the kernels) and at most
// about 16 of them.
void in_chunks(int n, int threads, const std::function<void(int, int)>& f) {
  constexpr int kUnit = 48, kMostChunks = 16;
  const int units = (n + kUnit - 1) / kUnit;
  const int chunk = kUnit * std::max(1, (units + kMostChunks - 1) / kMostChunks);
  const int parts = (n + chunk - 1) / chunk;
  blas::run_parts(static_cast<size_t>(parts), threads, [&](size_t t) {
    const int c0 = static_cast<int>(t) * chunk;
    f(c0, std::min(n, c0 + chunk));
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
                 std::span<const int> num, std::span<const int> idx, bool stop_singular, UpdateTimes* times) {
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
  const double t_gather = times ? processor_seconds() : 0.0;
  if (threads > 1) {
    g_from_packed_beside(npar, nobs, p.data(), val, g.data(), num, idx, threads, form_s, inverse_factor);
    if (times) times->gather += processor_seconds() - t_gather;
  } else {
    g_from_packed(npar, nobs, p.data(), val, g.data(), num, idx);
    if (times) times->gather += processor_seconds() - t_gather;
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
  in_chunks(nl, threads, [&](int a0, int a1) {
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
    in_stretches(nobs, threads, 64, [&](int j0, int j1) {
      for (size_t j = static_cast<size_t>(j0); j < static_cast<size_t>(j1); ++j)
        std::copy_n(v.data() + j * no, j + 1, vcopy.data() + j * no);
    });
    beside = [&] { inverse_and_chi(vcopy.data()); };
  }
  if (nl > 0) detail::subtract_wwt(p.data(), live, nobs, w, detail::RankKernel::automatic, scratch, beside);
  else if (beside) beside();
  if (with_gain) {
    // K' = V W', zero on the rows of G that are zero.
    in_chunks(nl, threads, [&](int a0, int a1) {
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
  in_chunks(npar, threads, [&](int r0, int r1) {
    int m = r1 - r0;
    dgemv_("T", &nobs, &m, &one, kg + static_cast<size_t>(r0) * no, &nobs, rz, &inc, &one, x.data() + r0, &inc, 1);
  });
  return 1;
}

// kord's updates: the residual formed here from y.
void update(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
            std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
            std::span<double> g, std::span<double> k, bool with_gain, double& chi, int fullr,
            std::span<const int> num, std::span<const int> idx, UpdateTimes* times) {
  kal_residual(nobs, val, x, y, num, idx);
  update_given(nobs, npar, val, x, y, r, p, s, work, g, k, with_gain, chi, fullr, num, idx, true, times);
}

}  // namespace

void kal_residual(int nobs, std::span<const double> val, std::span<const double> x, std::span<double> y,
                  std::span<const int> num, std::span<const int> idx) {
  size_t e = 0;
  for (int j = 0; j < nobs; ++j) {
    double s = 0.0;
    for (int t = 0; t < num[j]; ++t, ++e)
      if (idx[e] >= 1) s += val[e] * x[idx[e] - 1];
    y[j] -= s;
  }
}

void ill_conditioned() {
  write_free(std::cout, {" Stop due to ill_conditioned matrix!!!"});
  stop("");
}

void kal_sln_indx(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
                  std::span<const int> idx, UpdateTimes* times) {
  if (nobs < 1) return;
  const std::span<const double> kc = k;
  check_update("kal_sln_indx", nobs, npar, val, x, y, r, p, s, work, g, &kc, fullr, num, idx);
  update(nobs, npar, val, x, y, r, p, s, work, g, k, true, chi, fullr, num, idx, times);
}

void kal_sln_ind1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx,
                  UpdateTimes* times) {
  if (nobs < 1) return;
  check_update("kal_sln_ind1", nobs, npar, val, x, y, r, p, s, work, g, nullptr, fullr, num, idx);
  update(nobs, npar, val, x, y, r, p, s, work, g, {}, false, chi, fullr, num, idx, times);
}

int kal_st_sln(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
               std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
               std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
               std::span<const int> idx, UpdateTimes* times) {
  if (nobs < 1) return 1;
  const std::span<const double> kc = k;
  check_update("kal_st_sln", nobs, npar, val, x, resid, r, p, s, work, g, &kc, fullr, num, idx);
  return update_given(nobs, npar, val, x, resid, r, p, s, work, g, k, true, chi, fullr, num, idx, false, times);
}

int kal_st_sln1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
                std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx,
                UpdateTimes* times) {
  if (nobs < 1) return 1;
  check_update("kal_st_sln1", nobs, npar, val, x, resid, r, p, s, work, g, nullptr, fullr, num, idx);
  return update_given(nobs, npar, val, x, resid, r, p, s, work, g, {}, false, chi, fullr, num, idx, false, times);
}

}  // namespace klib
