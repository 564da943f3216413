#include "lib/datum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace {

const double kPi = std::acos(-1.0);
const double kDeg = kPi / 180.0;

TEST(Geotab, RowsByNameOnSixColumns) {
  struct Case {
    std::string name;
    double semi, finv, dx, dy, dz;
  } cases[] = {
      {"ITRF00", 6378137.0, 298.257223563, 0, 0, 0},
      {"", 6378137.0, 298.257223563, 0, 0, 0},
      {"      ", 6378137.0, 298.257223563, 0, 0, 0},
      {"Wgs72", 6378137.0, 298.257223563, 0, 0, 0},  // mixed case falls to the default
      {"WGS72", 6378135.0, 298.26, 0, 0, 4.5},
      {"wgs72", 6378135.0, 298.26, 0, 0, 4.5},
      {"WGS72x", 6378137.0, 298.257223563, 0, 0, 0},  // sixth column must be blank
      {"nad27   ", 6378206.4, 294.9786982, -12.01, -162.97, 189.74},
      {"NAD83", 6378137.0, 298.257222101, 0, 0, 0},
      {"AGD84", 6378160.0, 298.25, 0, 0, 0},
      {"kraso", 6378245.0, 298.3, 0, 0, 0},
      {"CLK80", 6378249.2, 293.4660208, 0, 0, 0},
      {"BESSEL", 6377397.155, 299.1528015136719, -147.54, 507.27, 680.47},
      {"bessel_x", 6377397.155, 299.1528015136719, -147.54, 507.27, 680.47},  // first six only
      {"Bessel", 6378137.0, 298.257223563, 0, 0, 0},
      {"intern", 6378388.0, 297.0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    double semi, finv, dx, dy, dz;
    klib::geotab(c.name, semi, finv, dx, dy, dz);
    EXPECT_EQ(semi, c.semi) << c.name;
    EXPECT_NEAR(finv, c.finv, 1e-12) << c.name;
    EXPECT_EQ(dx, c.dx) << c.name;
    EXPECT_EQ(dy, c.dy) << c.name;
    EXPECT_EQ(dz, c.dz) << c.name;
    const klib::Datum d = klib::geotab(c.name);
    EXPECT_EQ(d.semi, semi);
    EXPECT_EQ(d.finv, finv);
  }
  EXPECT_EQ(klib::geotab("BESSEL").finv, static_cast<double>(299.1528128f));
}

// A datum named by the user: the row geotab gives for a name of the table
// (WGS84 and a blank name too); any other name, mixed case included, stops
// the run with the list of names.
TEST(DatumNamed, TableNamesOnlyElseAStopWithTheList) {
  for (const char* name : {"WGS84", "wgs84", "", "      ", "WGS72", "nad27   ", "BESSEL", "bessel_x", "INTERN"}) {
    const klib::Datum d = klib::datum_named(name, "prog");
    EXPECT_EQ(d.semi, klib::geotab(name).semi) << name;
    EXPECT_EQ(d.finv, klib::geotab(name).finv) << name;
    EXPECT_EQ(d.dz, klib::geotab(name).dz) << name;
  }
  EXPECT_EQ(klib::datum_names(), "WGS84, WGS72, NAD27, NAD83, AGD84, KRASO, CLK80, BESSEL, INTERN");
  for (const char* name : {"FOO99", "ITRF00", "Wgs72", "WGS72x", "Bessel", " WGS84"}) {
    try {
      klib::datum_named(name, "prog: datum");
      ADD_FAILURE() << name << " was taken";
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(s.message, " prog: datum: unknown datum name '" + std::string(name) +
                               "'; the datums are: " + klib::datum_names())
          << name;
    }
  }
}

// A frame name: a name of the table (or a blank one) takes its row without a
// word; any other name, reference frames and names of a case the table does
// not write alike, is taken on WGS84 with one line naming the ellipsoid.
TEST(FrameDatum, TableNamesAsGivenAnyOtherNameOnWgs84WithANotice) {
  struct Known {
    const char* name;
    double semi, finv, dy;
  };
  for (const Known& k : {Known{"", 6378137.0, 298.257223563, 0.0}, Known{"WGS84 ", 6378137.0, 298.257223563, 0.0},
                         Known{"NAD27 ", 6378206.4, 294.9786982, -162.97}, Known{"bessel", 6377397.155, 299.1528015136719, 507.27}}) {
    std::ostringstream out;
    const klib::Datum d = klib::frame_datum(k.name, "prog: frame", out);
    EXPECT_EQ(d.semi, k.semi) << k.name;
    EXPECT_NEAR(d.finv, k.finv, 1e-9) << k.name;
    EXPECT_EQ(d.dy, k.dy) << k.name;
    EXPECT_EQ(out.str(), "") << k.name;
  }
  for (const char* name : {"ITRF08", "itrf2014", "IGS14", "IGb08", "ETRF20", "FOO99", "Wgs72", " WGS72"}) {
    std::ostringstream out;
    const klib::Datum d = klib::frame_datum(name, "prog: frame", out);
    EXPECT_EQ(d.semi, 6378137.0) << name;
    EXPECT_EQ(d.finv, 298.257223563) << name;
    EXPECT_EQ(d.dx, 0.0) << name;
    EXPECT_EQ(d.dy, 0.0) << name;
    EXPECT_EQ(d.dz, 0.0) << name;
    EXPECT_EQ(out.str(), " prog: frame: '" + std::string(name) +
                             "' is no datum of the table (WGS84, WGS72, NAD27, NAD83, AGD84, KRASO, CLK80, BESSEL, "
                             "INTERN): the WGS84 ellipsoid is used (a = 6378137.0 m, 1/f = 298.257223563, no shift)\n")
        << name;
  }
}

// Geodetic <-> Cartesian reference values from GeographicLib's CartConvert.
struct GeoCase {
  double lat, lon, h;  // degrees, degrees, metres
  double x, y, z;
};

const GeoCase kWgs84[] = {
    {0, 0, 0, 6378137.000000, 0.0, 0.0},
    {37.5, -122.25, 15.3, -2703513.595818, -4284809.719644, 3861573.412859},
    {-33.9, 151.2, 58.0, -4643988.213445, 2553054.125070, -3537277.697122},
    {89.9, 45, 100, 7898.076359, 7898.076359, 6356842.566957},
    {-89.9, 200, -50, -10495.713398, -3820.127264, -6356692.567185},
    {64.1, -21.9, 2000, 2592775.363073, -1042289.013095, 5716392.183784},
    {-0.5, 270, 0, 0.0, -6377895.765791, -55286.450280},
    {80, 10, 0, 1094283.779649, 192951.754904, 6259542.961029},
    {-80, 10, 0, 1094283.779649, 192951.754904, -6259542.961029},
};

double lon0to360(double deg) { return deg < 0 ? deg + 360.0 : deg; }

TEST(Geoxyz, AgreesWithReferenceValuesBothWays) {
  const klib::Datum w = klib::geotab("WGS84");
  for (const auto& c : kWgs84) {
    SCOPED_TRACE(std::to_string(c.lat) + " " + std::to_string(c.lon));
    double lat = c.lat * kDeg, lon = c.lon * kDeg, h = c.h, x, y, z, rnh;
    klib::geoxyz(w.semi, w.finv, 0, 0, 0, lat, lon, h, x, y, z, 1, rnh);
    EXPECT_NEAR(x, c.x, 2e-6);
    EXPECT_NEAR(y, c.y, 2e-6);
    EXPECT_NEAR(z, c.z, 2e-6);
    const double n = w.semi / std::sqrt(1 - (2 / w.finv - 1 / (w.finv * w.finv)) * std::pow(std::sin(lat), 2));
    EXPECT_NEAR(rnh, n + c.h, 1e-6);

    x = c.x, y = c.y, z = c.z;
    klib::geoxyz(w.semi, w.finv, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
    EXPECT_NEAR(lat / kDeg, c.lat, 1e-10);
    // Longitude in [0, 360); the reference's micrometre rounding counts near the pole.
    EXPECT_NEAR(lon / kDeg, lon0to360(c.lon), 1e-8);
    EXPECT_NEAR(h, c.h, 1e-5);
    EXPECT_NEAR(rnh, n + c.h, 1e-5);
    EXPECT_EQ(x, c.x);  // no shift: the caller's point is unchanged
  }
}

TEST(Geoxyz, ShiftedDatumMovesTheCallersPointInPlace) {
  // NAD27 ellipsoid (CartConvert -e 6378206.4 1/294.9786982), plus the origin shift.
  const klib::Datum d = klib::geotab("NAD27");
  struct Case {
    double lat, lon, h, x, y, z;
  } cases[] = {
      {37.5, -122.25, 15.3, -2703580.315528, -4284915.463984, 3861379.942697},
      {-89.9, 200, -50, -10496.220057, -3820.311673, -6356524.052469},
  };
  for (const auto& c : cases) {
    double lat = c.lat * kDeg, lon = c.lon * kDeg, h = c.h, x, y, z, rnh;
    klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 1, rnh);
    EXPECT_NEAR(x, c.x + d.dx, 2e-6);
    EXPECT_NEAR(y, c.y + d.dy, 2e-6);
    EXPECT_NEAR(z, c.z + d.dz, 2e-6);
    klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 2, rnh);
    EXPECT_NEAR(x, c.x, 2e-6);  // shifted in place
    EXPECT_NEAR(y, c.y, 2e-6);
    EXPECT_NEAR(z, c.z, 2e-6);
    EXPECT_NEAR(lat / kDeg, c.lat, 1e-10);
    EXPECT_NEAR(lon / kDeg, lon0to360(c.lon), 1e-9);
    EXPECT_NEAR(h, c.h, 1e-5);
  }
}

