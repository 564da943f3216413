// Net file reading: versions, layouts, the version scan and the site checks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "kord/input/getsit.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using kordtest::make_run;

// One site, ABCD_GPS at 40 15 30.123456 N, 105 20 10.5 W, 1650.12345 m,
// velocity (e, n, u) = (-15, -8, 1) mm/yr, epoch 2004.0, in each layout.
const char* rec_v1 =
    " ABCD_GPSAbcd station  N40 15 30.12346 W105 20 10.50000    1650.1235 -0.0150 -0.0080  0.0010 2004.000  0.0010  0.0010  0.0020";
const char* rec_v2 =
    " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2004.000  0.0010  0.0010  0.0020";
const char* rec_v3 =
    " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2004.0000 1990.0000 2020.0000";
// The same position as Cartesian values, and its Cartesian velocity.
const char* rec_dec =
    " ABCD_GPS     -1289481.98434-4701862.46231 4100986.8747 -0.01604 -0.00175 -0.00546 2004.000  0.0010  0.0010  0.0010";

// Independent values: the position from PROJ (cct +proj=cart +ellps=WGS84),
// the Cartesian velocity R'(e, n, u) worked out separately.
constexpr double X0 = -1289481.984343, Y0 = -4701862.462309, Z0 = 4100986.874685;
constexpr double VX = -0.016035039030644432, VY = -0.0017544995202181967, VZ = -0.005458869362721893;
constexpr double LAT = 0.7026410665636287, LON = 4.444720922975709;

std::string header(int lines_before, const std::string& format_line) {
  std::string s;
  for (int i = 0; i < lines_before; ++i) s += "* header line\n";
  if (!format_line.empty()) s += format_line + "\n";
  return s;
}

struct VersionCase {
  const char* name;
  std::string text;
  int comode;
  const char* old_line;  // expected " Old apr file format" line, "" for none
  double tol;            // position tolerance (m)
};

TEST(NetFile, VersionsAndLayoutsGiveTheSamePosition) {
  const VersionCase cases[] = {
      {"no Format line: version 1", header(2, "") + rec_v1 + "\n", 2,
       "  Old apr file format is used            1\n", 2e-3},
      {"Format line with 2 in column 13", header(1, "*  Format: V2") + rec_v2 + "\n", 2, "", 1e-5},
      {"Format line with 3 in column 13", header(1, "*  Format: V3") + rec_v3 + "\n", 2, "", 1e-5},
      {"blank column 13: version 0", header(1, "* Format") + rec_v1 + "\n", 2,
       "  Old apr file format is used            0\n", 2e-3},
      {"Format on line 11 is not seen", header(10, "*  Format: V3") + rec_v1 + "\n", 2,
       "  Old apr file format is used            1\n", 2e-3},
      {"the last Format line of ten wins", "*  Format: V2\n*  Format: V3\n" + std::string(rec_v3) + "\n", 2,
       "", 1e-5},
      {"decimal layout, Cartesian (geoc)", header(1, "*  Format: V3") + rec_dec + "\n", 3, "", 1e-5},
      {"decimal layout, Cartesian (topo)", std::string(rec_dec) + "\n", 4,
       "  Old apr file format is used            1\n", 1e-5},
  };
  for (const auto& c : cases) {
    auto run = make_run({"ABCD_GPS"}, 2006.0);
    run->coord.comode = c.comode;
    std::istringstream net(c.text);
    CoutCapture out;
    kord::getpri(kord::site_tables(*run), net, "t.net");
    EXPECT_EQ(out.text(), c.old_line) << c.name;
    // Carried from 2004.0 to 2006.0.
    const double tolv = c.comode >= 3 ? 1e-5 : 1e-9;
    EXPECT_NEAR(run->sited.vx[0], VX, tolv) << c.name;
    EXPECT_NEAR(run->sited.vy[0], VY, tolv) << c.name;
    EXPECT_NEAR(run->sited.vz[0], VZ, tolv) << c.name;
    EXPECT_NEAR(run->sited.x[0], X0 + 2 * VX, c.tol + 2 * tolv) << c.name;
    EXPECT_NEAR(run->sited.y[0], Y0 + 2 * VY, c.tol + 2 * tolv) << c.name;
    EXPECT_NEAR(run->sited.z[0], Z0 + 2 * VZ, c.tol + 2 * tolv) << c.name;
    EXPECT_DOUBLE_EQ(run->r_t.epoch[0], 2004.0) << c.name;
    // Geodetic position of the carried point, and the local velocity.
    EXPECT_NEAR(run->coord.lat[0], LAT, 1e-8) << c.name;
    EXPECT_NEAR(run->coord.lon[0], LON, 1e-8) << c.name;
    EXPECT_NEAR(run->coord.ve[0], -0.015, 1e-5) << c.name;
    EXPECT_NEAR(run->coord.vn[0], -0.008, 1e-5) << c.name;
    EXPECT_NEAR(run->coord.vu[0], 0.001, 1e-5) << c.name;
    // Rotation to local components: row 3 is the up direction.
    const auto& r = run->pjac.r[0];
    EXPECT_NEAR(r[2], std::cos(LAT) * std::cos(LON), 1e-8) << c.name;
    EXPECT_NEAR(r[8], std::sin(LAT), 1e-8) << c.name;
  }
}

