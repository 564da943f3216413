// The outputs of a run, program by program, one small fixture each (the
// program's example and one change):
// - an output named as a file the run reads from inside a list (a sub-file,
//   a listed series, a later list line, a load series) is refused and that
//   file is left as it was;
// - two outputs of one run under one name are refused, naming both, and
//   nothing is written;
// - a run that fails part way leaves the outputs of the previous run as they
//   were, and no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

using hostile::apply;
using hostile::copy_example;
using hostile::Edit;

struct Case {
  std::string name;
  std::string program;
  std::string example;  // examples/<example>: copied in, folders included
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> written;  // files written before the run
  std::vector<Edit> edits;
  std::vector<std::string> expect;  // parts of standard output
  std::vector<std::string> kept;    // files the run must leave as they were
  std::vector<std::pair<std::string, std::string>> copies = {};  // files copied first: from, to
};

void prepare(testsupport::ProgramRun& pr, const Case& c) {
  copy_example(pr, c.example);
  for (const auto& [from, to] : c.copies) fs::copy_file(pr.dir() / from, pr.dir() / to);
  for (const auto& [name, text] : c.written) pr.write_file(name, text);
  for (const Edit& e : c.edits) apply(pr, e);
}

// Runs a case that must be refused: non-zero status, the message, the kept
// files as they were and no file made or changed.
void expect_refused(const Case& c) {
  testsupport::ProgramRun pr;
  prepare(pr, c);
  const auto before = hostile::files_below(pr.dir());
  for (const std::string& k : c.kept) ASSERT_TRUE(before.count(k)) << k << " is not in the fixture";
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_GT(r.status, 0) << r.out << r.err;
  for (const std::string& part : c.expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  const auto after = hostile::files_below(pr.dir());
  for (const std::string& k : c.kept) EXPECT_EQ(after.at(k), before.at(k)) << k << " was changed";
  for (const auto& [name, text] : after) {
    const auto was = before.find(name);
    if (was == before.end()) {
      ADD_FAILURE() << name << " was made by a refused run";
    } else {
      EXPECT_EQ(text, was->second) << name << " was changed by a refused run";
    }
  }
}

class ListedInputs : public ::testing::TestWithParam<Case> {};
TEST_P(ListedInputs, OutputNamedAsAListedFileIsRefused) { expect_refused(GetParam()); }

const std::string refused = ": refused, nothing was written";

INSTANTIATE_TEST_SUITE_P(
    Programs, ListedInputs,
    ::testing::Values(
        Case{"welmar", "welmar", "welmar", {"input.lst", "sub3.qob"}, {}, {},
             {" the output table (sub3.qob) is the same file as a sub-file of the input list (sub3.qob)" + refused},
             {"sub3.qob"}},
        Case{"prossel", "prossel", "prossel", {"input.lst", "sub3.qob"}, {}, {},
             {"(sub3.qob) is the same file as a sub-file of the input list (sub3.qob)"}, {"sub3.qob"}},
        Case{"mendle", "mendle", "mendle", {"subfiles.lst", "sub3.qob"}, {}, {},
             {"(sub3.qob) is the same file as a sub-file of the input list (sub3.qob)"}, {"sub3.qob"}},
        Case{"holmvik", "holmvik", "holmvik", {"holmvik.lst", "walk.qob", "2"}, {}, {},
             {"(walk.qob) is the same file as a file of the input list (walk.qob)"}, {"walk.qob"}},
        Case{"pellin", "pellin", "pellin", {"net.apr", "pellin.lst", "p1.stacov", "2", "1", "2005.0"}, {}, {},
             {"(p1.stacov) is the same file as a file of the input list (p1.stacov)"}, {"p1.stacov"}},
        // The first group's output is the file of the next line.
        Case{"cobrind", "cobrind", "cobrind", {"cobrind.lst", "2"},
             {{"cobrind.lst", "2\nA.stacov 1 B.stacov\nB.stacov\n"}}, {},
             {" the output of the group of line 2 of cobrind.lst (B.stacov) is the same file as the file of line 3 "
              "of cobrind.lst (B.stacov)" + refused},
             {"B.stacov"}},
        // The output of one list line is the input of the next.
        Case{"talvex", "talvex", "talvex", {"talvex.drv"},
             {{"files.lst", "2\nsample.snx first.qob\nfirst.qob second.qob\n"}, {"first.qob", "previous\n"}}, {},
             {" the output of line 2 of files.lst (first.qob) is the same file as the input of line 3 of files.lst "
              "(first.qob)" + refused},
             {"first.qob"}},
        // galdrin names the keyword its drive file uses for the output.
        Case{"galdrin", "galdrin", "galdrin", {"galdrin.drv"}, {},
             {{"galdrin.drv", " out_file: galdrin.coe", " out_file: pres.sfc.03.nc"}},
             {" the output of keyword \"out_file\" (pres.sfc.03.nc) is the same file as a file of the input list "
              "(pres.sfc.03.nc)" + refused},
             {"pres.sfc.03.nc"}},
        // A list written with CR LF line ends names its files all the same.
        Case{"galdrin_crlf_list", "galdrin", "galdrin", {"galdrin.drv"}, {{"galdrin.lst", "    1\r\npres.sfc.03.nc\r\n"}},
             {{"galdrin.drv", " out_file: galdrin.coe", " out_file: pres.sfc.03.nc"}},
             {"(pres.sfc.03.nc) is the same file as a file of the input list (pres.sfc.03.nc)" + refused},
             {"pres.sfc.03.nc"}},
        Case{"brisken_crlf_list", "brisken", "brisken", {"brisken.drv"},
             {{"input.lst", "    5\r\nAAAA_GPS\r\nBBBB_GPS\r\nCCCC_GPS\r\nDDDD_GPS\r\nEEEE_GPS\r\n    3\r\nsub1.qob\r\n"
                            "sub2.qob 1.0\r\nsub3.qob 2.0\r\n"}},
             {{"brisken.drv", " output: brisken.out", " output: sub1.qob"}},
             {"(sub1.qob) is the same file as a sub-file of the input list (sub1.qob)" + refused},
             {"sub1.qob"}},
        // The output is a series named by the atmospheric load list.
        Case{"pendra", "pendra", "pendra", {"xyz.drv"}, {}, {{"xyz.drv", " output: xyz.out", " output: data/ALGO_GPS.atm"}},
             {" the output of keyword \"output\" (data/ALGO_GPS.atm) is the same file as a series of the load list "
              "of keyword \"atmos_load\" (data/ALGO_GPS.atm)" + refused},
             {"data/ALGO_GPS.atm"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

class TwoOutputs : public ::testing::TestWithParam<Case> {};
TEST_P(TwoOutputs, TwoOutputsUnderOneNameAreRefused) { expect_refused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Programs, TwoOutputs,
    ::testing::Values(
        Case{"kord", "kord", "kord", {"kord.drv"}, {{"kord.out", "previous\n"}},
             {{"kord.drv", " mapping: kord.map", " mapping: ./kord.out"}},
             {" the output of keyword \"output\" and the output of keyword \"mapping\" are one file (./kord.out)" +
              refused},
             {"kord.out"}},
        Case{"brisken", "brisken", "brisken", {"brisken.drv"}, {{"brisken.out", "previous\n"}},
             {{"brisken.drv", " modif: brisken.net", " modif: brisken.out"}},
             {" the output of keyword \"output\" and the output of keyword \"modif\" are one file (brisken.out)"},
             {"brisken.out"}},
        Case{"pendra", "pendra", "pendra", {"pendra.drv"}, {{"pendra.out", "previous\n"}},
             {{"pendra.drv", " term_out: pendra.trm", " term_out: pendra.res"}},
             {" the output of keyword \"residual\" and the output of keyword \"term_out\" are one file (pendra.res)"},
             {"pendra.out"}},
        Case{"sarnet", "sarnet", "sarnet", {"sarnet.drv"}, {},
             {{"sarnet.lst", "sarnet.str sarnet.gam", "sarnet.str sarnet.str"}},
             {" the strain file of record 1 of sarnet.lst and the gamma file of record 1 of sarnet.lst are one file "
              "(sarnet.str)"},
             {}},
        Case{"murvane", "murvane", "murvane", {"murvane.drv"}, {{"abcd.cor", "previous\n"}},
             {{"murvane.drv", " log: murvane.log", " log: abcd.cor"}},
             {" the output of keyword \"log\" and the output series of line 2 of series.lst are one file (abcd.cor)"},
             {"abcd.cor"}},
        Case{"talvex", "talvex", "talvex", {"talvex.drv"},
             {{"files.lst", "2\nsample.snx out.qob\nsample.snx ./out.qob\n"}}, {},
             {" the output of line 2 of files.lst and the output of line 3 of files.lst are one file (./out.qob)"},
             {}},
        Case{"cobrind", "cobrind", "cobrind", {"cobrind.lst", "2"},
             {{"cobrind.lst", "2\nA.stacov 1 m.qob\nB.stacov 1 m.qob\n"}}, {},
             {" the output of the group of line 2 of cobrind.lst and the output of the group of line 3 of "
              "cobrind.lst are one file (m.qob)"},
             {}},
        // Two groups of one day apart in the list, named after one file.
        Case{"grenmo", "grenmo", "grenmo", {"grenmo.lst", "2"},
             {{"grenmo.lst", "3\naaaa2005012.stacov\nbbbb2005013.stacov\naaaa2005012.stacov\n"}}, {},
             {" the output of the group of line 2 of grenmo.lst and the output of the group of line 4 of grenmo.lst "
              "are one file (aaaa2005012.qob)"},
             {}, {{"bbbb2005012.stacov", "bbbb2005013.stacov"}}}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// A run that fails part way: the example is run once, then changed so that a
// second run fails after its outputs were opened; every output of the first
// run must be left as it was.
struct Failed {
  std::string name;
  std::string program;
  std::string example;
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // the outputs of the first run
  std::vector<std::pair<std::string, std::string>> written;  // then written
  std::vector<std::string> removed;                          // and removed
};

class FailedRun : public ::testing::TestWithParam<Failed> {};

TEST_P(FailedRun, KeepsThePreviousOutputs) {
  const Failed& c = GetParam();
  testsupport::ProgramRun pr;
  copy_example(pr, c.example);
  const testsupport::RunResult first = pr.run(c.program, c.args);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (const auto& [name, text] : c.written) pr.write_file(name, text);
  for (const std::string& name : c.removed) fs::remove(pr.dir() / name);
  const auto before = hostile::files_below(pr.dir());
  for (const std::string& o : c.outputs) {
    ASSERT_TRUE(before.count(o)) << o << " was not written by the first run";
    EXPECT_FALSE(before.at(o).empty()) << o;
  }
  const testsupport::RunResult second = pr.run(c.program, c.args);
  EXPECT_GT(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("internal error"), std::string::npos) << second.out;
  const auto after = hostile::files_below(pr.dir());
  for (const std::string& o : c.outputs) EXPECT_EQ(after.at(o), before.at(o)) << o << " was changed";
  std::set<std::string> made;
  for (const auto& [name, text] : after)
    if (!before.count(name)) made.insert(name);
  EXPECT_TRUE(made.empty()) << "left behind: " << *made.begin();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, FailedRun,
    ::testing::Values(
        // The first sub-file is gone: the filter stops after the outputs were opened.
        Failed{"kord", "kord", "kord", {"kord.drv"},
               {"kord.out", "kord.map", "kord.bas", "kord.net", "kord.def", "kord.str", "kord.gam", "kord.scr",
                "kord.snx"},
               {}, {"sub1.qob"}},
        // The third site's series cannot be read: the first two sites are written first.
        Failed{"pendra", "pendra", "pendra", {"pendra.drv"}, {"pendra.out", "pendra.res", "pendra.trm"},
               {{"data/pent.ts", " 2005.0 x y z\n"}}, {}},
        // The second list line names a file that is not there.
        Failed{"talvex", "talvex", "talvex", {"talvex.drv"}, {"sample.qob"},
               {{"files.lst", "2\nsample.snx sample.qob\nnone.snx other.qob\n"}}, {}},
        Failed{"brisken", "brisken", "brisken", {"brisken.drv"},
               {"brisken.out", "brisken.map", "brisken.net", "brisken.qob"}, {}, {"sub3.qob"}},
        Failed{"sarnet", "sarnet", "sarnet", {"sarnet.drv"}, {"sarnet.str", "sarnet.gam"},
               {{"sarnet.lst", "2\nvel.map 4 sarnet.str sarnet.gam\nnone.map 4 b.str b.gam\n"}}, {}},
        // The first series of the list is not there: the log is cut short.
        Failed{"murvane", "murvane", "murvane", {"murvane.drv"}, {"murvane.log", "abcd.cor"},
               {{"series.lst", "    2\nnone.pos none.cor\nabcd.pos abcd.cor\n"}}, {}},
        // The second block's count line holds two integers: the first block
        // was read.
        Failed{"corvish", "corvish", "corvish", {"edm.dat", "edm.new"}, {"edm.new"},
               {{"edm.dat", "     0\none\n 1 2 1\n   1       100.0\n     0\none\n 1 2\n"}}, {}}),
    [](const ::testing::TestParamInfo<Failed>& i) { return i.param.name; });

}  // namespace
