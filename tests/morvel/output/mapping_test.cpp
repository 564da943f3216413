// morvel's mapping rows: velocity map and time-series rows of geocentric
// triples (turned to east, north, up) and local triples (as they stand), the
// relative and absolute offsets, the job header lines and the sigma limit.
// Expected rows are hand values: at latitude 0 the local axes are the
// Cartesian ones permuted (longitude 0: east = Y, north = Z, up = X;
// longitude 90: east = -X, north = Z, up = Y).
#include "morvel/output/mapping.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/morvel/output/result_world.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::HandParam;
using testsupport::ResultWorld;

using testsupport::lines_of;

// Sites AAAA (0 N, 0 E), BBBB (0 N, 90 E), CCCC (60 N, 10 E). first: the
// type of each site's first component (1 coordinates, 7 velocities); CCCC
// holds the local kind (4 or 10).
ResultWorld world(int first) {
  ResultWorld w;
  w.set_sites({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, {{0.0, 0.0, 0.0}, {0.0, 90.0, 0.0}, {60.0, 10.0, 0.0}});
  std::vector<HandParam> pl;
  const char* comp[3] = {"X", "Y", "Z"};
  for (const char* s : {"AAAA_GPS", "BBBB_GPS"})
    for (int k = 0; k < 3; ++k) pl.push_back({std::string(s) + " " + comp[k], first + k});
  for (int k = 0; k < 3; ++k) pl.push_back({std::string("CCCC_GPS ") + "ENU"[k], first + 3 + k});
  std::vector<double> apr(9, 0.0);
  if (first == 1) {
    apr = {6378137.0, 0.0, 0.0, 0.0, 6378137.0, 0.0, 10.0 * 0.017453292519943295, 60.0 * 0.017453292519943295, 5.0};
  }
  w.set_params(pl, apr, {});
  w.qob.name = {"first.qob", "second.qob"};
  w.n_effective = 100;
  w.chi2 = 50.0;
  // Both geocentric sites: X, Y, Z (mm/yr or mm) 1, 2, 3; variances 1, 4, 9
  // mm^2, cov(X, Y) 0.5, cov(Y, Z) 1.2.
  for (int s = 0; s < 2; ++s) {
    const int b = 3 * s;
    w.cov(b + 1, b + 1) = 1e-6;
    w.cov(b + 2, b + 2) = 4e-6;
    w.cov(b + 3, b + 3) = 9e-6;
    w.cov(b + 1, b + 2) = 0.5e-6;
    w.cov(b + 2, b + 3) = 1.2e-6;
  }
  // The local site: variances 4, 1 and 0 (east, north, up).
  w.cov(7, 7) = 4e-6;
  w.cov(8, 8) = 1e-6;
  return w;
}

TEST(WrtMap, VelocityMap) {
  ResultWorld w = world(7);
  const double v[9] = {0.001, 0.002, 0.003, 0.001, 0.002, 0.003, 0.004, 0.005, 0.006};
  for (int k = 1; k <= 9; ++k) klib::at1(w.active.x, k) = v[k - 1];
  std::ostringstream os, log;
  morvel::wrt_map(w.tables(), os, 1, false, 1, 2005.5, 1, log);
  const auto l = lines_of(os.str());
  ASSERT_EQ(l.size(), 4u) << os.str();
  EXPECT_EQ(log.str(), "  write mapping file ...\n");
  EXPECT_EQ(l[0], "*    lon      lat       Ve       Vn       Se       Sn     Ren       Vu       Su     Reu     Rnu      "
                  "site");
  EXPECT_EQ(l[1], "    0.0000   0.0000    2.000    3.000    2.000    3.000  0.2000    1.000    1.000  0.2500  0.0000  "
                  "AAAA_GPS");
  EXPECT_EQ(l[2], "   90.0000   0.0000   -1.000    3.000    1.000    3.000  0.0000    2.000    2.000 -0.2500  0.2000  "
                  "BBBB_GPS");
  // As it stands; a zero variance gives zero correlations.
  EXPECT_EQ(l[3], "   10.0000  60.0000    4.000    5.000    2.000    1.000  0.0000    6.000    0.000  0.0000  0.0000  "
                  "CCCC_GPS");
}

TEST(WrtMap, TimeSeriesRowsRelativeAndAbsolute) {
  struct Case {
    bool relative;
    int n_files;
    std::vector<std::string> expect;
  };
  // Apriori velocity of AAAA: X, Y, Z 10, 20, 30 mm/yr; 5 years after the
  // reference epoch; estimated offset X, Y, Z 1, 2, 3 mm from that motion.
  const Case cases[] = {
      {true, 1,
       {"* file=first.qob  obs:   100   chi(n) per obs:      0.500000",
        " 2005.00000000     2.00     3.00     2.00     3.00  0.2000     1.00     1.00  0.2500  0.0000  AAAA_GPS    "
        "0.0000   0.0000"}},
      {false, 2,
       {"* combining    2   files.  total qobs:   100   chi(n) per obs:      0.500000",
        " 2005.00000000   102.00   153.00     2.00     3.00  0.2000    51.00     1.00  0.2500  0.0000  AAAA_GPS    "
        "0.0000   0.0000"}},
  };
  for (const Case& c : cases) {
    ResultWorld w = world(1);
    for (int k = 1; k <= 3; ++k) {
      morvel::site_value(w.sites.vel_xyz, w.sites.room, k, 1) = 0.01 * k;
      klib::at1(w.active.x, k) = klib::at1(w.params.apr, k) + 5.0 * 0.01 * k + 0.001 * k;
    }
    // BBBB far too uncertain east (X at 90 E): left out.
    w.cov(4, 4) = 49.99 * 49.99;
    // CCCC local: east arc 8 mm (4 mm on the ground at 60 N), north 5 mm, up 6 mm.
    klib::at1(w.active.x, 7) = 6378137.0 * klib::at1(w.params.apr, 7) + 0.008;
    klib::at1(w.active.x, 8) = 6378137.0 * klib::at1(w.params.apr, 8) + 0.005;
    klib::at1(w.active.x, 9) = klib::at1(w.params.apr, 9) + 0.006;
    std::ostringstream os, log;
    morvel::wrt_map(w.tables(), os, 2, c.relative, 1, 2005.0, c.n_files, log);
    const auto l = lines_of(os.str());
    ASSERT_EQ(l.size(), 5u) << os.str();
    EXPECT_EQ(l[0], std::string(100, '*'));
    EXPECT_EQ(l[1], c.expect[0]);
    EXPECT_EQ(l[2], "*   time           E        N        Se       Sn      Ren      U        Su      Reu     Rnu     site"
                    "      long     lati");
    EXPECT_EQ(l[3], c.expect[1]);
    // The local site: the east arc in metres on the parallel, times
    // (N + h) cos(lat) / a = 0.50126 at 60 N (4.010 mm), its sigma too (2 mm
    // x 0.50126); the north arc on the meridian, times (M + h) / a = 1.00083
    // (5.004 mm).
    EXPECT_EQ(l[4].substr(0, 67), " 2005.00000000     4.01     5.00     1.00     1.00  0.0000     6.00");
  }
}

TEST(WrtMap, SigmaLimitOfTimeSeriesRows) {
  struct Case {
    double se, sn, su;  // metres
    bool written;
  };
  const Case cases[] = {
      {49.99, 1.0, 1.0, false}, {1.0, 49.9901, 1.0, false}, {1.0, 49.9899, 1.0, true}, {1.0, 1.0, 49.99, true},
      {1.0, 1.0, 49.991, false}, {49.98, 1.0, 1.0, true},
  };
  for (const Case& c : cases) {
    ResultWorld w;
    w.set_sites({"DDDD_GPS"}, {{0.0, 0.0, 0.0}});
    w.set_params({{"DDDD_GPS E", 4}, {"DDDD_GPS N", 5}, {"DDDD_GPS U", 6}}, {}, {});
    // The limit holds for metres on the ground: at the equator the east arc
    // is on the radius a, the north arc on the meridian radius a (1 - e^2)
    // (north near the limit, the metres rounded from the arc).
    const double north_arc = 1.0 / (1.0 - klib::Datum().e2());
    w.cov(1, 1) = c.se * c.se;
    w.cov(2, 2) = c.sn * north_arc * c.sn * north_arc;
    w.cov(3, 3) = c.su * c.su;
    std::ostringstream os, log;
    morvel::wrt_map(w.tables(), os, 2, true, 1, 2001.0, 1, log);
    EXPECT_EQ(lines_of(os.str()).size(), c.written ? 4u : 3u) << c.se << " " << c.sn << " " << c.su;
  }
}

TEST(WrtMap, EachMapTakesItsOwnKind) {
  // A site with only velocities is not in the time-series rows; one with
  // only coordinates not in the velocity map.
  ResultWorld w = world(7);
  std::ostringstream a, b, log;
  morvel::wrt_map(w.tables(), a, 2, true, 1, 2001.0, 1, log);
  EXPECT_EQ(lines_of(a.str()).size(), 3u);
  w = world(1);
  morvel::wrt_map(w.tables(), b, 1, false, 1, 2001.0, 1, log);
  EXPECT_EQ(lines_of(b.str()).size(), 1u);
}

}  // namespace
