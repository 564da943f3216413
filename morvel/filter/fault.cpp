/*
 * Computes how slip on a fault displaces a site and turns that into partial derivatives.
 * fault_displacement solves the geometry for a unit slip, and its callers add the time: fault_ptl
 * returns one component for the total since the reference epoch, while faul_2_sit goes through the
 * active faults for one time step and has fault_partial append each contribution to the open row.
 * Faults are numbered from 1, and fault_param gives the matching parameter.
 */
#include "morvel/filter/fault.hpp"

#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "lib/constants.hpp"
#include "lib/dislocation.hpp"
#include "lib/stop.hpp"
#include "morvel/sitecheck.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr double deep_edge = 3e7;         // m: lower edge of a fault given by two end points
constexpr double point_size = 100.0;      // m: length plus width below this: point source
constexpr double start_tolerance = 1e-6;  // years: a slip counts from its t1 on

[[noreturn]] void stop_line(const std::string& text) {
  std::cout << text << '\n';
  klib::stop("");
}

int fault_param(const FaultTables& ft, int f) { return ft.categ_s(cat::faults) + f - 1; }

std::array<double, 3> xyz_at_surface(const klib::Datum& dm, double lat, double lon) {
  std::array<double, 3> x{};
  double h = 0.0, nh = 0.0;
  klib::geoxyz(dm.semi, dm.finv, dm.dx, dm.dy, dm.dz, lat, lon, h, x[0], x[1], x[2], 1, nh);
  return x;
}

double longitude(double deg) { return (deg < 0.0 ? deg + 360.0 : deg) * klib::deg2rad; }

// Along-strike shift of Okada's origin from the given point (by |n_f|).
double strike_shift(int a, double len) {
  // Together with the width step in fault_displacement, |n_f| 1-9 forms a grid of reference
  // points: start, middle or end along strike, and upper edge, mid-width or lower edge. 5 is the
  // centre; 0 acts like 1.
  switch (a) {
    case 2: case 5: case 8: return len / 2.0;
    case 3: case 6: case 9: return len;
    default: return 0.0;
  }
}

// Factor of a component code on the displacement; false for a code without
// a result.
bool component_value(const FaultDisplacement& u, int code, double cos_lat, double& v) {
  switch (code) {
    case 1: case 2: case 3: v = u.xyz[static_cast<std::size_t>(code - 1)]; return true;
    case 4: v = u.enu[0] / cos_lat; return true;
    case 5: v = u.enu[1]; return true;
    case 6: v = u.enu[2]; return true;
    case 80: case 81: case 82: v = u.enu[static_cast<std::size_t>(code - 80)]; return true;
    default: return false;
  }
}

double site_latitude(const Sites& s, int site) { return site_value(s.geo, s.room, 2, site); }

}  // namespace

FaultTables fault_tables(const Run& run) {
  return {run.banks.params, run.banks.active, run.categ, run.categ_s, run.banks.faults,
          run.banks.sites,  run.gtable,       run.scode(1)};
}

FaultTables fault_tables(const StateTables& st) {
  if (st.faults == nullptr) klib::stop(" fault geometry missing from the state tables");
  return {st.q.params, st.q.active, st.categ, st.categ_s, *st.faults, st.q.sites, st.datum, st.q.ref_epoch};
}

bool fault_rate(int type) { return type >= 77 && type <= 82; }

