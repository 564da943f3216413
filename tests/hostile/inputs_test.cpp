// Inputs that cannot be used, and runs that went wrong: every such run says
// which file and why, and ends with a non-zero exit status. One small
// fixture per program where the cause differs, each made from the program's
// example (one file removed, replaced by a directory, or edited).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::string program;
  std::string example;  // examples/<example>: every file copied in
  std::vector<std::string> args;
  std::string file;                 // the input taken away (or replaced by a directory)
  std::vector<std::string> expect;  // parts of standard output
};

void expect_stop(const testsupport::RunResult& r, const std::vector<std::string>& expect) {
  EXPECT_GT(r.status, 0) << "a crash or a run that ended as a success\n" << r.out << r.err;
  for (const std::string& part : expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

std::string case_name(const ::testing::TestParamInfo<Case>& i) { return i.param.name; }

const std::vector<std::string> jostel_args = {"sites.xyz", "sites.net", "1"};
const std::vector<std::string> fennow_args = {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"};
const std::vector<std::string> nurvik_args = {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"};
const std::vector<std::string> vantrel_args = {"rates.map", "pairs.txt", "rates.txt"};
const std::vector<std::string> tavisk_args = {"sample.qob", "sample.snx", "sinex.info", "sites.net"};
const std::string no_file = ": No such file or directory";

// A missing input is named, with the system's reason, after the program's
// own words (none: " cannot open").
class MissingInput : public ::testing::TestWithParam<Case> {};

TEST_P(MissingInput, NamedWithTheReason) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, c.example);
  fs::remove(pr.dir() / c.file);
  expect_stop(pr.run(c.program, c.args), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MissingInput,
    ::testing::Values(
        // The site tools' line input (jostel, fennow's offsets, the pair files).
        Case{"jostel", "jostel", "jostel", jostel_args, "sites.xyz", {" cannot open sites.xyz" + no_file}},
        Case{"fennow_net_file", "fennow", "fennow", fennow_args, "sites.net", {" cannot open sites.net" + no_file}},
        Case{"nurvik", "nurvik", "nurvik", nurvik_args, "sites.net", {" cannot open sites.net" + no_file}},
        Case{"vantrel", "vantrel", "vantrel", vantrel_args, "rates.map", {" cannot open rates.map" + no_file}},
        Case{"hesket", "hesket", "hesket", {"velocities.map", "eur.map", "2", "EUR"}, "velocities.map",
             {" cannot open velocities.map" + no_file}},
        Case{"mendle", "mendle", "mendle", {"subfiles.lst", "input.lst"}, "subfiles.lst",
             {" cannot open subfiles.lst" + no_file}},
        Case{"mendle_subfile", "mendle", "mendle", {"subfiles.lst", "input.lst"}, "sub3.qob",
             {"mendle: error in opening file: sub3.qob", no_file}},
        Case{"corvish", "corvish", "corvish", {"edm.dat", "edm.new"}, "edm.dat", {" cannot open edm.dat" + no_file}},
        // The words of the program's message are kept; the name and reason follow.
        Case{"cobrind_list", "cobrind", "cobrind", {"cobrind.lst", "2"}, "cobrind.lst",
             {" open file error: cobrind.lst" + no_file}},
        Case{"cobrind_listed_file", "cobrind", "cobrind", {"cobrind.lst", "2"}, "B.stacov",
             {" open file error: B.stacov" + no_file}},
        Case{"grenmo", "grenmo", "grenmo", {"grenmo.lst", "2"}, "bbbb2005012.stacov",
             {" open file error: bbbb2005012.stacov" + no_file}},
        Case{"pellin", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"}, "net.apr",
             {" open file error: net.apr" + no_file}},
        Case{"holmvik", "holmvik", "holmvik", {"holmvik.lst", "holmvik.out", "2"}, "holmvik.lst",
             {"can not open: holmvik.lst" + no_file}},
        Case{"prossel_subfile", "prossel", "prossel", {"input.lst", "obs.tbl"}, "sub3.qob",
             {" prossel: cannot open the sub-file: sub3.qob" + no_file}},
        Case{"rastovel", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst", "150"},
             "sites.lst", {" Can not open the file : sites.lst" + no_file, "in RASTOVEL."}},
        Case{"tavisk_info", "tavisk", "tavisk", tavisk_args, "sinex.info",
             {" can not open the file : sinex.info" + no_file}}),
    case_name);

// A directory named as an input is refused (it used to read as an empty file).
class DirectoryInput : public ::testing::TestWithParam<Case> {};

TEST_P(DirectoryInput, Refused) {
  const Case& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, c.example);
  fs::remove(pr.dir() / c.file);
  fs::create_directory(pr.dir() / c.file);
  expect_stop(pr.run(c.program, c.args), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DirectoryInput,
    ::testing::Values(
        Case{"jostel", "jostel", "jostel", jostel_args, "sites.xyz", {" cannot open sites.xyz: is a directory"}},
        Case{"fennow", "fennow", "fennow", fennow_args, "sites.net", {" cannot open sites.net: is a directory"}},
        Case{"nurvik_pairs", "nurvik", "nurvik", nurvik_args, "pairs.txt", {" cannot open pairs.txt: is a directory"}},
        Case{"vantrel", "vantrel", "vantrel", vantrel_args, "rates.map", {" cannot open rates.map: is a directory"}},
        Case{"tirvane", "tirvane", "tirvane", {"series.dat", "fit.out", "2"}, "series.dat",
             {" tirvane: cannot open the input: series.dat: is a directory"}},
        Case{"tavisk_qob", "tavisk", "tavisk", tavisk_args, "sample.qob",
             {" can not open the file : sample.qob: is a directory"}},
        Case{"tavisk_info", "tavisk", "tavisk", tavisk_args, "sinex.info",
             {" can not open the file : sinex.info: is a directory"}},
        Case{"tavisk_net", "tavisk", "tavisk", tavisk_args, "sites.net",
             {" can not open the file : sites.net: is a directory"}}),
    case_name);

// A run that printed an error and went on used to end with exit status 0
// (or stopped without a word): it now ends non-zero, saying why.
using ErrorCase = hostile::EditCase;

class ErrorExit : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorExit, NonZeroWithAMessage) {
  const ErrorCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, c.example, c.written, c.edit);
  expect_stop(pr.run(c.program, c.args), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ErrorExit,
    ::testing::Values(
        // A stacov date that does not read: the file is left out, the rest is
        // converted or merged, and the run says so at its end.
        ErrorCase{"talvex_prawl_date", "talvex", "talvex", {"prawl.drv"},
                  {"sample.stacov", "ON 98JAN01.", "ON 98JANxx."},
                  {"700 error in reading file: ", " talvex: 1 input left out, the first sample.stacov"}},
        ErrorCase{"cobrind_date", "cobrind", "cobrind", {"cobrind.lst", "2"},
                  {"B.stacov", "ON 99DEC31.", "ON 99DECxx."},
                  {"700 error in reading file: B.stacov", " cobrind: 1 input left out, the first B.stacov"}},
        ErrorCase{"grenmo_date", "grenmo", "grenmo", {"grenmo.lst", "2"},
                  {"bbbb2005012.stacov", "ON 05JAN12.", "ON 05JANxx."},
                  {"700 error in reading file: bbbb2005012.stacov",
                   " grenmo: 1 input left out, the first bbbb2005012.stacov"}},
        // A listed grid that is no netCDF file.
        ErrorCase{"galdrin_not_netcdf", "galdrin", "galdrin", {"galdrin.drv"},
                  {"galdrin.lst", "pres.sfc.03.nc", "bad.sfc.03.nc"},
                  {"readnetcdf: Fail to open file:", " galdrin: 1 input left out, the first bad.sfc.03.nc"},
                  {{"bad.sfc.03.nc", "not a grid\n"}}},
        // A count of 0 stopped without a word.
        ErrorCase{"rastovel_no_event", "rastovel", "rastovel",
                  {"events.lst", "post.tab", "net_v1.net", "sites.lst", "150"},
                  {"events.lst", "3", "0"},
                  {"events.lst at line 1", "the number of events must be at least 1"}},
        // An empty pole-motion table dropped the UT1 and pole corrections.
        ErrorCase{"kord_empty_pole_table", "kord", "kord", {"kord.drv"}, {},
                  {" the pole-motion table utpm.tbl holds no data record"},
                  {{"utpm.tbl", "* no record\n"}}},
        // An empty ocean tide loading file.
        ErrorCase{"kord_empty_ocean_load_file", "kord", "kord", {"kord.drv"}, {},
                  {"no station line", "otide.blq"},
                  {{"otide.blq", ""}}}),
    hostile::case_name);

// Runs that did the wrong thing and ended as a success: a net file without
// a record (the input read in a style it is not written in), positions on
// WGS84 under a datum name the table does not know. Each now stops, saying
// why, and writes no file.
class WrongThing : public ::testing::TestWithParam<ErrorCase> {};

std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

TEST_P(WrongThing, StopsAndWritesNothing) {
  const ErrorCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, c.example, c.written, c.edit);
  const std::set<std::string> before = files_below(pr.dir());
  expect_stop(pr.run(c.program, c.args), c.expect);
  EXPECT_EQ(files_below(pr.dir()), before);
}

const std::string datums = "; the datums are: WGS84, WGS72, NAD27, NAD83, AGD84, KRASO, CLK80, BESSEL, INTERN";

INSTANTIATE_TEST_SUITE_P(
    Programs, WrongThing,
    ::testing::Values(
        ErrorCase{"dovrel_default_style", "dovrel", "dovrel", {"network.snx", "x.net"}, {},
                  {" dovrel: no record read from network.snx as style prawl (the default); argument 3 names"}},
        ErrorCase{"dovrel_other_style", "dovrel", "dovrel", {"network.snx", "x.net", "globk"}, {},
                  {" dovrel: no record read from network.snx as style globk;"}},
        ErrorCase{"dovrel_unknown_datum", "dovrel", "dovrel", {"network.snx", "x.net", "sinex", "FOO99"}, {},
                  {" dovrel: the frame (argument 4): unknown datum name 'FOO99'" + datums}},
        ErrorCase{"nurvik_unknown_datum", "nurvik", "nurvik",
                  {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1", "Wgs72"}, {},
                  {" nurvik: the datum (argument 6): unknown datum name 'Wgs72'" + datums}},
        ErrorCase{"morvel_unknown_datum", "morvel", "morvel", {"morvel.drv"},
                  {"morvel.drv", " datum: WGS84", " datum: FOO99"},
                  {" morvel: datum: unknown datum name 'FOO99'" + datums}}),
    hostile::case_name);

// A listed data file that cannot be read left its site without data after
// the copy's complaint, and the run ended as a success.
TEST(SeriesList, DataFileThatCannotBeReadIsNamed) {
  testsupport::ProgramRun pr;
  testsupport::copy_example("pendra", pr.dir());
  fs::remove(pr.dir() / "data" / "algo.ts");
  expect_stop(pr.run("pendra", {"pendra.drv"}),
              {" pendra: cannot read the data file: data/algo.ts: No such file or directory"});
}

// A net-file record with a NUL byte: the message gives the file and the line.
TEST(NetRecord, NulByteNamesFileAndLine) {
  testsupport::ProgramRun pr;
  hostile::copy_example(pr, "brisken");
  std::string net = pr.read_file("sites.net");
  const std::size_t at = net.find("_GPS");
  ASSERT_NE(at, std::string::npos);
  net[at + 20] = '\0';
  pr.write_file("sites.net", net);
  const testsupport::RunResult r = pr.run("brisken", {"brisken.drv"});
  expect_stop(r, {"at GETPRI", "error reading sites.net at line", "a net-file record that does not read"});
}

}  // namespace
