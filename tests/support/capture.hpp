#pragma once
// Catching what a routine prints on standard output and the stop it raises.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "lib/stop.hpp"

namespace testsupport {

// Sends std::cout to a string while alive.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;

  std::string text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

// Runs f, which must stop the run with a non-zero status; returns the stop's
// message as it is (possibly empty). When f returns normally the test fails
// and the result is empty.
template <class F>
std::string stop_message(F&& f) {
  try {
    f();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.status, 0);
    return s.message;
  }
  ADD_FAILURE() << "the run did not stop";
  return {};
}

}  // namespace testsupport
