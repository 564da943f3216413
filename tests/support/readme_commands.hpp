#pragma once
// The example commands of the README's program table. A row's "how to run
// it" column holds code spans; a command is `cd examples/<folder> &&
// <program> <args>`, or `<program> <args>` without a folder (`kord -h`).
#include <string>
#include <vector>

namespace testsupport {

// A row of the table under "## Programs": | `name` | state | what | how |.
struct ReadmeRow {
  std::string program;
  std::string state;
  std::vector<std::string> spans;  // the code spans of the last column
  bool built() const { return state.find("not yet") == std::string::npos; }
};

// A command of a row: its folder ("examples/<folder>", empty for a command
// printed without one) and its words.
struct ReadmeCommand {
  std::string folder;
  std::vector<std::string> words;
  std::string shown() const;
  // The folder below examples/ (empty when none).
  std::string example() const;
};

// The rows of the README's program table, in order.
std::vector<ReadmeRow> readme_rows();

// The commands of a row: spans without a <placeholder> that start with the
// program's name, or with "cd examples/<folder> && " and the name. A span
// that begins with "cd " but holds no " && " is described in `problems`.
std::vector<ReadmeCommand> row_commands(const ReadmeRow& row, std::vector<std::string>& problems);

}  // namespace testsupport
