#include "lib/stop.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
  // With the reason: a second line of a blank and the reason, as the
  // overload on a stream writes it.
  EXPECT_EQ(stop_message([] { klib::suicide("ro/a.out", "Permission denied"); }),
            " suicide due to .. ro/a.out\n Permission denied");
  EXPECT_EQ(stop_message([] { klib::suicide("a.lst", std::string("is a directory"), 8); }),
            " suicide due to .. a.lst   \n is a directory");
  EXPECT_EQ(stop_message([] { klib::suicide("a.lst", std::string(), 8); }), " suicide due to .. a.lst   ");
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

namespace {

// An argument vector as main receives it.
struct Args {
  explicit Args(std::vector<std::string> a) : words(std::move(a)) {
    for (std::string& w : words) ptrs.push_back(w.data());
  }
  std::span<char* const> span() const { return ptrs; }
  std::vector<std::string> words;
  std::vector<char*> ptrs;
};

TEST(Stop, HelpIsAskedOnlyByDashHOrDashDashHelpFirst) {
  const struct {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"prog"}, false},
      {{"prog", "-h"}, true},
      {{"prog", "--help"}, true},
      {{"prog", "-h", "out"}, true},
      {{"prog", "in", "-h"}, false},  // a later argument is a name
      {{"prog", "-help"}, false},
      {{"prog", "--h"}, false},
      {{"prog", "-H"}, false},
      {{"prog", "h"}, false},
  };
  for (const auto& c : cases) {
    const Args a(c.args);
    EXPECT_EQ(klib::help_asked(a.span()), c.help) << c.args.size() << " " << c.args.back();
    try {
      klib::usage_stop(a.span(), " Runstring: prog <in>");
      ADD_FAILURE() << "usage_stop returned";
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.status, c.help ? 0 : 1) << c.args.back();
      EXPECT_EQ(s.message, " Runstring: prog <in>");
    }
  }
}

// A standard output that refuses every write, as a full disk does.
class FullDevice : public std::streambuf {
 protected:
  int_type overflow(int_type) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = ENOSPC;
    return 0;
  }
};

// Standard output that refused a write: the run ends non-zero, and its
// closing message and the reason go to standard error; a run that wrote
// nothing there ends as it would.
TEST(Stop, AFailedWriteToStandardOutputEndsTheRunNonZero) {
  struct Case {
    const char* name;
    std::function<int()> body;
    int status;
    std::string err;
  };
  const std::string why = " error writing standard output: No space left on device\n";
  const Case cases[] = {
      {"normal end", [] { std::cout << " progress\n"; return 0; }, 1, why},
      {"normal stop", []() -> int { std::cout << " progress\n"; klib::normal_stop(" Normal stop."); }, 1,
       " Normal stop.\n" + why},
      {"error stop", []() -> int { klib::stop(" KORD: 1", 3); }, 3, " KORD: 1\n" + why},
      {"nothing written", [] { return 0; }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FullDevice full;
    std::ostringstream err;
    std::streambuf* const out = std::cout.rdbuf(&full);
    std::streambuf* const old_err = std::cerr.rdbuf(err.rdbuf());
    const int rc = klib::run_main(c.body);
    std::cerr.rdbuf(old_err);
    std::cout.rdbuf(out);
    EXPECT_EQ(rc, c.status);
    EXPECT_EQ(err.str(), c.err);
  }
}

// A run whose standard output goes to a file or a pipe (fully buffered) and
// that is killed after a progress line still leaves the line in the log:
// here the child writes through standard error, ends without flushing, and
// the death test reads what reached it.
TEST(StopDeathTest, ProgressLinesReachARedirectedLogAsTheyAreWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the BLAS threads are running
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
        klib::run_main([]() -> int {
          std::cout << " progress: sub-file 1 read\n";
          std::_Exit(7);  // as a kill: no buffer is flushed
        });
      },
      ::testing::ExitedWithCode(7), "progress: sub-file 1 read");
}

}  // namespace