// Gives the displacement for one unit of slip, as X, Y, Z and as the site's east, north, up; the
// time factor is the caller's part. A site out of reach of the reference point returns false with
// u zero.
bool fault_displacement(const FaultTables& ft, int site, int f, FaultDisplacement& u) {
  u = FaultDisplacement{};
  const std::size_t g0 = static_cast<std::size_t>(fault_values * (f - 1));
  const auto g = [&](int k) { return ft.faults.geometry.at(g0 + static_cast<std::size_t>(k - 1)); };
  const int nf = klib::at1(ft.params.fault, f);
  const int type = klib::at1(ft.params.type, fault_param(ft, f));
  const klib::Datum& dm = ft.datum;

  // Reference point and the site's vector from it, east, north, up there.
  const double lat0 = g(1) * klib::deg2rad, lon0 = longitude(g(2));
  const std::array<double, 3> ref = xyz_at_surface(dm, lat0, lon0);
  std::array<double, 3> d{};
  for (int m = 1; m <= 3; ++m) klib::at1(d, m) = site_value(ft.sites.xyz, ft.sites.room, m, site) - klib::at1(ref, m);
  if (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > fault_reach) return false;
  double e = 0.0, n = 0.0, up = 0.0;
  klib::sph_ca(lat0, lon0, d[0], d[1], d[2], e, n, up, 2);

  // The fault's size and orientation.
  double depth, len, wid, strike, dip, rake;
  // Sizes are stored in kilometres and used in metres. Strike becomes radians here, while dip
  // stays in degrees, as the dislocation routines are given it.
  if (nf >= 0) {
    depth = 1000.0 * g(3);
    len = 1000.0 * g(4);
    wid = 1000.0 * g(5);
    strike = g(6) * klib::deg2rad;
    dip = g(7);
    rake = g(8);
  } else {
    // A negative n_f describes the fault by two surface points: the length is the chord between
    // them, the strike the direction of the second seen from the first.
    const std::array<double, 3> end = xyz_at_surface(dm, g(3) * klib::deg2rad, longitude(g(4)));
    const double ex = end[0] - ref[0], ey = end[1] - ref[1], ez = end[2] - ref[2];
    len = std::sqrt(ex * ex + ey * ey + ez * ez);
    double se = 0.0, sn = 0.0, su = 0.0;
    klib::sph_ca(lat0, lon0, ex, ey, ez, se, sn, su, 2);
    strike = std::atan2(se, sn);
    if (strike < 0.0) strike += 2.0 * std::numbers::pi;
    depth = deep_edge;
    // g(5) = 15 gives a width of 29985000 m; with a vertical dip and |n_f| above 6 the upper edge
    // then lies 15 km deep.
    wid = deep_edge - 1000.0 * g(5);
    dip = g(6);
    rake = g(9);
  }
  const double kappa = std::numbers::pi / 2.0 - strike;
  const double ck = std::cos(kappa), sk = std::sin(kappa);
  // xf runs along strike and yf to its left: for strike 0, xf is the north component and yf minus
  // the east one.
  const double xf = e * ck + n * sk, yf = n * ck - e * sk;

  // Okada's frame: the origin above the start of the lower edge.
  const int a = std::abs(nf);
  const double cd = std::cos(dip * klib::deg2rad), sd = std::sin(dip * klib::deg2rad);
  const double x = xf + strike_shift(a, len);
  double y = yf, dd = depth;
  if (a <= 3) {
    // The given point is on the upper edge; the lower edge lies wid sin(dip) deeper and wid
    // cos(dip) to the right of strike, so the site's y and the depth both take a step.
    y += wid * cd;
    dd += wid * sd;
  } else if (a <= 6) {
    y += wid / 2.0 * cd;
    dd += wid / 2.0 * sd;
  }
  const double u1 = std::cos(rake * klib::deg2rad), u2 = std::sin(rake * klib::deg2rad);

  // Types 71-73 and 77-79 are points at any size; the size test does not apply to faults given by
  // two end points.
  const bool point = (type >= 71 && type <= 73) || (type >= 77 && type <= 79) || (nf >= 0 && len + wid < point_size);
  klib::Vec3 w{};
  klib::Mat3 grad{};
  if (point) {
    // The whole slip at the fault's centre: its potency is slip times area.
    const double area = len * wid;
    klib::point_source(x - len / 2.0, y - wid / 2.0 * cd, 1.0, 1.0, dd - wid / 2.0 * sd, dip, u1 * area,
                       u2 * area, 0.0, w, grad, 1);
  } else {
    klib::finite_rect(x, y, len, wid, 1.0, 1.0, dd, dip, u1, u2, 0.0, w, grad, 1);
  }

  // Back to east, north, up at the reference point, to X, Y, Z, and to east,
  // north, up at the site.
  const double E = w[0] * ck - w[1] * sk, N = w[0] * sk + w[1] * ck, U = w[2];
  // The local axes at the site differ from those at the reference point, so the vector passes
  // through X, Y, Z.
  klib::sph_ca(lat0, lon0, E, N, U, u.xyz[0], u.xyz[1], u.xyz[2], 1);
  const double slat = site_latitude(ft.sites, site), slon = site_value(ft.sites.geo, ft.sites.room, 1, site);
  klib::sph_ca(slat, slon, u.xyz[0], u.xyz[1], u.xyz[2], u.enu[0], u.enu[1], u.enu[2], 2);
  return true;
}

