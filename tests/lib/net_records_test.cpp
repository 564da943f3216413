// Net file: version scan, record layouts, angles, epochs and the V3 writer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"

namespace {

std::string lines_with_format_at(int at, int total, const std::string& format_line) {
  std::string t;
  for (int i = 1; i <= total; ++i) t += (i == at ? format_line : "* comment " + std::to_string(i)) + "\n";
  return t;
}

klib::NetVersion scan(const std::string& text, int n, klib::FormatLine which, int dflt = 1) {
  std::istringstream is(text);
  klib::RecordReader rr(is, "net.apr");
  const klib::NetVersion v = klib::scan_net_version(rr, n, which, dflt);
  std::string first;
  EXPECT_TRUE(text.empty() || rr.getline(first));  // rewound for the records
  EXPECT_EQ(rr.line_number(), text.empty() ? 0 : 1);
  return v;
}

std::string stop_message(const std::string& text, int n) {
  try {
    scan(text, n, klib::FormatLine::last);
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.status, 0);
    return s.message;
  }
  return "no stop";
}

TEST(NetFileScan, FormatLineOnLineElevenAndReadersOfTenAndTwelveLines) {
  const std::string t = lines_with_format_at(11, 14, "* Format:  V30");
  EXPECT_EQ(scan(t, 10, klib::FormatLine::last).version, 1);   // kord's ten lines
  EXPECT_EQ(scan(t, 10, klib::FormatLine::first).version, 1);  // pellin, pendra
  EXPECT_EQ(scan(t, 12, klib::FormatLine::last).version, 3);
  EXPECT_EQ(scan(t, 12, klib::FormatLine::last).line, 11);
  EXPECT_EQ(scan(t, 10, klib::FormatLine::last, 3).version, 3);  // a reader's own default
}

TEST(NetFileScan, TwoFormatLinesBlankDigitAndShortFile) {
  const std::string two = "* Format:  V20\n* x\n* Format:  V30\n";
  EXPECT_EQ(scan(two, 10, klib::FormatLine::last).version, 3);
  EXPECT_EQ(scan(two, 10, klib::FormatLine::first).version, 2);
  EXPECT_EQ(scan(two, 10, klib::FormatLine::first).line, 1);
  EXPECT_EQ(scan("* Format:  \n", 10, klib::FormatLine::last).version, 0);
  EXPECT_EQ(scan("* Format:\n", 10, klib::FormatLine::last).version, 0);  // short line: blank
  EXPECT_EQ(scan("", 10, klib::FormatLine::last).version, 1);
  // Case as written: "format" does not count.
  EXPECT_EQ(scan("* format:  V30\n", 10, klib::FormatLine::last).version, 1);
}

TEST(NetFileScan, LetterInColumnThirteenStopsWithFileAndLine) {
  EXPECT_EQ(stop_message("*\n* Format:  Vx0\n", 10),
            " error reading net.apr at line 2: the version in column 13 of the Format line is not a "
            "digit: '* Format:  Vx0'");
  // A bad line beyond the scanned ones is never looked at.
  EXPECT_EQ(scan(lines_with_format_at(11, 11, "* Format:  Vx0"), 10, klib::FormatLine::last).version, 1);
}

