#pragma once
// Net-file records typed with the C library from their values, independent of
// the suite's record writer, for the net-file tool tests.
#include <cstdio>
#include <string>
#include <vector>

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

// One station, ABCD_GPS "Abcd stati", at N 34 5 12.5, W 118 9 3.25, height
// 512.1234 m, velocity 12.3, -4.5, 1.0 mm/yr, epoch 2004.0, as a record of
// version 1, 2 or 3 (V1 and V2 with sigmas 1 mm, V3 with the span 1900 to
// 2500). In decimal degrees: latitude 34.0868056, longitude 241.8490972
// east (360 - 118.1509028).
inline std::string abcd_record(int version) {
  char buf[200];
  if (version == 3) {
    std::snprintf(buf, sizeof buf, " %-8s %-10s %c%2d %2d %9.6f %c%3d %2d %9.6f%13.5f%8.4f%8.4f%8.4f%10.4f%10.4f%10.4f",
                  "ABCD_GPS", "Abcd stati", 'N', 34, 5, 12.5, 'W', 118, 9, 3.25, 512.1234, 0.0123, -0.0045, 0.001,
                  2004.0, 1900.0, 2500.0);
  } else if (version == 2) {
    std::snprintf(buf, sizeof buf, " %-8s %-10s %c%2d %2d %9.6f %c%3d %2d %9.6f%13.5f%8.4f%8.4f%8.4f%9.3f%8.4f%8.4f%8.4f",
                  "ABCD_GPS", "Abcd stati", 'N', 34, 5, 12.5, 'W', 118, 9, 3.25, 512.1234, 0.0123, -0.0045, 0.001,
                  2004.0, 0.001, 0.001, 0.001);
  } else {
    return v1("ABCD_GPS", "Abcd station", 'N', 34, 5, 12.5, 'W', 118, 9, 3.25, 512.1234, 0.0123, -0.0045, 0.001,
              2004.0, 0.001, 0.001, 0.001);
  }
  return buf;
}

// Net files of that station told apart only by where their "Format" line
// stands: on line 1, 2 or 3, on line 1 after a UTF-8 byte-order mark, or
// absent (then the record is of the reader's default version). Every reader
// must take the record's values from each of them.
struct FormatCase {
  const char* what;
  int version;       // of the record
  std::string text;  // the whole file
};
inline std::vector<FormatCase> format_cases(int default_version) {
  const std::string rule = std::string(125, '*') + "\n";
  const std::string v3 = abcd_record(3) + "\n";
  const std::string v2 = abcd_record(2) + "\n";
  return {
      {"V3, Format line on line 1", 3, "* Format:  V30\n" + rule + "* Transfered from: a.snx\n" + v3},
      {"V2, Format line on line 2", 2, rule + "* Format:  V20\n* Transfered from: a.snx\n" + v2},
      {"V3, Format line on line 3", 3, rule + "* Datum:  WGS84\n* Format:  V30\n* Transfered from: a.snx\n" + v3},
      {"V3, Format line after a byte-order mark", 3, "\xEF\xBB\xBF* Format:  V30\n* Transfered from: a.snx\n" + v3},
      {"no Format line", default_version, rule + "* Transfered from: a.snx\n" + abcd_record(default_version) + "\n"},
  };
}

inline bool starts_with_bom(const std::string& text) { return text.rfind("\xEF\xBB\xBF", 0) == 0; }

}  // namespace nettest
