#include "lib/kalman.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/blas.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/dense.hpp"
#include "tests/support/lapack.hpp"
#include "tests/support/packed.hpp"


namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;
using testsupport::pack;

using Vec = std::vector<double>;
using IVec = std::vector<int>;

using testsupport::inverse;
using testsupport::mul;
using testsupport::random_spd_full;
using testsupport::transpose;

// A full SPD matrix built in O(n^2 rank): diag + B B' with B n x rank.
Vec random_spd_lowrank(int n, int rank, std::mt19937& rng, double diag) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec b(static_cast<size_t>(n) * rank);
  for (auto& v : b) v = u(rng);
  Vec a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = i == j ? diag : 0.0;
      for (int k = 0; k < rank; ++k) s += b[i * rank + k] * b[j * rank + k];
      a[i * n + j] = a[j * n + i] = s;
    }
  return a;
}

// Index rows with their dense form.
struct Rows {
  IVec num, idx;
  Vec val;
  Vec dense;  // nrow x ncol by rows
};

Rows random_rows(int nrow, int ncol, std::mt19937& rng, int max_entries) {
  std::uniform_int_distribution<int> cnt(0, max_entries), col(1, ncol);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Rows r;
  r.dense.assign(static_cast<size_t>(nrow) * ncol, 0.0);
  for (int k = 0; k < nrow; ++k) {
    const int c = k == 0 ? 0 : cnt(rng);  // the first row is empty
    r.num.push_back(c);
    for (int t = 0; t < c; ++t) {
      const int j = col(rng);
      const double v = u(rng);
      r.idx.push_back(j);
      r.val.push_back(v);
      r.dense[k * ncol + (j - 1)] += v;  // a column may repeat within a row
    }
  }
  return r;
}

struct UpdateCase {
  int npar, nobs, fullr;
};

// The measurement update formed densely: G = PA', S = APA' + R, K = G S^-1,
// r = y - Ax, x + K r, P - K G' and r'S^-1 r.
struct DenseUpdate {
  Vec pat, sinv, kg, resid, sr, xw, pw;
  double chi = 0.0;  // r'S^-1 r
};

DenseUpdate dense_update(int np, int no, const Vec& pf, const Vec& a_dense, const Vec& rfull,
                         const Vec& x, const Vec& y) {
  DenseUpdate d;
  d.pat = mul(np, np, no, pf, transpose(no, np, a_dense));
  Vec s = mul(no, np, no, a_dense, d.pat);
  for (size_t t = 0; t < s.size(); ++t) s[t] += rfull[t];
  d.sinv = inverse(no, s);
  d.kg = mul(np, no, no, d.pat, d.sinv);
  d.resid = y;
  const Vec ax = mul(no, np, 1, a_dense, x);
  for (int k = 0; k < no; ++k) d.resid[k] -= ax[k];
  const Vec kr = mul(np, no, 1, d.kg, d.resid);
  d.xw = x;
  for (int i = 0; i < np; ++i) d.xw[i] += kr[i];
  const Vec kap = mul(np, no, np, d.kg, transpose(np, no, d.pat));
  d.pw = pf;
  for (size_t t = 0; t < d.pw.size(); ++t) d.pw[t] -= kap[t];
  d.sr = mul(no, no, 1, d.sinv, d.resid);
  for (int k = 0; k < no; ++k) d.chi += d.resid[k] * d.sr[k];
  return d;
}

// Both updates against the dense formulas K = PA'(APA'+R)^-1, x + K r,
// P - K A P and chi = r'(APA'+R)^-1 r.
TEST(KalmanUpdate, AgreesWithDenseFormulas) {
  const UpdateCase cases[] = {{1, 1, 0}, {7, 3, 1}, {40, 13, 0}, {97, 30, 1}, {150, 45, 0}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const auto& cs : cases) {
    const int np = cs.npar, no = cs.nobs;
    const Vec pf = random_spd_full(np, rng, 1.0);
    const Rows a = random_rows(no, np, rng, 6);
    Vec rfull(static_cast<size_t>(no) * no, 0.0), r;
    if (cs.fullr) {
      rfull = random_spd_full(no, rng, 0.5);
      r = pack(no, rfull);
    } else {
      for (int k = 0; k < no; ++k) r.push_back(rfull[k * no + k] = 0.1 + 0.05 * k);
    }
    Vec x(np), y(no);
    for (auto& v : x) v = u(rng);
    for (auto& v : y) v = u(rng);

    // Dense reference.
    const DenseUpdate d = dense_update(np, no, pf, a.dense, rfull, x, y);
    const Vec &pat = d.pat, &sinv = d.sinv, &kg = d.kg, &resid = d.resid, &sr = d.sr, &xw = d.xw,
              &pw = d.pw;
    const double chiw = 5.0 + d.chi;

    for (int variant : {0, 1}) {
      Vec xv = x, yv = y, pv = pack(np, pf), sv(klib::packed_size(no)), work(std::max(no, np));
      Vec g(static_cast<size_t>(np) * no), k(static_cast<size_t>(np) * no);
      double chi = 5.0;
      if (variant == 0)
        klib::kal_sln_indx(no, np, a.val, xv, yv, r, pv, sv, work, g, k, chi, cs.fullr, a.num, a.idx);
      else
        klib::kal_sln_ind1(no, np, a.val, xv, yv, r, pv, sv, work, g, chi, cs.fullr, a.num, a.idx);
      const std::string tag = "npar " + std::to_string(np) + " variant " + std::to_string(variant);
      EXPECT_NEAR(chi, chiw, 1e-9 * chiw) << tag;
      for (int i = 0; i < np; ++i) EXPECT_NEAR(xv[i], xw[i], 1e-10) << tag;
      for (int i = 0; i < no; ++i) EXPECT_NEAR(yv[i], resid[i], 1e-12) << tag;
      const Vec pwp = pack(np, pw);
      for (size_t t = 0; t < pwp.size(); ++t) EXPECT_NEAR(pv[t], pwp[t], 1e-10) << tag << " at " << t;
      const Vec sinvp = pack(no, sinv);
      for (size_t t = 0; t < sinvp.size(); ++t) EXPECT_NEAR(sv[t], sinvp[t], 1e-10 * std::fabs(sinvp[t]) + 1e-12);
      if (variant == 0) {
        for (size_t t = 0; t < kg.size(); ++t) EXPECT_NEAR(k[t], kg[t], 1e-10) << tag;
        // The chi shares: r(i) (S^-1 r)(i).
        for (int i = 0; i < no; ++i) EXPECT_NEAR(work[i], resid[i] * sr[i], 1e-10) << tag;
      }
      for (size_t t = 0; t < pat.size(); ++t) EXPECT_NEAR(g[t], pat[t], 1e-12) << tag;
    }
  }
}

// A state of which the block reaches a subset only: the parameters outside
// it have their own variance and no covariance with the rest, so their rows
// of G are zero and the update must skip them (whole row blocks, single
// tiles and single columns) and still agree with the dense formulas, leaving
// their variances exactly as they were.
TEST(KalmanUpdate, SubsetOfParametersReachedByTheBlock) {
  const int np = 211, no = 17;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Reached parameters: 1-30, 150-180 and 211.
  auto reached = [](int j) { return j <= 30 || (j >= 150 && j <= 180) || j == 211; };
  std::vector<int> cols;
  for (int j = 1; j <= np; ++j)
    if (reached(j)) cols.push_back(j);
  const int nr = static_cast<int>(cols.size());
  const Vec sub = random_spd_full(nr, rng, 1.0);
  Vec pf(static_cast<size_t>(np) * np, 0.0);
  for (int j = 1; j <= np; ++j) pf[(j - 1) * np + (j - 1)] = 1.0 + 0.01 * j;
  for (int a = 0; a < nr; ++a)
    for (int b = 0; b < nr; ++b) pf[(cols[a] - 1) * np + (cols[b] - 1)] = sub[a * nr + b];
  // Rows on reached parameters only, one row without entries.
  Rows a;
  a.dense.assign(static_cast<size_t>(no) * np, 0.0);
  std::uniform_int_distribution<int> pick(0, nr - 1), cnt(1, 5);
  for (int k = 0; k < no; ++k) {
    const int c = k == 4 ? 0 : cnt(rng);
    a.num.push_back(c);
    for (int t = 0; t < c; ++t) {
      const int j = cols[pick(rng)];
      const double v = u(rng);
      a.idx.push_back(j);
      a.val.push_back(v);
      a.dense[k * np + (j - 1)] += v;
    }
  }
  Vec r(no), rfull(static_cast<size_t>(no) * no, 0.0);
  for (int k = 0; k < no; ++k) r[k] = rfull[k * no + k] = 0.2 + 0.01 * k;
  Vec x(np), y(no);
  for (auto& v : x) v = u(rng);
  for (auto& v : y) v = u(rng);

  const DenseUpdate d = dense_update(np, no, pf, a.dense, rfull, x, y);
  const Vec& kg = d.kg;
  const Vec pwp = pack(np, d.pw), p0 = pack(np, pf);

  for (int variant : {0, 1}) {
    Vec xv = x, yv = y, pv = p0, sv(klib::packed_size(no)), work(np);
    Vec g(static_cast<size_t>(np) * no), k(static_cast<size_t>(np) * no, 7.0);
    double chi = 0.0;
    if (variant == 0) klib::kal_sln_indx(no, np, a.val, xv, yv, r, pv, sv, work, g, k, chi, 0, a.num, a.idx);
    else klib::kal_sln_ind1(no, np, a.val, xv, yv, r, pv, sv, work, g, chi, 0, a.num, a.idx);
    const std::string tag = "variant " + std::to_string(variant);
    for (int i = 0; i < np; ++i) {
      EXPECT_NEAR(xv[i], d.xw[i], 1e-10) << tag << " x " << i + 1;
      if (!reached(i + 1)) {
        EXPECT_EQ(xv[i], x[i]) << tag;
      }
    }
    for (size_t t = 0; t < pwp.size(); ++t) EXPECT_NEAR(pv[t], pwp[t], 1e-10) << tag << " at " << t;
    for (int j = 1; j <= np; ++j) {
      if (!reached(j)) {
        EXPECT_EQ(pv[klib::packed_index(j, j)], p0[klib::packed_index(j, j)]) << tag << " " << j;
      }
    }
    if (variant == 0) {
      for (size_t t = 0; t < kg.size(); ++t) EXPECT_NEAR(k[t], kg[t], 1e-10) << tag << " K at " << t;
    }
  }
}