double fault_ptl(const FaultTables& ft, int site, int f, int code, double t) {
  const int p = fault_param(ft, f);
  if (active_index(ft.active, p) < 1) stop_line(" Meet a dead fault parameter");
  const int type = klib::at1(ft.params.type, p);
  double factor = t;
  // A rate is multiplied by t, which is negative before the reference epoch; a step counts in full
  // from t1 on. With t1 2010.5 and reference epoch 2000, t = 10.5 gives 1 and t = 10.4 gives 0.
  if (!fault_rate(type)) factor = t + ft.ref_epoch >= klib::at1(ft.params.t1, p) - start_tolerance ? 1.0 : 0.0;
  FaultDisplacement u;
  double v = 0.0;
  if (factor == 0.0 || !fault_displacement(ft, site, f, u)) return 0.0;
  if (!component_value(u, code, std::cos(site_latitude(ft.sites, site)), v)) return 0.0;
  return v * factor;
}

void fault_partial(const FaultTables& ft, int site, int f, int ty, double dt, IndexRows& rows, int sign) {
  const int p = fault_param(ft, f);
  const int a = active_index(ft.active, p);
  if (a < 1) stop_line(" Hit a dead fault parameter");
  // The column is the parameter's touched number, not its active index as in the design rows.
  const int tj = klib::at1(ft.active.touched, a);
  if (tj < 1) stop_line(" Fault parameter untouched");
  FaultDisplacement u;
  double v = 0.0;
  if (!fault_displacement(ft, site, f, u)) return;
  if (ty == 4 || ty == 5) {
    // The east and north displacement as the arcs of the state (as every
    // term on such a coordinate moves it).
    v = u.enu[static_cast<std::size_t>(ty - 4)] * coord_scale(ft.sites, ft.datum.semi, ft.datum.e2(), ty, site);
  } else if (!component_value(u, ty, 1.0, v)) {
    return;
  }
  // Index, value and count must grow together; the count is that of the last row, so the caller
  // must have opened one.
  rows.idx.push_back(tj);
  rows.val.push_back(v * (fault_rate(klib::at1(ft.params.type, p)) ? dt : sign));
  ++rows.num.back();
}

void faul_2_sit(const FaultTables& ft, int ty, double dt, double t, int site, IndexRows& rows) {
  if (site < 1) stop_line("no site related to this parameter");
  const Params& pr = ft.params;
  for (int f = 1; f <= ft.categ(cat::faults); ++f) {
    const int p = fault_param(ft, f);
    if (active_index(ft.active, p) < 1) continue;
    const double t1 = klib::at1(pr.t1, p);
    if (fault_rate(klib::at1(pr.type, p))) {
      // The window is tested at the end epoch t alone, and a rate then counts with the whole step
      // dt.
      if (t1 <= t && t <= klib::at1(pr.t2, p)) fault_partial(ft, site, f, ty, dt, rows);
    } else if (const int sign = step_crossing(t1, t - dt, t); sign != 0) {
      fault_partial(ft, site, f, ty, dt, rows, sign);
    }
  }
}

}  // namespace morvel
