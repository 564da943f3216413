// The triangulation core: small hand cases, degenerate site sets, the
// capacities, and a random set against scipy.spatial.Delaunay.
#include "lib/delaunay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using Tri = std::array<int, 3>;
constexpr double d2r = std::numbers::pi / 180.0;

// The limits most cases here run under. The first number includes three places beyond the sites:
// with the flag false the count is reported without them, so 9003 shows up as 9000 in the capacity
// test below.
klib::DelaunayLimits kord_limits() {
  return {9003, 18001, 3000, " DELAUNAY: gdsit, maxpnt ", " in DELAUNAY", false, "DELAUNAY"};
}

// Takes degrees and stores radians. The order of the add calls fixes the site numbers, counted
// from 1, that the expected triangles use.
struct Sites {
  std::vector<double> lat, lon;  // radians
  void add(double la_deg, double lo_deg) {
    lat.push_back(la_deg * d2r);
    lon.push_back(lo_deg * d2r);
  }
};

// Triangulates the sites and hands back the log text when asked. The text is copied after
// triangulate returns, so a run that stops never fills log_text; the capacity test therefore calls
// triangulate with its own stream.
std::vector<Tri> run(const Sites& s, std::string* log_text = nullptr, const klib::DelaunayLimits& lim = kord_limits(),
                     std::span<const std::string> names = {}) {
  std::ostringstream log;
  auto t = klib::triangulate(s.lat, s.lon, lim, log, names);
  if (log_text) *log_text = log.str();
  return t;
}

TEST(Delaunay, ThreeSitesMakeOneTriangle) {
  Sites s;
  s.add(34.5, -117.0);
  s.add(34.0, -118.0);
  s.add(35.0, -118.2);
  std::string log;
  EXPECT_EQ(run(s, &log), (std::vector<Tri>{{1, 2, 3}}));
  EXPECT_EQ(log, "");
}

TEST(Delaunay, ThinHullTriangleIsNotKept) {
  // Three nearly collinear sites: the circumradius far exceeds the extent.
  Sites s;
  // In degrees of arc the set is about 0.83 long and bends by about 0.02 / 0.41 = 0.048 rad at
  // site 2, so the circumradius is near 0.83 / (2 * 0.048) = 8.6, some ten times the extent.
  s.add(34.0, -118.0);
  s.add(34.0, -117.5);
  s.add(34.02, -117.0);
  EXPECT_TRUE(run(s).empty());
}

TEST(Delaunay, FourConcyclicSitesGiveTwoTriangles) {
  // The unit square, exact in floating point. Inserted A B C D round the
  // circle, D lies on the circle of ABC and counts as inside: ABC is removed
  // and the diagonal is BD (were D outside, ABC would stay: diagonal AC).
  const std::vector<double> x{0, 1, 1, 0}, y{0, 0, 1, 1};
  std::ostringstream log;
  // The plane entry point takes the corners as they are; going through degrees and radians would
  // round them and leave the diagonal to chance.
  auto t = klib::triangulate_plane(x, y, kord_limits(), log);
  // Sorting makes the order of the triangles irrelevant, but the corner order within a triple
  // still has to match.
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (std::vector<Tri>{{1, 2, 4}, {2, 3, 4}}));
}

TEST(Delaunay, SquareOfSitesInOtherOrder) {
  // The same corners in the order A C B D: whichever diagonal the rounding
  // picks, two triangles cover the four sites.
  Sites s;
  s.add(34.0, -118.5);
  s.add(35.0, -117.5);
  s.add(34.0, -117.5);
  s.add(35.0, -118.5);
  auto t = run(s);
  ASSERT_EQ(t.size(), 2u);
  std::set<int> used;
  // Two triangles name six corners; the set folds the two on the shared diagonal, leaving four if
  // no site was left out.
  for (const auto& tr : t) used.insert(tr.begin(), tr.end());
  EXPECT_EQ(used, (std::set<int>{1, 2, 3, 4}));
}

TEST(Delaunay, SiteOnAnEarlierPositionIsSkipped) {
  Sites s;
  s.add(34.5, -117.0);
  s.add(34.0, -118.0);
  s.add(34.5, -117.0);  // on site 1
  s.add(35.0, -118.2);
  const std::vector<std::string> names{"AAAA_GPS", "BBBB_GPS", "CCCC_GPS", "DDDD_GPS"};
  std::string log;
  // The skipped site keeps its number: the last site is still 4, not 3.
  EXPECT_EQ(run(s, &log, kord_limits(), names), (std::vector<Tri>{{1, 2, 4}}));
  EXPECT_EQ(log, " DELAUNAY: site CCCC_GPS lies on the position of site AAAA_GPS: skipped\n");
}

