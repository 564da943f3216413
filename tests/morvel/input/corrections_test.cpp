// The readers' corrections: offsets, antenna records, pole tide, loads,
// solution pre-rotation and spherical records, on small files built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "lib/matrix.hpp"
#include "lib/oload.hpp"
#include "lib/record.hpp"
#include "morvel/input/corrections.hpp"
#include "morvel/input/sites.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

// Radians in a degree. The pole-tide test gives its site's longitude and latitude in degrees and
// multiplies by this, since the geo values are held in radians.
constexpr double deg = std::numbers::pi / 180.0;

// ------------------------------------------------------------ offsets

// The offset and antenna files' site names that are listed sites' names
// typed in another case are named once, with their lines; other names (of
// sites the run does not list, all_site, a code that begins a listed name)
// pass without a word.
TEST(SideFileTwins, NamesTypedInAnotherCase) {
  // The temporary directory is shared, so both files carry a prefix of this test's own and are
  // removed at its end.
  const std::string dir = ::testing::TempDir();
  morvel::FileNames names;
  names.offset = dir + "/twins_offset.lst";
  names.antenna = dir + "/twins_antenna.lst";
  std::ofstream(names.offset) << "3\n2004.0 2005.0 0.1 0 0 0 EFgH_GPS\n2004.0 2005.0 0.1 0 0 0 all_site\n"
                                 "2004.0 2005.0 0.1 0 0 0 ZZZZ_GPS\n";
  std::ostringstream ant;
  for (const char* code : {"ABCD", "ABCD", "mnop"})
    klib::write_rec(ant, "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)", {code, 2000, 1, 1, 0, 0, 0.0, 0.0, 0.1, 0.0, 0.0, 0.0});
  std::ofstream(names.antenna) << "* antenna\n" << ant.str();
  morvel::Iomod io;
  // Each switch set to 1 brings its file into the check, and the warnings come back with the
  // offset file's first.
  io(morvel::io::offset) = 1;
  io(morvel::io::antenna) = 1;
  const std::vector<std::string> sites = {"ABCD_GPS", "EFGH_GPS", "MNOP_GPS"};
  const std::vector<std::string> w = morvel::side_file_twins(names, io, sites);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], " warning reading " + names.offset + " at line 2: the site name differs from 'EFGH_GPS' of the "
                  "site list in the case of letters alone; it is another site: 'EFgH_GPS'");
  EXPECT_EQ(w[1], " warning reading " + names.antenna + " at line 4: the site name differs from 'MNOP_GPS' of the "
                  "site list in the case of letters alone; it is another site: 'mnop'");
  // With the antenna switch at 0 the antenna file is left out although it still exists and its
  // name is still set, so the offset warning alone remains.
  io(morvel::io::antenna) = 0;
  EXPECT_EQ(morvel::side_file_twins(names, io, sites).size(), 1u);
  std::remove(names.offset.c_str());
  std::remove(names.antenna.c_str());
}

