#include "lib/cholesky.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include "lib/blas.hpp"
#include "lib/matrix.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/lapack.hpp"


namespace {

using testsupport::CoutCapture;

using Vec = std::vector<double>;

// A random symmetric positive definite matrix, packed: B'B + n I.
Vec random_spd(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec b(static_cast<size_t>(n) * n);
  for (auto& v : b) v = u(rng);
  Vec p(klib::packed_size(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += b[k * n + i] * b[k * n + j];
      p[klib::packed_index(i + 1, j + 1)] = s;
    }
  return p;
}

TEST(Cholsk, WorkedCases) {
  struct Case {
    int n, ijob;
    Vec a, b;
    Vec want_a, want_b;
  };
  const Case cases[] = {
      {1, 1, {4}, {}, {0.25}, {}},
      {1, 2, {4}, {2}, {0.5}, {0.5}},  // a holds 1/sqrt(4)
      {1, 3, {4}, {2}, {0.25}, {0.5}},
      {1, 4, {4}, {}, {0.5}, {}},
      {2, 1, {4, 2, 2}, {}, {0.5, -0.5, 1.0}, {}},
      {2, 3, {4, 2, 2}, {2, 2}, {0.5, -0.5, 1.0}, {0.0, 1.0}},
  };
  for (auto cs : cases) {
    int ierr = -1;
    klib::cholsk(cs.a, cs.b, cs.ijob, cs.n, ierr);
    EXPECT_EQ(ierr, 0);
    for (size_t t = 0; t < cs.a.size(); ++t) EXPECT_NEAR(cs.a[t], cs.want_a[t], 1e-15) << "ijob " << cs.ijob;
    for (size_t t = 0; t < cs.want_b.size(); ++t) EXPECT_NEAR(cs.b[t], cs.want_b[t], 1e-15) << "ijob " << cs.ijob;
  }
}

// Every job against LAPACK's packed routines on the same storage, over
// sizes that exercise the four-column blocks and their remainders, the
// order from which the inverse is formed on dense blocks (64) and the
// recursive blocks of the dense inverse (96 and below).
TEST(Cholsk, AgreesWithLapackPackedRoutines) {
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 31, 63, 64, 65, 96, 97, 130, 201, 300}) {
    const Vec a0 = random_spd(n, 100 + n);
    Vec rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = (i % 3 == 0) ? 0.0 : std::sin(i + 1.0);
    rhs[0] = 0.0;  // leading zeros are skipped by the forward substitution

    Vec lf = a0;
    int info = 0;
    dpptrf_("U", &n, lf.data(), &info, 1);
    ASSERT_EQ(info, 0);
    Vec lx = rhs;
    const int one = 1;
    dpptrs_("U", &n, &one, lf.data(), lx.data(), &n, &info, 1);
    Vec linv = lf;
    dpptri_("U", &n, linv.data(), &info, 1);

    double scale = 0.0;
    for (double v : linv) scale = std::max(scale, std::fabs(v));

    // Job 4: the factor, diagonal stored as reciprocals.
    Vec f = a0;
    int ierr = -1;
    klib::cholsk(f, {}, 4, n, ierr);
    ASSERT_EQ(ierr, 0);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i) {
        const size_t t = klib::packed_index(i, j);
        const double want = i == j ? 1.0 / lf[t] : lf[t];
        EXPECT_NEAR(f[t], want, 1e-12 * std::fabs(want) + 1e-13) << n << ": (" << i << "," << j << ")";
      }
    // Job 2: solution; job 1: inverse; job 3: both.
    Vec a2 = a0, b2 = rhs;
    klib::cholsk(a2, b2, 2, n, ierr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(b2[i], lx[i], 1e-12) << n;
    Vec a1 = a0;
    klib::cholsk(a1, {}, 1, n, ierr);
    for (size_t t = 0; t < a1.size(); ++t) EXPECT_NEAR(a1[t], linv[t], 1e-12 * scale) << n << " at " << t;
    // The dense blocks on several threads: the same inverse to rounding.
    if (n >= 64) {
      klib::blas_threads(3);
      Vec a1t = a0;
      klib::cholsk(a1t, {}, 1, n, ierr);
      klib::blas_threads(1);
      EXPECT_EQ(ierr, 0);
      for (size_t t = 0; t < a1.size(); ++t) EXPECT_NEAR(a1t[t], a1[t], 1e-13 * scale) << n << " threads at " << t;
    }
    Vec a3 = a0, b3 = rhs;
    klib::cholsk(a3, b3, 3, n, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(a3, a1);
    EXPECT_EQ(b3, b2);
  }
}

TEST(Cholsk, NotPositiveDefinite) {
  // Second reduced pivot exactly zero: a(2,2) - a(1,2)^2 / a(1,1) = 1 - 1 = 0.
  for (int ijob : {1, 2, 3, 4}) {
    Vec a = {1, 1, 1}, b = {1, 1};
    int ierr = 0;
    CoutCapture cap;
    klib::cholsk(a, b, ijob, 2, ierr);
    EXPECT_EQ(ierr, 130);
    if (ijob == 4) {
      EXPECT_EQ(cap.text(), "");
    } else {
      EXPECT_EQ(cap.text(),
                "\n\n     Matrix is algorithmically not positive definite\n"
                "        at row   2 and column   2 X=0.000000E+00\n");
    }
  }
}

TEST(Cholsk, FailureLeavesLaterColumnsUntouched) {
  // A 7 x 7 matrix whose fifth pivot is negative: columns 1-4 are decomposed,
  // column 5 holds its rows above the diagonal, columns 6 and 7 are as given.
  const int n = 7;
  Vec a0 = random_spd(n, 5);
  a0[klib::packed_index(5, 5)] = -1.0;
  Vec a = a0;
  int ierr = 0;
  klib::cholsk(a, {}, 4, n, ierr);
  ASSERT_EQ(ierr, 130);
  Vec lf(a0.begin(), a0.begin() + klib::packed_size(4));
  int four = 4, info = 0;
  dpptrf_("U", &four, lf.data(), &info, 1);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= j; ++i) {
      const size_t t = klib::packed_index(i, j);
      EXPECT_NEAR(a[t], i == j ? 1.0 / lf[t] : lf[t], 1e-13);
    }
  EXPECT_EQ(a[klib::packed_index(5, 5)], -1.0);
  for (size_t t = klib::packed_size(5); t < a.size(); ++t) EXPECT_EQ(a[t], a0[t]);
}