TEST(NetFile, SphericalRecordUsesTheRadius) {
  auto run = make_run({"ABCD_GPS"}, 2004.0);
  run->coord.comode = 1;
  std::string rec = rec_v3;
  rec.replace(55, 13, "6371000.00000");
  std::istringstream net("*  Format: V3\n" + rec + "\n");
  CoutCapture out;
  kord::getpri(kord::site_tables(*run), net, "t.net");
  EXPECT_NEAR(run->sited.x[0], -1285905.1119019038, 1e-5);
  EXPECT_NEAR(run->sited.y[0], -4688820.044913092, 1e-5);
  EXPECT_NEAR(run->sited.z[0], 4117165.970616894, 1e-5);

  // Carried two years: the velocity goes to X, Y, Z at the spherical
  // latitude, and back to east, north, up at the geodetic latitude of the
  // carried point (numpy, geodetic position by iteration on WGS84).
  auto run2 = make_run({"ABCD_GPS"}, 2006.0);
  run2->coord.comode = 1;
  std::istringstream net2("*  Format: V3\n" + rec + "\n");
  kord::getpri(kord::site_tables(*run2), net2, "t.net");
  EXPECT_NEAR(run2->sited.vx[0], -0.016035039030644432, 1e-12);
  EXPECT_NEAR(run2->sited.vy[0], -0.001754499520218197, 1e-12);
  EXPECT_NEAR(run2->sited.vz[0], -0.005458869362721894, 1e-12);
  EXPECT_NEAR(run2->sited.x[0], -1285905.1439719824, 1e-5);
  EXPECT_NEAR(run2->sited.y[0], -4688820.048422092, 1e-5);
  EXPECT_NEAR(run2->sited.z[0], 4117165.9596991553, 1e-5);
  EXPECT_NEAR(run2->coord.lat[0], 0.7059544722892869, 1e-10);
  EXPECT_NEAR(run2->coord.h[0], 1819.8827097592875, 1e-4);
  EXPECT_NEAR(run2->coord.ve[0], -0.01499999996339112, 1e-12);
  EXPECT_NEAR(run2->coord.vn[0], -0.008003269545119322, 1e-12);
  EXPECT_NEAR(run2->coord.vu[0], 0.000973487383807289, 1e-12);
}

