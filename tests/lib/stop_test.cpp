#include "lib/stop.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

// Captures standard output for the life of the object.
struct CoutCapture {
  std::ostringstream buf;
  std::streambuf* old = std::cout.rdbuf(buf.rdbuf());
  ~CoutCapture() { std::cout.rdbuf(old); }
};

TEST(Stop, ErrorStopIsNonZeroAndWritesItsMessage) {
  CoutCapture cap;
  int rc = klib::run_main([]() -> int { klib::stop("KORD: 1"); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(cap.buf.str(), "KORD: 1\n");
}

TEST(Stop, ErrorStopNeverExitsZero) {
  CoutCapture cap;
  EXPECT_NE(klib::run_main([]() -> int { klib::stop("x", 0); }), 0);
}

TEST(Stop, NormalStopExitsZero) {
  CoutCapture cap;
  EXPECT_EQ(klib::run_main([]() -> int { klib::normal_stop(); }), 0);
  EXPECT_EQ(cap.buf.str(), "");
}

TEST(Stop, StopCarriesItsMessage) {
  try {
    klib::stop("parameter number overflow!");
    FAIL();
  } catch (const klib::Stop& s) {
    EXPECT_EQ(s.message, "parameter number overflow!");
    EXPECT_NE(s.status, 0);
  }
}

}  // namespace
