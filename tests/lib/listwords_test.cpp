// The list helpers: the count of a correction file and the variance-threshold
// words of an abandoned site list.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>

#include "lib/listwords.hpp"
#include "tests/support/capture.hpp"

namespace {

TEST(CorrectionCount, SearchOfTheFirstTwentyRecords) {
  struct Case {
    const char* name;
    std::string file;
    int count;
    std::string next;  // the record read after the count
  };
  const Case cases[] = {
      {"first record", "3\nA\n", 3, "A"},
      {"stars and empty records passed over", "* head\n\n   \n*2\n2 jumps\nA\n", 2, "A"},
      {"a count below 1 tries the next record", "0\n-4\n5\nA\n", 5, "A"},
      {"none in the file", "* only\n0\n", 0, ""},
      {"none in the first 20 records", std::string(20, '\n') + "4\nA\n", 0, "4"},
      {"the 20th record", std::string(19, '\n') + "4\nA\n", 4, "A"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.file);
    klib::RecordReader rr(is, "j.lst");
    EXPECT_EQ(klib::correction_count(rr), c.count) << c.name;
    std::string next;
    rr.getline(next);
    EXPECT_EQ(next, c.next) << c.name;
  }
  std::istringstream bad("* head\nmany\n");
  klib::RecordReader rr(bad, "j.lst");
  const std::string msg = testsupport::stop_message([&] { klib::correction_count(rr); });
  EXPECT_TRUE(msg.starts_with(" error reading j.lst at line 2:")) << msg;
}

TEST(VarianceThreshold, Words) {
  struct Case {
    const char* line;
    bool taken;
    int component;  // 1-6 set to 0.0025, 0: none set
  };
  const Case cases[] = {
      {"ALL-<-UP 0.05", true, 6},       {"ALL-<-XC 0.05", true, 1},  {"ALL-<-YC 0.05", true, 2},
      {"ALL-<-ZC 0.05", true, 3},       {"ALL-<-EA 0.05", true, 4},  {"ALL-<-NO 0.05 more", true, 5},
      {"ALL-<-UPPER 0.05", true, 6},    {"ALL-<-QQ 0.05", true, 0},  {"ALL-<-UP", true, 0},
      {"  ALL-<-UP 0.05", true, 6},     {"ABCD_GPS 2005.0", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    std::array<double, 12> t;
    t.fill(9.9e16);
    std::istringstream is;
    klib::RecordReader rr(is, "a.lst");
    EXPECT_EQ(klib::variance_threshold(rr, c.line, t), c.taken) << c.line;
    for (int k = 1; k <= 12; ++k)
      EXPECT_NEAR(t[static_cast<std::size_t>(k - 1)], k == c.component ? 0.0025 : 9.9e16, 1e-15) << c.line << " " << k;
  }
  std::array<double, 12> t{};
  std::istringstream is;
  klib::RecordReader rr(is, "a.lst");
  EXPECT_EQ(testsupport::stop_message([&] { klib::variance_threshold(rr, "ALL-<-UP high", t); }),
            " error reading a.lst at line 0: not a number: 'high'");
}

}  // namespace
