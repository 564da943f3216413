#pragma once
// Fixtures made from a program's example by one edit: the files of
// examples/<example> are copied into the scratch directory (folders
// included; not what runs of the examples wrote there), further files are
// written, and the first occurrence of a text in one file is replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace hostile {

struct Edit {
  std::string file;  // empty: no edit
  std::string from;  // its first occurrence is replaced
  std::string to;
};

// A run on an edited example: the program, its arguments, the parts its
// standard output must hold.
struct EditCase {
  std::string name;
  std::string program;
  std::string example;  // examples/<example>: copied in
  std::vector<std::string> args;
  Edit edit;
  std::vector<std::string> expect;  // parts of standard output
  std::vector<std::pair<std::string, std::string>> written = {};  // further files: name, text
  Edit echoed = {};  // what the edit makes of an output that copies the input line's text
};

inline std::string case_name(const ::testing::TestParamInfo<EditCase>& i) { return i.param.name; }

inline void copy_example(testsupport::ProgramRun& pr, const std::string& example) {
  testsupport::copy_example(example, pr.dir());
}

inline void apply(testsupport::ProgramRun& pr, const Edit& e) {
  if (e.file.empty()) return;
  std::string text = pr.read_file(e.file);
  const std::size_t at = text.find(e.from);
  ASSERT_NE(at, std::string::npos) << e.file << " holds no '" << e.from << "'";
  text.replace(at, e.from.size(), e.to);
  pr.write_file(e.file, text);
}

// The example (none when empty), then the written files, then the edit.
inline void prepare(testsupport::ProgramRun& pr, const std::string& example,
                    const std::vector<std::pair<std::string, std::string>>& written, const Edit& edit) {
  if (!example.empty()) copy_example(pr, example);
  for (const auto& [name, text] : written) pr.write_file(name, text);
  apply(pr, edit);
}

// Every regular file below `dir` (a link to a device is none), by its path
// from `dir`, with its text.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    files[std::filesystem::relative(e.path(), dir).string()] = testsupport::slurp(e.path());
  }
  return files;
}

using testsupport::without_run_time;

// Runs the case on its fixture: the run must stop (a non-zero status, no
// crash), its standard output hold every expected part, and no sanitizer
// report or internal error appear.
inline testsupport::RunResult run_stopping_case(testsupport::ProgramRun& pr, const EditCase& c) {
  prepare(pr, c.example, c.written, c.edit);
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_GT(r.status, 0) << "a crash or a run that went on\n" << r.out << r.err;
  for (const std::string& part : c.expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("internal error"), std::string::npos) << r.out;
  return r;
}

// Runs the case on its fixture as a line the run names and goes on past:
// the run ends normally and its standard output holds every expected part.
// With `stops`, the case is run as run_stopping_case runs it.
inline testsupport::RunResult run_named_case(testsupport::ProgramRun& pr, const EditCase& c, bool stops) {
  if (stops) return run_stopping_case(pr, c);
  prepare(pr, c.example, c.written, c.edit);
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& part : c.expect) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  return r;
}

// Runs the case twice, on its fixture without the edit and with it: both
// runs end normally, with the same standard output (which holds the case's
// parts) and the same outputs (but for what `echoed` makes of an output that
// copies the edited line's text).
inline void expect_reads_as_without_edit(const EditCase& c) {
  testsupport::ProgramRun plain, edited;
  prepare(plain, c.example, c.written, {});
  prepare(edited, c.example, c.written, c.edit);
  const testsupport::RunResult a = plain.run(c.program, c.args);
  const testsupport::RunResult b = edited.run(c.program, c.args);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_EQ(without_run_time(b.out), without_run_time(a.out));
  for (const std::string& part : c.expect) EXPECT_NE(b.out.find(part), std::string::npos) << part << "\n" << b.out;
  auto before = files_below(plain.dir()), after = files_below(edited.dir());
  before.erase(c.edit.file);
  after.erase(c.edit.file);
  if (!c.echoed.file.empty()) {
    std::string& text = before.at(c.echoed.file);
    const std::size_t at = text.find(c.echoed.from);
    ASSERT_NE(at, std::string::npos) << c.echoed.file << " holds no '" << c.echoed.from << "'";
    text.replace(at, c.echoed.from.size(), c.echoed.to);
  }
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, text] : before) {
    ASSERT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(without_run_time(after.at(name)), without_run_time(text)) << name;
  }
}

}  // namespace hostile
