// talvex runs: the driver's messages and stops, and SINEX files converted to
// quasi-observation files checked line by line against files worked out
// independently (tests/convert/fixtures/make_sinex_fixtures.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/convert/talvex_test_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// The trailing slash lets a fixture name be appended with plain +. copy_in gets the result as it
// stands, while slurp needs test_dir() put in front of it.
const std::string fx = "convert/fixtures/";

using talvextest::has;

using talvextest::replace;

// Each block builds a ProgramRun of its own, so a file written to provoke one stop plays no part
// in the next. The order of the checks follows the driver's progress: no argument, a driver file
// that does not open, a driver file without an input list, then lists that do not open.
TEST(TalvexDriver, UsageAndStops) {
  {
    // The usage stop is pinned to status 1 exactly; the stops after it are held to a status other
    // than 0, so their number may change without breaking the test.
    ProgramRun run;
    const auto r = run.run("talvex");
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_TRUE(has(r.out, " Runstring: talvex <driver file>"));
  }
  {
    ProgramRun run;
    const auto r = run.run("talvex", {"nothere.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "              TALVEX version: 1.06 beta"));
    EXPECT_TRUE(has(r.out, " can not open driver file : nothere.drv"));
  }
  {
    // The driver file opens and gives a style but no in_list, so the stop has to come from the
    // check made after the keywords are read, not from opening a file.
    ProgramRun run;
    run.write_file("t.drv", " in_style: sinex\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "suicide due to .. "));
    EXPECT_TRUE(has(r.out, " No input file. What do you want?"));
    EXPECT_TRUE(has(r.out, " stop at RD_DRIV."));
  }
  // Every named list must open.
  for (const std::string key : {"in_list", "drop_site", "rename", "decons"}) {
    // list.txt exists and opens, so nolist.txt is the one name that can fail. For in_list the
    // whole driver text is replaced instead of extended, because a good in_list line before the
    // bad one would leave two lines with the same keyword.
    ProgramRun run;
    run.write_file("list.txt", "0\n");
    std::string drive = " in_list: list.txt\n in_style: sinex\n";
    if (key == "in_list")
      drive = " in_list: nolist.txt\n";
    else
      drive += " " + key + ": nolist.txt\n";
    run.write_file("t.drv", drive + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0) << key;
    EXPECT_TRUE(has(r.out, " can not open the file : nolist.txt")) << key << r.out;
  }
  // A list name longer than its field is never cut.
  {
    ProgramRun run;
    // The name has 37 characters. The file is written under its full name, so the stop cannot be
    // blamed on a file that is absent; a name cut to its first 32 characters would end in "_char"
    // and name something else.
    const std::string name = "a_list_name_of_more_than_32_chars.txt";
    run.write_file(name, "0\n");
    run.write_file("t.drv", " in_list: " + name + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out, "t.drv at line 1")) << r.out;
    EXPECT_TRUE(has(r.out, "longer than 32 characters")) << r.out;
  }
}

// The stop has to fall in a narrow window: after the list line has been taken up, which the
// Processing line shows, and before the output of that line is opened for writing.
TEST(TalvexDriver, StylesWithoutAConverterStopBeforeTheOutputIsOpened) {
  struct Case {
    std::string style_line;
    std::string message;
  };
  // An empty style_line leaves the keyword out altogether, and the style then reported is 0. The
  // number is right-aligned in a fixed width, so 18 has one blank fewer before it than 5; the
  // blanks are part of the text compared.
  const Case cases[] = {
      {"", "talvex: unknown style            0"},
      {" in_style: tarmo\n", "talvex: unknown style            5"},
      {" in_style: JAPAN\n", "talvex: unknown style           18"},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    run.copy_in(fx + "old.snx");
    run.write_file("list.txt", "1\nold.snx out.qob\n");
    // The output exists beforehand with known text. Had the run opened it for writing before
    // finding the style without a converter, the old content would be gone, and reading it back at
    // the end would show that.
    run.write_file("out.qob", "kept\n");
    run.write_file("t.drv", " in_list: list.txt\n" + c.style_line + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0) << c.message;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    EXPECT_TRUE(has(r.out, "   Processing  <<<  old.snx"));
    EXPECT_EQ(run.read_file("out.qob"), "kept\n") << c.message;
  }
}

// The options are read and echoed before the list of files is used, so a list that names nothing
// is enough to test the echo and no SINEX file is needed.
TEST(TalvexDriver, OptionsAreEchoed) {
  ProgramRun run;
  run.write_file("list.txt", "0\n");
  run.write_file("drop.txt", "     5\nAAAA\nBBBB_GPS\nCCCC\n");
  // The style is settled by its first word: "SINEX extra" is echoed whole yet numbered 3. The
  // scaling factor is written with a Fortran D exponent, so 2.5d0 has to come back as 2.5 and not
  // stop at the letter.
  run.write_file("t.drv",
                 " in_list: list.txt\n in_style: SINEX extra\n drop_site: drop.txt\n swap_byte: n\n"
                 " scaling: 2.5d0\n forced_suffix: X\n end\n");
  const auto r = run.run("talvex", {"t.drv"});
  // The list names no file: the options are echoed, then the run stops.
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " input file list: list.txt"));
  EXPECT_TRUE(has(r.out, " input data file style: SINEX extra           3"));
  EXPECT_TRUE(has(r.out, " drop site list file: drop.txt"));
  EXPECT_TRUE(has(r.out, " Swap byte for the binary file"));
  EXPECT_TRUE(has(r.out, " scaling factor =   2.5000000000000000"));
  // The count says 5, three names follow: the list keeps them, named.
  EXPECT_TRUE(has(r.out, " unused site:            3"));
  EXPECT_TRUE(has(r.out, " warning reading drop.txt at line 4: the file ends after 3 of the 5 names its first line "
                         "announces; the list keeps the names read"))
      << r.out;
  EXPECT_TRUE(has(r.out, " talvex: no line naming the files read from list.txt for style sinex (input, output)"))
      << r.out;
  // A drop-site value beginning with "*" is no list.
  run.write_file("t.drv", " in_list: list.txt\n drop_site: *drop.txt\n end\n");
  // There is no file called *drop.txt, so a driver that took the value for a name would stop with
  // the message that it cannot open the file. The count of 0 unused sites shows that it got past
  // that point. The status is not checked, since the empty list ends the run anyway.
  const auto r2 = run.run("talvex", {"t.drv"});
  EXPECT_FALSE(has(r2.out, " drop site list file"));
  EXPECT_TRUE(has(r2.out, " unused site:            0"));
}