TEST(NetFile, EpochsHemispheresAndDuplicates) {
  // Epoch 0.0 and 5000.0 give the reference epoch: the position is not moved.
  for (const char* epoch : {"    0.0000", " 5000.0000"}) {
    auto run = make_run({"ABCD_GPS"}, 2006.0);
    run->coord.comode = 2;
    std::string rec = rec_v3;
    rec.replace(92, 10, epoch);
    std::istringstream net("*  Format: V3\n" + rec + "\n");
    CoutCapture out;
    kord::getpri(kord::site_tables(*run), net, "t.net");
    EXPECT_DOUBLE_EQ(run->r_t.epoch[0], 2006.0) << epoch;
    EXPECT_NEAR(run->sited.x[0], X0, 1e-5) << epoch;
  }
  // A record that ends after its velocities reads epoch 0: reference epoch.
  {
    auto run = make_run({"ABCD_GPS"}, 2006.0);
    run->coord.comode = 2;
    std::istringstream net("*  Format: V3\n" + std::string(rec_v3).substr(0, 92) + "\n");
    CoutCapture out;
    kord::getpri(kord::site_tables(*run), net, "t.net");
    EXPECT_DOUBLE_EQ(run->r_t.epoch[0], 2006.0);
  }
  // "W" turns 120 into 240 degrees; "w" (or any letter but "E" and "W")
  // would put the station in the other hemisphere: the run stops on it.
  for (const char letter : {'W', 'w'}) {
    auto run = make_run({"ABCD_GPS"}, 2004.0);
    run->coord.comode = 2;
    std::string rec = rec_v3;
    rec[38] = letter;
    rec.replace(39, 3, "120");
    rec.replace(43, 2, " 0");
    rec.replace(46, 9, " 0.000000");
    std::istringstream net("*  Format: V3\n" + rec + "\n");
    CoutCapture out;
    if (letter == 'w') {
      EXPECT_EQ(testsupport::stop_message([&] { kord::getpri(kord::site_tables(*run), net, "t.net"); }),
                " error reading t.net at line 2: the hemisphere letter of the longitude in column 39 is neither E "
                "nor W: the letters are upper case: 'w'");
      continue;
    }
    kord::getpri(kord::site_tables(*run), net, "t.net");
    EXPECT_NEAR(run->coord.lon[0] * 180.0 / M_PI, 240.0, 1e-9);
  }
  // Two records of one site: reported with both lines, the second stands.
  {
    auto run = make_run({"ABCD_GPS"}, 2004.0);
    run->coord.comode = 2;
    std::string second = rec_v3;
    second.replace(55, 13, "   1000.00000");
    std::istringstream net("*  Format: V3\n" + std::string(rec_v3) + "\n" + second + "\n");
    CoutCapture out;
    kord::getpri(kord::site_tables(*run), net, "t.net");
    EXPECT_EQ(out.text(),
              "  Duplicated site name in apr file: ABCD_GPS\n"
              " warning reading t.net at line 3: the site's record is given again (first at line 2); the later "
              "values are used: 'ABCD_GPS'\n");
    EXPECT_NEAR(run->coord.h[0], 1000.0, 1e-6);
  }
}

TEST(NetFile, ShortFileIsStillRead) {
  // A file of fewer than ten lines: the version scan meets its end, the
  // records are read all the same.
  auto run = make_run({"ABCD_GPS"}, 2004.0);
  run->coord.comode = 2;
  std::istringstream net(std::string("*  Format: V3\n") + rec_v3 + "\n");
  CoutCapture out;
  kord::getpri(kord::site_tables(*run), net, "t.net");
  EXPECT_NEAR(run->sited.x[0], X0, 1e-5);
}

struct StopCase {
  const char* name;
  std::vector<std::string> sites;
  int comode;
  std::string text;
  std::string printed;  // standard output before the stop
  const char* message;
};

