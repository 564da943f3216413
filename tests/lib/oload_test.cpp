#include "lib/oload.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::stop_message;

const std::string fixture = testsupport::test_dir().string() + "/kord/fixtures/corrections/oload.txt";

TEST(GetOload, ReadsSitesAndDropsKilledOnes) {
  std::ifstream is(fixture);
  ASSERT_TRUE(is);
  klib::OloadTable tbl(1000);
  tbl.nsite = 7;  // a table read before is replaced
  klib::get_oload(is, "oload.txt", tbl);

  // KILL_GPS is taken back out; PENT_GPS takes its slot and none of its values.
  ASSERT_EQ(tbl.nsite, 2);
  EXPECT_EQ(tbl.name[0], "ALGO_GPS");
  EXPECT_EQ(tbl.name[1], "PENT_GPS");
  EXPECT_EQ(tbl.find("ALGO_GPS"), 1);
  EXPECT_EQ(tbl.find("PENT_GPS"), 2);
  EXPECT_EQ(tbl.find("KILL_GPS"), 0);
  EXPECT_EQ(tbl.find("ALGO"), 0);  // the whole 8-character name must agree

  struct Case {
    int site, k, c;
    double amp, phase;  // amplitude: 1000 times the file value
  } cases[] = {
      {1, 1, 1, 1.2, 0.5}, {1, 1, 3, 8.0, 2.0}, {1, 5, 2, 0.3, 4.0}, {1, 2, 1, 0.0, 0.0},
      {2, 1, 2, 0.2, 0.2}, {2, 2, 1, 0.0, 0.0}, {2, 2, 3, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(tbl.amplitude(c.site, c.k, c.c), c.amp, 1e-12) << c.site << " " << c.k << " " << c.c;
    EXPECT_NEAR(tbl.phase(c.site, c.k, c.c), c.phase, 1e-12) << c.site << " " << c.k << " " << c.c;
  }

  // Reading again from wherever the stream stands gives the same table.
  klib::get_oload(is, "oload.txt", tbl);
  EXPECT_EQ(tbl.nsite, 2);

  // Names are matched as written: a site that differs from a station in the
  // case of letters alone is another station, named with the station's
  // line (PENT_GPS took the killed station's slot: its own line counts).
  EXPECT_EQ(tbl.twin_text("PEnT_GPS", "of s.lst at line 3"),
            " warning reading oload.txt at line 13: the site name differs from 'PEnT_GPS' of s.lst at line 3 in the "
            "case of letters alone; it is another site: 'PENT_GPS'");
  EXPECT_EQ(tbl.twin_text("algo_gps", ""),
            " warning reading oload.txt at line 3: the site name differs from 'algo_gps' in the case of letters "
            "alone; it is another site: 'ALGO_GPS'");
  EXPECT_EQ(tbl.twin_text("ALGO_GPS", ""), "");
  EXPECT_EQ(tbl.twin_text("XXXX_GPS", ""), "");
}

TEST(GetOload, KillRightAfterTheHeaderLeavesTheCount) {
  std::istringstream is(
      "ALGO_GPS\n"
      "          Phs  11            0.00000000    0.00000000    0.00000000\n"
      "BAD__GPS\n"
      "! Kill\n");
  klib::OloadTable tbl(10);
  klib::get_oload(is, "k.txt", tbl);
  EXPECT_EQ(tbl.nsite, 1);
}

TEST(GetOload, TableLimitsStopWithAMessage) {
  const std::string two_sites =
      "AAAA_GPS\n          Phs  11            0.0           0.0           0.0\n"
      "BBBB_GPS\n          Phs  11            0.0           0.0           0.0\n";
  std::istringstream over(two_sites);
  klib::OloadTable small(1);
  std::string msg = stop_message([&] { klib::get_oload(over, "two.txt", small); });
  EXPECT_EQ(msg, " table oloadtbl is full: it holds at most 1 ocean tide loading sites");

  std::istringstream bad_k("AAAA_GPS\n          Amp  12            0.001         0.001         0.001\n");
  klib::OloadTable tbl(5);
  msg = stop_message([&] { klib::get_oload(bad_k, "k12.txt", tbl); });
  EXPECT_EQ(msg, " error reading k12.txt at line 2: constituent number outside 1 to 11: '12'");
}

// Columns 14 and 18-25 of a value line are blank: a number that begins in
// column 25 or runs on past column 67 has been cut (read by its columns, the
// first value below would be +0.00123456789, its sign lost) and the run stops
// naming the file, the line and the column. A line that does not read at all
// is passed over as before.
TEST(GetOload, NumbersCutByABlankColumnStop) {
  struct Case {
    const char* what;
    const char* line;
    const char* message;  // empty: no stop
  } cases[] = {
      {"a value from column 25", "          Phs   1       -0.00123456789    0.20000000    0.30000000",
       " error reading cut.txt at line 2: a number begins in column 25, which the layout skips, and runs on into "
       "the field of columns 26-39: it is cut: '-0.00123456789'"},
      {"the up value running past column 67", "          Phs   1            0.10000000    0.20000000    0.300000001",
       " error reading cut.txt at line 2: the number of columns 54-67 runs on into column 68, which the layout "
       "skips: it is cut: '0.300000001'"},
      {"the values as written", "          Phs   1           -0.10000000    0.20000000    0.30000000", ""},
      // A tag one column off reads as another tag: an "Amp" line read as
      // phases would leave the constituent's amplitudes 0.
      {"Amp one column early", "         Amp   1             0.00100000    0.00050000    0.00200000",
       " error reading cut.txt at line 2: the tag of columns 11-13 is 'mp ', neither Amp nor Phs: the line's text "
       "begins in column 10, not 11: '         Amp   1             0.00100000    0.00050000    0.00200000'"},
      {"a tag in lower case", "          amp   1            0.00100000    0.00050000    0.00200000",
       " error reading cut.txt at line 2: the tag of columns 11-13 is 'amp', neither Amp nor Phs: '          amp   1 "
       "           0.00100000    0.00050000    0.00200000'"},
      {"Kill one column late", "!  Kill",
       " error reading cut.txt at line 2: \"Kill\" stands in columns 4-7: a line that drops the station holds it in "
       "columns 3-6: '!  Kill'"},
      {"a comment that names Kill", "!x Kill in columns 3-6 drops a station", ""},

      // A line of the block that does not read would leave its values 0.
      {"a line that does not read", "          Phs   1 5      not a value line",
       " error reading cut.txt at line 2: a line of the block of station AAAA_GPS does not read: the field of "
       "columns 26-39 is not a number: 'not a value li'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream is(std::string("AAAA_GPS\n") + c.line + "\n");
    klib::OloadTable tbl(5);
    if (*c.message != '\0') {
      EXPECT_EQ(stop_message([&] { klib::get_oload(is, "cut.txt", tbl); }), c.message);
      continue;
    }
    klib::get_oload(is, "cut.txt", tbl);
    EXPECT_EQ(tbl.nsite, 1);
  }
}

TEST(GetOload, AFileWithoutStationsIsRefusedAndAMissingStationReportedOnce) {
  std::istringstream empty("! comments only\n\n");
  klib::OloadTable tbl(5);
  EXPECT_EQ(stop_message([&] { klib::get_oload(empty, "none.txt", tbl); }),
            " no station line (a name with \"_GPS\" in columns 5-8) in the ocean tide loading file none.txt");

  std::istringstream one("AAAA_GPS\n          Phs  11            0.0           0.0           0.0\n");
  klib::get_oload(one, "one.txt", tbl);
  // A station line one column late is no comment: its block would be passed
  // over (here: the file would hold no station).
  std::istringstream late(" AAAA_GPS  $$ AAAA\n          Phs  11            0.0           0.0           0.0\n");
  klib::OloadTable other(5);
  EXPECT_EQ(stop_message([&] { klib::get_oload(late, "late.txt", other); }),
            " error reading late.txt at line 1: a station name stands in columns 2-9: the name ends in \"_GPS\" in "
            "columns 5-8: ' AAAA_GPS  $$ AAAA'");
  // ... nor is one whose "_GPS" is in another case: the station and its
  // block would be passed over.
  std::istringstream lower("AAAA_GPS\n          Phs  11            0.0           0.0           0.0\nbbbb_gPs\n");
  EXPECT_EQ(stop_message([&] { klib::get_oload(lower, "lower.txt", other); }),
            " error reading lower.txt at line 3: a station line's \"_GPS\" in columns 5-8 is not written in upper "
            "case: the name ends in \"_GPS\": 'bbbb_gPs'");
  std::ostringstream log;
  EXPECT_EQ(tbl.row("AAAA_GPS", log), 1);
  EXPECT_EQ(tbl.row("BBBB_GPS", log), 0);
  EXPECT_EQ(tbl.row("BBBB_GPS", log), 0);
  EXPECT_EQ(log.str(), " no ocean tide loading of station BBBB_GPS in one.txt\n");
  // A station typed in another case (a letter in lower case) is another
  // station: the one looked up is missing, and the line of its twin named.
  std::istringstream twin("! header\nAAAA_GPS\n          Phs  11            0.0           0.0           0.0\n"
                          "BBbB_GPS\n          Phs  11            0.0           0.0           0.0\n");
  klib::OloadTable tw(5);
  klib::get_oload(twin, "twin.txt", tw);
  std::ostringstream twin_log;
  EXPECT_EQ(tw.row("BBBB_GPS", twin_log), 0);
  EXPECT_EQ(tw.row("CCCC_GPS", twin_log), 0);
  EXPECT_EQ(twin_log.str(),
            " no ocean tide loading of station BBBB_GPS in twin.txt\n"
            " warning reading twin.txt at line 4: the site name differs from 'BBBB_GPS' of the run's stations in the "
            "case of letters alone; it is another site: 'BBbB_GPS'\n"
            " no ocean tide loading of station CCCC_GPS in twin.txt\n");
}

TEST(GetOload, AnEntryThatDiffersFromAStationInCaseAloneIsNamedWithItsLine) {
  // Names are matched as written: an entry typed with a lower-case letter is
  // another station, and the station it stands for gets no loading. Both
  // places are named: the station and the entry's line of the file.
  std::istringstream two("! two stations\nAAAA_GPS\n          Phs  11            0.0           0.0           0.0\n"
                         "BbBB_GPS\n          Phs  11            0.0           0.0           0.0\n");
  klib::OloadTable tbl(5);
  klib::get_oload(two, "two.blq", tbl);
  std::ostringstream log;
  EXPECT_EQ(tbl.row("BBBB_GPS", log), 0);
  EXPECT_EQ(tbl.row("CCCC_GPS", log), 0);
  EXPECT_EQ(tbl.row("BBBB_GPS", log), 0);  // once per station
  EXPECT_EQ(log.str(),
            " no ocean tide loading of station BBBB_GPS in two.blq\n"
            " warning reading two.blq at line 4: the site name differs from 'BBBB_GPS' of the run's stations in the "
            "case of letters alone; it is another site: 'BbBB_GPS'\n"
            " no ocean tide loading of station CCCC_GPS in two.blq\n");
}

TEST(Arg, AnglesOfTheElevenConstituents) {
  // Worked out independently from the published argument formulas.
  struct Case {
    int year;
    double day;
    std::array<double, 11> angles;
  } cases[] = {
      {2004, 184.0, {0.231861680089617, 0, 0.104613606558093, 3.50386120047211, 3.322726927031,
                     3.19232006023725, 2.960458380149, 3.06507198670572, 3.27199952038318,
                     0.127248073529705, 3.50386120047211}},
      {1975, 1.5, {4.74287875249356, 6.2831808, 4.7687208616176, 3.50881300303332, 3.32520282831167,
                   1.41767592418343, 2.95797797168836, 1.44351803330383, 5.04913683771938,
                   6.25735183806008, 3.50882615021328}},
  };
  for (const Case& c : cases) {
    std::array<double, 11> a{};
    klib::arg(c.year, c.day, a);
    for (int k = 0; k < 11; ++k) {
      EXPECT_NEAR(a[k], c.angles[k], 1e-9) << c.year << " " << c.day << " k=" << k + 1;
      EXPECT_GE(a[k], 0.0);
      EXPECT_LT(a[k], 6.28318530718);
    }
  }
}

}  // namespace

namespace {

TEST(OtideSum, SelectedConstituentsAndScale) {
  klib::OloadTable tbl(2);
  tbl.nsite = 2;
  tbl.amplitude(2, 1, 3) = 2.0;  // M2 up
  tbl.phase(2, 1, 3) = 0.5;
  tbl.amplitude(2, 5, 1) = 1.0;  // K1 east
  tbl.phase(2, 5, 1) = 0.0;
  std::array<double, klib::oload_constituents> chi{};
  chi[0] = 1.5;
  chi[4] = 2.0;
  std::array<int, 11> select{};
  select.fill(1);
  std::array<double, 3> d{10.0, 20.0, 30.0};
  klib::otide_sum(tbl, 2, chi, select, 1.0, d);
  EXPECT_DOUBLE_EQ(d[0], 10.0 - std::cos(2.0));
  EXPECT_DOUBLE_EQ(d[1], 20.0);
  EXPECT_DOUBLE_EQ(d[2], 30.0 - 2.0 * std::cos(1.0));
  select[0] = 0;
  d = {};
  klib::otide_sum(tbl, 2, chi, select, 0.001, d);
  EXPECT_DOUBLE_EQ(d[0], -0.001 * std::cos(2.0));
  EXPECT_EQ(d[2], 0.0);
}

}  // namespace
