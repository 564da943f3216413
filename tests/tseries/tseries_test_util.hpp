#pragma once
// Helpers of the pendra unit tests.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tseries/driver.hpp"
#include "tseries/readers.hpp"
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

// What rd_data made of a data text: the record count, the status and the log.
struct Read {
  int n = -1;
  int status = -1;
  std::string log;
};

// Reads `text` as the data of site 1 with the run's data type (the log goes
// to the test's error output when the read stops).
inline Read read(tseries::Run& run, const std::string& text, int npar = 3,
                 std::vector<tseries::ParEntry> par = {}, int njump = 0) {
  std::istringstream unit(text);
  std::ostringstream log;
  Read r;
  try {
    const tseries::SeriesCount got = tseries::rd_data({run, unit, 1, npar, njump, par, log});
    r.n = got.n;
    r.status = got.status;
  } catch (...) {
    std::cerr << log.str();
    throw;
  }
  r.log = log.str();
  return r;
}

using testsupport::lines_of;

inline void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace tstest
