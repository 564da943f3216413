// sarnet's polygons: Delaunay triangles of the effective sites, the
// characteristic areas and the grid cells. Expected values from
// tools/gen_polygon_cases.py (scipy.spatial.Delaunay, GeographicLib).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "deform/sarnet/sarnet.hpp"
#include "tests/support/capture.hpp"

namespace {

using sarnet::deg2rad;

// A run whose site table holds `pad` unlisted sites, then the given ones,
// all of them effective but the padding.
sarnet::Run sites_run(const std::vector<double>& lat, const std::vector<double>& lon, int pad = 0) {
  sarnet::Run run;
  for (int k = 0; k < pad; ++k) run.sites.s.push_back(sarnet::Site{});
  for (std::size_t k = 0; k < lat.size(); ++k) {
    sarnet::Site s;
    s.name = std::string("S").append(std::to_string(1000 + k).substr(1)).append("_GPS");
    s.lat = lat[k] * deg2rad;
    s.lon = lon[k] * deg2rad;
    run.sites.s.push_back(s);
    run.opt.effective.push_back(pad + static_cast<int>(k) + 1);
  }
  run.sites.count = static_cast<int>(run.sites.s.size());
  return run;
}

std::set<std::array<int, 3>> triangle_set(const std::vector<int>& corners) {
  std::set<std::array<int, 3>> out;
  for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
    std::array<int, 3> t = {corners[k], corners[k + 1], corners[k + 2]};
    std::sort(t.begin(), t.end());
    out.insert(t);
  }
  return out;
}

TEST(SarnetPolygons, DelaunayKeepsScipysTrianglesAsSiteNumbers) {
  const std::vector<double> lat = {34.10, 34.35, 34.62, 34.05, 34.80, 34.48, 34.20,
                                   34.95, 34.71, 34.33, 34.58, 34.12, 34.88, 34.40};
  const std::vector<double> lon = {241.20, 241.55, 241.30, 241.90, 241.75, 242.10, 242.35,
                                   242.05, 242.50, 242.80, 242.65, 242.60, 241.40, 241.05};
  // scipy, points counted from 1; every one of circumradius <= 1 whose
  // circumcircle reaches no enclosing corner must be kept
  const std::vector<std::array<int, 3>> must = {
      {1, 2, 4}, {1, 2, 14}, {2, 3, 5},  {2, 3, 14}, {2, 4, 6},  {2, 5, 6},  {3, 5, 13},  {3, 13, 14}, {4, 6, 7},
      {4, 7, 12}, {5, 6, 8}, {5, 8, 13}, {6, 7, 11}, {6, 8, 9}, {6, 9, 11}, {7, 10, 11}, {7, 10, 12}};
  sarnet::Run run = sites_run(lat, lon, 2);  // site k is point k - 2
  testsupport::CoutCapture cap;
  sarnet::delaunay(run);
  std::set<std::array<int, 3>> expect;
  for (auto t : must) expect.insert({t[0] + 2, t[1] + 2, t[2] + 2});
  EXPECT_EQ(triangle_set(run.poly.corners), expect);
  EXPECT_EQ(run.poly.counts, std::vector<int>(must.size(), 3));

  std::vector<int> tri;
  int ntri = 0;
  sarnet::delaunay1(run, tri, ntri);
  EXPECT_EQ(ntri, static_cast<int>(must.size()));
  EXPECT_EQ(triangle_set(tri), expect);
}

TEST(SarnetPolygons, SmallAndDegenerateSets) {
  testsupport::CoutCapture cap;
  // three sites: one triangle
  sarnet::Run three = sites_run({34.0, 34.1, 34.05}, {241.0, 241.0, 241.1});
  sarnet::delaunay(three);
  EXPECT_EQ(three.poly.counts.size(), 1u);
  // four sites on one circle about (34.5, 242.0): two triangles
  sarnet::Run four = sites_run({34.6, 34.5, 34.4, 34.5}, {242.0, 242.1 / 1.0, 242.0, 241.9});
  sarnet::delaunay(four);
  EXPECT_EQ(four.poly.counts.size(), 2u);
  // a site on an earlier site's position is skipped; all on one spot: no triangle
  sarnet::Run twice = sites_run({34.0, 34.1, 34.0, 34.05}, {241.0, 241.0, 241.0, 241.1});
  sarnet::delaunay(twice);
  EXPECT_EQ(twice.poly.counts.size(), 1u);
  sarnet::Run spot = sites_run({34.0, 34.0, 34.0}, {241.0, 241.0, 241.0});
  sarnet::delaunay(spot);
  EXPECT_TRUE(spot.poly.counts.empty());
  // collinear sites: no triangle, no NaN, no hang
  sarnet::Run line = sites_run({34.0, 34.1, 34.2, 34.3}, {241.0, 241.0, 241.0, 241.0});
  sarnet::delaunay(line);
  EXPECT_TRUE(line.poly.counts.empty());
}

