#pragma once
// Fixtures made from a program's example: the example copied into a run
// folder, then one text of a file replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/program_run.hpp"

namespace hostiletest {

struct Edit {
  std::string file;  // empty: no edit
  std::string from;  // its first occurrence is replaced
  std::string to;
};

// Copies examples/<example> into the run folder, folders included.
inline void copy_example(testsupport::ProgramRun& pr, const std::string& example) {
  std::filesystem::copy(testsupport::test_dir() / ".." / "examples" / example, pr.dir(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

inline void apply(testsupport::ProgramRun& pr, const Edit& e) {
  if (e.file.empty()) return;
  std::string text = pr.read_file(e.file);
  const std::size_t at = text.find(e.from);
  ASSERT_NE(at, std::string::npos) << e.file << " holds no '" << e.from << "'";
  text.replace(at, e.from.size(), e.to);
  pr.write_file(e.file, text);
}

}  // namespace hostiletest
