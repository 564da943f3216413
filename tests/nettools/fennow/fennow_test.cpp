// fennow: offsets of net-file sites between local east, north, up and X, Y, Z.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "nettools/fennow/fennow.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const char* const net =
    "* Datum:  WGS84\n"
    "* Format:  V30\n"
    " EQ00_GPS equator    N 0  0  0.000000 E  0  0  0.000000      0.00000  0.0000  0.0000  0.0000 2000.0000 1900.0000 2500.0000\n"
    " NE45_GPS            N45  0  0.000000 E 90  0  0.000000    100.00000  0.0000  0.0000  0.0000 2000.0000 1900.0000 2500.0000\n"
    " NE45_GPS second     S10  0  0.000000 E 10  0  0.000000      0.00000  0.0000  0.0000  0.0000 2000.0000 1900.0000 2500.0000\n"
    " WEST_GPS            S30  0  0.000000 W 10  0  0.000000      5.00000  0.0000  0.0000  0.0000 2000.0000 1900.0000 2500.0000\n";

// By hand: at 0,0 east is Y, north Z, up X; at 45N 90E east is -X.
// At 30S 10W (longitude 350): east, north, up unit vectors from Python
// give 0.1 e + 0.2 n + 0.3 u = (0.3717061527, 0.0360008376, 0.0232050808).
TEST(Fennow, RotationByHand) {
  const auto a = fennow::rotate(1, 0.0, 0.0, {1, 2, 3});
  EXPECT_NEAR(a[0], 3, 1e-8);
  EXPECT_NEAR(a[1], 1, 1e-8);
  EXPECT_NEAR(a[2], 2, 1e-8);
  const auto b = fennow::rotate(1, -30.0, 350.0, {0.1, 0.2, 0.3});
  EXPECT_NEAR(b[0], 0.3717061527, 1e-8);
  EXPECT_NEAR(b[1], 0.0360008376, 1e-8);
  EXPECT_NEAR(b[2], 0.0232050808, 1e-8);
  const auto c = fennow::rotate(2, -30.0, 350.0, b);  // and back
  EXPECT_NEAR(c[0], 0.1, 1e-12);
  EXPECT_NEAR(c[1], 0.2, 1e-12);
  EXPECT_NEAR(c[2], 0.3, 1e-12);
}

