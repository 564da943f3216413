// One scalar pseudo-observation on a state and its packed covariance, worked
// out by hand.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "lib/link1.hpp"

namespace {

TEST(Link1, HandValues) {
  // P = [[4, 1], [1, 2]], x = (1, 2); x1 - x2 = 0.5 with variance 1:
  // e = 0.5 - (-1) = 1.5, g = P c = (3, -1), q = 4, S = 5.
  std::vector<double> x{1.0, 2.0}, p{4.0, 1.0, 2.0};
  const int k[2] = {1, 2};
  const double c[2] = {1.0, -1.0};
  double chi2 = 1.0;
  std::ostringstream out;
  EXPECT_TRUE(klib::link_1(2, 2, k, c, 0.5, chi2, 1.0, x, p, out, " link_1: zero diag"));
  EXPECT_DOUBLE_EQ(chi2, 1.0 + 2.25 / 5.0);
  EXPECT_DOUBLE_EQ(x[0], 1.9);  // x + g e / S
  EXPECT_DOUBLE_EQ(x[1], 1.7);
  EXPECT_DOUBLE_EQ(p[0], 4.0 - 9.0 / 5.0);  // P - g g' / S
  EXPECT_DOUBLE_EQ(p[1], 1.0 + 3.0 / 5.0);
  EXPECT_DOUBLE_EQ(p[2], 2.0 - 1.0 / 5.0);
  EXPECT_TRUE(out.str().empty());
}

TEST(Link1, NoVarianceChangesNothing) {
  // A parameter tied to itself: q = 0; with var 1e-9, S <= 1e-8.
  std::vector<double> x{1.0, 2.0}, p{4.0, 1.0, 2.0};
  const int k[2] = {2, 2};
  const double c[2] = {1.0, -1.0};
  double chi2 = 3.0;
  std::ostringstream out;
  EXPECT_FALSE(klib::link_1(2, 2, k, c, 1.0, chi2, 1e-9, x, p, out, " link_1: zero diag"));
  EXPECT_EQ(out.str(), "  link_1: zero diag           2           2   1.0000000000000001E-009\n");
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(p, (std::vector<double>{4.0, 1.0, 2.0}));
  EXPECT_DOUBLE_EQ(chi2, 3.0);
  // The label is the caller's.
  std::ostringstream o2;
  klib::link_1(2, 2, k, c, 1.0, chi2, 0.0, x, p, o2, " exert_link1: zero diag");
  EXPECT_TRUE(o2.str().starts_with("  exert_link1: zero diag"));
}

}  // namespace
