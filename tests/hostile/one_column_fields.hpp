#pragma once
// Rows of the one-column table (one_column_test.cpp): Fields that hold two numbers, or end in a bare sign or exponent letter.
//
// A value one column late leaves its last character in the first column of
// the field after it, which it touches: read with its blanks ignored, that
// field would hold the two glued into one number. Each row moves one value
// of a program's example by a column; the run stops naming the file, the
// line and the columns of the field that holds the two.
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

// A type-9 series of ALGO (t, year, day, north, east, up, their sigmas in
// metres), for a data list of that type.
inline std::string type9_series() {
  return "2003.0014 2003   1  0.0088 -0.0194 -0.0025  0.0016  0.0015  0.0050\n"
         "2003.0205 2003   8  0.0066 -0.0193 -0.0022  0.0016  0.0015  0.0050\n"
         "2003.0397 2003  15  0.0087 -0.0170  0.0042  0.0016  0.0015  0.0050\n"
         "2003.0589 2003  22  0.0087 -0.0181  0.0000  0.0016  0.0015  0.0050\n";
}

// A Blue Book file of two stations (type-80 records) for dovrel's bbook style.
inline std::string bbook_stations() {
  return "*10*  Blue Book header line\n"
         "       80    1AB CD                         37251234567N122 54654321W 12345\n"
         "       80    2LONG STATION NAM              38 0      0N12130  50000W  -250\n";
}

// An ITRF text solution of two stations (position and velocity lines) for
// dovrel's itrf style; ALGO's has its span of data.
inline std::string itrf_stations() {
  return "ITRF97 STATION POSITIONS AT EPOCH 1997.0 AND VELOCITIES\n"
         "DOMES NB. SITE NAME        TECH. ID.       X/Vx         Y/Vy         Z/Vz   Sigmas  SOLN  DATA_START   "
         "DATA_END\n"
         "                                           m/m/y        m/m/y        m/m/y\n" +
         std::string(108, '-') +
         "\n"
         "40104M002 Algon Pk GPS  M002     ALGO   918129.372 -4346071.244  4561977.837  0.001 0.001 0.00  1 "
         "95:001:00000  0:000:00000\n"
         "40104M002                                  -0.0157      -0.0036       0.0041\n"
         "41705M003 Santiago GPS  M002     SANT  1799275.418 -5011397.123 -3500693.323  0.001 0.001 0.00\n"
         "41705M003                                   0.0200      -0.0070       0.0150\n";
}

