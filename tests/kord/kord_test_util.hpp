#pragma once
// Helpers of the kord unit tests: a run with a few listed sites, standard
// output captured, and the message of a stop.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/driver.hpp"
#include "kord/tables.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kordtest {

// Sends std::cout to a string while alive.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// A run on the default datum with the given listed sites (padded to 8).
inline std::unique_ptr<kord::Run> make_run(const std::vector<std::string>& names, double rtime = 2005.0) {
  auto run = std::make_unique<kord::Run>();
  kord::set_constant(*run);
  const double f = 1.0 / run->gtable.finv;
  run->clibrary.c[4] = 2.0 * f - f * f;
  run->scode.rtime = rtime;
  run->glbp.w[0] = static_cast<int>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) run->scode.name[i] = klib::pad(names[i], 8);
  return run;
}

// Runs f, which must stop the run; returns the stop's message ("" when f
// returned normally, which the test then reports).
template <class F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.status, 0);
    return s.message.empty() ? std::string("<empty>") : s.message;
  }
  ADD_FAILURE() << "the run did not stop";
  return {};
}

}  // namespace kordtest