// Sizes on both sides of every block of the dense kernels (the tiles of
// the covariance update: 384 columns, 1024 rows; the recursive inverse of
// the innovation covariance: blocks of 96 and fewer), with a full state and
// with a state of which some parameters are not reached (zero rows of G).
TEST(KalmanUpdate, BlockBoundariesAgainstDense) {
  struct Case {
    int npar, nobs, fullr;
    bool gaps;  // parameters 3, 4 and every fifth from 10 on are not reached
  };
  const Case cases[] = {{1, 1, 0, false},    {2, 2, 1, false},     {63, 5, 0, true},    {64, 64, 1, false},
                        {65, 65, 0, true},   {201, 97, 0, false},  {201, 12, 1, true},  {385, 30, 0, false},
                        {400, 20, 0, true},  {1025, 9, 1, false},  {1030, 6, 0, true}};
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const auto& cs : cases) {
    const int np = cs.npar, no = cs.nobs;
    auto reached = [&](int j) { return !cs.gaps || !(j == 3 || j == 4 || (j >= 10 && j % 5 == 0)); };
    Vec pf = random_spd_lowrank(np, 6, rng, 1.0);
    for (int i = 1; i <= np; ++i)
      for (int j = 1; j <= np; ++j)
        if (i != j && reached(i) != reached(j)) pf[(i - 1) * np + (j - 1)] = 0.0;
    std::vector<int> cols;
    for (int j = 1; j <= np; ++j)
      if (reached(j)) cols.push_back(j);
    Rows a;
    a.dense.assign(static_cast<size_t>(no) * np, 0.0);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(cols.size()) - 1), cnt(1, 4);
    for (int k = 0; k < no; ++k) {
      const int c = cnt(rng);
      a.num.push_back(c);
      for (int t = 0; t < c; ++t) {
        const int j = cols[pick(rng)];
        const double v = u(rng);
        a.idx.push_back(j);
        a.val.push_back(v);
        a.dense[k * np + (j - 1)] += v;
      }
    }
    Vec rfull(static_cast<size_t>(no) * no, 0.0), r;
    if (cs.fullr) {
      rfull = random_spd_lowrank(no, 3, rng, 0.5);
      r = pack(no, rfull);
    } else {
      for (int k = 0; k < no; ++k) r.push_back(rfull[k * no + k] = 0.1 + 0.01 * k);
    }
    Vec x(np), y(no);
    for (auto& v : x) v = u(rng);
    for (auto& v : y) v = u(rng);
    const DenseUpdate d = dense_update(np, no, pf, a.dense, rfull, x, y);
    const Vec pwp = pack(np, d.pw), sinvp = pack(no, d.sinv), p0 = pack(np, pf);
    for (int variant : {0, 1}) {
      Vec xv = x, yv = y, pv = p0, sv(klib::packed_size(no)), work(std::max(no, np));
      Vec g(static_cast<size_t>(np) * no), k(static_cast<size_t>(np) * no, 7.0);
      double chi = 1.0;
      if (variant == 0)
        klib::kal_sln_indx(no, np, a.val, xv, yv, r, pv, sv, work, g, k, chi, cs.fullr, a.num, a.idx);
      else
        klib::kal_sln_ind1(no, np, a.val, xv, yv, r, pv, sv, work, g, chi, cs.fullr, a.num, a.idx);
      const std::string tag = "npar " + std::to_string(np) + " nobs " + std::to_string(no) + " variant " +
                              std::to_string(variant);
      EXPECT_NEAR(chi, 1.0 + d.chi, 1e-9 * (1.0 + d.chi)) << tag;
      for (int i = 0; i < np; ++i) EXPECT_NEAR(xv[i], d.xw[i], 1e-10) << tag;
      for (int i = 0; i < no; ++i) EXPECT_NEAR(yv[i], d.resid[i], 1e-12) << tag;
      int bad = 0;
      for (size_t t = 0; t < pwp.size(); ++t) bad += !(std::fabs(pv[t] - pwp[t]) <= 1e-10);
      EXPECT_EQ(bad, 0) << tag << ": elements of P off";
      for (int j = 1; j <= np; ++j) {
        if (!reached(j)) {
          EXPECT_EQ(pv[klib::packed_index(j, j)], p0[klib::packed_index(j, j)]) << tag;
        }
      }
      for (size_t t = 0; t < sinvp.size(); ++t)
        EXPECT_NEAR(sv[t], sinvp[t], 1e-10 * std::fabs(sinvp[t]) + 1e-12) << tag;
      if (variant == 0) {
        bad = 0;
        for (size_t t = 0; t < d.kg.size(); ++t) bad += !(std::fabs(k[t] - d.kg[t]) <= 1e-10);
        EXPECT_EQ(bad, 0) << tag << ": elements of K off";
      }
    }
  }
}

TEST(KalmanUpdate, OneObservationOfOneParameter) {
  const double p = 4.0, rr = 1.0, x0 = 2.0, y0 = 5.0;
  for (int variant : {0, 1}) {
    Vec x = {x0}, y = {y0}, pp = {p}, s(1), work(1), g(1), k(1);
    double chi = 1.0;
    if (variant == 0)
      klib::kal_sln_indx(1, 1, Vec{1.0}, x, y, Vec{rr}, pp, s, work, g, k, chi, 0, IVec{1}, IVec{1});
    else
      klib::kal_sln_ind1(1, 1, Vec{1.0}, x, y, Vec{rr}, pp, s, work, g, chi, 0, IVec{1}, IVec{1});
    EXPECT_DOUBLE_EQ(x[0], x0 + p / (p + rr) * (y0 - x0));
    EXPECT_NEAR(pp[0], p - p * p / (p + rr), 1e-14);
    EXPECT_DOUBLE_EQ(chi, 1.0 + (y0 - x0) * (y0 - x0) / (p + rr));
    EXPECT_DOUBLE_EQ(y[0], y0 - x0);
  }
}

TEST(KalmanUpdate, RowsWithoutEntriesOnlyAddChi) {
  const int np = 3;
  const Vec p0 = pack(np, Vec{2, 0.5, 0.1, 0.5, 3, 0.2, 0.1, 0.2, 1});
  for (int variant : {0, 1}) {
    Vec x = {1, 2, 3}, y = {2, 3}, p = p0, s(3), work(3), g(6), k(6);
    double chi = 0.0;
    const Vec r = {4, 9};
    if (variant == 0) klib::kal_sln_indx(2, np, {}, x, y, r, p, s, work, g, k, chi, 0, IVec{0, 0}, {});
    else klib::kal_sln_ind1(2, np, {}, x, y, r, p, s, work, g, chi, 0, IVec{0, 0}, {});
    EXPECT_EQ(x, (Vec{1, 2, 3}));
    EXPECT_EQ(p, p0);
    EXPECT_DOUBLE_EQ(chi, 4.0 / 4.0 + 9.0 / 9.0);
  }
}

