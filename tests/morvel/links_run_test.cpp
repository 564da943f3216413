// A run of one job whose state is linked and aligned: two antennas of one
// site linked by the constraint list, five sites aligned by the internal
// constraint. The stored report was checked against numpy: the filter as a
// batch solution, the three link updates, the seven-term fit (with the
// list's default semi-annual terms in the model) and the final conditioning
// give the chi-square lines, the "solutions:" and "sigmas:" lines, the
// "int_" rows and the final positions as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/morvel/report_mask.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

TEST(MorvelRun, LinksAndInternalConstraints) {
  ProgramRun run;
  const auto dir = testsupport::test_dir() / "morvel/fixtures/links";
  for (const char* f : {"morvel.drv", "qob.lst", "param.lst", "sites.lst", "sites.net", "internal.lst", "const.lst", "net.qob"})
    run.copy_in(dir / f);
  const auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(testsupport::slurp(dir / "report.txt"), testsupport::masked_report(run.read_file("morvel.out")));
  EXPECT_NE(r.out.find(" LINK (site) chi2, dchi2: AAAA_GPS--AAA2_GPS            1.1225      0.6845\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" cita:           4   7.32"), std::string::npos) << r.out;
}

// A listed site that no parameter of the run holds: its link is not made,
// and the report and the warning file name the list's line, not the screen
// alone.
TEST(MorvelRun, AConstraintSiteOfNoParameterIsNamedInTheReport) {
  ProgramRun run;
  const auto dir = testsupport::test_dir() / "morvel/fixtures/links";
  for (const char* f : {"qob.lst", "param.lst", "sites.lst", "sites.net", "internal.lst", "net.qob"})
    run.copy_in(dir / f);
  std::string drive = testsupport::slurp(dir / "morvel.drv");
  drive.replace(drive.find(" output:"), 0, " warning_file: morvel.warn\n");
  run.write_file("morvel.drv", drive);
  run.write_file("const.lst", "* the two antennas of one site\n link_adju xyz 0.001 AAAA AAA2 ZZZZ\n");
  const auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = " warning reading const.lst at line 2: a constraint names a site that no parameter of the "
                           "run holds: 'ZZZZ_GPS'; its link is not made\n";
  EXPECT_NE(run.read_file("morvel.out").find(line), std::string::npos);
  EXPECT_EQ(run.read_file("morvel.warn").find(line), 0u) << run.read_file("morvel.warn");
  EXPECT_NE(r.out.find(" LINK (site) chi2, dchi2: AAAA_GPS--AAA2_GPS"), std::string::npos) << r.out;
}

}  // namespace
