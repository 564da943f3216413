// brantel: degree-minute-second differences with borrowing, a file against
// itself, mixed versions, a station missing from the second file, usage and
// open failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "nettools/brantel/brantel.hpp"
#include "tests/nettools/net_record_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fixtures = "nettools/brantel/fixtures/";

// Records typed with the C library from values worked out by hand.
using nettest::v1;
std::string v3(const char* name, char ns, int ld, int lm, double ls, char ew, int od, int om, double os, double h,
               double ve, double vn, double vu, double ep) {
  char buf[200];
  std::snprintf(buf, sizeof buf, " %-8s %-10s %c%2d %2d %9.6f %c%3d %2d %9.6f%13.5f%8.4f%8.4f%8.4f%10.4f%10.4f%10.4f",
                name, "", ns, ld, lm, ls, ew, od, om, os, h, ve, vn, vu, ep, 1900.0, 2500.0);
  return buf;
}

TEST(BrantelDms, BorrowingAndOppositeLetters) {
  struct Case {
    brantel::Dms a, b;
    bool opposite;
    brantel::Dms d;
  };
  const Case cases[] = {
      {{10, 0, 0.0}, {10, 0, 1.0}, false, {-1, 59, 59.0}},   // -1 second
      {{10, 20, 30.0}, {9, 30, 45.0}, false, {0, 49, 45.0}},  // 10.341667 - 9.5125 = 0.829167 degrees
      {{5, 6, 7.5}, {1, 2, 3.25}, false, {4, 4, 4.25}},
      {{0, 30, 0.0}, {0, 30, 0.0}, true, {1, 0, 0.0}},        // N 0.5 minus S 0.5
      {{0, 59, 30.0}, {0, 0, 45.0}, true, {1, 0, 15.0}},      // both carries
  };
  for (const Case& c : cases) {
    const brantel::Dms d = brantel::dms_difference(c.a, c.b, c.opposite);
    EXPECT_EQ(d.deg, c.d.deg);
    EXPECT_EQ(d.min, c.d.min);
    EXPECT_NEAR(d.sec, c.d.sec, 1e-12);
  }
}

std::string without_stamp(const std::string& text, const std::string& stamp) {
  std::istringstream is(text);
  std::string line, out, prev;
  while (std::getline(is, line)) {
    if (line.rfind(stamp, 0) == 0) {
      EXPECT_EQ(prev, "* Transfered from: source.snx");
      continue;
    }
    out += line + "\n";
    prev = line;
  }
  return out;
}

const std::string first_header =
    "*****************************************************************************************************************************\n"
    "* Format:  V10\n"
    "* Transfered from: source.snx\n"
    "*\n";

