// Conditioning of a state on exact relations, the resolution clamp and the
// rotation of local variances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/condition.hpp"
#include "lib/matrix.hpp"

namespace {

// P (4 x 4 packed), x, two relations on elements 1, 2, 4. Expected values
// from numpy: G = P A', S = A P A', P - G S^-1 G', x - G S^-1 t.
TEST(ConditionState, MatchesDenseFormulas) {
  std::vector<double> p = {4, 1, 3, 0.5, 0.3, 2, 0.2, 0.1, 0.4, 5};
  std::vector<double> x = {1, 2, 3, 4};
  const std::vector<int> idx = {1, 2, 4};
  const std::vector<double> e = {1, -1, 0.5, 0.5, 2, -1};
  const std::vector<double> t = {0.3, -0.2};
  double dchi = 0.0;
  ASSERT_TRUE(klib::condition_state(4, x, p, idx, 2, e, t, dchi));
  const double pe[] = {4.4408920985006262e-16, 2.2204460492503131e-16, 0.86890436985433794, 5.5511151231257827e-17,
                       0.18362887903736541,   1.9374604179860671,     -4.163336342344337e-16, 1.7378087397086766,
                       0.36725775807473077,   3.4756174794173527};
  for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], pe[i], 1e-13) << i;
  const double xe[] = {0.84, 2.081494616846105, 2.9794426852438254, 3.8829892336922103};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(x[i], xe[i], 1e-13) << i;
  EXPECT_NEAR(dchi, 0.014246991766941101, 1e-14);
  // The relations hold afterwards: E x(idx) = 0 + (the part t removed).
  EXPECT_NEAR(x[0] - x[1] + 0.5 * x[3], 1 - 2 + 2 - 0.3, 1e-12);
}

TEST(ConditionState, SingularRelationsChangeNothing) {
  std::vector<double> p = {4, 1, 3, 0.5, 0.3, 2};
  std::vector<double> x = {1, 2, 3};
  const std::vector<double> p0 = p, x0 = x;
  const std::vector<int> idx = {1, 2};
  const std::vector<double> e = {1, 1, 2, 2};  // the second row repeats the first
  const std::vector<double> t = {0.0, 0.0};
  double dchi = 0.0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(klib::condition_state(3, x, p, idx, 2, e, t, dchi));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p, p0);
  EXPECT_EQ(x, x0);
}

TEST(ClampResolution, BoundsByCaller) {
  struct Case {
    double post, apr, lower, min_apr, want;
  } cases[] = {
      {1.0, 4.0, 0.0, 0.0, 0.75},       // plain
      {5.0, 4.0, 0.0, 0.0, 0.0},        // posterior above apriori
      {5.0, 4.0, 0.001, 1e-8, 0.001},   // the converter's floor
      {0.0, 4.0, 0.0, 0.0, 1.0},        // zero posterior
      {1.0, 0.0, 0.0, 0.0, 1.0},        // no apriori variance
      {1e-9, 1e-9, 0.001, 1e-8, 1.0},   // apriori below the converter's guard
      {3.9999, 4.0, 0.001, 1e-8, 2.5e-5},  // small positive stays
  };
  for (const auto& c : cases) EXPECT_NEAR(klib::clamp_resolution(c.post, c.apr, c.lower, c.min_apr), c.want, 1e-12);
}

TEST(RotateVariances, RotationOfLocalVariances) {
  // J: rows X, Y, Z of the local axes at latitude 30, longitude 60 degrees.
  const double f = 30.0 * M_PI / 180, l = 60.0 * M_PI / 180;
  const std::array<double, 9> j = {-std::sin(l), -std::sin(f) * std::cos(l), std::cos(f) * std::cos(l),
                                   std::cos(l),  -std::sin(f) * std::sin(l), std::cos(f) * std::sin(l),
                                   0.0,          std::cos(f),                std::sin(f)};
  // Equal variances stay a multiple of the identity.
  const auto c1 = klib::rotate_variances(j, {2.0, 2.0, 2.0});
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(c1[static_cast<std::size_t>(3 * a + b)], a == b ? 2.0 : 0.0, 1e-15);
  // Up only: C = var u u' with u the up column.
  const auto c2 = klib::rotate_variances(j, {0.0, 0.0, 3.0});
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      EXPECT_NEAR(c2[static_cast<std::size_t>(3 * a + b)], 3.0 * j[static_cast<std::size_t>(3 * a + 2)] * j[static_cast<std::size_t>(3 * b + 2)], 1e-15);
}

}  // namespace
