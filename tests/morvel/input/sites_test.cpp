// The site list, the apriori file and the coordinate Jacobians on the run's datum.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "morvel/input/sites.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;
namespace gp = morvel::gp;

const klib::Datum wgs84 = klib::geotab("WGS84 ");
const klib::Datum intern = klib::geotab("INTERN");

// Version-3 records: ABCD at N40 15 30.123456 W105 20 10.5, 1650.12345 m;
// IJKL at S33 30 45 E151 12 1, 45.25 m.
std::string abcd(const std::string& vel = "  0.0000  0.0000  0.0000", const std::string& epoch = "    0.0000",
                 const std::string& window = " 1990.0000 2020.0000") {
  return " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345" + vel + epoch + window + "\n";
}
const std::string ijkl =
    " IJKL_GPSIjkl stationS33 30 45.000000 E151 12  1.000000     45.25000  0.0000  0.0000  0.0000 2005.0000 1990.0000 2020.0000\n";
const std::string header3 = "* apriori file\n*  Format: V3\n";

struct Loaded {
  morvel::Glbp glbp;
  morvel::Categ categ;
  morvel::Banks banks;
  std::string printed;
};

void read_sites(Loaded& l, const std::string& list, const std::string& net, int comode, const klib::Datum& d,
                double ref) {
  std::istringstream ls(list), ns(net);
  morvel::getsit(ls, "s.lst", ns, "n.apr", {d, ref, comode}, l.glbp, l.categ, l.banks);
}

Loaded load(const std::string& list, const std::string& net, int comode = 2, const klib::Datum& d = wgs84,
            double ref = 2005.0) {
  Loaded l;
  CoutCapture out;
  read_sites(l, list, net, comode, d, ref);
  l.printed = out.text();
  return l;
}

std::array<double, 3> xyz_of(const morvel::Sites& s, int slot) {
  return {morvel::site_value(s.xyz, s.room, 1, slot), morvel::site_value(s.xyz, s.room, 2, slot),
          morvel::site_value(s.xyz, s.room, 3, slot)};
}

// X, Y, Z against GeographicLib (CartConvert) on two datums.
TEST(Sites, GeodeticRecordsAgainstGeographicLib) {
  struct Case {
    const klib::Datum* datum;
    std::array<double, 3> abcd, ijkl;
  };
  const Case cases[] = {
      {&wgs84, {-1289481.984343291, -4701862.462309247, 4100986.874684685},
       {-4664892.555162960, 2564516.932972459, -3501515.302858106}},
      {&intern, {-1289540.353495346, -4702075.294848463, 4101055.734054494}, {}},
  };
  for (const Case& c : cases) {
    const bool both = c.ijkl[0] != 0.0;
    const Loaded l = load(both ? "2\nIJKL_GPS\nABCD_GPS\n" : "1\nABCD_GPS\n", header3 + abcd() + ijkl, 2, *c.datum);
    const morvel::Sites& s = l.banks.sites;
    ASSERT_EQ(l.glbp(gp::sites), both ? 2 : 1);
    EXPECT_EQ(s.name[0], "ABCD_GPS");
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz_of(s, 1)[static_cast<std::size_t>(k)], c.abcd[static_cast<std::size_t>(k)], 1e-6);
    if (both) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz_of(s, 2)[static_cast<std::size_t>(k)], c.ijkl[static_cast<std::size_t>(k)], 1e-6);
    }
    // Geodetic longitude (east, radians), latitude and height back.
    EXPECT_NEAR(morvel::site_value(s.geo, s.room, 1, 1), (360.0 - 105.33625) * M_PI / 180.0, 1e-12);
    EXPECT_NEAR(morvel::site_value(s.geo, s.room, 2, 1), 40.25836762666667 * M_PI / 180.0, 1e-12);
    EXPECT_NEAR(morvel::site_value(s.geo, s.room, 3, 1), 1650.12345, 1e-6);
    // Epoch 0 reads as the run's epoch; the V3 window is kept.
    EXPECT_EQ(morvel::site_value(s.epochs, s.room, 1, 1), 2005.0);
    EXPECT_EQ(morvel::site_value(s.epochs, s.room, 2, 1), 1990.0);
    EXPECT_EQ(morvel::site_value(s.epochs, s.room, 3, 1), 2020.0);
  }
}