TEST(KalmanUpdate, IllConditionedInnovationStops) {
  // A P A' + R that cannot be scaled (an empty row with zero variance) or
  // cannot be inverted (two equal rows without noise: the scaled matrix is
  // all ones).
  struct Case {
    IVec num, idx;
    Vec val, r;
    const char* routine_message;
  };
  const Case cases[] = {
      {{0}, {}, {}, {0.0}, "ill-diagonal term at:"},
      {{1, 1}, {1, 1}, {1.0, 1.0}, {0.0, 0.0}, "Matrix is algorithmically not positive definite"},
  };
  for (const auto& cs : cases)
    for (int variant : {0, 1}) {
      const int no = static_cast<int>(cs.num.size());
      Vec x = {1}, y(no, 1.0), p = {1}, s(klib::packed_size(no)), work(no), g(no), k(no);
      double chi = 0.0;
      CoutCapture cap;
      try {
        if (variant == 0) klib::kal_sln_indx(no, 1, cs.val, x, y, cs.r, p, s, work, g, k, chi, 0, cs.num, cs.idx);
        else klib::kal_sln_ind1(no, 1, cs.val, x, y, cs.r, p, s, work, g, chi, 0, cs.num, cs.idx);
        ADD_FAILURE() << "no stop";
      } catch (const klib::Stop& st) {
        EXPECT_NE(st.status, 0);
      }
      const std::string out = cap.text();
      const size_t first = out.find(cs.routine_message);
      const size_t last = out.find(" Stop due to ill_conditioned matrix!!!");
      EXPECT_NE(first, std::string::npos) << out;
      EXPECT_NE(last, std::string::npos) << out;
      EXPECT_LT(first, last) << out;  // the routine's own message comes first
    }
}

TEST(SparseProducts, AtwaIndxAndAxbSIndxAgreeWithDense) {
  std::mt19937 rng(3);
  const int np = 37, nr = 11;
  const Vec pf = random_spd_full(np, rng, 1.0);
  const Vec pp = pack(np, pf);
  const Rows a = random_rows(nr, np, rng, 5);
  const Vec apat = mul(nr, np, nr, a.dense, mul(np, np, nr, pf, transpose(nr, np, a.dense)));
  Vec s(klib::packed_size(nr)), work(np);
  klib::atwa_indx(nr, np, a.val, pp, s, work, a.num, a.idx);
  const Vec want = pack(nr, apat);
  for (size_t t = 0; t < s.size(); ++t) EXPECT_NEAR(s[t], want[t], 1e-11);

  const Vec pat = mul(np, np, nr, pf, transpose(nr, np, a.dense));
  Vec g(static_cast<size_t>(np) * nr);
  klib::axb_s_indx(np, np, nr, pp, a.val, g, 1, a.num, a.idx);
  for (size_t t = 0; t < g.size(); ++t) EXPECT_NEAR(g[t], pat[t], 1e-12);
  // P dense by rows with a longer row length.
  const int ldp = np + 3;
  Vec pd(static_cast<size_t>(np) * ldp, 99.0);
  for (int i = 0; i < np; ++i)
    for (int j = 0; j < np; ++j) pd[i * ldp + j] = pf[i * np + j];
  Vec g2(g.size());
  klib::axb_s_indx(np, ldp, nr, pd, a.val, g2, 0, a.num, a.idx);
  for (size_t t = 0; t < g.size(); ++t) EXPECT_NEAR(g2[t], pat[t], 1e-12);
  // Column numbers below 1 are passed over.
  Vec g3(2 * 1);
  klib::axb_s_indx(2, 2, 1, Vec{1, 2, 3}, Vec{5.0, 1.0}, g3, 1, IVec{2}, IVec{0, 2});
  EXPECT_EQ(g3, (Vec{2, 3}));
}

TEST(DenseProducts, FlagsOfTheKalmanFamily) {
  // A = [1 2; 3 4] (rows), As packed [1 2; 2 4], B = [5 6; 7 8], Bs packed [5 6; 6 8].
  const Vec a_rows = {1, 2, 3, 4}, a_cols = {1, 3, 2, 4}, a_pack = {1, 2, 4};
  const Vec b_rows = {5, 6, 7, 8}, b_cols = {5, 7, 6, 8}, b_pack = {5, 6, 8};
  struct Case {
    const Vec* a;
    const Vec* b;
    int packflag, transflag;
    Vec want;  // AB by rows
  };
  const Case s_cases[] = {
      {&a_rows, &b_rows, 0, 0, {19, 22, 43, 50}}, {&a_pack, &b_rows, 1, 0, {19, 22, 38, 44}},
      {&a_rows, &b_pack, 2, 0, {17, 22, 39, 50}}, {&a_cols, &b_rows, 0, 1, {19, 22, 43, 50}},
      {&a_rows, &b_cols, 0, 2, {19, 22, 43, 50}}, {&a_pack, &b_rows, 1, 1, {19, 22, 38, 44}},
  };
  for (const auto& cs : s_cases) {
    Vec c(4);
    klib::axb_s(2, 2, 2, *cs.a, *cs.b, c, cs.packflag, cs.transflag);
    EXPECT_EQ(c, cs.want) << cs.packflag << cs.transflag;
    // laxb_s modes 1 and 3 add and subtract by rows.
    Vec c1(4, 1.0), c3(4, 1.0), cp(3, 1.0), cq(3, 1.0), cx(4, 1.0);
    klib::laxb_s(2, 2, 2, *cs.a, *cs.b, c1, cs.packflag, cs.transflag, 1);
    klib::laxb_s(2, 2, 2, *cs.a, *cs.b, c3, cs.packflag, cs.transflag, 3);
    klib::laxb_s(2, 2, 2, *cs.a, *cs.b, cx, cs.packflag, cs.transflag, 5);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(c1[t], 1.0 + cs.want[t]);
      EXPECT_EQ(c3[t], 1.0 - cs.want[t]);
    }
    EXPECT_EQ(cx, Vec(4, 1.0));
    // Modes 2 and 4: product element (i, j), j <= i, into packed (j, i).
    klib::laxb_s(2, 2, 2, *cs.a, *cs.b, cp, cs.packflag, cs.transflag, 2);
    klib::laxb_s(2, 2, 2, *cs.a, *cs.b, cq, cs.packflag, cs.transflag, 4);
    EXPECT_EQ(cp, (Vec{1 + cs.want[0], 1 + cs.want[2], 1 + cs.want[3]}));
    EXPECT_EQ(cq, (Vec{1 - cs.want[0], 1 - cs.want[2], 1 - cs.want[3]}));
  }
  // laxb_s forms only products of two non-zero factors: a zero in A keeps
  // the matching row of B from being read, a zero in B skips the product
  // with an infinite A element.
  {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    Vec c(4, 1.0);
    klib::laxb_s(2, 2, 2, Vec{1, 0, inf, 0}, Vec{0, 5, nan, nan}, c, 0, 0, 1);
    EXPECT_EQ(c, (Vec{1, 6, 1, inf}));
  }
  // laxb uses the flags of axb (2 = A packed, 3 = B packed).
  const Case l_cases[] = {
      {&a_rows, &b_rows, 0, 0, {19, 22, 43, 50}}, {&a_pack, &b_rows, 2, 0, {19, 22, 38, 44}},
      {&a_rows, &b_pack, 3, 0, {17, 22, 39, 50}}, {&a_cols, &b_rows, 0, 1, {19, 22, 43, 50}},
      {&a_rows, &b_cols, 0, 2, {19, 22, 43, 50}},
  };
  for (const auto& cs : l_cases)
    for (int modepm : {1, 2, 3}) {
      Vec c(4, 100.0);
      klib::laxb(2, 2, 2, *cs.a, *cs.b, c, cs.packflag, cs.transflag, modepm);
      for (int t = 0; t < 4; ++t)
        EXPECT_EQ(c[t], modepm == 1 ? 100 - cs.want[t] : modepm == 2 ? 100 + cs.want[t] : 100.0);
    }
  // l_axb_s_xc: x -+ (AB) r with r 2 x 2 by rows; AB = [19 22; 43 50].
  const Vec rr = {1, 0, 1, 2};  // (AB) r = [41 44; 93 100]
  for (int modepm : {1, 2}) {
    Vec x(4, 1.0), work(2);
    klib::l_axb_s_xc(2, 2, 2, 2, a_rows, b_rows, rr, work, x, 0, 0, modepm);
    const Vec abr = {41, 44, 93, 100};
    for (int t = 0; t < 4; ++t) EXPECT_EQ(x[t], modepm == 1 ? 1 - abr[t] : 1 + abr[t]);
  }
}

TEST(DenseProducts, AtwaS) {
  // A W A' for each form of A and W against dense products.
  const Vec af = {1, 2, 0.5, 2, 3, 1, 0.5, 1, 4};  // symmetric, so every form holds it
  const Vec wf = {2, 0.3, 0.1, 0.3, 1, 0.2, 0.1, 0.2, 3};
  const Vec wdiag = {2, 1, 3};
  Vec wdf(9, 0.0);
  for (int i = 0; i < 3; ++i) wdf[i * 3 + i] = wdiag[i];
  const Vec adiag = {1, 3, 4};
  Vec adf(9, 0.0);
  for (int i = 0; i < 3; ++i) adf[i * 3 + i] = adiag[i];
  struct Case {
    int modea, modew;
  };
  for (const Case cs : {Case{0, 0}, Case{0, 1}, Case{1, 0}, Case{1, 1}, Case{2, 0}, Case{2, 1}}) {
    const Vec& afull = cs.modea == 0 ? adf : af;
    const Vec& wfull = cs.modew == 0 ? wdf : wf;
    const Vec a_arg = cs.modea == 0 ? adiag : cs.modea == 1 ? pack(3, af) : af;
    const Vec w_arg = cs.modew == 0 ? wdiag : pack(3, wf);
    const Vec want = pack(3, mul(3, 3, 3, mul(3, 3, 3, afull, wfull), transpose(3, 3, afull)));
    Vec s(6), work(3);
    klib::atwa_s(3, a_arg, w_arg, s, work, cs.modew, cs.modea);
    for (int t = 0; t < 6; ++t) EXPECT_NEAR(s[t], want[t], 1e-12) << cs.modea << cs.modew;
  }
}

