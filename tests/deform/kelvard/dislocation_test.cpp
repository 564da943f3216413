// Point and rectangular dislocation sources: the published check list of the
// half-space solution, strain and tilt against central differences of the
// displacement, the mode groups and the slip thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "deform/kelvard/dislocation.hpp"
#include "tests/support/capture.hpp"

namespace {

using kelvard::Mat3;
using kelvard::Vec3;

enum class Source { point, rect };

// Evaluates one source; the point source's diagnostic lines are swallowed.
void eval(Source src, double x, double y, double d, double dip, double L, double W, const Vec3& U,
          Vec3& u, Mat3& D, int mode, double mu = 1.0, double lambda = 1.0) {
  testsupport::CoutCapture quiet;
  if (src == Source::point)
    kelvard::point_source(x, y, mu, lambda, d, dip, U[0], U[1], U[2], u, D, mode);
  else
    kelvard::finite_rect(x, y, L, W, mu, lambda, d, dip, U[0], U[1], U[2], u, D, mode);
}

struct CheckRow {
  Source src;
  Vec3 slip;
  Vec3 expect;
};

// x = 2, y = 3, d = 4, dip 70, L = 3, W = 2, lambda = mu. The rectangle rows and
// the point strike-slip row are the published check values of the half-space
// solution; the point dip-slip and tensile rows were worked out with an
// independent script of the closed forms (which reproduces the published rows).
TEST(Dislocation, CheckList) {
  const CheckRow rows[] = {
      {Source::rect, {1, 0, 0}, {-8.689e-3, -4.298e-3, -2.747e-3}},
      {Source::rect, {0, 1, 0}, {-4.682e-3, -3.527e-2, -3.564e-2}},
      {Source::rect, {0, 0, 1}, {-2.660e-4, 1.056e-2, 3.214e-3}},
      {Source::point, {1, 0, 0}, {-9.447e-4, -1.023e-3, -7.420e-4}},
      {Source::point, {0, 1, 0}, {-1.172e-3, -2.082e-3, -2.532e-3}},
      {Source::point, {0, 0, 1}, {-3.572e-4, 3.531e-4, -2.007e-4}},
  };
  for (const CheckRow& r : rows) {
    for (double mu : {1.0, 30e9}) {  // only mu/(lambda+mu) matters
      Vec3 u;
      Mat3 D;
      eval(r.src, 2, 3, 4, 70, 3, 2, r.slip, u, D, 1, mu, mu);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(u[k], r.expect[k], 1e-3 * std::abs(r.expect[k]) + 5e-7)
            << (r.src == Source::point ? "point" : "rect") << " slip " << r.slip[0] << r.slip[1]
            << r.slip[2] << " component " << k;
    }
  }
}

// Strain and tilt are the horizontal derivatives of the displacement.
TEST(Dislocation, StrainAndTiltAreDerivativesOfDisplacement) {
  const double h = 1e-5;
  for (Source src : {Source::point, Source::rect}) {
    for (double dip : {0.0, 30.0, 70.0, 90.0, 120.0}) {
      for (double y : {3.0, -3.0, 0.7}) {
        for (int k = 0; k < 3; ++k) {
          Vec3 U{0, 0, 0};
          U[k] = 1.0;
          const double x = 2.0, d = 4.0, L = 3.0, W = 2.0;
          Vec3 u;
          Mat3 D;
          eval(src, x, y, d, dip, L, W, U, u, D, 4);
          Vec3 up, um;
          Mat3 Dx;
          Mat3 num{};
          for (int j = 0; j < 2; ++j) {
            const double dx = j == 0 ? h : 0.0, dy = j == 1 ? h : 0.0;
            eval(src, x + dx, y + dy, d, dip, L, W, U, up, Dx, 1);
            eval(src, x - dx, y - dy, d, dip, L, W, U, um, Dx, 1);
            for (int i = 0; i < 3; ++i) num[i][j] = (up[i] - um[i]) / (2.0 * h);
          }
          double scale = 0.0;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) scale = std::max(scale, std::abs(num[i][j]));
          ASSERT_GT(scale, 1e-6);
          for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 2; ++j)
              EXPECT_NEAR(D[i][j], num[i][j], 1e-5 * scale)
                  << (src == Source::point ? "point" : "rect") << " dip " << dip << " y " << y
                  << " slip " << k + 1 << " D(" << i + 1 << "," << j + 1 << ")";
            EXPECT_EQ(D[i][2], 0.0);
          }
        }
      }
    }
  }
}

