#pragma once
// Helpers of the talvex program tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/program_run.hpp"

namespace talvextest {

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `s` with the first `from` replaced by `to` (a test fault when not there).
inline std::string replace(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Runs talvex on t.drv and expects a stop saying `message` with out.qob not
// made (not even under its temporary name).
inline void expect_refused(testsupport::ProgramRun& run, const std::string& message) {
  const auto r = run.run("talvex", {"t.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(has(r.out, message)) << r.out;
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("out.qob")) << e.path();
}

}  // namespace talvextest
