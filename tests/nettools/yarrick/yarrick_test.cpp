// yarrick: per site and year, the type-4 observation lines that name the site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// The fixture, worked by hand: block 1 (type 4) counts 1995.2, 1996.7 (AAAA
// found by its prefix), 1998.0 (five words) and 2000.0 (CCCC named twice adds
// 2), not the "*" line; block 2 is of type 5; block 3 counts only 1997.5
// (2000.01 and 1994.99 lie outside, XXXX is not a site, x999.50 is no number).
TEST(Yarrick, HistoryTableFromTheBlockFile) {
  ProgramRun pr;
  pr.copy_in("nettools/yarrick/fixtures/blocks.dat");
  const auto r = pr.run("yarrick", {"blocks.dat", "hist.out", "1995.0", "2000.0", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_SAME_TEXT(" Begin the job ......\n"
                   "           1           4           3           2           4\n"
                   "           2           5           1           0           4\n"
                   "           3           4           2           3           4\n"
                   " warning reading blocks.dat at line 20: an observation site that is none of the listed sites: "
                   "'XXXX_GPS'\n",
                   r.out);
  EXPECT_SAME_TEXT(" station   95  96  97  98  99 100\n"
                   " AAAA_GPS   1   1   0   1   0   0\n"
                   " BBBB_GPS   1   1   1   1   0   0\n"
                   " CCCC       0   0   0   0   0   2\n"
                   " DDDD_GPS   0   0   1   0   0   0\n",
                   pr.read_file("hist.out"));
}

// 25 columns fit one table row; a span that needs 26 is refused before
// anything is written.
TEST(Yarrick, YearColumnsAndLabels) {
  ProgramRun pr;
  pr.write_file("b.dat", "1 0\nAAAA_GPS\n1\n1 4 1 0\n 2019.90 0 0 AAAA_GPS AAAA_GPS 1\n");
  auto r = pr.run("yarrick", {"b.dat", "h", "1995.5", "2019.9"});
  EXPECT_EQ(r.status, 0);
  std::string head = " station ", row = " AAAA_GPS";
  for (int y = 95; y < 120; ++y) {
    head += (y < 100 ? "  " : " ") + std::to_string(y);
    row += y == 119 ? "   2" : "   0";
  }
  EXPECT_SAME_TEXT(head + "\n" + row + "\n", pr.read_file("h"));

  r = pr.run("yarrick", {"b.dat", "h2", "1995.0", "2020.0"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("25 year columns"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Begin"), std::string::npos) << r.out;

  // Epochs below 1900 keep their year as label.
  pr.write_file("b.dat", "1 0\nAAAA_GPS\n0\n");
  ASSERT_EQ(pr.run("yarrick", {"b.dat", "h", "1850", "1851"}).status, 0);
  EXPECT_SAME_TEXT(" station 18501851\n AAAA_GPS   0   0\n", pr.read_file("h"));
}

TEST(Yarrick, UsageAndBadInput) {
  ProgramRun pr;
  const std::string usage =
      " Get occupation history of each site\n Runstring: yarrick <infile> <outfile> <span1> <span2> <option>\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"b"}, {"b", "h"}, {"b", "h", "1995"}}) {
    const auto r = pr.run("yarrick", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_SAME_TEXT(usage, r.out);
  }
  auto r = pr.run("yarrick", {"missing.dat", "h", "1995", "2000"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT(" Can not open the file : missing.dat: No such file or directory\nin YARRICK. \n", r.out);

  // The table may not be the block file.
  pr.write_file("b.dat", "1 0\nAAAA_GPS\n0\n");
  r = pr.run("yarrick", {"b.dat", "./b.dat", "1995", "2000"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("would overwrite the input"), std::string::npos) << r.out;
  EXPECT_EQ(pr.read_file("b.dat"), "1 0\nAAAA_GPS\n0\n");

  struct Case {
    std::string file;
    std::vector<std::string> span;
    std::string expect;
  };
  std::string many = "401 0\n";
  const std::vector<Case> cases = {
      {"1 0\nAAAA_GPS\n0\n", {"1995a", "2000"}, "<span1> is not a decimal year: '1995a'"},
      {"1 0\nAAAA_GPS\n0\n", {"1995", "y2k"}, "<span2> is not a decimal year: 'y2k'"},
      {"x 0\n", {"1995", "2000"}, "b.dat at line 1"},
      {"3 0\nAAAA_GPS\n", {"1995", "2000"}, "b.dat at line 2"},
      {"1 2\nAAAA_GPS\nhead\n", {"1995", "2000"}, "header lines"},
      {"1 0\nAAAA_GPS\nthree\n", {"1995", "2000"}, "b.dat at line 3"},
      {"1 0\nAAAA_GPS\n2\n1 4 x 0\n", {"1995", "2000"}, "b.dat at line 4"},
      {many, {"1995", "2000"}, "400"},
      // A site line whose name is not one word from column 1 (a comment
      // word or a tab before it) would match no observation.
      {"2 0\nAAAA_GPS\n#x BBBB\n0\n", {"1995", "2000"},
       " error reading b.dat at line 3: the site name of columns 1-8 holds a blank in column 3: a name is one word "
       "that begins in column 1 (site line 2 of the 2 site names the count announces): '#x BBBB'"},
      {"2 0\nAAAA_GPS\n\tBBBB\n0\n", {"1995", "2000"}, "b.dat at line 3: the site name of columns 1-8 holds a tab in column 1"},
      {"2 0\nAAAA_GPS\n\n0\n", {"1995", "2000"},
       " error reading b.dat at line 3: a site line of the block data file holds no name in columns 1-8 (site line 2 "
       "of the 2 site names the count announces)\n"},
  };
  for (const Case& c : cases) {
    pr.write_file("b.dat", c.file);
    r = pr.run("yarrick", {"b.dat", "h", c.span[0], c.span[1]});
    EXPECT_NE(r.status, 0) << c.file;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.file << r.out;
  }
}

// A comment word among an observation line's words ends them: a line left
// without its two site names is passed over with a warning line, and one
// whose comment follows the names counts.
TEST(Yarrick, CommentWordEndsTheWordsOfAnObservationLine) {
  ProgramRun pr;
  pr.write_file("b.dat",
                "1 0\nAAAA_GPS\n1\n1 4 3 0\n"
                " 1995.5 0.1 #x 0.2 AAAA_GPS AAAA_GPS 1\n"
                " 1995.6 0.1 0.2 AAAA_GPS AAAA_GPS # moved\n"
                " 1995.7 0.1 0.2 AAAA_GPS #x AAAA_GPS\n");
  const auto r = pr.run("yarrick", {"b.dat", "h", "1995", "1996"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(" Begin the job ......\n"
                   "           1           4           3           0           1\n"
                   " warning reading b.dat at line 5: an observation line holds no two site names before its "
                   "comment: ' 1995.5 0.1 #x 0.2 AAAA_GPS AAAA_GPS 1'; the line is passed over\n"
                   " warning reading b.dat at line 7: an observation line holds no two site names before its "
                   "comment: ' 1995.7 0.1 0.2 AAAA_GPS #x AAAA_GPS'; the line is passed over\n",
                   r.out);
  EXPECT_SAME_TEXT(" station   95  96\n AAAA_GPS   2   0\n", pr.read_file("h"));
}

// The file may end inside a block: what was counted is written.
TEST(Yarrick, EndOfFileInsideABlock) {
  ProgramRun pr;
  pr.write_file("b.dat", "1 0\nAAAA_GPS\n2\n1 4 3 0\n 1995.5 0 0 AAAA_GPS AAAA_GPS 1\n");
  const auto r = pr.run("yarrick", {"b.dat", "h", "1995", "1996"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(" station   95  96\n AAAA_GPS   2   0\n", pr.read_file("h"));
}

}  // namespace