TEST(Sites, VelocityMovesToTheRunEpoch) {
  // 0.01 m/yr east over 10 years: 0.1 m east of the position at the epoch.
  const Loaded l = load("1\nABCD_GPS\n", header3 + abcd("  0.0100  0.0000  0.0000", " 1995.0000"));
  const morvel::Sites& s = l.banks.sites;
  const std::array<double, 3> p0{-1289481.984343291, -4701862.462309247, 4100986.874684685};
  const double lon = -105.33625 * M_PI / 180.0;
  const std::array<double, 3> east{-std::sin(lon), std::cos(lon), 0.0};
  const std::array<double, 3> p = xyz_of(s, 1);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(p[static_cast<std::size_t>(k)], p0[static_cast<std::size_t>(k)] + 0.1 * east[static_cast<std::size_t>(k)], 1e-6);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(morvel::site_value(s.vel_xyz, s.room, k + 1, 1), 0.01 * east[static_cast<std::size_t>(k)], 1e-15);
  EXPECT_EQ(morvel::site_value(s.vel_enu, s.room, 1, 1), 0.01);
  EXPECT_EQ(morvel::site_value(s.epochs, s.room, 1, 1), 1995.0);
  // Epoch 5000 lies outside 1000-3000: the run's epoch, not moved.
  const Loaded far = load("1\nABCD_GPS\n", header3 + abcd("  0.0100  0.0000  0.0000", " 5000.0000"));
  EXPECT_NEAR(xyz_of(far.banks.sites, 1)[0], p0[0], 1e-6);
  // The site's rotation: east, north, up to X, Y, Z (column 1 the east unit
  // vector), at the moved point: 0.1 m east turns it by 2e-8 rad.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.jac[static_cast<std::size_t>(3 * k)], east[static_cast<std::size_t>(k)], 1e-7);
}