TEST(NetFileRecords, RecordLineTest) {
  EXPECT_TRUE(klib::is_net_record_line(" AB"));
  EXPECT_TRUE(klib::is_net_record_line(" A      "));  // two characters before the blanks
  EXPECT_FALSE(klib::is_net_record_line(" "));
  EXPECT_FALSE(klib::is_net_record_line(" \0 "));
  EXPECT_FALSE(klib::is_net_record_line(""));
  EXPECT_FALSE(klib::is_net_record_line("* ALGO_GPS"));
  EXPECT_FALSE(klib::is_net_record_line("# ALGO_GPS"));
  EXPECT_FALSE(klib::is_net_record_line("ALGO_GPS"));
  // Only the first 128 characters count.
  EXPECT_FALSE(klib::is_net_record_line(" " + std::string(127, ' ') + "XY"));
  // A name that its columns do not hold as written: the readers that look
  // only for some names read such a record all the same.
  const struct {
    const char* line;
    bool off;
  } names[] = {{" ABCD_GPS Abcd", false},   {" ABCD_GPSAbcd station", false}, {"\tABCD_GPS Abcd", true},
               {" ABCD\t_GPS Abcd", true}, {"  ABCD_GPSAbcd", true},          {"  ABCD_GP Abcd", true},
               {"          Abcd", false},   {" ABCD_GPS\tAbcd", false}};
  for (const auto& n : names) EXPECT_EQ(klib::net_name_off(n.line), n.off) << n.line;
  // A record whose name stands a column early is a comment line by its
  // column 1, and named as such; headings are not.
  const std::string early = "EFGH_GPS  Efgh         S 0 30  0.00000 E 10  0  0.00000     -20.5000";
  EXPECT_EQ(klib::net_record_early_warning(early, 1, "net.net", 3),
            " warning reading net.net at line 3: a line whose column 1 is not blank is a comment, but it reads as a "
            "record with its site name one column early: '" + early + "'; the line is passed over");
  // So is a record whose blank in column 1 is a non-breaking space (0xC2
  // 0xA0): a comment by its column 1, a record after it.
  const std::string record = "EFGH_GPS Efgh         S 0 30  0.00000 E 10  0  0.00000     -20.5000";
  EXPECT_EQ(klib::net_record_early_warning(std::string("\xC2\xA0") + record, 1, "net.net", 4),
            " warning reading net.net at line 4: a line whose column 1 is not blank is a comment, but a byte outside "
            "printable ASCII (0xC2) stands in column 1 and the line reads as a record after it (a non-breaking space "
            "is no blank): '" + record + "'; the line is passed over");
  EXPECT_EQ(klib::net_record_early_warning("\xC2\xA0" "a remark", 1, "net.net", 4), "");
  for (const char* heading : {"* Format:  V10", "*  site    full-name      latitude        longitude", "ABCD_GPS",
                              "a remark between records, long enough to reach the longitude's columns"})
    EXPECT_EQ(klib::net_record_early_warning(heading, 1, "net.net", 3), "") << heading;
}

// Each version: a line written with its layout reads back field by field;
// -0.5 degrees is "S" 0 30 0.0 and comes back as -0.5.
TEST(NetFileRecords, RoundTripsOfTheThreeVersions) {
  struct Case {
    int version;
    const char* layout;
    int full_width;
  };
  const Case cases[] = {
      {1, "(1X,A8,1X,A12,1X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)", 12},
      {2, "(1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)", 10},
      {3, "(1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)", 10},
  };
  for (const Case& c : cases) {
    klib::NetRecord w;
    w.name = "ALGO_GPS";
    w.full_name = std::string("Algonquin Park").substr(0, static_cast<std::size_t>(c.full_width));
    klib::set_net_position(w, -0.5, -78.0712);
    EXPECT_EQ(w.ns, 'S');
    EXPECT_EQ(w.lat_d, 0);
    EXPECT_EQ(w.lat_m, 30);
    EXPECT_NEAR(w.lat_s, 0.0, 1e-9);
    EXPECT_EQ(w.ew, 'W');
    EXPECT_EQ(w.lon_d, 78);
    EXPECT_EQ(w.lon_m, 4);
    EXPECT_NEAR(w.lon_s, 16.32, 1e-8);  // 0.0712 * 3600 = 256.32 s
    w.height = 200.9;
    w.vel = {0.01, -0.004, 0.002};
    w.epoch = 2001.5;
    w.extra = {0.001, 0.002, c.version == 3 ? 0.0 : 0.003};
    if (c.version == 3) w.extra = {1900.0, 2500.0, 0.0};
    const std::string ns(1, w.ns), ew(1, w.ew);  // items keep views of their texts
    std::vector<klib::Item> items{w.name, w.full_name, ns, w.lat_d, w.lat_m, w.lat_s,
                                  ew, w.lon_d, w.lon_m, w.lon_s, w.height,
                                  w.vel[0], w.vel[1], w.vel[2], w.epoch, w.extra[0], w.extra[1]};
    if (c.version != 3) items.push_back(w.extra[2]);
    const std::string line = klib::format_records(c.layout, items).at(0);
    klib::NetRecord r;
    ASSERT_TRUE(klib::read_net_record(line, c.version, r)) << line;
    EXPECT_EQ(r.name, "ALGO_GPS");
    EXPECT_EQ(r.full_name, w.full_name);
    EXPECT_NEAR(klib::net_latitude(r), -0.5, 1e-12) << line;
    EXPECT_NEAR(klib::net_longitude(r), -78.0712, 1e-9) << line;
    EXPECT_DOUBLE_EQ(r.height, 200.9);
    EXPECT_DOUBLE_EQ(r.vel[1], -0.004);
    EXPECT_DOUBLE_EQ(r.epoch, 2001.5);
    EXPECT_DOUBLE_EQ(r.extra[0], w.extra[0]);
    EXPECT_DOUBLE_EQ(r.extra[1], w.extra[1]);
    EXPECT_DOUBLE_EQ(r.extra[2], w.extra[2]);
  }
}

