#pragma once
// Sparse index rows, the covariance-form Kalman measurement update and the
// state propagation, with the products they need.
//
// Index rows: nrow sparse rows given as num(1..nrow), the number of non-zero
// coefficients of each row, and idx / val, the column numbers (state
// parameter numbers, counted from 1) and values of the entries, rows one
// after another. A row with count 0 has no entries. An entry with column
// number 0 adds nothing (axb_s_indx passes over every column number below
// 1). Each routine taking index rows checks them first: a negative count, a
// column number outside 1..npar (0 apart), or an array shorter than the
// sizes say stops the run with a message naming the routine.
// Packed and dense storage as in lib/matrix.hpp. G = P A' and the gain K are
// npar x nobs dense by rows (element (p, k) at index (p-1)·nobs + (k-1)).
#include <span>
#include <vector>

#include "lib/matrix.hpp"

namespace klib {

// Index rows (of a transition or a design): per row num entries, their
// columns idx and values val, row after row.
struct IndexRows {
  std::vector<int> num, idx;
  std::vector<double> val;
};

// Processor seconds (lib/cpu_time.hpp) of a step inside the updates below,
// added to by the updates given one (a benchmark's breakdown of the work):
// gather, the forming of G = P A' from the packed covariance (on several
// threads with S and the inverse factor, which run beside it).
struct UpdateTimes {
  double gather = 0.0;
};

// Measurement update with a gain matrix:
//   y <- y - A x (the residual r, with the state before the update);
//   S <- (A P A' + R)^-1 (R packed when fullr != 0, else the nobs variances);
//   chi += r' S r;  G = P A';  K = G S;  x <- x + K r;  P <- P - K G'.
// Stops the run with " Stop due to ill_conditioned matrix!!!" when A P A' + R
// cannot be scaled or inverted. On return work(1..nobs) holds each
// observation's share of the chi-square increment.
// Sizes: S packed nobs, G and K npar·nobs, work max(nobs, npar). K may be
// G's own storage (the same span): the gain then takes G's place, which
// saves an array of npar·nobs values where G is not wanted afterwards.
// times, where given, is added to (here and in the three below).
void kal_sln_indx(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
                  std::span<const int> idx, UpdateTimes* times = nullptr);

// The same update without a stored gain matrix (for blocks whose gain would
// not fit): x <- x + G (S r), P <- P - G S G'. work is left undefined.
void kal_sln_ind1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<double> y,
                  std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                  std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx,
                  UpdateTimes* times = nullptr);

// y <- y - A x over the index rows (the residual the two updates above form
// first, with the state as given); column-0 entries add nothing.
void kal_residual(int nobs, std::span<const double> val, std::span<const double> x, std::span<double> y,
                  std::span<const int> num, std::span<const int> idx);

// The stop of the two updates above on an ill-conditioned A P A' + R.
[[noreturn]] void ill_conditioned();

// The same two updates on residuals already formed: resid = y - A x (nobs
// values, read only) in place of y. Where A P A' + R cannot be scaled the
// run stops as above; where the scaled matrix cannot be inverted the
// factorisation's message is written and 130 is returned with x, P and chi
// unchanged (S overwritten). 1 after a completed update (or nobs < 1). As
// above, kal_st_sln's K may be G's storage.
int kal_st_sln(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
               std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
               std::span<double> g, std::span<double> k, double& chi, int fullr, std::span<const int> num,
               std::span<const int> idx, UpdateTimes* times = nullptr);
int kal_st_sln1(int nobs, int npar, std::span<const double> val, std::span<double> x, std::span<const double> resid,
                std::span<const double> r, std::span<double> p, std::span<double> s, std::span<double> work,
                std::span<double> g, double& chi, int fullr, std::span<const int> num, std::span<const int> idx,
                UpdateTimes* times = nullptr);

// State propagation through the transition Phi given as n index rows (row j:
// the new state j as a combination of old states):
//   flag != 0: x <- Phi x, P <- Phi P Phi' (xwork: n values; pwork: work room
//   of up to packed n values, used where the path taken needs it; where it
//   holds fewer, that path allocates its own);
//   mode 3: nothing more; mode 0: P(j,j) += |dt(j)| q(j);
//   other modes: grouped noise, q holding the packed 3 x 3 block of each
//   group of three parameters (six values per group); with flag != 0 the last
//   nfix parameters use a step of at least 0.05 (single precision).
void prop_sln(int n, std::span<double> x, std::span<double> p, std::span<const double> phival,
              std::span<const double> q, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> dt, int mode, int flag, std::span<const int> num, std::span<const int> idx,
              int nfix);