TEST(Geoxyz, RoundTripFromPoleToPole) {
  for (const char* name : {"WGS84", "BESSEL", "CLK80"}) {
    const klib::Datum d = klib::geotab(name);
    for (double latd = -89.9; latd <= 90.0; latd += 0.7) {
      for (double hh : {-400.0, 0.0, 8800.0}) {
        double lat = latd * kDeg, lon = 1.1, h = hh, x, y, z, rnh;
        klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 1, rnh);
        double lat2, lon2, h2, rnh2;
        klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat2, lon2, h2, x, y, z, 2, rnh2);
        EXPECT_NEAR(lat2, lat, 1e-10) << name << " " << latd;
        EXPECT_NEAR(lon2, lon, 1e-12) << name << " " << latd;
        EXPECT_NEAR(h2, hh, 1e-4) << name << " " << latd;
        EXPECT_NEAR(rnh2, rnh, 1e-4) << name << " " << latd;
      }
    }
  }
}

TEST(Geoxyz, PointsOnTheAxesAndTheEquator) {
  const klib::Datum w = klib::geotab("");
  // Reference heights from CartConvert -r; b = 6356752.314245179.
  struct Case {
    double x, y, z;
    double lat, lon, h;  // degrees, degrees, metres
  } cases[] = {
      {6378137.0, 0, 0, 0, 0, 0},
      {0, -6378137.0, 0, 0, 270, 0},
      {0, 0, 6356752.314245, 90, 0, -0.000000179},
      {0, 0, -6356752.314245, -90, 0, -0.000000179},  // south on the axis
      {0, 0, -6356852.314245, -90, 0, 99.999999820},
      {-2700000, -4300000, 3850000, 37.35706067692756, 360 - 122.12499844038751, 1703.856018566},
  };
  for (const auto& c : cases) {
    double lat, lon, h, rnh, x = c.x, y = c.y, z = c.z;
    klib::geoxyz(w.semi, w.finv, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
    EXPECT_NEAR(lat / kDeg, c.lat, 1e-9) << c.z;  // the iteration stops at 1e-10 rad
    EXPECT_NEAR(lon / kDeg, c.lon, 1e-12) << c.z;
    EXPECT_NEAR(h, c.h, 1e-6) << c.z;
  }
}

TEST(Geoxyz, StableOnBothPolarCaps) {
  // WGS84 references from GeographicLib (CartConvert -r -p 12): points from
  // 1 micrometre to 1100 km from the axis, mirrored between the caps.
  const klib::Datum w = klib::geotab("");
  struct Case {
    double x, y, z;
    double lat, lon, h;  // degrees, degrees east (CartConvert's range), metres
  } cases[] = {
      {0.001, 0, -6356852.314245, -89.999999991047105, 0, 99.9999998199},
      {0, 0.000001, -6356752.314245, -89.999999999991047, 90, -0.0000001793},
      {0.7, -0.7, -6356000.0, -89.999991135906455, -45, -752.3142451028},
      {1000, 2000, -6356700, -89.979980244455419, 63.434948822922010, -51.9235921928},
      {300000, -100000, -6350000, -87.168096606643900, -18.434948822922010, 1064.1877705641},
      {700000, 500000, -6300000, -82.276051457585297, 35.537677791974382, 1317.1394655019},
      {-1100000, 200000, -6260000, -79.940142454919112, 169.695153531233956, 1646.3974875320},
      {0.001, 0, 6356852.314245, 89.999999991047105, 0, 99.9999998199},
      {0, -0.000001, 6356752.314245, 89.999999999991047, -90, -0.0000001793},
      {-0.7, 0.7, 6356000.0, 89.999991135906455, 135, -752.3142451028},
      {-1000, 2000, 6356700, 89.979980244455419, 116.565051177077990, -51.9235921928},
      {300000, 100000, 6350000, 87.168096606643900, 18.434948822922010, 1064.1877705641},
      {-700000, -500000, 6300000, 82.276051457585297, -144.462322208025626, 1317.1394655019},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z));
    double lat, lon, h, rnh, x = c.x, y = c.y, z = c.z;
    klib::geoxyz(w.semi, w.finv, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
    EXPECT_NEAR(lat / kDeg, c.lat, 1e-9);
    EXPECT_NEAR(lon / kDeg, lon0to360(c.lon), 1e-9);
    // The latitude iteration stops at steps below 1e-10 rad: on the caps that
    // leaves the height within a micrometre (the south cap was metres off
    // near the axis).
    EXPECT_NEAR(h, c.h, 1e-6);
  }
}

