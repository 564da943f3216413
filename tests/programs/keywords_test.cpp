// A keyword line of a drive file that no keyword of the program matches is
// warned about, with the file, the line and the word, over every program that
// reads a keyword file; the example of each program runs without a warning,
// and with the misspelt keyword the run goes on to its normal end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* program;
  const char* folder;               // under examples/
  const char* keyword_file;         // the drive (or info) file of the example
  std::vector<std::string> args;    // the example's arguments
  const char* line_start;           // a keyword line of the file, as it begins
  const char* written;              // what the keyword is written as instead
  const char* expected_tail;        // the end of the warning
};


const Case cases[] = {
    {"kord", "kord", "kord.drv", {"kord.drv"}, " co_seis:", " co_sies:", "matches no keyword of kord; the line is ignored"},
    {"morvel", "morvel", "morvel.drv", {"morvel.drv"}, " datum:", " datun:", "matches no keyword of morvel; the line is ignored"},
    {"pendra", "pendra", "pendra.drv", {"pendra.drv"}, " color_noise:", " colour_noise:", "matches no keyword of pendra; the line is ignored"},
    {"talvex", "talvex", "talvex.drv", {"talvex.drv"}, " in_opt:", " in_otp:", "matches no keyword of talvex; the line is ignored"},
    {"talvex", "talvex", "talvex.drv", {"talvex.drv"}, " decons:", " deconstraint:", "is not a keyword of talvex; it is read as \"decons\""},
    {"tavisk", "tavisk", "sinex.info", {"sample.qob", "sample.snx", "sinex.info", "sites.net"}, " file_agency:", " file_agnecy:", "matches no keyword of tavisk; the line is ignored"},
    {"sarnet", "deform", "sarnet.drv", {"sarnet.drv"}, " weighting:", " wieghting:", "matches no keyword of sarnet; the line is ignored"},
    {"kelvard", "kelvard", "kelvard.drv", {"kelvard.drv"}, " Poisson:", " Poison:", "matches no keyword of kelvard; the line is ignored"},
    {"brisken", "velcov", "brisken.drv", {"brisken.drv"}, " net_adj:", " net_adjust:", "is not a keyword of brisken; it is read as \"net_adj\""},
    {"galdrin", "galdrin", "galdrin.drv", {"galdrin.drv"}, " out_type:", " out_typ:", "matches no keyword of galdrin; the line is ignored"},
    {"murvane", "murvane", "murvane.drv", {"murvane.drv"}, " unit:", " units:", "is not a keyword of murvane; it is read as \"unit\""},
};

void copy_example(const testsupport::ProgramRun& run, const char* folder) {
  testsupport::copy_example(folder, run.dir());
}

TEST(DriveKeywords, ExamplesRunWithoutAWarning) {
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    copy_example(run, c.folder);
    const testsupport::RunResult r = run.run(c.program, c.args);
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out;
    EXPECT_EQ(r.out.find(" warning: " + std::string(c.keyword_file)), std::string::npos) << c.program << "\n" << r.out;
  }
}

TEST(DriveKeywords, MisspeltKeywordWarnedWithFileLineAndWord) {
  for (const Case& c : cases) {
    testsupport::ProgramRun run;
    copy_example(run, c.folder);
    std::string text;
    long line_number = 0, n = 0;
    for (const std::string& line : testsupport::lines_of(run.read_file(c.keyword_file))) {
      ++n;
      std::string l = line;
      if (line_number == 0 && l.starts_with(c.line_start)) {
        l = c.written + l.substr(std::string(c.line_start).size());
        line_number = n;
      }
      text += l + "\n";
    }
    ASSERT_GT(line_number, 0) << c.program << ": the example has no line " << c.line_start;
    run.write_file(c.keyword_file, text);
    const testsupport::RunResult r = run.run(c.program, c.args);
    std::string word = c.written;
    word = word.substr(1);  // without the blank of column 1
    const std::string warning = " warning: " + std::string(c.keyword_file) + " line " + std::to_string(line_number) +
                                ": \"" + word + "\" " + c.expected_tail + "\n";
    EXPECT_NE(r.out.find(warning), std::string::npos) << c.program << ": expected\n" << warning << "in\n" << r.out;
    // The run goes on as before the warning.
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out;
  }
}

}  // namespace
