#include "lib/deferred_cov.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lib/kalman.hpp"
#include "lib/matrix.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/dense.hpp"
#include "tests/support/lapack.hpp"
#include "tests/support/packed.hpp"

namespace {

using testsupport::pack;
using Vec = std::vector<double>;
using IVec = std::vector<int>;

using testsupport::inverse;
using testsupport::mul;
using testsupport::random_spd_full;
using testsupport::transpose;

// A network of `sites` sites of six parameters (position x, y, z, then the
// velocities), then `extra` parameters of their own (a frame term with noise,
// a parameter that never moves): a step moves each position by dt times its
// velocity and adds the noise q dt to each position's 3 x 3 block and to the
// first extra parameter.
struct Net {
  int sites, extra, n;
  explicit Net(int s, int e) : sites(s), extra(e), n(6 * s + e) {}

  void step(double dt, IVec& num, IVec& idx, Vec& val, std::vector<klib::CovEntry>& noise, Vec& phi) const {
    num.clear();
    idx.clear();
    val.clear();
    noise.clear();
    phi.assign(static_cast<size_t>(n) * n, 0.0);
    for (int i = 1; i <= n; ++i) {
      const int s = (i - 1) / 6, c = (i - 1) % 6;
      const bool pos = i <= 6 * sites && c < 3;
      num.push_back(pos ? 2 : 1);
      idx.push_back(i);
      val.push_back(1.0);
      phi[(i - 1) * n + (i - 1)] = 1.0;
      if (pos) {
        idx.push_back(6 * s + c + 4);
        val.push_back(dt);
        phi[(i - 1) * n + (6 * s + c + 3)] = dt;
      }
    }
    for (int s = 0; s < sites; ++s)
      for (int j = 1; j <= 3; ++j)
        for (int k = 1; k <= j; ++k) noise.push_back({6 * s + k, 6 * s + j, std::fabs(dt) * (k == j ? 1e-4 : 2e-5 * (s + 1))});
    if (extra > 0) noise.push_back({6 * sites + 1, 6 * sites + 1, 3e-3});
  }