TEST(Sites, ListAndRecordCases) {
  // A name given three times is kept once; the slots are sized from the count read.
  Loaded l = load("4\nABCD_GPS\nIJKL_GPS  second\nABCD_GPS\nABCD_GPS\n", header3 + ijkl + abcd());
  EXPECT_EQ(l.glbp(gp::sites), 2);
  EXPECT_EQ(l.glbp(gp::room), 204);
  EXPECT_EQ(l.banks.sites.name, (std::vector<std::string>{"ABCD_GPS", "IJKL_GPS"}));
  EXPECT_EQ(l.banks.sites.xyz.size(), 3u * 204u);
  EXPECT_EQ(l.banks.sites.jac.size(), 18u);

  // Version 3, two records of one site: one additional record.
  l = load("1\nABCD_GPS\n", header3 + abcd() + abcd("  0.0000  0.0000  0.0000", "    0.0000", " 2020.0000 2030.0000"));
  EXPECT_EQ(l.glbp(gp::extra), 1);
  EXPECT_EQ(l.banks.sites.extra_site, std::vector<int>{1});
  EXPECT_EQ(morvel::site_value(l.banks.sites.epochs, l.banks.sites.room, 2, 2), 2020.0);
  EXPECT_NE(l.printed.find(" apr file version:           3 , multi_value site:           1"), std::string::npos)
      << l.printed;
  // Windows that meet (2020.0 ends one and starts the next) do not overlap.
  EXPECT_EQ(l.printed.find("warning"), std::string::npos) << l.printed;

  // Version 3, a further record whose window overlaps one read before (a
  // line doubled): kept, and named with both lines.
  struct Overlap {
    std::string second, third;  // the windows of the site's second and third records
    std::string warning;        // the warning line, empty for none
  };
  const Overlap overlaps[] = {
      {" 1990.0000 2020.0000", "", " warning reading n.apr at line 4: the site's record is given again (first at line 3); "
                                   "its window overlaps that record's window: where both hold an epoch, the earlier "
                                   "record is used: 'ABCD_GPS'"},
      {" 2019.0000 2030.0000", "", "(first at line 3); its window overlaps"},
      {" 2020.0000 2030.0000", " 2025.0000 2040.0000",
       " warning reading n.apr at line 5: the site's record is given again (first at line 4); its window overlaps that "
       "record's window: where both hold an epoch, this record is used: 'ABCD_GPS'"},
      {" 2020.0000 2030.0000", " 2030.0000 2040.0000", ""},
  };
  for (const Overlap& o : overlaps) {
    std::string net = "*  Format: V3\n" + abcd() + abcd("  0.0000  0.0000  0.0000", "    0.0000", o.second);
    if (!o.third.empty()) net += abcd("  0.0000  0.0000  0.0000", "    0.0000", o.third);
    l = load("1\nABCD_GPS\n", "*\n" + net);
    EXPECT_EQ(l.glbp(gp::extra), o.third.empty() ? 1 : 2) << o.second;
    if (o.warning.empty()) {
      EXPECT_EQ(l.printed.find("warning"), std::string::npos) << o.second << l.printed;
    } else {
      EXPECT_NE(l.printed.find(o.warning), std::string::npos) << o.second << l.printed;
    }
  }

  // The same records as version 2: the duplicate message, the second record kept.
  const std::string v2 = "*  Format: V2\n";
  l = load("1\nABCD_GPS\n", v2 + abcd("  0.0000  0.0000  0.0000", " 2005.000", "  1.0000  1.0000  1.0000") +
                                abcd("  0.0000  0.0000  0.0000", " 2006.000", "  1.0000  1.0000  1.0000"));
  EXPECT_EQ(l.glbp(gp::extra), 0);
  EXPECT_NE(l.printed.find("  Duplicated site name in apr file: ABCD_GPS"), std::string::npos) << l.printed;
  EXPECT_NE(l.printed.find(" warning reading n.apr at line 3: the site's record is given again (first at line 2); "
                           "the later values are used: 'ABCD_GPS'"),
            std::string::npos)
      << l.printed;
  EXPECT_EQ(morvel::site_value(l.banks.sites.epochs, l.banks.sites.room, 1, 1), 2006.0);
  EXPECT_EQ(morvel::site_value(l.banks.sites.epochs, l.banks.sites.room, 2, 1), 1900.0);

  // A version-3 window field left blank (the line ends before it) is no
  // limit: 1900.0 and 2500.0, never 0.
  struct Window {
    std::string window;
    double t1, t2;
  };
  for (const Window& w : {Window{" 1990.0000", 1990.0, 2500.0}, Window{"", 1900.0, 2500.0},
                          Window{"           2020.0000", 1900.0, 2020.0}}) {
    l = load("1\nABCD_GPS\n", header3 + abcd("  0.0000  0.0000  0.0000", " 2005.0000", w.window));
    EXPECT_EQ(morvel::site_value(l.banks.sites.epochs, l.banks.sites.room, 2, 1), w.t1) << w.window;
    EXPECT_EQ(morvel::site_value(l.banks.sites.epochs, l.banks.sites.room, 3, 1), w.t2) << w.window;
  }

  // No site: the apriori file is not read.
  l = load("0\n", "not an apriori file\n");
  EXPECT_EQ(l.glbp(gp::sites), 0);
  EXPECT_EQ(l.glbp(gp::room), 200);
  EXPECT_EQ(l.printed, "");

  // A record of an unlisted site that does not read passes unread.
  l = load("1\nIJKL_GPS\n", header3 + " ZZZZ_GPS this record does not read\n" + ijkl);
  EXPECT_EQ(l.glbp(gp::sites), 1);
}