TEST(CalChi, DiagonalAndPacked) {
  Vec work(2);
  double chi = -1.0;
  klib::cal_chi(2, Vec{1, 2}, Vec{4, 9}, chi, work, 0);
  EXPECT_EQ(chi, 40.0);
  EXPECT_EQ(work, (Vec{4, 36}));
  // M = [2 1; 1 3]: M r = (4, 7), shares (4, 14), chi 18.
  klib::cal_chi(2, Vec{1, 2}, Vec{2, 1, 3}, chi, work, 1);
  EXPECT_EQ(chi, 18.0);
  EXPECT_EQ(work, (Vec{4, 14}));
  klib::cal_chi(0, {}, {}, chi, work, 1);
  EXPECT_EQ(chi, 0.0);
}

TEST(PropSln, TransitionAndNoiseAgainstDense) {
  std::mt19937 rng(21);
  const int n = 9;
  const Vec pf = random_spd_full(n, rng, 1.0);
  // Position += dt * velocity style rows, with row 5 left empty.
  Rows phi;
  phi.dense.assign(n * n, 0.0);
  for (int j = 1; j <= n; ++j) {
    if (j == 5) {
      phi.num.push_back(0);
      continue;
    }
    phi.num.push_back(j % 3 == 0 ? 1 : 2);
    phi.idx.push_back(j);
    phi.val.push_back(1.0);
    phi.dense[(j - 1) * n + (j - 1)] += 1.0;
    if (j % 3 != 0) {
      phi.idx.push_back(j + 1);
      phi.val.push_back(0.5);
      phi.dense[(j - 1) * n + j] += 0.5;
    }
  }
  Vec x0(n);
  for (int i = 0; i < n; ++i) x0[i] = i + 1.0;
  const Vec xw = mul(n, n, 1, phi.dense, x0);
  const Vec ppw = mul(n, n, n, mul(n, n, n, phi.dense, pf), transpose(n, n, phi.dense));
  Vec dt(n);
  for (int i = 0; i < n; ++i) dt[i] = (i % 2 ? -0.1 : 0.2) * (i + 1);

  // Mode 0: variance noise |dt| q.
  {
    Vec x = x0, p = pack(n, pf), pwork(p.size()), xwork(n), q(n);
    for (int i = 0; i < n; ++i) q[i] = 0.01 * (i + 1);
    klib::prop_sln(n, x, p, phi.val, q, pwork, xwork, dt, 0, 1, phi.num, phi.idx, 0);
    Vec want = ppw;
    for (int i = 0; i < n; ++i) want[i * n + i] += std::fabs(dt[i]) * q[i];
    const Vec wp = pack(n, want);
    for (size_t t = 0; t < p.size(); ++t) EXPECT_NEAR(p[t], wp[t], 1e-12);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xw[i], 1e-14);
    EXPECT_EQ(x[4], 0.0);  // the empty transition row resets the parameter
    for (int i = 1; i <= n; ++i) EXPECT_EQ(p[klib::packed_index_sym(i, 5)], i == 5 ? std::fabs(dt[4]) * q[4] : 0.0);
  }
  // Mode 1 (grouped): block elements (k, l) of each group of three.
  {
    Vec q(18);
    for (int t = 0; t < 18; ++t) q[t] = 0.001 * (t + 1);
    Vec x = x0, p = pack(n, pf), pwork(p.size()), xwork(n);
    klib::prop_sln(n, x, p, phi.val, q, pwork, xwork, dt, 1, 1, phi.num, phi.idx, 0);
    Vec want = pack(n, ppw);
    for (int j = 1; j <= n; ++j) {
      const int c = (j - 1) / 3, l = (j - 1) % 3 + 1;
      for (int k = 1; k <= l; ++k) want[klib::packed_index(3 * c + k, j)] += std::fabs(dt[j - 1]) * q[6 * c + l * (l - 1) / 2 + k - 1];
    }
    for (size_t t = 0; t < p.size(); ++t) EXPECT_NEAR(p[t], want[t], 1e-12);
  }
}

// Transitions where some rows are the unit row of their own parameter
// (carried unchanged) and others are not: P must be Phi P Phi' + noise as
// the dense formula gives it, whichever rows are unit rows.
TEST(PropSln, MixedUnitAndMovedRowsAgainstDense) {
  using Row = std::vector<std::pair<int, double>>;
  struct Case {
    const char* what;
    std::vector<Row> rows;  // row j: (column, value); column 0 adds nothing
  };
  const Row u1{{1, 1.0}}, u2{{2, 1.0}}, u3{{3, 1.0}}, u4{{4, 1.0}}, u5{{5, 1.0}}, u6{{6, 1.0}}, u7{{7, 1.0}},
      u8{{8, 1.0}}, u9{{9, 1.0}}, u10{{10, 1.0}};
  const Case cases[] = {
      // Rows 3 and 9 refer to parameters (7, 2) whose own rows are unit rows;
      // row 5 holds a column-0 entry; row 8 is empty; row 6 scales; row 10
      // copies parameter 4.
      {"mixed", {u1, u2, {{3, 1.0}, {7, 0.5}}, u4, {{0, 2.0}, {5, 1.0}, {1, 0.3}}, {{6, 0.9}}, u7, {},
                 {{9, 1.0}, {2, -0.25}}, {{4, 1.0}}}},
      // A unit row with a column-0 entry is still a unit row.
      {"unit row with column 0", {u1, {{0, 3.0}, {2, 1.0}}, u3, {{4, 1.0}, {10, 0.1}}, u5, u6, u7, u8, u9, u10}},
      {"first and last moved", {{{1, 1.0}, {10, 0.2}}, u2, u3, u4, u5, u6, u7, u8, u9, {{10, 1.0}, {1, -0.4}}}},
      {"all unit rows", {u1, u2, u3, u4, u5, u6, u7, u8, u9, u10}},
      {"no unit row", {{{1, 1.0}, {4, 0.1}}, {{2, 1.0}, {5, 0.1}}, {{3, 1.0}, {6, 0.1}}, {{4, 2.0}}, {{5, 0.5}},
                       {{6, 1.0}, {1, 1.0}}, {{7, 1.0}, {10, 0.3}}, {{8, 1.0}, {0, 1.0}, {9, 0.3}}, {{9, -1.0}},
                       {{1, 1.0}}}},
      // Half the rows moved (the most whose products fit in the work array)
      // and one more.
      {"five moved", {{{1, 1.0}, {2, 0.1}}, u2, {{3, 1.0}, {4, 0.1}}, u4, {{5, 1.0}, {6, 0.1}}, u6,
                      {{7, 1.0}, {8, 0.1}}, u8, {{9, 1.0}, {10, 0.1}}, u10}},
      {"six moved", {{{1, 1.0}, {2, 0.1}}, u2, {{3, 1.0}, {4, 0.1}}, u4, {{5, 1.0}, {6, 0.1}}, u6,
                     {{7, 1.0}, {8, 0.1}}, u8, {{9, 1.0}, {10, 0.1}}, {{10, 0.7}}}},
  };
  const int n = 10;
  std::mt19937 rng(33);
  const Vec pf = random_spd_full(n, rng, 1.0);
  Vec x0(n), q(n), dt(n);
  for (int i = 0; i < n; ++i) {
    x0[i] = 0.5 * i - 1.0;
    q[i] = 0.01 * (i + 1);
    dt[i] = (i % 2 ? -0.3 : 0.2);
  }
  for (const Case& cs : cases) {
    ASSERT_EQ(cs.rows.size(), static_cast<size_t>(n)) << cs.what;
    IVec num, idx;
    Vec val, dense(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
      num.push_back(static_cast<int>(cs.rows[j].size()));
      for (const auto& [c, v] : cs.rows[j]) {
        idx.push_back(c);
        val.push_back(v);
        if (c > 0) dense[j * n + (c - 1)] += v;
      }
    }
    Vec want = mul(n, n, n, mul(n, n, n, dense, pf), transpose(n, n, dense));
    for (int i = 0; i < n; ++i) want[i * n + i] += std::fabs(dt[i]) * q[i];
    const Vec wx = mul(n, n, 1, dense, x0), wp = pack(n, want);
    Vec x = x0, p = pack(n, pf), pwork(p.size()), xwork(n);
    klib::prop_sln(n, x, p, val, q, pwork, xwork, dt, 0, 1, num, idx, 0);
    for (size_t t = 0; t < p.size(); ++t) EXPECT_NEAR(p[t], wp[t], 1e-13) << cs.what << " at " << t;
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], wx[i], 1e-14) << cs.what << " x " << i;
  }
  // Unit rows carry their covariances unchanged, to the bit.
  {
    const Case& cs = cases[0];
    IVec num, idx;
    Vec val;
    for (const Row& r : cs.rows) {
      num.push_back(static_cast<int>(r.size()));
      for (const auto& [c, v] : r) {
        idx.push_back(c);
        val.push_back(v);
      }
    }
    const Vec p0 = pack(n, pf);
    Vec x = x0, p = p0, pwork(p.size()), xwork(n);
    klib::prop_sln(n, x, p, val, {}, pwork, xwork, dt, 3, 1, num, idx, 0);
    for (int i : {1, 2, 4, 7})
      for (int k : {1, 2, 4, 7}) EXPECT_EQ(p[klib::packed_index_sym(i, k)], p0[klib::packed_index_sym(i, k)]);
  }
}