  // The step as step() gives it, the dense covariance pf (n x n) taken through it.
  void dense_step(double dt, Vec& pf, IVec& num, IVec& idx, Vec& val, std::vector<klib::CovEntry>& noise,
                  Vec& phi) const {
    step(dt, num, idx, val, noise, phi);
    pf = mul(n, n, n, mul(n, n, n, phi, pf), transpose(n, n, phi));
    for (const klib::CovEntry& e : noise) {
      pf[(e.i - 1) * n + (e.j - 1)] += e.v;
      if (e.i != e.j) pf[(e.j - 1) * n + (e.i - 1)] += e.v;
    }
  }
};

double scale_of(const Vec& a) {
  double m = 0.0;
  for (const double v : a) m = std::max(m, std::fabs(v));
  return m;
}

// Every true element against the dense reference.
void expect_true(const klib::DeferredCov& dc, const Vec& p, int n, const Vec& want, const char* where) {
  const double tol = 1e-13 * scale_of(want);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      ASSERT_NEAR(dc.value(p, i, j), want[(i - 1) * n + (j - 1)], tol) << where << " (" << i << ", " << j << ")";
}

// Index rows as a dense nobs x n matrix (column-0 entries left out).
Vec dense_rows(int n, int nobs, const IVec& num, const IVec& idx, const Vec& val) {
  Vec a(static_cast<size_t>(nobs) * n, 0.0);
  for (int row = 0, e = 0; row < nobs; ++row)
    for (int t = 0; t < num[row]; ++t, ++e)
      if (idx[e] >= 1) a[row * n + idx[e] - 1] += val[e];
  return a;
}

// The dense reference update of the true covariance pf and state xf by the
// rows a with the observation covariance rf (nobs x nobs); returns the
// residual y - a xf before it.
Vec dense_update(int n, int nobs, const Vec& a, const Vec& rf, const Vec& y, Vec& pf, Vec& xf) {
  Vec sf = mul(nobs, n, nobs, mul(nobs, n, n, a, pf), transpose(nobs, n, a));
  for (int t = 0; t < nobs * nobs; ++t) sf[t] += rf[t];
  const Vec kf = mul(n, nobs, nobs, mul(n, n, nobs, pf, transpose(nobs, n, a)), inverse(nobs, sf));
  Vec resid = y;
  const Vec ax = mul(nobs, n, 1, a, xf);
  for (int t = 0; t < nobs; ++t) resid[t] -= ax[t];
  const Vec dx = mul(n, nobs, 1, kf, resid);
  for (int i = 0; i < n; ++i) xf[i] += dx[i];
  const Vec kap = mul(n, nobs, n, kf, mul(nobs, n, n, a, pf));
  for (size_t t = 0; t < pf.size(); ++t) pf[t] -= kap[t];
  return resid;
}

// Steps held back over sites, some brought current for an update on their
// columns, then everything: the true covariance and state agree with the
// eager dense propagation and update at every stage.
TEST(DeferredCov, HeldStepsUpdatesAndBringingCurrentAgreeWithEagerDense) {
  const Net net(3, 2);
  const int n = net.n;
  std::mt19937 rng(58);
  Vec pf = random_spd_full(n, rng, 1.0);
  Vec p = pack(n, pf);
  Vec x(n), xwork(n);
  for (int i = 0; i < n; ++i) x[i] = 0.1 * (i + 1);
  klib::DeferredCov dc;
  EXPECT_TRUE(dc.empty());
  IVec num, idx;
  Vec val, phi;
  std::vector<klib::CovEntry> noise;

  // Dense eager step of the reference.
  const auto eager = [&](double dt) {
    net.dense_step(dt, pf, num, idx, val, noise, phi);
  };
  const auto held_step = [&](double dt) {
    eager(dt);
    ASSERT_TRUE(dc.defer(n, num, idx, val, noise));
    klib::prop_state(n, x, xwork, val, num, idx);
  };

  Vec xf = x;  // the reference state
  for (const double dt : {0.25, -0.1, 1.5}) {
    held_step(dt);
    xf = mul(n, n, 1, phi, xf);
  }
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xf[i], 1e-14);
  EXPECT_TRUE(dc.held(1));
  EXPECT_TRUE(dc.held(6 * net.sites + 1));    // the noise of the frame term
  EXPECT_FALSE(dc.held(6 * net.sites + 2));   // never moved, no noise
  expect_true(dc, p, n, pf, "after three steps");

  // An update observing site 2's position (x, y, z) and the frame term.
  const int nobs = 3;
  const IVec cols{7, 8, 9, 6 * net.sites + 1};
  dc.bring_current(cols, p);
  for (const int c : {7, 8, 9, 10, 11, 12, 6 * net.sites + 1}) EXPECT_FALSE(dc.held(c));
  EXPECT_TRUE(dc.held(1));
  for (int i = 1; i <= n; ++i)
    for (const int c : {7, 10, 6 * net.sites + 1}) {
      // Rows of parameters brought current against held ones still go through D.
      if (dc.held(i)) continue;
      EXPECT_NEAR(p[klib::packed_index_sym(i, c)], pf[(i - 1) * n + (c - 1)], 1e-13 * scale_of(pf));
    }
  expect_true(dc, p, n, pf, "after bringing site 2 current");

  IVec anum{2, 2, 2};
  IVec aidx{7, 6 * net.sites + 1, 8, 6 * net.sites + 1, 9, 6 * net.sites + 1};
  Vec aval{1.0, 0.5, 1.0, -0.5, 1.0, 0.25};
  Vec y{0.9, 1.1, 1.2};
  Vec r = pack(nobs, Vec{0.04, 0.01, 0.0, 0.01, 0.05, 0.0, 0.0, 0.0, 0.03});
  Vec s(6), work(n), g(static_cast<size_t>(n) * nobs), k(g.size());
  double chi = 0.0;
  // The dense reference update on the true P and x.
  const Vec rf{0.04, 0.01, 0.0, 0.01, 0.05, 0.0, 0.0, 0.0, 0.03};
  dense_update(n, nobs, dense_rows(n, nobs, anum, aidx, aval), rf, y, pf, xf);

