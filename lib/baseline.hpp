#pragma once
// Azimuth and length of a baseline between two sites on an ellipsoid.
#include "lib/datum.hpp"

namespace klib {

// Sites by geodetic latitude, longitude (radians) and height (m), converted
// to X, Y, Z on the datum; the difference site 2 - site 1 rotated into east,
// north, up at site 1. Azimuth = atan2(east, north) in [0, 2 pi) (pi taken
// as 3.14159265 for the wrap), clockwise from north; length the chord (m).
void azmlen(const Datum& datum, double lat1, double lon1, double h1, double lat2, double lon2, double h2,
            double& azimuth, double& length);

}  // namespace klib