// The in-place propagation of position rows against the general sparse
// propagation (same sums, so equal to the bit), the library's full product
// A P A' and the dense product. A network of 7 sites (parameters 6s+1..6s+3
// the position, 6s+4..6s+6 the velocity) and 3 offset parameters 43..45:
// positions move by dt times a velocity (their own, another site's, or a
// velocity placed before them), some also by an offset; unit rows stay.
TEST(PropSln, ShiftedPositionRowsAgainstGeneralProducts) {
  using Row = std::vector<std::pair<int, double>>;
  const int nsite = 7, n = 6 * nsite + 3;
  struct Case {
    const char* what;
    std::vector<double> dt;  // per site; 0 moves by zero times the velocity, nan keeps unit rows
    std::vector<int> vel;    // site whose velocity moves site s (from 0)
    std::vector<int> offset;  // offset parameter added to site s (0: none)
  };
  const double keep = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"every site moved", {0.5, -1.25, 2.0, 0.1, 3.0, -0.7, 1.5}, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0}},
      {"unit sites, tied velocities, offsets", {0.5, keep, 2.0, keep, 3.0, -0.7, keep}, {0, 1, 0, 3, 2, 2, 6},
       {43, 0, 44, 0, 45, 43, 0}},
      {"velocity of a later and an earlier site", {1.0, 2.0, keep, -3.0, 0.25, keep, 4.0}, {6, 5, 2, 0, 1, 5, 3},
       {0, 44, 0, 45, 0, 0, 43}},
      {"zero dt", {0.0, 0.0, 0.0, keep, 0.0, 0.0, 0.0}, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0, 0}},
  };
  std::mt19937 rng(71);
  const Vec pf = random_spd_full(n, rng, 1.0);
  const Vec p0 = pack(n, pf);
  for (const Case& cs : cases) {
    std::vector<Row> rows(n);
    for (int j = 1; j <= n; ++j) rows[j - 1] = {{j, 1.0}};
    for (int s = 0; s < nsite; ++s) {
      if (std::isnan(cs.dt[s])) continue;
      for (int k = 1; k <= 3; ++k) {
        Row& r = rows[6 * s + k - 1];
        if (cs.offset[s] > 0) r.push_back({cs.offset[s], -1.0});
        r.push_back({6 * cs.vel[s] + 3 + k, cs.dt[s]});
      }
    }
    IVec num, idx;
    Vec val, dense(n * n, 0.0);
    for (int j = 0; j < n; ++j) {
      num.push_back(static_cast<int>(rows[j].size()));
      for (const auto& [c, v] : rows[j]) {
        idx.push_back(c);
        val.push_back(v);
        dense[j * n + (c - 1)] += v;
      }
    }
    const Vec want = pack(n, mul(n, n, n, mul(n, n, n, dense, pf), transpose(n, n, dense)));
    Vec shift = p0, moved = p0, full(p0.size()), pwork(p0.size()), work(n);
    ASSERT_TRUE(klib::prop_shift_rows(n, shift, pwork, val, num, idx)) << cs.what;
    ASSERT_TRUE(klib::prop_moved_rows(n, moved, pwork, val, num, idx)) << cs.what;
    klib::atwa_indx(n, n, val, p0, full, work, num, idx);
    for (size_t t = 0; t < p0.size(); ++t) {
      EXPECT_EQ(shift[t], moved[t]) << cs.what << " at " << t;
      EXPECT_NEAR(shift[t], full[t], 1e-12) << cs.what << " at " << t;
      EXPECT_NEAR(shift[t], want[t], 1e-12) << cs.what << " at " << t;
    }
    if (std::string(cs.what) == "zero dt") {
      EXPECT_EQ(shift, p0);
    }
    // Through prop_sln as the filter calls it.
    Vec x(n, 1.0), p = p0, xwork(n);
    klib::prop_sln(n, x, p, val, {}, pwork, xwork, {}, 3, 1, num, idx, 0);
    EXPECT_EQ(p, shift) << cs.what;
  }
  // A moved row reaching another moved row's parameter is not a shift: P is
  // left alone and the general propagation takes it.
  {
    IVec num, idx;
    Vec val;
    for (int j = 1; j <= n; ++j) {
      Row r{{j, 1.0}};
      if (j == 1) r.push_back({4, 0.5});  // row 1: P1 + 0.5 P4
      if (j == 4) r.push_back({2, 0.5});  // row 4 moved itself: P4 + 0.5 P2
      num.push_back(static_cast<int>(r.size()));
      for (const auto& [c, v] : r) {
        idx.push_back(c);
        val.push_back(v);
      }
    }
    Vec p = p0, pwork(p0.size());
    EXPECT_FALSE(klib::prop_shift_rows(n, p, pwork, val, num, idx));
    EXPECT_EQ(p, p0);
  }
}

// The streaming propagation (every moved row its own parameter times a,
// plus at most one unit parameter beyond it times v) on a state large
// enough to be cut into stretches for threads: sites whose positions move
// by their own velocity, by a later site's velocity (a row reaching across
// stretches), scaled positions without a second entry, and unit sites.
// The result is the general sparse propagation's to the bit and the full
// product's to rounding, on one thread and on several, and the same through
// prop_sln without work room.
// Layouts of position-by-velocity transitions: "mixed" has sites moved by
// a later site's velocity (rows of differing reach), "uniform" only sites
// moved by their own velocity (one reach for every row, most rows moved,
// two unit rows after the last site); "uniform, one ahead" puts a unit
// parameter before the sites (no site starts where a group of columns
// does), "uniform, split" all positions before all velocities (a reach of
// half the state).
TEST(PropSln, StreamingPathOnOneAndSeveralThreads) {
  enum Layout { mixed, uniform_sites, one_ahead, split };
  for (const Layout layout : {mixed, uniform_sites, one_ahead, split}) {
    const char* names[] = {"mixed", "uniform", "uniform, one ahead", "uniform, split"};
    SCOPED_TRACE(names[layout]);
    const bool uniform = layout != mixed;
    const int nsite = 110, lead = layout == one_ahead ? 1 : 0, n = 6 * nsite + (uniform ? 2 : 0) + lead;
    // Parameter number of component k (1-6) of site s.
    const auto par = [&](int s, int k) {
      if (layout == split) return k <= 3 ? 3 * s + k : 3 * nsite + 3 * s + k - 3;
      return lead + 6 * s + k;
    };
    std::mt19937 rng(29);
    const Vec p0 = pack(n, random_spd_lowrank(n, 12, rng, 1.0));
    std::uniform_real_distribution<double> u(0.1, 2.0);
    // Row j of the transition: its entries (column, value).
    std::vector<std::vector<std::pair<int, double>>> trans(static_cast<size_t>(n) + 1);
    for (int j = 1; j <= n; ++j) trans[j] = {{j, 1.0}};
    for (int s = 0; s < nsite; ++s) {
      // mixed: 0, 1 own velocity; 2 a later site's; 3 scaled; 4 unit rows.
      // uniform: 0 own velocity; 1 own velocity, own entry scaled; 2 scaled; 3 unit rows.
      const int kind = uniform ? s % 4 : s % 5;
      const bool velocity = uniform ? kind <= 1 : kind <= 2;
      const bool scaled = uniform ? kind == 1 || kind == 2 : kind == 3;
      const double dt = u(rng);
      const int vsite = !uniform && kind == 2 ? std::min(nsite - 1, s + 37) : s;
      for (int k = 1; k <= 3; ++k) {
        auto& row = trans[par(s, k)];
        if (scaled) row[0].second = 1.0 + 0.1 * dt;
        if (velocity) row.push_back({par(vsite, 3 + k), dt});
      }
    }
    IVec num, idx;
    Vec val;
    for (int j = 1; j <= n; ++j) {
      num.push_back(static_cast<int>(trans[j].size()));
      for (const auto& [c, v] : trans[j]) {
        idx.push_back(c);
        val.push_back(v);
      }
    }
    Vec moved = p0, full(p0.size()), pwork(p0.size()), work(n);
    ASSERT_TRUE(klib::prop_moved_rows(n, moved, pwork, val, num, idx));
    klib::atwa_indx(n, n, val, p0, full, work, num, idx);
    for (int threads : {1, 4}) {
      klib::blas_threads(threads);
      Vec shift = p0;
      const bool ok = klib::prop_shift_rows(n, shift, pwork, val, num, idx);
      Vec x(n, 1.0), p = p0, xwork(n), none;
      klib::prop_sln(n, x, p, val, {}, none, xwork, {}, 3, 1, num, idx, 0);
      klib::blas_threads(1);
      ASSERT_TRUE(ok);
      int differ = 0;
      double worst = 0.0;
      for (size_t t = 0; t < p0.size(); ++t) {
        differ += shift[t] != moved[t] || p[t] != shift[t];
        worst = std::max(worst, std::fabs(shift[t] - full[t]) / (1.0 + std::fabs(full[t])));
      }
      EXPECT_EQ(differ, 0) << threads << " threads";
      EXPECT_LT(worst, 1e-13) << threads << " threads";
    }
  }
}

