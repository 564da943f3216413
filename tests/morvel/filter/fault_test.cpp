// Fault-slip terms: the geometry against the two-dimensional screw
// dislocation, the reach cut, the point source against the rectangle far
// away, the factors of slip and rate kinds, the transition entries against
// the design partials, and the stops.
#include "morvel/filter/fault.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

using Geometry = std::array<double, 10>;

// Sites and fault parameters set by hand; every fault parameter is active and
// touched unless a test changes it.
struct Job {
  morvel::Sites sites;
  morvel::Params params;
  morvel::Faults faults;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  klib::Datum datum;

  // Sites by geodetic latitude and longitude (degrees) at height 0.
  void add_sites(const std::vector<std::array<double, 2>>& latlon) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < latlon.size(); ++i) {
      std::string n = "S";
      n += std::to_string(100 + i);
      names.push_back(n);
    }
    sites = testsupport::hand_sites(names);
    for (int s = 1; s <= static_cast<int>(latlon.size()); ++s) {
      double lat = latlon[static_cast<std::size_t>(s - 1)][0] * klib::deg2rad;
      double lon = latlon[static_cast<std::size_t>(s - 1)][1] * klib::deg2rad, h = 0.0, nh = 0.0;
      morvel::site_value(sites.geo, sites.room, 1, s) = lon;
      morvel::site_value(sites.geo, sites.room, 2, s) = lat;
      klib::geoxyz(datum.semi, datum.finv, 0, 0, 0, lat, lon, h, morvel::site_value(sites.xyz, sites.room, 1, s),
                   morvel::site_value(sites.xyz, sites.room, 2, s), morvel::site_value(sites.xyz, sites.room, 3, s),
                   1, nh);
    }
  }
  // One fault parameter per entry, listed from 1 on.
  void add_faults(const std::vector<testsupport::HandParam>& list, const std::vector<Geometry>& geo,
                  const std::vector<int>& codes) {
    params = testsupport::hand_params(list);
    params.fault = codes;
    for (const Geometry& g : geo) faults.geometry.insert(faults.geometry.end(), g.begin(), g.end());
    const int n = static_cast<int>(list.size());
    active.param.clear();
    active.index.assign(static_cast<std::size_t>(n), 0);
    active.touched.clear();
    for (int p = 1; p <= n; ++p) {
      active.param.push_back(p);
      active.index[static_cast<std::size_t>(p - 1)] = p;
      active.touched.push_back(p);
    }
    categ(morvel::cat::faults) = n;
    categ_s(morvel::cat::faults) = 1;
  }
  morvel::FaultTables tables() const {
    return {params, active, categ, categ_s, faults, sites, datum, 2000.0};
  }
};