struct Conversion {
  const char* what;
  std::string drive;  // keywords after in_list
  std::string snx;
  std::string expected;
  std::string warning;  // a warning line on standard output; empty: none
};

// The fixture follows from the keywords: in_opt xyz, or no in_opt, goes with a _33 file, uvw with
// _34 and xyzuvw with _35, and an it_shift of two characters with _37. Several rows share one
// expected file on purpose: the upper and the lower triangle of the same matrix must convert to
// identical text.
TEST(TalvexSinex, ConvertedFilesMatchLineByLine) {
  // These lines are added just for the dup_eop inputs. ren.txt and drop.txt are written for every
  // row, but a row without these keywords must run as if they were not there.
  const std::string lists = " drop_site: drop.txt\n rename: ren.txt\n";
  const Conversion cases[] = {
      {"duplicates, dropped and renamed sites, Earth orientation with rates",
       " in_style: sinex\n in_opt: xyz\n" + lists, "dup_eop.snx", "dup_eop_33.qob", ""},
      {"upper triangle", " in_style: sinex\n" + lists, "dup_eop_upper.snx", "dup_eop_33.qob", ""},
      {"differences from the first site", " in_style: sinex\n it_shift: big\n" + lists, "dup_eop.snx",
       "dup_eop_37.qob", ""},
      {"differences from the first site, it_shift bb", " in_style: sinex\n it_shift: bb\n" + lists, "dup_eop.snx",
       "dup_eop_37.qob", ""},
      // A lone b shifts nothing: the coordinates as without it, and a warning.
      {"it_shift of one character", " in_style: sinex\n it_shift: b\n" + lists, "dup_eop.snx", "dup_eop_33.qob",
       " talvex: warning: t.drv line 3: the it_shift value \"b\" is one character; nothing is shifted"},
      {"positions and velocities", " in_style: sinex\n in_opt: XYZUVW\n", "vel.snx", "vel_35.qob", ""},
      {"velocities", " in_style: sinex\n in_opt: uvw\n", "vel.snx", "vel_34.qob", ""},
      {"version 0.05 columns, years before 2000", " in_style: sinex\n", "old.snx", "old_33.qob", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + c.snx);
    // The rename list's count is kept as given: the missing entries match nothing.
    run.write_file("ren.txt", "    3\nEFGH_GPS EFGX_GPS 0.1\n");
    run.write_file("drop.txt", "     1\nIJKL\n");
    run.write_file("list.txt", "3\n* the next line names no output\n" + c.snx + "\n" + c.snx + " out.qob\n" + c.snx +
                                   " not_read.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n" + c.drive + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    // A failed run must end the test here, because out.qob may not exist and the comparisons below
    // would add misleading failures.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / fx / c.expected), run.read_file("out.qob"));
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "not_read.qob"));
    // The warning is checked in both directions: a row that expects none fails if any talvex
    // warning is printed, so a new warning on clean input shows up here.
    if (c.warning.empty()) EXPECT_FALSE(has(r.out, "talvex: warning")) << r.out;
    else EXPECT_TRUE(has(r.out, c.warning)) << r.out;
    // The line without an output name is passed over and the short rename
    // list kept, each named.
    EXPECT_TRUE(has(r.out, " warning reading list.txt at line 3: an input list line lacks the input or the output "
                           "name: '" + c.snx + "'; the line is passed over"))
        << r.out;
    EXPECT_EQ(has(r.out, " warning reading ren.txt at line 2: the file ends after 1 of the 3 renames its first line "
                         "announces; the count is kept as given"),
              c.drive.find("rename:") != std::string::npos)
        << r.out;
    // The message about duplicated names is required of the inputs whose names begin with dup,
    // which hold a site that occurs twice; for the other inputs nothing is asserted about it.
    if (c.snx.starts_with("dup")) {
      EXPECT_TRUE(has(r.out, " There are           1  duplicated site names! Check the qob file"));
      EXPECT_TRUE(has(r.out, " to see the name change."));
    }
  }
}

// The data lines of vel.snx's SOLUTION/ESTIMATE block put in another order
// (indices kept), after `change` has rewritten each of them.
std::string reordered_vel(const std::vector<int>& order, std::string (*change)(std::string)) {
  // The order must hold twelve values from 1 to 12, one for each data line of the block. They are
  // used as indices without a check, so a shorter or wider list would read out of bounds.
  const std::vector<std::string> lines =
      testsupport::lines_of(testsupport::slurp(testsupport::test_dir() / fx / "vel.snx"));
  std::vector<std::string> est;
  // Zero stands for "block not found yet". It cannot clash with a real value, because the data
  // start two lines below the block's opening line.
  std::size_t first = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The step of 2 passes the opening line and the column heading under it, so first is the first
    // data line. The next statement then collects twelve lines from there, beginning two turns of
    // the loop later.
    if (lines[i].starts_with("+SOLUTION/ESTIMATE")) first = i + 2;
    if (first != 0 && i >= first && est.size() < 12) est.push_back(lines[i]);
  }
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool in_block = first != 0 && i >= first && i < first + 12;
    // The order counts from 1, hence the subtraction. With an order beginning 10, 6, the first
    // data line written is the tenth of the original and the second is the sixth. Lines outside
    // the block are copied as they are, so every line number outside it is kept.
    text += in_block ? change(est[static_cast<std::size_t>(order[i - first] - 1)]) : lines[i];
    text += '\n';
  }
  return text;
}

