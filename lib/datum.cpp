/*
 * Turns a datum name into an ellipsoid with an origin shift, and converts positions, local vectors
 * and angles. The name lookups compare six blank-padded characters and differ in what an unknown
 * name does: WGS84 silently, WGS84 with a line on a stream, or a stop. geoxyz works on the
 * ellipsoid and sphxyz on a sphere; in both, the mode decides which reference arguments are read
 * and which are written. Nothing is shared but the constant table, so calls may come in whatever
 * order.
 */
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/datum_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// The BESSEL inverse flattening is the single-precision value of 299.1528128.
const DatumRow kDatums[] = {
    {"WGS72 ", "wgs72 ", {6378135.0, 298.26, 0.0, 0.0, 4.5}},
    {"NAD27 ", "nad27 ", {6378206.4, 294.9786982, -12.01, -162.97, 189.74}},
    {"NAD83 ", "nad83 ", {6378137.0, 298.257222101, 0.0, 0.0, 0.0}},
    {"AGD84 ", "agd84 ", {6378160.0, 298.25, 0.0, 0.0, 0.0}},
    {"KRASO ", "kraso ", {6378245.0, 298.3, 0.0, 0.0, 0.0}},
    {"CLK80 ", "clk80 ", {6378249.2, 293.4660208, 0.0, 0.0, 0.0}},
    {"BESSEL", "bessel", {6377397.155, static_cast<double>(299.1528128f), -147.54, 507.27, 680.47}},
    {"INTERN", "intern", {6378388.0, 297.0, 0.0, 0.0, 0.0}},
};

}  // namespace

// The span points into the static table and stays valid for the whole run.
std::span<const DatumRow> datum_rows() { return kDatums; }

Datum geotab(std::string_view name) {
  // Exactly the first six columns count; a shorter name is blank-padded.
  std::string key(name.substr(0, 6));
  // A name in mixed case matches neither spelling: "NAD27" is padded and found, "Nad27" falls
  // through to WGS84 without a word.
  key.resize(6, ' ');
  for (const DatumRow& row : kDatums)
    if (key == row.upper || key == row.lower) return row.datum;
  return Datum{};  // WGS84
}

std::string datum_names() {
  std::string names = "WGS84";
  for (const DatumRow& row : kDatums) names += ", " + std::string(trim_right(row.upper));
  return names;
}

namespace {

// The table's row for `name`, or nothing.
std::optional<Datum> datum_row(std::string_view name) {
  std::string key(name.substr(0, std::min<std::size_t>(name.size(), 6)));
  key.resize(6, ' ');
  // WGS84 has no row, so it is recognised here; an empty result then means an unknown name and
  // nothing else, which geotab cannot tell its callers.
  if (key == "      " || key == "WGS84 " || key == "wgs84 ") return Datum{};
  for (const DatumRow& row : kDatums)
    if (key == row.upper || key == row.lower) return row.datum;
  return std::nullopt;
}

[[noreturn]] void refuse_datum(std::string_view name, std::string_view what) {
  std::string message = " ";
  message.append(what).append(": unknown datum name '").append(trim_right(name));
  message.append("'; the datums are: ").append(datum_names());
  stop(message);
}

}  // namespace

Datum datum_named(std::string_view name, std::string_view what) {
  if (const std::optional<Datum> d = datum_row(name)) return *d;
  refuse_datum(name, what);
}

Datum frame_datum(std::string_view name, std::string_view what, std::ostream& out) {
  if (const std::optional<Datum> d = datum_row(name)) return *d;
  const Datum wgs84{};
  out << ' ' << what << ": '" << trim_right(name) << "' is no datum of the table (" << datum_names()
      << "): the WGS84 ellipsoid is used ("
      << format("('a = ',F9.1,' m, 1/f = ',F13.9)", {wgs84.semi, wgs84.finv}) << ", no shift)\n";
  return wgs84;
}

void geotab(std::string_view name, double& semi, double& finv, double& dx, double& dy, double& dz) {
  const Datum d = geotab(name);
  semi = d.semi;
  finv = d.finv;
  dx = d.dx;
  dy = d.dy;
  dz = d.dz;
}

void geoxyz(double semi, double finv, double dx, double dy, double dz, double& lat, double& lon,
            double& h, double& x, double& y, double& z, int mode, double& rnh) {
  // The comparisons are negated so that a NaN stops here too.
  if (!(semi >= 6000000.0) || !(finv >= 250.0)) stop(format_free({" Wrong semi and finv! ", semi, finv}));
  const double f = 1.0 / finv;
  const double e2 = 2.0 * f - f * f;

  if (mode != 2) {
    const double sl = std::sin(lat);
    const double rn = semi / std::sqrt(1.0 - e2 * sl * sl);
    x = (rn + h) * std::cos(lat) * std::cos(lon) + dx;
    y = (rn + h) * std::cos(lat) * std::sin(lon) + dy;
    z = (rn * (1.0 - e2) + h) * sl + dz;
    rnh = rn + h;
    return;
  }

  // The caller's point is moved onto the datum's origin in place.
  x -= dx;
  y -= dy;
  z -= dz;
  lon = std::atan2(y, x);
  if (lon < 0.0) lon += two_pi;
  const double p = std::sqrt(x * x + y * y);
  // This start is already exact for a point on the ellipsoid, where tan(phi) = z / (p (1 - e2)),
  // so the loop has just the effect of the height to settle.
  double phi = std::atan2(z / p, 1.0 - e2);
  double rn = 0.0;
  for (;;) {
    const double s = std::sin(phi);
    rn = semi / std::sqrt(1.0 - e2 * s * s);
    // The ellipsoid normal through the point meets the polar axis rn e2 sin(phi) from the centre,
    // on the other side of the equator; the latitude is the slope of that line, found by repeated
    // substitution.
    const double next = std::atan2(z + rn * e2 * s, p);
    const double step = next - phi;
    phi = next;
    // Written so that a NaN ends the loop instead of running for ever.
    if (!(std::fabs(step) >= 1e-10)) break;
  }
  lat = phi;
  // Near either pole the cosine formula loses precision (a tiny latitude error
  // over a cosine near zero; on the axis itself, p = 0, zero over zero): the
  // sine formula takes over beyond 80 degrees north or south.
  if (std::fabs(lat) > two_pi * 2.0 / 9.0 || p == 0.0)
    h = z / std::sin(lat) - rn * (1.0 - e2);
  else
    h = p / std::cos(lat) - rn;
  rnh = rn + h;
}

