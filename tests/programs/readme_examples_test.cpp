// Every example of the README's program table runs as printed, each from the
// top of the checkout: a command of a row's "how to run it" column is
// `cd examples/<folder> && <program> <args>`, run on a copy of the folder
// (the examples stay as committed), or `<program> <args>` without a folder
// (`kord -h`), which must run anywhere and runs in an empty directory. The
// programs are those of this build; each command must end with exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/readme_commands.hpp"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadmeCommand;
using testsupport::ReadmeRow;

// The commands of a row; a span that holds no command after its folder fails the test.
std::vector<ReadmeCommand> row_commands(const ReadmeRow& row) {
  std::vector<std::string> problems;
  std::vector<ReadmeCommand> commands = testsupport::row_commands(row, problems);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  return commands;
}

TEST(ReadmeExamples, EveryBuiltProgramsExampleRunsAsPrinted) {
  std::set<std::string> run_rows;
  for (const ReadmeRow& row : testsupport::readme_rows()) {
    SCOPED_TRACE(row.program);
    if (!row.built()) continue;
    const std::vector<ReadmeCommand> commands = row_commands(row);
    bool in_folder = false;
    // The copies of the row's folders, its commands run one after the other.
    std::map<std::string, testsupport::ProgramRun> copies;
    for (const ReadmeCommand& c : commands) {
      if (!c.folder.empty() &&
          (!c.folder.starts_with("examples/") || !fs::is_directory(testsupport::test_dir() / ".." / c.folder))) {
        ADD_FAILURE() << "no folder under examples/: " << c.shown();
        continue;
      }
      const auto [at, fresh] = copies.try_emplace(c.folder);
      testsupport::ProgramRun& run = at->second;
      if (fresh && !c.folder.empty())
        testsupport::copy_example(c.folder.substr(std::string("examples/").size()), run.dir());
      in_folder = in_folder || !c.folder.empty();
      const testsupport::RunResult r = run.run(c.words[0], std::vector<std::string>(c.words.begin() + 1, c.words.end()));
      EXPECT_EQ(r.status, 0) << c.shown() << "\n" << r.out << r.err;
    }
    if (!in_folder) {
      ADD_FAILURE() << "no example command with its folder under examples/ in the row";
      continue;
    }
    run_rows.insert(row.program);
  }
  // Every program of the build has its example.
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) EXPECT_TRUE(run_rows.count(n)) << n << ": no README example ran";
}

// A text without the lines that differ from run to run: the time of the run
// ("running time:", "* Time:", "check time:", ...) and a SINEX header line
// with its creation time.
std::string steady(const std::string& text) {
  std::string kept;
  for (const std::string& line : testsupport::lines_of(text))
    if (line.find("time:") == std::string::npos && line.find("Time:") == std::string::npos &&
        !line.starts_with("%=SNX"))
      kept += line + '\n';
  return kept;
}

// The files below `dir` that are not in `before`, with their texts.
std::map<std::string, std::string> files_made(const fs::path& dir, const std::set<std::string>& before) {
  std::map<std::string, std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_regular_file() && !before.count(name)) made[name] = steady(testsupport::slurp(e.path()));
  }
  return made;
}

// Every example reads the same with its text files written with CR LF line
// ends: the runs of the README's commands say the same on standard output
// and write the same files as on the example as committed (the lines that
// hold the time of the run aside). Compressed and binary files (a NUL byte)
// stay as they are.
TEST(ReadmeExamples, CrLfLineEndsReadAsLineEnds) {
  for (const ReadmeRow& row : testsupport::readme_rows()) {
    if (!row.built()) continue;
    for (const ReadmeCommand& c : row_commands(row)) {
      if (!c.folder.starts_with("examples/")) continue;
      const std::string example = c.folder.substr(std::string("examples/").size());
      const std::vector<std::string>& w = c.words;
      SCOPED_TRACE(c.shown());
      const std::vector<std::string> args(w.begin() + 1, w.end());
      testsupport::ProgramRun lf, crlf;
      testsupport::copy_example(example, lf.dir());
      testsupport::copy_example(example, crlf.dir());
      std::set<std::string> before;
      for (const fs::path& f : testsupport::example_files(example)) {
        before.insert(f.string());
        const std::string text = testsupport::slurp(crlf.dir() / f);
        const std::string ext = f.extension().string();
        if (text.find('\0') != std::string::npos || ext == ".gz" || ext == ".Z" || ext == ".nc") continue;
        std::string ended;
        for (const char c : text) {
          if (c == '\n') ended += '\r';
          ended += c;
        }
        crlf.write_file(f.string(), ended);
      }
      const testsupport::RunResult a = lf.run(w[0], args);
      const testsupport::RunResult b = crlf.run(w[0], args);
      EXPECT_EQ(b.status, a.status) << b.out;
      EXPECT_EQ(steady(b.out), steady(a.out));
      const std::map<std::string, std::string> made = files_made(lf.dir(), before);
      const std::map<std::string, std::string> made_crlf = files_made(crlf.dir(), before);
      EXPECT_EQ(made_crlf.size(), made.size());
      for (const auto& [name, text] : made) {
        const auto it = made_crlf.find(name);
        if (it == made_crlf.end()) {
          ADD_FAILURE() << name << " is not written";
        } else {
          EXPECT_EQ(it->second, text) << name;
        }
      }
    }
  }
}

}  // namespace
