// Every example of the README's program table runs as printed: each row's
// "how to run it" column gives `cd examples/<folder> && <program> <args>`,
// and its other `<program> <args>` commands (`kord -h`) run in the same
// folder. The
// commands run on a copy of the folder (the examples stay as committed),
// with the programs of this build, and must end with exit status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace fs = std::filesystem;

namespace {

struct Row {
  std::string program;
  std::string state;
  std::vector<std::string> spans;  // the code spans of the last column
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream is(s);
  for (std::string w; is >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> code_spans(const std::string& cell) {
  std::vector<std::string> out;
  const std::vector<std::string> parts = split(cell, '`');
  for (std::size_t i = 1; i < parts.size(); i += 2) out.push_back(parts[i]);
  return out;
}

// The rows of the table under "## Programs": | `name` | state | what | how |.
std::vector<Row> program_rows() {
  std::vector<Row> rows;
  bool in_section = false;
  for (const std::string& line : testsupport::lines_of(testsupport::slurp(testsupport::test_dir() / "../README.md"))) {
    if (line.starts_with("## ")) in_section = line == "## Programs";
    if (!in_section || !line.starts_with("| `")) continue;
    const std::vector<std::string> cells = split(line, '|');
    if (cells.size() < 6) continue;
    Row r;
    const std::vector<std::string> name = code_spans(cells[1]);
    if (name.size() != 1) continue;
    r.program = name[0];
    r.state = cells[2];
    r.spans = code_spans(cells[4]);
    rows.push_back(r);
  }
  return rows;
}

TEST(ReadmeExamples, EveryBuiltProgramsExampleRunsAsPrinted) {
  std::set<std::string> run_rows;
  for (const Row& row : program_rows()) {
    SCOPED_TRACE(row.program);
    if (row.state.find("not yet") != std::string::npos) continue;
    // The commands: spans without a <placeholder> that start with the
    // program's name, or with "cd examples/<folder> && " and the name.
    std::string folder;
    std::vector<std::vector<std::string>> commands;
    for (const std::string& span : row.spans) {
      if (span.find('<') != std::string::npos) continue;
      std::string cmd = span;
      if (span.starts_with("cd ")) {
        const std::size_t amp = span.find(" && ");
        if (amp == std::string::npos) {
          ADD_FAILURE() << "no command after the folder: " << span;
          continue;
        }
        folder = span.substr(3, amp - 3);
        cmd = span.substr(amp + 4);
      }
      std::vector<std::string> w = words(cmd);
      if (w.empty() || w[0] != row.program) continue;
      commands.push_back(w);
    }
    if (commands.empty() || !folder.starts_with("examples/") ||
        !fs::is_directory(testsupport::test_dir() / ".." / folder)) {
      ADD_FAILURE() << "no example command with its folder under examples/ in the row";
      continue;
    }

    testsupport::ProgramRun run;
    testsupport::copy_example(folder.substr(std::string("examples/").size()), run.dir());
    for (const std::vector<std::string>& w : commands) {
      const testsupport::RunResult r = run.run(w[0], std::vector<std::string>(w.begin() + 1, w.end()));
      std::string shown;
      for (const std::string& a : w) shown += a + " ";
      EXPECT_EQ(r.status, 0) << "cd " << folder << " && " << shown << "\n" << r.out << r.err;
    }
    run_rows.insert(row.program);
  }
  // Every program of the build has its example.
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) EXPECT_TRUE(run_rows.count(n)) << n << ": no README example ran";
}

}  // namespace