  const Vec x_old = x;
  klib::kal_sln_indx(nobs, n, aval, x, y, r, p, s, work, g, k, chi, 1, anum, aidx);
  dc.correct_state(x_old, x);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xf[i], 1e-12) << i + 1;
  expect_true(dc, p, n, pf, "after the update");

  // Further steps on the updated state, then everything current: the stored
  // covariance is the true one.
  for (const double dt : {0.5, 0.75}) {
    held_step(dt);
    xf = mul(n, n, 1, phi, xf);
  }
  expect_true(dc, p, n, pf, "after two more steps");
  dc.bring_all_current(p);
  EXPECT_TRUE(dc.empty());
  const Vec want = pack(n, pf);
  for (size_t t = 0; t < p.size(); ++t) EXPECT_NEAR(p[t], want[t], 1e-13 * scale_of(pf)) << t;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xf[i], 1e-12) << i + 1;
}

// An update on the stored covariance with its design taken there (no
// parameter brought current) is the update on the true covariance: held
// steps with noise, an update observing held sites with the rows as given,
// more steps and a second update, then everything current, against the
// eager dense propagation and update at every stage.
TEST(DeferredCov, UpdateWithStoredDesignAgreesWithEagerDense) {
  const Net net(3, 2);
  const int n = net.n;
  std::mt19937 rng(62);
  Vec pf = random_spd_full(n, rng, 1.0);
  Vec p = pack(n, pf);
  Vec x(n), xwork(n);
  for (int i = 0; i < n; ++i) x[i] = 0.1 * (i + 1);
  Vec xf = x;
  klib::DeferredCov dc;
  IVec num, idx;
  Vec val, phi;
  std::vector<klib::CovEntry> noise;
  const auto held_step = [&](double dt) {
    net.dense_step(dt, pf, num, idx, val, noise, phi);
    xf = mul(n, n, 1, phi, xf);
    ASSERT_TRUE(dc.step(n, p, {}, xwork, num, idx, val, noise));
    klib::prop_state(n, x, xwork, val, num, idx);
  };
  // Rows on site 1's x and y (once with its velocity too) and site 3's z,
  // a column-0 entry, and the frame term.
  const int f = 6 * net.sites + 1;
  const IVec anum{3, 2, 2};
  const IVec aidx{1, 4, 0, 2, f, 15, 1};
  const Vec aval{1.0, 0.3, 9.0, 1.0, -0.5, 1.0, 0.25};
  const Vec rdiag{0.04, 0.05, 0.03};
  const int nobs = 3;
  const Vec a = dense_rows(n, nobs, anum, aidx, aval);
  Vec rf(nobs * nobs, 0.0);
  for (int t = 0; t < nobs; ++t) rf[t * nobs + t] = rdiag[t];

  const auto update = [&](const Vec& y, const char* where) {
    const Vec resid = dense_update(n, nobs, a, rf, y, pf, xf);
    // The residual of the rows as given; the update with the rows taken to
    // the stored covariance adds its change to a zero state, which is then
    // taken through D.
    klib::IndexRows st;
    dc.stored_design(nobs, anum, aidx, aval, p, {}, st);
    EXPECT_TRUE(dc.held(1)) << where;  // nothing brought current
    Vec r = y;
    klib::kal_residual(nobs, aval, x, r, anum, aidx);
    for (int t = 0; t < nobs; ++t) EXPECT_NEAR(r[t], resid[t], 1e-13) << where;
    Vec s(klib::packed_size(nobs)), work(n), g(static_cast<size_t>(n) * nobs), dx(n, 0.0);
    double chi = 0.0;
    ASSERT_EQ(klib::kal_st_sln1(nobs, n, st.val, dx, r, rdiag, p, s, work, g, chi, 0, st.num, st.idx), 1);
    dc.apply_change(dx, x);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], xf[i], 1e-12) << where << " x " << i + 1;
    expect_true(dc, p, n, pf, where);
  };

  for (const double dt : {0.25, -0.1, 1.5}) held_step(dt);
  update(Vec{0.9, 1.1, 1.2}, "first update");
  for (const double dt : {0.5, 2.0}) held_step(dt);
  update(Vec{1.3, 0.2, -0.4}, "second update");
  dc.bring_all_current(p);
  EXPECT_TRUE(dc.empty());
  const Vec want = pack(n, pf);
  for (size_t t = 0; t < p.size(); ++t) EXPECT_NEAR(p[t], want[t], 1e-13 * scale_of(pf)) << t;
}

