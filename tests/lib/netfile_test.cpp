#include "lib/netfile.hpp"

#include <gtest/gtest.h>

#include "tests/support/capture.hpp"

#include <array>
#include <sstream>

#include "lib/stop.hpp"

namespace {

const std::string v3_line =
    " ALGO_GPS ALGO       N45 57 20.880000 E281 55 42.960000    200.90000  0.0100 -0.0040  "
    "0.0020 2005.0000 1900.0000 2500.0000";
const std::string v1_line =
    " ALGO_GPS Algonquin    S45 57 20.88000 W 78 04 17.04000    200.9000  0.0100 -0.0040  "
    "0.0020 2001.500  0.0010  0.0020  0.0030";

TEST(NetFile, VersionFromFirstOrLastFormatLine) {
  const std::vector<std::string> head{"* Datum:  WGS84", "* Format:  V20", "x", "* Format:  V30"};
  EXPECT_EQ(klib::net_version(head, "n", klib::FormatLine::first).version, 2);
  EXPECT_EQ(klib::net_version(head, "n", klib::FormatLine::first).line, 2);
  EXPECT_EQ(klib::net_version(head, "n", klib::FormatLine::last).version, 3);
  EXPECT_EQ(klib::net_version({"* none"}, "n", klib::FormatLine::first).version, 1);
  EXPECT_EQ(klib::net_version({"* Format:   "}, "n", klib::FormatLine::first).version, 0);
  try {
    klib::net_version({"*", "* Format:  Vx0"}, "net.apr", klib::FormatLine::first);
    FAIL();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.message.find("net.apr at line 2"), std::string::npos) << s.message;
  }
}

TEST(NetFile, FormatLineRule) {
  // One line at a time: the digit in column 13 of a line holding "Format".
  struct Case {
    const char* line;
    long line_no;
    bool format;
    int version;
  };
  const Case cases[] = {
      {"* Format:  V30", 1, true, 3},
      {"* Format:  V20", 7, true, 2},
      {"*  Format: V1", 2, true, 1},     // one blank less before the V, one more after "*"
      {"* Format:   ", 3, true, 0},      // blank digit: V1
      {"* Format:", 3, true, 0},         // the line ends before column 13
      {"* format:  V30", 1, false, -1},  // case as written
      {"*  Datum: WGS84", 1, false, -1},
      {"\xEF\xBB\xBF* Format:  V30", 1, true, 3},  // a mark before line 1 is no part of it
      {"1234567890123Format", 4, true, 3},          // "Format" anywhere in the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int v = -1;
    EXPECT_EQ(klib::net_format_line(c.line, "n", c.line_no, v), c.format);
    EXPECT_EQ(v, c.version);
  }
  // "Format" beyond column 128 is not seen.
  int v = -1;
  EXPECT_FALSE(klib::net_format_line("*" + std::string(127, ' ') + "Format", "n", 1, v));
  // Any other character in column 13 stops the run naming the file and line.
  try {
    klib::net_format_line("* Format:  VX0", "net.apr", 5, v);
    FAIL();
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.message.find("net.apr at line 5"), std::string::npos) << s.message;
  }
}

