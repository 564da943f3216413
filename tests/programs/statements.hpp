#pragma once
// Statements of the reference checked against what the programs do: each row
// names a page below docs/, text the page holds (compared with its blanks and
// line ends made single blanks) and a run on a small fixture that shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "tests/support/program_run.hpp"

namespace testsupport {

inline std::filesystem::path docs_dir() { return test_dir().parent_path() / "docs"; }

inline std::string single_blanks(const std::string& text) {
  std::string s;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (s.empty() || s.back() == ' ')) continue;
    s += blank ? ' ' : c;
  }
  return s;
}

struct Statement {
  const char* page;  // below docs/
  const char* text;
  void (*check)();
};

// Each page holds its text, and each run shows what the text says.
inline void check_statements(std::span<const Statement> statements) {
  for (const Statement& s : statements) {
    SCOPED_TRACE(std::string(s.page) + ": " + s.text);
    const std::string page = single_blanks(slurp(docs_dir() / s.page));
    EXPECT_NE(page.find(single_blanks(s.text)), std::string::npos);
    s.check();
  }
}

}  // namespace testsupport