// Rows taken to the stored covariance: entries on a held parameter become
// its row of D, entries on one column summed in the order they first
// appear; a group with a parameter that may not be used is brought current
// and its entries kept; nothing held: the rows as given.
TEST(DeferredCov, StoredDesignRows) {
  const Net net(2, 0);
  const int n = net.n;
  std::mt19937 rng(5);
  Vec p = pack(n, random_spd_full(n, rng, 1.0));
  klib::DeferredCov dc;
  klib::IndexRows st;
  const IVec anum{3, 1};
  const IVec aidx{1, 4, 7, 0};
  const Vec aval{2.0, 0.5, 1.0, 3.0};
  dc.stored_design(2, anum, aidx, aval, p, {}, st);
  EXPECT_EQ(st.num, anum);
  EXPECT_EQ(st.idx, aidx);
  EXPECT_EQ(st.val, aval);

  IVec num, idx;
  Vec val, phi, xwork(n);
  std::vector<klib::CovEntry> noise;
  for (const double dt : {0.5, 0.25}) {
    net.step(dt, num, idx, val, noise, phi);
    ASSERT_TRUE(dc.step(n, p, {}, xwork, num, idx, val, noise));
  }
  // D's rows of the sites' x: 1 on x, 0.75 on vx.
  dc.stored_design(2, anum, aidx, aval, p, {}, st);
  EXPECT_EQ(st.num, (IVec{4, 1}));
  EXPECT_EQ(st.idx, (IVec{1, 4, 7, 10, 0}));
  EXPECT_EQ(st.val, (Vec{2.0, 2.0 * 0.75 + 0.5, 1.0, 0.75, 3.0}));

  // A group whose D is near singular, or singular, is brought current
  // rather than have its noise folded through D's inverse: its rows stay
  // as given and the stored covariance is the true one.
  for (const double far : {1e9, 0.0}) {
    klib::DeferredCov d2;
    const int m = 2;
    // Row 1: x + far v (far 0: x itself dropped, a reset to v).
    const IVec tnum{2, 1};
    const IVec tidx{1, 2, 2};
    const Vec tval{far == 0.0 ? 0.0 : 1.0, far == 0.0 ? 1.0 : far, 1.0};
    const std::vector<klib::CovEntry> q{{1, 1, 0.5}};
    Vec p2 = pack(m, Vec{2.0, 0.3, 0.3, 1.0});
    Vec xw(m);
    ASSERT_TRUE(d2.step(m, p2, {}, xw, tnum, tidx, tval, q));
    ASSERT_TRUE(d2.held(1));
    const Vec truth{d2.value(p2, 1, 1), d2.value(p2, 1, 2), d2.value(p2, 2, 2)};
    d2.stored_design(1, IVec{1}, IVec{1}, Vec{1.0}, p2, {}, st);
    EXPECT_FALSE(d2.held(1)) << far;
    EXPECT_EQ(st.idx, (IVec{1})) << far;
    EXPECT_EQ(st.val, (Vec{1.0})) << far;
    EXPECT_NEAR(p2[0], truth[0], 1e-12 * std::fabs(truth[0])) << far;
    EXPECT_NEAR(p2[1], truth[1], 1e-12 * std::fabs(truth[0])) << far;
    EXPECT_NEAR(p2[2], truth[2], 1e-12 * std::fabs(truth[2])) << far;
  }

  // Site 2 (7..12) may not be used: brought current, its entry kept.
  IVec usable(n, 1);
  usable[10] = 0;
  const IVec bnum{2};
  const IVec bidx{8, 2};
  const Vec bval{1.0, 1.0};
  dc.stored_design(1, bnum, bidx, bval, p, usable, st);
  EXPECT_FALSE(dc.held(8));
  EXPECT_TRUE(dc.held(2));
  EXPECT_EQ(st.idx, (IVec{8, 2, 5}));
  EXPECT_EQ(st.val, (Vec{1.0, 1.0, 0.75}));
}

