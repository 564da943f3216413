/*
 * Turns site positions into a list of triangles. Latitudes and longitudes are projected to a plane
 * and shifted and scaled to the unit square, then handed to the insertion loop, which can also be
 * entered directly with plane coordinates. That loop keeps a table of triangle slots, a stack of
 * free slots and the edge list of the current insertion; each new site kills the triangles whose
 * circle holds it and refills the hole from the edges left over. Points are numbered from 1 with
 * the enclosing corners first, so array accesses subtract 1 and results subtract 3.
 */
#include "lib/delaunay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <utility>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

// The logarithm is atanh(b), so b must stay strictly between -1 and 1, and longitudes should lie
// within 90 degrees of lon0. On the central meridian (dl = 0) x is 0 and y is the radius times lat
// - lat0.
TmPoint tm_project(double lat, double lon, double lat0, double lon0) {
  const double dl = lon - lon0;
  const double b = std::cos(lat) * std::sin(dl);
  TmPoint p;
  p.x = kTmRadius * 0.5 * std::log((1.0 + b) / (1.0 - b));
  p.y = kTmRadius * (std::atan(std::tan(lat) / std::cos(dl)) - lat0);
  return p;
}

namespace {

// A slot of the triangle table. A dead slot keeps its old corners and circle until it is reused,
// so live must be tested before anything else is read.
struct Triangle {
  std::array<int, 3> v{};  // point numbers (from 1), ascending
  double cx = 0.0, cy = 0.0, r2 = 0.0;
  bool live = false;
};

struct Point {
  double x = 0.0, y = 0.0;
};

// Circumcircle of the points a, b and p: the centre solves the two
// perpendicular-bisector equations (Cramer's rule). Three points on one line
// have no circle: the triangle then gets an unbounded one (kept never,
// removed by the next insertion), so no undefined value enters the table.
void circumcircle(const Point& a, const Point& b, const Point& p, Triangle& t) {
  // Each row says that the centre is equally far from p and from a (or b). For a = (0,0), b =
  // (1,0), p = (0,1): r1 = -0.5, r2 = 0, det = 1, giving centre (0.5, 0.5) and squared radius 0.5.
  const double a11 = a.x - p.x, a12 = a.y - p.y;
  const double a21 = b.x - p.x, a22 = b.y - p.y;
  const double r1 = (a11 * (a.x + p.x) + a12 * (a.y + p.y)) / 2.0;
  const double r2 = (a21 * (b.x + p.x) + a22 * (b.y + p.y)) / 2.0;
  const double det = a11 * a22 - a12 * a21;
  const double cx = (r1 * a22 - a12 * r2) / det;
  const double cy = (a11 * r2 - r1 * a21) / det;
  // The divisions above may already have given an infinity or NaN; this test catches them before
  // they are stored.
  if (det == 0.0 || !std::isfinite(cx) || !std::isfinite(cy)) {
    t.cx = 0.0;
    t.cy = 0.0;
    t.r2 = std::numeric_limits<double>::infinity();
    return;
  }
  t.cx = cx;
  t.cy = cy;
  t.r2 = (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
}

// With centre (0.5, 0.5) and r2 = 0.5, the point (1, 1) leaves 0.25 after x and 0 after y, so it
// counts as inside.
bool inside(const Triangle& t, const Point& p) {
  if (t.r2 == std::numeric_limits<double>::infinity()) return true;
  double d = t.r2 - (p.x - t.cx) * (p.x - t.cx);
  if (d < 0.0) return false;
  d -= (p.y - t.cy) * (p.y - t.cy);
  return d >= 0.0;
}

// k counts from 1; names, when given, must reach at least to k.
std::string site_label(std::span<const std::string> names, int k) {
  if (!names.empty()) return names[static_cast<std::size_t>(k - 1)];
  return std::to_string(k);
}

}  // namespace

namespace {

void check_points(int n, const DelaunayLimits& limits, std::ostream& log) {
  // The three corners take up room too: with max_points 9003, 9000 sites fit and 9001 do not.
  if (n + 3 <= limits.max_points) return;
  if (limits.count_corners)
    write_free(log, {limits.count_text, n + 3, limits.max_points});
  else
    write_free(log, {limits.count_text, n, limits.max_points - 3});
  stop(limits.stop_text);
}

}  // namespace

std::vector<std::array<int, 3>> triangulate(std::span<const double> lat, std::span<const double> lon,
                                            const DelaunayLimits& limits, std::ostream& log,
                                            std::span<const std::string> names) {
  const int n = static_cast<int>(lat.size());
  check_points(n, limits, log);
  if (n == 0) return {};

  // Projection about the middle of the latitude and longitude box.
  double lat_min = lat[0], lat_max = lat[0], lon_min = lon[0], lon_max = lon[0];
  for (int k = 1; k < n; ++k) {
    lat_min = std::min(lat_min, lat[static_cast<std::size_t>(k)]);
    lat_max = std::max(lat_max, lat[static_cast<std::size_t>(k)]);
    lon_min = std::min(lon_min, lon[static_cast<std::size_t>(k)]);
    lon_max = std::max(lon_max, lon[static_cast<std::size_t>(k)]);
  }
  const double lat0 = (lat_min + lat_max) / 2.0;
  const double lon0 = (lon_min + lon_max) / 2.0;

  std::vector<double> x(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const TmPoint p = tm_project(lat[static_cast<std::size_t>(k)], lon[static_cast<std::size_t>(k)], lat0, lon0);
    x[static_cast<std::size_t>(k)] = p.x;
    y[static_cast<std::size_t>(k)] = p.y;
  }
  const auto [x_min, x_max] = std::minmax_element(x.begin(), x.end());
  const auto [y_min, y_max] = std::minmax_element(y.begin(), y.end());
  const double x0 = *x_min, y0 = *y_min;
  // One scale for both axes keeps circles circular, which the circumcircle test relies on. An
  // extent of 200 by 100 km becomes 1 by 0.5.
  const double scale = std::max(*x_max - x0, *y_max - y0);
  // Guards the division below against a zero extent.
  if (!(scale > 0.0)) {
    write_free(log, {limits.name + ": all sites lie on one position: no triangle"});
    return {};
  }
  for (int k = 0; k < n; ++k) {
    x[static_cast<std::size_t>(k)] = (x[static_cast<std::size_t>(k)] - x0) / scale;
    y[static_cast<std::size_t>(k)] = (y[static_cast<std::size_t>(k)] - y0) / scale;
  }
  return triangulate_plane(x, y, limits, log, names);
}

std::vector<std::array<int, 3>> triangulate_plane(std::span<const double> px, std::span<const double> py,
                                                  const DelaunayLimits& limits, std::ostream& log,
                                                  std::span<const std::string> names) {
  const int n = static_cast<int>(px.size());
  check_points(n, limits, log);
  std::vector<std::array<int, 3>> kept;
  std::vector<Point> pt(static_cast<std::size_t>(n) + 3);
  pt[0] = {-1.0, -1.0};
  pt[1] = {5.0, -1.0};
  pt[2] = {-1.0, 5.0};
  for (int k = 0; k < n; ++k) pt[static_cast<std::size_t>(k) + 3] = {px[static_cast<std::size_t>(k)], py[static_cast<std::size_t>(k)]};

  // Triangle slots 1..max_triangles (index 0 unused); free slots on a stack
  // whose top is the lowest unused slot at the start.
  const int max_tri = limits.max_triangles;
  std::vector<Triangle> tri(static_cast<std::size_t>(max_tri) + 1);
  std::vector<int> free_slots;
  free_slots.reserve(static_cast<std::size_t>(max_tri));
  for (int s = max_tri; s >= 2; --s) free_slots.push_back(s);
  // The enclosing triangle's circle is written out: centre (2, 2) is 3 away from each corner in x
  // and in y, so r2 = 9 + 9 = 18.
  tri[1] = Triangle{{1, 2, 3}, 2.0, 2.0, 18.0, true};
  int high = 1;  // highest slot ever used

  // Positions match only when both coordinates are exactly equal; sites that merely lie close
  // together are all inserted.
  std::map<std::pair<double, double>, int> placed;  // normalised position -> first site there
  std::vector<std::array<int, 2>> edges;
  edges.reserve(static_cast<std::size_t>(std::max(limits.max_edges, 0)));
  for (int k = 1; k <= n; ++k) {
    const int ip = k + 3;
    const Point& p = pt[static_cast<std::size_t>(ip) - 1];
    const auto [where, fresh] = placed.emplace(std::make_pair(p.x, p.y), k);
    if (!fresh) {
      write_free(log, {limits.name + ": site " + site_label(names, k) + " lies on the position of site " +
                       site_label(names, where->second) + ": skipped"});
      continue;
    }
    edges.clear();
    // The scan finishes before any new triangle is made, so a slot freed here cannot be refilled
    // and tested against the same point.
    for (int s = 1; s <= high; ++s) {
      Triangle& t = tri[static_cast<std::size_t>(s)];
      if (!t.live || !inside(t, p)) continue;
      t.live = false;
      free_slots.push_back(s);
      const std::array<std::array<int, 2>, 3> sides{{{t.v[0], t.v[1]}, {t.v[0], t.v[2]}, {t.v[1], t.v[2]}}};
      for (const auto& e : sides) {
        // Corners are ascending, so a shared side is the same pair in both triangles. Removing
        // {1,2,4} and {2,3,4} cancels {2,4} and leaves {1,2}, {1,4}, {2,3}, {3,4}: four new
        // triangles. The order of the remaining edges decides which slots they get, and so the
        // order of the result.
        const auto it = std::find(edges.begin(), edges.end(), e);
        if (it != edges.end()) {
          edges.erase(it);
          continue;
        }
        // The limit applies to the edges held at this moment, not to the final count after
        // cancelling.
        check_capacity(static_cast<long long>(edges.size()) + 1, limits.max_edges, limits.name + " edge list",
                       "edges per insertion");
        edges.push_back(e);
      }
    }
    for (const auto& e : edges) {
      // Must come before back(), which is undefined on an empty stack.
      if (free_slots.empty()) table_full(limits.name + " triangles", max_tri, "triangles");
      const int s = free_slots.back();
      free_slots.pop_back();
      high = std::max(high, s);
      Triangle& t = tri[static_cast<std::size_t>(s)];
      t.v = {e[0], e[1], ip};  // ip is the highest point so far: ascending
      t.live = true;
      circumcircle(pt[static_cast<std::size_t>(e[0]) - 1], pt[static_cast<std::size_t>(e[1]) - 1], p, t);
    }
  }

  for (int s = 1; s <= high; ++s) {
    const Triangle& t = tri[static_cast<std::size_t>(s)];
    // Corners ascend, so testing the first is enough to exclude the enclosing points. The negated
    // comparison also drops unbounded circles left by the last insertion.
    if (!t.live || t.v[0] <= 3 || !(t.r2 <= 1.0)) continue;
    kept.push_back({t.v[0] - 3, t.v[1] - 3, t.v[2] - 3});
  }
  return kept;
}

}  // namespace klib