// The update on several threads (the column gather, the rank update and
// the products shared out by rows, S^-1 and the chi-square formed beside
// the rank update, W in a block of its own) gives the one-thread result to
// rounding; the gain in G's own storage gives the bits of the gain in its
// own. Some parameters have no covariance with those observed (their rows
// of G are zero), so that the rows of G that are kept move up and the
// gain's rows move back down.
TEST(KalmanUpdate, SameOnOneAndSeveralThreads) {
  const int np = 700, no = 90;  // S formed in several stretches from 64 observations on
  std::mt19937 rng(43);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto quiet = [](int j) { return j % 7 == 3 || j > 650; };  // parameter j (1-based) unobserved, uncorrelated
  Vec p0 = pack(np, random_spd_lowrank(np, 15, rng, 1.0));
  for (int j = 1; j <= np; ++j)
    for (int i = 1; i < j; ++i)
      if (quiet(i) || quiet(j)) p0[klib::packed_index(i, j)] = 0.0;
  Rows a = random_rows(no, np, rng, 4);
  for (int& c : a.idx)
    if (quiet(c)) c = c > 650 ? c - 100 : c - 1;
  Vec r(no), x0(np), y0(no);
  for (int k = 0; k < no; ++k) r[k] = 0.05 + 0.01 * k;
  for (auto& v : x0) v = u(rng);
  for (auto& v : y0) v = u(rng);
  struct Out {
    Vec x, p, k, s;
    double chi = 0.0;
  };
  enum class Gain { own, in_g, none };
  auto run = [&](int threads, Gain gain) {
    klib::blas_threads(threads);
    Out o{x0, p0, Vec(static_cast<size_t>(np) * no), {}};
    Vec y = y0, s(klib::packed_size(no)), work(np), g(static_cast<size_t>(np) * no);
    if (gain == Gain::own) klib::kal_sln_indx(no, np, a.val, o.x, y, r, o.p, s, work, g, o.k, o.chi, 0, a.num, a.idx);
    if (gain == Gain::in_g) {
      klib::kal_sln_indx(no, np, a.val, o.x, y, r, o.p, s, work, g, g, o.chi, 0, a.num, a.idx);
      o.k = g;
    }
    if (gain == Gain::none) klib::kal_sln_ind1(no, np, a.val, o.x, y, r, o.p, s, work, g, o.chi, 0, a.num, a.idx);
    klib::blas_threads(1);
    o.s = s;
    return o;
  };
  auto rel = [](double a, double b) { return std::fabs(a - b) / (1.0 + std::fabs(b)); };
  for (Gain gain : {Gain::own, Gain::in_g, Gain::none}) {
    const char* tag = gain == Gain::own ? "kal_sln_indx" : gain == Gain::in_g ? "gain in G" : "kal_sln_ind1";
    const Out one = run(1, gain), several = run(4, gain);
    EXPECT_NEAR(several.chi, one.chi, 1e-12 * one.chi) << tag;
    double worst = 0.0;
    for (int i = 0; i < np; ++i) worst = std::max(worst, rel(several.x[i], one.x[i]));
    for (size_t t = 0; t < p0.size(); ++t) worst = std::max(worst, rel(several.p[t], one.p[t]));
    for (size_t t = 0; gain != Gain::none && t < one.k.size(); ++t) worst = std::max(worst, rel(several.k[t], one.k[t]));
    EXPECT_LT(worst, 1e-12) << tag;
    // S^-1 comes back in s.
    double worst_s = 0.0;
    for (size_t t = 0; t < one.s.size(); ++t) worst_s = std::max(worst_s, rel(several.s[t], one.s[t]));
    EXPECT_LT(worst_s, 1e-12) << tag;
    // The quiet parameters keep their state, variance and zero gain.
    for (const Out* o : {&one, &several})
      for (int j = 1; j <= np; ++j)
        if (quiet(j)) {
          EXPECT_EQ(o->x[j - 1], x0[j - 1]) << tag << " x " << j;
          EXPECT_EQ(o->p[klib::packed_index(j, j)], p0[klib::packed_index(j, j)]) << tag << " P " << j;
          for (int k = 0; gain != Gain::none && k < no; ++k)
            EXPECT_EQ(o->k[static_cast<size_t>(j - 1) * no + k], 0.0) << tag << " K " << j;
        }
  }
  for (int threads : {1, 4}) {
    const Out own = run(threads, Gain::own), in_g = run(threads, Gain::in_g);
    EXPECT_EQ(in_g.x, own.x) << threads;
    EXPECT_EQ(in_g.p, own.p) << threads;
    EXPECT_EQ(in_g.k, own.k) << threads;
    EXPECT_EQ(in_g.chi, own.chi) << threads;
  }
}

// The times of the update's steps, where asked for, are only added to: the
// results stay the same to the bit, on one thread and on several.
TEST(KalmanUpdate, TimesAskedForLeaveTheResults) {
  const int np = 600, no = 40;
  std::mt19937 rng(47);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const Vec p0 = pack(np, random_spd_lowrank(np, 12, rng, 1.0));
  const Rows a = random_rows(no, np, rng, 4);
  Vec r(no), x0(np), y0(no);
  for (int k = 0; k < no; ++k) r[k] = 0.05 + 0.01 * k;
  for (auto& v : x0) v = u(rng);
  for (auto& v : y0) v = u(rng);
  for (int threads : {1, 4})
    for (bool gain : {true, false}) {
      klib::UpdateTimes times;
      auto run = [&](klib::UpdateTimes* t) {
        klib::blas_threads(threads);
        Vec x = x0, y = y0, p = p0, s(klib::packed_size(no)), work(np), g(static_cast<size_t>(np) * no);
        double chi = 0.0;
        if (gain) klib::kal_sln_indx(no, np, a.val, x, y, r, p, s, work, g, g, chi, 0, a.num, a.idx, t);
        else EXPECT_EQ(klib::kal_st_sln1(no, np, a.val, x, y0, r, p, s, work, g, chi, 0, a.num, a.idx, t), 1);
        klib::blas_threads(1);
        x.push_back(chi);
        x.insert(x.end(), p.begin(), p.end());
        return x;
      };
      const Vec plain = run(nullptr), timed = run(&times);
      EXPECT_EQ(timed, plain) << threads << " threads, gain " << gain;
      const double once = times.gather;
      EXPECT_GE(once, 0.0);
      EXPECT_EQ(run(&times), plain);
      EXPECT_GE(times.gather, once);
    }
}