TEST(NetFile, RecordsOfVersionsOneAndThree) {
  klib::NetRecord r;
  ASSERT_TRUE(klib::read_net_record(v3_line, 3, r));
  EXPECT_EQ(r.name, "ALGO_GPS");
  EXPECT_EQ(r.ns, 'N');
  EXPECT_EQ(r.lat_d, 45);
  EXPECT_EQ(r.lat_m, 57);
  EXPECT_DOUBLE_EQ(r.lat_s, 20.88);
  EXPECT_EQ(r.ew, 'E');
  EXPECT_EQ(r.lon_d, 281);
  EXPECT_DOUBLE_EQ(r.height, 200.9);
  EXPECT_DOUBLE_EQ(r.vel[1], -0.004);
  EXPECT_DOUBLE_EQ(r.epoch, 2005.0);
  EXPECT_DOUBLE_EQ(r.extra[0], 1900.0);
  EXPECT_DOUBLE_EQ(r.extra[1], 2500.0);

  ASSERT_TRUE(klib::read_net_record(v1_line, 1, r));
  EXPECT_EQ(r.ns, 'S');
  EXPECT_EQ(r.ew, 'W');
  EXPECT_EQ(r.lon_d, 78);
  EXPECT_DOUBLE_EQ(r.lon_s, 17.04);
  EXPECT_DOUBLE_EQ(r.epoch, 2001.5);
  EXPECT_DOUBLE_EQ(r.extra[2], 0.003);

  EXPECT_FALSE(klib::read_net_record(" ALGO_GPS ALGO       N4x 57 20.880000", 3, r));
  EXPECT_TRUE(klib::is_net_record_line(" A"));
  EXPECT_FALSE(klib::is_net_record_line("*ALGO"));
  EXPECT_FALSE(klib::is_net_record_line(" "));
}

// A V3 window that holds no epoch (t1 not before t2; a blank t1 is 1900.0,
// a blank t2 2500.0) stops: a value left out before it moved the later
// ones up a field.
TEST(NetFile, VersionThreeWindowThatHoldsNoEpochStops) {
  const struct {
    double t1, t2;
    const char* stop;  // the field named; nullptr: the record passes
  } cases[] = {
      {1900.0, 2500.0, nullptr}, {0.0, 0.0, nullptr},  {2020.0, 0.0, nullptr},  {0.0, 2004.5, nullptr},
      {2500.0, 0.0, "'2500.0000 2500.0000'"},             {2010.0, 2005.0, "'2010.0000 2005.0000'"},
      {0.0, 1900.0, "'1900.0000 1900.0000'"},
  };
  for (const auto& c : cases) {
    klib::NetRecord r;
    ASSERT_TRUE(klib::read_net_record(v3_line, 3, r));
    r.extra = {c.t1, c.t2, 0.0};
    if (c.stop == nullptr) {
      EXPECT_NO_THROW(klib::check_net_record(r, 3, "s.net", 5)) << c.t1 << " " << c.t2;
    } else {
      const std::string m = testsupport::stop_message([&] { klib::check_net_record(r, 3, "s.net", 5); });
      EXPECT_EQ(m, std::string(" error reading s.net at line 5: the record's window from t1 to t2 holds no epoch (t1 is "
                               "not before t2; a blank t1 is 1900.0, a blank t2 2500.0): a value left out before it "
                               "moves the later ones up a field: ") + c.stop);
    }
  }
  // V1 and V2 records hold sigmas there, not a window.
  klib::NetRecord r;
  ASSERT_TRUE(klib::read_net_record(v1_line, 1, r));
  EXPECT_NO_THROW(klib::check_net_record(r, 1, "s.net", 5));
}

}  // namespace

