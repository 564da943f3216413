// The h-file layer both solution readers use: blocks and the header station
// list's heading, the block choice, section lines with and without ":".
// Parameter lines and covariance rows that do not read or hold values out of
// range are refused by both programs: tests/hostile/hfile_test.cpp.
#include "lib/hfile.hpp"
#include "lib/stop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A header station list whose heading holds "track" in columns 10-14, then
// two solution blocks.
const std::vector<std::string> file = {
    " h-file",                                   // 1
    " Number of stations used:   2",             // 2
    "         track header",                     // 3
    "      ABCD  first station",                 // 4
    "      lite",                                // 5
    " Solution 1: track",                        // 6
    " Prefit and postfit of the parameters",     // 7
    " Covariance matrix: lower triangle",        // 8
    " Solution 2: track",                        // 9
    " Prefit and postfit of the parameters: 6",  // 10
    " a line about Covariance after a colon: Prefit",  // 11
};

TEST(Hfile, HeaderHeadingBeginsNoBlock) {
  EXPECT_EQ(klib::hfile_track_lines(file), (std::vector<long>{3, 6, 9}));
  EXPECT_EQ(klib::hfile_header_track(file), 3);
  EXPECT_EQ(klib::hfile_block_lines(file), (std::vector<long>{6, 9}));
  // Without the "Number of station" line, or with "track" elsewhere, there
  // is no heading.
  std::vector<std::string> other = file;
  other[1] = " Stations used:   2";
  EXPECT_EQ(klib::hfile_header_track(other), 0);
  EXPECT_EQ(klib::hfile_block_lines(other), (std::vector<long>{3, 6, 9}));
  other = file;
  other[2] = "        track header";  // columns 9-13
  EXPECT_EQ(klib::hfile_header_track(other), 0);
}

TEST(Hfile, BlockChoice) {
  struct Case {
    std::vector<long> blocks;
    int want;
    long start;
  };
  const Case cases[] = {
      {{6, 9, 12, 15, 18}, 1, 6}, {{6, 9, 12, 15, 18}, 4, 15}, {{6, 9}, 2, 9}, {{6, 9}, 3, 6},
      {{6, 9}, 4, 9},             {{6}, 1, 6},                 {{6}, 2, 0},    {{}, 4, 0},
      {{6, 9}, 5, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(klib::hfile_choose_block(c.blocks, c.want), c.start) << c.blocks.size() << " blocks, want " << c.want;
}

// The block both readers take: its "track" line and its last line (before
// the next block, or the file's last), the heading of the header station
// list never counted.
TEST(Hfile, PickBlock) {
  struct Case {
    int want;
    long first, last;
  };
  for (const Case& c : {Case{1, 6, 8}, Case{2, 9, 11}, Case{3, 6, 8}, Case{klib::hfile_default_block, 9, 11},
                        Case{5, 0, 0}}) {
    const klib::HfileBlock b = klib::hfile_pick_block(file, c.want);
    EXPECT_EQ(b.first, c.first) << c.want;
    EXPECT_EQ(b.last, c.last) << c.want;
    EXPECT_EQ(b.count, 2u) << c.want;
  }
  const std::vector<std::string> none = {" h-file", " no block"};
  EXPECT_EQ(klib::hfile_pick_block(none, 4).first, 0);
  EXPECT_EQ(klib::hfile_pick_block(none, 4).count, 0u);
}

TEST(Hfile, SectionBeforeTheColonOrAnywhereWithout) {
  EXPECT_EQ(klib::hfile_section(file, 0, "Prefit"), 6);
  EXPECT_EQ(klib::hfile_section(file, 7, "Prefit"), 9);
  EXPECT_EQ(klib::hfile_section(file, 0, "Covariance"), 7);
  EXPECT_EQ(klib::hfile_section(file, 8, "Covariance"), 10);  // key before the first ":"
  EXPECT_EQ(klib::hfile_section(file, 10, "Prefit"), -1);      // after the first ":" only
}

}  // namespace

namespace {

// A parameter line in the layout (1X,I4,A1,A4,A16,1X,F23.16,4X,D23.16)
// with the given value field.
std::string param_line(const std::string& number, const std::string& value) {
  return " " + number + "*" + "ABCD" + "_GPS GEOC LAT   " + " " + std::string(23 - value.size(), ' ') + value +
         "    " + " 0.1000000000000000D-03";
}

}  // namespace

// The list ends at a short line or at the "Covariance" heading; any other
// line that does not read as a parameter line stops the run.
TEST(Hfile, ParameterListEnd) {
  struct Case {
    std::string line;
    bool read;
  };
  const Case ends[] = {
      {"", false},
      {"     ", false},
      {"  12 ", false},
      {" Covariance matrix follows", false},
      {param_line("   1", "0.7012345678901234E+00"), true},
  };
  for (const Case& c : ends) {
    klib::HfileParam p;
    EXPECT_EQ(klib::read_hfile_param(c.line, p, "x.hfile", 7), c.read) << "'" << c.line << "'";
  }
  klib::HfileParam p;
  ASSERT_TRUE(klib::read_hfile_param(param_line("  17", "0.7012345678901234E+00"), p, "x.hfile", 7));
  EXPECT_EQ(p.number, 17);
  EXPECT_DOUBLE_EQ(p.apriori, 0.7012345678901234);
  EXPECT_DOUBLE_EQ(p.adjust, 1.0e-4);
  EXPECT_EQ(p.part1, "ABCD");
  std::vector<std::string> bad;
  for (const std::string value : {"NaN", "Inf", "0x1p3", "not-a-value"}) bad.push_back(param_line("   2", value));
  bad.push_back(" ----  parameters end here");
  bad.push_back(param_line("  2x", "0.7012345678901234E+00"));
  for (const std::string& line : bad) {
    klib::HfileParam q;
    try {
      klib::read_hfile_param(line, q, "x.hfile", 9);
      ADD_FAILURE() << "read: " << line;
    } catch (const klib::Stop& e) {
      EXPECT_NE(e.message.find("x.hfile at line 9"), std::string::npos) << e.message;
      EXPECT_EQ(e.status, 1);
    }
  }
}
