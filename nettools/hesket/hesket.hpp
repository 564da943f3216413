#pragma once
// hesket: site velocities of a net file (style 1) or a mapping file (style 2)
// turned from a no-net-rotation frame into the frame of one plate, by taking
// off the velocity of the plate's rigid rotation at each site.
#include <array>
#include <span>
#include <string>

namespace hesket {

// Degrees to radians of the pole table: 3.141592654 / 180, the table's own
// shortened pi (the poles are given with it).
inline constexpr double d = 0.017453292522222223;

struct Plate {
  std::string name;        // 3 characters
  float lat = 0.0f, lon = 0.0f, rate = 0.0f;  // degrees, degrees per million years
};

// The built-in plates NAM ... SNA (rows 1 to 11).
const std::array<Plate, 11>& plates();

// The plate of a name with the pole arguments given (nullptr: not given);
// a name outside the table is a user plate with the arguments, 0 where
// missing.
Plate select_plate(const std::string& name, const float* lat, const float* lon, const float* rate);

// The rotation vector (radians per million years); SNA's is fixed.
std::array<double, 3> rotation_vector(const Plate& p);

// Geodetic latitude, longitude (degrees) and height (m) to X, Y, Z on the
// tool's own ellipsoid.
std::array<double, 3> tlate(double lat_deg, double lon_deg, double h);

// The change of east, north, up velocity (m/yr) at X, Y, Z: -(omega x X) 1e-6
// rotated to east, north, up at the geocentric latitude.
std::array<double, 3> velocity_change(const std::array<double, 3>& omega, const std::array<double, 3>& x);

// The whole run: argv[1] input, argv[2] output, argv[3] style, argv[4]
// plate, argv[5..7] pole latitude, longitude and rate.
void run(std::span<char* const> argv);

}  // namespace hesket