// Renumbering into a larger state (the stored covariance moved with the
// parameters, new ones placed between them) keeps what is held: the true
// covariance is the old one at the new numbers, and the new parameters'
// stored values as they are; numbers that do not increase stop the run.
TEST(DeferredCov, RenumberKeepsWhatIsHeld) {
  const Net net(2, 1);
  const int n = net.n;
  std::mt19937 rng(11);
  const Vec pf0 = random_spd_full(n, rng, 1.0);
  Vec p = pack(n, pf0);
  klib::DeferredCov dc;
  IVec num, idx;
  Vec val, phi, xwork(n);
  std::vector<klib::CovEntry> noise;
  Vec pf = pf0;
  for (const double dt : {0.5, 1.25}) {
    net.dense_step(dt, pf, num, idx, val, noise, phi);
    ASSERT_TRUE(dc.step(n, p, {}, xwork, num, idx, val, noise));
  }
  // Two new parameters: before the first one and after site 1.
  const int m = n + 2;
  IVec to(n);
  for (int i = 1; i <= n; ++i) to[i - 1] = i + (i > 6 ? 2 : 1);
  Vec q(klib::packed_size(m), 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) q[klib::packed_index(to[i - 1], to[j - 1])] = p[klib::packed_index(i, j)];
  q[klib::packed_index(1, 1)] = 2.0;
  q[klib::packed_index(8, 8)] = 3.0;
  dc.renumber(to, m);
  EXPECT_TRUE(dc.held(to[0]));
  EXPECT_FALSE(dc.held(1));
  Vec want(static_cast<size_t>(m) * m, 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) want[(to[i - 1] - 1) * m + (to[j - 1] - 1)] = pf[(i - 1) * n + (j - 1)];
  want[0] = 2.0;
  want[7 * m + 7] = 3.0;
  expect_true(dc, q, m, want, "renumbered");
  dc.bring_all_current(q);
  const Vec packed_want = pack(m, want);
  for (size_t t = 0; t < q.size(); ++t) EXPECT_NEAR(q[t], packed_want[t], 1e-13 * scale_of(want)) << t;

  EXPECT_EQ(testsupport::stop_message([&] {
              klib::DeferredCov d2;
              ASSERT_TRUE(d2.defer(3, IVec{1, 1, 1}, IVec{1, 2, 3}, Vec{1.0, 1.0, 1.0}, {}));
              d2.renumber(IVec{2, 2, 3}, 4);
            }),
            " renumber: parameter 2 to 2 (numbers must increase within 1..4)");
}

