// Polygon centre, residual statistics and the robust refit. Expected values
// of the refit come from numpy (tests/lib/tools/gen_robust_cases.py).
#include "lib/strainfit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/matrix.hpp"

namespace {

TEST(Centroid, CentreOfAPolygon) {
  std::ostringstream log;
  // The formulas evaluated in Python on the same corners.
  const std::vector<double> lat{34.1, 34.5, 33.8}, lon{-118.2, -117.6, -117.9};
  double clat = 0, clon = 0;
  klib::centroid(lat, lon, clat, clon, 3, log);
  EXPECT_NEAR(clat, 34.13357707804352, 1e-12);
  EXPECT_NEAR(clon, -117.9004752991713, 1e-12);

  // One corner, or one corner repeated: the projection and its inverse give
  // the corner back.
  const std::vector<double> la1{-41.25, -41.25}, lo1{174.75, 174.75};
  klib::centroid(la1, lo1, clat, clon, 2, log);
  EXPECT_NEAR(clat, -41.25, 1e-12);
  EXPECT_NEAR(clon, 174.75, 1e-12);
  EXPECT_EQ(log.str(), "");
}

TEST(Centroid, NoCornersLeavesTheOutputs) {
  std::ostringstream log;
  double clat = 12.5, clon = 7.25;
  klib::centroid({}, {}, clat, clon, 0, log);
  EXPECT_EQ(clat, 12.5);
  EXPECT_EQ(clon, 7.25);
  EXPECT_EQ(log.str(), " CENTROID: n .le. 0.            0\n");
}

// A straight line y = a + b t, twelve observations, by columns or by rows.
struct Line {
  int n = 12;
  std::vector<double> t, y, sig, by_cols, by_rows;
  Line() {
    const double noise[] = {0.02, -0.01, 0.015, -0.02, 0.0, 0.01, -0.015, 0.02, -0.005, 0.01, -0.02, 0.005};
    for (int i = 0; i < n; ++i) {
      t.push_back(i);
      y.push_back(1.5 + 0.3 * i + noise[i]);
      sig.push_back(0.01 * (1.0 + 0.1 * i));
    }
    y[7] += 5.0;  // the outlier
    by_cols.assign(2 * n, 1.0);
    for (int i = 0; i < n; ++i) by_cols[n + i] = t[i];
    for (int i = 0; i < n; ++i) by_rows.insert(by_rows.end(), {1.0, t[i]});
  }
  // Packed weight matrix: inverse of the diagonal covariance, or of one with
  // correlation 0.3 between neighbours.
  std::vector<double> weights(bool correlated) const {
    std::vector<double> c(klib::packed_size(n), 0.0);
    for (int i = 1; i <= n; ++i) {
      c[klib::packed_index(i, i)] = sig[i - 1] * sig[i - 1];
      if (correlated && i < n) c[klib::packed_index(i, i + 1)] = 0.3 * sig[i - 1] * sig[i];
    }
    int ierr = 0;
    klib::cholsk(c, {}, 1, n, ierr);
    EXPECT_EQ(ierr, 0);
    return c;
  }
};

TEST(CalcScat, ResidualsChiSquareAndScatter) {
  Line l;
  const auto w = l.weights(false);
  const std::vector<double> x{1.5, 0.3};
  std::vector<double> r(12), r2(12);
  double scat = 0, chi2 = 0, scat2 = 0, chi22 = 0;
  klib::calc_scat(12, 2, 1, l.y, w, l.by_cols, x, r, scat, chi2, klib::kDesignByColumns);
  klib::calc_scat(12, 2, 1, l.y, w, l.by_rows, x, r2, scat2, chi22, 1);
  double want = 0;
  for (int i = 0; i < 12; ++i) {
    const double ri = l.y[i] - 1.5 - 0.3 * i;
    EXPECT_NEAR(r[i], ri, 1e-14);
    EXPECT_NEAR(r2[i], ri, 1e-14);
    want += ri * ri / (l.sig[i] * l.sig[i]);
  }
  EXPECT_NEAR(chi2, want, 1e-9 * want);
  EXPECT_EQ(chi22, chi2);
  EXPECT_NEAR(scat, std::sqrt(want / 9), 1e-9);
}

TEST(CalcScat, ScatterFloorAndNoDegreeOfFreedom) {
  // A perfect fit: chi-square 0, scatter raised to 0.05; with as many
  // parameters as observations the scatter is the floor too (no 0/0).
  const std::vector<double> a{1, 1, 1, 0, 1, 2};  // by columns, 3 x 2
  const std::vector<double> y{1, 3, 5}, x{1, 2};
  const std::vector<double> w{1, 0, 1, 0, 0, 1};
  std::vector<double> r(3);
  double scat = -1, chi2 = -1;
  klib::calc_scat(3, 2, 0, y, w, a, x, r, scat, chi2, klib::kDesignByColumns);
  EXPECT_EQ(chi2, 0.0);
  EXPECT_EQ(scat, 0.05);
  klib::calc_scat(3, 2, 1, y, w, a, x, r, scat, chi2, klib::kDesignByColumns);
  EXPECT_EQ(scat, 0.05);
  const std::vector<double> y_off{1, 3, 5.5};  // residual 0.5 on one observation of no freedom
  klib::calc_scat(3, 2, 1, y_off, w, a, x, r, scat, chi2, klib::kDesignByColumns);
  EXPECT_EQ(chi2, 0.25);
  EXPECT_EQ(scat, 0.05);
  // No observations: chi-square 0.
  klib::calc_scat(0, 2, 0, {}, {}, {}, x, {}, scat, chi2, klib::kDesignByColumns);
  EXPECT_EQ(chi2, 0.0);
}

TEST(CalcScat, FullWeightChiSquare) {
  // r' W r with an off-diagonal term against the diagonal form.
  const std::vector<double> a{1, 1};  // 2 x 1
  const std::vector<double> y{1, 2}, x{0};
  const std::vector<double> w{2, 0.5, 3};  // [[2, .5], [.5, 3]]
  std::vector<double> r(2);
  double scat = 0, chi2 = 0;
  klib::calc_scat(2, 1, 0, y, w, a, x, r, scat, chi2, klib::kDesignByColumns, {klib::ChiSquare::full_weight});
  EXPECT_DOUBLE_EQ(chi2, 2 * 1 + 2 * 0.5 * 1 * 2 + 3 * 4);
  klib::calc_scat(2, 1, 0, y, w, a, x, r, scat, chi2, klib::kDesignByColumns);
  EXPECT_DOUBLE_EQ(chi2, 2 * 1 + 3 * 4);
}

TEST(RobustFit, OneOutlierAgainstNumpy) {
  struct Case {
    const char* what;
    bool correlated;
    klib::FitOptions opt;
    double x[2], cov[3];
    int nrej;
    double chi2, scatter;
  };
  const Case cases[] = {
      {"diagonal", false, {}, {1.5069511839204495, 0.2985887172204193},
       {4.9650232414938905e-05, -7.3104871442337223e-06, 1.852998493793282e-06}, 1, 87310.622614796448,
       98.494569853027627},
      {"correlated", true, {}, {1.5190787969529045, 0.29699380933480446},
       {6.4364723997546345e-05, -9.172063937349101e-06, 2.4100068286833104e-06}, 1, 109099.45577948788,
       110.10068915895317},
      {"full chi-square", true, {klib::ChiSquare::full_weight, 1e-22, 0.0}, {1.5190787222851529, 0.29700496878914939},
       {6.4101642654913784e-05, -9.1259933648450708e-06, 2.3981141245415229e-06}, 1, 109466.67769622762,
       110.28582949984887},
  };
  for (const auto& c : cases) {
    for (int layout : {klib::kDesignByColumns, 1}) {
      Line l;
      const auto w = l.weights(c.correlated);
      const auto& a = layout == klib::kDesignByColumns ? l.by_cols : l.by_rows;
      // The ordinary weighted fit first.
      std::vector<double> nm(3), work(12), x(2, 0.0), rhs(2, 0.0);
      klib::atwa(2, 12, l.by_cols, w, nm, work, 1);
      for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 12; ++j) {
          rhs[0] += w[klib::packed_index_sym(i, j)] * l.y[j - 1];
          rhs[1] += l.t[i - 1] * w[klib::packed_index_sym(i, j)] * l.y[j - 1];
        }
      int ierr = 0;
      klib::cholsk(nm, rhs, 3, 2, ierr);
      ASSERT_EQ(ierr, 0);
      x = rhs;
      std::vector<double> resid(12), sw(12), cov = nm;
      double scat = 0, chi2 = 0;
      klib::calc_scat(12, 2, 0, l.y, w, a, x, resid, scat, chi2, layout, c.opt);
      for (int i = 1; i <= 12; ++i) sw[i - 1] = std::sqrt(w[klib::packed_index(i, i)]);
      int nrej = -1;
      klib::robust_fit(12, 2, a, l.y, resid, sw, cov, x, w, 5.0, nrej, scat, chi2, layout, c.opt);
      EXPECT_EQ(nrej, c.nrej) << c.what;
      EXPECT_NEAR(x[0], c.x[0], 1e-9) << c.what;
      EXPECT_NEAR(x[1], c.x[1], 1e-10) << c.what;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(cov[k], c.cov[k], 1e-9 * std::abs(c.cov[0])) << c.what << k;
      EXPECT_NEAR(chi2, c.chi2, 1e-7 * c.chi2) << c.what;
      EXPECT_NEAR(scat, c.scatter, 1e-7 * c.scatter) << c.what;
      EXPECT_NEAR(resid[7], l.y[7] - x[0] - 7 * x[1], 1e-12) << c.what;
    }
  }
}

TEST(RobustFit, TooFewObservationsLeaveTheSolution) {
  // Three observations for two parameters, two of them far off: more than
  // one rejected leaves p or fewer, so the input solution stands.
  const std::vector<double> a{1, 1, 1, 0, 1, 2};
  const std::vector<double> y{0, 10, -7};
  const std::vector<double> w{1, 0, 1, 0, 0, 1};
  std::vector<double> x{0.5, 0.25}, cov{9, 8, 7}, resid(3), sw{1, 1, 1};
  double scat = 0, chi2 = 0;
  klib::calc_scat(3, 2, 0, y, w, a, x, resid, scat, chi2, klib::kDesignByColumns);
  int nrej = -1;
  klib::robust_fit(3, 2, a, y, resid, sw, cov, x, w, 0.1, nrej, scat, chi2, klib::kDesignByColumns);
  EXPECT_EQ(x, (std::vector<double>{0.5, 0.25}));
  EXPECT_EQ(cov, (std::vector<double>{9, 8, 7}));
  EXPECT_EQ(nrej, 0);
}

}  // namespace
