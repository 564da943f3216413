// talvex runs of the stacov, re-writer, Bernese coordinate, global-file and
// h-file styles: converted files checked line by line against files worked
// out independently (tests/convert/fixtures/make_*_fixtures.py, numpy), and
// the stops of each converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fx = "convert/fixtures/";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string expected(const std::string& file) { return testsupport::slurp(testsupport::test_dir() / fx / file); }

std::string replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// ---------------------------------------------------------------- stacov

TEST(TalvexPrawl, ConvertedFilesMatchLineByLine) {
  struct Case {
    std::string opt;
    std::string file;
  };
  const Case cases[] = {{"xyz", "prawl/sol_33.qob"}, {"uvw", "prawl/sol_34.qob"}, {"XYZUVW", "prawl/sol_35.qob"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opt);
    ProgramRun run;
    run.copy_in(fx + "prawl/sol.stacov");
    run.write_file("drop.txt", "     1\nCCCC\n");
    run.write_file("ren.txt", "    1\nBBBB_GPS BBBX_GPS 0.1 -0.2 0.3\n");
    run.write_file("list.txt", "1\nsol.stacov out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: prawl\n drop_site: drop.txt\n rename: ren.txt\n in_opt: " +
                                c.opt + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT(expected(c.file), run.read_file("out.qob"));
  }
}

TEST(TalvexPrawl, CompressedInputUnderAnOddNameIsExpandedWithoutAShell) {
  ProgramRun run;
  const std::string odd = "s;touch${IFS}pwned;$(touch${IFS}pwned2).gz";
  run.copy_in(fx + "prawl/sol.stacov.gz", odd);
  run.write_file("drop.txt", "     1\nCCCC\n");
  run.write_file("ren.txt", "    1\nBBBB_GPS BBBX_GPS 0.1 -0.2 0.3\n");
  run.write_file("list.txt", "1\n" + odd + " out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: PRAWL\n drop_site: drop.txt\n rename: ren.txt\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(expected("prawl/sol_33.qob"), run.read_file("out.qob"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "pwned2"));
  // The expanded copy is gone.
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("temp.prawl")) << e.path();
}

TEST(TalvexPrawl, DatesAndFaultyFiles) {
  const std::string good = expected("prawl/sol.stacov");
  struct Case {
    const char* what;
    std::string text;
    int status;           // 0: the run goes on
    std::string message;  // printed
    std::string epoch;    // first line of the output; empty: nothing written
  };
  const Case cases[] = {
      {"year 05, month DEC", replace(good, "98JAN01.", "05DEC31."), 0, "", "ymdh: 2005 12 31 12  0  0.0000"},
      {"an unknown month gives December", replace(good, "98JAN01.", "98XYZ01."), 0, "", "ymdh: 1998 12  1 12  0  0.0000"},
      {"a date that does not read", replace(good, "98JAN01.", "9xJAN01."), 0, "700 error in reading file: x.stacov", ""},
      {"fewer parameter lines than announced", good.substr(0, good.find("    5  AAAA")), 0, "", ""},
      {"empty file", "", 0, "", ""},
      {"a site's values out of order", replace(good, "    2  AAAA STA Y", "    2  AAAA STA Q"), 1,
       "parameter 2 (AAAA STA Q) is not value 2 of site AAAA_GPS", ""},
      {"a correlation beyond the parameters", replace(good, "    2     1 ", "   19     1 "), 1,
       "x.stacov at line 20: a parameter number outside 1 to 18", ""},
      {"more parameter lines than the table holds", replace(good, "   18 PARAMETERS", " 4501 PARAMETERS"), 1,
       "stacov parameter table is full: it holds at most 4500 parameter lines", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("x.stacov", c.text);
    run.write_file("list.txt", "2\nx.stacov out.qob\nnothere.stacov out2.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: prawl\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    const std::string out = run.read_file("out.qob");
    if (c.epoch.empty())
      EXPECT_EQ(out, "");
    else
      EXPECT_TRUE(out.starts_with(c.epoch + "\n")) << out.substr(0, 40);
    if (c.status == 0) {
      // The run goes on to the next line, whose input is missing.
      EXPECT_NE(r.status, 0);
      EXPECT_TRUE(has(r.out, "RD_PRAWL_DAT: error in reading file: nothere.stacov")) << r.out;
      EXPECT_TRUE(has(r.out, "talvex: rd_prawl_dat ..."));
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_FALSE(has(r.out, "nothere.stacov"));
    }
  }
}

}  // namespace