TEST(Sites, Stops) {
  struct Case {
    const char* name;
    std::string list, net;
    int comode;
    std::string message;
    std::string printed;  // a line printed before the stop
  };
  const Case cases[] = {
      {"missing site", "2\nABCD_GPS\nQRST_GPS\n", header3 + abcd(), 2,
       "in GETPRI 1: 1 of the 2 listed sites have no usable record in n.apr",
       "  Missing site in getpri: QRST_GPS"},
      {"unknown coordinate mode", "1\nABCD_GPS\n", header3 + abcd(), 0, "in GETPRI 1", "GETPRI: unknown comode ="},
      {"bad record of a listed site", "1\nIJKL_GPS\n",
       header3 + " IJKL_GPSIjkl stationS33 30 4x.000000 E151 12  1.000000     45.25000\n", 2,
       " error reading n.apr at line 3: the field of columns 29-37 is not a number: '4x.000000'", ""},
      {"short site list", "3\nABCD_GPS\n", header3 + abcd(), 2,
       " error reading s.lst at line 2: the list ends after 1 of its 3 sites", ""},
      {"count not a number", "x\n", "", 2, " error reading s.lst at line 1", ""},
      // A record one column late would be read as the record of another
      // name: it stops at its line.
      {"record name one column late", "2\nABCD_GPS\nIJKL_GPS\n", header3 + abcd() + " " + ijkl, 2,
       " error reading n.apr at line 4: the site name of columns 2-9 begins in column 3, after a blank in column 2: "
       "a name one column off its field, cut: ' IJKL_GPS'",
       ""},
      // A site line that gives no name stops at its line, not later as a
      // site without a record.
      {"tab in column 1", "2\nABCD_GPS\n\tIJKL_GPS\n", header3 + abcd() + ijkl, 2,
       " error reading s.lst at line 3: a tab stands in column 1 among the words of a site line", ""},
      {"comment word before the name", "2\n#x ABCD_GPS\nIJKL_GPS\n", header3 + abcd() + ijkl, 2,
       " error reading s.lst at line 2: a site line expected, the line is a comment", ""},
      {"blank site line", "2\nABCD_GPS\n\n", header3 + abcd() + ijkl, 2,
       " error reading s.lst at line 3: a site line expected, the line is blank: the list holds fewer sites than "
       "its count",
       ""},
  };
  for (const Case& c : cases) {
    CoutCapture out;
    Loaded l;
    const std::string m = stop_message([&] { read_sites(l, c.list, c.net, c.comode, wgs84, 2005.0); });
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.name << ": " << m;
    if (!c.printed.empty()) {
      EXPECT_NE(out.text().find(c.printed), std::string::npos) << c.name << out.text();
    }
  }
}