// Vertical strike-slip faults of about 9,000 km given by their two end
// points, slipping below a locking depth of 10 km down to 30,000 km: one
// along the equator (strike east), one along a meridian (strike north). Near
// the middle such a fault is a long screw dislocation: the displacement along
// the strike at distance y to the left of the trace is -(1/pi) atan(y/D) per
// unit slip (left-lateral: the left side moves backwards). The strike and
// left directions are those of the horizontal plane at the first end point,
// turned into Cartesian vectors here.
TEST(FaultGeometry, LongStrikeSlipFaultIsAScrewDislocation) {
  constexpr double lock_km = 10.0, D = 1000.0 * lock_km;
  struct Case {
    double lat0, lon0, lat1, lon1, strike_deg;
    double mid_lat, mid_lon, step_lat, step_lon;  // sites: middle + k step (degrees per km)
  };
  const Case cases[] = {{0, 0, 0, 80, 90, 0, 40, 1 / 110.6, 0},
                        {-40, 30, 40, 30, 0, 0, 30, 0, 1 / 111.3}};
  for (const Case& c : cases) {
    Job job;
    std::vector<std::array<double, 2>> where;
    for (double y : {2.0, 5.0, 10.0, 20.0})
      for (double side : {1.0, -1.0})
        where.push_back({c.mid_lat + side * y * c.step_lat, c.mid_lon + side * y * c.step_lon});
    job.add_sites(where);
    job.add_faults({{"FAULT_A", 74, 2, 1990.0, 2100.0}}, {{c.lat0, c.lon0, c.lat1, c.lon1, lock_km, 90, 0, 0, 0, 0}},
                   {-7});
    const morvel::FaultTables ft = job.tables();
    const double lat0 = c.lat0 * klib::deg2rad, lon0 = c.lon0 * klib::deg2rad, sg = c.strike_deg * klib::deg2rad;
    std::array<double, 3> ref{}, along{}, left{};
    double h = 0.0, nh = 0.0, la = lat0, lo = lon0;
    klib::geoxyz(job.datum.semi, job.datum.finv, 0, 0, 0, la, lo, h, ref[0], ref[1], ref[2], 1, nh);
    klib::sph_ca(lat0, lon0, std::sin(sg), std::cos(sg), 0, along[0], along[1], along[2], 1);
    klib::sph_ca(lat0, lon0, -std::cos(sg), std::sin(sg), 0, left[0], left[1], left[2], 1);
    const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
      return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    for (int s = 1; s <= static_cast<int>(where.size()); ++s) {
      morvel::FaultDisplacement u;
      ASSERT_TRUE(morvel::fault_displacement(ft, s, 1, u));
      std::array<double, 3> d{};
      for (int m = 1; m <= 3; ++m)
        klib::at1(d, m) = morvel::site_value(job.sites.xyz, job.sites.room, m, s) - klib::at1(ref, m);
      const double y = dot(d, left);
      const double expect = -std::atan(y / D) / std::numbers::pi;
      EXPECT_NEAR(dot(u.xyz, along), expect, 0.02 * std::abs(expect)) << "strike " << c.strike_deg << " y = " << y;
      // No motion across the strike on a vertical strike-slip fault.
      EXPECT_LT(std::abs(dot(u.xyz, left)), 0.02 * std::abs(expect)) << "strike " << c.strike_deg << " y = " << y;
      if (s % 2 == 0) {
        morvel::FaultDisplacement v;
        ASSERT_TRUE(morvel::fault_displacement(ft, s - 1, 1, v));
        EXPECT_NEAR(dot(u.xyz, along), -dot(v.xyz, along), 1e-3 * std::abs(expect)) << "antisymmetric, y = " << y;
      }
    }
  }
}

// The same small fault given by its upper-edge start (n_f = 1) and by the
// middle of its upper edge (n_f = 2, the point moved half the length along
// the strike, north) gives the same displacement; and a point source with the
// fault's area at its centre approaches the rectangle far from it.
TEST(FaultGeometry, ReferencePointsAndPointSource) {
  Job job;
  const double len_km = 2.0, wid_km = 1.5, north_deg = 0.5 * len_km / 110.574;  // metres per degree at 0
  job.add_sites({{0.3, 0.2}, {-0.2, 0.05}, {1.0, 1.2}});
  job.add_faults({{"START", 74, 2}, {"MIDDLE", 74, 2}, {"POINT", 71, 2}},
                 {{0, 0, 5, len_km, wid_km, 0, 60, 30, 0, 0},
                  {north_deg, 0, 5, len_km, wid_km, 0, 60, 30, 0, 0},
                  {0, 0, 5, len_km, wid_km, 0, 60, 30, 0, 0}},
                 {1, 2, 1});
  const morvel::FaultTables ft = job.tables();
  for (int s = 1; s <= 3; ++s) {
    morvel::FaultDisplacement a, b, c;
    ASSERT_TRUE(morvel::fault_displacement(ft, s, 1, a));
    ASSERT_TRUE(morvel::fault_displacement(ft, s, 2, b));
    ASSERT_TRUE(morvel::fault_displacement(ft, s, 3, c));
    const double size = std::hypot(a.enu[0], a.enu[1], a.enu[2]);
    ASSERT_GT(size, 0.0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a.enu[k], b.enu[k], 2e-3 * size) << "site " << s;
    if (s == 3) {  // about 170 km away: the point source within 1 %
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(c.enu[k], a.enu[k], 0.01 * size) << "component " << k;
    }
  }
}