TEST(NetFileRecords, FieldsLeftOutReadAsZeroAndBadFieldsRefuse) {
  const std::string full =
      " ALGO_GPS ALGO       N45 57 20.880000 E281 55 42.960000    200.90000  0.0100 -0.0040  "
      "0.0020 2005.0000 1900.0000 2500.0000";
  klib::NetRecord r;
  ASSERT_TRUE(klib::read_net_record(full.substr(0, 101), 3, r));  // t1, t2 and the epoch's last digit gone
  EXPECT_DOUBLE_EQ(r.epoch, 2005.0);
  EXPECT_EQ(r.extra[0], 0.0);
  ASSERT_TRUE(klib::read_net_record(full.substr(0, 55) + "   ", 3, r));
  EXPECT_EQ(r.height, 0.0);
  EXPECT_EQ(r.epoch, 0.0);
  EXPECT_NEAR(klib::net_longitude(r), 281.0 + 55.0 / 60 + 42.96 / 3600, 1e-12);
  EXPECT_FALSE(klib::read_net_record(" ALGO_GPS ALGO       N4x 57 20.880000", 3, r));
  EXPECT_FALSE(klib::read_net_record(full, 4, r));  // no layout for version 4
  // Version 0 (blank digit) reads as V1.
  ASSERT_TRUE(klib::read_net_record(" ALGO_GPS Algonquin    S45 57 20.88000 W 78 04 17.04000", 0, r));
  EXPECT_NEAR(klib::net_latitude(r), -(45 + 57 / 60.0 + 20.88 / 3600), 1e-12);
  // Read without a file, a letter other than S or W leaves the angle
  // positive; a record of a file stops on it (NumbersCutByABlankColumnStop).
  ASSERT_TRUE(klib::read_net_record(" X_______            X45 00 00.000000 x 10 30  0.000000", 3, r));
  EXPECT_DOUBLE_EQ(klib::net_latitude(r), 45.0);
  EXPECT_DOUBLE_EQ(klib::net_longitude(r), 10.5);
}

TEST(NetFileRecords, EastLongitudeRunsFrom0To360) {
  // {record's letter and angle, degrees east}: 360 less a west longitude,
  // worked out by hand; a west 0 gives 360.
  const struct {
    const char* lon;
    double east;
  } cases[] = {{"W 78 04 17.040000", 360.0 - (78 + 4 / 60.0 + 17.04 / 3600)},
               {"E281 55 42.960000", 281 + 55 / 60.0 + 42.96 / 3600},
               {"W  0 00  0.000000", 360.0},
               {"x 10 30  0.000000", 10.5}};
  for (const auto& c : cases) {
    const std::string line = std::string(" ALGO_GPS ALGO       N45 57 20.880000 ") + c.lon;
    klib::NetRecord r;
    ASSERT_TRUE(klib::read_net_record(line, 3, r)) << line;
    EXPECT_NEAR(klib::net_east_longitude(r), c.east, 1e-12) << line;
  }
}