// The pieces of prop_sln, for a filter that propagates the state and the
// covariance apart (checked as prop_sln checks them): x <- Phi x; P <- Phi
// P Phi' (pwork and xwork as for prop_sln); and the noise prop_sln adds
// after the propagation, as the elements (i, j), i <= j, it adds to, in the
// order it adds them (none for mode 3).
struct CovEntry {
  int i, j;  // counted from 1
  double v;
};
void prop_state(int n, std::span<double> x, std::span<double> xwork, std::span<const double> phival,
                std::span<const int> num, std::span<const int> idx);
void prop_cov(int n, std::span<double> p, std::span<double> pwork, std::span<double> xwork,
              std::span<const double> phival, std::span<const int> num, std::span<const int> idx);
void prop_noise(int n, std::span<const double> q, std::span<const double> dt, int mode, int flag, int nfix,
                std::vector<CovEntry>& out);

// The two in-place propagations behind prop_sln, also called by the tests
// and the benchmark: P <- Phi P Phi' for Phi in index rows (checked as
// prop_sln checks them), P packed n, pwork as for prop_sln (overwritten).
// prop_shift_rows takes transitions whose rows that are not unit rows have
// entries only on their own column and on columns of unit rows;
// prop_moved_rows takes any transition with at most about half of its rows
// not unit rows, and gives the same result to the last bit where both apply.
// Each returns false, changing nothing, where it does not apply; prop_sln
// takes the first that applies, otherwise the full product.
bool prop_shift_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx);
bool prop_moved_rows(int n, std::span<double> p, std::span<double> pwork, std::span<const double> phival,
                     std::span<const int> num, std::span<const int> idx);

// S = A P A' (S packed nrow x nrow) for A (nrow x npar) in index rows, P
// packed npar x npar; work holds npar values.
void atwa_indx(int nrow, int npar, std::span<const double> val, std::span<const double> p, std::span<double> s,
               std::span<double> work, std::span<const int> num, std::span<const int> idx);

// G = P A' (npar x nobs by rows) for A in index rows; P packed (flag 1) or
// dense by rows with row length ldp. Entries with column number below 1 are
// skipped.
void axb_s_indx(int npar, int ldp, int nobs, std::span<const double> p, std::span<const double> val,
                std::span<double> g, int flag, std::span<const int> num, std::span<const int> idx);

// S = A W A' (packed n x n) for a square A given as its diagonal (modea 0),
// packed symmetric (modea 1) or dense by rows (other modea); W diagonal
// (modew 0) or packed (modew 1); work n values.
void atwa_s(int n, std::span<const double> a, std::span<const double> w, std::span<double> s,
            std::span<double> work, int modew, int modea);

// C = AB (l x n by rows), A l x m, B m x n: packflag 1 = A packed, packflag 2
// = B packed; transflag 1 = A by columns, transflag 2 = B by columns (only
// when A is not by columns). Otherwise by rows.
inline constexpr int kAxbSPackedA = 1;  // packflag of axb_s, laxb_s, l_axb_s_xc: A packed
inline constexpr int kAxbSPackedB = 2;  // packflag of axb_s, laxb_s, l_axb_s_xc: B packed
void axb_s(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
           int packflag, int transflag);

// C = C - AB (modepm 1) or C + AB (modepm 2), flags as axb (packflag 2 = A
// packed, 3 = B packed; transflag 1 = A by columns, 2 = B by columns).
void laxb(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
          int packflag, int transflag, int modepm);

// C +- AB with the flags of axb_s, adding only products of two non-zero
// factors: mode 1 adds into C by rows (l x n), mode 2 adds into packed C
// (l = n; product element (i, j), j <= i, goes to packed (j, i)), mode 3
// subtracts by rows, mode 4 subtracts packed; other modes change nothing.
void laxb_s(int l, int m, int n, std::span<const double> a, std::span<const double> b, std::span<double> c,
            int packflag, int transflag, int mode);

// x = x - (AB) r (modepm 1) or x + (AB) r (modepm 2), A l x m, B m x n,
// r n x k by rows, x l x k by rows, flags of axb_s; work n values.
void l_axb_s_xc(int l, int m, int n, int k, std::span<const double> a, std::span<const double> b,
                std::span<const double> r, std::span<double> work, std::span<double> x, int packflag,
                int transflag, int modepm);

// chi = r' M r with M packed (mode 1) or the diagonal M(1..n) (mode 0);
// work(i) = r(i) (M r)(i), each element's share of chi.
void cal_chi(int n, std::span<const double> r, std::span<const double> m, double& chi, std::span<double> work,
             int mode);

}  // namespace klib
