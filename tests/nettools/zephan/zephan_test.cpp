// zephan: cosine/sine pairs to amplitude/phase and back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nettools/zephan/zephan.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Phase rules of each quadrant and axis; amplitude and phase against Python's
// math.hypot and math.degrees(math.atan2(s, c)) % 360 (a zero pair is 0, 90).
TEST(Zephan, PairRules) {
  struct Case {
    double c, s, amp, phase;
  };
  const Case cases[] = {
      {1, 1, 1.4142135624, 45},   {-1, 1, 1.4142135624, 135}, {-1, -1, 1.4142135624, 225},
      {1, -1, 1.4142135624, 315}, {0, 2, 2, 90},              {0, -2, 2, 270},
      {3, 0, 3, 0},               {-3, 0, 3, 180},            {0, 0, 0, 90},
      {0.3, -0.7, 0.7615773106, 293.1985905136},              {-2.5, 0.4, 2.5317977802, 170.9097230792},
  };
  for (const Case& c : cases) {
    const auto [a, p] = zephan::convert_pair(1, c.c, c.s);
    EXPECT_NEAR(a, c.amp, 1e-8) << c.c << " " << c.s;
    EXPECT_NEAR(p, c.phase, 1e-8) << c.c << " " << c.s;
  }
  // Amplitude and phase back to components (Python: a cos, a sin of radians(p)).
  const Case back[] = {{2.5, 30, 2.1650635095, 1.25}, {1.2, 359.5, 1.1999543077, -0.0104718426},
                       {0.7, 181.25, -0.6998334190, -0.0152704195}};
  for (const Case& c : back) {
    const auto [x, y] = zephan::convert_pair(2, c.c, c.s);
    EXPECT_NEAR(x, c.amp, 1e-8);
    EXPECT_NEAR(y, c.phase, 1e-8);
  }
}

TEST(Zephan, TableEndToEndAndRoundTrip) {
  ProgramRun pr;
  pr.write_file("cs.dat", "* the eight pairs\n1 1\n-1 1\n-1 -1\n1 -1\n* and a comment\n0 2\n0 -2\n3 0\n-3 0\n");
  auto r = pr.run("zephan", {"cs.dat", "ap.dat"});  // mode 1, term 2, tag 0 by default
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string ap =
      "     1.414214    45.000000\n"
      "     1.414214   135.000000\n"
      "     1.414214   225.000000\n"
      "     1.414214   315.000000\n"
      "     2.000000    90.000000\n"
      "     2.000000   270.000000\n"
      "     3.000000     0.000000\n"
      "     3.000000   180.000000\n";
  EXPECT_SAME_TEXT(ap, pr.read_file("ap.dat"));

  // Mode 2 then mode 1 gives the amplitudes and phases back, to what the six
  // printed decimals of the intermediate file carry.
  pr.write_file("ap0.dat", "2.5 30 1.2 359.5\n0.7 181.25 4 0\n");
  ASSERT_EQ(pr.run("zephan", {"ap0.dat", "cs0.dat", "2", "4"}).status, 0);
  ASSERT_EQ(pr.run("zephan", {"cs0.dat", "ap1.dat", "1", "4"}).status, 0);
  std::istringstream back(pr.read_file("ap1.dat"));
  const double want[] = {2.5, 30, 1.2, 359.5, 0.7, 181.25, 4, 0};
  for (double w : want) {
    double v = -1.0;
    back >> v;
    EXPECT_NEAR(v, w, 1e-4);
  }
}

// A sine a hair below zero puts the phase a hair below 360: printed, it is
// 0, as is the phase of a sine of -0, so that 0 <= phase < 360 holds for
// what is written; one far enough below 360 to show stays.
TEST(Zephan, PrintedPhaseBelow360) {
  ProgramRun pr;
  pr.write_file("cs.dat", "1 -1e-9\n1 -0\n1 -1e-20\n1 -1e-6\n");
  ASSERT_EQ(pr.run("zephan", {"cs.dat", "ap.dat"}).status, 0);
  EXPECT_SAME_TEXT("     1.000000     0.000000\n"
                   "     1.000000     0.000000\n"
                   "     1.000000     0.000000\n"
                   "     1.000000   359.999943\n",
                   pr.read_file("ap.dat"));
}

// A tag column copied, then pairs; more than eight numbers wrap.
TEST(Zephan, TagColumnsAndWrapping) {
  ProgramRun pr;
  pr.write_file("t.dat", "7 1 2 3 4\n8.5 1 2 3 4 5 6 7 8\n");
  ASSERT_EQ(pr.run("zephan", {"t.dat", "o1", "1", "4", "1"}).status, 0);
  EXPECT_SAME_TEXT("     7.000000     2.236068    63.434949     5.000000    53.130102\n"
                   "     8.500000     2.236068    63.434949     5.000000    53.130102\n",
                   pr.read_file("o1"));
  ASSERT_EQ(pr.run("zephan", {"t.dat", "o2", "1", "8", "1"}).status, 1);  // the first line is short
  pr.write_file("t.dat", "8.5 1 2 3 4 5 6 7 8\n");
  ASSERT_EQ(pr.run("zephan", {"t.dat", "o2", "1", "8", "1"}).status, 0);
  EXPECT_SAME_TEXT("     8.500000     2.236068    63.434949     5.000000    53.130102     7.810250    50.194429    10.630146\n"
                   "    48.814075\n",
                   pr.read_file("o2"));
}

TEST(Zephan, UsageArgumentsAndFiles) {
  ProgramRun pr;
  const std::string usage =
      "\n sine and cosine components to amplitude and phase\n mode = 1: cs to ap\n mode = 2: ap to cs\n"
      " runstring: zephan <infil> <outfil> <mode> <term> <tag>\n\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"in"}}) {
    const auto r = pr.run("zephan", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_EQ(r.out, usage);
  }
  auto r = pr.run("zephan", {"missing", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " open infile error: missing: No such file or directory\n");

  pr.write_file("in", "1 2 3 4\n");
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {{"in", "out", "1", "3"}, "<term> must be an even number"},  // odd term
      {{"in", "out", "1", "20", "1"}, "at most 20"},                // 21 columns
      {{"in", "out", "1", "2", "-1"}, "<tag> may not be negative"},
      {{"in", "out", "x"}, "<mode> is not an integer: 'x'"},
      {{"in", "out", "1", "2.5"}, "<term> is not an integer"},
      {{"in", "out", "1", "6"}, "in at line 1"},  // fewer numbers than asked
      {{"in", "nodir/out"}, "cannot open the output nodir/out"},
      {{"in", "./in"}, "would overwrite the input"},
  };
  for (const Case& c : cases) {
    r = pr.run("zephan", c.args);
    EXPECT_NE(r.status, 0) << c.expect;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.expect << "\n" << r.out;
  }
  EXPECT_EQ(pr.read_file("in"), "1 2 3 4\n");
  EXPECT_EQ(pr.run("zephan", {"in", "out", "1", "4", "0"}).status, 0);
}

TEST(Zephan, MoreLinesThanTheInputHolds) {
  ProgramRun pr;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 2 == 0 ? "1 1\n" : "* c\n";
  pr.write_file("in", text);
  EXPECT_EQ(pr.run("zephan", {"in", "out"}).status, 0);
  pr.write_file("in", text + "1 1\n");
  const auto r = pr.run("zephan", {"in", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("20000"), std::string::npos) << r.out;
}

}  // namespace
