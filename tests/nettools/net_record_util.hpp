#pragma once
// Net-file records typed with the C library from their values, independent of
// the suite's record writer, for the net-file tool tests.
#include <cstdio>
#include <string>

namespace nettest {

// A V1 record: name, full name, latitude and longitude in degrees, minutes and
// seconds with their letters, height, velocity (east, north, up), epoch and
// the three sigmas.
inline std::string v1(const char* name, const char* full, char ns, int ld, int lm, double ls, char ew, int od,
                      int om, double os, double h, double ve, double vn, double vu, double ep, double s1 = 0.001,
                      double s2 = 0.002, double s3 = 0.003) {
  char buf[200];
  std::snprintf(buf, sizeof buf, " %-8s %-12s %c%2d %2d %8.5f %c%3d %2d %8.5f%13.4f%8.4f%8.4f%8.4f%9.3f%8.4f%8.4f%8.4f",
                name, full, ns, ld, lm, ls, ew, od, om, os, h, ve, vn, vu, ep, s1, s2, s3);
  return buf;
}

}  // namespace nettest
