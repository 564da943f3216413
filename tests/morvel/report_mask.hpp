#pragma once
// morvel's report with the lines that change from run to run masked.
#include <string>

#include "tests/support/program_run.hpp"

namespace testsupport {

inline std::string masked_report(const std::string& text) {
  std::string out;
  for (const auto& l : lines_of(text)) {
    if (l.rfind("  running time: ", 0) == 0) out += "  running time: (masked)\n";
    else if (l.rfind("  operator: ", 0) == 0) out += "  operator: (masked)\n";
    else out += l + "\n";
  }
  return out;
}

}  // namespace testsupport
