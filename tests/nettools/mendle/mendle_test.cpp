// mendle end to end: the merged, sorted site list and the copied sub-file lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/nettools/datalist_test_util.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using nettest::files_in;
using nettest::year_subfile;
using testsupport::ProgramRun;

const char* fix = "nettools/mendle/fixtures/";

// A plain sub-file with A and B and a gzip-compressed one (named ".Z") with B and C.
TEST(Mendle, MergesPlainAndCompressedSubfiles) {
  ProgramRun pr;
  for (const char* f : {"a.qob", "b.qob.Z", "list.in"}) pr.copy_in(std::string(fix) + f);
  const auto before = files_in(pr.dir());
  const auto r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_EQ(r.status, 0);
  EXPECT_SAME_TEXT(" Begining to merge file list ......\n"
                   "  total sites =           3\n",
                   r.out);
  EXPECT_SAME_TEXT("    3                                                  {number of sites\n"
                   "SITA_GPS\n"
                   "SITB_GPS\n"
                   "SITC_GPS\n"
                   "    2                                                  {number of subfiles\n"
                   "a.qob 1.0  0.5\n"
                   "b.qob.Z  2.0\n",
                   pr.read_file("out.lst"));
  // The expanded copy is gone: only the output was added.
  auto after = before;
  after.push_back("out.lst");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(files_in(pr.dir()), after);
}

// Duplicates, a comment among the n lines, a blank line, a line after them and
// a line beyond 80 characters.
TEST(Mendle, DuplicatesCommentsLaterLinesAndLongLines) {
  ProgramRun pr;
  pr.write_file("s1.qob", year_subfile("2001.0", {"ZZZZ_GPS", "AAAA_GPS", "ZZZZ_GPS"}));
  pr.write_file("s2.qob", year_subfile("2002.0", {"MMMM_GPS", "MMMM_GPS", "AAAA_GPS", "AAAA    "}));
  pr.write_file("s3.qob", year_subfile("2003.0", {"QQQQ_GPS"}));
  const std::string long_line = "s2.qob" + std::string(70, ' ') + "1.5 2.5 options beyond column eighty";
  pr.write_file("list.in",
                "3  lines to examine\n"
                "s1.qob 1.0\n"
                "* a comment, one of the three\n"
                + long_line + "   \n"
                "\n"
                "s3.qob\n");
  const auto r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" total sites =           5"), std::string::npos) << r.out;
  EXPECT_SAME_TEXT("    5                                                  {number of sites\n"
                   "AAAA    \n"
                   "AAAA_GPS\n"
                   "MMMM_GPS\n"
                   "ZZZZ_GPS\n"
                   "ZZZZ_GPS\n"
                   "    2                                                  {number of subfiles\n"
                   "s1.qob 1.0\n" +
                       long_line + "\n"
                   "s3.qob\n",
                   pr.read_file("out.lst"));
}

// A name that differs from one met before in the case of its letters alone
// is another site of the merged list, named by a warning line with both
// places.
TEST(Mendle, SiteOfAnotherCaseIsNamed) {
  ProgramRun pr;
  pr.write_file("s1.qob", year_subfile("2001.0", {"AbCD_GPS", "EFGH_GPS"}));
  pr.write_file("s2.qob", year_subfile("2002.0", {"ABCD_GPS", "EFGH_GPS"}));
  pr.write_file("list.in", "2\ns1.qob\ns2.qob\n");
  const auto r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" warning reading s2.qob at line 3: the site name differs from 'AbCD_GPS' of s1.qob at line 3 in "
                       "the case of letters alone; it is another site: 'ABCD_GPS'\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" total sites =           3"), std::string::npos) << r.out;
}

// Sort order by character code: blank before digits before upper case.
TEST(Mendle, SortsByCharacterCode) {
  ProgramRun pr;
  pr.write_file("s.qob", year_subfile("2001.0", {"AB_1    ", "AB      ", "AB1     ", "AA      ", "9ZZZ    "}));
  pr.write_file("l", "1\ns.qob\n");
  ASSERT_EQ(pr.run("mendle", {"l", "o"}).status, 0);
  EXPECT_SAME_TEXT("    5                                                  {number of sites\n"
                   "9ZZZ    \nAA      \nAB      \nAB1     \nAB_1    \n"
                   "    1                                                  {number of subfiles\n"
                   "s.qob\n",
                   pr.read_file("o"));
}