inline std::vector<EditCase> field_rows() {
  auto split = [](const std::string& columns) {
    return "the field of columns " + columns + " holds characters split by blanks: it is cut";
  };
  return {
      // A V2 record's longitude seconds one column late: their last digit
      // stands before the height (71167.35 m).
      {"net_v2_seconds_into_height", "hesket", "hesket", {"sites.net", "nam.net", "1", "NAM"},
       {"sites.net", "W159 39 53.290000   1167.35000", "W159 39  53.290000  1167.35000"},
       {"sites.net at line 5", split("56-68")}},
      // A V1 height one column late: its last digit glued onto ve (40.0123 m/yr).
      {"net_v1_height_into_ve", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
       {"net.net", "     512.1234  0.0123", "      512.1234 0.0123"},
       {"net.net at line 2", split("69-76"), "'4 0.0123'"}},
      // A SINEX covariance value one column late: its last exponent digit
      // glued onto the next value of the row.
      {"sinex_matrix_value_into_next", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", " -3.19066976865104E-06  3.14237498131403E-05", "  -3.19066976865104E-06 3.14237498131403E-05"},
       {"sample.snx", "line 60", split("57-78"), "6 3.14237498131403E-05"}},
      // A SINEX estimate's constraint code one column late, into the value's
      // field (Z 23,961,234.9 m).
      {"sinex_estimate_code_into_value", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", "m    2  3.96123490000000E+06", "m     2 3.96123490000000E+06"},
       {"sample.snx", "line 27", split("47-68"), "2 3.96123490000000E+06"}},
      // An ocean-tide east amplitude one column late, into the north one.
      {"ocean_tide_east_into_north", "murvane", "murvane", {"murvane.drv"},
       {"otide.blq", "Amp   1            0.00100000    0.00050000", "Amp   1             0.00100000   0.00050000"},
       {"otide.blq at line 3", split("40-53"), "'0   0.00050000'"}},
      // A type-9 series value one column late, glued onto the sigma beside
      // it (5.0016 m: the record would be dropped as an outlier).
      {"series_type9_value_into_sigma", "pendra", "pendra", {"pendra.drv"},
       {"data/algo9.ts", "-0.0193 -0.0022  0.0016", "-0.0193  -0.0022 0.0016"},
       {"data/algo9.ts", "at line 2", split("43-50"), "'2 0.0016'"},
       {{"data.lst", "1 9\ndata/algo9.ts\n"}, {"data/algo9.ts", type9_series()}}},
      // Readers that pass over the lines that do not read stop on a cut
      // field all the same (the line was dropped without a word).
      // dovrel's bbook style: a longitude's minutes one column late, glued
      // onto its seconds.
      {"bbook_minutes_into_seconds", "dovrel", "", {"bb.dat", "bb.net", "bbook"},
       {"bb.dat", "12130  50000W", "121 30 50000W"},
       {"bb.dat at line 3", split("62-68"), "'0 50000'"},
       {{"bb.dat", bbook_stations()}}},
      // ... and a tab in column 1 of a type-80 record (the station dropped
      // without a word) or inside its name (written into the net file).
      {"bbook_record_tab", "dovrel", "", {"bb.dat", "bb.net", "bbook"},
       {"bb.dat", "       80    2LONG", "\t      80    2LONG"},
       {"bb.dat at line 3", "a tab stands in column 1, before the field of columns 8-9"},
       {{"bb.dat", bbook_stations()}}},
      // ... and a tab between two fields of the longitude (the station
      // dropped without a word).
      {"bbook_tab_between_fields", "dovrel", "", {"bb.dat", "bb.net", "bbook"},
       {"bb.dat", "12130  50000W", "12130\t 50000W"},
       {"bb.dat at line 3", "a tab stands in column 62, among the characters of the field of columns 62-68"},
       {{"bb.dat", bbook_stations()}}},
      {"bbook_name_tab", "dovrel", "", {"bb.dat", "bb.net", "bbook"},
       {"bb.dat", "2LONG STATION", "2LONG\tSTATION"},
       {"bb.dat at line 3", "a tab stands in column 19, among the characters of the field of columns 15-30"},
       {{"bb.dat", bbook_stations()}}},
      // dovrel's itrf style: the seconds of the start of the data one column
      // late, glued onto the year of its end.
      {"itrf_span_into_next", "dovrel", "", {"itrf.txt", "itrf.net", "itrf"},
       {"itrf.txt", ":00000  0:000", ": 00000 0:000"},
       {"itrf.txt at line 5", split("111-113"), "'0 0'"},
       {{"itrf.txt", itrf_stations()}}},
      // wendry's mapping rows (kind 5): an east velocity one column late,
      // glued onto the north one, in a row that is not the reference.
      {"wendry_map_east_into_north", "wendry", "wendry", {"velocities.map", "relative.map", "5", "SIT2_GPS"},
       {"velocities.map", "34.0000  -30.000   20.000", "34.0000   -30.000  20.000"},
       {"velocities.map at line 2", split("29-37"), "'0  20.000'"}},
      // A row that a tab begins, passed over as a heading: wendry, vantrel
      // and hesket (a net record) stop on the tab.
      {"wendry_row_tab", "wendry", "wendry", {"velocities.map", "relative.map", "5", "SIT2_GPS"},
       {"velocities.map", "\n ", "\n\t"},
       {"velocities.map at line 2", "a tab stands in column 1"}},
      {"vantrel_row_tab", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "     1.00000000", "\t    1.00000000"},
       {"rates.map at line 2", "a tab stands in column 1, among the characters of the field of column 1"}},
      // ... a tab before a field of a row that does not read.
      {"vantrel_row_tab_field", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "0.400   0.0000", "0.400  \t0.0000"},
       {"rates.map at line 1", "a tab stands in column 80, among the characters of the field of columns 78-86"}},
      {"hesket_record_tab", "hesket", "hesket", {"sites.net", "nam.net", "1", "NAM"},
       {"sites.net", " ALGO_GPS Algonquin", "\tALGO_GPS Algonquin"},
       {"sites.net at line 3", "a tab stands in column 1, before the field of columns 2-9"}},
      // dulvar's mapping rows (option 3): the same.
      {"dulvar_map_east_into_north", "dulvar", "dulvar", {"vel.map", "vel.net", "3"},
       {"vel.map", "45.7500    0.000   20.000", "45.7500     0.000  20.000"},
       {"vel.map at line 4", split("29-37"), "'0  20.000'"}},
      // An ocean-tide station line a tab moves a column on: its block was
      // passed over, the station left without its ocean tide loading.
      {"kord_otide_station_tab", "kord", "kord", {"kord.drv"},
       {"otide.blq", "ABCD_GPS  ocean", "\tABCD_GPS  ocean"},
       {"otide.blq at line 2", "a tab stands in column 1 before the station name"}},
      // An ocean-tide value left out (its field blank, read as 0), and
      // murvane's series list count left blank (no series corrected).
      {"ocean_tide_value_left_out", "murvane", "murvane", {"murvane.drv"},
       {"otide.blq", "0.10000000    0.20000000    0.30000000", "0.10000000    0.20000000"},
       {"otide.blq at line 4", "value 3 (columns 54-67) of a line of the block of station ABCD_GPS is blank"}},
      {"murvane_series_count_blank", "murvane", "murvane", {"murvane.drv"},
       {"series.lst", "    1\n", "\n"},
       {"series.lst at line 1", "the count of entries (columns 1-5) is blank"}},
      // talvex, style bern_crdcov: an element line a tab moves a column on
      // (passed over as a heading, the element 0).
      {"talvex_bern_element_tab", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "    2    1     -0.1128555686D+00", "\t    2    1     -0.1128555686D+00"},
       {"sample.COV at line 21", "an element line does not read"}},
      // A stacov correlation line without its value (cobrind and grenmo
      // ended its row there, the rest of the row 0).
      {"cobrind_correlation_cut", "cobrind", "cobrind", {"cobrind.lst", "2"},
       {"A.stacov", "    2     1  -0.303614944594719E+00", "    2     1"},
       {"A.stacov at line 8", "correlation 1 of row 2 does not read"}},
      {"grenmo_correlation_cut", "grenmo", "grenmo", {"grenmo.lst", "2"},
       {"aaaa2005012.stacov", "    2     1   0.562202066060726E+00", "    2     1"},
       {"aaaa2005012.stacov at line 5", "correlation 1 of row 2 does not read"}},
      // A negative parameter count (cobrind: "parameter number mismatch", no file named).
      {"cobrind_negative_count", "cobrind", "cobrind", {"cobrind.lst", "2"},
       {"A.stacov", "    6 PARAMETERS ON", "   -6 PARAMETERS ON"},
       {"A.stacov at line 1", "a negative parameter count"}},
  };
}

}  // namespace hostile
