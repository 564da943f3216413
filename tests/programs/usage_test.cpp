// The usage rule of the suite, over every program: run without its required
// arguments a program shows its usage and exits non-zero (a script can tell
// it from a run); help asked for with -h or --help exits 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

// Every program of the suite. The usage text names the program and its first
// argument ("kord <drive file>", "welmar <in_list> <outfile>").
const char* const programs[] = {
    "kord",    "morvel",  "pendra",   "talvex",  "tavisk",  "welmar",  "prossel", "yarrick", "zephan",
    "corvish", "dovrel",  "sorvane",  "brantel", "dulvar",  "jostel",  "fennow",  "wendry",  "hesket",
    "nurvik",  "vantrel", "lomber",   "tirvane", "mendle",  "rastovel", "galdrin", "murvane", "kelvard",
    "sarnet",  "rostavi", "holmvik",  "cobrind", "grenmo",  "pellin",  "brisken",
};

TEST(Usage, WithoutArgumentsEveryProgramShowsItsUsageAndFails) {
  for (const char* program : programs) {
    testsupport::ProgramRun run;
    const testsupport::RunResult r = run.run(program);
    EXPECT_EQ(r.status, 1) << program << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string(program) + " <"), std::string::npos) << program << "\n" << r.out;
    // Nothing is written beside the usage.
    EXPECT_TRUE(std::filesystem::is_empty(run.dir())) << program;
  }
}

// -h and --help, alone or before other arguments, print the usage (kord,
// morvel and pendra: their help, which names the program too) and exit 0;
// neither is taken for a file name, and nothing is written.
TEST(Usage, HelpAskedForPrintsTheUsageAndExitsZero) {
  const std::vector<std::vector<std::string>> asks = {{"-h"}, {"--help"}, {"-h", "a", "b", "c", "d"}};
  for (const char* program : programs) {
    for (const auto& args : asks) {
      testsupport::ProgramRun run;
      const testsupport::RunResult r = run.run(program, args);
      EXPECT_EQ(r.status, 0) << program << " " << args[0] << "\n" << r.out;
      EXPECT_NE(r.out.find(program), std::string::npos) << program << " " << args[0] << "\n" << r.out;
      EXPECT_EQ(r.out.find("Cannot open"), std::string::npos) << program << " " << args[0] << "\n" << r.out;
      EXPECT_TRUE(std::filesystem::is_empty(run.dir())) << program << " " << args[0];
    }
  }
}

// The table holds every program the build makes, and nothing else.
TEST(Usage, TableCoversEveryProgram) {
  std::set<std::string> built, listed;
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) built.insert(n);
  for (const char* p : programs) listed.insert(p);
  EXPECT_EQ(built, listed);
}

}  // namespace

namespace {

// The help names the reference pages in the source and where they are
// installed: share/doc/kord beside the program's bin/ folder once installed
// (a copy of the program in <dir>/bin with <dir>/share/doc/kord), else
// under the configured prefix.
TEST(Usage, HelpNamesTheInstalledDocs) {
  for (const char* program : {"kord", "pendra"}) {
    const std::string page = std::string("programs/") + program + ".md";
    testsupport::ProgramRun run;
    const testsupport::RunResult built = run.run(program, {"-h"});
    EXPECT_NE(built.out.find("docs/" + page + " of the KORD source (installed: "), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("/share/doc/kord/" + page + ")"), std::string::npos) << built.out;

    const std::filesystem::path prefix = run.dir() / "inst";
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_directories(prefix / "share" / "doc" / "kord");
    std::filesystem::copy_file(testsupport::bin_dir() / program, prefix / "bin" / program);
    // An absolute path runs the copy (bin_dir() / absolute is the absolute path).
    const std::string out = run.run((prefix / "bin" / program).string(), {"--help"}).out;
    const std::string where = (prefix / "share" / "doc" / "kord" / page).string();
    EXPECT_NE(out.find("(installed: " + where + ")"), std::string::npos) << out;
  }
}

}  // namespace

namespace {

// What a help request and a missing argument print where the two differ:
// help shows the usage line and the options as the program takes them, not
// the text of a missing name or an option list with open entries.
TEST(Usage, HelpTextsSayWhatTheProgramDoes) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* shown;   // a line the output holds
    const char* absent;  // text the output does not hold (empty: none)
  };
  const Case cases[] = {
      {"pendra", {"-h"}, 0, "  runstring: pendra <driver file>", ""},
      {"galdrin", {"-h"}, 0, "  runstring: galdrin <drvfil>", "missing"},
      {"galdrin", {}, 1, "  The name of driving file is missing.", ""},
      {"prossel", {"-h"}, 0, "  option: 1 or 2 (another value is taken as 1); it selects nothing", "??"},
      {"vantrel", {"-h"}, 0, " option: 1=length+azimuth rate (any other value is taken as 1)", "undecided"},
  };
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    const testsupport::RunResult r = run.run(c.program, c.args);
    SCOPED_TRACE(std::string(c.program) + (c.args.empty() ? std::string() : " " + c.args[0]));
    EXPECT_EQ(r.status, c.status) << r.out;
    const std::vector<std::string> lines = testsupport::lines_of(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.shown), lines.end()) << r.out;
    if (*c.absent != '\0') {
      EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    }
  }
}

}  // namespace