void sphxyz(double& lat, double& lon, double& r, double& x, double& y, double& z, int mode) {
  if (mode == 2) {
    const double p = std::sqrt(x * x + y * y);
    // The latitude is geocentric; atan2 keeps it defined on the axis, where p = 0 gives plus or
    // minus a quarter turn.
    lat = std::atan2(z, p);
    lon = std::atan2(y, x);
    if (lon < 0.0) lon += two_pi;
    r = std::sqrt(x * x + y * y + z * z);
    return;
  }
  x = r * std::cos(lat) * std::cos(lon);
  y = r * std::cos(lat) * std::sin(lon);
  z = r * std::sin(lat);
}

// Rotates a vector and applies no origin shift. At lat = lon = 0, up goes to x, east to y and
// north to z. The inputs are copies, so a caller may pass the same variables as outputs.
void sph_ca(double lat, double lon, double a1, double a2, double a3, double& b1, double& b2,
            double& b3, int mode) {
  const double s1 = std::sin(lat), c1 = std::cos(lat);
  const double s2 = std::sin(lon), c2 = std::cos(lon);
  if (mode == 1) {
    const double east = a1, north = a2, up = a3;
    const double t = c1 * up - s1 * north;
    b1 = t * c2 - east * s2;
    b2 = east * c2 + t * s2;
    b3 = up * s1 + north * c1;
  } else if (mode == 2) {
    // d is the part of the vector pointing away from the polar axis in the meridian plane; mode 2
    // is the transpose of the mode 1 rotation.
    const double d = a1 * c2 + a2 * s2;
    b1 = a2 * c2 - a1 * s2;
    b2 = a3 * c1 - d * s1;
    b3 = a3 * s1 + d * c1;
  }
}

void rtodms(double a, int& ideg, int& imin, double& sec, int mode) {
  double deg = std::fabs(a);
  if (mode != 2) deg *= rad2deg;
  constexpr int kMaxDegrees = std::numeric_limits<int>::max();
  if (!(deg < kMaxDegrees)) {
    // Degrees that fit no integer (NaN among them): the largest, which
    // prints as asterisks in any field.
    ideg = a < 0.0 ? -kMaxDegrees : kMaxDegrees;
    imin = 0;
    // A NaN angle stays visible in the seconds, while one that is merely too large reads 0.
    sec = std::isnan(a) ? a : 0.0;
    return;
  }
  // Works on the magnitude and cuts at each stage: 10.515625 degrees give 10, then m = 30.9375, so
  // 30 minutes and 56.25 seconds.
  ideg = static_cast<int>(deg);
  const double m = (deg - ideg) * 60.0;
  imin = static_cast<int>(m);
  sec = (m - imin) * 60.0;
  if (a < 0.0) ideg = -ideg;
}

void carry_dms(int& ideg, int& imin, double& sec, int decimals) {
  const double f = std::pow(10.0, decimals);
  const bool negative = ideg < 0 || imin < 0 || sec < 0.0;
  // Wider than the fields, so that neither the sign nor a carry overflows;
  // held to the largest integer at the end.
  long long d = std::llabs(static_cast<long long>(ideg)), m = std::llabs(static_cast<long long>(imin));
  double s = std::round(std::fabs(sec) * f) / f;
  // Seconds carry before minutes because the first carry can cause the second: 12 59 59.96 with
  // one decimal rounds to 60.0 seconds, then 60 minutes, and ends as 13 0 0.0.
  if (s >= 60.0) {
    s -= 60.0;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    ++d;
  }
  constexpr long long kMax = std::numeric_limits<int>::max();
  d = std::min(d, kMax);
  m = std::min(m, kMax);
  ideg = static_cast<int>(negative && d != 0 ? -d : d);
  imin = static_cast<int>(m);
  sec = s;
}

void rtodms_rounded(double a, int& ideg, int& imin, double& sec, int mode, int decimals) {
  rtodms(a, ideg, imin, sec, mode);
  carry_dms(ideg, imin, sec, decimals);
}

ArcRadii arc_radii(double semi, double e2, double lat, double h) {
  // w is shared by both radii. On the WGS84 equator at h = 0 it is 1, so north is about 6335439 m
  // and east 6378137 m.
  const double s = std::sin(lat), w = 1.0 - e2 * s * s;
  const double n = semi / std::sqrt(w);
  return {n * (1.0 - e2) / w + h, (n + h) * std::cos(lat)};
}

}  // namespace klib
