// A run whose input holds nothing the program can use (a file of another
// kind, a style, option or format that does not fit it, a list that selects
// nothing) stops with a message naming the input and what was looked for,
// exits non-zero and puts no output in place: the file of a previous run is
// kept as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

struct Case {
  std::string program;
  std::string example;  // a folder of examples/ copied in whole, or empty
  std::vector<std::pair<std::string, std::string>> files;  // written after the copy
  std::vector<std::string> args;
  std::string message;  // the start of the message
  std::string output;   // the output the run must leave as it was
};

void copy_example(ProgramRun& run, const std::string& folder) {
  const std::filesystem::path dir = testsupport::test_dir() / ".." / "examples" / folder;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) run.copy_in(entry.path());
}

const std::string sarnet_drive =
    " infile: f3.lst\n netfil: net.apr\n net_style: 1\n option: sarnet.opt\n method: 1\n weighting: 1\n"
    " ref_time: 2005.0\nend\n";

TEST(NothingRead, TheRunStopsNamingTheInputAndLeavesThePreviousOutput) {
  const std::vector<Case> cases = {
      {"jostel", "", {{"in.txt", ""}}, {"in.txt", "out.net", "1"},
       " jostel: no site line read from in.txt for option 1", "out.net"},
      {"nurvik", "nurvik", {{"p.txt", " ZZZZ_GPS YYYY_GPS\n"}}, {"sites.net", "p.txt", "out.txt", "2005.0", "1"},
       " nurvik: no pair of sites read from p.txt with both sites in sites.net", "out.txt"},
      {"vantrel", "vantrel", {{"p.txt", ""}}, {"rates.map", "p.txt", "out.txt"},
       " vantrel: no pair of sites read from p.txt with both sites in rates.map", "out.txt"},
      {"fennow", "fennow", {{"o.enu", ""}}, {"sites.net", "o.enu", "out.xyz", "0", "1"},
       " fennow: no offset line read from o.enu of a site in the net file sites.net", "out.xyz"},
      // A net file read as mapping rows.
      {"dulvar", "dulvar", {}, {"net.net", "out", "3"},
       " dulvar: no mapping velocity row read from net.net for option 3", "out"},
      {"sorvane", "sorvane", {{"in0.net", "* Format:  V30\n"}}, {"in0.net", "out.net", "mod.net", "1", "1"},
       " sorvane: no net-file record read from in0.net", "out.net"},
      {"brantel", "brantel", {{"other.net", "* no station\n"}}, {"first.net", "out", "other.net", "1"},
       " brantel: no net-file record read from first.net of a station also in other.net", "out"},
      {"hesket", "hesket", {{"e.map", "* a header line only\n"}}, {"e.map", "out.map", "2", "EUR"},
       " hesket: no mapping velocity row read from e.map for style 2", "out.map"},
      {"tirvane", "", {{"s.dat", "epoch east north\n"}}, {"s.dat", "out", "2"},
       " tirvane: no point read from s.dat", "out"},
      {"zephan", "", {{"t.dat", "* a comment only\n"}}, {"t.dat", "out", "1", "4", "1"},
       " zephan: no row read from t.dat", "out"},
      {"corvish", "", {{"e.dat", "EDM observations\n"}}, {"e.dat", "out"},
       " corvish: no EDM block read from e.dat", "out"},
      {"welmar", "", {{"in.lst", "1\nAAAA_GPS\n0\n"}}, {"in.lst", "out"},
       " welmar: no sub-file read from in.lst", "out"},
      {"prossel", "", {{"in.lst", "1\nAAAA_GPS\n0\n"}}, {"in.lst", "out"},
       " prossel: no sub-file read from in.lst", "out"},
      // No site of the apriori file in the listed files.
      {"pellin", "pellin", {{"none.apr", "* no site\n"}}, {"none.apr", "pellin.lst", "out.map", "2", "1", "2005.0"},
       " pellin: no position of a site of none.apr read from pellin.lst", "out.map"},
      // A mapping file read as a file of format 3 (X, Y, Z velocities).
      {"sarnet", "deform", {{"f3.lst", "1\nvel.map 3 out.str out.gam\n"}, {"f3.drv", sarnet_drive}}, {"f3.drv"},
       " sarnet: no velocities of three or more selected sites read from vel.map as format 3 of record 1 of f3.lst",
       "out.str"},
      // A list line of two names for a style that takes three.
      {"talvex", "talvex", {{"two.lst", "1\nsample.CRD sample_bern.qob\n"},
                            {"b.drv", " in_list: two.lst\n in_style: bern_crdcov\nend\n"}}, {"b.drv"},
       " talvex: no line naming the files read from two.lst for style bern_crdcov (input, covariance, output)",
       "sample_bern.qob"},
      // Style 4 has no reader.
      {"galdrin", "galdrin", {{"g.drv", " infile: galdrin.lst\n in_style: 4\n out_file: out.coe\n"
                                        " start: 2003 1 1 0 0\n final: 2003 12 31 18 0\nend\n"}}, {"g.drv"},
       " galdrin: no record written: galdrin.lst names no file of style 4", "out.coe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramRun run;
    if (!c.example.empty()) copy_example(run, c.example);
    for (const auto& [name, text] : c.files) run.write_file(name, text);
    run.write_file(c.output, "previous\n");
    const auto r = run.run(c.program, c.args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(run.read_file(c.output), "previous\n");
  }
}

}  // namespace
