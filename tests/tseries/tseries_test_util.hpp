#pragma once
// Helpers of the pendra unit tests.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/driver.hpp"
#include "tseries/tables.hpp"
#include "tests/support/program_run.hpp"

namespace tstest {

// A run with the given listed sites (padded to 8), all effective, with the
// given apriori latitude, longitude and height (degrees, metres).
inline std::unique_ptr<tseries::Run> make_run(const std::vector<std::string>& names) {
  auto run = std::make_unique<tseries::Run>();
  tseries::history(run->hist);
  tseries::assign_const(run->cst, run->opt);
  for (const auto& n : names) run->names.push_back(klib::pad(n, 8));
  run->glbp.nsite = run->glbp.neff = static_cast<int>(names.size());
  run->apr.resize(names.size());
  run->par.assign(names.size(), {});
  return run;
}

// Runs f and returns the message of the Stop it raises ("" when none).
template <class F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const klib::Stop& s) {
    return s.message.empty() ? std::string("<stop>") : s.message;
  }
  return {};
}

using testsupport::lines_of;

inline void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace tstest
