// Load series files: finding a site's file in a load list, reading its
// records, and the three ways of dating a record.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "lib/loadlist.hpp"
#include "lib/record.hpp"
#include "tests/support/capture.hpp"

namespace {

TEST(LoadSeries, FindTheSiteFileByItsCode) {
  const std::vector<std::string> names = {"a.b",                     // 5 characters or fewer: passed over
                                          "/x.y/ALGO_GPS.atm   ",     // code after the last "/"
                                          "/data/ALGOxxxx.atm",       // a later match is not taken
                                          "/data/NRC1_GPS.atm"};
  EXPECT_EQ(klib::find_load_series(names, "ALGO_GPS", 4), "/x.y/ALGO_GPS.atm");
  EXPECT_EQ(klib::find_load_series(names, "ALGO", 4), "/x.y/ALGO_GPS.atm");
  EXPECT_EQ(klib::find_load_series(names, "ALGO_GPS", 8), "/x.y/ALGO_GPS.atm");
  EXPECT_EQ(klib::find_load_series(names, "ALGOxxxx", 8), "/data/ALGOxxxx.atm");
  EXPECT_EQ(klib::find_load_series(names, "NRC1_GPS", 4), "/data/NRC1_GPS.atm");
  EXPECT_EQ(klib::find_load_series(names, "WHIT_GPS", 4), "");
  EXPECT_EQ(klib::find_load_series({}, "ALGO_GPS", 4), "");
}

std::vector<double> mjds_of(const std::string& text, long limit, int stop_after = -1) {
  std::istringstream is(text);
  klib::RecordReader rr(is, "s.atm");
  std::vector<double> got;
  klib::read_load_series(rr, 1, limit, [&](const klib::LoadRecord& r) {
    got.push_back(r.mjd);
    return stop_after < 0 || static_cast<int>(got.size()) < stop_after;
  });
  return got;
}

TEST(LoadSeries, RecordsInOrderUpToTheLimit) {
  const std::string text =
      "2004 1 1 0 53005.0 1 2 3 9\n"
      "2004 1 1 12 53005.5 1 2\n3 9\n"  // goes on over the next line
      "2004 1 1 18 53005.75 1 2 3 9 # a comment\n";
  EXPECT_EQ(mjds_of(text, -1), (std::vector<double>{53005.0, 53005.5, 53005.75}));
  EXPECT_EQ(mjds_of(text, 1), (std::vector<double>{53005.0}));
  EXPECT_EQ(mjds_of(text, 2), (std::vector<double>{53005.0, 53005.5}));
  EXPECT_EQ(mjds_of(text, -1, 2), (std::vector<double>{53005.0, 53005.5}));
  EXPECT_TRUE(mjds_of("", -1).empty());
}

// A record that does not read, or one with a value more on the line it ends
// on (a number split by a blank: every later record would be read a value
// out of step), stops naming the file and the line.
TEST(LoadSeries, RecordsThatDoNotReadStop) {
  const std::pair<std::string, std::string> cases[] = {
      {"2004 1 1 0 53005.0 1 2 3 9\n2004 1 1 6 x 1 2 3 9\n",
       " error reading s.atm at line 2: a load series record does not read: "},
      {"2004 1 1 0 53005.0 1 2 3 9\n2004 1 1 6 53005.25 1. 5 2 3 9\n",
       " error reading s.atm at line 2: a load series record holds more than the 9 values of its form: '9'"},
  };
  for (const auto& [text, want] : cases) {
    const std::string m = testsupport::stop_message([&] { mjds_of(text, -1); });
    EXPECT_NE(m.find(want), std::string::npos) << want << "\n" << m;
  }
}

TEST(LoadSeries, EpochRules) {
  // Hand values: decimal year = year + (day of year - 1 + day fraction) / days
  // of the year; the single-precision factors rounded to float first.
  struct Case {
    std::array<int, 4> date;
    double mjd;
    klib::LoadEpoch rule;
    double epoch;
  };
  const Case cases[] = {
      {{2004, 3, 1, 12}, 0.0, klib::LoadEpoch::calendar, 2004.0 + 60.5 / 366.0},
      {{95, 1, 1, 0}, 0.0, klib::LoadEpoch::calendar, 1995.0},
      {{0, 0, 0, 0}, 51544.5, klib::LoadEpoch::mjd, 2000.0 + 0.5 / 366.0},  // 2000-01-01 12h
      {{2004, 3, 1, 12}, 0.0, klib::LoadEpoch::single_factors, 2004.1680355970748},
      {{95, 1, 5, 0}, 0.0, klib::LoadEpoch::single_factors, 1995.0109514035285},
  };
  for (const Case& c : cases) {
    klib::LoadRecord r;
    r.date = c.date;
    r.mjd = c.mjd;
    EXPECT_NEAR(klib::load_epoch(r, c.rule), c.epoch, 1e-10) << c.date[0] << " " << static_cast<int>(c.rule);
  }
}

}  // namespace