TEST(Geoxyz, ImplausibleEllipsoidStops) {
  double lat = 0, lon = 0, h = 0, x = 1, y = 2, z = 3, rnh = 0;
  EXPECT_NO_THROW(klib::geoxyz(6356752.3, 298.257, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh));
  struct Case {
    double semi, finv;
  } cases[] = {{637813.7, 298.257223563}, {6378137.0, 249.0}, {std::nan(""), 298.0}, {6378137.0, std::nan("")}};
  for (const auto& c : cases) {
    try {
      klib::geoxyz(c.semi, c.finv, 0, 0, 0, lat, lon, h, x, y, z, 1, rnh);
      ADD_FAILURE() << "no stop for " << c.semi << " " << c.finv;
    } catch (const klib::Stop& s) {
      EXPECT_NE(s.status, 0);
      EXPECT_EQ(s.message, klib::format_free({" Wrong semi and finv! ", c.semi, c.finv}));
    }
  }
}

TEST(Sphxyz, BothWays) {
  struct Case {
    double lat, lon, r, x, y, z;  // degrees; reference values worked out by hand
  } cases[] = {
      {0, 0, 2, 2, 0, 0},
      {0, 270, 5, 0, -5, 0},
      {90, 0, 3, 0, 0, 3},
      {30, 45, 4, std::sqrt(6.0), std::sqrt(6.0), 2},
      {-30, 135, 4, -std::sqrt(6.0), std::sqrt(6.0), -2},
  };
  for (const auto& c : cases) {
    double lat = c.lat * kDeg, lon = c.lon * kDeg, r = c.r, x, y, z;
    klib::sphxyz(lat, lon, r, x, y, z, 1);
    EXPECT_NEAR(x, c.x, 1e-14 * 8);
    EXPECT_NEAR(y, c.y, 1e-14 * 8);
    EXPECT_NEAR(z, c.z, 1e-14 * 8);
    x = c.x, y = c.y, z = c.z;
    klib::sphxyz(lat, lon, r, x, y, z, 2);
    EXPECT_NEAR(lat / kDeg, c.lat, 1e-12);
    EXPECT_NEAR(lon / kDeg, c.lon, 1e-12);
    EXPECT_NEAR(r, c.r, 1e-14 * 8);
  }
}