// Sites exactly 8,000,000 m from the reference point still get their
// displacement; one metre farther they get none.
TEST(FaultGeometry, ReachCut) {
  Job job;
  job.add_sites({{0, 10}, {0, 10}});
  // Reference point at latitude 0, longitude 0: Cartesian (a, 0, 0) exactly.
  morvel::site_value(job.sites.xyz, job.sites.room, 1, 1) = job.datum.semi;
  morvel::site_value(job.sites.xyz, job.sites.room, 2, 1) = morvel::fault_reach;
  morvel::site_value(job.sites.xyz, job.sites.room, 3, 1) = 0.0;
  morvel::site_value(job.sites.xyz, job.sites.room, 1, 2) = job.datum.semi;
  morvel::site_value(job.sites.xyz, job.sites.room, 2, 2) = morvel::fault_reach + 1.0;
  morvel::site_value(job.sites.xyz, job.sites.room, 3, 2) = 0.0;
  job.add_faults({{"FAULT_A", 80, 2}}, {{0, 0, 0, 100, 20, 45, 30, 90, 0, 0}}, {0});
  const morvel::FaultTables ft = job.tables();
  morvel::FaultDisplacement u;
  EXPECT_TRUE(morvel::fault_displacement(ft, 1, 1, u));
  EXPECT_NE(morvel::fault_ptl(ft, 1, 1, 2, 1.0), 0.0);
  EXPECT_FALSE(morvel::fault_displacement(ft, 2, 1, u));
  for (int code : {1, 2, 3, 4, 5, 6, 80, 81, 82}) EXPECT_EQ(morvel::fault_ptl(ft, 2, 1, code, 1.0), 0.0);
  morvel::IndexRows rows;
  rows.num.push_back(0);
  morvel::fault_partial(ft, 2, 1, 1, 0.5, rows);
  EXPECT_EQ(rows.num[0], 0);
  morvel::fault_partial(ft, 1, 1, 2, 0.5, rows);
  EXPECT_EQ(rows.num[0], 1);
}

// A slip fault (74) and a rate fault (80) of the same geometry, from 2003.
struct KindsJob : Job {
  KindsJob() {
    add_sites({{34.2, 241.5}, {33.9, 242.3}});
    const Geometry g = {34.0, -118.5, 2, 30, 15, 290, 40, 100, 0, 0};
    add_faults({{"SLIP", 74, 2, 2003.0, 2100.0}, {"RATE", 80, 2, 2003.0, 2010.0}}, {g, g}, {5, 5});
  }
};

// Codes: 1-3 Cartesian, 4 east / cos(latitude), 5 north, 6 up, 80-82 east,
// north, up; rates scale with t, slips count from t1 on.
TEST(FaultPtl, ComponentCodesAndFactors) {
  KindsJob job;
  const morvel::FaultTables ft = job.tables();
  for (int s = 1; s <= 2; ++s) {
    morvel::FaultDisplacement u;
    ASSERT_TRUE(morvel::fault_displacement(ft, s, 1, u));
    const double lat = morvel::site_value(job.sites.geo, job.sites.room, 2, s);
    const double t = 4.0;  // 2004
    const std::vector<std::pair<int, double>> expect = {
        {1, u.xyz[0]}, {2, u.xyz[1]}, {3, u.xyz[2]}, {4, u.enu[0] / std::cos(lat)}, {5, u.enu[1]},
        {6, u.enu[2]}, {80, u.enu[0]}, {81, u.enu[1]}, {82, u.enu[2]}, {7, 0.0}, {83, 0.0}};
    for (const auto& [code, v] : expect) {
      EXPECT_DOUBLE_EQ(morvel::fault_ptl(ft, s, 1, code, t), v) << "code " << code;
      EXPECT_DOUBLE_EQ(morvel::fault_ptl(ft, s, 2, code, t), t * v) << "code " << code;
    }
    // The rotation keeps the length.
    EXPECT_NEAR(std::hypot(u.xyz[0], u.xyz[1], u.xyz[2]), std::hypot(u.enu[0], u.enu[1], u.enu[2]),
                1e-12 * std::hypot(u.xyz[0], u.xyz[1], u.xyz[2]));
    // Before its start the slip is not there.
    EXPECT_EQ(morvel::fault_ptl(ft, s, 1, 1, 2.5), 0.0);
  }
}

