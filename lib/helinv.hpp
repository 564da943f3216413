#pragma once
// Inverse geodetic problem on an ellipsoid of semi-major axis 6378137 m:
// forward and back azimuth and distance between two points (iterative series
// solution of the geodesic). The flattening is the caller's: kord and morvel
// use kHelinvFlatteningKord, sarnet and rostavi kHelinvFlatteningWgs84.
namespace klib {

inline constexpr double kHelinvSemiMajor = 6378137.0;               // metres
inline constexpr double kHelinvFlatteningKord = 1.0 / 298.257222101;
inline constexpr double kHelinvFlatteningWgs84 = 1.0 / 298.257223563;
// Iterations of the longitude on the auxiliary sphere before the last value is
// taken (nearly antipodal points never settle).
inline constexpr int kHelinvMaxIterations = 200;

// lat1, lon1, lat2, lon2 in radians. faz: azimuth at point 1 towards point 2;
// baz: azimuth at point 2 towards point 1; both clockwise from north in
// [0, 2 pi). dist in metres. Coincident points give distance 0, forward
// azimuth 0 and back azimuth pi. The result is always finite.
void helinv(double lat1, double lon1, double lat2, double lon2, double& faz, double& baz, double& dist,
            double flattening = kHelinvFlatteningKord);

}  // namespace klib