TEST(NetFile, MissingSitesAndBadVersionsStop) {
  const StopCase cases[] = {
      {"version 4 reads no record", {"ABCD_GPS"}, 2, "*  Format: V4\n" + std::string(rec_v3) + "\n",
       " GETPRI: missing a station. nfnd, nsit =            0           1\n"
       "  Missing site: ABCD_GPS\n",
       "in GETPRI 1: 1 of the 1 listed sites have no usable record in t.net"},
      {"site listed twice: the earlier entry is missing", {"ABCD_GPS", "ABCD_GPS"}, 2,
       "*  Format: V3\n" + std::string(rec_v3) + "\n",
       " GETPRI: missing a station. nfnd, nsit =            1           2\n"
       "  Missing site: ABCD_GPS\n",
       "in GETPRI 1: 1 of the 2 listed sites have no usable record in t.net"},
      {"unlisted record and a missing site", {"ABCD_GPS", "EFGH_GPS"}, 2,
       "*  Format: V3\n" + std::string(rec_v3) + "\n",
       " GETPRI: missing a station. nfnd, nsit =            1           2\n"
       "  Missing site: EFGH_GPS\n",
       "in GETPRI 1: 1 of the 2 listed sites have no usable record in t.net"},
      {"no coordinate mode: the drive file is blamed beside the net file", {"ABCD_GPS"}, 0,
       "*  Format: V3\n" + std::string(rec_v3) + "\n",
       "  the drive file sets no coordinate mode (keyword \"rtime\" with sphe, geod, geoc or topo): the records "
       "of t.net are read as decimal Cartesian values\n",
       " error reading t.net at line 2: the field of columns 15-28 is not a number: 'stationN40 15 '"},
      {"a letter in column 13, named with its file and line", {"ABCD_GPS"}, 2,
       "* header\n*  Format: Vx\n" + std::string(rec_v3) + "\n", "",
       " error reading t.net at line 2: the version in column 13 of the Format line is not a digit: "
       "'*  Format: Vx'"},
  };
  for (const auto& c : cases) {
    auto run = make_run(c.sites, 2004.0);
    run->coord.comode = c.comode;
    std::istringstream net(c.text);
    CoutCapture out;
    const std::string msg = testsupport::stop_message([&] { kord::getpri(kord::site_tables(*run), net, "t.net"); });
    EXPECT_EQ(msg, c.message) << c.name;
    EXPECT_EQ(out.text(), c.printed) << c.name;
  }
}

TEST(NetFile, UnknownCoordinateModeIsReportedAndTheRunGoesOn) {
  auto run = make_run({"ABCD_GPS"}, 2004.0);
  run->coord.comode = 0;
  std::istringstream net(std::string(rec_dec) + "\n");
  CoutCapture out;
  kord::getpri(kord::site_tables(*run), net, "t.net");
  EXPECT_EQ(out.text(),
            "  Old apr file format is used            1\n"
            " GETPRI: unknown comode =            0\n");
}

TEST(InputList, SiteNamesCountsAndCapacity) {
  auto run = make_run({}, 2004.0);
  run->coord.comode = 2;
  std::istringstream list("1\nABCD_GPS  more words here\n7\nsub1.qob\n");
  std::istringstream net(std::string("*  Format: V3\n") + rec_v3 + "\n");
  CoutCapture out;
  EXPECT_EQ(kord::getsit(kord::site_tables(*run), list, "l.lst", net, "t.net"), 7);
  EXPECT_EQ(run->glbp.nsite(), 1);
  EXPECT_EQ(run->scode.name[0], "ABCD_GPS");

  // A four-letter name keeps its blanks.
  auto run2 = make_run({}, 2004.0);
  run2->coord.comode = 2;
  std::istringstream list2("1\nABCD    x y\n1\n");
  std::string rec = rec_v3;
  rec.replace(1, 8, "ABCD    ");
  std::istringstream net2("*  Format: V3\n" + rec + "\n");
  kord::getsit(kord::site_tables(*run2), list2, "l.lst", net2, "t.net");
  EXPECT_EQ(run2->scode.name[0], "ABCD    ");

  // More sites than the table holds: refused before any name is stored.
  auto run3 = make_run({}, 2004.0);
  std::istringstream list3("3001\nABCD_GPS\n");
  std::istringstream net3("");
  const std::string msg = testsupport::stop_message([&] { kord::getsit(kord::site_tables(*run3), list3, "l.lst", net3, "t.net"); });
  EXPECT_NE(msg.find("scode"), std::string::npos);
  EXPECT_NE(msg.find("3000"), std::string::npos);
  EXPECT_EQ(run3->scode.name[0], "");
}