// The transition entry equals the design partial: the slip once on the step
// that crosses t1 (-1 stepping back over it), the rate with the step while
// the epoch lies in the window. On an e or n coordinate the east or north
// displacement is the arc of the state: times a / ((N + h) cos(latitude)) or
// a / (M + h) at the site.
TEST(Faul2Sit, EntriesAgainstTheDesignPartials) {
  KindsJob job;
  const morvel::FaultTables ft = job.tables();
  const int site = 2;
  const double lat = morvel::site_value(job.sites.geo, job.sites.room, 2, site);
  const double h = morvel::site_value(job.sites.geo, job.sites.room, 3, site);
  const double a = ft.datum.semi, e2 = ft.datum.e2(), w = 1 - e2 * std::sin(lat) * std::sin(lat);
  const double arc[2] = {a / ((a / std::sqrt(w) + h) * std::cos(lat)), a / (a * (1 - e2) / (w * std::sqrt(w)) + h)};
  struct Case {
    double tp, t;
    double slip, rate;  // expected multiples of the displacement
  };
  const Case cases[] = {
      {2002.5, 2003.25, 1.0, 0.75},  // crosses the slip's start
      {2003.0, 2003.5, 0.0, 0.5},    // starts at it: no second slip
      {2003.5, 2002.5, -1.0, 0.0},   // back over it; the rate's window does not hold t
      {2009.5, 2010.5, 0.0, 0.0},    // past the rate's window
      {2001.0, 2002.0, 0.0, 0.0},
  };
  for (int ty = 1; ty <= 6; ++ty) {
    const double disp = ty == 4 || ty == 5 ? morvel::fault_ptl(ft, site, 1, 76 + ty, 10.0) * arc[ty - 4]
                                           : morvel::fault_ptl(ft, site, 1, ty, 10.0);
    for (const Case& c : cases) {
      morvel::IndexRows rows;
      rows.num.push_back(0);
      morvel::faul_2_sit(ft, ty, c.t - c.tp, c.t, site, rows);
      double slip = 0.0, rate = 0.0;
      for (std::size_t e = 0; e < rows.idx.size(); ++e) (rows.idx[e] == 1 ? slip : rate) += rows.val[e];
      EXPECT_EQ(rows.num[0], static_cast<int>(rows.idx.size()));
      EXPECT_NEAR(slip, c.slip * disp, 1e-12 * std::abs(disp)) << "type " << ty << " step to " << c.t;
      EXPECT_NEAR(rate, c.rate * disp, 1e-12 * std::abs(disp)) << "type " << ty << " step to " << c.t;
    }
  }
}

TEST(FaultTerms, Stops) {
  struct Case {
    const char* name;
    void (*change)(Job&);
    int call;  // 1 fault_ptl, 2 fault_partial, 3 faul_2_sit without a site
    const char* message;
  };
  const Case cases[] = {
      {"dead in the design", [](Job& j) { j.active.index[0] = 0; }, 1, " Meet a dead fault parameter"},
      {"dead in the transition", [](Job& j) { j.active.index[0] = 0; }, 2, " Hit a dead fault parameter"},
      {"untouched", [](Job& j) { j.active.touched[0] = 0; }, 2, " Fault parameter untouched"},
      {"no site", [](Job&) {}, 3, "no site related to this parameter"},
  };
  for (const Case& c : cases) {
    KindsJob job;
    c.change(job);
    const morvel::FaultTables ft = job.tables();
    morvel::IndexRows rows;
    rows.num.push_back(0);
    testsupport::CoutCapture cap;
    EXPECT_THROW(
        {
          if (c.call == 1) morvel::fault_ptl(ft, 1, 1, 1, 4.0);
          if (c.call == 2) morvel::fault_partial(ft, 1, 1, 1, 0.5, rows);
          if (c.call == 3) morvel::faul_2_sit(ft, 1, 0.5, 2004.0, 0, rows);
        },
        klib::Stop)
        << c.name;
    EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.name << ": " << cap.text();
  }
}

}  // namespace
