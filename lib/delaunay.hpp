#pragma once
// Incremental (Bowyer-Watson) Delaunay triangulation of sites given by
// latitude and longitude, and the spherical transverse Mercator projection it
// shares with the polygon centroid (lib/strainfit.hpp).
//
// The sites are projected about the middle of their latitude and longitude
// box, normalised into the unit square by the larger extent, and inserted in
// list order into an enclosing triangle with corners (-1,-1), (5,-1), (-1,5)
// (points 1-3; site k is point k + 3). Every triangle whose circumcircle holds
// the new point (a point on the circle counts as inside; tested on the x
// distance first, then the y distance) is removed, the edges shared by two
// removed triangles are dropped, and each remaining edge makes a new triangle
// with the point. Freed triangle slots are reused last-freed first, before
// unused ones. A triangle is kept when none of its corners is an enclosing
// point and its squared circumradius in normalised units is at most 1.
//
// Capacities and the words of the capacity message are the caller's:
//   kord:   9003 points, 18001 triangles, 3000 edges per insertion,
//           " DELAUNAY: gdsit, maxpnt " with n and 9000, stop " in DELAUNAY";
//   sarnet: 15000 points, 30001 triangles, message with n + 3 and 15000;
//   morvel: 1103 points, 6601 triangles, 1100 edges per insertion.
// A site on the position of an earlier site is skipped with a log line (its
// circumcircle system would be singular); sites that all lie on one position
// give a message and no triangle.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace klib {

inline constexpr double kTmRadius = 6378.2064;  // km, sphere of the projection

// The spherical transverse Mercator projection about latitude lat0 and
// longitude lon0 (radians): x east, y north in km.
struct TmPoint {
  double x = 0.0;
  double y = 0.0;
};
TmPoint tm_project(double lat, double lon, double lat0, double lon0);

struct DelaunayLimits {
  int max_points = 0;      // working points, the three enclosing corners included
  int max_triangles = 0;   // triangle slots
  int max_edges = 0;       // edges collected by one insertion
  std::string count_text;  // printed (free format) with the count and capacity when the points do not fit
  std::string stop_text;   // stop text then
  bool count_corners = false;  // the message shows n + 3 and max_points (else n and max_points - 3)
  std::string name = "DELAUNAY";  // the routine's name in the log lines
};

// Triangulates the n = lat.size() sites (radians). Returns the kept triangles
// in slot order, each as the list positions (from 1) of its three sites in
// ascending order. names (optional, one per site) are used in the log lines.
// Log lines go to log. Stops the run when a capacity is exceeded.
std::vector<std::array<int, 3>> triangulate(std::span<const double> lat, std::span<const double> lon,
                                            const DelaunayLimits& limits, std::ostream& log,
                                            std::span<const std::string> names = {});

// The same on sites already projected and normalised (x, y in the unit
// square): the insertion and the keep rule alone.
std::vector<std::array<int, 3>> triangulate_plane(std::span<const double> x, std::span<const double> y,
                                                  const DelaunayLimits& limits, std::ostream& log,
                                                  std::span<const std::string> names = {});

}  // namespace klib