// A record written in each version, checked column by column against the
// layout typed by hand, and read back.
TEST(NetFileWrite, EveryVersionByHandAndReadBack) {
  klib::NetRecord r;
  r.name = "ABCD_GPS";
  r.full_name = "Abcd hill long";
  r.ns = 'S';
  r.lat_d = 1;
  r.lat_m = 2;
  r.lat_s = 3.5;
  r.ew = 'W';
  r.lon_d = 120;
  r.lon_m = 30;
  r.lon_s = 59.25;
  r.height = -12.5;
  r.vel = {0.0123, -0.0045, 0.001};
  r.epoch = 2003.5;
  struct Case {
    int version;
    std::array<double, 3> extra;
    const char* line;
  };
  const Case cases[] = {
      {1, {0.001, 0.002, 0.003},
       " ABCD_GPS Abcd hill lo S 1  2  3.50000 W120 30 59.25000     -12.5000  0.0123 -0.0045  0.0010"
       " 2003.500  0.0010  0.0020  0.0030"},
      {2, {0.001, 0.002, 0.003},
       " ABCD_GPS Abcd hill  S 1  2  3.500000 W120 30 59.250000    -12.50000  0.0123 -0.0045  0.0010"
       " 2003.500  0.0010  0.0020  0.0030"},
      {3, {1990.0, 2100.0, 0.0}, " ABCD_GPS Abcd hill  S 1  2  3.500000 W120 30 59.250000    -12.50000  0.0123 -0.0045  0.0010"
          " 2003.5000 1990.0000 2100.0000"},
  };
  for (const Case& c : cases) {
    r.extra = c.extra;
    std::ostringstream os;
    klib::write_net_record(os, r, c.version);
    EXPECT_EQ(os.str(), std::string(c.line) + "\n") << c.version;
    klib::NetRecord back;
    ASSERT_TRUE(klib::read_net_record(c.line, c.version, back)) << c.version;
    EXPECT_EQ(back.name, r.name);
    EXPECT_DOUBLE_EQ(back.lon_s, r.lon_s);
    EXPECT_DOUBLE_EQ(back.vel[1], r.vel[1]);
    EXPECT_DOUBLE_EQ(back.extra[1], c.extra[1]);
  }
  EXPECT_TRUE(klib::net_same_extra(1, 2));
  EXPECT_FALSE(klib::net_same_extra(1, 3));
  EXPECT_TRUE(klib::net_same_extra(3, 3));
}

// Seconds that round to 60 in their field are carried into the minutes and,
// at 59 minutes, into the degrees, in every version and in the V3 writer of
// the coordinate tools; a value just below the rounding point stays.
TEST(NetFileWrite, SecondsThatRoundTo60CarryIntoTheMinutes) {
  // N 12 34 59.9999996, W 120 59 59.9999996: 60.000000 in F9.6, 60.00000 in F8.5.
  klib::NetRecord r{.name = "ABCD_GPS", .full_name = "Abcd", .ns = 'N', .ew = 'W', .lat_d = 12, .lat_m = 34,
                    .lon_d = 120, .lon_m = 59, .lat_s = 59.9999996, .lon_s = 59.9999996, .epoch = 2003.5};
  auto angles = [](const std::string& line, std::size_t from, std::size_t n) { return line.substr(from, n); };
  struct Case {
    int version;
    std::string lat, lon;
  };
  const Case cases[] = {
      {1, "N12 35  0.00000", "W121  0  0.00000"},
      {2, "N12 35  0.000000", "W121  0  0.000000"},
      {3, "N12 35  0.000000", "W121  0  0.000000"},
  };
  for (const Case& c : cases) {
    std::ostringstream os;
    klib::write_net_record(os, r, c.version);
    const std::string line = os.str();
    const std::size_t at = c.version <= 1 ? 23 : 21;
    EXPECT_EQ(angles(line, at, c.lat.size()), c.lat) << line;
    EXPECT_EQ(angles(line, at + c.lat.size() + 1, c.lon.size()), c.lon) << line;
    EXPECT_EQ(line.find("60.0"), std::string::npos) << line;
    klib::NetRecord back;
    ASSERT_TRUE(klib::read_net_record(line, c.version, back));
    EXPECT_NEAR(klib::net_latitude(back), 12.0 + 35.0 / 60.0, 1e-9);
    EXPECT_NEAR(klib::net_longitude(back), -121.0, 1e-9);
  }
  {
    std::ostringstream os;
    klib::write_net_v3(os, r);
    EXPECT_EQ(os.str().substr(21, 34), "N12 35  0.000000 W121  0  0.000000") << os.str();
  }
  // Below the rounding point of F9.6 nothing moves; V1's F8.5 rounds it up.
  r.lat_s = 59.9999994;
  std::ostringstream v2, v1;
  klib::write_net_record(v2, r, 2);
  klib::write_net_record(v1, r, 1);
  EXPECT_EQ(v2.str().substr(21, 16), "N12 34 59.999999") << v2.str();
  EXPECT_EQ(v1.str().substr(23, 15), "N12 35  0.00000") << v1.str();
}