// The identity in the form reordered_vel takes, for the case where nothing but the order of the
// lines changes.
std::string unchanged(std::string l) { return l; }
// Velocities numbered as solution 2 of their site (columns 23-26).
std::string velocity_solution_2(std::string l) {
  // The type begins in column 8, offset 7, and the solution number fills offsets 22 to 25. Four
  // characters replace four, so the epoch and the values after them stay in their columns.
  if (l.substr(7, 3) == "VEL") l.replace(22, 4, "   2");
  return l;
}

// Sites are told apart by code, point and solution number together, and the position of a line in
// the block must not matter. The two rows made from vel.snx prove this by expecting the same
// vel_35.qob as the file in its normal order.
TEST(TalvexSinex, EstimatesArePlacedBySitePointSolutionAndType) {
  struct Case {
    const char* what;
    std::string snx;  // file text
    std::string opt;
    const char* expected;
    std::vector<std::string> log;  // lines expected on standard output
  };
  // Velocity lines before the positions of their site, the sites interleaved.
  const std::vector<int> order = {10, 6, 4, 2, 7, 12, 1, 3, 11, 5, 9, 8};
  // Where one four-character code stands for several sites, the first keeps the suffix _GPS and
  // the later ones become _GP2 and _GP3. The log must say which point and solution each name
  // stands for, since the output file shows the names alone.
  const Case cases[] = {
      {"two point codes of one site, lines interleaved", testsupport::slurp(testsupport::test_dir() / fx / "ab.snx"),
       "xyz", "ab_33.qob", {" site 7810_GPS is 7810 point A solution 1", " site 7810_GP2 is 7810 point B solution 1"}},
      {"three solutions of one site, apriori lines in another order",
       testsupport::slurp(testsupport::test_dir() / fx / "soln3.snx"), "xyz", "soln3_33.qob",
       {" site 1824_GPS is 1824 point A solution 1", " site 1824_GP2 is 1824 point A solution 2",
        " site 1824_GP3 is 1824 point A solution 3"}},
      {"velocities before positions", reordered_vel(order, unchanged), "xyzuvw", "vel_35.qob", {}},
      {"velocities numbered apart from the positions", reordered_vel(order, velocity_solution_2), "xyzuvw",
       "vel_35.qob", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.snx", c.snx);
    run.write_file("list.txt", "1\nx.snx out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n in_opt: " + c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / fx / c.expected), run.read_file("out.qob"));
    // The newline is part of the text searched for, so the line has to end there: "solution 1"
    // cannot be satisfied by a line that goes on, such as "solution 10".
    for (const auto& l : c.log) EXPECT_TRUE(has(r.out, l + "\n")) << l << "\n" << r.out;
  }
}

// Every number of a quasi-observation file, in order ("D" exponents read).
std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> v;
  std::istringstream is(text);
  std::string w;
  while (is >> w) {
    // Each D is changed, in site names too. That does no harm: ABCD_GPS becomes ABCE_GPS, which
    // still does not read as a number and is left out below.
    for (char& ch : w)
      if (ch == 'D') ch = 'E';
    char* end = nullptr;
    const double x = std::strtod(w.c_str(), &end);
    // A word counts when strtod uses all of it and at least one character. The row label "1." is
    // therefore a number, while 7810_GPS is not, because reading stops at the underscore.
    if (end != w.c_str() && *end == '\0') v.push_back(x);
  }
  return v;
}

// The text cannot be compared directly here, since squaring and multiplying rounded sigmas and
// correlations changes the last digits. The files are compared number by number within a relative
// tolerance instead.
TEST(TalvexSinex, CorrelationMatricesGiveTheCovarianceOfTheirCovarianceTwin) {
  // dup_eop_corr.snx holds dup_eop.snx's estimate and apriori matrices as
  // standard deviations and correlations (14 digits): the conversion gives
  // dup_eop_33.qob to their precision.
  ProgramRun run;
  run.copy_in(fx + "dup_eop_corr.snx");
  run.write_file("ren.txt", "    3\nEFGH_GPS EFGX_GPS 0.1\n");
  run.write_file("drop.txt", "     1\nIJKL\n");
  run.write_file("list.txt", "1\ndup_eop_corr.snx out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n drop_site: drop.txt\n rename: ren.txt\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string expected = testsupport::slurp(testsupport::test_dir() / fx / "dup_eop_33.qob");
  const std::string got = run.read_file("out.qob");
  const std::vector<std::string> le = testsupport::lines_of(expected), lg = testsupport::lines_of(got);
  // The lines are paired by position below, so a different number of lines has to end the test
  // before the loop indexes the shorter file.
  ASSERT_EQ(le.size(), lg.size());
  for (std::size_t i = 0; i < le.size(); ++i) {
    // Comparing line by line keeps a missing number from shifting all the pairs after it, and lets
    // the failure show the two lines concerned.
    const std::vector<double> a = numbers_of(le[i]), b = numbers_of(lg[i]);
    ASSERT_EQ(a.size(), b.size()) << le[i] << "\n" << lg[i];
    // Printed resolutions carry 3 decimals, apriori variances 8 digits.
    const double rel = has(le[i], "_GP") || has(le[i], "-Pole") || has(le[i], "UT1___") ? 1e-6 : 1e-11;
    // The tolerance is relative, so an expected zero allows no difference at all: a covariance
    // element that is 0 in the fixture must come out as exactly 0. The looser 1e-6 applies to
    // lines holding a site or Earth orientation name, and 1e-11 to the covariance rows.
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(b[k], a[k], rel * std::abs(a[k])) << lg[i];
  }
}

TEST(TalvexSinex, DeconstraintListLoosensTheSolution) {
  ProgramRun run;
  run.copy_in(fx + "dup_eop.snx");
  run.write_file("list.txt", "1\ndup_eop.snx out.qob\n");
  // The listed site's apriori diagonal takes the new variances.
  run.write_file("decon.txt", "sites\n 1 1 1 2 3 4 0 0 0 ABCD_GPS\n");
  // The second group of three numbers holds the new sigmas. 2, 3 and 4 are squared on the way,
  // which gives the apriori variances 4, 9 and 16 looked for in the output line of ABCD_GPS.
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n decons: decon.txt\nend\n");
  auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " deconstriant file name: decon.txt"));
  EXPECT_TRUE(has(run.read_file("out.qob"), "ABCD_GPS  3.000    4.0000000D+00   9.0000000D+00   1.6000000D+01\n"));
  // The driver file and the list stay as they are; just the deconstraint list is rewritten, with
  // the word all where a site name stood. This sends the second run through a global step that
  // reports itself in the log.
  run.write_file("decon.txt", "all sites\n 1 1 1 2 3 4 0 0 0 all\n");
  r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " enter deco_glb          15"));
  EXPECT_TRUE(has(r.out, " second inverse ok           0"));
}

