// Numbers read from a file that become a count, an index, a year or a size
// are checked where they are read. One small fixture per program where the
// cause differs, each made from the program's example by one edit: every run
// must stop with a message naming the file and the line (no crash, no
// sanitizer report, no allocation the file cannot back).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

using hostiletest::apply;
using hostiletest::copy_example;
using hostiletest::Edit;

struct Case {
  std::string name;
  std::string program;
  std::string example;  // examples/<example>: every file copied in
  std::vector<std::string> args;
  Edit edit;
  std::vector<std::string> expect;  // parts of standard output
  std::vector<std::pair<std::string, std::string>> written = {};  // further files: name, text
};

class CheckedNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(CheckedNumbers, StopNamingFileAndLine) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  if (!c.example.empty()) copy_example(pr, c.example);
  for (const auto& [name, text] : c.written) pr.write_file(name, text);
  apply(pr, c.edit);
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_GT(r.status, 0) << "a crash or a run that went on\n" << r.out << r.err;
  for (const std::string& part : c.expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
}

const std::vector<std::string> yarrick_args = {"blocks.dat", "history.tbl", "1995", "2000"};
const std::vector<std::string> holmvik_args = {"holmvik.lst", "holmvik.out", "2"};

INSTANTIATE_TEST_SUITE_P(
    Programs, CheckedNumbers,
    ::testing::Values(
        // The epoch of an observation line picks the year column.
        Case{"yarrick_nan_epoch", "yarrick", "yarrick", yarrick_args,
             {"blocks.dat", " 1996.70  0.1", " nan      0.1"},
             {"blocks.dat at line 11", "the epoch (a decimal year)"}},
        // The epoch of a series line gives the year of the tide arguments.
        Case{"murvane_nan_epoch", "murvane", "murvane", {"murvane.drv"},
             {"abcd.pos", "2004.41667", "nan"},
             {"abcd.pos at line 7", "the epoch (a decimal year)"}},
        Case{"murvane_huge_epoch", "murvane", "murvane", {"murvane.drv"},
             {"abcd.pos", "2004.41667", "1e300"},
             {"abcd.pos at line 7", "the epoch (a decimal year)"}},
        // A sub-file epoch: the tide arguments and the pole table of kord.
        Case{"kord_huge_subfile_epoch", "kord", "kord", {"kord.drv"},
             {"sub1.qob", "2004.50000000", "      1.0e300"},
             {"sub1.qob at line 1", "the epoch (a decimal year)"}},
        // The span of an input-list line: the days the corrections average.
        Case{"kord_huge_span", "kord", "kord", {"kord.drv"},
             {"sites.lst", "sub2.qob.gz 1.5", "sub2.qob.gz 1.5 1e300"},
             {"sites.lst at line 8", "the span (days)"}},
        // Counts: room is never taken on a count's word alone.
        Case{"holmvik_huge_list_site_count", "holmvik", "holmvik", holmvik_args,
             {"holmvik.lst", "    0  {number of sites", "2147483647  {number of sites"},
             {"error reading holmvik.lst at line", "2147483647 site names"}},
        Case{"holmvik_overflowing_name_counts", "holmvik", "holmvik", holmvik_args,
             {"a.qob", "    1    0                    {network", "    1 2147483647             {network"},
             {"a.qob at line 2", "the count of extra names"}},
        Case{"holmvik_huge_entry_count", "holmvik", "holmvik", holmvik_args,
             {"a.qob", "   33    1    0", "   33 2147483647    0"},
             {"a.qob at line 4", "the entry count"}},
        // A glacier series: the epoch becomes the calendar date of a record.
        Case{"galdrin_nan_glacier_epoch", "galdrin", "", {"g.drv"}, {},
             {"g.txt at line 4", "the epoch (a decimal year)"},
             {{"g.txt", "1 2 1.0\n 61.0 -147.0\n2003.10 1.0\nnan 2.0\n"},
              {"in.lst", "    1\ng.txt\n"},
              {"g.drv", " infile: in.lst\n in_style: 10\n out_file: out.coe\n start: 2003 1 1 0 0\n"
                        " final: 2003 12 31 18 0\nend\n"}}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Measured values: "nan", "inf" and 1e400 where a value is measured in free
// format are input errors naming the file and the line, never numbers that
// reach a result. (Fixed-column fields read neither word, and refuse a
// number beyond the range of a double.)
class FiniteMeasuredValues : public CheckedNumbers {};

TEST_P(FiniteMeasuredValues, StopNamingFileAndLine) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  if (!c.example.empty()) copy_example(pr, c.example);
  for (const auto& [name, text] : c.written) pr.write_file(name, text);
  apply(pr, c.edit);
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_GT(r.status, 0) << r.out << r.err;
  for (const std::string& part : c.expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FiniteMeasuredValues,
    ::testing::Values(
        // A quasi-observation value (kord's sub-files).
        Case{"kord_nan_entry_value", "kord", "kord", {"kord.drv"},
             {"sub1.qob", "-1289481.9823", "          nan"},
             {"sub1.qob at line 7", "an entry value is not a finite number"}},
        // A series value (murvane).
        Case{"murvane_inf_series_value", "murvane", "murvane", {"murvane.drv"},
             {"abcd.pos", "2004.41667    1.1000", "2004.41667    inf   "},
             {"abcd.pos at line 7", "a series value is not a finite number"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