TEST(SphCa, LocalAndGeocentricComponents) {
  struct Case {
    double lat, lon;  // degrees
    double e, n, u;
    double x, y, z;  // worked out by hand from the east, north and up unit vectors
  } cases[] = {
      {0, 0, 0, 0, 1, 1, 0, 0},
      {0, 0, 1, 0, 0, 0, 1, 0},
      {0, 0, 0, 1, 0, 0, 0, 1},
      {90, 0, 0, 1, 0, -1, 0, 0},   // north at the pole points to -x at lon 0
      {0, 90, 1, 0, 0, -1, 0, 0},   // east at lon 90 points to -x
      {45, 180, 0, 0, std::sqrt(2.0), -1, 0, 1},
  };
  for (const auto& c : cases) {
    double x = 9, y = 9, z = 9;
    klib::sph_ca(c.lat * kDeg, c.lon * kDeg, c.e, c.n, c.u, x, y, z, 1);
    EXPECT_NEAR(x, c.x, 1e-15 * 8);
    EXPECT_NEAR(y, c.y, 1e-15 * 8);
    EXPECT_NEAR(z, c.z, 1e-15 * 8);
    double e = 9, n = 9, u = 9;
    klib::sph_ca(c.lat * kDeg, c.lon * kDeg, c.x, c.y, c.z, e, n, u, 2);
    EXPECT_NEAR(e, c.e, 1e-15 * 8);
    EXPECT_NEAR(n, c.n, 1e-15 * 8);
    EXPECT_NEAR(u, c.u, 1e-15 * 8);
  }
  // A round trip on an arbitrary vector, and other modes leave the output alone.
  double x, y, z, e, n, u;
  klib::sph_ca(0.7, -2.1, 0.3, -1.2, 4.5, x, y, z, 1);
  klib::sph_ca(0.7, -2.1, x, y, z, e, n, u, 2);
  EXPECT_NEAR(e, 0.3, 1e-14);
  EXPECT_NEAR(n, -1.2, 1e-14);
  EXPECT_NEAR(u, 4.5, 1e-14);
  e = n = u = 7;
  klib::sph_ca(0.7, -2.1, x, y, z, e, n, u, 3);
  EXPECT_EQ(e + n + u, 21);
}

