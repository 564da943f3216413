// corvish: rescaled and chord-reduced EDM distances in columns 12-25.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nettools/corvish/corvish.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Distances worked out with Python: d1 = d - 1.4e-7 d, d1 - d1**3 * 2.0902825320130372e-17.
TEST(Corvish, CorrectedDistance) {
  struct Case {
    double d;
    const char* f14_5;
  };
  const Case cases[] = {{10000.0, "    9999.99858"},
                        {12345.678, "   12345.67623"},
                        {31234.5678, "   31234.56279"},
                        {999.9, "     999.89986"}};
  for (const Case& c : cases) {
    EXPECT_EQ(corvish::replace_distance(std::string(11, ' '), corvish::corrected_distance(c.d)),
              std::string(11, ' ') + c.f14_5)
        << c.d;
  }
  // 1/(1176 a^2), a = 6378137 m.
  EXPECT_NEAR(1.0 / (1176.0 * 6378137.0 * 6378137.0), 2.0902825320130372e-17, 1e-31);
}

// The new distance goes where word 2 stood: columns 12-25 whole where they
// hold word 2 alone (text after them kept, a short line reaching column 25),
// else word 2's place, the rest of the line following it.
TEST(Corvish, DistanceWrittenWhereItWasRead) {
  struct Case {
    const char* line;
    double d;
    const char* written;
  };
  const Case cases[] = {
      {"   1       xxxxxxxxxxxxxx tail  ", 1.5, "   1              1.50000 tail"},
      {"   1           10000.0000  0.005  rest", 1.5, "   1              1.50000  0.005  rest"},
      {"   1  10.0", 2.0, "   1  2.00000"},
      {"  1 10", 2.0, "  1 2.00000"},
      {"   3    31234.5678 free text 99.9", 31234.56279, "   3    31234.56279 free text 99.9"},
      {"   3           31234.56789012 x", 1.0, "   3           1.00000 x"},
      {"   3       12.5 7 x", 1.0, "   3       1.00000 7 x"},
      {"   3\t      31234.5678\trest", 1.0, "   3\t      1.00000\trest"},
  };
  for (const Case& c : cases) EXPECT_EQ(corvish::replace_distance(c.line, c.d), c.written) << c.line;
}

// Blocks with header lines, an empty block (k = m = 0), a header that is not a
// number (passed over: not written, and the next line read as a header) and a
// short line.
TEST(Corvish, FileEndToEnd) {
  ProgramRun pr;
  pr.copy_in("nettools/corvish/fixtures/edm.dat");
  const auto r = pr.run("corvish", {"edm.dat", "out.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_SAME_TEXT("     2 FIRST BLOCK\n"
                   "header line a\n"
                   "header line b\n"
                   "the one line\n"
                   "  7  8  3\n"
                   "   1           9999.99858  0.005  rest of line\n"
                   "   2          12345.67623\n"
                   "   3          31234.56279\n"
                   "      EMPTY BLOCK\n"
                   "the one line of the empty block\n"
                   "  0  0  0\n"
                   "     1\n"
                   "h\n"
                   "one\n"
                   "1 1 1\n"
                   "   4 999.89986\n",
                   pr.read_file("out.dat"));
}

TEST(Corvish, UsageFilesAndBlocksThatCannotBeRead) {
  ProgramRun pr;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"in"}}) {
    const auto r = pr.run("corvish", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_EQ(r.out, " corvish: modify USGS EDM observations\n Runstring: corvish <infile> <outfile>\n");
  }
  auto r = pr.run("corvish", {"missing", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open missing: No such file or directory\n");

  // A block that cannot be read stops the run and writes nothing: a previous
  // file of the output's name is left as it was, and none is made where none was.
  struct Case {
    std::string text;
    std::string message;  // part of it
  };
  const std::vector<Case> cases = {
      {"     0\none\n 1 2 3\n   1       100.0\n", "in at line 4: the file ends before the end of the observation lines"},
      {"     0\none\n 1 2\n", "in at line 3: the count line needs three integers"},
      {"     0\none\n 1 2 1\n   1  abc\n", "in at line 4: an observation line needs two numbers"},
      {"     2\none\n", "the file ends before the end of the block's header lines"},
      {"     0\none\n 1 2 1\n   1,31234.5678 rest\n",
       "in at line 4: an observation line needs two numbers: a comma stands inside a word: a comma separates two "
       "values (a decimal mark is a point), and the line holds a value more than the 2 values it reads: "
       "'   1,31234.5678 rest'"},
  };
  for (const Case& c : cases) {
    pr.write_file("in", c.text);
    pr.write_file("out", "previous\n");
    r = pr.run("corvish", {"in", "out"});
    EXPECT_NE(r.status, 0) << c.text;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(pr.read_file("out"), "previous\n");
    std::filesystem::remove(pr.dir() / "out");
    r = pr.run("corvish", {"in", "out"});
    EXPECT_NE(r.status, 0) << c.text;
    EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out")) << c.text;
  }
  r = pr.run("corvish", {"in", "in"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(pr.read_file("in"), cases.back().text);
}

TEST(Corvish, MoreBlocksThanTheFileMayHold) {
  ProgramRun pr;
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "     0\nx\n 0 0 0\n";
  pr.write_file("in", text);
  EXPECT_EQ(pr.run("corvish", {"in", "out"}).status, 0);
  EXPECT_EQ(pr.read_file("out"), text);
  pr.write_file("in", text + "     0\n");
  const auto r = pr.run("corvish", {"in", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("10000"), std::string::npos) << r.out;
  EXPECT_EQ(pr.read_file("out"), text);  // the previous run's file is kept
}

}  // namespace