TEST(PropSln, IdentityModeThreeAndGroupedStepFloor) {
  const int n = 6;
  std::mt19937 rng(2);
  const Vec p0 = pack(n, random_spd_full(n, rng, 1.0));
  IVec num(n, 1), idx(n);
  Vec val(n, 1.0);
  for (int j = 0; j < n; ++j) idx[j] = j + 1;
  Vec x = {1, 2, 3, 4, 5, 6}, p = p0, pwork(p.size()), xwork(n), dt(n, 0.01);
  klib::prop_sln(n, x, p, val, {}, pwork, xwork, dt, 3, 1, num, idx, 3);
  EXPECT_EQ(x, (Vec{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p, p0);

  // Grouped noise with dt 0.01: the last nfix = 3 parameters take the step
  // 0.05 (single precision) when flag is set; with flag 0 all take 0.01.
  // Group 1 has a zero q element (1,2) and, with flag set, is skipped where
  // its diagonal element is zero (column 3: q(3,3) = 0).
  const Vec q = {1, 0, 2, 3, 4, 0, 1, 2, 3, 4, 5, 6};
  const double f = static_cast<double>(0.05f);
  ASSERT_EQ(f, 0.05000000074505806);
  struct Case {
    int flag;
    double step_fix;
  };
  for (const Case cs : {Case{1, f}, Case{0, 0.01}}) {
    Vec pz(p0.size(), 0.0), pw(pz.size()), xz(n, 0.0), xwz(n);
    klib::prop_sln(n, xz, pz, val, q, pw, xwz, dt, 1, 0, num, idx, 3);  // flag 0: noise only
    Vec pf1(p0.size(), 0.0);
    klib::prop_sln(n, xz, pf1, val, q, pw, xwz, dt, 1, cs.flag, num, idx, 3);
    Vec want(p0.size(), 0.0);
    for (int j = 1; j <= n; ++j) {
      const int c = (j - 1) / 3, l = (j - 1) % 3 + 1;
      const double s = j > 3 ? cs.step_fix : 0.01;
      if (cs.flag && q[6 * c + l * (l + 1) / 2 - 1] == 0.0) continue;
      for (int k = 1; k <= l; ++k) want[klib::packed_index(3 * c + k, j)] += s * q[6 * c + l * (l - 1) / 2 + k - 1];
    }
    for (size_t t = 0; t < want.size(); ++t) EXPECT_DOUBLE_EQ(pf1[t], want[t]) << "flag " << cs.flag << " at " << t;
  }
}

// ---------------------------------------------------------------- index rows checked

// An entry with column 0 adds nothing: every routine gives what it gives
// for the rows without that entry.
TEST(IndexRows, ColumnZeroEntriesAddNothing) {
  std::mt19937 rng(8);
  const int np = 9, no = 4;
  const Vec p0 = pack(np, random_spd_full(np, rng, 1.0));
  // Rows: {2, 0, 5}, {0}, {7, 1}, {3}; without the zeros: {2, 5}, {}, {7, 1}, {3}.
  const IVec num0 = {3, 1, 2, 1}, idx0 = {2, 0, 5, 0, 7, 1, 3};
  const Vec val0 = {0.5, 9.0, -1.0, 4.0, 2.0, 0.3, 1.5};
  const IVec num1 = {2, 0, 2, 1}, idx1 = {2, 5, 7, 1, 3};
  const Vec val1 = {0.5, -1.0, 2.0, 0.3, 1.5};
  const Vec x0 = {1, 2, 3, 4, 5, 6, 7, 8, 9}, y0 = {1, -1, 2, 0.5}, r = {0.5, 1.0, 0.7, 0.2};
  for (int variant : {0, 1}) {
    Vec x[2] = {x0, x0}, y[2] = {y0, y0}, p[2] = {p0, p0};
    double chi[2] = {0.0, 0.0};
    for (int c = 0; c < 2; ++c) {
      Vec s(klib::packed_size(no)), work(np), g(np * no), k(np * no);
      const IVec& num = c == 0 ? num0 : num1;
      const IVec& idx = c == 0 ? idx0 : idx1;
      const Vec& val = c == 0 ? val0 : val1;
      if (variant == 0) klib::kal_sln_indx(no, np, val, x[c], y[c], r, p[c], s, work, g, k, chi[c], 0, num, idx);
      else klib::kal_sln_ind1(no, np, val, x[c], y[c], r, p[c], s, work, g, chi[c], 0, num, idx);
    }
    EXPECT_EQ(x[0], x[1]) << variant;
    EXPECT_EQ(y[0], y[1]) << variant;
    EXPECT_EQ(p[0], p[1]) << variant;
    EXPECT_EQ(chi[0], chi[1]) << variant;
  }
  Vec s0(klib::packed_size(no)), s1(s0.size()), work(np);
  klib::atwa_indx(no, np, val0, p0, s0, work, num0, idx0);
  klib::atwa_indx(no, np, val1, p0, s1, work, num1, idx1);
  EXPECT_EQ(s0, s1);
  // prop_sln: a transition of 4 parameters whose rows hold column-0 entries.
  const IVec pnum0 = {2, 1, 2, 1}, pidx0 = {1, 0, 2, 0, 3, 4}, pnum1 = {1, 1, 1, 1}, pidx1 = {1, 2, 3, 4};
  const Vec pval0 = {1.0, 5.0, 1.0, 2.0, 0.5, 1.0}, pval1 = {1.0, 1.0, 0.5, 1.0};
  const Vec pp4 = pack(4, random_spd_full(4, rng, 1.0));
  Vec xa = {1, 2, 3, 4}, xb = xa, pa = pp4, pb = pp4, pw(pp4.size()), xw(4), dt(4, 1.0), q(4, 0.1);
  klib::prop_sln(4, xa, pa, pval0, q, pw, xw, dt, 0, 1, pnum0, pidx0, 0);
  klib::prop_sln(4, xb, pb, pval1, q, pw, xw, dt, 0, 1, pnum1, pidx1, 0);
  EXPECT_EQ(xa, xb);
  EXPECT_EQ(pa, pb);
}

// Column numbers outside the state, negative counts and arrays shorter than
// the sizes say stop the run with a message naming the routine; nothing
// outside the arrays is read.
TEST(IndexRows, ViolationsStopWithAMessage) {
  const int np = 3;
  const Vec p = {2, 0.1, 2, 0.1, 0.1, 2};
  struct Case {
    const char* what;
    IVec num, idx;
    Vec val;
    size_t psize;
    const char* message;
  };
  const Case cases[] = {
      {"column above npar", {1, 1}, {2, 4}, {1, 1}, 6, " kal: index row 2, entry 1: column 4 is outside 1..3"},
      {"negative column", {2}, {1, -1}, {1, 1}, 6, " kal: index row 1, entry 2: column -1 is outside 1..3"},
      {"negative count", {1, -1}, {1}, {1}, 6, " kal: index row 2 has a negative count -1"},
      {"idx shorter than the counts", {2, 2}, {1, 2, 3}, {1, 1, 1, 1}, 6, " kal: idx holds 3 values, 4 needed"},
      {"val shorter than the counts", {1, 1}, {1, 2}, {1}, 6, " kal: val holds 1 values, 2 needed"},
      {"P shorter than packed npar", {1, 1}, {1, 2}, {1, 1}, 5, " kal: P holds 5 values, 6 needed"},
  };
  for (const auto& cs : cases)
    for (int variant : {0, 1}) {
      const int no = static_cast<int>(cs.num.size());
      Vec x(np, 1.0), y(no, 1.0), r(no, 1.0), pp(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(cs.psize));
      Vec s(klib::packed_size(no)), work(np), g(np * no), k(np * no);
      double chi = 0.0;
      const std::string msg = stop_message([&] {
        if (variant == 0) klib::kal_sln_indx(no, np, cs.val, x, y, r, pp, s, work, g, k, chi, 0, cs.num, cs.idx);
        else klib::kal_sln_ind1(no, np, cs.val, x, y, r, pp, s, work, g, chi, 0, cs.num, cs.idx);
      });
      std::string want = cs.message;
      want.replace(1, 3, variant == 0 ? "kal_sln_indx" : "kal_sln_ind1");
      EXPECT_EQ(msg, want) << cs.what;
      EXPECT_EQ(x, Vec(np, 1.0)) << cs.what;  // nothing changed
      EXPECT_EQ(y, Vec(no, 1.0)) << cs.what;
    }
  // The other routines taking index rows.
  Vec s(3), work(np), g(np * 2), pw(6), xw(np), dt(np, 1.0), q(np, 0.1), x(np, 1.0), pp = p;
  EXPECT_EQ(stop_message([&] { klib::atwa_indx(2, np, Vec{1, 1}, p, s, work, IVec{1, 1}, IVec{3, 4}); }),
            " atwa_indx: index row 2, entry 1: column 4 is outside 1..3");
  Vec s2(2);
  EXPECT_EQ(stop_message([&] { klib::atwa_indx(2, np, Vec{1, 1}, p, s2, work, IVec{1, 1}, IVec{1, 2}); }),
            " atwa_indx: S holds 2 values, 3 needed");
  EXPECT_EQ(stop_message([&] {
              klib::prop_sln(np, x, pp, Vec{1, 1, 1}, q, pw, xw, dt, 0, 1, IVec{1, 1, 1}, IVec{1, 2, 5}, 0);
            }),
            " prop_sln: index row 3, entry 1: column 5 is outside 1..3");
  EXPECT_EQ(stop_message([&] {
              klib::prop_sln(np, x, pp, Vec{1, 1, 1}, Vec(5, 0.1), pw, xw, dt, 1, 1, IVec{1, 1, 1}, IVec{1, 2, 3}, 0);
            }),
            " prop_sln: q holds 5 values, 6 needed");
  EXPECT_EQ(x, Vec(np, 1.0));
  EXPECT_EQ(pp, p);
  EXPECT_EQ(stop_message([&] { klib::axb_s_indx(np, np, 2, p, Vec{1, 1}, g, 1, IVec{1, 1}, IVec{1, 4}); }),
            " axb_s_indx: index row 2, entry 1: column 4 is outside 1..3");
  // axb_s_indx passes over every column below 1, negative ones included.
  Vec g1(np);
  klib::axb_s_indx(np, np, 1, p, Vec{5.0, 1.0}, g1, 1, IVec{2}, IVec{-2, 3});
  EXPECT_EQ(g1, (Vec{0.1, 0.1, 2}));
}

}  // namespace

namespace {

// The residual-given updates against the same dense formulas, with the
// residual formed by the caller (random_rows' first row is empty).
TEST(KalmanGivenResidual, AgreesWithDenseFormulas) {
  const UpdateCase cases[] = {{1, 1, 0}, {6, 4, 1}, {35, 12, 0}, {60, 20, 1}};
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const auto& cs : cases) {
    const int np = cs.npar, no = cs.nobs;
    const Vec pf = random_spd_full(np, rng, 1.0);
    const Rows a = random_rows(no, np, rng, 5);
    Vec rfull(static_cast<size_t>(no) * no, 0.0), r;
    if (cs.fullr) {
      rfull = random_spd_full(no, rng, 0.5);
      r = pack(no, rfull);
    } else {
      for (int k = 0; k < no; ++k) r.push_back(rfull[k * no + k] = 0.2 + 0.03 * k);
    }
    Vec x(np), y(no);
    for (auto& v : x) v = u(rng);
    for (auto& v : y) v = u(rng);
    const DenseUpdate d = dense_update(np, no, pf, a.dense, rfull, x, y);
    for (int variant : {0, 1}) {
      Vec xv = x, pv = pack(np, pf), sv(klib::packed_size(no)), work(std::max(no, np));
      Vec g(static_cast<size_t>(np) * no), k(static_cast<size_t>(np) * no);
      const Vec resid = d.resid;
      double chi = 2.0;
      const int st = variant == 0
                         ? klib::kal_st_sln(no, np, a.val, xv, resid, r, pv, sv, work, g, k, chi, cs.fullr, a.num, a.idx)
                         : klib::kal_st_sln1(no, np, a.val, xv, resid, r, pv, sv, work, g, chi, cs.fullr, a.num, a.idx);
      const std::string tag = "npar " + std::to_string(np) + " variant " + std::to_string(variant);
      EXPECT_EQ(st, 1) << tag;
      EXPECT_NEAR(chi, 2.0 + d.chi, 1e-9 * (2.0 + d.chi)) << tag;
      for (int i = 0; i < np; ++i) EXPECT_NEAR(xv[i], d.xw[i], 1e-10) << tag;
      const Vec pwp = pack(np, d.pw);
      for (size_t t = 0; t < pwp.size(); ++t) EXPECT_NEAR(pv[t], pwp[t], 1e-10) << tag << " at " << t;
      const Vec sinvp = pack(no, d.sinv);
      for (size_t t = 0; t < sinvp.size(); ++t) EXPECT_NEAR(sv[t], sinvp[t], 1e-10 * std::fabs(sinvp[t]) + 1e-12);
    }
  }
}

// fullR 0 and 1 with the same diagonal give the same update; the residual
// is never formed again from the state (a residual of 0 on a state far from
// the observation leaves x as it is).
TEST(KalmanGivenResidual, DiagonalAsPackedAndResidualTakenAsGiven) {
  const IVec num = {2, 1}, idx = {1, 2, 2};
  const Vec val = {1.0, 1.0, 2.0}, rdiag = {0.5, 0.25}, rpacked = {0.5, 0.0, 0.25};
  const Vec resid = {0.0, 0.0};
  const Vec p0 = {2.0, 0.3, 1.0};
  Vec out[2][2];
  for (int fullr : {0, 1}) {
    Vec x = {100.0, -50.0}, p = p0, s(3), work(2), g(4), k(4);
    double chi = 0.0;
    EXPECT_EQ(klib::kal_st_sln(2, 2, val, x, resid, fullr ? rpacked : rdiag, p, s, work, g, k, chi, fullr, num, idx),
              1);
    EXPECT_EQ(chi, 0.0);
    EXPECT_EQ(x, (Vec{100.0, -50.0}));
    out[fullr][0] = x;
    out[fullr][1] = p;
  }
  for (size_t t = 0; t < 3; ++t) EXPECT_NEAR(out[0][1][t], out[1][1][t], 1e-15);
}

// Singular A P A' + R: 130 with x, P and chi untouched and the
// factorisation's message; an unscalable diagonal stops as kord's update.
TEST(KalmanGivenResidual, SingularReturns130AndIllDiagonalStops) {
  for (int variant : {0, 1}) {
    const IVec num = {1, 1}, idx = {1, 1};
    const Vec val = {1.0, 1.0}, r = {0.0, 0.0}, resid = {0.3, -0.2};
    Vec x = {1.5}, p = {4.0}, s(3), work(2), g(2), k(2);
    double chi = 7.0;
    CoutCapture cap;
    const int st = variant == 0 ? klib::kal_st_sln(2, 1, val, x, resid, r, p, s, work, g, k, chi, 0, num, idx)
                                : klib::kal_st_sln1(2, 1, val, x, resid, r, p, s, work, g, chi, 0, num, idx);
    EXPECT_EQ(st, 130);
    EXPECT_EQ(x, Vec{1.5});
    EXPECT_EQ(p, Vec{4.0});
    EXPECT_EQ(chi, 7.0);
    EXPECT_NE(cap.text().find("Matrix is algorithmically not positive definite"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("Stop due to"), std::string::npos);
  }
  for (int variant : {0, 1}) {
    const IVec num = {0}, idx;
    const Vec val, r = {0.0}, resid = {1.0};
    Vec x = {1.0}, p = {1.0}, s(1), work(1), g(1), k(1);
    double chi = 0.0;
    CoutCapture cap;
    try {
      if (variant == 0) klib::kal_st_sln(1, 1, val, x, resid, r, p, s, work, g, k, chi, 0, num, idx);
      else klib::kal_st_sln1(1, 1, val, x, resid, r, p, s, work, g, chi, 0, num, idx);
      ADD_FAILURE() << "no stop";
    } catch (const klib::Stop& st) {
      EXPECT_NE(st.status, 0);
    }
    EXPECT_NE(cap.text().find(" ill-diagonal term at:"), std::string::npos) << cap.text();
    EXPECT_NE(cap.text().find(" Stop due to ill_conditioned matrix!!!"), std::string::npos) << cap.text();
  }
}

// On several threads the inverse of the block's own covariance is formed
// on a helper thread beside the gather of G: its failures (a singular
// A P A' + R, an unscalable diagonal) give the same status, messages and
// stop as on one thread, on the calling thread, with x and P untouched where
// the update returns.
TEST(KalmanUpdate, FailuresOfTheInverseSameOnSeveralThreads) {
  const int np = 600;
  Vec p0(klib::packed_size(np), 0.0);
  for (int j = 1; j <= np; ++j) p0[klib::packed_index(j, j)] = 1.0 + 0.001 * j;
  struct Case {
    const char* what;
    IVec num, idx;
    Vec val, r;
    bool returns;  // kal_st_sln, which returns 130, or kal_sln_indx, which stops
  } cases[] = {
      {"singular, returned", {1, 1}, {300, 300}, {1.0, 1.0}, {0.0, 0.0}, true},
      {"singular, stopped", {1, 1}, {300, 300}, {1.0, 1.0}, {0.0, 0.0}, false},
      {"ill diagonal", {0, 1}, {7}, {1.0}, {0.0, 0.1}, false},
  };
  struct Out {
    std::string text, stop;
    int status = 0;
    Vec x, p;
  };
  for (const Case& c : cases) {
    auto run = [&](int threads) {
      const int no = static_cast<int>(c.num.size());
      Out o{{}, {}, 0, Vec(np, 0.5), p0};
      Vec y(no, 0.25), s(klib::packed_size(no)), work(np), g(static_cast<size_t>(np) * no),
          k(static_cast<size_t>(np) * no);
      double chi = 0.0;
      klib::blas_threads(threads);
      {
        CoutCapture cap;
        try {
          if (c.returns)
            o.status = klib::kal_st_sln(no, np, c.val, o.x, y, c.r, o.p, s, work, g, k, chi, 0, c.num, c.idx);
          else
            klib::kal_sln_indx(no, np, c.val, o.x, y, c.r, o.p, s, work, g, k, chi, 0, c.num, c.idx);
        } catch (const klib::Stop& st) {
          o.stop = st.message;
          o.status = st.status;
        }
        o.text = cap.text();
      }
      klib::blas_threads(1);
      return o;
    };
    const Out one = run(1), several = run(4);
    EXPECT_EQ(several.text, one.text) << c.what;
    EXPECT_EQ(several.stop, one.stop) << c.what;
    EXPECT_EQ(several.status, one.status) << c.what;
    EXPECT_NE(one.text.find(c.returns || c.num[0] == 1 ? "not positive definite" : "ill-diagonal"), std::string::npos)
        << c.what << ": " << one.text;
    if (c.returns) {
      EXPECT_EQ(one.status, 130) << c.what;
      EXPECT_EQ(several.x, Vec(np, 0.5)) << c.what;
      EXPECT_EQ(several.p, p0) << c.what;
    } else {
      EXPECT_NE(one.status, 0) << c.what;
      EXPECT_NE(one.text.find(" Stop due to ill_conditioned matrix!!!"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