TEST(SphCa, MatchesTheGeodeticLocalFrame) {
  // A small step along east, north and up, converted through geoxyz, matches
  // sph_ca's rotation of that step (at the geodetic latitude).
  const klib::Datum w = klib::geotab("WGS84");
  const double lat = 37.5 * kDeg, lon = -122.25 * kDeg, h = 15.3;
  double x0, y0, z0, rnh;
  double la = lat, lo = lon, hh = h;
  klib::geoxyz(w.semi, w.finv, 0, 0, 0, la, lo, hh, x0, y0, z0, 1, rnh);
  hh = h + 1.0;
  double x1, y1, z1;
  klib::geoxyz(w.semi, w.finv, 0, 0, 0, la, lo, hh, x1, y1, z1, 1, rnh);
  double e, n, u;
  klib::sph_ca(lat, lon, x1 - x0, y1 - y0, z1 - z0, e, n, u, 2);
  EXPECT_NEAR(e, 0.0, 1e-9);
  EXPECT_NEAR(n, 0.0, 1e-9);
  EXPECT_NEAR(u, 1.0, 1e-9);
}

TEST(Rtodms, DegreesMinutesSeconds) {
  struct Case {
    double a;
    int mode;
    int deg, min;
    double sec;
  } cases[] = {
      {-0.5, 1, -28, 38, 52.4031235},  // 28.64788976 degrees
      {10.5, 2, 10, 30, 0.0},
      {-0.25, 2, 0, 15, 0.0},         // below one degree the sign is lost
      {kPi, 1, 180, 0, 0.0},
      {-123.755, 2, -123, 45, 18.0},
      {0.0, 1, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    int ideg = 99, imin = 99;
    double sec = 99;
    klib::rtodms(c.a, ideg, imin, sec, c.mode);
    EXPECT_EQ(ideg, c.deg) << c.a;
    EXPECT_EQ(imin, c.min) << c.a;
    EXPECT_NEAR(sec, c.sec, 1e-5) << c.a;
  }
}

TEST(Datum, DmsSecondsCarryForTheirField) {
  // Seconds rounded to the field's places; a rounded 60 goes to the minutes
  // and 60 minutes to the degrees (hand values).
  struct Case {
    int deg, min;
    double sec;
    int decimals;
    int want_deg, want_min;
    double want_sec;
  } cases[] = {
      {10, 59, 59.96, 1, 11, 0, 0.0},      // F4.1 used to print 60.0
      {10, 29, 59.95, 1, 10, 30, 0.0},
      {10, 29, 59.94, 1, 10, 29, 59.9},
      {-3, 59, 59.9999996, 6, -4, 0, 0.0},  // the sign stays on the degrees
      {0, 12, 59.999999, 5, 0, 13, 0.0},
      {7, 12, 30.25, 5, 7, 12, 30.25},
  };
  for (const auto& c : cases) {
    int d = c.deg, m = c.min;
    double s = c.sec;
    klib::carry_dms(d, m, s, c.decimals);
    EXPECT_EQ(c.want_deg, d) << c.sec;
    EXPECT_EQ(c.want_min, m) << c.sec;
    EXPECT_NEAR(c.want_sec, s, 1e-9) << c.sec;
  }
  // 12 degrees less a hundredth of a second (in radians) in an F4.1 field.
  int d = 0, m = 0;
  double s = 0.0;
  klib::rtodms_rounded((12.0 - 0.01 / 3600.0) * kPi / 180.0, d, m, s, 1, 1);
  EXPECT_EQ(12, d);
  EXPECT_EQ(0, m);
  EXPECT_NEAR(0.0, s, 1e-12);
}

TEST(Datum, DmsOfAnyDoubleStaysInRange) {
  // An angle whose degrees fit no integer (a NaN latitude, an infinite or
  // huge one) gives the largest degrees, which print as asterisks, with the
  // angle's sign; degrees at the integer limits carry and change sign
  // without overflow (the sanitizer build stops on an overflow).
  constexpr int kMax = std::numeric_limits<int>::max();
  constexpr int kMin = std::numeric_limits<int>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Angle {
    double a;
    int mode;
    int want_deg;
  } angles[] = {
      {std::numeric_limits<double>::quiet_NaN(), 1, kMax},
      {inf, 1, kMax},
      {-inf, 1, -kMax},
      {1e300, 2, kMax},
      {-1e300, 1, -kMax},
      {2147483647.0, 2, kMax},
      {2147483646.5, 2, 2147483646},
  };
  for (const auto& c : angles) {
    int d = 0, m = 0;
    double s = 0.0;
    klib::rtodms_rounded(c.a, d, m, s, c.mode, 5);
    EXPECT_EQ(c.want_deg, d) << c.a;
    EXPECT_GE(m, 0) << c.a;
    EXPECT_LT(m, 60) << c.a;
  }
  struct Carry {
    int deg, min;
    double sec;
    int want_deg, want_min;
  } carries[] = {
      {kMin, 0, 0.0, -kMax, 0},       // the sign of the smallest integer
      {kMax, 59, 59.99, kMax, 0},     // a carry into the largest degrees
      {0, kMin, 0.0, -1, kMax - 59},
      {5, kMax, 59.99, 6, kMax - 59},  // minutes past their range carry once, as before
  };
  for (const auto& c : carries) {
    int d = c.deg, m = c.min;
    double s = c.sec;
    klib::carry_dms(d, m, s, 1);
    EXPECT_EQ(c.want_deg, d) << c.deg << " " << c.min;
    EXPECT_EQ(c.want_min, m) << c.deg << " " << c.min;
  }
}

}  // namespace
