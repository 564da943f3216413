/*
 * Checks the diagonal of the product P W and its 3 by 3 blocks for index triples against fixed
 * values, for a covariance P and a weight matrix W of order 7. P goes in as a packed or full view,
 * while W arrives column by column from a callback or as a matrix read from a stream. Both routes
 * end in expect_sums, so they must meet the same numbers. The remaining tests cover mismatched
 * input, which must stop, and a state of order 0.
 */
#include "lib/resolution.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/stop.hpp"

namespace {

using Vec = std::vector<double>;

// A state of seven parameters: apriori weight blocks on 1-3 and 5-7, a link
// weight between 2 and 6, nothing on 4. Expected values: P W from numpy.
const int n = 7;
// Upper triangle by columns: column j adds j values, 28 in all for order 7.
const Vec p_packed = {9.151,  -0.734, 10.668, 3.016,  1.128,  18.17,  1.955,  0.386,  3.282, 15.419,
                      2.19,   -0.827, 3.305,  1.025,  12.322, 0.212,  -1.988, -0.968, 0.088, -0.951,
                      8.805,  0.479,  -2.364, -1.636, 0.202,  -2.89,  2.968,  13.911};
// The link weight W(2,6) = 0.75 stands at offset 15 + 1 = 16, behind the 15 values of columns 1 to
// 5.
const Vec w_packed = {7.021, 0.815, 2.124, 0.515, -0.113, 1.916, 0.0, 0.0,    0.0,   0.0,    0.0,    0.0,   0.0,   0.0,
                      3.567, 0.0,   0.75,  0.0,   0.0,    -0.994, 3.39, 0.0,  0.0,   0.0,    0.0,    -0.518, -0.824, 2.182};
// Element 1 is 9.151*7.021 - 0.734*0.815 + 3.016*0.515 = 65.204201; element 4 is 0 because column
// 4 of W is zero.
const Vec diag_pw = {65.204201, 20.442158, 36.239496, 0.0, 46.394888, 26.857612, 29.40519};
// The last triple descends and mixes both weight blocks with parameter 4, so block elements must
// follow the order given.
const std::vector<klib::Triple> triples = {{1, 2, 3}, {5, 6, 7}, {7, 4, 2}};
const std::vector<std::array<double, 9>> blocks_pw = {
    {65.204201, 5.717241, 10.574363, 4.121926, 20.442158, 0.577754, 31.452206, 2.074702, 36.239496},
    {46.394888, -13.710848, -11.905152, -13.681811, 26.857612, -0.286526, -20.46472, -0.301484, 29.40519},
    {29.40519, 0.0, -2.219883, -0.162698, 0.0, 2.108323, -3.09175, 0.0, 20.442158}};

Vec full_of(const Vec& packed) {
  Vec f(static_cast<size_t>(n * n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) f[static_cast<size_t>((i - 1) * n + j - 1)] = packed[klib::packed_index_sym(i, j)];
  return f;
}

// The callback holds references to packed and order, so both must outlive it. Column j is its
// upper part only, rows 1 to j.
klib::ColumnSource columns_of(const Vec& packed, std::vector<int>& order) {
  return [&packed, &order](int j, std::span<double> col) {
    order.push_back(j);
    ASSERT_EQ(col.size(), static_cast<size_t>(j));
    for (int i = 1; i <= j; ++i) col[static_cast<size_t>(i - 1)] = packed[klib::packed_index(i, j)];
  };
}

void expect_sums(const klib::ResolutionSums& r) {
  ASSERT_EQ(r.diag.size(), diag_pw.size());
  // The factors have at most three decimals, so the six decimals of the expected values are exact
  // and 1e-9 leaves room for rounding only.
  for (size_t i = 0; i < diag_pw.size(); ++i) EXPECT_NEAR(r.diag[i], diag_pw[i], 1e-9) << "d " << i + 1;
  ASSERT_EQ(r.blocks.size(), blocks_pw.size());
  for (size_t k = 0; k < blocks_pw.size(); ++k)
    for (size_t e = 0; e < 9; ++e) EXPECT_NEAR(r.blocks[k][e], blocks_pw[k][e], 1e-9) << "block " << k << " " << e;
}

TEST(ResolutionSums, PackedAndFullCovarianceAgreeWithProduct) {
  const Vec p_full = full_of(p_packed);
  for (const auto& view : {klib::CovView{n, p_packed, klib::CovStorage::packed},
                           klib::CovView{n, p_full, klib::CovStorage::full}}) {
    std::vector<int> order;
    const auto r = klib::resolution_sums(view, triples, columns_of(w_packed, order));
    expect_sums(r);
    // Every column is asked for once, in order.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(ResolutionSums, ScratchFileColumns) {
  std::stringstream unit(std::ios::in | std::ios::out | std::ios::binary);
  // Two matrices ahead, as the scratch file holds them, then W.
  Vec first = p_packed, second(klib::packed_size(n), 1.0), w = w_packed;
  int nn = n, mm = n;
  klib::dsk_tool(unit, nn, mm, first, 1, 1, 1);
  klib::dsk_tool(unit, nn, mm, second, 1, 1, 0);
  klib::dsk_tool(unit, nn, mm, w, 1, 1, 0);
  // Reading two matrices into skip leaves the unit at W, where resolution_sums takes over.
  Vec skip(klib::packed_size(n));
  klib::dsk_tool(unit, nn, mm, skip, 2, 1, 1);
  klib::dsk_tool(unit, nn, mm, skip, 2, 1, 0);
  expect_sums(klib::resolution_sums(klib::CovView{n, p_packed, klib::CovStorage::packed}, triples, unit));
  // The unit stands at the end: a further matrix is missing.
  EXPECT_THROW(klib::resolution_sums(klib::CovView{n, p_packed, klib::CovStorage::packed}, triples, unit),
               klib::Stop);
}

TEST(ResolutionSums, MismatchesStop) {
  const klib::CovView view{n, p_packed, klib::CovStorage::packed};
  std::vector<int> order;
  // A triple index outside the state.
  const std::vector<klib::Triple> bad = {{6, 7, 8}};
  EXPECT_THROW(klib::resolution_sums(view, bad, columns_of(w_packed, order)), klib::Stop);
  // No column was requested, so the triples are checked before W is used.
  EXPECT_TRUE(order.empty());
  // A covariance too short for its order.
  const Vec shortp(p_packed.begin(), p_packed.end() - 1);
  EXPECT_THROW(klib::resolution_sums(klib::CovView{n, shortp, klib::CovStorage::packed}, triples,
                                     columns_of(w_packed, order)),
               klib::Stop);
  // A scratch matrix of another order.
  std::stringstream unit(std::ios::in | std::ios::out | std::ios::binary);
  Vec w6(klib::packed_size(6), 1.0);
  int n6 = 6, m6 = 6;
  klib::dsk_tool(unit, n6, m6, w6, 1, 1, 1);
  unit.seekg(0);
  EXPECT_THROW(klib::resolution_sums(view, triples, unit), klib::Stop);
}

TEST(ResolutionSums, EmptyState) {
  const Vec none;
  std::vector<int> order;
  const auto r = klib::resolution_sums(klib::CovView{0, none, klib::CovStorage::packed}, {}, columns_of(none, order));
  EXPECT_TRUE(r.diag.empty());
  EXPECT_TRUE(r.blocks.empty());
  EXPECT_TRUE(order.empty());
}

}  // namespace