TEST(NetFileRecords, DecimalCartesianLayout) {
  // X, Y with more decimals than the layout's and Z without a point.
  const std::string line = std::string(" ALGO_GPS") + "     " + "918129.3722000" + "-4346071.24360" +
                           "  45619778370" + " -0.01600" + " -0.00450" + "  0.00350" + " 1997.000" +
                           "  0.0010" + "  0.0020" + "  0.0030";
  klib::NetCartesian c;
  ASSERT_TRUE(klib::read_net_cartesian(line, c));
  EXPECT_EQ(c.name, "ALGO_GPS");
  EXPECT_DOUBLE_EQ(c.xyz[0], 918129.3722);
  EXPECT_DOUBLE_EQ(c.xyz[1], -4346071.2436);
  EXPECT_DOUBLE_EQ(c.xyz[2], 4561977.837);  // F13.4: the last four digits are decimals
  EXPECT_DOUBLE_EQ(c.vel[2], 0.0035);
  EXPECT_DOUBLE_EQ(c.epoch, 1997.0);
  EXPECT_DOUBLE_EQ(c.sigma[2], 0.003);
  EXPECT_FALSE(klib::read_net_cartesian(" ALGO_GPS      9181x9.3722000", c));
}

// The columns skipped beside the degrees, minutes and seconds (and before X)
// are blank: a number one of them cuts stops the read of a file's record,
// naming the file, the line and the column; the same text read without a
// file passes as before. Text beside the name and the full name is never
// looked at, and a record that does not read either way is passed over.
TEST(NetFileRecords, NumbersCutByABlankColumnStop) {
  const std::string lon3 = " E281 55 42.960000    200.90000  0.0100 -0.0040  0.0020 2005.0000";
  struct Case {
    const char* what;
    int version;  // -1: the Cartesian layout
    std::string line;
    const char* message;  // empty: no stop
    bool reads;           // without a stop: whether the record reads
  } cases[] = {
      {"degrees written one column right", 3, " ALGO_GPS ALGO       N 45 57 20.88000" + lon3,
       " error reading net.apr at line 7: the number of columns 23-24 runs on into column 25, which the layout "
       "skips: it is cut: '45'",
       false},
      {"seconds begun in the column before theirs", 3, " ALGO_GPS ALGO       N45 5720.8800000" + lon3,
       " error reading net.apr at line 7: a number begins in column 28, which the layout skips, and runs on into "
       "the field of columns 29-37: it is cut: '20.8800000'",
       false},
      {"V1 seconds with six decimals, against the hemisphere letter", 1,
       " ALGO_GPS Algonquin    N45 57 20.880000W 78 04 17.04000",
       " error reading net.apr at line 7: the number of columns 31-38 runs on into column 39, which the layout "
       "skips: it is cut: '20.880000W'",
       false},
      {"a V3 record read by the V1 layout", 1, " ABCD_GPS ALGO       N40 15 30.123456" + lon3,
       " error reading net.apr at line 7: the number of columns 25-26 runs on into column 27, which the layout "
       "skips: it is cut: '15'",
       false},
      // A hemisphere letter one column early: its own field would read blank
      // (east) and put the station on the other side of the meridian.
      {"the longitude letter against the seconds", 3,
       " ALGO_GPS ALGO       N45 57 20.880000W 281 55 42.960000    200.90000",
       " error reading net.apr at line 7: a character stands in column 38, which the layout keeps blank beside the "
       "field of columns 29-37: it is cut: '20.880000W'",
       false},
      {"the longitude letter a blank after the seconds", 1, " ALGO_GPS Algonquin    N45 57 20.8800 W  78 04 17.04000",
       " error reading net.apr at line 7: a character stands in column 39, which the layout keeps blank beside the "
       "field of columns 31-38: it is cut: 'W'",
       false},
      // A hemisphere letter is N or S, E or W, upper case: any other
      // character would put the station in the other hemisphere.
      {"a lower-case longitude letter", 3, " ALGO_GPS ALGO       N45 57 20.880000 w 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the longitude in column 39 is neither E nor W: "
       "the letters are upper case: 'w'",
       false},
      {"a lower-case latitude letter in V1", 1, " ALGO_GPS Algonquin    s45 57 20.88000 W 78 04 17.04000    200.9000",
       " error reading net.apr at line 7: the hemisphere letter of the latitude in column 24 is neither N nor S: "
       "the letters are upper case: 's'",
       false},
      {"a longitude letter in the latitude's column", 3,
       " ALGO_GPS ALGO       E45 57 20.880000 W 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the latitude in column 22 is neither N nor S: 'E'",
       false},
      {"another letter", 2, " ALGO_GPS ALGO       N45 57 20.880000 X 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the longitude in column 39 is neither E nor W: 'X'",
       false},
      {"a latitude letter one column early", 3, " ALGO_GPS ALGO      S  0 30  0.000000 W 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the latitude in column 22 is blank and column 21 "
       "holds S: the letter stands a column early: 'S '",
       false},
      {"a blank latitude letter", 3, " ALGO_GPS ALGO        45 57 20.880000 W 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the latitude in column 22 is blank: ' '", false},
      {"the degrees one column early, over the letter", 3,
       " ALGO_GPS ALGO      N36  57 20.880000 W 78 04 17.040000    200.90000",
       " error reading net.apr at line 7: the hemisphere letter of the latitude in column 22 is a number's "
       "character: the latitude stands a column off: '3'",
       false},
      {"a record that ends before its letters", 3, " ALGO_GPS ALGO", "", true},
      {"X begun in column 14", -1,
       " CHK1        -2617237.919880 4527189.05272 3639505.2135  0.00000  0.00000  0.00000 1997.000",
       " error reading net.apr at line 7: a number begins in column 14, which the layout skips, and runs on into "
       "the field of columns 15-28: it is cut: '-2617237.919880'",
       false},
      // A name one column late: read by its columns it loses its last
      // character and names no station, or another one.
      {"a V1 name one column late", 1,
       "  EFGH_GPSEfgh         S 0 30  0.00000 E 10  0  0.00000     -20.5000",
       " error reading net.apr at line 7: the site name of columns 2-9 begins in column 3, after a blank in column "
       "2: a name one column off its field, cut: ' EFGH_GPS'",
       false},
      {"a V3 name one column late, against its full name", 3,
       "  ALGO_GPSALGO       N45 57 20.880000" + lon3,
       " error reading net.apr at line 7: the site name of columns 2-9 begins in column 3, after a blank in column "
       "2: a name one column off its field, cut: ' ALGO_GPS'",
       false},
      {"a Cartesian name one column late", -1, "  CHK1        -2617237.91988-4527189.05272 3639505.2135",
       " error reading net.apr at line 7: the site name of columns 2-9 begins in column 3, after a blank in column "
       "2: a name one column off its field, cut: ' CHK1    '",
       false},
      {"V3 as written", 3, " ALGO_GPS ALGO       N45 57 20.880000" + lon3 + " 1900.0000 2500.0000", "", true},
      {"a blank name field", 3, "          ALGO       N45 57 20.880000" + lon3, "", true},
      {"name and full name run together, seconds against the height", 3,
       " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.5000001650.12345", "", true},
      {"V1 as written", 1, " ALGO_GPS Algonquin    S45 57 20.88000 W 78 04 17.04000    200.9000", "", true},
      // A position without its height would put the station at height 0.
      {"a V1 record that ends after its longitude", 1, " ALGO_GPS Algonquin    S45 57 20.88000 W 78 04 17.04000", "",
       false},
      {"a V3 record whose height is blank", 3,
       " ALGO_GPS ALGO       N45 57 20.880000 W 78 04 17.040000               0.0100  0.0200  0.0030", "", false},
      {"Cartesian as written", -1, " CHK1         -2617237.91988-4527189.05272 3639505.2135", "", true},
      // Y written a column late, glued onto Z: Z takes Y's last digit.
      {"Cartesian Y glued onto Z", -1, " CHK1         -2617237.91988 -4527189.05273639505.2135",
       " error reading net.apr at line 7: the number of columns 29-42 begins inside its field and runs on into the "
       "field of columns 43-55 with no blank or sign between them: glued, it is cut: '-4527189.05273639505.2135'",
       false},
      {"Cartesian numbers that fill their fields", -1, " CHK1         918129.3722000-4346071.24360  45619778370",
       "", true},
      {"Cartesian Z one column early, its last column blank", -1,
       " CHK1         -2617237.91988-4527189.052723639505.2135  0.00000", "", true},
      // A velocity deleted with its blanks: the epoch stands in the Z
      // velocity's field, and would be read as a velocity of 2005 m/yr.
      {"Cartesian epoch a field early (a velocity left out)", -1,
       " AAAA_GPS      -1289481.9823 -4701862.4633 4100986.8777  0.00000  0.00000 2005.000",
       " error reading net.apr at line 7: the Z velocity's field of columns 74-82 holds a year and the epoch's field "
       "of columns 83-91 is blank: the epoch stands a field early (a value before it left out), and would be read "
       "as a velocity: '2005.000'",
       false},
      {"Cartesian with its velocities and epoch", -1,
       " AAAA_GPS      -1289481.9823 -4701862.4633 4100986.8777  0.00000  0.00000  0.00000 2005.000", "", true},
      {"Cartesian without its epoch", -1,
       " AAAA_GPS      -1289481.9823 -4701862.4633 4100986.8777  0.00000  0.00000  0.02000", "", true},
      {"a letter among the degrees", 3, " ALGO_GPS ALGO       N4x 57 20.880000" + lon3, "", false},
      {"seconds one digit too long, the rest shifted", 3, " ALGO_GPS ALGO       N45 57 20.8800001 E281 55 42.960000",
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    klib::NetRecord r;
    klib::NetCartesian x;
    const auto read = [&] {
      return c.version < 0 ? klib::read_net_cartesian_result(c.line, x, "net.apr", 7).ok()
                           : klib::read_net_record_result(c.line, c.version, r, "net.apr", 7).ok();
    };
    if (*c.message != '\0') {
      EXPECT_EQ(testsupport::stop_message(read), c.message);
      // Without a file the cut columns are passed over as they always were.
      EXPECT_TRUE(c.version < 0 ? klib::read_net_cartesian(c.line, x) : klib::read_net_record(c.line, c.version, r));
      continue;
    }
    EXPECT_EQ(read(), c.reads);
  }
  klib::NetRecord cut;
  EXPECT_EQ(testsupport::stop_message([&] {
              klib::read_net_record(" ALGO_GPS Algonquin    S45 57 20.88000 W 78 04 17.04000", 1, cut, "net.apr", 7,
                                    klib::Unread::stop);
            }),
            " error reading net.apr at line 7: the height of columns 56-68 is blank: a record that gives a position "
            "gives its height");
  // The values of the records as written, by hand.
  klib::NetRecord r;
  ASSERT_TRUE(klib::read_net_record(" ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.5000001650.12345", 3, r,
                                    "net.apr", 7, klib::Unread::stop));
  EXPECT_EQ(r.name, "ABCD_GPS");
  EXPECT_DOUBLE_EQ(r.lon_s, 10.5);
  EXPECT_DOUBLE_EQ(r.height, 1650.12345);
  klib::NetCartesian x;
  ASSERT_TRUE(klib::read_net_cartesian(" CHK1         -2617237.91988-4527189.05272 3639505.2135", x, "net.apr", 7,
                                       klib::Unread::stop));
  EXPECT_DOUBLE_EQ(x.xyz[0], -2617237.91988);
  EXPECT_DOUBLE_EQ(x.xyz[2], 3639505.2135);
}

TEST(NetFileRecords, EpochOutsideOneToThreeThousandIsAbsent) {
  EXPECT_EQ(klib::net_epoch(0.0, 2000.5), 2000.5);
  EXPECT_EQ(klib::net_epoch(9999.0, 2000.5), 2000.5);
  EXPECT_EQ(klib::net_epoch(999.999, 2000.5), 2000.5);
  EXPECT_EQ(klib::net_epoch(1000.0, 2000.5), 1000.0);
  EXPECT_EQ(klib::net_epoch(3000.0, 2000.5), 3000.0);
  EXPECT_EQ(klib::net_epoch(1997.25, 2000.5), 1997.25);
  // In a file: an epoch taken as absent other than 0 is named; 0, which
  // writers put for none, and a year pass without a word.
  std::ostringstream log;
  EXPECT_EQ(klib::net_epoch(12000.0, 2000.5, "net.apr", 7, log), 2000.5);
  EXPECT_EQ(klib::net_epoch(0.0, 2000.5, "net.apr", 8, log), 2000.5);
  EXPECT_EQ(klib::net_epoch(1997.25, 2000.5, "net.apr", 9, log), 1997.25);
  EXPECT_EQ(klib::net_epoch(-0.003, 2000.5, "net.apr", 10, log), 2000.5);
  EXPECT_EQ(log.str(),
            " warning reading net.apr at line 7: the epoch 12000 is outside 1000 to 3000: taken as absent\n"
            " warning reading net.apr at line 10: the epoch -0.003 is outside 1000 to 3000: taken as absent\n");
}

// A record that does not read (a value glued onto the one beside it): the
// run stops naming the file, the line and why, or a warning line names them
// and the record is passed over.
TEST(NetFileRecords, RecordThatDoesNotReadStopsOrIsNamed) {
  const std::string glued =
      " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288     200.89741-0.0150  0.0030  0.0010 2000.0000";
  klib::NetRecord r;
  EXPECT_EQ(testsupport::stop_message([&] { klib::read_net_record(glued, 3, r, "net.apr", 7, klib::Unread::stop); }),
            " error reading net.apr at line 7: the field of columns 69-76 is not a number: '1-0.0150'");
  testsupport::CoutCapture out;
  EXPECT_FALSE(klib::read_net_record(glued, 3, r, "net.apr", 7, klib::Unread::warn));
  EXPECT_EQ(out.text(),
            " warning reading net.apr at line 7: the field of columns 69-76 is not a number: '1-0.0150'; the record is "
            "passed over\n");
  // The Cartesian layout the same way.
  const std::string cart = " CHK1         -2617237.91988-4527189.05272 3639505.2135 -0.0150-0.01000";
  klib::NetCartesian x;
  EXPECT_NE(testsupport::stop_message([&] { klib::read_net_cartesian(cart, x, "net.apr", 8, klib::Unread::stop); })
                .find(" error reading net.apr at line 8: "),
            std::string::npos);
}

TEST(NetFileWriter, V3RecordColumnsAndFullNamePlaces) {
  klib::NetRecord r;
  r.name = "ALGO_GPS";
  r.full_name = "itrf_apr";
  klib::set_net_position(r, 45.955800, -78.071400);
  r.height = 200.9;
  r.vel = {-0.0157, -0.0041, 0.0027};
  r.epoch = 2000.0;
  r.extra = {1900.0, 2500.0, 0.0};
  std::ostringstream os;
  klib::write_net_v3(os, r);
  klib::write_net_v3(os, r, 11);
  r.full_name = "ALGOnquin_";  // ten characters from column 11
  klib::write_net_v3(os, r, 11);
  // 45.9558 = 45 57 20.88; 78.0714 = 78 4 17.04.
  EXPECT_EQ(os.str(),
            " ALGO_GPS  itrf_apr  N45 57 20.880000 W 78  4 17.040000    200.90000 -0.0157 -0.0041  "
            "0.0027 2000.0000 1900.0000 2500.0000\n"
            " ALGO_GPS itrf_apr   N45 57 20.880000 W 78  4 17.040000    200.90000 -0.0157 -0.0041  "
            "0.0027 2000.0000 1900.0000 2500.0000\n"
            " ALGO_GPS ALGOnquin_ N45 57 20.880000 W 78  4 17.040000    200.90000 -0.0157 -0.0041  "
            "0.0027 2000.0000 1900.0000 2500.0000\n");
  // What the writer writes, the V3 reader reads.
  std::istringstream is(os.str());
  std::string line;
  std::getline(is, line);
  klib::NetRecord back;
  ASSERT_TRUE(klib::read_net_record(line, 3, back));
  EXPECT_EQ(back.full_name, " itrf_apr ");
  EXPECT_NEAR(klib::net_latitude(back), 45.9558, 1e-12);
  EXPECT_NEAR(klib::net_longitude(back), -78.0714, 1e-12);
  EXPECT_DOUBLE_EQ(back.extra[1], 2500.0);
}

}  // namespace