// Checks which entries are summed for a site and epoch: the site name or its 4-character prefix,
// the window with a small tolerance, the group attribute, and the count that limits how many
// records are read.
TEST(GetOffset, EntriesByWindowNameGroupAndCount) {
  // The first two names share the prefix ABCD, so an entry that names just ABCD has to settle on
  // one of them: the first.
  const std::vector<std::string> names = {"ABCD_GPS", "ABCD_XXX", "EFGH_GPS"};
  // The count is the first positive number: the comment, the blank line and the 0 are passed over
  // and 7 is taken. The seven records after it include the comment among them, so the ninth-valued
  // ABCD_GPS line is the eighth and must not be read. ALL_SITE in capitals is not the word
  // all_site: its 0.7 appears in none of the expected sums.
  const std::string file =
      "* offsets of the test\n"
      "\n"
      "   0\n"
      "   7\n"
      "2001.0 2002.0 0.01 0.02 0.03 0 ABCD_GPS\n"
      "2001.5 2003.0 0.001 0 0 0 ABCD\n"
      "* a comment counts among the entries\n"
      "2000.0 2005.0 0 0 0 0 ABCD_GPS\n"
      "2000.0 2005.0 0.1 0.2 0.3 3 EFGH_GPS\n"
      "2000.0 2005.0 0.7 0.0 0.0 0 ALL_SITE\n"
      "2000.0 2005.0 0.5 0.5 0.5 0 ZZZZ_GPS\n"
      "2000.0 2005.0 9 9 9 0 ABCD_GPS   after the count\n";
  const std::string with_all = "1\n2000.0 2005.0 0.004 0 -0.002 0 all_site\n";
  // One query per case: site is counted from 1 in names, group is the solution's group, and d is
  // the expected sum of the entries that hold. At 2001.7 both ABCD windows hold, giving 0.01 +
  // 0.001 = 0.011 in the first component. At 2002.0002 the first window has closed and 0.001
  // remains.
  struct Case {
    const char* what;
    const std::string* text;
    int site, group;
    double t;
    bool found;
    std::array<double, 3> d;
  } cases[] = {
      {"two entries, one by a 4-character prefix", &file, 1, 1, 2001.7, true, {0.011, 0.02, 0.03}},
      {"a prefix names the first site beginning with it", &file, 2, 1, 2001.7, false, {0, 0, 0}},
      {"window end plus 0.00005 holds", &file, 1, 1, 2002.00005, true, {0.011, 0.02, 0.03}},
      {"window end plus 0.0002 does not", &file, 1, 1, 2002.0002, true, {0.001, 0, 0}},
      {"window start minus 0.00005 holds", &file, 1, 1, 2000.99995, true, {0.01, 0.02, 0.03}},
      {"window start minus 0.0002 does not", &file, 1, 1, 2000.9998, false, {0, 0, 0}},
      {"attribute 3 in group 3", &file, 3, 3, 2001.0, true, {0.1, 0.2, 0.3}},
      {"attribute 3 in group 0", &file, 3, 0, 2001.0, true, {0.1, 0.2, 0.3}},
      {"attribute 3 not in group 2", &file, 3, 2, 2001.0, false, {0, 0, 0}},
      {"all_site applies to every site", &with_all, 2, 1, 2003.0, true, {0.004, 0, -0.002}},
  };
  for (const Case& c : cases) {
    // A fresh stream for each case, so that no query starts where the one before it stopped
    // reading.
    std::istringstream is(*c.text);
    const std::string name = "offsets.txt";
    morvel::OffsetFile f{is, name, names, c.group};
    // The 9s and the -1 are values no case expects, so a get_offset that leaves its outputs alone
    // when nothing applies would fail here.
    std::array<double, 3> d{9, 9, 9};
    int count = -1;
    // At 2000.9998 the ABCD_GPS entry of 2000 to 2005 holds, yet false is expected: an entry whose
    // three offsets are all zero does not count as found.
    EXPECT_EQ(morvel::get_offset(f, c.t, c.site, d, &count), c.found) << c.what;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(d[k], c.d[k], 1e-15) << c.what;
    // The count is reported as read, also when no entry applies to the site: 7 for the long file
    // with its comment included, 1 for the all_site file.
    EXPECT_EQ(count, c.text == &file ? 7 : 1) << c.what;
  }
  // No positive count in the first 20 records: no entry.
  std::string none;
  // Twenty zeros use up the records searched for a count, so the good count in record 21 is not
  // reached. The result is false without a stop, unlike a file that ends after its count.
  for (int k = 0; k < 20; ++k) none += "0\n";
  none += "1\n2000 2005 1 1 1 0 ABCD_GPS\n";
  std::istringstream is(none);
  const std::string name = "none.txt";
  std::array<double, 3> d{};
  EXPECT_FALSE(morvel::get_offset({is, name, names, 0}, 2001.0, 1, d));
}

