// sarnet's polygons: Delaunay triangles of the effective sites, the
// characteristic areas of the sites and the grid cells.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "deform/sarnet/sarnet.hpp"
#include "lib/delaunay.hpp"
#include "lib/helinv.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace sarnet {

namespace {

// The triangulation of the effective sites, as site numbers.
std::vector<int> triangles(const Run& run, const char* routine) {
  const std::vector<int>& eff = run.opt.effective;
  std::vector<double> lat, lon;
  std::vector<std::string> names;
  for (int s : eff) {
    lat.push_back(run.sites.at(s).lat);
    lon.push_back(run.sites.at(s).lon);
    names.push_back(run.sites.at(s).name);
  }
  klib::DelaunayLimits lim;
  lim.max_points = max_tri_points;
  lim.max_triangles = 2 * max_tri_points + 1;
  lim.max_edges = 3 * (2 * max_tri_points + 1);
  lim.name = routine;
  lim.count_text = std::string(" ").append(routine).append(": n, maxpnt ");
  lim.stop_text = std::string(" in ").append(routine);
  lim.count_corners = true;
  const std::vector<std::array<int, 3>> tri = klib::triangulate(lat, lon, lim, std::cout, names);
  std::vector<int> corners;
  corners.reserve(3 * tri.size());
  for (const auto& t : tri)
    for (int p : t) corners.push_back(klib::at1(eff, p));
  return corners;
}

}  // namespace

void delaunay(Run& run) {
  const std::vector<int> corners = triangles(run, "DELAUNAY");
  run.poly.clear();
  for (std::size_t k = 0; k < corners.size(); k += 3) run.poly.add(std::span<const int>(corners.data() + k, 3));
}

void delaunay1(const Run& run, std::vector<int>& corners, int& ntri) {
  corners = triangles(run, "DELAUNAY1");
  ntri = static_cast<int>(corners.size() / 3);
}

void chara_area(int ntri, std::span<const int> corners, int flag, Run& run) {
  Chara& ch = run.chara;
  const int n = run.sites.count;
  ch.area.assign(static_cast<std::size_t>(n), 0.0);
  ch.ntri.assign(static_cast<std::size_t>(n), 0);
  auto dist = [&](int a, int b) {
    const Site& p = run.sites.at(a);
    const Site& q = run.sites.at(b);
    double faz = 0, baz = 0, d = 0;
    klib::helinv(p.lat, p.lon, q.lat, q.lon, faz, baz, d, klib::kHelinvFlatteningWgs84);
    return d;
  };
  for (int t = 0; t < ntri; ++t) {
    const int i = corners[3 * t], j = corners[3 * t + 1], k = corners[3 * t + 2];
    const double s1 = dist(i, j), s2 = dist(i, k), s3 = dist(j, k);
    const double p = (s1 + s2 + s3) / 2.0;
    const double a = std::sqrt(std::max(0.0, p * (p - s1) * (p - s2) * (p - s3)));
    for (int s : {i, j, k}) {
      klib::at1(ch.area, s) += a / 4.0;
      klib::at1(ch.ntri, s) += 1;
    }
  }
  if (flag != 2) return;
  double amax = 0.0;
  for (int s = 1; s <= n; ++s)
    if (klib::at1(ch.ntri, s) > 0) amax = std::max(amax, klib::at1(ch.area, s));
  const double e = 0.25 * amax;
  if (e <= 0.0) return;
  double w = 0.0;
  for (int s = 1; s <= n; ++s)
    if (klib::at1(ch.ntri, s) > 0) w += std::exp(klib::at1(ch.area, s) / e);
  w /= n;
  for (int s = 1; s <= n; ++s)
    if (klib::at1(ch.ntri, s) > 0)
      klib::write_rec(std::cout, "(1x,a8,2x,f10.5)", {run.sites.at(s).name, std::exp(klib::at1(ch.area, s) / e) / w});
}

void set_grid(Run& run) {
  Grid& g = run.grid;
  run.poly.clear();
  g.node_lon.clear();
  g.node_lat.clear();
  const double R = 6378.2064;
  std::vector<int> in;
  for (int i = 1; i <= g.ny; ++i) {
    const double nlat = g.lat0 + (i - 1) * g.dlat;
    for (int j = 1; j <= g.nx; ++j) {
      double nlon = g.lon0 + (j - 1) * g.dlon;
      if (nlon < 0.0) nlon += 360.0;
      in.clear();
      const double clat = std::cos(nlat * deg2rad);
      for (int s : run.opt.effective) {
        const Site& st = run.sites.at(s);
        const double de = std::abs(st.lon - nlon * deg2rad) * clat * R;
        const double dn = std::abs(st.lat - nlat * deg2rad) * R;
        if (g.radius >= std::sqrt(de * de + dn * dn)) in.push_back(s);
      }
      if (static_cast<int>(in.size()) < run.chara.mini_site) continue;
      klib::check_capacity(static_cast<long long>(g.node_lon.size()) + 1, max_cells, "of grid cells", "cells");
      run.poly.add(in);
      g.node_lon.push_back(nlon);
      g.node_lat.push_back(nlat);
    }
  }
}

}  // namespace sarnet
