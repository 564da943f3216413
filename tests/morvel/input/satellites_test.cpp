// The satellite list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "morvel/input/satellites.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::stop_message;

// A record: date, the satellite word and 18 reals k + 0.5 (k = 1..18), the
// first shifted by `shift`.
std::string record(const std::string& date, const std::string& word, double shift = 0.0) {
  std::ostringstream os;
  os << date << " " << word;
  for (int k = 1; k <= 18; ++k) os << " " << (k + 0.5 + (k == 1 ? shift : 0.0));
  return os.str() + "\n";
}

struct Read {
  morvel::Glbp glbp;
  morvel::Satellites sats;
  morvel::Params params;
};

void read(Read& r, const std::string& text, double epoch = 0.0, int mode = 1) {
  std::istringstream is(text);
  morvel::getsat(is, "sat.lst", epoch, mode, r.glbp, r.sats, r.params);
}

TEST(Satellites, ListAndValues) {
  Read r;
  const std::string list = "* satellite list\n# comment\n" + record("2005 1 1 0", "PRN_05") +
                           record("2005 1 1 0", "PRN_12") + record("2005 1 2 0", "PRN_05", 100.0);
  read(r, list);
  ASSERT_EQ(r.glbp(morvel::gp::sats), 2);
  EXPECT_EQ(r.sats.name[0], "PN05_GPS");
  EXPECT_EQ(r.sats.name[1], "PN12_GPS");
  // Values 1..15 are the reals 1-8, 10 and 12-17; the first record of a satellite wins.
  const double kept[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 13, 14, 15, 16, 17};
  for (int j = 0; j < 15; ++j) EXPECT_EQ(r.sats.value[static_cast<std::size_t>(j)], kept[j] + 0.5) << j;
  EXPECT_EQ(r.sats.value[15], 1.5);

  // Mode 2 at 2005-01-02 (2005.00274 years): the record of that day replaces
  // the values, and the listed satellite parameters take theirs.
  r.params.type = {1, 101, 109};
  r.params.name = {"ABCD_GPS_coor__x", "PN05_GPS_1pos__x", "PN05_GPS_9axi__b"};
  r.params.apr = {7.0, 0.0, 0.0};
  read(r, list, 2005.0 + 1.0 / 365.0, 2);
  EXPECT_EQ(r.sats.value[0], 101.5);
  EXPECT_EQ(r.params.apr, (std::vector<double>{7.0, 101.5, 10.5}));  // type 109: value 9, real 10
  // An epoch farther than 0.001 year from every record changes nothing.
  r.sats.value[0] = -1.0;
  read(r, list, 2005.5, 2);
  EXPECT_EQ(r.sats.value[0], -1.0);
}

TEST(Satellites, Stops) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  std::string many;
  for (int k = 1; k <= 49; ++k) many += record("2005 1 1 0", "PRN_" + std::string(k < 10 ? "0" : "") + std::to_string(k));
  const Case cases[] = {
      {"no satellite", "* nothing\n", "  No satellite is found "},
      {"49 satellites", many, " table local_c (satellite names) is full: it holds at most 48 satellites"},
      {"no number", record("2005 1 1 0", "PRN_x5"), " error reading sat.lst at line 1: no satellite number"},
      {"a value short", "* c\n2005 1 1 0 PRN_01 1 2 3\n",
       " error reading sat.lst at line 2: a satellite record needs 18 values after its name"},
      {"bad date", "2005 x 1 0 PRN_01\n", " error reading sat.lst at line 1: a satellite record does not read"},
  };
  for (const Case& c : cases) {
    Read r;
    const std::string m = stop_message([&] { read(r, c.text); });
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.name << ": " << m;
  }
}

}  // namespace