TEST(Dislocation, ModesLeaveOtherGroupsZero) {
  for (Source src : {Source::point, Source::rect}) {
    Vec3 u4, u;
    Mat3 D4, D;
    const Vec3 U{0.3, 0.7, 0.2};
    eval(src, 2, 3, 4, 70, 3, 2, U, u4, D4, 4);
    for (int mode : {1, 2, 3, 0, 7}) {
      u = {9, 9, 9};
      for (auto& r : D) r = {9, 9, 9};
      eval(src, 2, 3, 4, 70, 3, 2, U, u, D, mode);
      const bool disp = mode != 2 && mode != 3;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(u[i], disp ? u4[i] : 0.0) << "mode " << mode;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const bool on = (mode == 2 && i < 2 && j < 2) || (mode == 3 && i == 2 && j < 2);
          EXPECT_EQ(D[i][j], on ? D4[i][j] : 0.0) << "mode " << mode << " D" << i << j;
        }
    }
  }
}

TEST(Dislocation, SlipThresholds) {
  Vec3 u;
  Mat3 D;
  // Point source: 1e-8 is skipped, 2e-8 is not.
  eval(Source::point, 2, 3, 4, 70, 0, 0, {1e-8, 0, 0}, u, D, 4);
  EXPECT_EQ(u[0], 0.0);
  EXPECT_EQ(D[0][0], 0.0);
  eval(Source::point, 2, 3, 4, 70, 0, 0, {2e-8, 0, 0}, u, D, 4);
  EXPECT_NEAR(u[0], -9.447e-4 * 2e-8, 1e-3 * 9.447e-4 * 2e-8);
  // Rectangle: 1e-7 is skipped, 2e-7 is not.
  eval(Source::rect, 2, 3, 4, 70, 3, 2, {0, 0, 1e-7}, u, D, 4);
  EXPECT_EQ(u[1], 0.0);
  eval(Source::rect, 2, 3, 4, 70, 3, 2, {0, 0, 2e-7}, u, D, 4);
  EXPECT_NEAR(u[1], 1.056e-2 * 2e-7, 1e-3 * 1.056e-2 * 2e-7);
}

TEST(Dislocation, PointSourcePrintsItsLines) {
  Vec3 u;
  Mat3 D;
  {
    testsupport::CoutCapture cap;
    kelvard::point_source(2, 3, 1, 1, 4, 70, 1, 0, 0, u, D, 4);
    EXPECT_NE(cap.text().find(" u: "), std::string::npos);
    EXPECT_NE(cap.text().find(" last U: "), std::string::npos);
  }
  {
    testsupport::CoutCapture cap;
    kelvard::point_source(2, 3, 1, 1, 4, 70, 1, 0, 0, u, D, 2);
    EXPECT_EQ(cap.text().find(" u: "), std::string::npos);
    EXPECT_NE(cap.text().find(" last U: "), std::string::npos);
  }
}

// Near-vertical dips: within 1e-7 of cos = 0 the vertical forms are taken, at
// 89.99999 degrees (cos about 1.7e-7) the general ones.
TEST(Dislocation, VerticalSwitch) {
  Vec3 u90, u;
  Mat3 D;
  eval(Source::rect, 2, 3, 4, 90, 3, 2, {1, 0, 0}, u90, D, 1);
  // Hand value of the vertical forms for this case (independent script).
  EXPECT_NEAR(u90[0], -1.101e-2, 1e-3 * 1.101e-2);
  eval(Source::rect, 2, 3, 4, 90.0 - 1e-9, 3, 2, {1, 0, 0}, u, D, 1);
  EXPECT_EQ(u[0], u90[0]);  // cos below the switch: the same vertical forms
  eval(Source::rect, 2, 3, 4, 89.99999, 3, 2, {1, 0, 0}, u, D, 1);
  EXPECT_NE(u[0], u90[0]);  // the general forms
  EXPECT_TRUE(std::isfinite(u[0]) && std::isfinite(u[1]) && std::isfinite(u[2]));
}

// Above the fault's upper edge (q = 0 at every corner) theta is 0 and the
// values stay finite; a point straight above a point source gets R = d.
TEST(Dislocation, SingularPlacesStayFinite) {
  Vec3 u;
  Mat3 D;
  // Vertical fault, y = 0: q = -d cos = 0.
  eval(Source::rect, 1.0, 0.0, 4, 90, 3, 2, {1, 1, 1}, u, D, 4);
  for (double v : u) EXPECT_TRUE(std::isfinite(v));
  eval(Source::point, 0.0, 0.0, 4, 45, 0, 0, {1, 1, 1}, u, D, 4);
  for (double v : u) EXPECT_TRUE(std::isfinite(v));
  for (auto& r : D)
    for (double v : r) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