// `s` with the first `from` after `marker` replaced by `to`.
std::string replace_after(const std::string& s, const std::string& marker, const std::string& from,
                          const std::string& to) {
  // The text before the marker is left untouched. This matters for the matrix blocks, where the
  // same index pair, such as 2 1, also stands in the estimate matrix further up, and a plain
  // replace would change that one. A missing marker is recorded by name before substr throws.
  const auto at = s.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return s.substr(0, at) + replace(s.substr(at), from, to);
}

// Each case makes its fault by replacing text in a good fixture, so the message expected can name
// the exact line. A change to a fixture that moves lines or alters the replaced text has to be
// carried over to the cases here.
TEST(TalvexSinex, FaultyFilesStopWithAMessageAndWriteNothing) {
  const std::string good = testsupport::slurp(testsupport::test_dir() / fx / "dup_eop.snx");
  const std::string ab = testsupport::slurp(testsupport::test_dir() / fx / "ab.snx");
  const std::string vel = testsupport::slurp(testsupport::test_dir() / fx / "vel.snx");
  // ab.snx with the writers' note (line 4) and the descriptions of points A
  // and B (lines 5 and 6) beginning with `a` and `b`.
  auto noted_ab = [&](const std::string& a, const std::string& b) {
    const std::string columns =
        "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_\n";
    // The text before the description is 21 characters long, so the name starts in column 22 and
    // an eight-character name fills columns 22 to 29. In "7810" followed by a tab, the tab is the
    // fifth character and so stands in column 26.
    return replace(replace(replace(ab, columns, columns + "* Site names: the first 8 characters of each description\n"),
                           " 7810  A 12345M001 P test site", " 7810  A 12345M001 P " + a + " "),
                   " 7810  B 12345M001 P test site", " 7810  B 12345M001 P " + b + " ");
  };
  // The default of opt serves the cases about positions. The last case sets xyzuvw, because a
  // velocity without a position is noticed when velocities are asked for.
  struct Case {
    const char* what;
    std::string snx;
    std::string message;
    std::string opt = "xyz";
  };
  const Case cases[] = {
      {"normal-equation matrix", replace(good, "+SOLUTION/MATRIX_ESTIMATE L COVA", "+SOLUTION/MATRIX_ESTIMATE L INFO"),
       "a matrix of type INFO (normal equations) is not converted"},
      {"no estimate matrix", replace(good, "+SOLUTION/MATRIX_ESTIMATE L COVA", "+SOLUTION/MATRIX_XSTIMATE L COVA"),
       "has no SOLUTION/MATRIX_ESTIMATE block"},
      {"index beyond the estimates",
       replace(good, "    17    16", "    18    16"), "index beyond the 17 estimates: 18 16"},
      {"element above the diagonal",
       replace(good, "     2     1", "     1     2"),
       "  wrong cov index of row and column:           1           2           1           2\n"
       " SINEX file x.snx line 59: the element lies outside the lower triangle\n"},
      {"block without its end", replace(good, "-SOLUTION/MATRIX_ESTIMATE L COVA", "*"),
       "SOLUTION/MATRIX_EST of x.snx (line"},
      {"no site list", replace(good, "+SITE/ID", "+SITE/XX"), " The SINEX file missed site name section!"},
      {"a line that does not read", replace(good, " 05:100:43200 m    2 -2.3412345678", " 05:1x0:43200 m    2 -2.3412345678"),
       "TALVEX(SINEX): open file error:      1 STAX"},
      {"no header version", replace(good, "%=SNX 2.00", "%=SNX X.00"), "no SINEX version in columns 7-10"},
      {"apriori element above the diagonal", replace_after(good, "+SOLUTION/MATRIX_APRIORI", "     2     1", "     1     2"),
       "  wrong apr index of row and column:           1           2           1           2\n"
       " SINEX file x.snx line 119: the element lies outside the lower triangle\n"},
      {"an estimate given twice", replace(ab, "     2 STAX   7810  B", "     2 STAX   7810  A"),
       "line 10: the STAX estimate of 7810 point A solution 1 stands also on line 9"},
      {"an index given twice", replace(ab, "     2 STAX   7810  B", "     1 STAX   7810  B"),
       "line 10: INDEX 1 stands also on line 9"},
      // ab.snx: lines 9-14 the estimates (INDEX 1-6), 16 the matrix header, 18-26 the matrix.
      {"an INDEX gap", replace(ab, "     6 STAZ   7810  B", "     7 STAZ   7810  B"),
       "x.snx line 14: SOLUTION/ESTIMATE has no line of INDEX 6 (INDEX runs to 7, this line holds INDEX 7): the "
       "matrix blocks name their rows and columns by INDEX"},
      {"an element given twice with two values",
       replace(ab, "     3     1", "     2     1  2.20000000000000E-08\n     3     1"),
       "x.snx line 20: the element of INDEX 2, 1 of SOLUTION/MATRIX_ESTIMATE is given twice with two values: 2.2e-08 "
       "here and 2.1e-08 on line 19"},
      {"the rows of INDEX 5 absent",
       replace(replace(ab, "     5     1  5.10000000000000E-08  5.20000000000000E-08  5.30000000000000E-08\n", ""),
               "     5     4  5.40000000000000E-08  5.00000000000000E-06\n", ""),
       "x.snx line 16: SOLUTION/MATRIX_ESTIMATE gives no element of INDEX 5, 5: the row of INDEX 5 is missing"},
      {"a value field cut short", replace(ab, "     1     1  1.00000000000000E-06", "     1     1  1.0000000"),
       "x.snx at line 18: value field 1 (columns 13-34) is cut short: the line ends in column 23: '1.0000000'"},
      // The writers' note in SITE/ID is a promise that stops where it fails.
      {"a noted file naming two points alike",
       noted_ab("7810_GPS", "7810_GPS"),
       "x.snx line 6: the name 7810_GPS stands also on line 5; the note line \"* Site names: the first 8 characters "
       "of each description\" (line 4) promises that every description begins with its site's name: remove the note "
       "line to name the sites by their order"},
      // A tab inside the name moves every column after it.
      {"a noted file with a tab in a name",
       noted_ab("7810_GPS", "7810\tGP2"),
       "x.snx at line 6: a tab stands in column 26, among the characters of the field of columns 22-29"},
      {"a velocity of no position", replace(vel, "     4 VELX   PQRS  A", "     4 VELX   PQRS  B"),
       "the VELX estimate of PQRS point B solution 1 belongs to no position estimate", "xyzuvw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    // The file is written as x.snx whichever fixture it came from, because that name is part of
    // the messages in the table.
    run.write_file("x.snx", c.snx);
    run.write_file("list.txt", "1\nx.snx out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n in_opt: " + c.opt + "\nend\n");
    talvextest::expect_refused(run, c.message);
  }
}

// The matrix as the published format allows it, and a site without a
// SITE/ID line: ab.snx's matrix written one element a line (rows and
// columns descending, the other value fields blank), or with an element
// given again with its value, and ab.snx without the SITE/ID line of point B
// (named by its order, in a line) all give ab_33.qob, worked out with numpy
// from the matrix as written.
TEST(TalvexSinex, MatrixOfSingleElementsAndASiteWithoutItsSiteIdLine) {
  // The matrix is taken apart into single elements and written out again in other layouts. Since
  // the values keep their original text, the result must equal ab_33.qob character for character,
  // without a tolerance.
  const std::string ab = testsupport::slurp(testsupport::test_dir() / fx / "ab.snx");
  // The elements of ab.snx's matrix by (row, column), as their 22-column text.
  std::map<std::pair<int, int>, std::string> element;
  const std::vector<std::string> lines = testsupport::lines_of(ab);
  std::size_t head = 0, tail = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("+SOLUTION/MATRIX_ESTIMATE")) head = i;
    if (lines[i].starts_with("-SOLUTION/MATRIX_ESTIMATE")) tail = i;
  }
  // The loop starts two lines below the block's opening line, after the column heading, and stops
  // before the closing line.
  for (std::size_t i = head + 2; i < tail; ++i) {
    // The row is read from columns 2 to 6 and the first column index from columns 8 to 12. Up to
    // three values follow, for that column and the next ones: a line starting 5 1 with three
    // values gives the elements 5,1 and 5,2 and 5,3.
    const int r = std::stoi(lines[i].substr(1, 5)), c = std::stoi(lines[i].substr(7, 5));
    for (std::size_t j = 0; 12 + 22 * j < lines[i].size(); ++j)
      element[{r, c + static_cast<int>(j)}] = lines[i].substr(12 + 22 * j, 22);
  }
  // Six estimates have a lower triangle of 6 * 7 / 2 = 21 elements. A different number means the
  // fixture was read wrongly, and the texts built from the map would test nothing useful.
  ASSERT_EQ(element.size(), 21u);
  // Everything up to the column heading and from the closing line on is kept, so the new body is
  // the one difference from ab.snx.
  auto with_matrix = [&](const std::string& body) {
    std::string text;
    for (std::size_t i = 0; i <= head + 1; ++i) text += lines[i] + '\n';
    text += body;
    for (std::size_t i = tail; i < lines.size(); ++i) text += lines[i] + '\n';
    return text;
  };
  // A value in field f belongs to the starting column plus f, so the column printed is c - field.
  // Element 4,4 in field 2 is written with column 2 and 44 blanks before the value. The field may
  // not exceed c - 1, or the printed column would fall below 1.
  auto element_line = [&](int r, int c, int field) {  // the element in value field `field` (0-2), the others blank
    char rc[20];
    std::snprintf(rc, sizeof rc, " %5d %5d", r, c - field);
    return std::string(rc) + std::string(22 * static_cast<std::size_t>(field), ' ') + element.at({r, c}) + '\n';
  };
  std::string descending, in_other_fields;
  // Counting down in both indices gives the reverse of the usual order, so a reader that relies on
  // rows arriving in ascending order would fail.
  for (int r = 6; r >= 1; --r)
    for (int c = r; c >= 1; --c) {
      descending += element_line(r, c, 0);
      // The limit of c - 1 keeps the starting column at 1 or more: column 1 stays in field 0,
      // column 2 uses field 1, and the columns from 3 on use field 2.
      in_other_fields += element_line(r, c, std::min(c - 1, 2));  // (r, c) as value 3 of a line of column c - 2
    }
  struct Case {
    const char* what;
    std::string snx;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"one element a line, descending", with_matrix(descending), {}},
      {"one element a line in the later value fields", with_matrix(in_other_fields), {}},
      {"an element given again with its value", with_matrix(descending + element_line(4, 2, 0)), {}},
      {"point B without its SITE/ID line", replace(ab, " 7810  B 12345M001 P test site              242 44 30.0  34 12  5.5   123.4\n", ""),
       {" SINEX file x.snx line 9: 7810 point B solution 1 has no SITE/ID line; it is named 7810_GP2 by its order"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.snx", c.snx);
    run.write_file("list.txt", "1\nx.snx out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n in_opt: xyz\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / fx / "ab_33.qob"), run.read_file("out.qob"));
    for (const auto& l : c.log) EXPECT_TRUE(has(r.out, l + "\n")) << l << "\n" << r.out;
  }
}

// Three runs share one directory and one driver file, with the list alone rewritten between them.
// The drop list stays in use throughout, which the third run depends on.
TEST(TalvexSinex, SitesAllDroppedOrMissingInput) {
  ProgramRun run;
  run.copy_in(fx + "old.snx");
  // The list drops both sites, so the input reads well but nothing is left to write, and the run
  // has to stop instead of giving an empty file.
  run.write_file("drop.txt", "     2\nABCD\nEFGH\n");
  run.write_file("list.txt", "1\nold.snx out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n drop_site: drop.txt\nend\n");
  auto r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, " No enough effective site!"));

  run.write_file("list.txt", "1\nnone.snx out.qob\n");
  r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, "TALVEX(SINEX): open file error: none.snx"));

  // The output may not be an input of the run.
  run.write_file("list.txt", "1\nold.snx drop.txt\n");
  r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, " the output of line 2 of list.txt (drop.txt) is the same file as the input of keyword "
                         "\"drop_site\" (drop.txt): refused, nothing was written")) << r.out;
  // Reading the file back proves the refusal came before the output was opened: had it been opened
  // for writing first, the drop list would have been lost.
  EXPECT_EQ(run.read_file("drop.txt"), "     2\nABCD\nEFGH\n");
}