// Option 1 on a file; a site not in the net file writes nothing, a warning
// line naming its input line (a name in lower case is no other's); a name
// listed twice takes its first record; then option 2 on the results gives
// the offsets back.
TEST(Fennow, FilesAndRoundTrip) {
  ProgramRun pr;
  pr.write_file("s.net", net);
  pr.write_file("f.in",
                "* offsets\n EQ00_GPS 1 2 3\n NE45_GPS 1 0 0\n NONE_GPS 1 1 1\n WEST_GPS 0.1 0.2 0.3\n eq00_gps 1 1 1\n");
  auto r = pr.run("fennow", {"s.net", "f.in", "f1.out", "0", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " warning reading f.in at line 4: an offset line names no site of the net file s.net; it is passed over: "
            "'NONE_GPS'\n"
            " warning reading s.net at line 3: the site name differs from 'eq00_gps' of f.in at line 6 in the case of "
            "letters alone; it is another site: 'EQ00_GPS'\n"
            " warning reading f.in at line 6: an offset line names no site of the net file s.net; it is passed over: "
            "'eq00_gps'\n");
  EXPECT_SAME_TEXT(
      "  at EQ00_GPS enu    1.0000   2.0000   3.0000 to xyz    3.0000   1.0000   2.0000\n"
      "  at NE45_GPS enu    1.0000   0.0000   0.0000 to xyz   -1.0000   0.0000   0.0000\n"
      "  at WEST_GPS enu    0.1000   0.2000   0.3000 to xyz    0.3717   0.0360   0.0232\n",
      pr.read_file("f1.out"));
  pr.write_file("g.in", " EQ00_GPS 3 1 2\n NE45_GPS -1 0 0\n WEST_GPS 0.3717061527 0.0360008376 0.0232050808\n");
  ASSERT_EQ(pr.run("fennow", {"s.net", "g.in", "g.out", "2000.5", "2", "NAD27"}).status, 0);
  EXPECT_SAME_TEXT(
      "  at EQ00_GPS xyz    3.0000   1.0000   2.0000 to enu    1.0000   2.0000   3.0000\n"
      "  at NE45_GPS xyz   -1.0000   0.0000   0.0000 to enu    1.0000   0.0000  -0.0000\n"  // up -1.8e-9 (pi 3.14159265)
      "  at WEST_GPS xyz    0.3717   0.0360   0.0232 to enu    0.1000   0.2000   0.3000\n",
      pr.read_file("g.out"));
  // Option 3 (or any other) is option 1.
  ASSERT_EQ(pr.run("fennow", {"s.net", "f.in", "f3.out", "0", "3"}).status, 0);
  EXPECT_EQ(pr.read_file("f3.out"), pr.read_file("f1.out"));
}

// A line edited by hand: an offset given twice, a record of the net file
// whose name a lower-case letter makes another site (the site's second
// record was taken), a line whose name was written in column 1 (a comment)
// are named; a non-breaking space in column 1 stops.
TEST(Fennow, LinesEditedByHand) {
  struct Case {
    std::string net_from, net_to, in, said;
    int status;
  };
  const std::string line = " NE45_GPS 1 0 0\n";
  const Case cases[] = {
      {"", "", line + line, " warning reading f.in at line 2: the site is listed twice, first at line 1: 'NE45_GPS'\n", 0},
      {" NE45_GPS            N45", " Ne45_GPS            N45", line,
       " warning reading s.net at line 4: the site name differs from 'NE45_GPS' of f.in at line 1 in the case of "
       "letters alone; it is another site: 'Ne45_GPS'\n",
       0},
      {"", "", "NE45_GPS 1 0 0\n" + line,
       " warning reading f.in at line 1: a line whose column 1 is not blank is a comment, but it reads as a data line "
       "with its first word one column early: 'NE45_GPS 1 0 0'; the line is passed over\n",
       0},
      {"", "", line + "\xC2\xA0NE45_GPS 1 0 0\n",
       " error reading f.in at line 2: a byte outside printable ASCII (0xC2) stands in column 1, where a data line holds "
       "a blank and a comment its first character",
       1},
  };
  for (const Case& c : cases) {
    ProgramRun pr;
    std::string text = net;
    if (!c.net_from.empty()) text.replace(text.find(c.net_from), c.net_from.size(), c.net_to);
    pr.write_file("s.net", text);
    pr.write_file("f.in", c.in);
    const auto r = pr.run("fennow", {"s.net", "f.in", "f.out", "0", "1"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.substr(0, c.said.size()), c.said);
  }
}

// At the terminal: a prompt before each line; "quit" as a whole word ends
// the run ("quitter" is a site name that is not found).
TEST(Fennow, TerminalInput) {
  ProgramRun pr;
  pr.write_file("s.net", net);
  auto r = pr.run("fennow", {"s.net", "t", "t", "0", "2"}, "EQ00_GPS 1 2 3\nquitter 1 1 1\nquit\nEQ00_GPS 1 2 3\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " input site name and offsets(mandatory):\n"
            "  at EQ00_GPS xyz    1.0000   2.0000   3.0000 to enu    2.0000   3.0000   1.0000\n"
            " input site name and offsets(mandatory):\n"
            " warning reading t at line 2: an offset line names no site of the net file s.net; it is passed over: "
            "'quitter'\n"
            " input site name and offsets(mandatory):\n");
}

TEST(Fennow, UsageOpenFailureAndBadLine) {
  ProgramRun pr;
  auto r = pr.run("fennow", {"s.net", "in"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " fennow: from neu to xyz or vise versa\n"
            " Runstring: fennow <netfile> <infile><outfile> <rtime> <option>\n"
            " option: 1=dx, dy, dz \n"
            " option: 2=de, dn, du     3=(undecided)\n");
  pr.write_file("f.in", " EQ00_GPS 1 2 3\n");
  r = pr.run("fennow", {"none.net", "f.in", "o"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open none.net: No such file or directory\n");
  pr.write_file("s.net", net);
  r = pr.run("fennow", {"s.net", "none.in", "o"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open none.in: No such file or directory\n");
  pr.write_file("bad.in", " EQ00_GPS 1 two 3\n");
  r = pr.run("fennow", {"s.net", "bad.in", "o"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading bad.in at line 1:"), std::string::npos) << r.out;
}

}  // namespace
