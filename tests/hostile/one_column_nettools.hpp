#pragma once
// Rows of the one-column table (one_column_test.cpp): the network, baseline and data-list tools' readers.
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

namespace nettools_files {

// An ITRF text solution of one station (its position line, then its
// velocity line), in the columns from 1998 on.
inline const std::string itrf =
    "ITRF2000 STATION POSITIONS AT EPOCH 2000.0 AND VELOCITIES\n"
    "DOMES NB. SITE NAME        TECH. ID.       X/Vx         Y/Vy         Z/Vz   Sigmas  SOLN  DATA_START   "
    "DATA_END\n"
    "                                           m/m/y        m/m/y        m/m/y\n"
    "---------------------------------------------------------------------------------------------------------\n"
    "40104M002 Algon Pk GPS M002     ALGO   918129.372 -4346071.244  4561977.837  0.001 0.001 0.00  1 "
    "94:002:43200 99:365:00000\n"
    "40104M002                                 -0.0157      -0.0036       0.0041\n";

// A Bernese coordinate file of one station, its X, Y, Z right-aligned in
// their fields.
inline const std::string bernese =
    "BERNESE coordinates of a small network                            12-JAN-06 12:00\n"
    "--------------------------------------------------------------------------------\n"
    "LOCAL GEODETIC DATUM: ITRF2000          EPOCH: 2005-07-02 00:00:00\n"
    "\n"
    "NUM  STATION NAME           X (M)          Y (M)          Z (M)     FLAG\n"
    "\n"
    "  1  ALGO 40104M002      918129.3722  -4346071.2436   4561977.8371    A\n";

// A GAMIT l-file of one station.
inline const std::string lfile =
    "EPOCH 1995.5000\n"
    "ALGO Algonquin PkN45 57 20.88000 W 78  4 16.92000 6367483.5000\n";

// A gd file of one station, read by words.
inline const std::string gd =
    " ALGO  LAT   95JAN01     45.955800391  +-     0.0010\n"
    " ALGO  LON   95JAN01    -78.071368058  +-     0.0010\n"
    " ALGO  RAD   95JAN01    200.881700000  +-     0.0100\n";

// A USGS network file of one station in the south.
inline const std::string usgs = "HAY W BRUSH 2     -33  5  1.50000  70  0  0.00000      -12.25\n";

// Velocity rows of kinds 3, 4 and 7 (two rows each: the first is the
// reference).
inline const std::string kind3 =
    "* GLOBK velocities\n"
    "                  a    1.50    2.50                                             3.25  tail\n"
    "                  b   -1.00    0.57                                             1.00\n";
inline const std::string kind4 =
    "* TOLVERAN velocities\n"
    "                  a    1.50    2.50                                            3.25\n"
    "                  b   -1.00    0.50                                        -1234.56\n";
inline const std::string kind7 =
    "* velocities\n"
    "                a     1.50     2.50                               3.25     4.00                           "
    "AAAA_GPS\n"
    "                b    -1.00     0.50                               1.00     4.05                           "
    "BBBB_GPS\n";

// Net-file records in the V2/V3 columns, for jostel's options 2 and 5.
inline const std::string neu =
    "* sites\n"
    " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741\n";

}  // namespace nettools_files

