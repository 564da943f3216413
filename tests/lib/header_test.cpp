// Header lines of the report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/header.hpp"

namespace {

struct HdCase {
  int nlead;
  const char* label;
  int nafter;
  int kind;
  const char* text;
  int ival;
  double rval;
  const char* want;  // the record, with its line end
};

// The expected records are those of a Fortran list-directed write of the
// blanks, the label, the blanks and the values (gfortran).
TEST(WrtHd, EveryKindOfValue) {
  const HdCase cases[] = {
      {1, "healthy sites:", 2, 2, "", 17, 0.0, "  healthy sites:            17\n"},
      {1, "Chi-squares:", 2, 3, "", 0, 1234.5678, "  Chi-squares:     1234.5678000000000     \n"},
      {3, "label   ", 0, 12, "text value  ", -42, 0.0, "    labeltext value         -42\n"},
      {0, "a:", 24, 23, "", 7, 0.001, " a:                                   7   1.0000000000000000E-003\n"},
      {24, "b:", 1, 32, "", 123456, -2.5e10, "                         b:   -25000000000.000000           123456\n"},
      {1, "ratio:", 2, 3, "", 0, 0.1, "  ratio:    0.10000000000000001     \n"},
      {1, "operator:", 2, 1, "someone         ", 0, 0.0, "  operator:  someone\n"},
      // Blank counts are limited to the filler of 24.
      {30, "c:", 30, 2, "", 1, 0.0, "                         c:                                   1\n"},
      // Any other kind writes nothing.
      {1, "none:", 2, 4, "x", 1, 1.0, ""},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    klib::wrt_hd(os, c.nlead, c.label, c.nafter, c.kind, c.text, c.ival, c.rval);
    EXPECT_EQ(os.str(), c.want) << c.label;
  }
}

// The filler is an input: morvel's 32 lets a count of 30 stand.
TEST(WrtHd, FillerIsAnInput) {
  std::ostringstream os;
  klib::wrt_hd(os, 30, "c:", 30, 2, "", 1, 0.0, 32);
  EXPECT_EQ(os.str(), std::string(" ") + std::string(30, ' ') + "c:" + std::string(30, ' ') + "           1\n");
}

// The version line and the rules follow the program's style.
TEST(WrtPt1, StyleSetsLabelLeadAndRules) {
  const klib::HeaderStyle morvel{"morvel version:", 22, 80, 32};
  std::ostringstream os;
  const klib::DriveFile drive = klib::DriveFile(std::vector<std::string>{" frame WGS84", "exit"});
  klib::wrt_pt1(os, morvel, "1.0 01/01/2000  ", "d.drv", drive);
  std::istringstream in(os.str());
  std::string l1, l2, l3, l4;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  std::getline(in, l4);
  EXPECT_EQ(l2, std::string(80, '='));
  EXPECT_EQ(l3, std::string(23, ' ') + "morvel version:  1.0 01/01/2000");
  EXPECT_EQ(l4, std::string(80, '='));
}

}  // namespace

namespace {

TEST(CopyDriveKeywords, CommentsEndAndExit) {
  const klib::DriveFile drive(std::vector<std::string>{"* comment", " priori: a.net \t ", "", "  \t", "end:", " end", " apr_value: all 1",
                                                       "exit", " link_site: u 1 A B", " exit", " after"});
  // Lines without words are no keyword lines. An "exit" in column 1 ends
  // the copy only when asked; otherwise it is a comment line and the copy
  // runs on to the next " exit".
  std::ostringstream a, b;
  klib::copy_drive_keywords(a, drive, 96, true);
  klib::copy_drive_keywords(b, drive, 96, false);
  EXPECT_EQ(a.str(), " priori: a.net\n apr_value: all 1\n");
  EXPECT_EQ(b.str(), " priori: a.net\n apr_value: all 1\n link_site: u 1 A B\n");
  // Lines are cut to the width.
  std::ostringstream c;
  klib::copy_drive_keywords(c, klib::DriveFile(std::vector<std::string>{" 123456789"}), 5, true);
  EXPECT_EQ(c.str(), " 1234\n");
}

}  // namespace