TEST(BrantelRun, AgainstItselfAndMixedVersions) {
  ProgramRun pr;
  pr.copy_in(fixtures + "first.net");
  pr.copy_in(fixtures + "second.net");

  // A file against itself: zero differences; the unreadable record is
  // passed over, named with its line and why (in both files).
  auto r = pr.run("brantel", {"first.net", "self.out", "first.net", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string passed_over =
      " warning reading first.net at line 10: the field of columns 28-29 is not an integer: ' x'; the record is "
      "passed over\n";
  EXPECT_EQ(r.out, "  Begin to compare the coordinate files ...\n" + passed_over + passed_over);
  const std::string zero_a = v1("AAAA_GPS", "Aaaa", 'N', 0, 0, 0.0, 'E', 0, 0, 0.0, 0.0, 0, 0, 0, 2000.0);
  const std::string zero_b = v1("BBBB_GPS", "Bbbb", 'S', 0, 0, 0.0, 'W', 0, 0, 0.0, 0.0, 0, 0, 0, 2000.0);
  const std::string zero_c = v1("CCCC_GPS", "Cccc", 'N', 0, 0, 0.0, 'E', 0, 0, 0.0, 0.0, 0, 0, 0, 2000.0);
  EXPECT_SAME_TEXT(first_header + zero_a + "\n* a remark between records\n" + zero_b + "\n\n" + zero_c + "\n",
                   without_stamp(pr.read_file("self.out"),
                                 "* difference between first.net and first.net, check time: "));

  // V1 against V3 (first match of BBBB): the output stays V1 and keeps its
  // sigmas; BBBB's epochs lie 600 years apart; its W 50 0 0 against E 309 59 50
  // adds up; CCCC is missing from the second file.
  r = pr.run("brantel", {"first.net", "mixed.out", "second.net", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string a = v1("AAAA_GPS", "Aaaa", 'N', -2, 58, 59.0, 'E', -2, 58, 59.0, -11.0, -.02, -.02, -.002, 2005.0);
  const std::string b = v1("BBBB_GPS", "Bbbb", 'S', -2, 58, 59.0, 'W', 359, 59, 50.0, -5.0, -.002, -.003, -.004, 2000.0);
  EXPECT_SAME_TEXT(first_header + a + "\n* a remark between records\n" + b + "\n\n",
                   without_stamp(pr.read_file("mixed.out"),
                                 "* difference between first.net and second.net, check time: "));

  // V3 against V1, velocities only: V3 records without the full name.
  r = pr.run("brantel", {"second.net", "v3.out", "first.net", "5"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT("* Format:  V30\n" +
                       v3("AAAA_GPS", 'N', 11, 21, 31.0, 'E', 21, 31, 41.0, 111.0, .02, .02, .002, 2005.0) + "\n" +
                       v3("BBBB_GPS", 'S', 6, 1, 1.0, 'E', 309, 59, 50.0, 55.0, .002, .003, .004, 2600.0) + "\n" +
                       v3("BBBB_GPS", 'S', 7, 0, 0.0, 'E', 310, 0, 0.0, 56.0, .008, .007, .006, 2001.0) + "\n",
                   pr.read_file("v3.out"));

  // Option 6 (2-D velocities): the up velocity keeps the first file's value;
  // an option out of range or not an integer means option 1.
  r = pr.run("brantel", {"second.net", "v6.out", "first.net", "6"});
  EXPECT_NE(pr.read_file("v6.out").find("  0.0200  0.0200  0.0050 2005.0000"), std::string::npos);
  for (const char* opt : {"0", "7", "1.5"}) {
    ASSERT_EQ(pr.run("brantel", {"first.net", "o.out", "second.net", opt}).status, 0);
    EXPECT_EQ(without_stamp(pr.read_file("o.out"), "* difference between"),
              without_stamp(pr.read_file("mixed.out"), "* difference between"))
        << opt;
  }
}

TEST(BrantelRun, UsageAndOpenFailures) {
  ProgramRun pr;
  pr.copy_in(fixtures + "first.net");
  const auto u = pr.run("brantel", {"first.net"});
  EXPECT_EQ(u.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(u.out,
            "  Runstring: brantel <infile> <outfile> <modfile> <option>\n"
            "   option: 1=3-D coor+velo   2=2-D coor+velo\n"
            "           3=3-D coor        4=2-D coor\n"
            "           5=3-D velo        6=2-D velo\n");
  const auto m = pr.run("brantel", {"first.net", "o.out", "none.net"});
  EXPECT_NE(m.status, 0);
  EXPECT_EQ(m.out, " Can not open the file : none.net: No such file or directory\n");
  const auto s = pr.run("brantel", {"first.net", "first.net", "first.net"});
  EXPECT_NE(s.status, 0);
  EXPECT_NE(pr.read_file("first.net"), "");
}

TEST(BrantelRun, VersionFromTheFormatLine) {
  // The first file's record against the same station with other velocities
  // in a V3 file: the differences 12.3 - 10.0, -4.5 - (-5.0), 1.0 - 0.0
  // mm/yr, whatever line holds the first file's "Format" line (V1 without
  // one); a byte-order mark is not copied into the output.
  ProgramRun pr;
  pr.write_file("second.net", std::string(125, '*') + "\n* Datum:  WGS84\n* Format:  V30\n" +
                                  v3("ABCD_GPS", 'N', 34, 5, 12.5, 'W', 118, 9, 3.25, 512.1234, 0.01, -0.005, 0.0,
                                     2004.0) +
                                  "\n");
  for (const nettest::FormatCase& c : nettest::format_cases(1)) {
    SCOPED_TRACE(c.what);
    pr.write_file("first.net", c.text);
    const auto r = pr.run("brantel", {"first.net", "diff.out", "second.net", "5"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = pr.read_file("diff.out");
    EXPECT_FALSE(nettest::starts_with_bom(out));
    std::string want = nettest::abcd_record(c.version);
    if (c.version == 3) want.replace(10, 10, 10, ' ');  // V3 records are written without the full name
    want.replace(68, 24, "  0.0023  0.0005  0.0010");
    std::vector<std::string> records;
    for (const std::string& l : testsupport::lines_of(out))
      if (!l.empty() && l[0] == ' ') records.push_back(l);
    ASSERT_EQ(records.size(), 1u) << out;
    EXPECT_EQ(records[0], want);
  }
}

}  // namespace
