// welmar: occupation spans from the epochs of the sub-files of an input list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "nettools/welmar/welmar.hpp"
#include "tests/nettools/datalist_test_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using nettest::files_in;
using nettest::year_subfile;
using testsupport::ProgramRun;

// Four sub-files (one gzip-compressed; epochs tagged year, ymdh and juld):
// AAAA 2001.0 to 2002.5 gives 1.5 and "%"; BBBB reaches 2003-03-15 06:30;
// CCCC is named "CCCC" in the sub-file and found by its prefix; DDDD is in no
// sub-file, named by a warning line with its line of the list; EEEE sits in
// one sub-file only. The ymdh and juld epochs were
// worked out with Python's datetime and (JD - 2447892.5)/365.25.
TEST(Welmar, SpanTableOverEveryEpochForm) {
  ProgramRun pr;
  for (const char* f : {"s1.qob", "s2.qob.gz", "s3.qob", "s4.qob", "in.lst"})
    pr.copy_in(std::string("nettools/welmar/fixtures/") + f);
  const auto r = pr.run("welmar", {"in.lst", "span.out"});
  EXPECT_EQ(r.status, 0);
  EXPECT_SAME_TEXT(" Begin the job ......\n"
                   "  nsit,isub:           5           4\n"
                   "   Begin to check <<< s1.qob\n"
                   "   Begin to check <<< s2.qob.gz\n"
                   "   Begin to check <<< s3.qob\n"
                   "   Begin to check <<< s4.qob\n"
                   " warning reading in.lst at line 5: a listed site is named by no sub-file (names in columns 1-8, "
                   "case as written): it keeps 9999.0 and -999.0: 'DDDD_GPS'\n",
                   r.out);
  EXPECT_SAME_TEXT(" %AAAA_GPS   2001.0000 -- 2002.5000      1.5000\n"
                   "  BBBB_GPS   2001.0000 -- 2003.2007      2.2007\n"
                   " *CCCC_GPS   2001.0000 -- 2001.0000      0.0000\n"
                   " *DDDD_GPS   9999.0000 -- -999.0000  **********\n"
                   " *EEEE_GPS   1999.9986 -- 1999.9986      0.0000\n",
                   pr.read_file("span.out"));
  EXPECT_EQ(files_in(pr.dir()),
            (std::vector<std::string>{"in.lst", "s1.qob", "s2.qob.gz", "s3.qob", "s4.qob", "span.out"}));
}

// Epoch forms against Python: datetime day of year for "ymdh" (leap and
// common years), the fixed 365.25-day conversion for "juld".
TEST(Welmar, SubfileYear) {
  struct Case {
    const char* line;
    double year;
  };
  const Case cases[] = {
      {"ymdh: 2000  7  2 12  0  0.0000", 2000.50136612},
      {"ymdh: 2001 12 31 18  0  0.0000", 2001.99931507},
      {"ymdh:   98  1  1  0  0 43.2000", 1998.00000137},
      {"juld:   2451544.50000000", 1999.99863107},
      {"juld:   2453000.25000000", 2003.98425736},
      {"year:     1997.25000000", 1997.25},
  };
  for (const Case& c : cases) {
    std::istringstream is(std::string(c.line) + "\n");
    klib::QobsReader qr(is, "t.qob");
    EXPECT_NEAR(welmar::subfile_year(qr.read_epoch()), c.year, 5e-9) << c.line;
  }
}