// A matrix large enough for the dense inverse whose 66th pivot is negative:
// every job gives the packed routine's status, message and partly
// decomposed matrix (job 4's result, without its silence).
TEST(Cholsk, DenseInverseFailureAsThePackedRoutine) {
  const int n = 70;
  Vec a0 = random_spd(n, 12);
  a0[klib::packed_index(66, 66)] = -1.0;
  Vec partial = a0;
  int ierr = 0;
  klib::cholsk(partial, {}, 4, n, ierr);
  ASSERT_EQ(ierr, 130);
  EXPECT_EQ(partial[klib::packed_index(66, 66)], -1.0);
  for (int ijob : {1, 3}) {
    Vec a = a0, b(n, 1.0);
    CoutCapture cap;
    klib::cholsk(a, b, ijob, n, ierr);
    EXPECT_EQ(ierr, 130) << ijob;
    EXPECT_EQ(a, partial) << ijob;
    EXPECT_EQ(b, Vec(n, 1.0)) << ijob;
    EXPECT_NE(cap.text().find("        at row  66 and column  66 X=-"), std::string::npos) << cap.text();
  }
}

TEST(Cholsk, JobOutOfRange) {
  for (int ijob : {0, 5}) {
    Vec a = {4, 2, 2}, b = {1, 2};
    int ierr = 0;
    CoutCapture cap;
    klib::cholsk(a, b, ijob, 2, ierr);
    EXPECT_EQ(ierr, 129);
    EXPECT_EQ(a, (Vec{4, 2, 2}));
    EXPECT_EQ(b, (Vec{1, 2}));
    EXPECT_EQ(cap.text(), "\n\n     IJOB INPUT PARAMETER OUT OF RANGE\n");
  }
}

TEST(NrmsclId, Threshold) {
  // Failure lines as a compiled list-directed write of the row, the packed
  // position and the value gives them.
  struct Case {
    double d;
    int ierr;
    const char* line;
  };
  for (const Case cs : {Case{1e-20, 130, "  ill-diagonal term at:            2           3   9.9999999999999995E-021\n"},
                        Case{2e-20, 1, ""},
                        Case{0.0, 130, "  ill-diagonal term at:            2           3   0.0000000000000000     \n"},
                        Case{-1.0, 130, "  ill-diagonal term at:            2           3  -1.0000000000000000     \n"}}) {
    Vec n = {4, 1, cs.d}, b = {1, 1}, s(2, 0.0);
    int ierr = 0;
    CoutCapture cap;
    klib::nrmscl_id(n, b, s, 2, 1, 1, ierr);
    EXPECT_EQ(ierr, cs.ierr) << cs.d;
    if (cs.ierr == 130) {
      EXPECT_EQ(n, (Vec{4, 1, cs.d}));
      EXPECT_EQ(b, (Vec{1, 1}));
      EXPECT_EQ(s[0], 0.5);  // rows before the failure have their factors
      EXPECT_EQ(cap.text(), cs.line);
    } else {
      EXPECT_DOUBLE_EQ(n[0], 1.0);
      EXPECT_DOUBLE_EQ(n[2], 1.0);
      EXPECT_DOUBLE_EQ(b[0], 0.5);
    }
  }
}

TEST(NrmsclId, ScaleInvertDescaleEqualsDirectInverse) {
  const int n = 23;
  Vec a = random_spd(n, 9);
  for (int i = 1; i <= n; ++i) a[klib::packed_index(i, i)] *= std::pow(10.0, i % 7);  // unequal scales
  Vec direct = a;
  int ierr = 0;
  klib::cholsk(direct, {}, 1, n, ierr);
  ASSERT_EQ(ierr, 0);
  Vec s(n);
  klib::nrmscl_id(a, {}, s, n, 1, 0, ierr);
  ASSERT_EQ(ierr, 1);
  for (int i = 1; i <= n; ++i) EXPECT_DOUBLE_EQ(a[klib::packed_index(i, i)], 1.0);
  klib::cholsk(a, {}, 1, n, ierr);
  klib::nrmscl_id(a, {}, s, n, 2, 0, ierr);
  EXPECT_EQ(ierr, 1);
  for (size_t t = 0; t < a.size(); ++t) EXPECT_NEAR(a[t], direct[t], 1e-10 * std::fabs(direct[t]) + 1e-16);
}

}  // namespace
