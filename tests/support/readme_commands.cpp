/*
 * Collects the example commands of the README so that tests can run them. readme_rows walks the
 * Programs section and cuts its table lines into cells and code spans; row_commands then turns a
 * row's spans into folders and words, without any shell.
 */
#include "tests/support/readme_commands.hpp"

#include <sstream>

#include "tests/support/program_run.hpp"

namespace testsupport {

namespace {

// n separators give n + 1 parts, empty ones included, so a table line that starts and ends with
// '|' has an empty first and last cell, and its first column is cells[1].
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
  // Backticks open and close in turn, so the parts inside them have the odd indexes.
  for (std::size_t i = 1; i < parts.size(); i += 2) out.push_back(parts[i]);
  return out;
}

}  // namespace

std::string ReadmeCommand::shown() const {
  std::string text = folder.empty() ? "" : "cd " + folder + " &&";
  for (const std::string& a : words) text += (text.empty() ? "" : " ") + a;
  return text;
}

std::string ReadmeCommand::example() const {
  const std::string top = "examples/";
  return folder.starts_with(top) ? folder.substr(top.size()) : std::string();
}

std::vector<ReadmeRow> readme_rows() {
  std::vector<ReadmeRow> rows;
  bool in_section = false;
  for (const std::string& line : lines_of(slurp(test_dir() / "../README.md"))) {
    if (line.starts_with("## ")) in_section = line == "## Programs";
    if (!in_section || !line.starts_with("| `")) continue;
    const std::vector<std::string> cells = split(line, '|');
    // Four columns between outer bars give six cells.
    if (cells.size() < 6) continue;
    ReadmeRow r;
    const std::vector<std::string> name = code_spans(cells[1]);
    if (name.size() != 1) continue;
    r.program = name[0];
    r.state = cells[2];
    r.spans = code_spans(cells[4]);
    rows.push_back(r);
  }
  return rows;
}

std::vector<ReadmeCommand> row_commands(const ReadmeRow& row, std::vector<std::string>& problems) {
  std::vector<ReadmeCommand> commands;
  for (const std::string& span : row.spans) {
    if (span.find('<') != std::string::npos) continue;
    ReadmeCommand c;
    std::string cmd = span;
    if (span.starts_with("cd ")) {
      // For cd examples/kord && kord run.drv, amp is 16: the folder is the 13 characters from 3,
      // and the command starts at 20.
      const std::size_t amp = span.find(" && ");
      if (amp == std::string::npos) {
        problems.push_back("no command after the folder: " + span);
        continue;
      }
      c.folder = span.substr(3, amp - 3);
      cmd = span.substr(amp + 4);
    }
    c.words = words(cmd);
    // Other code spans, such as file names, are passed over without noting a problem.
    if (c.words.empty() || c.words[0] != row.program) continue;
    commands.push_back(c);
  }
  return commands;
}

}  // namespace testsupport
