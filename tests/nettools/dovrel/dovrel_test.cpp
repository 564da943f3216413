// dovrel: style table, name helpers, west longitudes, the IPGP projection and
// every input style end to end on a small fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "nettools/dovrel/dovrel.hpp"
#include "nettools/dovrel/readers.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::string fixtures = "nettools/dovrel/fixtures/";

// The lines of a text without the header lines that change from run to run.
std::string masked(const std::string& text) {
  std::istringstream is(text);
  std::string line, out;
  while (std::getline(is, line))
    if (line.rfind("* Time: ", 0) != 0 && line.rfind("* Operator: ", 0) != 0) out += line + "\n";
  return out;
}

std::string expected(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / (fixtures + "expected/" + name));
}

TEST(DovrelStyles, TableLastMatchAndFourLetterKeys) {
  struct Case {
    const char* arg;
    int style;
  };
  const Case cases[] = {
      {"prawl", 1},   {"PRAWL", 1},     {"globk", 2},     {"GLOBK", 2},         {"usgs", 3},
      {"USGS", 3},    {"USGSNET", 3},   {"usgsnet", 1},   {"ipgp", 4},          {"IPGPxyz", 4},
      {"ipgp2", 1},   {"bbook", 5},     {"BBOOK", 5},     {"lfile", 6},         {"LFILE", 6},
      {"bernese", 8}, {"BERNESE", 8},   {"sinex", 9},     {"SINEX", 9},         {"sinexapr", 1},
      {"stainfo", 10}, {"STAINFO", 10}, {"kord", 11},     {"KORD", 11},         {"sta_pos", 12},
      {"STA_POS", 12}, {"itrf", 13},    {"ITRF", 13},     {"sopac_v", 14},      {"SOPAC_V", 14},
      {"syn_vol", dovrel::style_syn},   {"SYN_VOL", dovrel::style_syn},         {"", 1},
      {"Sinex", 1},   {"USG", 1},       {"7", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(dovrel::style_of(c.arg), c.style) << c.arg;
}

TEST(DovrelNames, RemedySpaceModes) {
  std::string out;
  EXPECT_EQ(dovrel::remedy_space("AB CD", out, 16, '_', 2), 5);
  EXPECT_EQ(out, "AB_CD           ");
  EXPECT_EQ(dovrel::remedy_space("AB CD", out, 8, '_', 1), 5);
  EXPECT_EQ(out, "AB_CD___");
  EXPECT_EQ(dovrel::remedy_space("HAY W_nt", out, 8, '_', 2), 8);
  EXPECT_EQ(out, "HAY_W_nt");
  EXPECT_EQ(dovrel::remedy_space("A B C D E", out, 4, '_', 2), 9);  // only n characters copied
  EXPECT_EQ(out, "A_B_");
  EXPECT_EQ(dovrel::remedy_space("", out, 3, '_', 2), 0);
  EXPECT_EQ(out, "   ");
}

// The west-longitude rule by hand: 10 degrees east is W 350 0 0.0; the carries
// of 60 seconds and 60 minutes; 0 stays 0.
TEST(DovrelAngles, WestLongitudeRule) {
  struct Case {
    int d, m;
    double s;
    int wd, wm;
    double ws;
  };
  const Case cases[] = {{10, 0, 0.0, 350, 0, 0.0},   {0, 0, 0.0, 0, 0, 0.0},
                        {281, 55, 43.075, 78, 4, 16.925}, {289, 45, 0.0, 70, 15, 0.0},
                        {359, 59, 59.5, 0, 0, 0.5},  {0, 0, 0.5, 359, 59, 59.5},
                        {120, 30, 0.0, 239, 30, 0.0}};
  for (const Case& c : cases) {
    const klib::NetAngle a = dovrel::west_longitude(c.d, c.m, c.s);
    EXPECT_EQ(a.letter, 'W');
    EXPECT_EQ(a.deg, c.wd) << c.d << " " << c.m << " " << c.s;
    EXPECT_EQ(a.min, c.wm) << c.d << " " << c.m << " " << c.s;
    EXPECT_NEAR(a.sec, c.ws, 1e-9) << c.d << " " << c.m << " " << c.s;
  }
  // From radians: 10 degrees east.
  const klib::NetAngle a = dovrel::west_longitude(10.0 * M_PI / 180.0);
  EXPECT_NEAR(a.deg * 3600.0 + a.min * 60.0 + a.sec, 350.0 * 3600.0, 1e-6);
  // Longitudes reduced into [0, 360) before the rule.
  EXPECT_DOUBLE_EQ(dovrel::reduce_longitude(-120.5), 239.5);
  EXPECT_DOUBLE_EQ(dovrel::reduce_longitude(370.75), 10.75);
  EXPECT_DOUBLE_EQ(dovrel::reduce_longitude(360.0), 0.0);
  EXPECT_DOUBLE_EQ(dovrel::reduce_longitude(-720.0), 0.0);
  EXPECT_DOUBLE_EQ(dovrel::reduce_longitude(0.0), 0.0);
}

// Geodetic positions from X, Y, Z against GeographicLib CartConvert -r (WGS84).
TEST(DovrelAngles, PositionsFromCartesianAgainstCartConvert) {
  struct Case {
    double x, y, z, lat, lon, h;
  };
  const Case cases[] = {
      {918129.3722, -4346071.2436, 4561977.837, 45.955800390750994, -78.071368058208350, 200.8816521931},
      {4449028.158852, 784483.702337, 4487419.119544, 45.0, 10.0, 100.0},
      {1799275.418212, -5011397.123137, -3500693.323031, -33.5, -70.25, 650.5},
  };
  const dovrel::Frm frm;
  for (const Case& c : cases) {
    dovrel::Station st;
    dovrel::set_from_cartesian(st, frm, {c.x, c.y, c.z}, {0.0, 0.0, 0.0});
    const double lat = (st.lat.deg + st.lat.min / 60.0 + st.lat.sec / 3600.0) * (st.lat.letter == 'S' ? -1 : 1);
    ASSERT_EQ(st.lon.letter, 'W');
    const double west = st.lon.deg + st.lon.min / 60.0 + st.lon.sec / 3600.0;
    EXPECT_NEAR(lat, c.lat, 1e-9) << c.x;
    EXPECT_NEAR(360.0 - west, dovrel::reduce_longitude(c.lon), 1e-9) << c.x;
    EXPECT_NEAR(st.height, c.h, 1e-4) << c.x;
  }
}

// The IPGP projection against PROJ: cct -I +proj=tmerc +lon_0=45 +k=0.9996
// +x_0=500000 +a=6378249.145 +rf=293.465 (degrees; one grad is 0.9 degree), and
// +proj=cart on the same ellipsoid. The series form agrees to well below a
// centimetre near the central meridian.
TEST(DovrelIpgp, ProjectionAgainstProj) {
  struct Case {
    double e, n, lon, lat;
  };
  const Case cases[] = {{612345.678, 1234567.891, 46.028906790387, 11.167353521271},
                        {500000.0, 1000000.0, 45.0, 9.047385025484},
                        {420000.0, 3500000.0, 44.156406816493, 31.634818233442}};
  for (const Case& c : cases) {
    double lon = 0.0, lat = 0.0;
    int hemisphere = 0;
    dovrel::utmgeo(c.e, c.n, lon, lat, hemisphere);
    EXPECT_EQ(hemisphere, 1);
    EXPECT_NEAR(lon * 0.9, c.lon, 2e-8) << c.e;  // 2e-8 degree: 2 mm
    EXPECT_NEAR(lat * 0.9, c.lat, 2e-8) << c.e;
  }
  double x = 0.0, y = 0.0, z = 0.0;
  dovrel::geocentr(46.0 / 0.9, 11.1 / 0.9, 1500.25, x, y, z);
  // The routine's rounded constants (1 - e^2, pi/200) move it by a fraction of a millimetre.
  EXPECT_NEAR(x, 4349388.449791, 1e-3);
  EXPECT_NEAR(y, 4503923.586209, 1e-3);
  EXPECT_NEAR(z, 1220041.309196, 1e-3);
  // centrgeo inverts geocentr.
  double lon = 0.0, lat = 0.0, h = 0.0;
  dovrel::centrgeo(6400057.734886, 0.0068501161247683, x, y, z, lon, lat, h);
  EXPECT_NEAR(lon, 46.0 / 0.9, 1e-10);
  EXPECT_NEAR(lat, 11.1 / 0.9, 1e-9);
  EXPECT_NEAR(h, 1500.25, 1e-3);
  // The meridian arc at 0 is 0; at 45 degrees it is about 4984944 m on this ellipsoid.
  EXPECT_EQ(dovrel::arcme(0.0), 0.0);
}

// Each style on its fixture: the net file line by line and what the run prints.
// The expected files were checked by hand: positions against CartConvert (see
// PositionsFromCartesianAgainstCartConvert: ALGO is N45 57 20.881407,
// W 78 4 16.925010, 200.88165 m); epochs against Python datetime, e.g.
//   sinex 03:182:43200  -> 2003 + 181.5/365 = 2003.4973
//   sinex 96:060:00000  -> 1996 + 59/366    = 1996.1612
//   sta_info 2003-04-01 12:00 -> 2003 + 90.5/365 = 2003.2479
//   gd 99JUL15 -> 1999 + 195/365 = 1999.5342; gd 50DEC00 (day 1) -> 2050.9151
//   Bernese 2005-07-02 -> 2005 + 182/365 = 2005.4986
//   ITRF 95:001:00000 -> 1995 + 1/365 = 1995.0027; 00:000:00000 -> 2000.0
// and the west-longitude and hemisphere rules by hand (SOPAC -78.0714 is
// W 78 4 17.04; -120.5 is W 120 30 0; 16.7045 E is W 343 17 43.8).
TEST(DovrelRun, EveryStyleOnItsFixture) {
  struct Case {
    const char* input;
    const char* style;
    int status;
  };
  const Case cases[] = {
      {"gd.dat", "prawl", 0},     {"globk.apr", "globk", 0},  {"usgs.dat", "usgs", 0},
      {"ipgp.dat", "ipgp", 0},    {"bbook.dat", "bbook", 0},  {"lfile.dat", "lfile", 0},
      {"bernese.crd", "bernese", 0}, {"apr.snx", "sinex", 0}, {"sta_info.dat", "stainfo", 0},
      {"sta_pos.dat", "sta_pos", 0}, {"kord.out", "kord", 0}, {"itrf97.txt", "itrf", 0},
      {"itrf2000.txt", "ITRF", 1}, {"sopac.vel", "sopac_v", 0}, {"syn.lst", "syn_vol", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ProgramRun pr;
    pr.copy_in(fixtures + c.input);
    const std::string net = std::string(c.style) + ".net";
    const auto r = pr.run("dovrel", {c.input, net, c.style});
    EXPECT_EQ(r.status, c.status);
    // A run that stops writes no net file.
    if (c.status == 0) EXPECT_SAME_TEXT(expected(net), masked(pr.read_file(net)));
    else EXPECT_FALSE(std::filesystem::exists(pr.dir() / net));
    EXPECT_SAME_TEXT(expected(std::string(c.style) + ".out"), r.out);
  }
}

TEST(DovrelRun, HeaderTimeAndDefaultsWithTwoArguments) {
  ProgramRun pr;
  pr.copy_in(fixtures + "gd.dat");
  const auto r = pr.run("dovrel", {"gd.dat", "n.net"});  // no style: gd file, WGS84
  EXPECT_EQ(r.status, 0);
  const std::string text = pr.read_file("n.net");
  EXPECT_SAME_TEXT(expected("prawl.net"), masked(text));
  // "* Time:  yyyy mm dd hh: mm: ss"
  const auto at = text.find("* Time:  ");
  ASSERT_NE(at, std::string::npos);
  const std::string time = text.substr(at, text.find('\n', at) - at);
  ASSERT_EQ(time.size(), 30u) << time;
  EXPECT_EQ(time[22], ':');
  EXPECT_EQ(time[26], ':');
}

TEST(DovrelRun, HeadLinesAndBlankNames) {
  std::ostringstream os;
  dovrel::Stamp st{2024, 3, 7, 9, 5, 0, "geodesist"};
  dovrel::head(os, "in.dat", "NAD27 ", st);
  dovrel::head(os, "", "WGS84 ", dovrel::Stamp{2024, 12, 31, 23, 59, 59, ""});
  const std::string rule(125, '*');
  const std::string titles =
      "*  site    full-name      latitude        longitude         height       u       v       w    "
      "epoch       t1        t2\n";
  EXPECT_EQ(os.str(), rule + "\n* Datum:  NAD27 \n* Format:  V30\n* Transfered from:   in.dat\n"
                             "* Time:  2024  3  7  9:  5:  0\n* Operator:  geodesist\n*\n" + titles +
                          rule + "\n* Datum:  WGS84 \n* Format:  V30\n* Time:  2024 12 31 23: 59: 59\n*\n" +
                          titles);
  // The version digit stands in column 13.
  EXPECT_EQ(std::string("* Format:  V30")[12], '3');
}

TEST(DovrelRun, ItrfOnTheNad27Ellipsoid) {
  ProgramRun pr;
  pr.copy_in(fixtures + "itrf97.txt");
  const auto r = pr.run("dovrel", {"itrf97.txt", "n27.net", "ITRF", "NAD27"});
  EXPECT_EQ(r.status, 0);
  const std::string text = pr.read_file("n27.net");
  EXPECT_NE(text.find("* Datum:  NAD27 \n"), std::string::npos);
  // Same stations as on WGS84, other heights and latitudes (Clarke 1866 and the
  // NAD27 shift): the first record differs from the WGS84 one.
  const std::string wgs = expected("itrf.net");
  const auto rec = [](const std::string& t) { return t.substr(t.find("\n ALGOAlgo") + 1, 120); };
  EXPECT_EQ(rec(text).substr(0, 21), rec(wgs).substr(0, 21));
  EXPECT_NE(rec(text), rec(wgs));
  // "WG" is too short to name a datum.
  ProgramRun p2;
  p2.copy_in(fixtures + "itrf97.txt");
  EXPECT_EQ(p2.run("dovrel", {"itrf97.txt", "w.net", "ITRF", "WG", "(A)"}).status, 0);
  EXPECT_SAME_TEXT(expected("itrf.net"), masked(p2.read_file("w.net")));
}

// A title line whose word 6 is no epoch (a common variant of the file) is
// refused: no record may get a guessed epoch.
TEST(DovrelRun, ItrfTitleWithoutAnEpochIsRefused) {
  ProgramRun pr;
  pr.copy_in(fixtures + "itrf97.txt");
  std::string itrf = pr.read_file("itrf97.txt");
  itrf.replace(0, itrf.find('\n'), "ITRF97 STATION POSITIONS AND VELOCITIES (IERS)");
  pr.write_file("title.txt", itrf);
  const auto r = pr.run("dovrel", {"title.txt", "t.net", "itrf"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("title.txt at line 1: word 6 of the first line, the solution epoch, is not a number: '(IERS)'"),
            std::string::npos)
      << r.out;
}

// Two sigmas run together leave a position line of 14 words: it is read
// without its span, as the form of a line without one wants, and the run
// says that the span's columns hold one (columns 95-123 before 1998).
TEST(DovrelRun, ItrfSpanOfALineOfTooFewWordsIsNamed) {
  ProgramRun pr;
  pr.copy_in(fixtures + "itrf97.txt");
  std::string itrf = pr.read_file("itrf97.txt");
  itrf.replace(itrf.find("  0.001 0.001 0.00  1 95"), 24, "  0.0010.001  0.00  1 95");
  pr.write_file("glued.txt", itrf);
  const auto r = pr.run("dovrel", {"glued.txt", "g.net", "itrf"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" dovrel: warning: glued.txt line 5: 14 words, so no span of validity is read (1900-2500 "
                       "written), but columns 95-123 hold '1 95:001:00000  0:000:00000'"),
            std::string::npos)
      << r.out;
  const std::string net = pr.read_file("g.net");
  const std::size_t at = net.find("\n ALGOAlgo") + 1;
  const std::string algo = net.substr(at, net.find('\n', at) - at);
  EXPECT_TRUE(algo.ends_with("1997.0000 1900.0000 2500.0000")) << algo;
}

// The span of validity of an ITRF position line: a two-digit year 00-59 is
// 20yy and 60-99 19yy, whatever the solution number; 00:000:00000 is an open
// start (1900) or an open end (2500), except that a solution before 1998
// ends such a span in 2000 after a start before it. Hand values: year +
// (day + seconds/86400)/(365 or 366).
TEST(DovrelRun, ItrfSpanDates) {
  struct Case {
    const char* file;     // the fixture: itrf2000.txt (from 1998 on) or itrf97.txt
    const char* from;     // its solution number and dates on the ALGO line
    const char* to;       // the case's
    const char* span;     // t1 and t2 written
  };
  const Case cases[] = {
      {"itrf2000.txt", "1 94:002:43200 99:365:00000", "1  3:001:00000  0:000:00000", "2003.0027 2500.0000"},
      {"itrf2000.txt", "1 94:002:43200 99:365:00000", "1  0:000:00000  0:000:00000", "1900.0000 2500.0000"},
      {"itrf2000.txt", "1 94:002:43200 99:365:00000", "1 94:002:43200 99:365:00000", "1994.0068 2000.0000"},
      {"itrf2000.txt", "1 94:002:43200 99:365:00000", "2  0:001:00000  0:000:00000", "2000.0027 2500.0000"},
      {"itrf2000.txt", "1 94:002:43200 99:365:00000", "1 60:100:00000 59:100:00000", "1960.2732 2059.2740"},
      {"itrf97.txt", "1 95:001:00000  0:000:00000", "1 95:001:00000  0:000:00000", "1995.0027 2000.0000"},
      {"itrf97.txt", "1 95:001:00000  0:000:00000", "1  0:000:00000 96:100:00000", "1900.0000 1996.2732"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.to);
    ProgramRun pr;
    pr.copy_in(fixtures + c.file, "in.txt");
    // The title, DOMES, units and rule lines and the ALGO station.
    std::string text;
    {
      std::istringstream is(pr.read_file("in.txt"));
      std::string line;
      for (int k = 0; k < 6 && std::getline(is, line); ++k) text += line + "\n";
    }
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.from).size(), c.to);
    pr.write_file("in.txt", text);
    const auto r = pr.run("dovrel", {"in.txt", "out.net", "itrf"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string net = pr.read_file("out.net");
    const std::size_t rec = net.find("\n ALGOAlgo");
    ASSERT_NE(rec, std::string::npos) << net;
    const std::string line = net.substr(rec + 1, net.find('\n', rec + 1) - rec - 1);
    EXPECT_TRUE(line.ends_with(c.span)) << line;
  }
}

TEST(DovrelRun, UsgsKeywordCaseDecides) {
  ProgramRun pr;
  pr.copy_in(fixtures + "usgs.dat");
  EXPECT_EQ(pr.run("dovrel", {"usgs.dat", "a.net", "USGSNET"}).status, 0);
  EXPECT_SAME_TEXT(expected("usgs.net"), masked(pr.read_file("a.net")));
  // In lower case the word selects nothing: the file is read as a gd file,
  // none of its lines has six words, and a run that reads no record stops,
  // naming the style it tried, without a net file.
  const auto r = pr.run("dovrel", {"usgs.dat", "b.net", "usgsnet"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" dovrel: no record read from usgs.dat as style prawl (the default);"), std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "b.net"));
}

TEST(DovrelRun, UsageMissingInputAndUnwritableNetFile) {
  ProgramRun pr;
  auto r = pr.run("dovrel", {"only-one"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out.rfind("  Runstring: dovrel <infile> <outfile> <style> <frame> <format>\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("   itrf=ITRF txt file\n"), std::string::npos);

  r = pr.run("dovrel", {"missing.dat", "out.net", "globk"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " error in openning missing.dat" + std::string(64 - 11, ' ') + "\n No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out.net"));

  // The net file that cannot be made is the one named.
  pr.copy_in(fixtures + "syn.lst");
  r = pr.run("dovrel", {"syn.lst", "no/such/dir.net", "syn_vol"});
  EXPECT_NE(r.status, 0);
  // The records are read first: the progress line comes before the message.
  EXPECT_EQ(r.out, "  Begin to form KORD style net-file ...\n error in openning no/such/dir.net" +
                       std::string(64 - 15, ' ') + "\n No such file or directory\n");
  // A write the device refuses names the reason.
  if (std::filesystem::exists("/dev/full")) {
    r = pr.run("dovrel", {"syn.lst", "/dev/full", "syn_vol"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("\n error writing /dev/full: No space left on device\n"), std::string::npos) << r.out;
  }
  // A directory is no input.
  std::filesystem::create_directory(pr.dir() / "adir");
  r = pr.run("dovrel", {"adir", "d.net", "syn_vol"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("is a directory"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "d.net"));

  // The input is never overwritten.
  r = pr.run("dovrel", {"syn.lst", "./syn.lst", "syn_vol"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("would overwrite the input"), std::string::npos) << r.out;
  EXPECT_EQ(pr.read_file("syn.lst"), testsupport::slurp(testsupport::test_dir() / (fixtures + "syn.lst")));
}

TEST(DovrelRun, LongNamesAndMalformedLayoutsAreRefused) {
  ProgramRun pr;
  pr.copy_in(fixtures + "usgs.dat");
  const std::string long_name(65, 'n');
  auto r = pr.run("dovrel", {"usgs.dat", long_name, "usgs"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("has 65 characters, at most 64"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / long_name));

  r = pr.run("dovrel", {"usgs.dat", "u.net", "usgs", "WGS84", "(A5,1X,A8,4X,2I3,F9.5"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("argument 5"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "u.net"));

  // A layout of three characters leaves the built-in one; a style that does
  // not read through a layout ignores it.
  EXPECT_EQ(pr.run("dovrel", {"usgs.dat", "v.net", "usgs", "WGS84", "(A)"}).status, 0);
  EXPECT_SAME_TEXT(expected("usgs.net"), masked(pr.read_file("v.net")));
  pr.copy_in(fixtures + "syn.lst");
  EXPECT_EQ(pr.run("dovrel", {"syn.lst", "s.net", "syn_vol", "WGS84", "(((("}).status, 0);
}

TEST(DovrelRun, UserLayoutReadsTheUsgsColumns) {
  ProgramRun pr;
  // Same values, the height ahead of the name: a layout of the user's own.
  // Columns: identifier 1-5, height 6-15, name 17-24, angles from 25 on.
  pr.write_file("moved.dat", std::string("HAYW ") + "   1234.50" + " " + "MT HOPE " + " 37 20 30.12345-121 38 45.54321\n");
  const auto r = pr.run("dovrel", {"moved.dat", "m.net", "USGS", "WGS84",
                                   "(A5,T17,A8,2I3,F9.5,I4,I3,F9.5,T6,F10.2)"});
  EXPECT_EQ(r.status, 0);
  const std::string t = pr.read_file("m.net");
  EXPECT_NE(t.find(" MT_HOPE_  HAYW__nt  N37 20 30.123450 W121 38 45.543210   1234.50000"), std::string::npos) << t;
}

TEST(DovrelRun, NetfHoldsThreeThousandNames) {
  std::string list;
  for (int i = 0; i < 3001; ++i) {
    list += 's';
    list += std::to_string(i);
    list += " 10 20 0\n";
  }
  ProgramRun pr;
  pr.write_file("many.lst", list);
  const auto r = pr.run("dovrel", {"many.lst", "many.net", "syn_vol"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("table netf is full: it holds at most 3000 site names"), std::string::npos) << r.out;
  // The run stops before the net file is written.
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "many.net"));
}

TEST(DovrelRun, UnreadableInputsStopWithTheirMessages) {
  ProgramRun pr;
  pr.write_file("bad.snx", "%=SNX x.yz\n");
  auto r = pr.run("dovrel", {"bad.snx", "b.net", "sinex"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out.find("DOVREL(SINEX): open file error: "), r.out.find('\n') + 1) << r.out;

  pr.write_file("bad.ipgp", "title\n1 42 612345.678 1234567.891 1500.25 0.0 0.0\n1 4x 1 2 3 4 5\n");
  r = pr.run("dovrel", {"bad.ipgp", "i.net", "ipgp"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" RD_IPGP_NET: file error reading: 1 4x 1 2 3 4 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad.ipgp at line 3: RD_IPGP_NET: file error"), std::string::npos) << r.out;

  pr.write_file("no_table.out", std::string(30001, '\n'));
  r = pr.run("dovrel", {"no_table.out", "k.net", "kord"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("DOVREL(KORD): open file error: "), std::string::npos) << r.out;
  // A report that ends before its table gives no record: no net file.
  pr.write_file("short.out", "no table here\n");
  r = pr.run("dovrel", {"short.out", "s.net", "KORD"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" dovrel: no record read from short.out as style kord;"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "s.net"));
}

// A gd file whose RAD line holds no date, as sarnet's columns allow, has its
// value in word 3 and its sigma in word 5: read by words it would give no
// height (0 written). It stops, naming the line and the word.
TEST(DovrelRun, GdLineOfAUsedComponentThatDoesNotReadStops) {
  ProgramRun pr;
  pr.write_file("cols.gd",
                " ABCD  LAT   04JAN01     34.500000000  +-     0.0010\n"
                " ABCD  LON   04JAN01   -118.250000000  +-     0.0010\n"
                " ABCD  RAD               6371000.0000  +-     0.0100\n");
  const auto r = pr.run("dovrel", {"cols.gd", "c.net", "prawl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error reading cols.gd at line 3: the RAD line of ABCD does not read by words: word 4, the "
                       "value, is '+-'"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "c.net"));
}

// A component word with its date run into it ("RAD95JAN01", the date two
// columns early) read as some other component was passed over: the station
// written with the height 0, or left out "without LAT and LON lines". A word
// that begins with a component used here and holds more stops, naming the
// file, the line and the word; other components are passed over as before.
TEST(DovrelRun, GdComponentWithMoreRunIntoItStops) {
  const std::string lat = " ABCD  LAT   04JAN01     34.500000000  +-     0.0010\n";
  const std::string lon = " ABCD  LON   04JAN01   -118.250000000  +-     0.0010\n";
  const std::string rad = " ABCD  RAD   04JAN01    512.300000000  +-     0.0100\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // "": the run ends normally
  };
  const Case cases[] = {
      {"RAD", lat + lon + " ABCD  RAD04JAN01      512.300000000  +-     0.0100\n",
       " error reading gd.txt at line 3: the component of ABCD, word 2, is 'RAD04JAN01': RAD with more run into it"},
      {"LAT", " ABCD  LAT04JAN01      34.500000000  +-     0.0010\n" + lon + rad,
       " error reading gd.txt at line 1: the component of ABCD, word 2, is 'LAT04JAN01': LAT with more run into it"},
      {"LONV", lat + lon + rad + " ABCD  LONV04JAN01     -15.700000000  +-     0.4000\n",
       " error reading gd.txt at line 4: the component of ABCD, word 2, is 'LONV04JAN01': LONV with more run into "
       "it"},
      {"other", lat + lon + rad + " ABCD  HGT   04JAN01     15.700000000  +-     0.4000\n", ""},
      {"other beginning with LAT", lat + lon + rad + " ABCD  LATITUDE 04JAN01  15.700000000  +-     0.4000\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun pr;
    pr.write_file("gd.txt", c.text);
    const auto r = pr.run("dovrel", {"gd.txt", "gd.net", "prawl"});
    EXPECT_EQ(r.status, c.message[0] == 0 ? 0 : 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    if (c.message[0] != 0) {
      EXPECT_FALSE(std::filesystem::exists(pr.dir() / "gd.net"));
    } else {
      EXPECT_NE(pr.read_file("gd.net").find(" ABCD_GPS ABCD____   N34 30  0.000000 W118 15  0.000000    512.30000"),
                std::string::npos);
    }
  }
}

// The styles read by words passed over a station line that did not read (a
// number split by a blank where an integer or a number stands, or two
// numbers run together) without a word, the run ending normally without the
// station. Such a line is now named in a warning; a heading or a comment
// (text where the first number stands, no more words than the form: the
// column titles) passes as before, and the good line is written.
TEST(DovrelRun, StationLineThatDoesNotReadIsNamed) {
  const std::string xyz = "918129.3722 -4346071.2436 4561977.8370", vel = "-0.0157 -0.0036 0.0041";
  const std::string glued = "918129.3722-4346071.2436 4561977.8370";
  const std::string date = "2000  1  1  0  0  0.0  1.0  ", split_date = "20 00  1  1  0  0  0.0  1.0  ";
  const auto warned = [](const std::string& file, int line, const std::string& why) {
    return " warning reading " + file + " at line " + std::to_string(line) + ": " + why +
           "; the line is passed over\n";
  };
  struct Case {
    const char* style;
    std::string text;      // line 1 a heading, then the lines gone bad, then a good line
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"stainfo",
       "* DRX station information\n"
       "ALGO " + split_date + xyz + " " + vel + " 1 2 3 Algonquin\n"
       "ALGO " + date + glued + " " + vel + " 1 2 3 Algonquin\n"
       "ALGO " + date + xyz + " " + vel + " 1 2 3 Algonquin\n",
       {warned("in.dat", 2, "a sta_info line holds 19 words where its form holds 18 and does not read: bad integer "
                            "for item 14: '0.0041'"),
        warned("in.dat", 3, "a sta_info line does not read: bad real number for item 8: '918129.3722-4346071.2436'")}},
      {"sta_pos",
       "STATION YEAR MO DA HR MN SEC\n"
       "ALGO " + date + "918129.3722 - 4346071.2436 4561977.8370 " + vel + "\n"
       "ALGO " + date + glued + " " + vel + "\n"
       "ALGO " + date + xyz + " " + vel + "\n",
       {warned("in.dat", 2, "a sta_pos line holds 15 words where its form holds 14 and does not read: bad real number "
                            "for item 9: '-'"),
        warned("in.dat", 3, "a sta_pos line does not read: bad real number for item 8: '918129.3722-4346071.2436'")}},
      // A number begun among the name's columns 2-10 was read from column
      // 11, cut (X 29.3722; -918129.3722 from column 10 lost its sign); a
      // line without a name took its X for the name.
      {"globk",
       " * GLOBK apriori file\n"
       "  ALGO       918129.3722 - 4346071.2436  4561977.8370  " + vel + "  2000.0\n"
       "  ALGO       " + glued + "  " + vel + "  2000.0\n"
       " ALGO 918129.3722  -4346071.2436  4561977.8370  " + vel + "  2000.0\n"
       " ALGO    -918129.3722  4346071.2436  4561977.8370  " + vel + "  2000.0\n"
       "          " + xyz + "  " + vel + "  2000.0\n"
       "  ALGO       " + xyz + "  " + vel + "  2000.0\n",
       {warned("in.dat", 2, "a station line (from column 11) holds 8 words where its form holds 7 and does not read: "
                            "bad real number for item 2: '-'"),
        warned("in.dat", 3, "a station line (from column 11) does not read: bad real number for item 1: "
                            "'918129.3722-4346071.2436'"),
        warned("in.dat", 4, "a station line holds a number from column 7, among its name's columns 2-10, where its "
                            "numbers stand from column 11 on: '918129.3722'"),
        warned("in.dat", 5, "a station line holds a number from column 10, among its name's columns 2-10, where its "
                            "numbers stand from column 11 on: '-918129.3722'"),
        warned("in.dat", 6, "a station line has no name in columns 2-10")}},
      {"sopac_v",
       "site lon lat name vn ve vu\n"
       "algo  -78.0714 45.9558 Algonquin  -4.1 - 15.7  3.1\n"
       "algo  -78.0714 45.9558 Algonquin  -4.1-15.7  3.1\n"
       "algo  -78.0714 45.9558 Algonquin  -4.1 -15.7  3.1\n",
       {warned("in.dat", 2, "a velocity line holds 8 words where its form holds 7 and does not read: bad real number "
                            "for item 5: '-'"),
        warned("in.dat", 3, "a velocity line does not read: bad real number for item 4: '-4.1-15.7'")}},
      {"syn_vol",
       "name lat lon height\n"
       "west -33.5 - 120.5 100.0\n"
       "west -33.5-120.5 100.0\n"
       "west -33.5 -120.5 100.0\n",
       {warned("in.dat", 2, "a site line holds 5 words where its form holds 4 and does not read: bad real number for "
                            "item 2: '-'"),
        warned("in.dat", 3, "a site line does not read: bad real number for item 1: '-33.5-120.5'")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    ProgramRun pr;
    pr.write_file("in.dat", c.text);
    const auto r = pr.run("dovrel", {"in.dat", "out.net", c.style});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string want = "  Begin to form KORD style net-file ...\n";
    for (const std::string& w : c.warnings) want += w;
    EXPECT_EQ(r.out, want + "  dovrel: job finished\n");
    // The good line alone is written.
    const std::string net = pr.read_file("out.net");
    EXPECT_EQ(net.find("\n "), net.rfind("\n ")) << net;
    EXPECT_NE(net.find("\n " + std::string(c.style == std::string("syn_vol") ? "WEST" : "ALGO")), std::string::npos)
        << net;
  }
}

}  // namespace

namespace {

// The bundled example runs and gives its two stations.
TEST(DovrelRun, BundledExample) {
  ProgramRun pr;
  pr.copy_in(testsupport::test_dir() / "../examples/dovrel/network.snx");
  const auto r = pr.run("dovrel", {"network.snx", "network.net", "sinex"});
  EXPECT_EQ(r.status, 0);
  const std::string t = pr.read_file("network.net");
  EXPECT_NE(t.find("\n ALGO_GPS  sinexapr  N45 57 20.881407 W 78  4 16.925010"), std::string::npos) << t;
  // SANT lies at 33 30 S, 70 15 W: seconds that round to 60 are carried.
  EXPECT_NE(t.find("\n SANT_GPS  sinexapr  S33 30  0.000000 W 70 15  0.000000"), std::string::npos) << t;
}

}  // namespace

namespace {

// A Bernese date in the old two-digit form: year 5 is 1905. Without a
// "NUM  STATION" line the reading goes on.
TEST(DovrelRun, BerneseTwoDigitYear) {
  ProgramRun pr;
  pr.write_file("old.crd",
                "LOCAL GEODETIC DATUM: ITRF2000          EPOCH:   05-01-01 00:00:00\n"
                "NUM  STATION NAME           X (M)          Y (M)          Z (M)     FLAG\n"
                "  1  ALGO 40104M002     918129.3722  -4346071.2436   4561977.8370    A\n");
  ASSERT_EQ(pr.run("dovrel", {"old.crd", "old.net", "bernese"}).status, 0);
  const std::string t = pr.read_file("old.net");
  EXPECT_NE(t.find(" ALGO_GPS  itrf_apr  N45 57 20.881407 W 78  4 16.925010    200.88165  0.0000  0.0000  "
                   "0.0000 1905.0000 1900.0000 2500.0000\n"),
            std::string::npos)
      << t;
}

}  // namespace

// A globk station line may end in a comment after its seven numbers: it is
// not read, and the net file is the one written without it.
TEST(DovrelRun, GlobkCommentAfterTheSevenNumbersIsNotRead) {
  ProgramRun pr;
  pr.write_file("plain.apr", " * GLOBK apriori file\n"
                             "  ALGO       918129.3722  -4346071.2436  4561977.8370  -0.0157  -0.0036  0.0041  2000.0\n");
  pr.write_file("noted.apr", " * GLOBK apriori file\n"
                             "  ALGO       918129.3722  -4346071.2436  4561977.8370  -0.0157  -0.0036  0.0041  2000.0"
                             " ! ITRF 2000 frame\n");
  const auto plain = pr.run("dovrel", {"plain.apr", "plain.net", "globk"});
  const auto noted = pr.run("dovrel", {"noted.apr", "noted.net", "globk"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(noted.status, 0) << noted.out;
  std::string a = masked(pr.read_file("plain.net")), b = masked(pr.read_file("noted.net"));
  const auto unnamed = [](std::string s, const std::string& name) {
    for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name)) s.replace(at, name.size(), "IN");
    return s;
  };
  EXPECT_EQ(unnamed(a, "plain.apr"), unnamed(b, "noted.apr"));
  EXPECT_NE(a.find("ALGO"), std::string::npos);
}

// Each style under the line rules: a value left out is no value, a blank
// line no station, a tab, a comment word or a byte outside printable ASCII
// (a non-breaking space pasted for a blank) in a field stops naming the
// column, a name field of two words stops, the SINEX block lines are
// promises, and a line longer than the reader reads is read whole (by
// words) or stops where the reading ends (by columns). Each of these gave a
// wrong record, or none, without a word.
TEST(DovrelRun, EditedLinesOfEachStyle) {
  const std::string nbsp = "\xC2\xA0";
  const std::string usgs = "HAYW  MT HOPE      37 20 30.12345-121 38 45.54321     1234.50\n";
  const std::string usgs2 = "HAY W BRUSH 2     -33  5  1.50000  70  0  0.00000      -12.25\n";
  const std::string bb = "       80    1AB CD                         37251234567N122 54654321W 12345\n";
  const std::string lf = "ALGO Algonquin PkN45 57 20.88000 W 78  4 16.92000 6367483.5000\n";
  const std::string be_head = "LOCAL GEODETIC DATUM: ITRF2000          EPOCH: 2005-07-02 00:00:00\n"
                              "NUM  STATION NAME           X (M)          Y (M)          Z (M)     FLAG\n\n";
  const std::string be = "  1  ALGO 40104M002     918129.3722  -4346071.2436   4561977.8370    A\n";
  const std::string gd = " ALGO       RAD  95JAN01    200.881700000  +-      0.0100\n"
                         " ALGO       LAT  95JAN01     45.955800391  +-      0.0010\n"
                         " ALGO       LON  95JAN01    -78.071368058  +-      0.0010\n";
  const std::string gd_rate = " ALGO       LONV 95JAN01    -15.700000000  +-      0.4000\n";
  const std::string gk_num = "4449028.1589    784483.7023  4487419.1195   0.0      0.0     0.0     1997.5\n";
  const std::string snx_head = "%=SNX 1.00 XXX 03:200:00000 XXX 03:182:00000 03:183:00000 P 00012 2 X V\n";
  const std::string stax = "     1 STAX   ALGO  A    1 03:182:43200 m    2  9.18129372200000E+05 1.00000E-03\n"
                           "     2 STAY   ALGO  A    1 03:182:43200 m    2 -4.34607124360000E+06 1.00000E-03\n"
                           "     3 STAZ   ALGO  A    1 03:182:43200 m    2  4.56197783700000E+06 1.00000E-03\n";
  const std::string velx = "     4 VELX   ALGO  A    1 03:182:43200 m    2";
  const std::string velx_value = " -1.57000000000000E-02 1.00000E-03\n";
  const std::string estm = "+SOLUTION/ESTIMATE\n"
                           "     1 STAX   ESTM  A    1 03:182:43200 m    2  9.18129372200000E+05 1.00000E-03\n"
                           "-SOLUTION/ESTIMATE\n";
  const std::string info = "ALGO 2000  1  1  0  0  0.0  1.0  918129.3722 -4346071.2436 4561977.8370 -0.0157 -0.0036 "
                           "0.0041 1 2 3";
  // A fixture with line n (from 1) replaced by `by` ("" + "\n" + line: a
  // line put in; the line twice: doubled).
  const auto fixture = [](const char* file) { return testsupport::slurp(testsupport::test_dir() / (fixtures + file)); };
  const auto line_of = [](const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  };
  const auto with_line = [](const std::string& text, int n, const std::string& by) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(0, at) + by + text.substr(text.find('\n', at));
  };
  const std::string kord = fixture("kord.out"), itrf = fixture("itrf97.txt"), snx = fixture("apr.snx");
  const std::string gd_file = fixture("gd.dat"), bbook = fixture("bbook.dat"), usgs_file = fixture("usgs.dat");
  const auto doubled = [&](const std::string& text, int n) { return with_line(text, n, line_of(text, n) + "\n" + line_of(text, n)); };
  struct Case {
    const char* name;
    const char* style;
    std::string text;
    int status;
    std::string message;  // a part of standard output
    const char* record = "";  // status 0: a part of the net file
  };
  const Case cases[] = {
      // A station given twice, and a name that differs in case alone, are
      // named in every style; the record is written.
      {"globk station line doubled", "globk", " P10E      " + gk_num + " P10E      " + gk_num, 0,
       " warning reading in.dat at line 2: the site's record is given again (first at line 1); both records are "
       "written: 'P10E____'\n",
       " P10E____ "},
      {"syn_vol site line doubled", "syn_vol", "west -33.5 -120.5 100.0\nwest -33.5 -120.5 100.0\n", 0,
       " warning reading in.dat at line 2: the site's record is given again (first at line 1)", " WEST____ "},
      {"sta_pos station line doubled", "sta_pos", doubled(fixture("sta_pos.dat"), 3), 0,
       " warning reading in.dat at line 4: the site's record is given again (first at line 3); both records are "
       "written: 'P10E_GPS'",
       " P10E_GPS "},
      {"ipgp station line doubled", "ipgp", doubled(fixture("ipgp.dat"), 3), 0,
       " warning reading in.dat at line 4: the site's record is given again (first at line 3); both records are "
       "written: '00000042'",
       "00000042 "},
      {"sinex site code in lower case", "sinex", with_line(snx, 14, "     7 STAX   sANT" + line_of(snx, 14).substr(18)),
       0,
       " warning reading in.dat at line 15: the site name differs from 'sANT_GPS' of in.dat at line 14 in the case of "
       "letters alone; it is another site: 'SANT_GPS'\n",
       " ALGO_GPS "},
      {"sinex station without STAX", "sinex", with_line(snx, 14, "*"), 0,
       " warning reading in.dat at line 15: station SANT_GPS has no STAX, STAY and STAZ: not written: 'SANT_GPS'\n",
       " ALGO_GPS "},
      {"sinex velocity type in lower case", "sinex", with_line(snx, 12, "     6 VELz" + line_of(snx, 12).substr(11)), 1,
       "at line 12: the parameter type (columns 8-11) differs from VELZ in the case of letters alone"},
      {"sinex velocity left without VELY", "sinex", with_line(snx, 11, "*"), 0,
       " warning reading in.dat at line 7: station ALGO_GPS has not all of VELX, VELY and VELZ: a velocity left out "
       "is 0: 'ALGO_GPS'\n",
       " ALGO_GPS "},
      {"gd code in lower case", "prawl", with_line(gd_file, 15, " EqTR" + line_of(gd_file, 15).substr(5)), 0,
       " warning reading in.dat at line 15: the site name differs from 'EQTR_GPS' of in.dat at line 14 in the case of "
       "letters alone; it is another site: 'EqTR_GPS'\n",
       " ALGO_GPS "},
      {"gd component in lower case", "prawl", with_line(gd_file, 6, " ALGO       LATv" + line_of(gd_file, 6).substr(16)),
       1, "at line 6: the component of ALGO, word 2, differs from LATV in the case of letters alone"},
      // kord's blocks are read by the order of their lines, each checked.
      {"kord line doubled", "kord", doubled(kord, 11), 1,
       "error reading in.dat at line 12: the line of ALGO_GPS's block due here is its \"Vy\" line"},
      {"kord blank line after the height", "kord", with_line(kord, 24, line_of(kord, 24) + "\n"), 1,
       "error reading in.dat at line 26: a line of a site's block stands outside its block"},
      {"kord comment word in the Vx line", "kord", with_line(kord, 11, "   4 ALGO_GPS #x Vx" + line_of(kord, 11).substr(16)),
       1, "error reading in.dat at line 11: the line of ALGO_GPS's block due here is its \"Vx\" line"},
      // ITRF: a line that does not read is named; a code one column off and a
      // velocity left out stop.
      {"itrf comment word in the name field", "itrf", with_line(itrf, 7, "41705M003 #x" + line_of(itrf, 7).substr(9)), 0,
       " warning reading in.dat at line 7: a station's position line does not read", " ALGOAlgo "},
      {"itrf code one column off", "itrf",
       with_line(itrf, 7, line_of(itrf, 7).substr(0, 32) + "SANT " + line_of(itrf, 7).substr(37)), 1,
       "at line 7: the station code of columns 34-37 holds a blank: a code is four characters: 'ANT '"},
      {"itrf velocity left out", "itrf", with_line(itrf, 8, line_of(itrf, 8).substr(0, 63)), 1,
       "at line 8: a velocity line: the field of columns 67-76 lies after the line's end"},
      // Columns read on every line, and names written from their field's
      // first column.
      {"bbook non-breaking space before the type", "bbook", with_line(bbook, 5, "    " + nbsp + line_of(bbook, 5).substr(5)), 1,
       "at line 5: a record's columns 1-10, before its serial number: column 5 holds the byte 0xC2"},
      {"bbook type one column off", "bbook", with_line(bbook, 5, line_of(bbook, 5).substr(1)), 1,
       "at line 5: the record type 80 stands in columns 7-8, one column off its columns 8-9"},
      {"bbook name one column late", "bbook",
       with_line(bbook, 3, line_of(bbook, 3).substr(0, 14) + " " + line_of(bbook, 3).substr(14, 16) + line_of(bbook, 3).substr(31)),
       1, "at line 3: a type-80 record: the text field of columns 15-30 begins with a blank"},
      {"usgs name one column early", "usgs", with_line(usgs_file, 2, "HAY WBRUSH  2" + line_of(usgs_file, 2).substr(13)), 1,
       "at line 2: a station line: the text field of columns 7-14 has a character in the blank column 6 before it"},
      {"usgs identifier one column late", "usgs", with_line(usgs_file, 2, " HAYW" + line_of(usgs_file, 2).substr(5)), 1,
       "at line 2: a station line: the text field of columns 1-5 begins with a blank"},
      // A line whose values are commented out is named; one whose first
      // word begins with "#" is a comment.
      {"stainfo values commented out", "stainfo", "SHRT #x 2000 1 1\n" + info + " Algonquin\n", 0,
       " warning reading in.dat at line 1: a sta_info line: a comment begins where its first number stands: the line "
       "holds none of its values: '#x'; the line is passed over\n",
       " ALGO_GPS "},
      {"stainfo line commented out", "stainfo", "#x " + info + " Algonquin\n" + info + " Algonquin\n", 0,
       "  Begin to form KORD style net-file ...\n  dovrel: job finished", " ALGO_GPS "},
      {"sta_pos name glued to the year", "sta_pos", " ALGO2000  1  1  0  0  0.0  1.0  " + info.substr(33, 61) + "\n", 1,
       " warning reading in.dat at line 1: a sta_pos line: the name, word 1, runs on into column 6, where the numbers "
       "stand: 'ALGO2000'; the line is passed over\n"},
      {"usgs height left out", "usgs", usgs.substr(0, 49) + "\n" + usgs2, 1,
       "error reading in.dat at line 1: a station line: the field of columns 54-61 lies after the line's end: a "
       "value left out is no value, not a zero"},
      {"usgs blank line", "usgs", usgs + "\n" + usgs2, 0,
       " warning reading in.dat at line 2: a blank line holds no station; the line is passed over\n", " BRUSH_2_ "},
      {"usgs comment word", "usgs", usgs.substr(0, 25) + "#x " + usgs.substr(25) + usgs2, 1,
       "at line 1: a station line: a word beginning with \"#\" stands in column 26"},
      {"usgs non-breaking space", "usgs", usgs.substr(0, 24) + nbsp + usgs.substr(25) + usgs2, 1,
       "at line 1: a station line: column 25 holds the byte 0xC2, outside printable ASCII"},
      {"bbook height left out", "bbook", bb.substr(0, 69) + "\n", 1,
       "at line 1: a type-80 record: the field of columns 70-75 lies after the line's end"},
      {"bbook record past column 120", "bbook", bb.substr(0, 75) + std::string(50, ' ') + "x\n", 1,
       "at line 1: a type-80 record holds characters from column 126, after column 120, where its reading ends"},
      {"lfile epoch left out", "lfile", "EPOCH\n" + lf, 1,
       "at line 1: the epoch line: the field of columns 7-15 lies after the line's end"},
      {"lfile blank line", "lfile", "EPOCH 1995.5000\n\n" + lf, 0,
       " warning reading in.dat at line 2: a blank line holds no station; the line is passed over\n", " ALGO_GPS "},
      {"lfile lower-case hemisphere", "lfile", "EPOCH 1995.5000\n" + lf.substr(0, 17) + "n" + lf.substr(18), 1,
       "at line 2: the hemisphere letter of column 18 is none of N and S: 'n'"},
      {"bernese date left out", "bernese", be_head.substr(0, 46) + "\n" + be_head.substr(67) + be, 1,
       "at line 1: the LOCAL GEODETIC line: the field of columns 48-51 lies after the line's end"},
      {"bernese Z left out", "bernese", be_head + be.substr(0, 51) + "\n", 1,
       "at line 4: a station line: the field of columns 52-66 lies after the line's end"},
      {"bernese non-breaking space", "bernese", be_head + "  1" + nbsp + be.substr(4), 1,
       "at line 4: a station line: column 4 holds the byte 0xC2"},
      {"bernese code one column late", "bernese", be_head + "  1   ALGO40104M002" + be.substr(19), 1,
       "at line 4: a station line: the text field of columns 6-9 begins with a blank"},
      {"globk non-breaking space for the first blank", "globk", nbsp + "P10E      " + gk_num, 1,
       "at line 1: a station line: column 1 holds the byte 0xC2, outside printable ASCII"},
      {"bernese line past column 128", "bernese", be_head + be.substr(0, 70) + std::string(60, ' ') + "x\n", 1,
       "at line 4: a station line holds characters from column 131, after column 128"},
      {"gd tab", "prawl", gd + " ALGO\tLONV 95JAN01    -15.700000000  +-      0.4000\n", 1,
       "at line 4: a tab stands in column 6 among the words of a gd line"},
      {"gd comment word for the component", "prawl", gd + " ALGO  #x   LONV 95JAN01    -15.7  +-  0.4000\n", 1,
       "at line 4: a gd line holds 1 word where its form holds 6: word 2, a value it reads, is missing (a comment "
       "begins before it)"},
      {"gd comment word before the code", "prawl", gd + " #x " + gd_rate.substr(1), 1,
       "at line 4: a gd line begins with a word beginning with \"#\" before its code and component"},
      {"gd non-breaking space", "prawl", gd + " ALGO" + nbsp + gd_rate.substr(6), 1,
       "at line 4: a gd line: column 6 holds the byte 0xC2"},
      {"gd component left out", "prawl", gd + " ALGO            95JAN01    -15.700000000  +-      0.4000\n", 1,
       "at line 4: the component of ALGO, word 2, is '95JAN01': a date stands where the component does"},
      {"globk comment word in the name field", "globk", " #x P10E  " + gk_num, 1,
       "at line 1: a station line: a word beginning with \"#\" stands in column 2, where the name stands"},
      {"globk name of two words", "globk", " P10 E     " + gk_num, 1,
       "at line 1: a station line: the name field of columns 2-10 holds 2 words: a name is one word: 'P10 E'"},
      {"globk line past column 128", "globk",
       " P10E      " + gk_num.substr(0, 64) + std::string(60, ' ') + "1997.5\n", 0, "  dovrel: job finished",
       " 1997.5000 1900.0000 2500.0000"},
      {"sinex start line emptied", "sinex", snx_head + "\n" + stax + "-SOLUTION/APRIORI\n" + estm, 1,
       "at line 6: the end line of a SOLUTION/APRIORI block stands where no such block began: its start line "
       "\"+SOLUTION/APRIORI\" is missing"},
      {"sinex line emptied", "sinex", snx_head + "+SOLUTION/APRIORI\n" + stax + "\n-SOLUTION/APRIORI\n", 1,
       "at line 6: an empty line inside the SOLUTION/APRIORI block that begins at line 2"},
      {"sinex end line missing", "sinex", snx_head + "+SOLUTION/APRIORI\n" + stax + estm, 1,
       "at line 6: the SOLUTION/APRIORI block that begins at line 2 has no end line \"-SOLUTION/APRIORI\""},
      {"sinex value left out", "sinex", snx_head + "+SOLUTION/APRIORI\n" + stax + velx + "\n-SOLUTION/APRIORI\n", 1,
       "at line 6: the value field (columns 48-68) is blank"},
      {"sinex value given", "sinex", snx_head + "+SOLUTION/APRIORI\n" + stax + velx + velx_value + "-SOLUTION/APRIORI\n",
       0, "  dovrel: job finished", " ALGO_GPS  sinexapr "},
      {"stainfo non-breaking space", "stainfo", "ALGO" + nbsp + info.substr(5) + " Algonquin\n", 1,
       "at line 1: a sta_info line: column 5 holds the byte 0xC2"},
      {"stainfo comment word for the full name", "stainfo", info + " #x Algonquin\n", 1,
       "at line 1: a sta_info line holds 17 words where its form holds 18 or more: word 18, a value it reads, is "
       "missing (a comment begins before it)"},
      {"sopac_v non-breaking space", "sopac_v", "algo" + nbsp + " -78.0714 45.9558 Algonquin  -4.1 -15.7  3.1\n", 1,
       "at line 1: a velocity line: column 5 holds the byte 0xC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun pr;
    pr.write_file("in.dat", c.text);
    const auto r = pr.run("dovrel", {"in.dat", "out.net", c.style});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    if (c.status != 0) {
      EXPECT_FALSE(std::filesystem::exists(pr.dir() / "out.net"));
    } else {
      const std::string net = pr.read_file("out.net");
      EXPECT_NE(net.find(c.record), std::string::npos) << net;
    }
  }
}
