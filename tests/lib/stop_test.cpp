#include "lib/stop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;

TEST(Stop, ErrorStopIsNonZeroAndWritesItsMessage) {
  CoutCapture cap;
  int rc = klib::run_main([]() -> int { klib::stop("KORD: 1"); });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(cap.text(), "KORD: 1\n");
}

TEST(Stop, ErrorStopNeverExitsZero) {
  CoutCapture cap;
  EXPECT_NE(klib::run_main([]() -> int { klib::stop("x", 0); }), 0);
}

TEST(Stop, NormalStopExitsZero) {
  CoutCapture cap;
  EXPECT_EQ(klib::run_main([]() -> int { klib::normal_stop(); }), 0);
  EXPECT_EQ(cap.text(), "");
}

TEST(Stop, InternalErrorEndsWithAMessageAndFailureStatus) {
  CoutCapture cap;
  int rc = klib::run_main([]() -> int { throw std::invalid_argument("bad layout"); });
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(cap.text(), " internal error: bad layout\n");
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

namespace {

TEST(Stop, InputErrorAndFullTableHaveOneForm) {
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {[] { klib::input_error("sites.net", 12, "12x", "not a number"); },
       " error reading sites.net at line 12: not a number: '12x'"},
      {[] { klib::input_error("sites.net", 3, "", "unexpected end of file"); },
       " error reading sites.net at line 3: unexpected end of file"},
      {[] { klib::table_full("scode", 3000, "site names"); },
       " table scode is full: it holds at most 3000 site names"},
      {[] { klib::check_capacity(51, 50, "quake", "earthquakes"); },
       " table quake is full: it holds at most 50 earthquakes"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message, c.message);
      EXPECT_NE(s.status, 0);
    }
  }
  EXPECT_NO_THROW(klib::check_capacity(50, 50, "quake", "earthquakes"));
}

}  // namespace

namespace {

using testsupport::stop_message;

TEST(Stop, SuicideLineIsFreeFormatWithThePaddedValue) {
  EXPECT_EQ(stop_message([] { klib::suicide("none.net"); }), " suicide due to .. none.net");
  EXPECT_EQ(stop_message([] { klib::suicide("a.lst", 8); }), " suicide due to .. a.lst   ");
  EXPECT_EQ(stop_message([] { klib::suicide(""); }), " suicide due to .. ");
  EXPECT_EQ(klib::suicide_text("x", 120).size(), 19u + 120u);
}

TEST(Stop, SuicideOnAStreamWritesTheReasonAndStopsWithTheClosing) {
  std::ostringstream out;
  EXPECT_EQ(stop_message([&] { klib::suicide(out, "adir", "is a directory", " stop at RD_DRIV."); }),
            " stop at RD_DRIV.");
  EXPECT_EQ(out.str(), " suicide due to .. adir\n is a directory\n");
  std::ostringstream quiet;
  EXPECT_EQ(stop_message([&] { klib::suicide(quiet, "", "", ""); }), "");
  EXPECT_EQ(quiet.str(), " suicide due to .. \n");
}

}  // namespace
