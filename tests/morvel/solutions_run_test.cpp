// End to end: morvel on examples/morvel/solutions.drv, one solution of each
// other package (a SINEX file, a global file and an h-file) in one job.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/morvel/report_mask.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::masked_report;
using testsupport::ProgramRun;

const std::vector<std::string> inputs = {
    "solutions.drv", "solutions.lst", "solution.snx", "solution.glf", "solution.hfile", "param.lst", "sites.lst",
    "sites.net",     "sats.lst",      "jump.lst",     "offset.lst",   "abandon.lst",    "rename.lst", "infl.lst",
    "pert.lst",      "staid.lst"};

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / "morvel/fixtures/solutions" / name);
}

// The three files are read, take their design rows and update the filter;
// the run leaves its report and warning file and nothing else.
TEST(MorvelSolutionsRun, OneFileOfEachPackage) {
  ProgramRun run;
  for (const auto& f : inputs) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  const auto r = run.run("morvel", {"solutions.drv"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(fixture("example_stdout.txt"), r.out);
  EXPECT_SAME_TEXT(fixture("example_report.txt"), masked_report(run.read_file("solutions.out")));
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(run.dir())) files.insert(e.path().filename().string());
  std::set<std::string> want(inputs.begin(), inputs.end());
  want.insert({"solutions.out", "solutions.warn"});
  EXPECT_EQ(files, want);
}

}  // namespace