// Each layout of a user's file that these tools read through their own
// columns: a sign, a digit or a letter one column off its field, into a
// column the layout keeps blank, would be dropped or read as another value.
inline std::vector<EditCase> nettools_rows() {
  namespace f = nettools_files;
  const std::string cut_into = ", which the layout skips, and runs on into the field of ";
  return {
      // dovrel's styles. itrf: Y's sign one column early would give +4346071.244
      // and put ALGO at W281 55 43 for W 78 04 17.
      {"dovrel_itrf", "dovrel", "", {"itrf.txt", "itrf.net", "itrf"},
       {"itrf.txt", "918129.372 -4346071.244", "918129.372-4346071.244 "},
       {"itrf.txt at line 5", "a number begins in column 50" + cut_into + "columns 51-62: it is cut",
        "'-4346071.244'"},
       {{"itrf.txt", f::itrf}}},
      // ... a tab between two sigmas, before the span of data: two words
      // joined, the span's columns moved and the span lost.
      {"dovrel_itrf_tab", "dovrel", "", {"itrf.txt", "itrf.net", "itrf"},
       {"itrf.txt", "0.001 0.001 0.00", "0.001\t0.001 0.00"},
       {"itrf.txt at line 5", "a tab stands in column 83, before the field of columns 94-96", "'0.001^I0.001'"},
       {{"itrf.txt", f::itrf}}},
      // bernese: Z one column late would lose its last digit.
      {"dovrel_bernese", "dovrel", "", {"crd.txt", "crd.net", "bernese"},
       {"crd.txt", "   4561977.8371    A", "    4561977.8371   A"},
       {"crd.txt at line 7", "the number of columns 52-66 runs on into column 67, which the layout skips: it is cut",
        "'4561977.8371'"},
       {{"crd.txt", f::bernese}}},
      // lfile: the longitude's letter one column early would leave its own
      // field blank and the station east of Greenwich.
      {"dovrel_lfile", "dovrel", "", {"l.txt", "l.net", "lfile"},
       {"l.txt", "20.88000 W 78", "20.88000W  78"},
       {"l.txt at line 2", "a character stands in column 33, which the layout keeps blank beside the field of "
                           "columns 25-32: it is cut: '20.88000W'"},
       {{"l.txt", f::lfile}}},
      // usgs: the latitude's sign one column early would put the station in
      // the north.
      {"dovrel_usgs", "dovrel", "", {"usgs.txt", "usgs.net", "usgs"},
       {"usgs.txt", "    -33  5", "   -33   5"},
       {"usgs.txt at line 1", "a number begins in column 18" + cut_into + "columns 19-21: it is cut", "'-33'"},
       {{"usgs.txt", f::usgs}}},
      // wendry kind 3: the north velocity one column late would lose its last
      // digit (0.57 read as 0.5).
      {"wendry_kind3", "wendry", "", {"k3.vel", "k3.out", "3"},
       {"k3.vel", "   -1.00    0.57", "   -1.00     0.57"},
       {"k3.vel at line 3", "the number of columns 28-35 runs on into column 36, which the layout skips: it is cut",
        "'0.57'"},
       {{"k3.vel", f::kind3}}},
      // kind 4: the up velocity's sign one column early would be dropped.
      {"wendry_kind4", "wendry", "", {"k4.vel", "k4.out", "4"},
       {"k4.vel", " -1234.56", "-1234.56 "},
       {"k4.vel at line 3", "a number begins in column 75" + cut_into + "columns 76-83: it is cut", "'-1234.56'"},
       {{"k4.vel", f::kind4}}},
      // kind 7: the fourth value one column late would lose its last digit.
      {"wendry_kind7", "wendry", "", {"k7.vel", "k7.out", "7"},
       {"k7.vel", "     4.05    ", "      4.05   "},
       {"k7.vel at line 3", "the number of columns 71-79 runs on into column 80, which the layout skips: it is cut",
        "'4.05'"},
       {{"k7.vel", f::kind7}}},
      // vantrel: a correlation one column late would lose its last digit.
      {"vantrel", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "   0.5000   SIT2", "    0.5000  SIT2"},
       {"rates.map at line 2", "the number of columns 78-86 runs on into column 87, which the layout skips: it is cut",
        "'0.5000'"}},
      // rastovel reads the example's V1 net file in its own version's layout:
      // the longitude's letter one column early stops it as it stops dulvar.
      {"rastovel", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst"},
       {"net_v1.net", "12.50000 W118", "12.50000W 118"},
       {"net_v1.net at line 3", "a character stands in column 39, which the layout keeps blank beside the field of "
                                "columns 31-38: it is cut: '12.50000W'"}},
      // jostel and hesket read net-file records through the shared reader:
      // the W one column early would put ALGO at 78 degrees east.
      {"jostel_option2", "jostel", "", {"neu.txt", "xyz.txt", "2"},
       {"neu.txt", "20.879155 W 78", "20.879155W  78"},
       {"neu.txt at line 2", "a character stands in column 38, which the layout keeps blank beside the field of "
                             "columns 29-37: it is cut: '20.879155W'"},
       {{"neu.txt", f::neu}}},
      // Option 5: the latitude's seconds one column early would lose their
      // first digit (20.879155 read as 0.879155).
      {"jostel_option5", "jostel", "", {"neu.txt", "deg.txt", "5"},
       {"neu.txt", "57 20.879155", "5720.879155 "},
       {"neu.txt at line 2", "a number begins in column 28" + cut_into + "columns 29-37: it is cut", "'20.879155'"},
       {{"neu.txt", f::neu}}},
      // Option 2 reads nothing after the height: a height one column late
      // would lose its last digit into column 69.
      {"jostel_option2_height", "jostel", "", {"neu.txt", "xyz.txt", "2"},
       {"neu.txt", "    200.89741", "     200.89741"},
       {"neu.txt at line 2", "the number of columns 56-68 runs on into column 69, which the layout skips: it is cut"},
       {{"neu.txt", f::neu}}},
      // dovrel's l-file epoch one column early would lose its first digit
      // (995.5 for 1995.5).
      {"dovrel_lfile_epoch", "dovrel", "", {"l.txt", "l.net", "lfile"},
       {"l.txt", "EPOCH 1995.5000", "EPOCH1995.5000 "},
       {"l.txt at line 1", "a number begins in column 6" + cut_into + "columns 7-15: it is cut"},
       {{"l.txt", f::lfile}}},
      // The gd file read by words (style prawl): a value run together with
      // the word after it would leave the station without its height.
      {"dovrel_gd_words", "dovrel", "", {"gd.txt", "gd.net", "prawl"},
       {"gd.txt", "200.881700000  +-", "200.881700000+-  "},
       {"error reading gd.txt at line 3: the RAD line of ALGO does not read by words: word 4, the value, is "
        "'200.881700000+-'"},
       {{"gd.txt", f::gd}}},
      {"hesket_style1", "hesket", "hesket", {"sites.net", "nam.net", "1", "NAM"},
       {"sites.net", "20.879155 W 78", "20.879155W  78"},
       {"sites.net at line 3", "a character stands in column 38, which the layout keeps blank beside the field of "
                               "columns 29-37: it is cut: '20.879155W'"}},
  };
}

// Punctuation in a blank column (one_column_test.cpp): a comma after
// wendry's north velocity, which the output row keeps with the row's text.
inline std::vector<EditCase> nettools_punctuation_rows() {
  return {{"wendry_kind3_comma", "wendry", "", {"k3.vel", "k3.out", "3"}, {"k3.vel", "    0.57 ", "    0.57,"}, {},
           {{"k3.vel", nettools_files::kind3}}, {"k3.out", "   -1.93 ", "   -1.93,"}}};
}

}  // namespace hostile
