// One-component records merged into epochs (type 7), the simple value files
// (41, 42, 43) and the daily correction series (51).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "lib/record.hpp"
#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/readers.hpp"

namespace {

using tstest::stop_message;

using tstest::Read;
using tstest::read;

std::unique_ptr<tseries::Run> type_run(int type) {
  auto run = tstest::make_run({"AAAA_GPS"});
  run->opt.data_type = type;
  return run;
}

// t, value and sigma (cm), code, component, tag.
std::string row7(double t, double v, double s, const char* comp, const char* tag,
                 const char* code = "AAAA") {
  return klib::format("(F9.4,2E24.15,2X,A4,2X,A3,2X,A7)", {t, v, s, code, comp, tag}) + "\n";
}

std::string epoch7(double t, const char* tag) {
  return row7(t, 0.1, 0.2, "LON", tag) + row7(t, 0.2, 0.3, "LAT", tag) +
         row7(t, 0.3, 0.4, "RAD", tag);
}

TEST(PendraType7, MergesSortsAndDropsIncompleteEpochs) {
  auto run = type_run(7);
  // Components in any order; 0.00005 year apart merge, 0.0002 apart do not;
  // an earlier epoch goes to the front; another site's record is skipped.
  const std::string text = row7(2005.5, 0.3, 0.4, "UP ", "T2") + row7(2005.50005, 0.1, 0.2, "LON", "T2") +
                           row7(2005.5, 0.2, 0.3, "LAT", "T2") + epoch7(2005.5002, "T3") +
                           epoch7(2005.1, "T1") + row7(2005.1, 9.0, 0.1, "LON", "X", "BBBB") +
                           row7(2005.7, 0.1, 0.2, "LON", "T4") + row7(2005.7, 0.1, 0.2, "LAT", "T4") +
                           epoch7(2005.9, "T5");
  const Read r = read(*run, text);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.n, 4);
  const auto& d = run->rawdata;
  EXPECT_DOUBLE_EQ(d.t[0], 2005.1);
  EXPECT_DOUBLE_EQ(d.t[1], 2005.5);  // the last record's epoch
  EXPECT_DOUBLE_EQ(d.t[2], 2005.5002);
  EXPECT_DOUBLE_EQ(d.t[3], 2005.9);
  EXPECT_DOUBLE_EQ(d.e[1], 1.0);
  EXPECT_DOUBLE_EQ(d.n[1], 2.0);
  EXPECT_DOUBLE_EQ(d.u[1], 3.0);
  EXPECT_DOUBLE_EQ(d.w[1][0], 1.0 / 4.0);
  EXPECT_DOUBLE_EQ(d.w[1][2], 1.0 / 9.0);
  EXPECT_DOUBLE_EQ(d.w[1][5], 1.0 / 16.0);
  EXPECT_EQ(d.w[1][1], 0.0);
  // The epoch with east and north only leaves with its tag.
  // Tags are the 7 columns of the record (written right-aligned here).
  const std::vector<std::string> tags{"     T1 ", "     T2 ", "     T3 ", "     T5 "};
  EXPECT_EQ(run->tags, tags);
  EXPECT_NE(r.log.find("1  bad records have been removed"), std::string::npos) << r.log;
  // The span counts every accepted record.
  EXPECT_NEAR(run->par_cst[6], 2005.9 - 2005.1 + 0.00001, 1e-9);
}

TEST(PendraType7, ZeroSigmaIsDroppedWithAMessage) {
  auto run = type_run(7);
  const Read r = read(*run, epoch7(2005.1, "A") + epoch7(2005.2, "B") + row7(2005.3, 0.1, 0.0, "LON", "C"));
  EXPECT_EQ(r.n, 2);
  EXPECT_NE(r.log.find("zero sigma"), std::string::npos) << r.log;
  for (const auto& w : run->rawdata.w) EXPECT_TRUE(std::isfinite(w[0]));
}

// sigma, value (m), epoch at the columns of the types 42 and 43.
std::string row42(double sigma, double value, double t) {
  return klib::format("(59X,F7.4,8X,F9.4,10X,F10.4)", {sigma, value, t}) + "\n";
}

TEST(PendraSimpleLayouts, Types41To43) {
  auto run = type_run(41);
  Read r = read(*run, "2005.1 1 2 3\n* comment\n2005.2 4 5 6\n2300.0 1 1 1\n", 2);
  ASSERT_EQ(r.n, 2);
  EXPECT_DOUBLE_EQ(run->rawdata.u[1], 6.0);
  EXPECT_EQ(run->rawdata.w[0], (std::array<double, 6>{1, 0, 1, 0, 0, 1}));

  // A comment after the first line of a group drops that group.
  run = type_run(42);
  r = read(*run, row42(0.002, 0.001, 2005.0) + "*\n" + row42(0.002, 0.010, 2005.1) +
                     row42(0.003, 0.020, 2005.1) + row42(0.004, 0.030, 2005.2) +
                     row42(0.002, 0.001, 2005.3) + row42(0.002, 0.001, 2005.3) +
                     row42(0.002, 0.001, 2005.3), 2);
  ASSERT_EQ(r.n, 2);
  const auto& d = run->rawdata;
  EXPECT_DOUBLE_EQ(d.t[0], 2005.2);
  EXPECT_NEAR(d.e[0], 10.0, 1e-9);
  EXPECT_NEAR(d.n[0], 20.0, 1e-9);
  EXPECT_NEAR(d.u[0], 30.0, 1e-9);
  EXPECT_NEAR(d.w[0][0], 1.0 / 4.0, 1e-12);
  EXPECT_NEAR(d.w[0][5], 1.0 / 16.0, 1e-12);
  EXPECT_EQ(d.w[0][1], 0.0);
  // A zero sigma cannot be inverted.
  run = type_run(42);
  EXPECT_EQ(stop_message([&] { read(*run, row42(0.0, 0.001, 2005.0) + row42(0.1, 0.0, 2005.0) +
                                             row42(0.1, 0.0, 2005.0)); }),
            " stop at read type 42 file");

  run = type_run(43);
  r = read(*run, row42(1.0, 1.0, 2005.0) + row42(0.5, 0.0, 2005.5), 2);
  ASSERT_EQ(r.n, 2);
  EXPECT_NEAR(run->rawdata.e[0], 6.37, 1e-12);
  EXPECT_NEAR(run->rawdata.u[0], 6.37, 1e-12);
  EXPECT_NEAR(run->rawdata.w[1][2], 1.0 / (0.25 * 40.5769), 1e-12);
  run = type_run(43);
  EXPECT_EQ(stop_message([&] { read(*run, row42(0.0, 1.0, 2005.0)); }), " stop at read type 42 file");
}

TEST(PendraSimpleLayouts, Type51DailySeries) {
  auto run = type_run(51);
  run->scode.t_start = 2000.0;
  run->scode.t_end = 2001.0;
  const Read r = read(*run, "ignored\n");
  ASSERT_EQ(r.n, 365);
  EXPECT_EQ(r.status, 0);
  EXPECT_DOUBLE_EQ(run->rawdata.t[0], 2000.0 + 0.5 / 365.0);
  EXPECT_DOUBLE_EQ(run->rawdata.t[364], 2000.0 + 364.0 / 365.0 + 0.5 / 365.0);
  for (int k = 0; k < 365; ++k) ASSERT_EQ(run->rawdata.u[k], 0.0);
}

}  // namespace
