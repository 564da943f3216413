// The usage rule of the suite, over every program: run without its required
// arguments a program shows its usage and exits non-zero (a script can tell
// it from a run); help asked for with -h, where a program has it, exits 0.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/support/program_run.hpp"

namespace {

struct Case {
  const char* program;
  bool has_help;  // -h prints help and exits 0
};

// Every program of the suite. The usage text names the program and its first
// argument ("kord <drive file>", "welmar <in_list> <outfile>").
const Case cases[] = {
    {"kord", true},      {"morvel", true},    {"pendra", true},    {"talvex", false},  {"tavisk", false},
    {"welmar", false},   {"prossel", false},  {"yarrick", false}, {"zephan", false},
    {"corvish", false},  {"dovrel", false},   {"sorvane", false}, {"brantel", false},
    {"dulvar", false},   {"jostel", false},   {"fennow", false},  {"wendry", false},
    {"hesket", false},   {"nurvik", false},   {"vantrel", false}, {"lomber", false},
    {"tirvane", false},  {"mendle", false},   {"rastovel", false}, {"galdrin", false},
    {"murvane", false},  {"kelvard", false},  {"sarnet", false},  {"rostavi", false},
    {"holmvik", false},  {"cobrind", false},  {"grenmo", false},  {"pellin", false},
    {"brisken", false},
};

TEST(Usage, WithoutArgumentsEveryProgramShowsItsUsageAndFails) {
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    const testsupport::RunResult r = run.run(c.program);
    EXPECT_EQ(r.status, 1) << c.program << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string(c.program) + " <"), std::string::npos) << c.program << "\n" << r.out;
    // Nothing is written beside the usage.
    EXPECT_TRUE(std::filesystem::is_empty(run.dir())) << c.program;
  }
}

TEST(Usage, HelpAskedForExitsZero) {
  for (const Case& c : cases) {
    if (!c.has_help) continue;
    testsupport::ProgramRun run;
    const testsupport::RunResult r = run.run(c.program, {"-h"});
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out;
    EXPECT_FALSE(r.out.empty()) << c.program;
  }
}

// The table holds every program the build makes, and nothing else.
TEST(Usage, TableCoversEveryProgram) {
  std::set<std::string> built, listed;
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) built.insert(n);
  for (const Case& c : cases) listed.insert(c.program);
  EXPECT_EQ(built, listed);
}

}  // namespace
