// morvel on the corrections example: point-position files of types 41 and
// 43 with the offset, antenna, pole-table, ocean-tide and atmospheric-load
// corrections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

const std::vector<std::string> files = {
    "corrections.drv", "corr_qob.lst", "param.lst", "sites.lst",   "sites.net", "corr_offset.lst",
    "antenna.lst",     "utpm.tbl",     "leap.tbl",  "oload.blq",   "atm.lst",   "ABCD.atm",
    "pp_040715.stacov", "pp_040716.stacov", "vel_040716.stacov"};

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / "morvel/fixtures/corrections" / name);
}

std::string masked(const std::string& text) {
  std::string out;
  for (const auto& l : testsupport::lines_of(text)) {
    if (l.rfind("  running time: ", 0) == 0) out += "  running time: (masked)\n";
    else if (l.rfind("  operator: ", 0) == 0) out += "  operator: (masked)\n";
    else out += l + "\n";
  }
  return out;
}

// The stored output was read line by line: the two stacov dates at 12 h
// (2004-07-15 and 2004-07-16: 2004 + 196.5/366 and 2004 + 197.5/366), 12 and
// 9 observations (four and three sites), the velocity file read and skipped
// with its count, one message for each site the ocean tide table lacks, and
// an empty warning file (the pole table covers both epochs). The parameter
// table's adjustments are the corrections seen through the filter: ABCD's up
// about -73 mm (the antenna table's 60 mm, its loads of about 6 mm and a pole
// tide of -2.5 mm with the table's pole and -11 mm with the mean pole alone),
// MNOP's up about -94 mm (the antenna's 100 mm), EFGH's east +57 mm (the 61 mm
// its apriori velocity moves it since 2002.5, which the files leave out,
// less the listed 4 mm offset).
TEST(MorvelRun, CorrectionsExample) {
  testsupport::ProgramRun run;
  for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  const auto r = run.run("morvel", {"corrections.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(fixture("stdout.txt"), r.out);
  EXPECT_SAME_TEXT(fixture("report.txt"), masked(run.read_file("corrections.out")));
  EXPECT_EQ(run.read_file("corrections.warn"), "");
  EXPECT_NE(r.out.find("    Process sub-file <<< pp_040715.stacov   1.0000000000000000     \n   2004.5368852459017"),
            std::string::npos);
  EXPECT_NE(r.out.find("    Process sub-file <<< pp_040716.stacov   1.0000000000000000     \n   2004.5396174863388"),
            std::string::npos);
}

// The same files with every correction switched off: the observations reach
// the filter as they stand, so the chi-square of each file changes.
TEST(MorvelRun, CorrectionsExampleChangesTheFit) {
  testsupport::ProgramRun run;
  for (const auto& f : files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  run.write_file("corr_qob.lst", "3\npp_040715.stacov 41 0 1.0 1\npp_040716.stacov 41 0 1.0 1\nvel_040716.stacov 43 0 1.0 1\n");
  std::string drv;
  for (const auto& l : testsupport::lines_of(run.read_file("corrections.drv")))
    if (l.find("offset") == std::string::npos && l.find("load") == std::string::npos &&
        l.find("otide") == std::string::npos)
      drv += l + "\n";
  run.write_file("plain.drv", drv);
  const auto r = run.run("morvel", {"plain.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string with = fixture("stdout.txt");
  const std::string label = " d(chi) and sum(chi) = ";
  std::vector<std::string> a, b;
  for (const auto& l : testsupport::lines_of(with))
    if (l.rfind(label, 0) == 0) a.push_back(l);
  for (const auto& l : testsupport::lines_of(r.out))
    if (l.rfind(label, 0) == 0) b.push_back(l);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NE(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);
}

}  // namespace