// Steps that cannot be held back change nothing: a group larger than the
// limit (one parameter moved by all others), and a state whose size changed
// while groups are held. Bringing current what is not held is a no-op.
TEST(DeferredCov, RefusedStepsChangeNothing) {
  const int n = klib::DeferredCov::max_group + 1;
  klib::DeferredCov dc;
  IVec num(n, 1), idx, many_num(n, 1), many_idx;
  Vec val(n, 1.0), many_val;
  for (int i = 1; i <= n; ++i) idx.push_back(i);
  // Row 1 takes every parameter: one group of n > max_group parameters.
  many_num[0] = n;
  for (int i = 1; i <= n; ++i) {
    many_idx.push_back(i);
    many_val.push_back(i == 1 ? 1.0 : 0.01);
  }
  for (int i = 2; i <= n; ++i) {
    many_idx.push_back(i);
    many_val.push_back(1.0);
  }
  EXPECT_FALSE(dc.defer(n, many_num, many_idx, many_val, {}));
  EXPECT_TRUE(dc.empty());

  // Unit rows and one variance: held as a group of one.
  const std::vector<klib::CovEntry> one{{3, 3, 0.5}};
  ASSERT_TRUE(dc.defer(n, num, idx, val, one));
  EXPECT_TRUE(dc.held(3));
  EXPECT_FALSE(dc.held(2));
  Vec p(klib::packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i) p[klib::packed_index(i, i)] = 1.0;
  EXPECT_DOUBLE_EQ(dc.value(p, 3, 3), 1.5);
  EXPECT_FALSE(dc.defer(n - 1, IVec(n - 1, 1), IVec(idx.begin(), idx.end() - 1), Vec(n - 1, 1.0), {}));
  EXPECT_FALSE(dc.defer(n, many_num, many_idx, many_val, {}));
  EXPECT_DOUBLE_EQ(dc.value(p, 3, 3), 1.5);  // still held as it was

  const Vec before = p;
  dc.bring_current(IVec{0, 2, n + 5}, p);  // none of them held
  EXPECT_EQ(p, before);
  dc.bring_current(IVec{3}, p);
  EXPECT_TRUE(dc.empty());
  EXPECT_EQ(p[klib::packed_index(3, 3)], 1.5);
  p[klib::packed_index(3, 3)] = 1.0;
  EXPECT_EQ(p, before);  // only the element of the noise changed
  EXPECT_EQ(testsupport::stop_message([&] { dc.defer(n, num, idx, val, std::vector<klib::CovEntry>{{1, n + 1, 1.0}}); }),
            " defer: noise element (1, " + std::to_string(n + 1) + ") is outside 1.." + std::to_string(n));
}

// The noise of prop_sln as prop_noise lists it gives prop_sln's covariance
// to the bit when added after prop_cov, and prop_state its state.
TEST(DeferredCov, PiecesOfPropSlnGiveItsBits) {
  const Net net(2, 1);
  const int n = net.n;
  std::mt19937 rng(7);
  const Vec p0 = pack(n, random_spd_full(n, rng, 1.0));
  IVec num, idx;
  Vec val, phi;
  std::vector<klib::CovEntry> unused;
  net.step(0.3, num, idx, val, unused, phi);
  Vec q(static_cast<size_t>(6) * ((n + 2) / 3));
  for (size_t t = 0; t < q.size(); ++t) q[t] = 1e-3 * static_cast<double>(t % 5);
  Vec dt(n, 0.3);
  dt[2] = 0.0;
  for (const int mode : {0, 1, 3}) {
    Vec x1(n, 1.0), x2(n, 1.0), p1 = p0, p2 = p0, xw(n);
    for (int i = 0; i < n; ++i) x1[i] = x2[i] = 0.5 * i;
    const Vec& qm = mode == 0 ? Vec(q.begin(), q.begin() + n) : q;
    klib::prop_sln(n, x1, p1, val, qm, {}, xw, dt, mode, 1, num, idx, 1);
    klib::prop_state(n, x2, xw, val, num, idx);
    klib::prop_cov(n, p2, {}, xw, val, num, idx);
    std::vector<klib::CovEntry> noise;
    klib::prop_noise(n, qm, dt, mode, 1, 1, noise);
    EXPECT_EQ(noise.empty(), mode == 3);
    for (const klib::CovEntry& e : noise) p2[klib::packed_index(e.i, e.j)] += e.v;
    EXPECT_EQ(x1, x2) << mode;
    EXPECT_EQ(p1, p2) << mode;
  }
}

}  // namespace