TEST(Welmar, UsageAndFilesThatCannotBeOpened) {
  ProgramRun pr;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"in.lst"}}) {
    const auto r = pr.run("welmar", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_SAME_TEXT(" Get occupation span of each site\n Runstring: welmar <in_list> <outfile>\n", r.out);
  }
  auto r = pr.run("welmar", {"missing.lst", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT(" Can not open the file : missing.lst: No such file or directory\nin WELMAR. \n", r.out);

  r = pr.run("welmar", {"missing.lst", "nodir/out"});
  EXPECT_NE(r.status, 0);
  EXPECT_SAME_TEXT(" Can not open the file : nodir/out: No such file or directory\nin WELMAR. \n", r.out);

  // The table may not be the input list.
  pr.write_file("in.lst", "1\nAAAA_GPS\n0\n");
  r = pr.run("welmar", {"in.lst", "./in.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("(./in.lst) is the same file as the input list (in.lst)"), std::string::npos) << r.out;
  EXPECT_EQ(pr.read_file("in.lst"), "1\nAAAA_GPS\n0\n");

  for (const std::string name : {"gone.qob", "gone.qob.Z"}) {
    pr.write_file("in.lst", "1\nAAAA_GPS\n1\n" + name + " 1.0\n");
    r = pr.run("welmar", {"in.lst", "out"});
    EXPECT_NE(r.status, 0);
    EXPECT_SAME_TEXT(" Begin the job ......\n  nsit,isub:           1           1\n Can not open the file : " + name +
                         ": No such file or directory\nin WELMAR. \n",
                     r.out);
    EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"in.lst"}));  // no table left
  }
}

TEST(Welmar, UnreadableListsAndSubfiles) {
  struct Case {
    const char* list;
    const char* expect;  // in the message
  };
  const Case cases[] = {
      {"x\n", "in.lst at line 1"},                            // site count
      {"3\nAAAA_GPS\nBBBB_GPS\n", "in.lst at line 3"},        // list ends among its sites
      {"1\nAAAA_GPS\nmany\n", "in.lst at line 3"},            // sub-file count
      {"1\nAAAA_GPS\n1\nshort.qob\n", "short.qob"},           // sub-file ends among its sites
      {"1\nAAAA_GPS\n1\nbadep.qob\n", "badep.qob"},           // unreadable epoch
  };
  for (const Case& c : cases) {
    ProgramRun pr;
    pr.write_file("short.qob", "year: 2001.0\n    3    0\nAAAA_GPS\n");
    pr.write_file("badep.qob", "ymdh: 20x1\n    1    0\nAAAA_GPS\n");
    pr.write_file("in.lst", c.list);
    const auto r = pr.run("welmar", {"in.lst", "out"});
    EXPECT_NE(r.status, 0) << c.list;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.list << r.out;
  }
  ProgramRun pr;
  pr.write_file("in.lst", "3001\n");
  const auto r = pr.run("welmar", {"in.lst", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("3000"), std::string::npos) << r.out;
}

// The three tools that read a sub-file's site block alone (welmar, prossel,
// mendle): a site line the count does not hold (a line doubled, a blank
// line put in) would push the block's last site out of it unread. The line
// after the block must be the type line: the run stops naming the sub-file
// and the line, and no output is written.
TEST(DataListTools, LineAfterTheSiteBlockMustBeTheTypeLine) {
  struct Case {
    const char* program;
    const char* list;
  } cases[] = {{"welmar", "in.lst"}, {"prossel", "in.lst"}, {"mendle", "sub.lst"}};
  for (const Case& c : cases) {
    for (const char* edit : {"AAAA_GPS\n", "\n"}) {
      ProgramRun pr;
      pr.write_file("a.qob", "year:     2001.0\n    2    0\nAAAA_GPS\n" + std::string(edit) +
                                 "BBBB_GPS\n   33    0    0               {obs. type, number\n");
      pr.write_file("in.lst", "2\nAAAA_GPS\nBBBB_GPS\n1\na.qob\n");
      pr.write_file("sub.lst", "1\na.qob\n");
      const auto r = pr.run(c.program, {c.list, "out"});
      EXPECT_NE(r.status, 0) << c.program;
      EXPECT_NE(r.out.find(" error reading a.qob at line 5: a line after the 2 site lines its count announces is "
                           "read as the type line, and it is none: 'BBBB_GPS'"),
                std::string::npos)
          << c.program << ": " << r.out;
      EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out")) << c.program;
    }
  }
}

// A sub-file site whose name differs from a listed site's in the case of
// its letters alone is another site (names are matched as written): the
// listed site keeps its span without that epoch, and a warning line names
// the sub-file's line and the list's.
TEST(Welmar, SiteOfAnotherCaseIsNamed) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  pr.write_file("b.qob", year_subfile("2003.0", {"AAaA_GPS", "XXXX_GPS", "aAAA"}));
  pr.write_file("in.lst", "1\nAAAA_GPS\n2\na.qob\nb.qob\n");
  const auto r = pr.run("welmar", {"in.lst", "out"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" warning reading b.qob at line 3: the site name differs from 'AAAA_GPS' of in.lst at line 2 "
                       "in the case of letters alone; it is another site: 'AAaA_GPS'\n"),
            std::string::npos)
      << r.out;
  // A name looked up by its first characters ("AAAA" for "AAAA_GPS") too.
  EXPECT_NE(r.out.find(" warning reading b.qob at line 5: the site name differs from 'AAAA_GPS' of in.lst at line 2 "
                       "in the case of letters alone; it is another site: 'aAAA'\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("XXXX_GPS"), std::string::npos) << r.out;  // a site not listed: no word
  EXPECT_SAME_TEXT(" *AAAA_GPS   2001.0000 -- 2001.0000      0.0000\n", pr.read_file("out"));
}

// (A list of no sub-file: tests/programs/nothing_read_test.cpp.)
TEST(Welmar, EndOfListEndsThePass) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  pr.write_file("in.lst", "2\nAAAA_GPS\nBBBB_GPS\n3\na.qob\n");
  auto r = pr.run("welmar", {"in.lst", "out"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(" *AAAA_GPS   2001.0000 -- 2001.0000      0.0000\n"
                   " *BBBB_GPS   9999.0000 -- -999.0000  **********\n",
                   pr.read_file("out"));
}

}  // namespace

namespace {

// A blank site line where the count announces a site: the sub-file holds
// fewer site lines than its count. It names no site, and must not pass
// unnamed either (a prefix look-up of an empty name would take the first
// entry; passing it over would leave a site out): the run stops naming the
// sub-file and the line, and no table is written.
TEST(Welmar, BlankSiteLineStopsNamingTheLine) {
  ProgramRun pr;
  pr.write_file("a.qob", year_subfile("2001.0", {"AAAA_GPS"}));
  pr.write_file("b.qob", year_subfile("2005.0", {"", "BBBB_GPS"}));
  pr.write_file("in.lst", "2\nAAAA_GPS\nBBBB_GPS\n2\na.qob\nb.qob\n");
  const auto r = pr.run("welmar", {"in.lst", "out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading b.qob at line 3: a site line expected, the line is blank: the list holds fewer "
                       "entries than its count"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(files_in(pr.dir()), (std::vector<std::string>{"a.qob", "b.qob", "in.lst"}));
}

}  // namespace
