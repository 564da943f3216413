/*
 * Checks one-based element access: position k reaches element k - 1, through containers and bare
 * pointers alike.
 */
#include "lib/index.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(Index, ElementsCountFromOne) {
  std::vector<int> v{10, 20, 30};
  EXPECT_EQ(klib::at1(v, 1), 10);
  EXPECT_EQ(klib::at1(v, 3), 30);
  klib::at1(v, 2) = 25;
  EXPECT_EQ(v[1], 25);
  const std::array<double, 2> a{1.5, 2.5};
  EXPECT_EQ(klib::at1(a, 2), 2.5);
  double raw[2] = {7, 8};
  // Adding 0 decays the array to a pointer, which carries no length, so the count precedes the
  // position.
  EXPECT_EQ(klib::at1(raw + 0, 2, 2), 8);
  EXPECT_EQ(klib::pos1(1), 0u);
}

#ifdef _GLIBCXX_ASSERTIONS
TEST(Index, PositionsOutsideTheArrayAreCaughtWhenChecked) {
  std::vector<int> v{10, 20, 30};
  // Valid positions are 1..3; 0 and 4 are the nearest misses.
  for (int k : {0, -1, 4}) EXPECT_THROW(klib::at1(v, k), std::out_of_range) << k;
  double raw[2] = {7, 8};
  EXPECT_THROW(klib::at1(raw + 0, 2, 3), std::out_of_range);
}
#endif

}  // namespace
