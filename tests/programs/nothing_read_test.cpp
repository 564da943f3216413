// A run whose input holds nothing the program can use (a file of another
// kind, a style, option or format that does not fit it, a list that selects
// nothing) stops with a message naming the input and what was looked for,
// exits non-zero and puts no output in place: the file of a previous run is
// kept as it was. Where a program's table has a form of its own for an
// empty input (a list of no sub-file, an empty series, a style without a
// reader), the run writes that table, says so in one warning line and ends
// normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;
using testsupport::RunResult;

struct Case {
  std::string program;
  std::string example;  // a folder of examples/ copied in whole, or empty
  std::vector<std::pair<std::string, std::string>> files;  // written after the copy
  std::vector<std::string> args;
  std::string message;  // the start of the message
  std::string output;   // the output the run must leave as it was
};

void copy_example(ProgramRun& run, const std::string& folder) { testsupport::copy_example(folder, run.dir()); }

// Runs the program in run's directory with the example's own files and the
// case's files in it, over a previous version of its output.
RunResult run_over_previous(ProgramRun& run, const std::string& program, const std::string& example,
                            const std::vector<std::pair<std::string, std::string>>& files,
                            const std::vector<std::string>& args, const std::string& output) {
  if (!example.empty()) copy_example(run, example);
  for (const auto& [name, text] : files) run.write_file(name, text);
  run.write_file(output, "previous\n");
  return run.run(program, args);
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
      {"zephan", "", {{"t.dat", "* a comment only\n"}}, {"t.dat", "out", "1", "4", "1"},
       " zephan: no row read from t.dat", "out"},
      {"corvish", "", {{"e.dat", "EDM observations\n"}}, {"e.dat", "out"},
       " corvish: no EDM block read from e.dat", "out"},
      // No site of the apriori file in the listed files.
      {"pellin", "pellin", {{"none.apr", "* no site\n"}}, {"none.apr", "pellin.lst", "out.map", "2", "1", "2005.0"},
       " pellin: no position of a site of none.apr read from pellin.lst", "out.map"},
      // A mapping file read as a file of format 3 (X, Y, Z velocities): its
      // first line is no stacov first line.
      {"sarnet", "deform", {{"f3.lst", "1\nvel.map 3 out.str out.gam\n"}, {"f3.drv", sarnet_drive}}, {"f3.drv"},
       " error reading vel.map at line 1: a stacov first line holds 5 words where its form holds 4",
       "out.str"},
      // A list line of two names for a style that takes three.
      {"talvex", "talvex", {{"two.lst", "1\nsample.CRD sample_bern.qob\n"},
                            {"b.drv", " in_list: two.lst\n in_style: bern_crdcov\nend\n"}}, {"b.drv"},
       " talvex: no line naming the files read from two.lst for style bern_crdcov (input, covariance, output)",
       "sample_bern.qob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramRun run;
    const auto r = run_over_previous(run, c.program, c.example, c.files, c.args, c.output);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(run.read_file(c.output), "previous\n");
  }
}

// The tables written for an empty input, by hand from their record layouts:
// welmar's sites keep 9999.0 and -999.0 and their span is too wide for its
// field (a list of no sub-file, or sub-files that name no listed site); prossel writes its "Subfile" lines and no block when the list counts
// no sub-file, and blank columns when the list ends before its count;
// tirvane's fit record holds the rms and order + 1 coefficients, all zero;
// galdrin writes its header and no data record (its lines of the running
// time and operator vary and are left out of the comparison).
TEST(NothingRead, AnEmptyInputWritesItsTableWithAWarning) {
  struct EmptyCase {
    std::string name;
    std::string program;
    std::string example;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::string warning;  // a whole line of standard output
    std::string output;
    std::string table;    // the output's text
  };
  const std::string rule(110, '-');
  const std::string stars(80, '*');
  const std::string galdrin_drive =
      " infile: galdrin.lst\n in_style: 4\n out_file: out.coe\n start: 2003 1 1 0 0\n final: 2003 12 31 18 0\nend\n";
  const std::vector<EmptyCase> cases = {
      {"welmar_no_subfile", "welmar", "", {{"in.lst", "2\nAAAA_GPS\nBBBB_GPS\n0\n"}}, {"in.lst", "out"},
       " welmar: warning: no sub-file read from in.lst: no span computed; every site keeps 9999.0 and -999.0", "out",
       " *AAAA_GPS   9999.0000 -- -999.0000  **********\n"
       " *BBBB_GPS   9999.0000 -- -999.0000  **********\n"},
      // Sub-files whose site names are none of the list's (a site line
      // that starts with a blank stops: a name is one word from column 1).
      {"welmar_no_site_found", "welmar", "",
       {{"in.lst", "2\nALPH_GPS\nBETA_GPS\n2\na.qob\nb.qob\n"},
        {"a.qob", "year:     2001.00000000\n    2    0\nALPX_GPS\nBETX_GPS\n"},
        {"b.qob", "year:     2003.50000000\n    1    0\nALPX_GPS\n"}},
       {"in.lst", "out"},
       " welmar: warning: no listed site read from the sub-files of in.lst (names in columns 1-8): no span "
       "computed; every site keeps 9999.0 and -999.0",
       "out",
       " *ALPH_GPS   9999.0000 -- -999.0000  **********\n"
       " *BETA_GPS   9999.0000 -- -999.0000  **********\n"},
      {"prossel_no_subfile", "prossel", "", {{"in.lst", "1\nAAAA_GPS\n0\n"}}, {"in.lst", "out"},
       " prossel: warning: no sub-file read from in.lst: no block written", "out", ""},
      {"prossel_list_ends_before_its_count", "prossel", "", {{"in.lst", "1\nAAAA_GPS\n2\n"}}, {"in.lst", "out"},
       " prossel: warning: no sub-file read from in.lst: no site is marked", "out",
       rule + "\n         |00\n         |00\n         |00\n         |12\n" + rule + "\n AAAA_GPS   \n"},
      {"tirvane_header_only", "tirvane", "", {{"s.dat", "epoch east north\n"}}, {"s.dat", "out", "2"},
       " tirvane: warning: no point read from s.dat (a line of a time and at least 2 numbers): no fit; the fit "
       "record holds zeros",
       "out", " fit:               0.000               0.000               0.000               0.000\n"},
      {"tirvane_empty_file", "tirvane", "", {{"e.dat", ""}}, {"e.dat", "out"},
       " tirvane: warning: no point read from e.dat (a line of a time and at least 2 numbers): no fit; the fit "
       "record holds zeros",
       "out", " fit:               0.000               0.000               0.000\n"},
      {"galdrin_style_without_reader", "galdrin", "galdrin", {{"g.drv", galdrin_drive}}, {"g.drv"},
       " galdrin: warning: no record written: style 4 has no reader, the files of galdrin.lst are skipped; out.coe "
       "holds the header alone",
       "out.coe",
       stars + "\n*  galdrin version: v1.02 06/24/2009\n*  output:  geocenter\n"
               "*  region:   -90.00  90.00   0.00 360.00\n" + stars + "\n"},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    const auto r = run_over_previous(run, c.program, c.example, c.files, c.args, c.output);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = testsupport::lines_of(r.out);
    EXPECT_EQ(std::count(out.begin(), out.end(), c.warning), 1) << r.out;
    std::string table;
    for (const std::string& l : testsupport::lines_of(run.read_file(c.output)))
      if (!l.starts_with("*  running time:") && !l.starts_with("*  operator:")) table += l + "\n";
    EXPECT_SAME_TEXT(c.table, table);
  }
}

}  // namespace
