#pragma once
// Datum table and conversions between geodetic, Cartesian, spherical and local
// east/north/up coordinates. Angles in radians, lengths in metres.
#include <iosfwd>
#include <string>
#include <string_view>

namespace klib {

// A row of the datum table (kord's gtable).
struct Datum {
  double semi = 6378137.0;
  double finv = 298.257223563;
  double dx = 0.0, dy = 0.0, dz = 0.0;
  // First eccentricity squared, e^2 = 2f - f^2.
  double e2() const {
    const double f = 1.0 / finv;
    return 2.0 * f - f * f;
  }
};

void geotab(std::string_view name, double& semi, double& finv, double& dx, double& dy, double& dz);
Datum geotab(std::string_view name);

// The datum names the table knows, WGS84 first: "WGS84, WGS72, ..., INTERN".
std::string datum_names();
// The row of a datum named by the user. As geotab (the first 6 characters,
// all upper or all lower case; a blank name is WGS84), but a name that is not
// in the table stops the run: "<what>: unknown datum name '<name>'; the
// datums are: <datum_names>".
Datum datum_named(std::string_view name, std::string_view what);
// The row of a frame name (the "frame" keyword of kord and kelvard). A name
// of the table, or a blank one, takes its row as geotab gives it. Any other
// name (a terrestrial reference frame such as ITRF08, IGS14 or ETRF2000, or a
// name the table does not write, "Wgs72") is taken on WGS84, and one line on
// `out` says so and names the ellipsoid used:
//   " <what>: 'IGS14' is no datum of the table (<datum_names>): the WGS84
//    ellipsoid is used (a = 6378137.0 m, 1/f = 298.257223563, no shift)"
// (on one line). The tools' datum arguments take datum_named, which refuses.
Datum frame_datum(std::string_view name, std::string_view what, std::ostream& out);

// Mode 2: x, y, z -> lat, lon, h (x, y, z shifted in place); otherwise the
// reverse. rnh = N + h. Stops on an implausible ellipsoid.
void geoxyz(double semi, double finv, double dx, double dy, double dz, double& lat, double& lon,
            double& h, double& x, double& y, double& z, int mode, double& rnh);
void sphxyz(double& lat, double& lon, double& r, double& x, double& y, double& z, int mode);
// Radii of curvature at geodetic latitude lat and height h on an ellipsoid
// of semi-major axis semi and e^2 = e2: the metres of a radian of latitude
// along the meridian, M + h, and of a radian of longitude along the parallel,
// (N + h) cos(lat), with N = a / sqrt(1 - e^2 sin^2 lat) the prime-vertical
// radius and M = N (1 - e^2) / (1 - e^2 sin^2 lat) the meridian radius.
struct ArcRadii {
  double north = 0.0;  // M + h
  double east = 0.0;   // (N + h) cos(lat)
};
ArcRadii arc_radii(double semi, double e2, double lat, double h);
// Mode 1: (east, north, up) -> (x, y, z); mode 2 the reverse; else out untouched.
void sph_ca(double lat, double lon, double a1, double a2, double a3, double& b1, double& b2,
            double& b3, int mode);
void rtodms(double a, int& ideg, int& imin, double& sec, int mode);
// Degrees, minutes and seconds (all of one sign, the seconds below 60) for a
// field that prints the seconds with `decimals` places: the seconds rounded
// to that many places, a rounded 60 carried into the minutes and 60 minutes
// into the degrees, so that 59.96 seconds in an F4.1 field print as 0.0 of
// the next minute, never as 60.0.
void carry_dms(int& ideg, int& imin, double& sec, int decimals);
// rtodms, then carry_dms for a field of `decimals` places.
void rtodms_rounded(double a, int& ideg, int& imin, double& sec, int mode, int decimals);

}  // namespace klib
