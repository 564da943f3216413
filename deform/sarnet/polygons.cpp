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
#include "lib/strainfit.hpp"

namespace sarnet {

namespace {

// The triangulation of the effective sites, as site numbers.
std::vector<int> triangles(const Run& run, const char* routine) {
  // lat, lon and names are filled in the order of eff, so a point number returned by the
  // triangulation is also a position in eff.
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
  // A plane triangulation of n points has fewer than 2n triangles, and each has three edges, so
  // both limits follow from max_tri_points: 30001 triangles and 90003 edges for 15000 points.
  lim.max_triangles = 2 * max_tri_points + 1;
  lim.max_edges = 3 * (2 * max_tri_points + 1);
  lim.name = routine;
  lim.count_text = std::string(" ").append(routine).append(": n, maxpnt ");
  lim.stop_text = std::string(" in ").append(routine);
  lim.count_corners = true;
  const std::vector<std::array<int, 3>> tri = klib::triangulate(lat, lon, lim, std::cout, names);
  std::vector<int> corners;
  corners.reserve(3 * tri.size());
  // Turns point numbers, counted from 1, back into site numbers: with eff = {4, 9, 12}, corner 2
  // becomes site 9.
  for (const auto& t : tri)
    for (int p : t) corners.push_back(klib::at1(eff, p));
  return corners;
}

}  // namespace

// Replaces the polygons of the run. The flat corner list always holds whole triples, so stepping
// by three never splits a triangle.
void delaunay(Run& run) {
  const std::vector<int> corners = triangles(run, "DELAUNAY");
  run.poly.clear();
  for (std::size_t k = 0; k < corners.size(); k += 3) run.poly.add(std::span<const int>(corners.data() + k, 3));
}

// Leaves run.poly untouched, so areas can be worked out from the triangles while other polygons
// are in use.
void delaunay1(const Run& run, std::vector<int>& corners, int& ntri) {
  corners = triangles(run, "DELAUNAY1");
  ntri = static_cast<int>(corners.size() / 3);
}

// Gets each triangle's area from its three side lengths on the ellipsoid by Heron's formula and
// credits a quarter of it to each corner. Sides of 3000, 4000 and 5000 m give p = 6000 and an area
// of 6e6 m^2, so 1.5e6 goes to each of the three sites.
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
    // For sites nearly in line, rounding can make the product slightly negative; the floor at zero
    // keeps the square root from giving NaN.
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
  // Areas are scaled by a quarter of the largest one, so the exponents below lie between 0 and 4.
  // The test that follows prevents a division by zero when no triangle has any area.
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

// Turns each grid cell into a polygon. The node lists are cleared and filled in step with
// run.poly, because calc_strain looks up the reference point of polygon k at index k of both
// lists.
void set_grid(Run& run) {
  Grid& g = run.grid;
  run.poly.clear();
  g.node_lon.clear();
  g.node_lat.clear();
  std::vector<double> lat, lon;
  for (int s : run.opt.effective) {
    lat.push_back(run.sites.at(s).lat);
    lon.push_back(run.sites.at(s).lon);
  }
  const klib::GridLimits limits{6378.2064, run.chara.mini_site, true, max_cells, "of grid cells", "cells", 0, "", ""};
  const auto cells = klib::grid_cells(lat, lon, {g.nx, g.ny, g.lon0, g.dlon, g.lat0, g.dlat, g.radius}, limits);
  std::vector<int> in;
  for (const klib::GridNode& c : cells) {
    in.clear();
    // A cell lists its sites as positions in the effective list, counted from 1, while polygons
    // hold site numbers.
    for (const int k : c.sites) in.push_back(klib::at1(run.opt.effective, k));
    run.poly.add(in);
    g.node_lon.push_back(c.lon);
    g.node_lat.push_back(c.lat);
  }
}

}  // namespace sarnet