// The limit is 4500 parameters, which 750 sites with six parameters each would fill exactly. One
// more site gives 4506, the smallest excess that whole sites can make.
TEST(TalvexSinex, MoreParametersThanTheOutputCovarianceHoldsStop) {
  // 751 sites of positions and velocities: 4506 parameters.
  std::string snx = "%=SNX 2.00 TST\n+SITE/ID\n";
  // Starting at 1000 keeps each code four digits wide, from 1000 to 1750, so the columns hold and
  // no two sites share a code.
  auto code = [](int i) {
    std::string c = std::to_string(1000 + i);
    return c;
  };
  for (int i = 0; i < 751; ++i) {
    snx += ' ';
    snx += code(i);
    snx += "  A\n";
  }
  snx += "-SITE/ID\n+SOLUTION/ESTIMATE\n";
  // The INDEX runs on across the sites from 1 to 4506, since a gap in it would cause a stop of its
  // own before the limit is tested.
  int k = 0;
  for (int i = 0; i < 751; ++i)
    for (const char* t : {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ"}) {
      char line[100];
      // The line takes 81 characters with its newline, within the buffer of 100. The string
      // returned by code(i) lives until the call is over, so the pointer taken from it stays
      // valid.
      std::snprintf(line, sizeof line, " %5d %-6s %4s  A    1 05:100:43200 m    2  1.00000000000000E+06 2.00000E-03\n",
                    ++k, t, code(i).c_str());
      snx += line;
    }
  // The file has no matrix block, so the stop for too many parameters must come before the one for
  // a missing SOLUTION/MATRIX_ESTIMATE. It also keeps the test from having to write about ten
  // million elements.
  snx += "-SOLUTION/ESTIMATE\n%ENDSNX\n";
  ProgramRun run;
  run.write_file("big.snx", snx);
  run.write_file("list.txt", "1\nbig.snx out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\n in_opt: xyzuvw\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, " table output covariance is full: it holds at most 4500 parameters")) << r.out;
}

}  // namespace

namespace {

// There is no apriori matrix in this file, so the apriori variances come from the sigmas of
// SOLUTION/APRIORI: 1e-5, 6e-3 and 5e-4 squared are 1e-10, 3.6e-5 and 2.5e-7. The comment line
// between the estimates must be skipped without disturbing their count.
TEST(TalvexSinex, ResolutionIsClampedToItsRange) {
  // One site: posterior variances 4e-6, 9e-6, 1e-6 (a diagonal matrix);
  // apriori variances 1e-10 (not above 1e-8: resolution 1), 3.6e-5
  // (1 - 9/36 = 0.75) and 2.5e-7 (1 - 4 = -3: 0.001). Sum 1.751.
  const char* snx =
      "%=SNX 2.00 TST 05:100:00000 TST 05:099:00000 05:100:00000 P 00003 2 S E\n"
      "+SITE/ID\n"
      " RRRR  A 12345M001 P resolution test\n"
      "-SITE/ID\n"
      "+SOLUTION/ESTIMATE\n"
      "     1 STAX   RRRR  A    1 05:001:00000 m    2  1.00000000000000E+06 2.00000E-03\n"
      "     2 STAY   RRRR  A    1 05:001:00000 m    2  2.00000000000000E+06 3.00000E-03\n"
      "* a comment inside the block\n"
      "     3 STAZ   RRRR  A    1 05:001:00000 m    2  3.00000000000000E+06 1.00000E-03\n"
      "-SOLUTION/ESTIMATE\n"
      "+SOLUTION/APRIORI\n"
      "     1 STAX   RRRR  A    1 05:001:00000 m    2  1.00000000000000E+06 1.00000E-05\n"
      "     2 STAY   RRRR  A    1 05:001:00000 m    2  2.00000000000000E+06 6.00000E-03\n"
      "     3 STAZ   RRRR  A    1 05:001:00000 m    2  3.00000000000000E+06 5.00000E-04\n"
      "-SOLUTION/APRIORI\n"
      "+SOLUTION/MATRIX_ESTIMATE L COVA\n"
      "     1     1  4.00000000000000E-06\n"
      "     2     1  0.00000000000000E+00  9.00000000000000E-06\n"
      "     3     1  0.00000000000000E+00  0.00000000000000E+00  1.00000000000000E-06\n"
      "-SOLUTION/MATRIX_ESTIMATE L COVA\n"
      "%ENDSNX\n";
  ProgramRun run;
  run.write_file("r.snx", snx);
  run.write_file("list.txt", "1\nr.snx out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: sinex\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The whole file is compared, so the format is fixed as well. The epoch 05:001:00000, the start
  // of the first day, gives year 2005.000000, and 1.751 is the sum of the three resolutions.
  // Covariances are printed with 17 digits, which is why 4e-6 appears as 3.9999999999999998D-06.
  EXPECT_SAME_TEXT("year:    2005.000000\n"
                   "    1    0    0                    {network site number          \n"
                   "RRRR_GPS  1.751    1.0000000D-10   3.6000000D-05   2.5000000D-07\n"
                   "   33    1    0    0               { obs. type, number\n"
                   "   1000000.0000000    2000000.0000000    3000000.0000000  RRRR_GPS\n"
                   "   1.   3.9999999999999998D-06\n"
                   "   2.   0.0000000000000000D+00  9.0000000000000002D-06\n"
                   "   3.   0.0000000000000000D+00  0.0000000000000000D+00  9.9999999999999995D-07\n",
                   run.read_file("out.qob"));
}

}  // namespace

namespace {

// Edits of the example inputs a person makes by hand (a letter of a site
// name in another case, a line doubled, a value left out, a comma for a
// point): each is named with its file and line, by a warning where the run
// goes on, else by a stop.
TEST(ConvertExamples, TalvexEditsOfTheExampleInputsAreNamed) {
  // The stops flag separates the two outcomes: false means the edit is named in a warning and the
  // run still succeeds, true means it ends the run. Some messages give just the beginning of the
  // line, which is enough to fix the file, the line and the finding. Where an edit adds a line,
  // the number is that of the edited file.
  struct Case {
    const char* drv;
    const char* file;
    std::string from, to;  // the first `from` of the file becomes `to`
    bool stops;
    std::string message;
  } cases[] = {
      {"talvex.drv", "drop.lst", "IJKL", "IJkL", false,
       " warning reading drop.lst at line 2: the site name differs from 'IJKL' of sample.snx in the case of letters "
       "alone; it is another site: 'IJkL'"},
      {"talvex.drv", "drop.lst", "IJKL", "WXYZ", false,
       " warning reading drop.lst at line 2: the site matches no site of the files converted: 'WXYZ'; the name is "
       "passed over"},
      {"talvex.drv", "drop.lst", "     1\nIJKL\n", "     2\nIJKL\nIJKL\n", false,
       " warning reading drop.lst at line 3: the site is listed twice, first at line 2: 'IJKL'"},
      {"talvex.drv", "rename.lst", "EFGH_GPS", "eFGH_GPS", false,
       " warning reading rename.lst at line 2: the site name differs from 'EFGH_GPS' of sample.snx"},
      {"talvex.drv", "rename.lst", "0.0 0.0 0.0", "0.0 0.0", false,
       " warning reading rename.lst at line 2: a rename line gives dx and dy of its three shifts; dz is taken as 0"},
      {"talvex.drv", "rename.lst", "EFGX_GPS 0.0", "0.0", true,
       " error reading rename.lst at line 2: the new name, word 2 of a rename line, reads as a number: '0.0'"},
      {"talvex.drv", "decon.lst", " 1.0 1.0 1.0  10.0 10.0 10.0  0.0 0.0 0.0  ABCD_GPS\n",
       " 1.0 1.0 1.0  10.0 10.0 10.0  0.0 0.0 0.0  ABCD_GPS\n 1.0 1.0 1.0  10.0 10.0 10.0  0.0 0.0 0.0  ABCD_GPS\n",
       false,
       " warning reading decon.lst at line 3: the site is listed twice, first at line 2; the weight differences of "
       "both lines are taken out: 'ABCD_GPS'"},
      {"talvex.drv", "decon.lst", "ABCD_GPS", "ABcD_GPS", false,
       " warning reading decon.lst at line 2: the site name differs from 'ABCD_GPS' of sample.snx"},
      {"talvex.drv", "decon.lst", "ABCD_GPS", "ABCD_GpS", false,
       " warning reading decon.lst at line 2: the site name differs from 'ABCD_GPS' of sample.snx"},
      {"talvex.drv", "decon.lst", "ABCD_GPS", "ABCD_XYZ", false,
       " warning reading decon.lst at line 2: the entry matches site 'ABCD_GPS' of sample.snx on its first 4 "
       "characters alone"},
      {"talvex.drv", "sample.snx", "7 STAZ   EFGH", "7 sTAZ   EFGH", true,
       " SINEX file sample.snx line 24: the parameter type 'sTAZ' differs from 'STAZ' in the case of letters alone"},
      {"talvex.drv", "sample.snx", " ABCD  A 12345M001", " ABCd  A 12345M001", false,
       " warning reading sample.snx at line 10: the site name differs from 'ABCd' of sample.snx at line 8 in the "
       "case of letters alone; it is another site: 'ABCD'"},
      {"talvex.drv", "sample.snx", "    8     7  0.00000000000000E+00  1.08860110394223E+00",
       "    8     7  0.00000000000000E+00", true,
       " SINEX file sample.snx line 116: SOLUTION/MATRIX_APRIORI gives no element of INDEX 8, 8"},
      {"kord.drv", "sample35.qob", "PQRS_GPS  2.994", "pQRS_GPS  2.994", false,
       " warning reading sample35.qob at line 6: the site name differs from 'pQRS_GPS' of the site line at line 3"},
      {"kord.drv", "sample35.qob", "{network site number          \n",
       "{network site number          \n    2    0    0                    {network site number          \n", false,
       " warning reading sample35.qob at line 3: no value line names the site of this site line"},
      {"kord.drv", "sample35.qob", "{network site number          \n", "{network site number          \n\n", true,
       " error reading sample35.qob at line 3: a site line expected, the line is blank"},
      {"prawl.drv", "sample.stacov", " .200000000000000E+01  +-   .150000000000000E+01",
       " ,200000000000000E+01  +-   .150000000000000E+01", true,
       " error reading sample.stacov at line 12: a comma stands in column 28 inside a number word"},
      {"prawl.drv", "sample.stacov", "    8     2    .240727", "    8     2    ,240727", true,
       " error reading sample.stacov at line 30: a comma stands in column 16 inside a number word"},
      {"prawl.drv", "sample.stacov", "   18  BBBB VEL Z          .200000000000000E+01  +-   .500000000000000E+00\n",
       "   18  BBBB VEL Z          .200000000000000E+01  +-   .500000000000000E+00\n"
       "   18  BBBB VEL Z          .200000000000000E+01  +-   .500000000000000E+00\n",
       true, " error reading sample.stacov at line 20: a parameter line after the 18 parameter lines"},
      {"gamit.drv", "sample.hfile", "   4  DDDD", "   4\xC2\xA0 DDDD", true,
       " error reading sample.hfile at line 7: a byte outside printable ASCII (0xC2) stands in column 5"},
      {"gamit.drv", "sample.hfile", "Y POLE", "Y pOLE", true,
       " error reading sample.hfile at line 34: the parameter's label differs from 'Y POLE  (ARCSEC)' in the case "
       "of letters alone"},
      {"gamit.drv", "sample.hfile", "1  AAAA ", "1  aAAA ", false,
       " warning reading sample.hfile at line 19: the site name differs from 'aAAA' of the block's site lines"},
  };
  const std::filesystem::path ex = testsupport::test_dir() / "../examples/talvex";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.to);
    ProgramRun run;
    // The whole example directory is copied for each case, since the cases use different driver
    // files and each needs its own inputs. A new ProgramRun each time keeps one edit from reaching
    // the next case.
    for (const auto& f : std::filesystem::directory_iterator(ex)) run.copy_in(f.path());
    std::string text = testsupport::slurp(ex / c.file);
    // An edit whose text is no longer in the example would otherwise make the replace throw.
    // Stopping here shows that the example has changed, not the program.
    ASSERT_NE(text.find(c.from), std::string::npos);
    // The edited text overwrites the copy made just before, so the example directory itself is
    // never changed.
    run.write_file(c.file, text.replace(text.find(c.from), c.from.size(), c.to));
    const auto r = run.run("talvex", {c.drv});
    // The status is reduced to a truth value and compared with the flag, so a warning that turned
    // into a stop fails as surely as a stop that turned into a warning.
    EXPECT_EQ(r.status != 0, c.stops) << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
  }
}

// The programs have to run in this order: talvex writes sample.qob, which is not copied in, and
// tavisk reads it.
TEST(ConvertExamples, TalvexThenTaviskRunEndToEnd) {
  ProgramRun run;
  for (const char* f : {"talvex.drv", "files.lst", "drop.lst", "rename.lst", "decon.lst", "sample.snx"})
    run.copy_in(testsupport::test_dir() / "../examples/talvex" / f);
  for (const char* f : {"sinex.info", "sites.net"}) run.copy_in(testsupport::test_dir() / "../examples/tavisk" / f);
  const auto r = run.run("talvex", {"talvex.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The qob file shipped with the tavisk example is this conversion.
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "../examples/tavisk/sample.qob"),
                   run.read_file("sample.qob"));
  // The name sample.snx serves twice. It is first talvex's input and then the second argument of
  // tavisk, and it is read back after that run, so talvex must be finished with it by then.
  const auto t = run.run("tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"});
  ASSERT_EQ(t.status, 0) << t.out;
  const std::string snx = run.read_file("sample.snx");
  // The beginning and the end are both checked: the header tells the new file from the example
  // copied in under the same name, and the closing lines show that it was written through to the
  // end.
  EXPECT_TRUE(snx.starts_with("%=SNX 1.00 KRD "));
  EXPECT_TRUE(has(snx, " ABCD  A --------- E ABCD_GPS               242 44 30.0  34 12  5.5   123.4\n"));
  EXPECT_TRUE(snx.ends_with("-SOLUTION/MATRIX_APRIORI L COVA\n%ENDSNX\n"));
}

}  // namespace
