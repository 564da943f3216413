// The touched parameters: statuses raised by a file, touched indices, the
// touched block moved to the front and back, design columns renumbered.
#include "morvel/filter/touched.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

TEST(UpdtParstat, WhatAFileTouches) {
  const morvel::Sites sites = testsupport::hand_sites({"ABCD", "EFGH"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__x", 1},                       // 1 site of the file
      {"EFGH    _coor__x", 1},                       // 2 site not in the file
      {"ABCD    _jump__x", 27},                      // 3 site term
      {"NET     _tran__x", 19, 1, 2001.0, 2002.0},   // 4 window ends at the epoch
      {"NET     _tran__y", 20, 1, 2002.0, 2003.0},   // 5 window starts at the epoch
      {"G01     _1pos__x", 101},                     // 6 named satellite
      {"G02     _1pos__x", 101},                     // 7 satellite not named
      {"ANTA    _phas_e1", 57},                      // 8 any other type
      {"XYZW    _coor__x", 1},                       // 9 not active
  });
  morvel::Active active;
  active.param = {1, 2, 3, 4, 5, 6, 7, 8};
  active.index = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  active.touched.assign(8, 0);
  const morvel::TouchTables tt{params, active, sites, 2};
  const std::vector<int> site_list = {0, 1, -2};
  const std::vector<int> sat_list = {6};
  // The epoch at the windows' widened edge: 2002 + 0.0001.
  EXPECT_EQ(morvel::updt_parstat(tt, 2002.0 + 0.0001, site_list, sat_list), 5);
  EXPECT_EQ(params.status, (std::vector<int>{2, 1, 2, 2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(active.touched, (std::vector<int>{1, 0, 2, 3, 0, 4, 0, 5}));
  // A file without satellite entries touches every satellite parameter;
  // touched stays touched.
  EXPECT_EQ(morvel::updt_parstat(tt, 2002.5, std::vector<int>{2}, {}), 8);
  EXPECT_EQ(params.status, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 1}));
}

TEST(SetTouchcov, FrontBlockAndRoundTrip) {
  morvel::Active active;
  active.param = {1, 2, 3, 4, 5};
  for (const std::vector<int>& touched :
       {std::vector<int>{0, 1, 0, 2, 3}, std::vector<int>{1, 2, 3, 4, 5}, std::vector<int>{1, 0, 0, 0, 0}}) {
    active.touched = touched;
    int ntouch = 0;
    for (int t : touched) ntouch += t > 0;
    std::vector<double> x = {1, 2, 3, 4, 5}, cov(15), work;
    // Element (i, j), i <= j, holds 10 i + j.
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= j; ++i) cov[static_cast<size_t>(i - 1 + j * (j - 1) / 2)] = 10 * i + j;
    const std::vector<double> x0 = x, cov0 = cov;
    EXPECT_EQ(morvel::set_touchcov(active, ntouch, cov, work, x, 1), 15 - ntouch * (ntouch + 1) / 2);
    std::vector<int> order;  // active indices in touched order
    for (int a = 1; a <= 5; ++a)
      if (touched[static_cast<size_t>(a - 1)] > 0) order.push_back(a);
    for (int r = 0; r < ntouch; ++r) EXPECT_EQ(x[static_cast<size_t>(r)], order[static_cast<size_t>(r)]);
    for (int j = 1; j <= ntouch; ++j)
      for (int i = 1; i <= j; ++i)
        EXPECT_EQ(cov[static_cast<size_t>(i - 1 + j * (j - 1) / 2)], 10 * order[i - 1] + order[j - 1]);
    morvel::set_touchcov(active, ntouch, cov, work, x, 2);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(cov, cov0);
  }
}

TEST(SetTouchcov, RunsOfSitesRemainderInScanOrder) {
  // 40 parameters touched in runs (sites of six), single ones, first or last
  // untouched, a leading run (which stays where it is) with others after it
  // or alone: the block is the touched parameters' packed covariance, the
  // remainder every other element in packed scan order, and mode 2 restores
  // both exactly.
  const int n = 40;
  const auto pattern = [](int kind, int a) {
    switch (kind) {
      case 0: return ((a - 1) / 6) % 2 == 1;  // every other site
      case 1: return a % 7 == 3 || a == n;    // single ones and the last
      case 2: return a > 1 && a < n;          // all but the ends
      case 3: return a <= 9 || a % 4 == 0;    // a leading run, then scattered
      case 4: return a <= 17;                 // a leading run alone
      default: return (a * 13) % 5 < 2;       // scattered
    }
  };
  for (int kind = 0; kind < 6; ++kind) {
    morvel::Active active;
    std::vector<int> order;
    for (int a = 1; a <= n; ++a) {
      active.param.push_back(a);
      const bool t = pattern(kind, a);
      if (t) order.push_back(a);
      active.touched.push_back(t ? static_cast<int>(order.size()) : 0);
    }
    const int nt = static_cast<int>(order.size());
    std::vector<double> x(n), cov(static_cast<size_t>(n * (n + 1) / 2)), work;
    std::vector<double> rest_want;
    for (int j = 1; j <= n; ++j) {
      x[static_cast<size_t>(j - 1)] = j;
      for (int i = 1; i <= j; ++i) {
        const double v = 100 * i + j;
        cov[static_cast<size_t>(i - 1 + j * (j - 1) / 2)] = v;
        if (!(pattern(kind, i) && pattern(kind, j))) rest_want.push_back(v);
      }
    }
    const std::vector<double> x0 = x, cov0 = cov;
    morvel::set_touchcov(active, nt, cov, work, x, 1);
    for (int j = 1; j <= nt; ++j)
      for (int i = 1; i <= j; ++i)
        ASSERT_EQ(cov[static_cast<size_t>(i - 1 + j * (j - 1) / 2)], 100 * order[static_cast<size_t>(i - 1)] + order[static_cast<size_t>(j - 1)])
            << kind;
    EXPECT_TRUE(std::equal(rest_want.begin(), rest_want.end(), cov.begin() + nt * (nt + 1) / 2)) << kind;
    morvel::set_touchcov(active, nt, cov, work, x, 2);
    EXPECT_EQ(x, x0) << kind;
    EXPECT_EQ(cov, cov0) << kind;
  }
}

TEST(SupressEle, ColumnsToTouchedIndices) {
  morvel::Active active;
  active.param = {1, 2, 3, 4};
  active.touched = {0, 1, 0, 2};
  std::vector<int> cols = {4, 2, 4};
  morvel::supress_ele(active, cols);
  EXPECT_EQ(cols, (std::vector<int>{2, 1, 2}));
  for (const std::vector<int>& bad : {std::vector<int>{2, 3}, std::vector<int>{0}}) {
    std::vector<int> c = bad;
    testsupport::CoutCapture cap;
    EXPECT_THROW(morvel::supress_ele(active, c), klib::Stop);
    EXPECT_NE(cap.text().find("design element error"), std::string::npos);
  }
}

}  // namespace