TEST(Delaunay, DegenerateSetsGiveNoTriangleAndNoFault) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 2>> sites;
    std::size_t triangles;
    const char* log;
  };
  // In the last case site 4 joins both halves of the meridian, giving 1-2-4 and 2-3-4. Collinear
  // sites yield nothing silently, while coincident ones get a single line for the whole set.
  const Case cases[] = {
      {"all on one position", {{34, -118}, {34, -118}, {34, -118}}, 0,
       " DELAUNAY: all sites lie on one position: no triangle\n"},
      {"on one meridian", {{34, -118}, {34.5, -118}, {35, -118}, {36, -118}}, 0, ""},
      {"three on a meridian and one beside", {{34, -118}, {34.5, -118}, {35, -118}, {34.5, -117.5}}, 2, ""},
  };
  for (const auto& c : cases) {
    Sites s;
    for (const auto& p : c.sites) s.add(p[0], p[1]);
    std::string log;
    const auto t = run(s, &log);
    EXPECT_EQ(t.size(), c.triangles) << c.what;
    EXPECT_EQ(log, c.log) << c.what;
  }
}

TEST(Delaunay, CapacitiesStopTheRun) {
  struct Case {
    const char* what;
    klib::DelaunayLimits lim;
    int n;
    bool stops;
    const char* out;   // log text
    const char* stop;  // stop text
  };
  // With the flag true the three corners count as points: 7 sites make 10 and fit a limit of 10, 8
  // make 11 and stop. The last two cases leave ample room for points, so that the edge or triangle
  // limit is the one reached.
  const Case cases[] = {
      {"kord's count", kord_limits(), 9001, true, "  DELAUNAY: gdsit, maxpnt         9001        9000\n", " in DELAUNAY"},
      {"counted with the corners", {15000, 30001, 15000, " DELAUNAY: n, maxpnt ", " in DELAUNAY", true}, 14998, true,
       "  DELAUNAY: n, maxpnt        15001       15000\n", " in DELAUNAY"},
      {"just fits", {10, 15, 10, " DELAUNAY: n, maxpnt ", " in DELAUNAY", true}, 7, false, "", ""},
      {"one point too many", {10, 15, 10, " DELAUNAY: n, maxpnt ", " in DELAUNAY", true}, 8, true,
       "  DELAUNAY: n, maxpnt           11          10\n", " in DELAUNAY"},
      {"edge list", {100, 201, 3, "x", "y"}, 12, true, "",
       " table DELAUNAY edge list is full: it holds at most 3 edges per insertion"},
      {"triangle slots", {100, 10, 100, "x", "y"}, 12, true, "",
       " table DELAUNAY triangles is full: it holds at most 10 triangles"},
  };
  for (const auto& c : cases) {
    Sites s;
    // The remainders spread the sites over a grid and the small drift keeps them distinct: k = 0
    // and k = 35 share both remainders but lie 0.35 degrees of latitude apart.
    for (int k = 0; k < c.n; ++k) s.add(34.0 + 0.37 * (k % 7) + 0.01 * k, -118.0 + 0.23 * (k % 5) + 0.013 * k);
    std::ostringstream log;
    if (c.stops) {
      const std::string msg = testsupport::stop_message([&] { klib::triangulate(s.lat, s.lon, c.lim, log); });
      EXPECT_EQ(msg, c.stop) << c.what;
    } else {
      EXPECT_FALSE(klib::triangulate(s.lat, s.lon, c.lim, log).empty()) << c.what;
    }
    // The stream lives outside the call that stops, so whatever was logged before the stop can
    // still be compared.
    EXPECT_EQ(log.str(), c.out) << c.what;
  }
}

TEST(Delaunay, RandomSitesAgreeWithScipy) {
  std::ifstream in(testsupport::test_dir().string() + "/lib/data/delaunay_cases.txt");
  ASSERT_TRUE(in) << "delaunay_cases.txt";
  std::string line, word;
  Sites s;
  // A triangle flagged nonzero in the data goes to may_miss: it is accepted if found and not
  // demanded if absent.
  std::set<Tri> expected, may_miss;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    if (line.starts_with("sites")) {
      ls >> word >> n;
      // The counted lines are read here without the skip above, so a comment or blank line inside
      // a block would be taken as data.
      for (int k = 0; k < n && std::getline(in, line); ++k) {
        std::istringstream ps(line);
        double la = 0, lo = 0;
        ps >> la >> lo;
        s.add(la, lo);
      }
    } else if (line.starts_with("triangles")) {
      int m = 0;
      ls >> word >> m;
      for (int k = 0; k < m && std::getline(in, line); ++k) {
        std::istringstream ts(line);
        Tri t{};
        int flag = 0;
        ts >> t[0] >> t[1] >> t[2] >> flag;
        (flag ? may_miss : expected).insert(t);
      }
    }
  }
  ASSERT_EQ(static_cast<int>(s.lat.size()), n);
  // Guards against an empty pass: with no expected triangles the last loop would check nothing.
  ASSERT_GT(expected.size(), 30u);
  const auto got = run(s);
  // The set drops repeats, so a size below that of got reveals a duplicate. The two loops then
  // check both directions: nothing unknown was produced, and nothing required is missing.
  std::set<Tri> got_set(got.begin(), got.end());
  EXPECT_EQ(got_set.size(), got.size()) << "a triangle written twice";
  for (const auto& t : got) EXPECT_TRUE(expected.count(t) || may_miss.count(t)) << t[0] << " " << t[1] << " " << t[2];
  for (const auto& t : expected) EXPECT_TRUE(got_set.count(t)) << "missing " << t[0] << " " << t[1] << " " << t[2];
}

}  // namespace