// A site line without a name in columns 1-8 stops at the input list, naming
// its line, not later as a site missing from the net file.
TEST(InputList, SiteLinesWithoutANameStop) {
  struct Case {
    const char* list;
    const char* stop;
  };
  const Case cases[] = {
      {"2\n#x ABCD_GPS\nEFGH_GPS\n1\n", " error reading l.lst at line 2: the site name of columns 1-8 holds a blank in column 3"},
      {"2\nABCD_GPS\n\n1\n", " error reading l.lst at line 3: a site line of the input list holds no name in columns 1-8"},
      {"2\n ABCD_GPS\nEFGH_GPS\n1\n", " error reading l.lst at line 2: the site name of columns 1-8 holds a blank in column 1"},
  };
  for (const Case& c : cases) {
    auto run = make_run({}, 2004.0);
    run->coord.comode = 2;
    std::istringstream list(c.list);
    std::istringstream net("");
    const std::string msg =
        testsupport::stop_message([&] { kord::getsit(kord::site_tables(*run), list, "l.lst", net, "t.net"); });
    EXPECT_EQ(msg.substr(0, std::string(c.stop).size()), c.stop) << msg;
  }
}

struct JacCase {
  const char* name;
  int mode;
  double a1, a2, a3;
  std::array<double, 9> want;  // by columns
  double rel;                  // relative tolerance
};

// Longitude -2.0, latitude 0.7 rad on a sphere of 6371 km, and the Cartesian
// point of the net-file records. Modes 1 and 2 are compared with central
// differences of the spherical/Cartesian conversions (numpy), mode 6 with R
// worked out by hand (its rows are orthonormal and row 3 is the radial unit
// vector), mode 4 with the formula evaluated in numpy on the geodetic position
// found by iteration on WGS84.
TEST(Getjac, RotationAndJacobianModes) {
  const double r = 6371000.0;
  const JacCase cases[] = {
      {"6: Cartesian to local", 6, -2.0, 0.7, r,
       {0.9092974268256816, 0.26808915259168153, -0.31828665669623696, -0.4161468365471424,
        0.5857854853208242, -0.6954690328255115, 0.0, 0.7648421872844886, 0.644217687237691},
       1e-15},
      {"5: local to Cartesian", 5, -2.0, 0.7, r,
       {0.9092974268256816, -0.4161468365471424, 0.0, 0.26808915259168153, 0.5857854853208242,
        0.7648421872844886, -0.31828665669623696, -0.6954690328255115, 0.644217687237691},
       1e-15},
      {"3: as 5", 3, -2.0, 0.7, r,
       {0.9092974268256816, -0.4161468365471424, 0.0, 0.26808915259168153, 0.5857854853208242,
        0.7648421872844886, -0.31828665669623696, -0.6954690328255115, 0.644217687237691},
       1e-15},
      {"1: d(lon, lat, r)/d(x, y, z)", 1, -2.0, 0.7, r,
       {1.8660639466983042e-07, -8.540182616645353e-08, 0.0, 4.2079603301825586e-08,
        9.194561062519924e-08, 1.2005057092867588e-07, -0.31828665640205145, -0.6954690329730511,
        0.6442176871933043},
       1e-8},
      {"2: d(x, y, z)/d(lon, lat, r)", 2, -1289481.984343, -4701862.462309, 4100986.874685,
       {4701862.461864948, 1084642.3576585948, -0.20240185351576656, -1289481.9839857519,
        3954951.871186495, -0.7380216936580837, 0.0, 4875476.838555187, 0.6437060425523669},
       1e-8},
      {"4: geodetic, from x, y, z", 4, -1289481.984343, -4701862.462309, 4100986.874685,
       {0.9643902777289479, 0.17025040154699442, -0.20183724876810877, -0.26448325508788467,
        0.6207872478611668, -0.7359629641991638, 0.0, 0.760155304737721, 0.6462354372339087},
       1e-10},
      {"other: unchanged", 7, -2.0, 0.7, r, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0.0},
  };
  const klib::Datum wgs84{};
  for (const auto& c : cases) {
    std::array<double, 9> jac = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    kord::getjac(c.a1, c.a2, c.a3, jac, c.mode, &wgs84);
    // Relative to each element: the elements of mode 1 span seven decades.
    for (std::size_t k = 0; k < 9; ++k)
      EXPECT_NEAR(jac[k], c.want[k], c.rel * std::abs(c.want[k]) + 1e-16) << c.name << ": element " << k;
  }
}

}  // namespace
