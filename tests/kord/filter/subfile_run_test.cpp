// kord's filter on the small two-site network: sub-file lines with words that
// are not numbers or that are too long, a sub-file without observations, and
// the lines a sub-file leaves in the report and the screening file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lib/exec.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

struct SmallRun {
  ProgramRun run;
  SmallRun() {
    for (const char* f : {"run.drv", "sites.lst", "sites.net", "sub1.qob", "leap.tbl"})
      run.copy_in(std::string("kord/fixtures/hostile/") + f);
  }
  void list(const std::string& sub_lines, int n) {
    run.write_file("sites.lst", "2\nAAAA_GPS\nBBBB_GPS\n" + std::to_string(n) + "\n" + sub_lines);
  }
};

TEST(SubfileLines, WordsThatAreNotNumbersAndLongLinesStop) {
  struct Case {
    std::string line, expect;
  };
  const Case cases[] = {
      {"sub1.qob 1.0 x", " error reading sites.lst at line 5: not a number: 'x'"},
      {"sub1.qob 1.0 1.0 0.01 nan", " error reading sites.lst at line 5: not a number: 'nan'"},
      {"sub1.qob 1.0 1.0 abc", " error reading sites.lst at line 5: not a number: 'abc'"},
      {"sub1.qob 1.0 " + std::string(130, '1'), " error reading sites.lst at line 5: a sub-file line holds at most 128 characters"},
  };
  for (const auto& c : cases) {
    SmallRun s;
    s.list(c.line + "\n", 1);
    const auto r = s.run.run("kord", {"run.drv"});
    EXPECT_NE(0, r.status) << c.line;
    EXPECT_NE(std::string::npos, r.out.find(c.expect)) << r.out;
  }
}

TEST(SubfileLines, ReportAndScreeningLinesAndASubfileWithoutObservations) {
  SmallRun s;
  // A compressed copy of a sub-file whose block holds no entry, then the fixture.
  s.run.write_file("empty.qob", "year:     2004.00000000\n    0    0\n   33    0    0\n");
  ASSERT_EQ(0, klib::run_command({"gzip", "-n", (s.run.dir() / "empty.qob").string()}));
  s.list("empty.qob.gz\nsub1.qob 2.0 1.0 0.0 0.001\n", 2);
  std::string drv = s.run.read_file("run.drv");
  drv.insert(drv.find("exit"), " screen: run.scr\n");
  s.run.write_file("run.drv", drv);
  const auto r = s.run.run("kord", {"run.drv"});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" no observation in file: empty.qob.gz")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" d(chi) and sum(chi) = ")) << r.out;
  const std::string report = s.run.read_file("kord.out");
  EXPECT_NE(std::string::npos, report.find("  subf:   2 sub1.qob 2.00     6  d,sum(chi):")) << report;
  const std::string scr = s.run.read_file("run.scr");
  EXPECT_EQ(0u, scr.find("    ---- List of sequential adjustments ----\n     2 subfile:   sub1.qob    2.0  2004.5000\n"))
      << scr;
  // Two site records.
  EXPECT_NE(std::string::npos, scr.find("\n AAAA_GPS   2 ")) << scr;
  EXPECT_NE(std::string::npos, scr.find("\n BBBB_GPS   2 ")) << scr;
  // No expanded copy is left behind, also for the skipped sub-file.
  for (const auto& e : std::filesystem::directory_iterator(s.run.dir()))
    EXPECT_NE(0u, e.path().filename().string().rfind("temp.compressubfil", 0)) << e.path();
}

// The backward filter takes its sub-file lines from the pre-scan's copy of
// the list: the whole line, so that a scale factor after column 96 counts.
TEST(SubfileLines, BackwardFilterReadsTheWholeSubfileLine) {
  SmallRun s;
  s.run.write_file("empty.qob", "year:     2004.00000000\n    0    0\n   33    0    0\n");
  ASSERT_EQ(0, klib::run_command({"gzip", "-n", (s.run.dir() / "empty.qob").string()}));
  s.list("sub1.qob" + std::string(100, ' ') + "2.0\nempty.qob.gz\n", 2);
  std::string drv = s.run.read_file("run.drv");
  drv.replace(drv.find("filtering: forward"), 18, "filtering: backward");
  s.run.write_file("run.drv", drv);
  const auto r = s.run.run("kord", {"run.drv"});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_LT(r.out.find(" no observation in file: empty.qob.gz"), r.out.find("backward filtering <<< sub1.qob")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("    backward filtering <<< sub1.qob   2.0")) << r.out;
  const std::string report = s.run.read_file("kord.out");
  EXPECT_NE(std::string::npos, report.find("  subf:   2 sub1.qob 2.00     6  d,sum(chi):")) << report;
  for (const auto& e : std::filesystem::directory_iterator(s.run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("temp.")) << e.path();
}

// A type-36 block (one value per site pair) gets no design rows.
TEST(SubfileLines, APassWithoutEffectiveObservationsStops) {
  SmallRun s;
  s.run.write_file("pair.qob",
                   "year:     2004.00000000\n    2    0\n AAAA_GPS\n BBBB_GPS\n   36    1    0\n"
                   "   1234567.8900  AAAA_GPS  BBBB_GPS\n   1.   0.1000000000000000D-04\n");
  s.list("pair.qob\n", 1);
  const auto r = s.run.run("kord", {"run.drv"});
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find(" no effective observation in file: pair.qob")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" No effective obs!")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Normal stop")) << r.out;
}

}  // namespace