// The Jacobians against central differences of the coordinate conversions.
TEST(Sites, JacobiansAgainstDifferences) {
  const klib::Datum& d = intern;
  const double lon = 2.1, lat = -0.6, h = 350.0;
  double x = 0, y = 0, z = 0, nh = 0;
  double la = lat, lo = lon, hh = h;
  klib::geoxyz(d.semi, d.finv, 0, 0, 0, la, lo, hh, x, y, z, 1, nh);
  const auto to_xyz = [&](std::array<double, 3> g) {
    std::array<double, 3> p{};
    double n = 0;
    klib::geoxyz(d.semi, d.finv, 0, 0, 0, g[1], g[0], g[2], p[0], p[1], p[2], 1, n);
    return p;
  };
  const auto to_geo = [&](std::array<double, 3> p) {
    double a = 0, b = 0, c = 0, n = 0;
    klib::geoxyz(d.semi, d.finv, 0, 0, 0, a, b, c, p[0], p[1], p[2], 2, n);
    return std::array<double, 3>{b, a, c};
  };
  // Mode 4: d(X, Y, Z)/d(lon, lat, h), by rows.
  std::array<double, 9> j{};
  morvel::getjac_st(x, y, z, j, 4, d);
  const std::array<double, 3> steps{1e-7, 1e-7, 1e-2};
  for (int col = 0; col < 3; ++col) {
    std::array<double, 3> gp{lon, lat, h}, gm{lon, lat, h};
    gp[static_cast<std::size_t>(col)] += steps[static_cast<std::size_t>(col)];
    gm[static_cast<std::size_t>(col)] -= steps[static_cast<std::size_t>(col)];
    const auto pp = to_xyz(gp), pm = to_xyz(gm);
    for (int row = 0; row < 3; ++row) {
      const double diff = (pp[static_cast<std::size_t>(row)] - pm[static_cast<std::size_t>(row)]) /
                          (2 * steps[static_cast<std::size_t>(col)]);
      EXPECT_NEAR(j[static_cast<std::size_t>(3 * row + col)], diff, 1e-4 * std::max(1.0, std::fabs(diff)))
          << "mode 4 row " << row << " column " << col;
    }
  }
  // Mode 3: d(lon, lat, h)/d(X, Y, Z).
  morvel::getjac_st(lon, lat, h, j, 3, d);
  for (int col = 0; col < 3; ++col) {
    std::array<double, 3> pp{x, y, z}, pm{x, y, z};
    pp[static_cast<std::size_t>(col)] += 1e-2;
    pm[static_cast<std::size_t>(col)] -= 1e-2;
    const auto gp = to_geo(pp), gm = to_geo(pm);
    for (int row = 0; row < 3; ++row) {
      const double diff = (gp[static_cast<std::size_t>(row)] - gm[static_cast<std::size_t>(row)]) / 2e-2;
      EXPECT_NEAR(j[static_cast<std::size_t>(3 * row + col)], diff, 1e-6 * std::max(1e-7, std::fabs(diff)) + 1e-13)
          << "mode 3 row " << row << " column " << col;
    }
  }
  // Mode 10: mode 4 with the lon column over (N + h) cos(lat), the lat column over N + h.
  std::array<double, 9> j4{}, j10{};
  morvel::getjac_st(x, y, z, j4, 4, d);
  morvel::getjac_st(x, y, z, j10, 10, d);
  for (int row = 0; row < 3; ++row) {
    EXPECT_NEAR(j10[static_cast<std::size_t>(3 * row)] * nh * std::cos(lat), j4[static_cast<std::size_t>(3 * row)], 1e-6);
    EXPECT_NEAR(j10[static_cast<std::size_t>(3 * row + 1)] * nh, j4[static_cast<std::size_t>(3 * row + 1)], 1e-6);
    EXPECT_EQ(j10[static_cast<std::size_t>(3 * row + 2)], j4[static_cast<std::size_t>(3 * row + 2)]);
  }
  // Modes 5 and 6 are transposes; mode 9 by hand; mode 7 on the equator at
  // the semi-major axis is the identity.
  std::array<double, 9> j5{}, j6{};
  morvel::getjac_st(lon, lat, h, j5, 5, d);
  morvel::getjac_st(lon, lat, h, j6, 6, d);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(j5[static_cast<std::size_t>(3 * r + c)], j6[static_cast<std::size_t>(3 * c + r)]);
  morvel::getjac_st(lon, 0.5, 2.0, j, 9, d);
  const std::array<double, 9> j9{1.0 / (2.0 * std::cos(0.5)), 0, 0, 0, 0.5, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(j[static_cast<std::size_t>(k)], j9[static_cast<std::size_t>(k)], 1e-15);
  morvel::getjac_st(0.3, 0.0, d.semi, j, 7, d);
  const std::array<double, 9> eye{1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(j[static_cast<std::size_t>(k)], eye[static_cast<std::size_t>(k)], 1e-9);
  // Another mode leaves the matrix.
  j = eye;
  morvel::getjac_st(0.3, 0.0, 1.0, j, 8, d);
  EXPECT_EQ(j, eye);
}

}  // namespace
