// Block moves in packed symmetric matrices: submtx, fill_apr_cov, and the median.
#include <gtest/gtest.h>

#include <vector>

#include "lib/apr_cov.hpp"
#include "lib/median.hpp"
#include "lib/submtx.hpp"

namespace {

// Packed 4 x 4 whose element (i, j) is 10 i + j for i <= j: easy to read back.
std::vector<double> packed4() {
  std::vector<double> p(10);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= j; ++i) p[i + j * (j - 1) / 2 - 1] = 10 * i + j;
  return p;
}

TEST(Submtx, GetsPackedDiagonalBlockAndFullOffDiagonalBlock) {
  auto p = packed4();
  std::vector<double> b(4, -1.0);
  klib::submtx(2, 2, 2, 2, p, b, 1, 1);
  EXPECT_EQ((std::vector<double>{22, 23, 33, -1}), b);  // (2,2), (2,3), (3,3)

  std::vector<double> f(4);
  klib::submtx(3, 1, 2, 2, p, f, 2, 1);  // rows 3-4, columns 1-2, by rows
  EXPECT_EQ((std::vector<double>{13, 23, 14, 24}), f);
}

TEST(Submtx, PutAddSubtractAndUnknownMode) {
  struct Case { int mode; double expect; };
  for (const Case c : {Case{2, 5.0}, Case{3, 12.0 + 5.0}, Case{4, 12.0 - 5.0}, Case{7, 12.0}}) {
    auto p = packed4();
    std::vector<double> b{5.0};
    klib::submtx(2, 1, 1, 1, p, b, 2, c.mode);  // element (2,1) = stored (1,2)
    EXPECT_EQ(c.expect, p[1]) << "mode " << c.mode;
  }
}

TEST(Submtx, RefusesBlockBeyondMatrix) {
  auto p = packed4();
  std::vector<double> b(9);
  EXPECT_THROW(klib::submtx(3, 3, 3, 3, p, b, 1, 1), std::out_of_range);
}

TEST(FillAprCov, DiagonalAndOffDiagonalBlocksAllModes) {
  std::vector<double> p(10, 0.0);
  std::vector<double> d{1, 2, 3};  // packed 2 x 2
  klib::fill_apr_cov(4, 3, 3, 2, 2, p, d, 2);
  EXPECT_EQ(1, p[5]);  // (3,3) at 3 + 3
  EXPECT_EQ(2, p[8]);  // (3,4) at 3 + 6 = 9
  EXPECT_EQ(3, p[9]);  // (4,4)

  // Rows 1-2 of columns 3-4, dense by columns.
  std::vector<double> o{1, 2, 3, 4};
  klib::fill_apr_cov(4, 3, 1, 2, 2, p, o, 3);
  klib::fill_apr_cov(4, 3, 1, 2, 2, p, o, 3);
  EXPECT_EQ((std::vector<double>{0, 0, 0, 2, 4, 1, 6, 8, 2, 3}), p);

  std::vector<double> back(4);
  klib::fill_apr_cov(4, 3, 1, 2, 2, p, back, 1);
  EXPECT_EQ((std::vector<double>{2, 4, 6, 8}), back);
}

TEST(GetMedian, OddEvenAndShortVectors) {
  struct Case { std::vector<double> v; double median; };
  for (auto c : {Case{{7}, 7}, Case{{1, 4}, 2.5}, Case{{3, 1, 2}, 2}, Case{{4, 1, 3, 2}, 2.5}}) {
    double m = -99;
    klib::get_median(static_cast<int>(c.v.size()), c.v, m);
    EXPECT_EQ(c.median, m);
  }
  std::vector<double> v{3, 1, 2};
  double m = 0;
  klib::get_median(3, v, m);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), v);  // sorted in place
}

}  // namespace
