// Weight of one scalar constraint in a packed weight matrix.
#include <gtest/gtest.h>

#include <vector>

#include "lib/link_wt1.hpp"

TEST(LinkWt1, AddsWeightTimesTheOuterProductOfTheCoefficients) {
  // w c c' for c = (0, 1, 0, -2, 0.5) over parameters 2, 4, 5 and w = 4
  // (numpy: 4 * outer(c, c), upper triangle by columns).
  const std::vector<double> expect = {0, 0, 4, 0, 0, 0, 0, -8, 0, 16, 0, 2, 0, -4, 1};
  std::vector<double> w(15, 0.0);
  const std::vector<int> k = {2, 4, 5};
  const std::vector<double> c = {1.0, -2.0, 0.5};
  klib::link_wt1(3, k, c, 4.0, w);
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(expect[i], w[i]) << i;
  // Indices in any order give the same matrix; a second call adds.
  const std::vector<int> k2 = {5, 2, 4};
  const std::vector<double> c2 = {0.5, 1.0, -2.0};
  klib::link_wt1(3, k2, c2, 4.0, w);
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(2 * expect[i], w[i]) << i;
}

TEST(LinkWt1, ARepeatedIndexAddsEachPairOnce) {
  // k = (1, 1), c = (1, 1): pairs (1,1), (2,1), (2,2) each land on element (1, 1).
  std::vector<double> w(1, 0.0);
  klib::link_wt1(2, std::vector<int>{1, 1}, std::vector<double>{1.0, 1.0}, 1.5, w);
  EXPECT_DOUBLE_EQ(1.5 * 3.0, w[0]);  // diagonal twice, the off-diagonal pair once
}
