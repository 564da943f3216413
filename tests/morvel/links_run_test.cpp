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

}  // namespace