// Faults in an offset file stop the run instead of being read as zero, and the message carries the
// file name and the line counted from the top of the file, comments included.
TEST(GetOffset, NonNumbersStopNamingFileAndLine) {
  const std::vector<std::string> names = {"ABCD_GPS"};
  struct Case {
    const char* what;
    std::string text, where;
  } cases[] = {
      {"count", "* c\nfive\n", "offsets.txt at line 2"},
      {"offset", "2\n2000 2005 0.1 0.2 0.3 0 ABCD_GPS\n2000 2005 x 0.2 0.3 0 ABCD_GPS\n", "offsets.txt at line 3"},
      {"attribute", "1\n2000 2005 0.1 0.2 0.3 g ABCD_GPS\n", "offsets.txt at line 2"},
      // An entry short of its site, or short of a value, and a file that
      // ends before its count.
      {"site deleted", "1\n2004.0 2005.0  0.004 -0.003  0.010 0\n",
       "offsets.txt at line 2: an offset line holds 6 words where its form holds 7: word 7"},
      {"four words", "1\n2000.0 2005.0 0.5 0.5\n", "offsets.txt at line 2: an offset line holds 4 words"},
      {"ends before its count", "2\n2000 2005 0.1 0.2 0.3 0 ABCD_GPS\n",
       "offsets.txt at line 2: the file ends after 1 of the 2 lines its count announces"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    const std::string name = "offsets.txt";
    std::array<double, 3> d{};
    // The epoch 2001.0 and site 1 lie inside the windows of the entries, so these lines are ones
    // the query would use.
    const std::string msg = stop_message([&] { morvel::get_offset({is, name, names, 0}, 2001.0, 1, d); });
    EXPECT_NE(msg.find(c.where), std::string::npos) << c.what << ": " << msg;
  }
}

// ------------------------------------------------------------ antenna

std::string antenna_line(const std::string& code, std::array<int, 5> date, std::array<double, 3> h,
                         std::array<double, 3> pc) {
  // The format puts the site code in columns 1-4, the date in 6-21, the three heights in 39-62 and
  // the three further offsets in 111-134. The cuts and replacements in the tests below count on
  // these columns.
  std::ostringstream os;
  klib::write_rec(os, "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)",
                  {code, date[0], date[1], date[2], date[3], date[4], h[0], h[1], h[2], pc[0], pc[1], pc[2]});
  return os.str();
}

// The record used is the last one of the site whose date is not after the epoch, and the
// correction is the sum of its two offset triples: for ABCD in 2002, 0.1 + 0.01 = 0.11 in the
// third component. A site without such a record gets zeros.
TEST(ChkAnten, LastRecordNotAfterTheEpoch) {
  // Years are written both in full and short: 3 stands for 2003, 99 for 1999 and 5 for 2005. Noon
  // of 2 July 1999 is 1999.5, so 1999.49 comes just before that record and 2000.0 after it.
  const std::string file = "* antenna heights\n" +
                           antenna_line("ABCD", {2000, 1, 1, 0, 0}, {0.001, 0.002, 0.1}, {0, 0, 0.01}) +
                           antenna_line("ABCD", {3, 1, 1, 0, 0}, {0, 0, 0.2}, {0, 0, 0}) +
                           antenna_line("EFGH", {99, 7, 2, 12, 0}, {0, 0, 0.05}, {0.001, 0, 0}) +
                           antenna_line("EFGH", {5, 1, 1, 0, 0}, {0, 0, 0.06}, {0, 0, 0});
  // The heading with its newline takes 18 characters, so the first record starts at index 18 and
  // the distance to its newline is its length.
  EXPECT_EQ(file.find('\n', 18) - 18, 134u);  // records reach column 134
  // 2003.0 falls exactly on a record, which then already applies. AAAA sorts ahead of the file's
  // first site and ZZZZ after its last, so the search is tried past both ends.
  struct Case {
    const char* site;
    double t;
    std::array<double, 3> d;
  } cases[] = {
      {"ABCD_GPS", 2002.0, {0.001, 0.002, 0.11}}, {"ABCD_GPS", 1999.0, {0, 0, 0}},
      {"ABCD_GPS", 2004.0, {0, 0, 0.2}},          {"ABCD_GPS", 2003.0, {0, 0, 0.2}},
      {"EFGH_GPS", 2000.0, {0.001, 0, 0.05}},     {"EFGH_GPS", 1999.49, {0, 0, 0}},
      {"EFGH_GPS", 2006.0, {0, 0, 0.06}},         {"AAAA_GPS", 2002.0, {0, 0, 0}},
      {"ZZZZ_GPS", 2002.0, {0, 0, 0}},
  };
  // One stream serves the check and all the queries, and the epochs and names go back as well as
  // forward. A result must therefore not depend on where the call before left the stream.
  std::istringstream is(file);
  // The sorted file has to pass without a stop; the next test gives the files that do not.
  morvel::check_antenna_order(is, "antenna.txt");
  for (const Case& c : cases) {
    std::array<double, 3> d{9, 9, 9};
    morvel::chk_anten(is, "antenna.txt", c.site, c.t, d);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(d[k], c.d[k], 1e-12) << c.site << " " << c.t << " " << k;
  }
}

// check_antenna_order reads the fields as well as the order, so a damaged number stops here too,
// before any correction is taken from the file.
TEST(ChkAnten, UnsortedFilesAndLettersStop) {
  const std::string a1 = antenna_line("ABCD", {2000, 1, 1, 0, 0}, {0, 0, 0.1}, {0, 0, 0});
  const std::string a2 = antenna_line("ABCD", {2003, 1, 1, 0, 0}, {0, 0, 0.2}, {0, 0, 0});
  const std::string e1 = antenna_line("EFGH", {2001, 1, 1, 0, 0}, {0, 0, 0.3}, {0, 0, 0});
  std::string letters = a1;
  // Index 40 is column 41, so the six letters cover columns 41-46, inside the first height field
  // of columns 39-46.
  letters.replace(40, 6, "abcdef");
  struct Case {
    const char* what;
    std::string text, part;
  } cases[] = {
      {"a site that sorts later comes first", e1 + a1, "antenna.txt at line 2"},
      {"a site's records out of time order", a2 + a1 + e1, "antenna.txt at line 2"},
      {"letters in a number column", a1 + letters, "antenna.txt at line 2"},
      // An offset left out (a blank field, the line cut short inside or
      // before the last field) is no value.
      {"last offset deleted", a1 + a2.substr(0, 126) + "\n",
       "antenna.txt at line 2: the antenna offset field of columns 127-134 is blank: an antenna record holds six "
       "offsets"},
      {"last offset cut short", a1 + a2.substr(0, 131) + "\n",
       "antenna.txt at line 2: the antenna offset field of columns 127-134 is cut short: the line ends in column 131: "
       "'0.0'"},
      {"a height left blank", a1 + a2.substr(0, 46) + "        " + a2.substr(54),
       "antenna.txt at line 2: the antenna offset field of columns 47-54 is blank"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    const std::string msg = stop_message([&] { morvel::check_antenna_order(is, "antenna.txt"); });
    EXPECT_NE(msg.find(c.part), std::string::npos) << c.what << ": " << msg;
  }
}

// ------------------------------------------------------------ pole

TEST(MeanPoleCorr, ModesTwoAndThree) {
  // One site is enough: the calls below differ in mode and pole, not in place.
  morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS"});
  // Component 1 of geo is the longitude and component 2 the latitude, while pole_tide takes the
  // latitude first.
  morvel::site_value(sites.geo, sites.room, 1, 1) = 149.1 * deg;
  morvel::site_value(sites.geo, sites.room, 2, 1) = -35.5 * deg;
  morvel::PoleState state;
  morvel::Erp erp;
  // The table flag starts false. The tables work on the state declared above, which is why the
  // test can read mpole from it and change eop between calls.
  morvel::PoleTables p{sites, false, {}, {}, state, erp};
  std::array<int, 5> date{};
  std::array<double, 3> disp{};
  // Mode 1 comes first and leaves the negated mean pole at this epoch in state.mpole; the modes
  // after it are checked against these two values.
  morvel::mean_pole_corr(p, 1, date, 2451544.5, disp, 1.0, 1);
  EXPECT_DOUBLE_EQ(state.mpole[0], -54.0);
  EXPECT_DOUBLE_EQ(state.mpole[1], -357.0);
  // Mode 2: the mean pole alone (m1 = -54, m2 = -357); values of the formula
  // evaluated independently.
  const std::array<double, 3> mode2 = klib::pole_tide(-35.5 * deg, 149.1 * deg, -54.0, -357.0);
  morvel::mean_pole_corr(p, 1, date, 2451544.5, disp, 1.0, 2);
  // Exact equality holds because the displacement should come from the same pole_tide call with
  // the same arguments.
  EXPECT_EQ(disp, mode2);
  // Mode 3 without a pole table: a zero pole, whatever the last file left.
  state.eop = {120.0, 310.0, 0, 0, 0, 0};
  morvel::mean_pole_corr(p, 1, date, 2451544.5, disp, 1.0, 3);
  EXPECT_EQ(disp, mode2);
  // Mode 3 with the file's pole (120, 310): m = (66, -47).
  p.table = true;
  // With the table on, the file's pole is added to the negated mean pole: 120 - 54 = 66 and 310 -
  // 357 = -47.
  morvel::mean_pole_corr(p, 1, date, 2451544.5, disp, 1.0, 3);
  const std::array<double, 3> want = {0.00038791245403007506, -9.5216510355482285e-05, 0.00098321360038657545};
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(disp[k], want[k], 1e-15);
}

// ------------------------------------------------------------ loads

struct LoadFiles {
  // Declared ahead of series, whose initializer uses it; members are initialized in the order they
  // are declared.
  std::string dir = ::testing::TempDir();
  // One name per process: ctest runs the tests of this file side by side.
  std::string series = dir + "/ABCD_" + std::to_string(::getpid()) + ".atm";
  // The load files to search, as fixed-width names of 64 characters.
  std::vector<std::string> list;
  // Writes the heading line and the given records. The stream closes when the constructor ends, so
  // the series is complete on disk before a test reads it.
  explicit LoadFiles(const std::string& body) {
    std::ofstream os(series);
    os << "load series of ABCD\n" << body;
    // The first entry is a short name that is no series, which the search for a site's file must
    // pass over to reach the second.
    list = {klib::pad("short", 64), klib::pad(series, 64)};
  }
  ~LoadFiles() { std::remove(series.c_str()); }
};

// A record holds year, month, day, hour, a day number, then up, north and east in millimetres. 98
// must be taken as 1998, and exponent forms such as 1e1 must be read.
TEST(GetAload, RecordEpochsInSinglePrecisionFactorsAndMetres) {
  LoadFiles f("98 6 15 0 50979.0 1.0 2.0 3.0 0 0\n"
              "2004 1 5 6 53009.25 -4 0.5 1e1 0 0\n");
  morvel::AloadTable tbl;
  morvel::get_aload("ABCD_GPS", f.list, tbl);
  // An assertion rather than an expectation, since the lines after it index both records.
  ASSERT_EQ(tbl.size(), 2);
  // 1998 + 5 x float(1/12) + 14 x float(1/365.25), from numpy's float32.
  EXPECT_NEAR(tbl.epoch[0], 1998.4549965914339, 1e-11);
  EXPECT_DOUBLE_EQ(tbl.up[0], 0.001);
  EXPECT_DOUBLE_EQ(tbl.north[0], 0.002);
  EXPECT_DOUBLE_EQ(tbl.east[0], 0.003);
  EXPECT_NEAR(tbl.epoch[1], 2004.0 + 4 * 0.00273785088211298 + 6 * 0.00011407712008804083, 1e-11);  // float(0.00011407712)
  // A site without a series must empty the table; rows of ABCD left behind would be applied to
  // EFGH.
  morvel::get_aload("EFGH_GPS", f.list, tbl);
  EXPECT_EQ(tbl.size(), 0);
}

// The table takes 10000 records; one more has to stop the run rather than be dropped or written
// past the end.
TEST(GetAload, SeriesPastTenThousandRecordsStops) {
  std::string body;
  for (int k = 0; k < 10001; ++k) body += "2004 1 1 0 0 1 1 1 0 0\n";
  LoadFiles f(body);
  morvel::AloadTable tbl;
  const std::string msg = stop_message([&] { morvel::get_aload("ABCD_GPS", f.list, tbl); });
  EXPECT_NE(msg.find("10000"), std::string::npos) << msg;
}

// The record used is the first one strictly after the epoch, and a span of several days averages
// the daily records that end with it.
TEST(GetCorrectn, DailyLoadsTakeTheFollowingRecord) {
  // Days 1 to 10 of 2004 at 0 h: up = d, north = 10 d, east = 100 d (mm).
  std::string body;
  // Each component is a different multiple of the day number, so a wrong record, a swapped
  // component or a wrong sign each shows in the result.
  for (int d = 1; d <= 10; ++d) {
    std::ostringstream os;
    os << "2004 1 " << d << " 0 0 " << d << " " << 10 * d << " " << 100 * d << " 0 0\n";
    body += os.str();
  }
  LoadFiles f(body);
  morvel::Sites sites = testsupport::hand_sites({"ABCD_GPS"});
  morvel::Correctn cn;
  cn.atm = 1;
  cn.atm_files = f.list;
  klib::OloadTable oload(10);
  // l refers to cn rather than copying it, so the switches changed further down act through the
  // same tables.
  const morvel::LoadTables l{sites, cn, oload};
  // A rotation that sends east to Y, north to Z, up to X.
  const morvel::M3 m = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const double fd = 0.00273785088211298;  // the series' day
  // Day d stands at 2004 + (d - 1) fd, so 4.5 fd is noon of day 5. With a span of 3 the records of
  // days 4, 5 and 6 are averaged to 5. Outside the series no load is applied, even before its
  // first record, though one follows.
  struct Case {
    const char* what;
    double t, span;
    double day;  // mean day number of the records used; 0 none
  } cases[] = {
      {"noon of day 5 uses day 6", 2004.0 + 4.5 * fd, 1.0, 6.0},
      {"exactly at day 5 uses day 6", 2004.0 + 4.0 * fd, 1.0, 6.0},
      {"three days end at day 6", 2004.0 + 4.5 * fd, 3.0, 5.0},
      {"at the last record: none", 2004.0 + 9.0 * fd, 1.0, 0.0},
      {"before the first record: none", 2003.99, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    std::array<double, 3> xyz = {1.0, 2.0, 3.0};
    morvel::get_correctn(l, xyz, 1, m, c.t, c.span);
    // The load is subtracted in metres. For day 6, up is 6 mm, east 600 mm and north 60 mm, so X
    // loses 0.006, Y 0.6 and Z 0.06.
    EXPECT_NEAR(xyz[0], 1.0 - 0.001 * c.day, 1e-12) << c.what;
    EXPECT_NEAR(xyz[1], 2.0 - 0.1 * c.day, 1e-12) << c.what;
    EXPECT_NEAR(xyz[2], 3.0 - 0.01 * c.day, 1e-12) << c.what;
  }
  // The ocean-tide switch alone, with no station in the table: unchanged.
  cn.atm = 0;
  // 2004.01 lies between days 4 and 5 of the series, so an atmospheric load still switched on
  // would change the vector here.
  cn.otide = 1;
  std::array<double, 3> xyz = {1.0, 2.0, 3.0};
  CoutCapture cap;
  morvel::get_correctn(l, xyz, 1, m, 2004.01, 1.0);
  EXPECT_EQ(xyz, (std::array<double, 3>{1.0, 2.0, 3.0}));
}

// The ocean tide of a station in the table: the mean over the days of the
// span of -0.001 x amplitude x cos(argument - phase), summed over the
// selected constituents, in east, north, up, rotated by M; the same sum
// kord removes.
TEST(GetCorrectn, OceanTideOfAStationInTheTable) {
  // The expected value below is built from klib's own arguments and table, so the test covers the
  // selection, sign, scale, averaging and rotation, not the tidal arguments themselves.
  klib::OloadTable oload(10);
  std::ifstream is(testsupport::test_dir().string() + "/kord/fixtures/corrections/oload.txt");
  ASSERT_TRUE(is);
  klib::get_oload(is, "oload.txt", oload);
  morvel::Sites sites = testsupport::hand_sites({"ALGO_GPS"});
  morvel::Correctn cn;
  cn.otide = 1;
  cn.otide_select.fill(1);
  // The selection is indexed from 0 and the constituents are numbered from 1, so index 4 is
  // constituent 5. A sum that ignored the switches would miss the expected value.
  cn.otide_select[4] = 0;  // constituent 5 off
  const morvel::LoadTables l{sites, cn, oload};
  // The identity leaves east, north and up as the three components, so want can be summed directly
  // without a rotation.
  const morvel::M3 m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Rows are counted from 1, and a positive row means the station was found; the amplitudes and
  // phases below are read with it.
  const int row = oload.find("ALGO_GPS");
  ASSERT_GT(row, 0);
  for (const double span : {1.0, 2.0}) {
    std::array<double, 3> xyz = {10.0, 20.0, 30.0};
    morvel::get_correctn(l, xyz, 1, m, 2004.5, span);
    std::array<double, 3> want = {10.0, 20.0, 30.0};
    // Steps back one day at a time from the day of the epoch. With span 2 the arguments are taken
    // at d and d - 1, and the division by span turns the sum into their mean.
    for (int day = 0; day < static_cast<int>(span); ++day) {
      int year = 0;
      double d = 0.0;
      klib::tide_day(2004.5, year, d);
      std::array<double, klib::oload_constituents> chi{};
      klib::arg(year, d - day, chi);
      for (int c = 1; c <= 3; ++c)
        for (int k = 1; k <= klib::oload_constituents; ++k)
          if (cn.otide_select[static_cast<std::size_t>(k - 1)] > 0)
            want[static_cast<std::size_t>(c - 1)] -= 0.001 * oload.amplitude(row, k, c) *
                                                     std::cos(chi[static_cast<std::size_t>(k - 1)] - oload.phase(row, k, c)) / span;
    }
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(xyz[c], want[c], 1e-12) << span << " " << c;
    // Guards against an empty success: if no tide were applied and the table held zeros, the
    // comparison above would pass as well.
    EXPECT_NE(xyz, (std::array<double, 3>{10.0, 20.0, 30.0}));
  }
}

// ------------------------------------------------------------ solutions

struct RotRun {
  // The struct owns the run; the tables made from it by rot_tables must not outlive it.
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  RotRun() {
    morvel::Run& r = *run;
    r.banks.sites = testsupport::hand_sites({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
    // The count has to agree with the three sites placed in the bank above.
    r.glbp(morvel::gp::sites) = 3;
    // The reference epoch of the positions. A solution at 2004.5 is therefore compared with
    // positions moved by 4.5 years of velocity.
    r.scode(1) = 2000.0;
    // This is 180/pi x 3,600,000, the milliarcseconds in a radian.
    r.clibrary.c[4] = 206264806.24709636;
    const double apr[3][3] = {{-2700000.0, -4300000.0, 3850000.0}, {4000000.0, 300000.0, 4950000.0},
                              {-1200000.0, 5500000.0, 3000000.0}};
    const double vel[3][3] = {{-0.01, 0.005, 0.002}, {0.02, -0.01, 0.0}, {0.0, 0.03, -0.004}};
    auto& s = r.banks.sites;
    // The arrays above hold one row per site counted from 0, while site_value takes the component
    // first and then the site, both counted from 1.
    for (int i = 1; i <= 3; ++i)
      for (int c = 1; c <= 3; ++c) {
        morvel::site_value(s.xyz, s.room, c, i) = apr[i - 1][c - 1];
        morvel::site_value(s.vel_xyz, s.room, c, i) = vel[i - 1][c - 1];
      }
  }
};

// Values and covariance of a solution of three sites and one further value,
// and the result of the update with k = 6, from numpy (explicit inverse of
// N = A' Cs A + diag(sigma^2), x - G' N^-1 A' r, C - G' N^-1 G).
const std::vector<double> rot_obs = {-2700000.042, -4299999.9795, 3850000.0130000003, 4000000.091, 299999.957, 4949999.997, -1200000.004, 5500000.136, 2999999.9839999997, 0.25};
// The lower triangle packed row by row: 10 values give 10 x 11 / 2 = 55 entries, each row ending
// in its diagonal.
const std::vector<double> rot_cov = {1.4574695e-05, 1.272566e-06, 1.9022379e-05, -7.72294e-07, 2.069045e-06, 2.1826236e-05, 2.70229e-06, 2.9508e-08, 3.889565e-06, 1.7095169e-05, 4.89792e-07, -3.808442e-06, -1.12265e-07, 3.857124e-06, 2.0928822e-05, -8.81303e-07, -2.182597e-06, -1.555559e-06, -2.056292e-06, -3.604651e-06, 1.5834973e-05, 4.075608e-06, 2.741589e-06, -3.707432e-06, 2.134852e-06, -5.68583e-07, -6.51949e-07, 1.6558123e-05, -2.971803e-06, -7.90376e-07, 1.112627e-06, 9.31302e-07, 4.028829e-06, 1.412007e-06, -1.348092e-06, 1.9294232e-05, -4.60278e-07, -3.778121e-06, 8.42775e-07, 9.761e-08, 1.443329e-06, 2.12019e-07, -2.005865e-06, 3.108e-08, 1.3677674e-05, 1.260551e-06, 7.028575e-06, 3.40698e-06, 2.83531e-07, -4.430048e-06, -5.75281e-07, 1.370328e-06, -3.280739e-06, -4.525221e-06, 2.0789351e-05};
// The tenth value is no position, yet it moves from 0.25 to 0.2500126 because it is correlated
// with the positions.
const std::vector<double> rot_x2 = {-2700000.0419847253, -4299999.979506529, 3850000.012852132, 4000000.0909747407, 299999.95696764946, 4949999.996913227, -1200000.0039609727, 5500000.135932815, 2999999.9839068977, 0.2500126268599907};
// The diagonal is smaller than before, 1.457e-05 falling to 1.358e-05 in the first entry, since
// the update subtracts G' N^-1 G.
const std::vector<double> rot_c2 = {1.3584657410280489e-05, 1.1165712397881004e-06, 1.850474810725467e-05, -6.501338306379568e-07, 2.1523408066840334e-06, 2.0813251084417105e-05, 1.7208782949098082e-06, -2.8672378210691623e-07, 3.779640270833339e-06, 1.600516735375649e-05, 3.734559431787184e-07, -4.521280916572892e-06, -1.5268002419213343e-07, 3.4772558601873507e-06, 1.991562957830711e-05, -6.718368469175146e-07, -1.8959700914271443e-06, -2.2071083638591523e-06, -1.9164800761061022e-06, -3.3096325484694536e-06, 1.530513604814662e-05, 3.0098404985909657e-06, 2.474977651732705e-06, -3.3991940996333565e-06, 1.0877695689361962e-06, -8.088077529126263e-07, -2.7751460175742514e-07, 1.536393043621119e-05, -2.7360928615339164e-06, -1.4474197533068511e-06, 8.3094807524688e-07, 8.501514567488957e-07, 3.028485320015727e-06, 1.513903741099717e-06, -1.1765165851055405e-06, 1.8142023441846924e-05, -2.992901248592136e-07, -3.564510585943523e-06, 1.6607768014604681e-07, 1.5784821090023159e-07, 1.6347545730747954e-06, -2.97664455542512e-07, -1.6901393752709933e-06, 3.8746383438573855e-08, 1.3175514465659105e-05, 1.1181154172972527e-06, 7.011870417491857e-06, 3.4932504567992983e-06, 1.61901073021593e-07, -4.428528219603861e-06, -5.065024929970684e-07, 1.2066435756864624e-06, -3.214695903486013e-06, -4.459875701677951e-06, 2.0763919341205178e-05};

TEST(RotSoln, UpdateAgainstNumpyAndModelPositionsKeepTheirValues) {
  // The second pass puts the sites exactly on the model. The residual r is then zero and the
  // values must stay, while the covariance must still change as in the first pass, because its
  // update does not use the values.
  for (const bool on_model : {false, true}) {
    RotRun rr;
    morvel::Sltn& sl = rr.run->sltn;
    sl.obs = rot_obs;
    sl.cov = rot_cov;
    // The nine position values are replaced with xyz + 4.5 x velocity, the model at 2004.5; the
    // tenth keeps its 0.25.
    if (on_model) {
      const auto& s = rr.run->banks.sites;
      for (int i = 1; i <= 3; ++i)
        for (int c = 1; c <= 3; ++c)
          sl.obs[static_cast<std::size_t>(3 * (i - 1) + c - 1)] =
              morvel::site_value(s.xyz, s.room, c, i) + 4.5 * morvel::site_value(s.vel_xyz, s.room, c, i);
    }
    const std::vector<double> before = sl.obs;
    // Made after the values and covariance are in place. rot_soln writes its result back into the
    // run's own solution, which is why sl is checked afterwards.
    morvel::RotTables t = morvel::rot_tables(*rr.run);
    const std::vector<int> list = {1, 2, 3};
    morvel::rot_soln(t, 3, 10, 2004.5, list, 6);
    for (std::size_t j = 0; j < 10; ++j) {
      const double want = on_model ? before[j] : rot_x2[j];
      EXPECT_NEAR(sl.obs[j], want, 1e-8) << on_model << " " << j;
    }
    for (std::size_t j = 0; j < rot_c2.size(); ++j) EXPECT_NEAR(sl.cov[j], rot_c2[j], 1e-16) << on_model << " " << j;
  }
}

// A normal matrix that cannot be factored must stop the run rather than leave a half-updated
// solution to be used.
TEST(RotSoln, NormalMatrixNotPositiveDefiniteStops) {
  RotRun rr;
  morvel::Sltn& sl = rr.run->sltn;
  sl.obs.assign(9, 0.0);
  sl.cov.assign(klib::packed_size(9), 0.0);
  // With minus the identity as covariance, the term A' Cs A is -A' A, which makes N negative on
  // its diagonal unless sigma^2 outweighs it.
  for (int i = 1; i <= 9; ++i) sl.cov[klib::packed_index(i, i)] = -1.0;
  morvel::RotTables t = morvel::rot_tables(*rr.run);
  const std::vector<int> list = {1, 2, 3};
  // The text looked for is printed on the standard output and is not the message of the stop, so
  // the output is captured and the stop caught separately.
  CoutCapture cap;
  const std::string msg = stop_message([&] { morvel::rot_soln(t, 3, 9, 2004.5, list, 6); });
  EXPECT_NE(cap.text().find("stop at rot_soln, irow="), std::string::npos) << cap.text();
}

// Two spherical records and one further value; expected from numpy
// (T C T' with T = diag(J1, J2, 1)).
TEST(Ner2xyz, RecordsAndCovarianceAgainstNumpy) {
  // Each record is latitude, longitude and radius, in radians and metres. The seventh value
  // belongs to no record and must come through unchanged, as must its variance, the last entry of
  // the covariance.
  std::vector<double> values = {0.6, -2.1, 6371000.0, -0.3, 0.9, 6378000.0, 0.5};
  // Packed lower triangle of 7 values, 28 entries. The angle variances near 1e-15 become about
  // 0.04 square metres once multiplied by the square of the radius.
  std::vector<double> cov = {1.552566106392161e-15, 4.568694269956379e-16, 1.2545448686769649e-15, -1.2572322574638925e-11, 1.8327518730001487e-11, 2.5130584206005663e-06, 1.5371245842957662e-16, -3.1051186177558307e-16, -1.919460188556453e-11, 7.084816539518034e-16, -3.9731243121193983e-16, -4.357891150803339e-16, 2.3917593482638577e-12, 2.246459559417214e-16, 3.058921787651647e-16, 8.847936349251262e-11, 5.511320809776318e-11, -5.17046269966867e-07, -1.402183916832769e-11, -4.871390242864224e-11, 1.376300513436286e-05, 6.951824676947663e-11, 2.740080596325333e-11, 2.116722936371687e-05, 8.75964421162473e-11, 7.136503592712371e-11, 8.204953012877376e-06, 0.0003931821816490044};
  const std::vector<double> want_cov = {0.038449053098098, -0.0021293046831204377, 0.016405482936650402, 0.025791154171913716, 0.01896985434226808, 0.042852745708482895, 0.011818887931586019, 0.001992752497827464, 0.01117529456543848, 0.005690003338978105, -0.0115778826718912, 0.0017405385132670539, -0.006382392538855164, -0.004844481863071776, 0.00814564322407243, -0.0069594319583633725, 0.007976066886321749, 0.00472135433367513, -0.0015923983561288559, 0.011551653356255322, 0.026355006663174814, 0.00024180309199495345, 0.00012805370513528953, 0.00037749367972699015, -0.00023311651766169778, 0.00040576961466168206, 0.0005313123167014932, 0.0003931821816490044};
  const double want_xyz[2][3] = {{-2654588.452482881, -4538938.88831208, 3597337.1979997703}, {3787554.1549730757, 4772917.492806252, -1884827.8780860237}};
  std::vector<klib::Jac3> jac;
  // Converts the values and the covariance in place and fills jac with one matrix per record; the
  // difference check below uses the first of them.
  morvel::ner2xyz(2, 7, values, cov, jac);
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(values[static_cast<std::size_t>(3 * i + c)], want_xyz[i][c], 1e-8);
  EXPECT_EQ(values[6], 0.5);
  // The tolerance is absolute for entries up to 1 and relative above that.
  for (std::size_t j = 0; j < cov.size(); ++j) EXPECT_NEAR(cov[j], want_cov[j], 1e-12 * std::max(1.0, std::fabs(want_cov[j]))) << j;
  // J against central differences of the conversion.
  const double p[3] = {0.6, -2.1, 6371000.0}, h[3] = {1e-7, 1e-7, 1.0};
  for (int col = 0; col < 3; ++col) {
    std::vector<double> up(p, p + 3), dn(p, p + 3);
    up[static_cast<std::size_t>(col)] += h[col];
    dn[static_cast<std::size_t>(col)] -= h[col];
    // With an empty covariance the values alone are converted, which is all the differences need.
    std::vector<double> empty;
    std::vector<klib::Jac3> unused;
    morvel::ner2xyz(1, 3, up, empty, unused);
    morvel::ner2xyz(1, 3, dn, empty, unused);
    for (int r = 0; r < 3; ++r) {
      const double fd = (up[static_cast<std::size_t>(r)] - dn[static_cast<std::size_t>(r)]) / (2 * h[col]);
      // The matrix is stored by columns: 3 x col + r is the derivative of coordinate r by input
      // col. The tolerance grows with the size of the derivative, which reaches millions of metres
      // per radian for the angles.
      EXPECT_NEAR(jac[0][static_cast<std::size_t>(3 * col + r)], fd, 1e-3 * std::max(1.0, std::fabs(fd))) << r << " " << col;
    }
  }
}

}  // namespace