// kord reads the written list back: sites, the sub-file count and each
// sub-file's name and factor, including a compressed name with ";" and a line
// longer than 80 characters.
TEST(Mendle, OutputReadBackByKordsInputListReader) {
  ProgramRun pr;
  pr.write_file("s1.qob", year_subfile("2001.0", {"BBBB_GPS", "AAAA_GPS"}));
  pr.copy_in(std::string(fix) + "b.qob.Z", "b;id>x.qob.Z");
  const std::string far = "s1.qob" + std::string(90, ' ') + "2.5";
  pr.write_file("list.in", "2\n" + far + "\nb;id>x.qob.Z 0.5\n");
  ASSERT_EQ(pr.run("mendle", {"list.in", "out.lst"}).status, 0);
  EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"b;id>x.qob.Z", "list.in", "out.lst", "s1.qob"}));

  auto run = kordtest::make_run({}, 2004.0);
  run->coord.comode = 2;
  std::istringstream list(pr.read_file("out.lst"));
  std::string net;
  for (const char* s : {"AAAA_GPS", "BBBB_GPS", "SITB_GPS", "SITC_GPS"})
    net += std::string(" ") + s +
           "Abcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2004.0000 1990.0000 2020.0000\n";
  std::istringstream netf("*  Format: V3\n" + net);
  testsupport::CoutCapture out;
  EXPECT_EQ(kord::getsit(kord::site_tables(*run), list, "out.lst", netf, "t.net"), 2);
  ASSERT_EQ(run->glbp.nsite(), 4);
  EXPECT_EQ(run->scode.name[0], "AAAA_GPS");
  EXPECT_EQ(run->scode.name[3], "SITC_GPS");
  std::string line, name;
  double fac = 0.0;
  ASSERT_TRUE(std::getline(list, line));
  ASSERT_TRUE(kord::subfile_line(line, name, fac));
  EXPECT_EQ(name, "s1.qob");
  EXPECT_EQ(fac, 2.5);
  ASSERT_TRUE(std::getline(list, line));
  ASSERT_TRUE(kord::subfile_line(line, name, fac));
  EXPECT_EQ(name, "b;id>x.qob.Z");
  EXPECT_EQ(fac, 0.5);
}

TEST(Mendle, UsageMissingFilesAndBadSubfiles) {
  ProgramRun pr;
  const std::string usage = " Begining to merge file list ......\n Runstring: mendle <infile> <outfile>\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"list.in"}, {"list.in", ""}}) {
    const auto r = pr.run("mendle", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_SAME_TEXT(usage, r.out);
  }
  // The list cannot be opened: named, with the reason.
  auto r = pr.run("mendle", {"missing.in", "out.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT(" Begining to merge file list ......\n cannot open missing.in: No such file or directory\n", r.out);

  // A sub-file that cannot be opened (plain or compressed); no output is made.
  for (const std::string name : {"nosuch.qob", "nosuch.qob.gz"}) {
    pr.write_file("list.in", "1\n" + name + " 1.0\n");
    r = pr.run("mendle", {"list.in", "out.lst"});
    EXPECT_NE(r.status, 0);
    EXPECT_SAME_TEXT(" Begining to merge file list ......\nmendle: error in opening file: " + name +
                         ": No such file or directory\n",
                     r.out);
    EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"list.in"}));
  }

  // A sub-file that ends among its site lines.
  pr.write_file("short.qob", "year: 2001.0\n    3    0\nAAAA_GPS\n");
  pr.write_file("list.in", "1\nshort.qob\n");
  r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("short.qob"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line 3"), std::string::npos) << r.out;

  // A count that is not a number.
  pr.write_file("list.in", "two\nshort.qob\n");
  r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("list.in at line 1"), std::string::npos) << r.out;

  // The output may not be the input.
  r = pr.run("mendle", {"list.in", "./list.in"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(pr.read_file("list.in"), "two\nshort.qob\n");
}

TEST(Mendle, MoreSitesThanTheMergedListHolds) {
  ProgramRun pr;
  std::vector<std::string> names;
  for (int i = 0; i < 3001; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "S%07d", i);
    names.push_back(b);
  }
  pr.write_file("big.qob", year_subfile("2001.0", names));
  pr.write_file("list.in", "1\nbig.qob\n");
  const auto r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("3000"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out.lst"));
}

}  // namespace

namespace {

// 5000 sub-file lines are copied; one more is refused before the list is written.
TEST(Mendle, MoreLinesThanTheListHolds) {
  ProgramRun pr;
  pr.write_file("a.qob", nettest::year_subfile("2001.0", {"AAAA_GPS"}));
  std::string list = "1\n";
  for (int i = 0; i < 5000; ++i) list += "a.qob\n";
  pr.write_file("list.in", list);
  ASSERT_EQ(pr.run("mendle", {"list.in", "out.lst"}).status, 0);
  const std::string first = pr.read_file("out.lst");
  EXPECT_EQ(first.size(), 72u + 9u + 75u + 5000u * 6u);
  pr.write_file("list.in", list + "* a comment is not copied\na.qob\n");
  const auto r = pr.run("mendle", {"list.in", "out.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("at most 5000 lines"), std::string::npos) << r.out;
  EXPECT_TRUE(pr.read_file("out.lst") == first) << "the list of the run before was changed";
}

}  // namespace
