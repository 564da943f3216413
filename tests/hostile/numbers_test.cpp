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

using Case = hostile::EditCase;

class CheckedNumbers : public ::testing::TestWithParam<Case> {};

TEST_P(CheckedNumbers, StopNamingFileAndLine) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

const std::vector<std::string> yarrick_args = {"blocks.dat", "history.tbl", "1995", "2000"};
const std::vector<std::string> holmvik_args = {"holmvik.lst", "holmvik.out", "2"};

INSTANTIATE_TEST_SUITE_P(
    Programs, CheckedNumbers,
    ::testing::Values(
        // The epoch of an observation line picks the year column.
        Case{"yarrick_nan_epoch", "yarrick", "yarrick", yarrick_args,
             {"blocks.dat", " 1996.70  0.1", " nan      0.1"},
             {"blocks.dat at line 11", "not a finite number"}},
        // The epoch of a series line gives the year of the tide arguments.
        Case{"murvane_nan_epoch", "murvane", "murvane", {"murvane.drv"},
             {"abcd.pos", "2004.41667", "nan"},
             {"abcd.pos at line 7", "not a finite number"}},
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
             {"g.txt at line 4", "not a finite number"},
             {{"g.txt", "1 2 1.0\n 61.0 -147.0\n2003.10 1.0\nnan 2.0\n"},
              {"in.lst", "    1\ng.txt\n"},
              {"g.drv", " infile: in.lst\n in_style: 10\n out_file: out.coe\n start: 2003 1 1 0 0\n"
                        " final: 2003 12 31 18 0\nend\n"}}}),
    hostile::case_name);

// Measured values: "nan", "inf" and 1e400 where a value is measured in free
// format are input errors naming the file and the line, never numbers that
// reach a result. (Fixed-column fields read neither word, and refuse a
// number beyond the range of a double.)
class FiniteMeasuredValues : public CheckedNumbers {};

TEST_P(FiniteMeasuredValues, StopNamingFileAndLine) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, c.example, c.written, c.edit);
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
             {"sub1.qob at line 7", "not a finite number for item 1: 'nan'"}},
        // A series value (murvane).
        Case{"murvane_inf_series_value", "murvane", "murvane", {"murvane.drv"},
             {"abcd.pos", "2004.41667    1.1000", "2004.41667    inf   "},
             {"abcd.pos at line 7", "not a finite number for item 2: 'inf'"}},
        // The free-format reader itself: every program's lists, tables and
        // series, whatever reads them. "nan", "inf" and 1e400 alike.
        Case{"kord_pole_table", "kord", "kord", {"kord.drv"}, {"utpm.tbl", "0.385487", "nan"},
             {"utpm.tbl at line 33", "not a finite number", "'nan'"}},
        Case{"kord_seasonal_list", "kord", "kord", {"kord.drv"}, {"seasonal.lst", "0.0005 5.0", "1e400 5.0"},
             {"seasonal.lst at line 4", "not a finite number", "'1e400'"}},
        Case{"murvane_pole_table", "murvane", "murvane", {"murvane.drv"}, {"pole.tbl", "0.069000", "inf"},
             {"pole.tbl at line 7", "not a finite number"}},
        Case{"talvex_deconstraint_list", "talvex", "talvex", {"talvex.drv"}, {"decon.lst", " 1.0 1.0", " nan 1.0"},
             {"decon.lst at line 2", "not a finite number"}},
        Case{"tavisk_sinex_version", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
             {"sinex.info", "version: 1.00", "version: nan"}, {"not a finite number"}},
        Case{"jostel_coordinates", "jostel", "jostel", {"sites.xyz", "sites.net", "1"},
             {"sites.xyz", "918129.4", "-Infinity"}, {"sites.xyz at line 2", "not a finite number"}},
        Case{"fennow_offsets", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
             {"offsets.enu", "0.020", "nan"}, {"offsets.enu at line 2", "not a finite number"}},
        // tirvane passes over lines that do not read: a non-finite value is no
        // such line.
        Case{"tirvane_series", "tirvane", "tirvane", {"series.dat", "fit.out", "2"}, {"series.dat", "993.414", "nan"},
             {"series.dat at line 3", "not a finite number"}},
        Case{"zephan_terms", "zephan", "zephan", {"terms.dat", "ampphase.dat", "1", "4", "1"},
             {"terms.dat", "1.20", "inf"}, {"terms.dat at line 2", "not a finite number"}},
        Case{"corvish_distance", "corvish", "corvish", {"edm.dat", "edm.new"}, {"edm.dat", "12345.6780", "1e400"},
             {"edm.dat at line 7", "not a finite number"}},
        Case{"rastovel_event_sigma", "rastovel", "rastovel",
             {"events.lst", "post.tab", "net_v1.net", "sites.lst", "150"}, {"events.lst", "v 0.5", "v nan"},
             {"events.lst at line 2", "not a finite number"}},
        Case{"kelvard_fault", "kelvard", "kelvard", {"kelvard.drv"}, {"kelvard.flt", "35.95", "nan"},
             {"kelvard.flt at line 5", "not a finite number"}}),
    hostile::case_name);

// Inputs every reader accepts whose results have no finite value: the run
// stops naming the output and the quantity, and puts no output in place.
class NonFiniteResults : public CheckedNumbers {};

TEST_P(NonFiniteResults, StopNamingTheOutputAndWriteNone) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, c);
  const std::string output = c.args[1];
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / output)) << output << " was put in place";
  for (const auto& e : std::filesystem::directory_iterator(pr.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with(output + ".")) << e.path() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NonFiniteResults,
    ::testing::Values(
        // A site at the centre of the Earth has no latitude (0 over 0).
        Case{"jostel_site_at_the_centre", "jostel", "jostel", {"sites.xyz", "sites.net", "1"},
             {"sites.xyz", " KOKB -5543834.848 -2054599.285 2387806.935", " KOKB 0 0 0"},
             {"would be written to sites.net: a latitude in degrees, minutes and seconds"}},
        // A spherical point of radius 0, the same point.
        Case{"jostel_spherical_radius_zero", "jostel", "", {"sph.dat", "out.dat", "3"}, {},
             {"would be written to out.dat: a latitude in degrees, minutes and seconds"},
             {{"sph.dat", " 45.0 10.0 6371000.0\n 45.0 10.0 0.0\n"}}}),
    hostile::case_name);

// A covariance cut short keeps its rows read so far and zeros: its smallest
// eigenvalue is 0 and the ratio has no value. The field is asterisks, never
// an Inf or a NaN; the retries with a diagonal term print their ratios.
TEST(ConditionNumber, CovarianceCutShortPrintsNoInfinity) {
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, "holmvik");
  std::string qob = pr.read_file("a.qob");
  qob.erase(qob.rfind("   3.   "));
  pr.write_file("a.qob", qob);
  const testsupport::RunResult r = pr.run("holmvik", {"holmvik.lst", "holmvik.out", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = pr.read_file("holmvik.out");
  for (const char* word : {"Inf", "inf", "NaN", "nan"}) EXPECT_EQ(report.find(word), std::string::npos) << report;
  const std::size_t row = report.find("   **************");
  ASSERT_NE(row, std::string::npos) << report;
  EXPECT_NE(report.find("a.qob", row), std::string::npos) << report;
  EXPECT_NE(report.find("adding term:", row), std::string::npos) << report;
}

}  // namespace