TEST(SarnetPolygons, FifteenThousandPointsAcceptedOneMoreStopped) {
  // n + 3 points: 15000 is the capacity. The refused set stops before any
  // work; the accepted one is a jittered grid.
  auto grid = [](int n) {
    std::vector<double> lat, lon;
    for (int k = 0; k < n; ++k) {
      lat.push_back(30.0 + 0.01 * (k / 130) + 1e-5 * (k % 7));
      lon.push_back(240.0 + 0.01 * (k % 130) + 1e-5 * (k % 11));
    }
    return sites_run(lat, lon);
  };
  sarnet::Run over = grid(14998);
  testsupport::CoutCapture cap;
  EXPECT_EQ(testsupport::stop_message([&] { sarnet::delaunay(over); }), " in DELAUNAY");
  EXPECT_NE(cap.text().find(" DELAUNAY: n, maxpnt        15001       15000"), std::string::npos) << cap.text();
  std::vector<int> tri;
  int ntri = 0;
  EXPECT_EQ(testsupport::stop_message([&] { sarnet::delaunay1(over, tri, ntri); }), " in DELAUNAY1");
  sarnet::Run full = grid(14997);
  sarnet::delaunay(full);
  EXPECT_GT(full.poly.counts.size(), 20000u);
}

TEST(SarnetPolygons, CharacteristicAreasFromGeodesicSides) {
  sarnet::Run run = sites_run({34.0, 34.3, 34.5, 33.8}, {241.0, 241.4, 240.9, 241.5});
  const std::vector<int> tri = {1, 2, 3, 1, 2, 4};
  sarnet::chara_area(2, tri, 1, run);
  // a quarter of each touching triangle's area (Heron on GeographicLib sides)
  const double expect[4] = {588203984.336142, 588203984.336142, 293600018.628403, 294603965.707739};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(run.chara.area[static_cast<std::size_t>(k)], expect[k], 1e-10 * expect[k]) << k;
  EXPECT_EQ(run.chara.ntri, (std::vector<int>{2, 2, 1, 1}));
}

TEST(SarnetPolygons, AreaWeightsAboveThreeHundredSitesCarryOn) {
  // 301 sites, one triangle: the three corners share the largest area A/4,
  // so e = A/16 and each weight is exp(4) / (3 exp(4) / 301) = 301/3.
  std::vector<double> lat(301, 10.0), lon(301);
  for (int k = 0; k < 301; ++k) lon[static_cast<std::size_t>(k)] = 200.0 + 0.1 * k;
  lat[1] = 10.2;
  sarnet::Run run = sites_run(lat, lon);
  const std::vector<int> tri = {1, 2, 3};
  testsupport::CoutCapture cap;
  sarnet::chara_area(1, tri, 2, run);  // does not stop
  EXPECT_EQ(cap.text(), " S000_GPS   100.33333\n S001_GPS   100.33333\n S002_GPS   100.33333\n");
}

TEST(SarnetPolygons, GridCellsHoldTheSitesWithinTheRadius) {
  // Node (34.0, 242.0); sites 0.05 and 0.1 degrees of latitude away
  // (5.566 and 11.13 km on the 6378.2064 km sphere).
  sarnet::Run run = sites_run({34.05, 33.95, 34.0, 34.1, 35.0}, {242.0, 242.0, 242.0, 242.0, 242.0});
  run.grid.nx = 2;
  run.grid.ny = 1;
  run.grid.lon0 = -118.0;  // 242.0 and 243.0 after adding 360
  run.grid.dlon = 1.0;
  run.grid.lat0 = 34.0;
  run.grid.dlat = 1.0;
  run.grid.radius = 6.0;
  run.chara.mini_site = 3;
  sarnet::set_grid(run);
  ASSERT_EQ(run.poly.counts, std::vector<int>{3});
  EXPECT_EQ(run.poly.corners, (std::vector<int>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(run.grid.node_lon[0], 242.0);
  run.grid.radius = 11.2;
  run.chara.mini_site = 5;
  sarnet::set_grid(run);
  EXPECT_TRUE(run.poly.counts.empty());
  run.chara.mini_site = 4;
  sarnet::set_grid(run);
  EXPECT_EQ(run.poly.counts, std::vector<int>{4});
}

}  // namespace
