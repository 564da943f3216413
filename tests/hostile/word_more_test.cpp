// A line read as words (blank-separated) whose form fixes how many words it
// holds, with a number split by a blank: the number becomes two words and
// every word after it would be read in the place of the one before (X
// without its sign, a sigma of 0.2 m, a correlation of 0, an epoch years
// off); so would the words beside a tab, which joins them. Each row is a
// program's example (or a small file beside it) with one such line: the run
// stops naming the file, the line and the words its form holds (or the
// tab's column); the same files without the edit read and the run ends
// normally.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

using hostile::EditCase;

// A quasi-observation file of one site and one extra entry (X-Pole) for
// talvex's style kord, with the drive file and the list that convert it.
std::vector<std::pair<std::string, std::string>> extra_entry_files() {
  std::string cov;
  for (int i = 1; i <= 4; ++i) {
    cov += std::string(3, ' ') + std::to_string(i) + ". ";
    for (int j = 1; j <= i; ++j) cov += j == i ? "  1.0000000000000000D-05" : "  0.0000000000000000D+00";
    cov += '\n';
  }
  return {{"x.drv", " in_list: x.lst\n in_style: kord\nend\n"},
          {"x.lst", "1\nextra.qob extra_out.qob\n"},
          {"extra.qob", "year:    2010.000000\n"
                        "    1    1    0                    {network site number\n"
                        "PQRS_GPS\n"
                        "X-Pole__\n"
                        "   33    1    1    0               {obs. type, number\n"
                        "   1111111.1000000   -4444444.4000000    4444444.5000000  PQRS_GPS\n"
                        "        20.5000000     X-Pole__\n" +
                            cov}};
}

// A type 1 series of site ALGO_GPS for pendra's example (rows of a mapping
// file: t, E, N, sE, sN, rEN, U, sU, rEU, rNU in mm, then the name), read
// through a data list of one file.
std::vector<std::pair<std::string, std::string>> type1_files() {
  std::string rows;
  for (int i = 0; i < 80; ++i) {
    const double t = 2003.0 + i * 0.05;
    char row[160];
    std::snprintf(row, sizeof row, " %.4f %8.2f %8.2f %8.2f %8.2f %7.4f %8.2f %8.2f %7.4f %7.4f  ALGO_GPS\n", t,
                  10.0 * (t - 2005.0) + (i % 7) * 0.3, -5.0 * (t - 2005.0) - (i % 5) * 0.2, 1.5, 1.6, 0.05,
                  (i % 3) * 0.8, 5.0, -0.1, 0.02);
    rows += row;
  }
  return {{"data.lst", "1 1\nmap.dat\n"}, {"map.dat", rows}};
}

// A type 41 series (t, E, N, U in mm) for pendra's example.
std::vector<std::pair<std::string, std::string>> type41_files() {
  std::string rows;
  for (int i = 0; i < 80; ++i) {
    const double t = 2003.0 + i * 0.05;
    char row[80];
    std::snprintf(row, sizeof row, " %.4f %8.2f %8.2f %8.2f\n", t, 10.0 * (t - 2005.0) + (i % 7) * 0.3,
                  -5.0 * (t - 2005.0) - (i % 5) * 0.2, (i % 3) * 0.8);
    rows += row;
  }
  return {{"data.lst", "1 41\nd41.dat\n"}, {"d41.dat", rows}};
}

// Velocity files of sarnet's formats 2 (lat lon Ve Vn Vu and their sigmas,
// then the name) and 6 (lat lon Ve Vn Vu and a name or none), read through
// the example's drive file.
std::vector<std::pair<std::string, std::string>> sarnet_rows(int format) {
  static const char* const sites[][6] = {
      {"34.1000", "242.3000", "-11.483", "-12.046", "0.500", "S01_GPS"},
      {"33.2000", "240.6000", "-45.272", "25.840", "0.500", "P01_GPS"},
      {"40.7000", "254.1000", "-15.662", "-7.620", "0.500", "S02_GPS"},
      {"45.3000", "266.8000", "-8.635", "-2.554", "0.500", "S03_GPS"},
      {"36.4000", "238.2000", "-43.061", "27.531", "0.500", "P02_GPS"},
      {"38.9000", "282.9000", "-15.560", "4.133", "0.500", "S04_GPS"},
      {"32.7000", "242.8000", "-46.603", "24.718", "0.500", "P03_GPS"},
  };
  std::string rows;
  for (const auto& s : sites) {
    rows += std::string("  ") + s[0] + "  " + s[1] + "  " + s[2] + "  " + s[3] + "  " + s[4];
    if (format == 2) rows += "    0.531    0.408    1.062";
    rows += std::string("  ") + s[5] + "\n";
  }
  const std::string name = "vel" + std::to_string(format) + ".dat";
  return {{"sarnet.lst", "1\n" + name + " " + std::to_string(format) + " s.str s.gam\n"}, {name, rows}};
}

// One input file of dovrel's styles, beside nothing else.
std::vector<std::pair<std::string, std::string>> dovrel_input(const std::string& name, const std::string& text) {
  return {{name, text}};
}

std::vector<EditCase> rows() {
  const std::string seven = "holds 8 words where its form holds 7";
  const std::string three = "a stacov correlation line holds 4 words where its form holds 3";
  return {
      // morvel, type 41: X one column off, its sign a word of its own.
      {"morvel_type41_parameter", "morvel", "morvel", {"corrections.drv"},
       {"pp_040715.stacov", "    1  ABCD STA X        -1.289481982343290E+06", "    1  ABCD STA X        - 1.289481982343290E+06"},
       {"pp_040715.stacov at line 2", "a stacov parameter line " + seven}},
      // ... a correlation with a blank after its point (read as 0, and the
      // block ended there).
      {"morvel_type41_correlation", "morvel", "morvel", {"corrections.drv"},
       {"pp_040715.stacov", "    2     1   3.500000000000000E-01", "    2     1   . 3500000000000000E-01"},
       {"pp_040715.stacov at line 14", three}},
      // morvel, type 43: a velocity's sigma with its exponent split.
      {"morvel_type43_parameter", "morvel", "morvel", {"corrections.drv"},
       {"vel_040716.stacov", "-1.200000000000000E+01  +-  1.500000000000000E+00",
        "-1.200000000000000E+01  +-  1.500000000000000E+0 0"},
       {"vel_040716.stacov at line 5", seven}},
      // pellin: X of the point-position file without its sign.
      {"pellin_parameter", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "-0.261998638704100E+07", "- 0.261998638704100E+07"},
       {"p1.stacov at line 2", seven}},
      {"pellin_correlation", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "    2     1   0.500000000000000E+00", "    2     1   0. 500000000000000E+00"},
       {"p1.stacov at line 12", three}},
      // talvex, style prawl: a sigma of 2 mm read as 0.2 m.
      {"talvex_prawl_parameter", "talvex", "talvex", {"prawl.drv"},
       {"sample.stacov", "+-   .200000000000000E-02", "+-   .200000000000000E-0 2"},
       {"sample.stacov at line 2", seven}},
      {"talvex_prawl_correlation", "talvex", "talvex", {"prawl.drv"},
       {"sample.stacov", "    2     1    .353830000000000E-01", "    2     1   . 353830000000000E-01"},
       {"sample.stacov at line 20", three}},
      // Mapping velocity rows: a longitude split (its latitude read as 0,
      // every later value one place on).
      {"rostavi_velocity_row", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
       {"vel.map", "  242.3000  34.1000", "  242.300 0  34.1000"},
       {"vel.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      {"rostavi_velocity_row_format1", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "1"},
       {"vel.map", "  240.6000  33.2000", "  240.600 0  33.2000"},
       {"vel.map at line 4", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      {"sarnet_velocity_row", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel.map", "  242.3000  34.1000", "  242.300 0  34.1000"},
       {"vel.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      // talvex, style bern_crdcov: the RMS of unit weight split (every
      // element scaled by its first part).
      {"talvex_bern_rms", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "RMS OF UNIT WEIGHT:   0.0015", "RMS OF UNIT WEIGHT:   0.001 5"},
       {"sample.COV at line 17", "the value of the \"RMS OF UNIT\" line holds 2 words where its form holds 1"}},
      // ... and the value one column late, its last digit past its 8
      // columns (read as 0.001).
      {"talvex_bern_rms_late", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "RMS OF UNIT WEIGHT:   0.0015", "RMS OF UNIT WEIGHT:    0.0015"},
       {"sample.COV at line 17", "the number of columns 21-28 runs on into column 29", "'0.0015'"}},
      // talvex, style kord: an extra entry's value split (X-Pole 1.0).
      {"talvex_kord_extra_entry", "talvex", "", {"x.drv"},
       {"extra.qob", "        20.5000000     X-Pole__", "    1 20.5000000     X-Pole__"},
       {"extra.qob at line 7", "the line where extra entry 1 is read holds 3 words where its form holds 2"},
       extra_entry_files()},
      // h-files: the year of the "Start" line and the seconds of the "End"
      // line split (morvel), the seconds of the "ICs" line (talvex, style
      // gamith).
      {"morvel_hfile_start", "morvel", "morvel", {"solutions.drv"},
       {"solution.hfile", "Start time: 2005  8  1", "Start time: 200 5  8  1"},
       {"solution.hfile at line 8", "the time on the Start time line holds 7 words where its form holds 6"}},
      {"morvel_hfile_end", "morvel", "morvel", {"solutions.drv"},
       {"solution.hfile", "End time:   2005  8  1 23 59 30.0000", "End time:   2005  8  1 23 59 30.00 00"},
       {"solution.hfile at line 9", "the time on the End time line holds 7 words where its form holds 6"}},
      {"talvex_hfile_ics", "talvex", "talvex", {"gamit.drv"},
       {"sample.hfile", " ICs:  2005  4 10 12  0  1.5000", " ICs:  2005  4 10 12  0  1.50 00"},
       {"sample.hfile at line 15", "the time on the ICs line holds 7 words where its form holds 6"}},
      // pendra: a type 1 row (a mapping file's time-series row) with its
      // north split, every later value one place on.
      {"pendra_type1_row", "pendra", "pendra", {"pendra.drv"},
       {"map.dat", " 2003.0500   -19.20", " 2003.0500   -19. 20"},
       {"map.dat (data of site ALGO_GPS) at line 2", "a time-series row holds 12 words where its form holds 11 or 13"},
       type1_files()},
      // ... a type 12 row (the example's) with its east split.
      {"pendra_type12_row", "pendra", "pendra", {"pendra.drv"},
       {"data/algo.ts", " 2003.0205  -0.01928", " 2003.0205  -0.019 28"},
       {"data/algo.ts (data of site ALGO_GPS) at line 3", "a type 12 row holds 11 words where its form holds 10"}},
      // ... a type 4 row (name, epoch, X, Y, Z, sigmas, correlations).
      {"pendra_type4_row", "pendra", "pendra", {"xyz.drv"},
       {"data/algo.xyz", "918126.95013", "918126.950 13"},
       {"data/algo.xyz (data of site ALGO_GPS) at line 3", "a type 4 or 15 row holds 12 words where its form holds 11"}},
      // ... a type 41 row with its north split.
      {"pendra_type41_row", "pendra", "pendra", {"pendra.drv"},
       {"d41.dat", " 2003.0500   -19.20     9.55", " 2003.0500   -19.20     9.5 5"},
       {"d41.dat (data of site ALGO_GPS) at line 2", "a type 41 row holds 5 words where its form holds 4"},
       type41_files()},
      // ... an omitted span whose end is split (2004.6 read, not 2004.60).
      {"pendra_omitted_span", "pendra", "pendra", {"pendra.drv"},
       {"omit.lst", "DRAO_GPS 2004.50 2004.60", "DRAO_GPS 2004.50 2004.6 0"},
       {"omit.lst at line 2", "an omitted span line holds 4 words where its form holds 3"}},
      // dovrel: a gd line, and the station lines of the globk, ipgp,
      // stainfo, sta_pos, sopac_v and syn_vol styles, each with a number
      // split by a blank.
      {"dovrel_gd_line", "dovrel", "", {"gd.dat", "gd.net", "prawl"},
       {"gd.dat", "+-      0.0100", "+-      0.01 00"},
       {"gd.dat at line 1", "a gd line holds 7 words where its form holds 6"},
       dovrel_input("gd.dat", " ALGO       RAD  95JAN01    200.881700000  +-      0.0100\n"
                              " ALGO       LAT  95JAN01     45.955800391  +-      0.0010\n"
                              " ALGO       LON  95JAN01    -78.071368058  +-      0.0010\n")},
      {"dovrel_globk_line", "dovrel", "", {"globk.apr", "globk.net", "globk"},
       {"globk.apr", "-0.0036", "-0.00 36"},
       {"globk.apr at line 2", "a station line (from column 11) holds 8 words where its form holds 7"},
       dovrel_input("globk.apr", " * GLOBK apriori file\n"
                                 "  ALGO       918129.3722  -4346071.2436  4561977.8370  -0.0157  -0.0036  0.0041  2000.0\n")},
      {"dovrel_ipgp_line", "dovrel", "", {"ipgp.dat", "ipgp.net", "ipgp"},
       {"ipgp.dat", "1500.25", "1500 .25"},
       {"ipgp.dat at line 2", "a station line holds 8 words where its form holds 7"},
       dovrel_input("ipgp.dat", "IPGP network, UTM zone 38\n1 42 612345.678 1234567.891 1500.25 0.0 0.0\n0 0 0 0 0 0 0\n")},
      {"dovrel_stainfo_line", "dovrel", "", {"sta_info.dat", "info.net", "stainfo"},
       {"sta_info.dat", "0.0041 12 2 3", "0.0041 1 2 2 3"},
       {"sta_info.dat at line 1", "a sta_info line holds 19 words where its form holds 18"},
       dovrel_input("sta_info.dat", "ALGO 2000  1  1  0  0  0.0  1.0  918129.3722 -4346071.2436 4561977.8370 "
                                    "-0.0157 -0.0036 0.0041 12 2 3 Algonquin\n")},
      {"dovrel_sta_pos_line", "dovrel", "", {"sta_pos.dat", "pos.net", "sta_pos"},
       {"sta_pos.dat", "4561977.8370", "4561977.83 70"},
       {"sta_pos.dat at line 1", "a sta_pos line holds 15 words where its form holds 14"},
       dovrel_input("sta_pos.dat", "ALGO 2000  1  1  0  0  0.0  1.0  918129.3722 -4346071.2436 4561977.8370 "
                                   "-0.0157 -0.0036 0.0041\n")},
      {"dovrel_sopac_line", "dovrel", "", {"sopac.vel", "sopac.net", "sopac_v"},
       {"sopac.vel", "-15.7", "-15 .7"},
       {"sopac.vel at line 1", "a velocity line holds 8 words where its form holds 7"},
       dovrel_input("sopac.vel", "algo  -78.0714 45.9558 Algonquin  -4.1 -15.7  3.1\n")},
      {"dovrel_syn_line", "dovrel", "", {"syn.lst", "syn.net", "syn_vol"},
       {"syn.lst", "-120.5", "-120. 5"},
       {"syn.lst at line 1", "a site line holds 5 words where its form holds 4"},
       dovrel_input("syn.lst", "west -33.5 -120.5 100.0\n")},
      // jostel: X, Y, Z after the name; fennow: the offsets after the name.
      {"jostel_coordinates", "jostel", "jostel", {"sites.xyz", "sites.net", "1"},
       {"sites.xyz", " ALGO 918129.4", " ALGO 918129 .4"},
       {"sites.xyz at line 2", "the coordinates of an input line holds 4 words where its form holds 3"}},
      {"fennow_offsets", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
       {"offsets.enu", "NE45_GPS 0.010 0.020", "NE45_GPS 0.01 0 0.020"},
       {"offsets.enu at line 2", "an offset line holds 5 words where its form holds 4"}},
      // ... and an offset line a tab begins, passed over unnamed as a comment.
      {"fennow_offset_tab", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
       {"offsets.enu", " NE45_GPS 0.010", "\tNE45_GPS 0.010"},
       {"offsets.enu at line 2", "a tab stands in column 1, where a data line holds a blank and a comment its first "
                                 "character: a tab moves every column after it: '^INE45_GPS'"}},
      // talvex: a rename line's shift split; a text normal-equation file's
      // element split.
      {"talvex_rename_line", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS EFGX_GPS 0.0 0.0 0. 0"},
       {"rename.lst at line 2", "a rename line holds 6 words where its form holds 5"}},
      {"talvex_neq_element", "talvex", "talvex", {"neq.drv"},
       {"sample.NQT", "1.31107571778720798e+05", "1.31107571778720798e+0 5"},
       {"sample.NQT at line 45", "an element of the normal matrix holds 2 words where its form holds 1"}},
      // sarnet: velocity rows of formats 2 and 6; a line of the example's
      // covariance block (format 4).
      {"sarnet_format2_row", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel2.dat", "-12.046", "-12.0 46"},
       {"vel2.dat at line 1", "a velocity row holds 10 words where its form holds 9"},
       sarnet_rows(2)},
      {"sarnet_format6_row", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel6.dat", "-12.046", "-12.0 46"},
       {"vel6.dat at line 1", "a velocity row holds 7 words where its form holds 5 or 6"},
       sarnet_rows(6)},
      {"sarnet_covariance_line", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel.map", "  3.36989328E-08  2.06464000E-07", "  3.36989328E-0 8  2.06464000E-07"},
       {"vel.map at line 18", "a covariance line holds 3 words where its form holds 2"}},
      // Hand-written lists: a tab between the site and the start of an
      // omitted span (a name that matches no site, the span dropped) ...
      {"pendra_omitted_span_tab", "pendra", "pendra", {"pendra.drv"},
       {"omit.lst", "DRAO_GPS 2004.50", "DRAO_GPS\t2004.50"},
       {"omit.lst at line 2", "a tab stands in column 9 among the words of an omitted span line",
        "'DRAO_GPS^I2004.50'"}},
      // ... an apriori coordinate of talvex's deconstraint list split (its
      // second part read as the name) ...
      {"talvex_decon_split", "talvex", "talvex", {"talvex.drv"},
       {"decon.lst", "  0.0 0.0 0.0  ABCD_GPS", "  0 .0 0.0 0.0  ABCD_GPS"},
       {"decon.lst at line 2", "a deconstraint line holds 11 words where its form holds 10"}},
      // ... and an event's sigma of rastovel's free-format list split ("0
      // .5" read as 0).
      {"rastovel_event_split", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst"},
       {"events.lst", "2003.5 p1 v 0.5", "2003.5 p1 v 0 .5"},
       {"events.lst at line 2", "an event record holds more than the 4 values of its form", "'.5'"}},
      // A line with a word fewer than its form, where the missing word is
      // a value that is read: cut short after the component (or by a
      // comment word), pellin read the missing value and wrote "******".
      {"pellin_parameter_cut", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "    1  AAAA STA X        -0.261998638704100E+07  +-  0.200000000000000E-02", "    1  AAAA STA X"},
       {"p1.stacov at line 2", "a stacov parameter line holds 4 words where its form holds 7: word 5, a value it reads, "
                               "is missing: '    1  AAAA STA X'"}},
      {"pellin_parameter_comment_cut", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "    1  AAAA STA X        -0.26", "    1  AAAA STA X   #c -0.26"},
       {"p1.stacov at line 2",
        "holds 4 words where its form holds 7: word 5, a value it reads, is missing (a comment begins before it)"}},
      // sarnet's mapping rows (format 4): a comment word before word 2
      // skipped the row without a word, and the covariance block went out
      // of step; one among the last words took a number for the site name.
      {"sarnet_row_comment_word2", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel.map", "  242.3000  34.1000", "  242.3000  #34.1000"},
       {"vel.map at line 3",
        "a mapping velocity row holds 1 word where its form holds 12 or 14: word 2, a value it reads, is missing (a "
        "comment begins before it)"}},
      {"sarnet_row_comment_name", "sarnet", "sarnet", {"sarnet.drv"},
       {"vel.map", "0.0000  0.0000  S01_GPS", "0.0000  #0.0000  S01_GPS"},
       {"vel.map at line 3",
        "a mapping velocity row holds 10 words where its form holds 12 or 14: its last word, read as its site name, "
        "is a number (a comment begins before it)"}},
      // ... a rename line without its new name (the site renamed to
      // blanks), and an h-file's "End" line cut short (the hour and what
      // follows read as 0).
      {"talvex_rename_one_name", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS # EFGX_GPS"},
       {"rename.lst at line 2", "a rename line holds 1 word where its form holds 5: word 2, a value it reads, is "
                                "missing (a comment begins before it)"}},
      {"morvel_hfile_end_cut", "morvel", "morvel", {"solutions.drv"},
       {"solution.hfile", "End time:   2005  8  1 23 59 30.0000", "End time:   2005  8  1"},
       {"solution.hfile at line 9",
        "the time on the End time line holds 3 words where its form holds 6: word 4, a value it reads, is missing"}},
      // dovrel: a tab between two words of a sta_info line (the numbers
      // read, the full name, word 18, lost), and one after the name within
      // a globk line's name columns (the tab written into the name).
      {"dovrel_stainfo_tab", "dovrel", "", {"sta_info.dat", "info.net", "stainfo"},
       {"sta_info.dat", "1.0  918129.3722", "1.0\t918129.3722"},
       {"sta_info.dat at line 1", "a tab stands in column 32 among the words of a sta_info line", "'1.0^I918129.3722'"},
       dovrel_input("sta_info.dat", "ALGO 2000  1  1  0  0  0.0  1.0  918129.3722 -4346071.2436 4561977.8370 "
                                    "-0.0157 -0.0036 0.0041 12 2 3 Algonquin\n")},
      {"dovrel_globk_name_tab", "dovrel", "", {"globk.apr", "globk.net", "globk"},
       {"globk.apr", "  ALGO   ", "  ALGO\t  "},
       {"globk.apr at line 2", "a tab stands in column 7, among the characters of the field of columns 2-10"},
       dovrel_input("globk.apr", " * GLOBK apriori file\n"
                                 "  ALGO       918129.3722  -4346071.2436  4561977.8370  -0.0157  -0.0036  0.0041  2000.0\n")},
      // nurvik and vantrel's pair lines: a tab between the two names (the
      // first name looked up with the second glued on), or a name left out,
      // passed as "not found" and the pair was lost.
      {"nurvik_pair_tab", "nurvik", "nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"},
       {"pairs.txt", " EQ1_GPS EQ2_GPS", " EQ1_GPS\tEQ2_GPS"},
       {"pairs.txt at line 3", "a tab stands in column 9 among the words of a pair line"}},
      {"vantrel_pair_one_name", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"pairs.txt", " SIT1 SIT2", " SIT1"},
       {"pairs.txt at line 2", "a pair line holds 1 word where its form holds 2: word 2, a value it reads, is missing"}},
      // The site lines of an input list (welmar, prossel, holmvik, brisken)
      // and of rastovel's site list: a comment word before the name took
      // "#x EFGH_" for the name, and the site dropped.
      {"welmar_site_comment", "welmar", "welmar", {"input.lst", "span.tbl"},
       {"input.lst", "EFGH_GPS", "#x EFGH_GPS"},
       {"input.lst at line 3", "the site name of columns 1-8 holds a blank in column 3"}},
      {"rastovel_site_comment", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst"},
       {"sites.lst", "IJKL\n", "#x IJKL\n"},
       {"sites.lst at line 6", "a site line holds 2 words where its form holds 1"}},
      // mendle: a tab among the words of a sub-file line, carried into the
      // input list it writes.
      {"mendle_subfile_tab", "mendle", "mendle", {"subfiles.lst", "input.lst"},
       {"subfiles.lst", "sub1.qob  1.0", "sub1.qob \t1.0"},
       {"subfiles.lst at line 2", "a tab stands in column 10 among the words of a sub-file line"}},
      // hesket's mapping rows: a row that lost t2 read it as 0.
      {"hesket_row_without_t2", "hesket", "hesket", {"velocities.map", "eur.map", "2", "EUR"},
       {"velocities.map", "EURP_GPS  1990.0000 2020.0000", "EURP_GPS  1990.0000"},
       {"velocities.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      // galdrin's input list: a tab before a file name (taken into the
      // name), and a blank count line (read as a count of 0 files).
      {"galdrin_list_name_tab", "galdrin", "galdrin", {"galdrin.drv"},
       {"galdrin.lst", "pres.sfc.03.nc", "\tpres.sfc.03.nc"},
       {"galdrin.lst at line 2", "a tab stands in column 1 among the words of a file line of the input list"}},
      {"galdrin_list_count_blank", "galdrin", "galdrin", {"galdrin.drv"},
       {"galdrin.lst", "    1\n", "\n"},
       {"galdrin.lst at line 1", "the count line of the input list is blank: it holds no count"}},
      // corvish: a tab before an observation line's distance.
      {"corvish_observation_tab", "corvish", "corvish", {"edm.dat", "edm.new"},
       {"edm.dat", "   4 999.9", "\t   4 999.9"},
       {"edm.dat at line 17", "a tab stands in column 1 among the words of an observation line"}},
      // wendry, kind 1: a TARMO row read by words.
      {"wendry_kind1_row", "wendry", "sarnet", {"vel.map", "rel.map", "1", "S01_GPS"},
       {"vel.map", "  242.3000  34.1000", "  242.300 0  34.1000"},
       {"vel.map at line 3", "a mapping velocity row holds 13 words where its form holds 12 or 14"}},
      // The side lists and the lists of file names: a tab beside a name
      // word made one word of the name and a number (the name matched
      // nothing and the entry was dropped without a word), or of two file
      // names (the line passed over); a comment where a count announces an
      // entry, a name glued to its count and a list shorter than its count
      // ended the list early.
      {"kord_quake_site_tab", "kord", "kord", {"kord.drv"},
       {"quake.lst", "ABCD 0.01", "ABCD\t0.01"},
       {"quake.lst at line 3", "a tab stands in column 5 among the words of an event's site line"}},
      {"kord_abandon_comment", "kord", "kord", {"kord.drv"},
       {"abandon.lst", "MNOP_GPS", "#x MNOP_GPS"},
       {"abandon.lst at line 2", "an abandoned site line expected, the line is a comment: the list holds fewer "
                                 "entries than its count"}},
      {"kord_abandon_blank_site_line", "kord", "kord", {"kord.drv"},
       {"abandon.lst", "MNOP_GPS\n", "\n"},
       {"abandon.lst at line 2", "an abandoned site line expected, the line is blank: the list holds fewer "
                                 "entries than its count"}},
      {"kord_internal_blank_site_line", "kord", "kord", {"kord.drv"},
       {"internal.lst", "IJKL_GPS\n", "\n"},
       {"internal.lst at line 4", "an internal-constraint site line expected, the line is blank: the list holds "
                                  "fewer entries than its count"}},
      {"kord_strain_sites_tab", "kord", "kord", {"kord.drv"},
       {"strain.lst", "ABCD_GPS EFGH_GPS", "ABCD_GPS\tEFGH_GPS"},
       {"strain.lst at line 3", "a tab stands in column 9 among the words of a line of strain sites"}},
      {"kord_subfile_line_tab", "kord", "kord", {"kord.drv"},
       {"sites.lst", "sub2.qob.gz 1.5", "sub2.qob.gz\t1.5"},
       {"sites.lst at line 8", "a tab stands in column 12 among the words of a sub-file line"}},
      {"kord_quasi_site_tab", "kord", "kord", {"kord.drv"},
       {"quasi.lst", "IJKL MNOP", "IJKL\tMNOP"},
       {"quasi.lst at line 2", "a tab stands in column 15 among the words of a line of sites"}},
      {"kord_seasonal_count_over", "kord", "kord", {"kord.drv"},
       {"seasonal.lst", "2\n", "3\n"},
       {"seasonal.lst at line 7", "the file ends after 2 of the 3 site lines its first line announces"}},
      {"morvel_internal_tab", "morvel", "morvel", {"morvel.drv"},
       {"internal.lst", "EFGH_GPS 1.0", "EFGH_GPS\t1.0"},
       {"internal.lst at line 5", "a tab stands in column 9 among the words of an internal-constraint site line"}},
      {"morvel_jump_tab", "morvel", "morvel", {"morvel.drv"},
       {"jump.lst", "2004.05  0.012", "2004.05\t0.012"},
       {"jump.lst at line 3", "a tab stands in column 8 among the words of a jump line"}},
      {"brisken_abandon_tab", "brisken", "brisken", {"brisken.drv"},
       {"abandon.lst", "EEEE_GPS", "EEEE_GPS\t2004.5"},
       {"abandon.lst at line 2", "a tab stands in column 9 among the words of an abandoned site line"}},
      {"brisken_abandon_blank_site_line", "brisken", "brisken", {"brisken.drv"},
       {"abandon.lst", "EEEE_GPS\n", "\n"},
       {"abandon.lst at line 2", "an abandoned site line expected, the line is blank: the list holds fewer "
                                 "entries than its count"}},
      {"brisken_abandon_count_over", "brisken", "brisken", {"brisken.drv"},
       {"abandon.lst", "1\n", "2\n"},
       {"abandon.lst at line 2", "the file ends after 1 of the 2 abandoned sites its first line announces"}},
      {"talvex_input_list_tab", "talvex", "talvex", {"neq.drv"},
       {"neq.lst", "sample.NQT sample_neq.qob", "sample.NQT\tsample_neq.qob"},
       {"neq.lst at line 2", "a tab stands in column 11 among the words of an input list line"}},
      {"morvel_staid_tab", "morvel", "morvel", {"morvel.drv"},
       {"staid.lst", " EFGH", "\tEFGH"},
       {"staid.lst at line 2", "tab"}},
      {"morvel_qob_list_tab", "morvel", "morvel", {"morvel.drv"},
       {"qob.lst", "sub3.qob    33", "sub3.qob\t33"},
       {"qob.lst at line 3", "a tab stands in column 9 among the words of a qob list line"}},
      {"morvel_strain_sites_tab", "morvel", "morvel", {"morvel.drv"},
       {"strain.lst", "ABCD_GPS EFGH_GPS", "ABCD_GPS\tEFGH_GPS"},
       {"strain.lst at line 3", "a tab stands in column 9 among the words of a line of strain sites"}},
      {"talvex_input_list_comment", "talvex", "talvex", {"talvex.drv"},
       {"files.lst", "sample.snx sample.qob", "sample.snx #x sample.qob"},
       {"files.lst at line 2", "(a comment begins before it)"}},
      // ... and a comment where the count announces a line of files, which
      // would be taken for an input named "#x".
      {"talvex_input_list_comment_line", "talvex", "talvex", {"talvex.drv"},
       {"files.lst", "sample.snx sample.qob", "#x sample.snx sample.qob"},
       {"files.lst at line 2", "an input list line expected, the line is a comment"}},
      {"talvex_drop_comment", "talvex", "talvex", {"talvex.drv"},
       {"drop.lst", "IJKL", "#x IJKL"},
       {"drop.lst at line 2", "a drop-site line expected, the line is a comment"}},
      {"talvex_drop_count_blank", "talvex", "talvex", {"talvex.drv"},
       {"drop.lst", "     1", ""},
       {"drop.lst at line 1", "the count of the list, is blank"}},
      {"talvex_rename_comment_before_shift", "talvex", "talvex", {"kord.drv"},
       {"rename_kord.lst", "TUVX_GPS 0.001", "TUVX_GPS #x 0.001"},
       {"rename_kord.lst at line 2", "a comment begins before a shift"}},
      {"rostavi_plate_count_glued", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
       {"plates.lst", "PAC 5", "PAC5"},
       {"plates.lst at line 10", "a plate line holds 1 word where its form holds 2 or more: word 2, a value it "
                                 "reads, is missing"}},
      {"sarnet_strain_list_tab", "sarnet", "sarnet", {"sarnet.drv"},
       {"sarnet.lst", "vel.map 4", "vel.map\t4"},
       {"sarnet.lst at line 2", "a tab stands in column 8 among the words of a strain list record"}},
      {"cobrind_list_tab", "cobrind", "cobrind", {"cobrind.lst", "2"},
       {"cobrind.lst", "A.stacov 1", "A.stacov\t1"},
       {"cobrind.lst at line 2", "a tab stands in column 9 among the words of a list line"}},
      // A tab in column 1 is a word of its own: a quasi-observation entry's
      // site name would be the value before it (tavisk's site code "3961").
      {"tavisk_entry_tab", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
       {"sample.qob", "  -2341234.5677996", "\t -2341234.5677996"},
       {"sample.qob at line 10", "a tab stands in column 1 among the words of an entry line of type 33"}},
      // ... and a stacov correlation line would be one of another kind,
      // the block ending there (every later correlation 0).
      {"talvex_prawl_correlation_tab", "talvex", "talvex", {"prawl.drv"},
       {"sample.stacov", "    4     1   -.389466000000000E+00", "\t   4     1   -.389466000000000E+00"},
       {"sample.stacov at line 22", "a tab stands in column 1"}},
      {"morvel_type41_correlation_tab", "morvel", "morvel", {"corrections.drv"},
       {"pp_040715.stacov", "    2     1   3.500000000000000E-01", "\t   2     1   3.500000000000000E-01"},
       {"pp_040715.stacov at line 14", "a tab stands in column 1"}},
      // ... so would a comment word before its numbers.
      {"pellin_correlation_comment", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "    2     1   0.500000000000000E+00", "#x  2     1   0.500000000000000E+00"},
       {"p1.stacov at line 12", "a comment word stands before the parameter numbers"}},
      // A negative parameter count (pellin read no parameter line and went on).
      {"pellin_negative_count", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
       {"p1.stacov", "   10 PARAMETERS ON", "   -1 PARAMETERS ON"},
       {"p1.stacov at line 1", "a negative parameter count"}},
      // Pole-motion tables (kord's, murvane's): x split, y read from its sigma.
      {"kord_pole_table", "kord", "kord", {"kord.drv"},
       {"utpm.tbl", "2004  6 20  0  0  0.061943", "2004  6 20  0  0  0.06 1943"},
       {"utpm.tbl at line 3", "a pole-motion table line holds 12 words where its form holds 11"}},
      {"murvane_pole_table", "murvane", "murvane", {"murvane.drv"},
       {"pole.tbl", "2004  6  2  0  0  0.063000", "2004  6  2  0  0  0.063 000"},
       {"pole.tbl at line 3", "a pole-motion table line holds 12 words where its form holds 11"}},
      // A load series record with its up split: every later record read a
      // value out of step.
      {"morvel_load_series", "morvel", "morvel", {"corrections.drv"},
       {"ABCD.atm", "53199.00   1.00  -2.00", "53199.00   1.0 0  -2.00"},
       {"ABCD.atm at line 2", "a load series record holds more than the 10 values of its form"}},
      // welmar: a tab before a sub-file's site name (the site's span lost).
      {"welmar_site_line_tab", "welmar", "welmar", {"input.lst", "span.tbl"},
       {"sub1.qob", "\nABCD_GPS", "\n\tABCD_GPS"},
       {"sub1.qob at line 3", "a tab stands in column 1 among the words of a site line's name"}},
      // pendra's parameter list: a tab before a note ("quake" lost).
      {"pendra_parameter_tab", "pendra", "pendra", {"pendra.drv"},
       {"params.lst", " 7 0.0 50.0 2005.2 2200.0 quake", " 7 0.0 50.0 2005.2 2200.0\tquake"},
       {"params.lst at line 14", "a tab stands in column 26 among the words of a parameter line"}},
      // pendra's data list: a name line left blank (the site's data lost).
      {"pendra_data_list_blank", "pendra", "pendra", {"pendra.drv"},
       {"data.lst", "data/pent.ts", ""},
       {"data.lst at line 4", "a data file name line holds no name"}},
      // ... an omitted span whose epochs a comment word cuts off (the site's
      // whole series left out).
      {"pendra_omitted_span_cut", "pendra", "pendra", {"pendra.drv"},
       {"omit.lst", "DRAO_GPS 2004.50", "DRAO_GPS #x 2004.50"},
       {"omit.lst at line 2", "an omitted span line holds 1 word where its form holds 3: word 2, a value it reads, "
                              "is missing (a comment begins before it)"}},
      // ... a data file name line behind a comment word (a data file named
      // "#x data/algo.ts").
      {"pendra_data_list_comment", "pendra", "pendra", {"pendra.drv"},
       {"data.lst", "data/algo.ts", "#x data/algo.ts"},
       {"data.lst at line 2", "a data file name line expected, the line is a comment"}},
      // pendra's site list: a site line behind a comment word, left blank,
      // or with a tab before the name (the site "missing" from the net
      // file); a count a tab moves, and one left out (no site).
      {"pendra_site_line_comment", "pendra", "pendra", {"pendra.drv"},
       {"sites.lst", "DRAO_GPS", "#x DRAO_GPS"},
       {"sites.lst at line 3: the site name of columns 1-8 holds a blank in column 3"}},
      {"pendra_site_line_blank", "pendra", "pendra", {"pendra.drv"},
       {"sites.lst", "PENT_GPS", ""},
       {"sites.lst at line 4: a site line holds no name in columns 1-8"}},
      {"pendra_site_line_tab", "pendra", "pendra", {"xyz.drv"},
       {"xyz_sites.lst", "ALGO_GPS", "\tALGO_GPS"},
       {"xyz_sites.lst at line 2: the site name of columns 1-8 holds a tab in column 1"}},
      {"pendra_site_count_tab", "pendra", "pendra", {"pendra.drv"},
       {"sites.lst", "    3", "\t   3"},
       {"sites.lst at line 1", "\n error in get_st_lst, stop"}},
      {"pendra_site_count_blank", "pendra", "pendra", {"pendra.drv"},
       {"sites.lst", "    3", ""},
       {"sites.lst at line 1: the site count of columns 1-5 is blank", "\n error in get_st_lst, stop"}},
      // pendra's parameter list: a comment word before a value, a value
      // left out, a block line's count left out or glued to its name, a
      // block line behind a comment word and a block count left out.
      {"pendra_parameter_comment", "pendra", "pendra", {"pendra.drv"},
       {"params.lst", " 5 9999.0", " 5 #x 9999.0"},
       {"params.lst at line 7: a parameter line holds 1 word where its form holds 4, 5 or 6: word 2, a value it "
        "reads, is missing (a comment begins before it)",
        "\n  error in get_par_lst par loop, stop all_site"}},
      {"pendra_parameter_short", "pendra", "pendra", {"xyz.drv"},
       {"xyz_params.lst", " 2 0.0 10.0 2005.0", " 2 0.0 10.0"},
       {"xyz_params.lst at line 4: a parameter line holds 3 words where its form holds 4, 5 or 6",
        "\n  error in get_par_lst par loop, stop all_site"}},
      {"pendra_block_line_short", "pendra", "pendra", {"xyz.drv"},
       {"xyz_params.lst", "all_site 6", "all_site6"},
       {"xyz_params.lst at line 2: a parameter block line holds 1 word where its form holds 2 or more",
        "\n please put both site name and parameter        number"}},
      {"pendra_block_line_comment", "pendra", "pendra", {"pendra.drv"},
       {"params.lst", "all_site 10", "#x all_site 10"},
       {"params.lst at line 2: a parameter block line expected, the line is a comment",
        "\n  error in get_par_lst, stop"}},
      {"pendra_block_count_blank", "pendra", "pendra", {"xyz.drv"},
       {"xyz_params.lst", "      1\n", "\n"},
       {"xyz_params.lst at line 1: the block count of columns 1-7 is blank", "\n  error in get_par_lst, stop"}},
      // kelvard's site list: a station line behind a comment word, or left
      // blank (a station no net record matches).
      {"kelvard_station_comment", "kelvard", "kelvard", {"kelvard.drv"},
       {"kelvard.sit", "CRES_GPS", "#x CRES_GPS"},
       {"kelvard.sit at line 4: the site name of columns 1-8 holds a blank in column 3"}},
      {"kelvard_station_blank", "kelvard", "kelvard", {"kelvard.drv"},
       {"kelvard.sit", "SAND_GPS", ""},
       {"kelvard.sit at line 6: a station line holds no name in columns 1-8"}},
      // vantrel's velocity map: a row that does not read (a comment word in
      // a field) or whose name is left out or a column off is passed over
      // named.
      {"vantrel_map_comment", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "     0.00000000    0.00000000", "     0.00000000    #x 0.00000000"},
       {" warning reading rates.map at line 1: a map row does not read", "; the line is passed over"}},
      {"vantrel_map_name_left_out", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "0.5000   SIT2    ", "0.5000"},
       {" warning reading rates.map at line 2: a map row holds no site name in columns 90-97; the line is passed "
        "over"}},
      {"vantrel_map_name_late", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "0.5000   SIT2    ", "0.5000    SIT2   "},
       {" warning reading rates.map at line 2: the site name of columns 90-97 holds a blank in column 90"}},
      {"vantrel_map_name_early", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "0.5000   SIT2    ", "0.5000  SIT2     "},
       {" warning reading rates.map at line 2: columns 87-89 before the site name are not blank"}},
      // A load list (pendra's, murvane's, kord's, morvel's): a name line
      // left blank (the site's load not removed).
      {"murvane_load_list_blank", "murvane", "murvane", {"murvane.drv"},
       {"atm.lst", "ABCD.2004.atm", ""},
       {"atm.lst at line 2", "a load file name line holds 0 words where its form holds 1"}},
      // murvane's series list: a comment word before the output series (an
      // output named "#x").
      {"murvane_series_list_comment", "murvane", "murvane", {"murvane.drv"},
       {"series.lst", "abcd.pos abcd.cor", "abcd.pos #x abcd.cor"},
       {"series.lst at line 2", "a series list entry holds 1 word where its form holds 2 or more"}},
      // ... a flag record with a tab in column 1 (copied with it), and a data
      // line with a sigma split (the last value read from its tail).
      {"murvane_flag_record_tab", "murvane", "murvane", {"murvane.drv"},
       {"abcd.pos", "\n0 0 0", "\n\t0 0 0"},
       {"abcd.pos at line 5", "a tab stands in column 1 among the words of a flag record"}},
      {"murvane_data_line", "murvane", "murvane", {"murvane.drv"},
       {"abcd.pos", "1.1000   1.2000   3.5000", "1.1000   1.20 00   3.5000"},
       {"abcd.pos at line 6", "a data line holds 8 words where its form holds 7"}},
      // tirvane: a tab joining a value and a sigma (the point passed over).
      {"tirvane_series_tab", "tirvane", "tirvane", {"series.dat", "fit.out", "2"},
       {"series.dat", " 2003.1000 1002.257 1.500 extra", " 2003.1000 1002.257\t1.500"},
       {"series.dat at line 2", "a tab stands in column 20 among the words of a series line"}},
      // yarrick: a tab before a site name (the observation not counted).
      {"yarrick_observation_tab", "yarrick", "yarrick", {"blocks.dat", "history.tbl", "1995", "2000"},
       {"blocks.dat", " 1995.20  0.1 0.2 AAAA_GPS", " 1995.20  0.1 0.2\tAAAA_GPS"},
       {"blocks.dat at line 10", "a tab stands in column 18 among the words of an observation line"}},
      // A covariance row of a quasi-observation file short of its last
      // value (rows wrapped over lines, row i holding i values): the blank
      // field read as a zero, and the solution changed without a word.
      {"kord_covariance_row_short", "kord", "kord", {"kord.drv"},
       {"sub1.qob", "  2.5000000000000001D-05\n   6.", "\n   6."},
       {" data format error in:            5", "sub1.qob at line 14: element 5 of covariance row 5 (columns 104-126) "
                                                "is blank: the row holds fewer values than its 5"}},
      {"holmvik_covariance_row_short", "holmvik", "holmvik", {"holmvik.lst", "holmvik.out", "2"},
       {"b.qob", "         1.0634884220211234D+00\n", "\n"},
       {"b.qob at line 28: element 9 of covariance row 9 (columns 9-31) is blank"}},
      // An epoch line that does not read, copied by talvex's style kord
      // into a file no reader takes.
      {"talvex_kord_epoch_comment", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "year:    2010.000000", "#x year:    2010.000000"},
       {"sample35.qob at line 1: cannot read the epoch line"}},
      {"talvex_kord_epoch_without_value", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "year:    2010.000000", "year:"},
       {"sample35.qob at line 1: the epoch line holds no value after its tag"}},
      // lomber: a site record without its name (a baseline written with a
      // blank name).
      {"lomber_record_without_name", "lomber", "lomber", {"coords.qob", "baselines.qob", "1"},
       {"coords.qob", "-3468319.9900000 SANT_GPS", "-3468319.9900000"},
       {"coords.qob at line 9: lomber: a site record holds no site name after its 3 values"}},
      // The site lines of a sub-file, read by mendle, welmar and prossel: a
      // blank line or a comment where the count announces a site (the site
      // merged as a blank or "#x EFGH_" name, or its span lost).
      {"welmar_subfile_site_blank", "welmar", "welmar", {"input.lst", "span.tbl"},
       {"sub1.qob", "EFGH_GPS\n", "\n"},
       {"sub1.qob at line 4: a site line expected, the line is blank: the list holds fewer entries than its count"}},
      {"mendle_subfile_site_comment", "mendle", "mendle", {"subfiles.lst", "input.lst"},
       {"sub3.qob", "EFGH_GPS", "#x EFGH_GPS"},
       {"sub3.qob at line 3: a site line expected, the line is a comment"}},
      {"prossel_subfile_site_comment", "prossel", "prossel", {"input.lst", "obs.tbl"},
       {"sub1.qob", "ABCD_GPS", "#x ABCD_GPS"},
       {"sub1.qob at line 3: a site line expected, the line is a comment"}},
      // ... and a name that is no site of the list keeps prossel's lines,
      // with one naming the sub-file's line.
      {"prossel_subfile_site_missing", "prossel", "prossel", {"input.lst", "obs.tbl"},
       {"sub3.qob", "IJKL_GPS", "IJKX_GPS"},
       {" Missing site name: IJKX_GPS", " error reading sub3.qob at line 4: the site name of columns 1-8 is none of "
                                        "the input list's sites: 'IJKX_GPS'"}},
      // brisken's site lines, whose weights go into the resolution: a
      // comment where the count announces one (the weights lost).
      {"brisken_subfile_site_comment", "brisken", "brisken", {"brisken.drv"},
       {"sub1.qob", "BBBB_GPS", "#x BBBB_GPS"},
       {"sub1.qob at line 4: a site line expected, the line is a comment"}},
      // talvex's style kord: a value line without its name (left out as a
      // site not listed).
      {"talvex_kord_value_line_without_name", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "    0.00670  PQRS_GPS", "    0.00670"},
       {"sample35.qob at line 6: a value line holds no site name in its name columns (92-99)"}},
      // The sub-file lines of an input list: a tab after the name (taken
      // into it: "cannot open sub1.qob<TAB>"), a comment word before it or
      // a blank line where the count announces one ("cannot open #x").
      {"welmar_subfile_line_tab", "welmar", "welmar", {"input.lst", "span.tbl"},
       {"input.lst", "sub1.qob  1.0", "sub1.qob\t 1.0"},
       {"input.lst at line 7: a tab stands in column 9 among the words of a sub-file line"}},
      {"prossel_subfile_line_comment", "prossel", "prossel", {"input.lst", "obs.tbl"},
       {"input.lst", "sub3.qob", "#x sub3.qob"},
       {"input.lst at line 9: a sub-file line expected, the line is a comment: the list holds fewer entries than its "
        "count"}},
      {"holmvik_subfile_line_tab", "holmvik", "holmvik", {"holmvik.lst", "holmvik.out", "2"},
       {"holmvik.lst", "b.qob", "\tb.qob"},
       {"holmvik.lst at line 4: a tab stands in column 1 among the words of a sub-file line"}},
      {"brisken_subfile_line_blank", "brisken", "brisken", {"brisken.drv"},
       {"input.lst", "sub1.qob\n", "\n"},
       {"input.lst at line 8: a sub-file line expected, the line is blank: the list holds fewer entries than its "
        "count"}},
      {"mendle_subfile_line_comment", "mendle", "mendle", {"subfiles.lst", "input.lst"},
       {"subfiles.lst", "sub1.qob  1.0", "#x sub1.qob  1.0"},
       {"subfiles.lst at line 2: a sub-file line expected, the line is a comment"}},
  };
}

class WordMore : public ::testing::TestWithParam<EditCase> {};

TEST_P(WordMore, StopsNamingFileLineAndForm) {
  testsupport::ProgramRun pr;
  hostile::run_stopping_case(pr, GetParam());
}

TEST_P(WordMore, FilesWithoutTheSplitRead) {
  const EditCase& c = GetParam();
  testsupport::ProgramRun pr;
  hostile::prepare(pr, c.example, c.written, {});
  const testsupport::RunResult r = pr.run(c.program, c.args);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Readers, WordMore, ::testing::ValuesIn(rows()), hostile::case_name);

// No word more: a comment after a line's words (a word beginning with "#" or
// "!", after the form's words or after the words a shorter line holds of
// them), and a comma between two values read in free format. The file reads
// as it does without the edit: the same outputs and standard output.
std::vector<EditCase> no_word_more_rows() {
  const std::vector<std::string> pellin_args = {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"};
  return {
      {"talvex_rename_comment", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0 # moved"}, {}},
      // The shifts left out (0, as written), the comment after the names.
      {"talvex_rename_short_comment", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS EFGX_GPS # moved"}, {}},
      {"talvex_decon_comment", "talvex", "talvex", {"talvex.drv"},
       {"decon.lst", "ABCD_GPS", "ABCD_GPS # loosened"}, {}},
      {"pendra_omitted_span_comment", "pendra", "pendra", {"pendra.drv"},
       {"omit.lst", "DRAO_GPS 2004.50 2004.60", "DRAO_GPS 2004.50 2004.60 # antenna"}, {}},
      // Both epochs, not the start alone.
      {"pendra_omitted_span_comma", "pendra", "pendra", {"pendra.drv"},
       {"omit.lst", "DRAO_GPS 2004.50 2004.60", "DRAO_GPS 2004.50,2004.60"}, {}},
      {"pellin_parameter_comment", "pellin", "pellin", pellin_args,
       {"p1.stacov", "+-  0.200000000000000E-02", "+-  0.200000000000000E-02 ! checked"}, {}},
      {"pellin_correlation_comment", "pellin", "pellin", pellin_args,
       {"p1.stacov", "   10     9   0.000000000000000E+00", "   10     9   0.000000000000000E+00 ! checked"}, {}},
      {"jostel_comment", "jostel", "jostel", {"sites.xyz", "sites.net", "1"},
       {"sites.xyz", " ALGO 918129.4 -4346071.3 4561977.8", " ALGO 918129.4 -4346071.3 4561977.8 ! checked"}, {}},
      {"rastovel_event_comment", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst"},
       {"events.lst", "2003.5 p1 v 0.5", "2003.5 p1 v 0.5 # first"}, {}},
      // A tab after a line's last word, with nothing after it, joins no
      // words.
      {"talvex_rename_end_tab", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0\t"}, {}},
      {"talvex_rename_short_end_tab", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "EFGH_GPS EFGX_GPS 0.0 0.0 0.0", "EFGH_GPS EFGX_GPS\t"}, {}},
      // pendra's data list: a tab after a file name is no part of it.
      {"pendra_data_list_end_tab", "pendra", "pendra", {"pendra.drv"},
       {"data.lst", "data/pent.ts", "data/pent.ts\t"}, {}},
      {"vantrel_map_end_tab", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
       {"rates.map", "0.5000   SIT2    ", "0.5000   SIT2\t"}, {}},
      // ... also in a row or record that the output copies around the
      // values it rewrites (wendry's mapping rows, hesket's net records).
      {"wendry_row_end_tab", "wendry", "wendry", {"velocities.map", "relative.map", "6", "SIT2_GPS"},
       {"velocities.map", "0.0000  0.0000  REF1_GPS", "0.0000  0.0000  REF1_GPS\t"}, {}},
      {"hesket_record_end_tab", "hesket", "hesket", {"sites.net", "nam.net", "1", "NAM"},
       {"sites.net", "0.0010  0.0010  0.0020", "0.0010  0.0010  0.0020\t"}, {}},
  };
}

class NoWordMore : public ::testing::TestWithParam<EditCase> {};

TEST_P(NoWordMore, ReadsAsWithoutIt) { hostile::expect_reads_as_without_edit(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Readers, NoWordMore, ::testing::ValuesIn(no_word_more_rows()), hostile::case_name);

// An entry line of a quasi-observation file that ends after its values holds
// no site name: the filters leave the entry out, the run going on, and a
// warning line names the file and the line (it changed the solution without
// a word).
TEST(EntryLineWithoutItsName, IsLeftOutWithAWarningNamingTheLine) {
  const struct {
    const char* program;
    const char* drive;
    hostile::Edit edit;
    const char* expect;
  } cases[] = {
      {"kord", "kord.drv", {"sub1.qob", "3554428.8150  EFGH_GPS", "3554428.8150"},
       " warning reading sub1.qob at line 8: an entry line of type 33 holds no site name after its 3 values; the "
       "entry is left out\n"},
      {"morvel", "maps.drv", {"maps1.qob", "3551155.1458  MAPB_GPS", "3551155.1458"},
       " warning reading maps1.qob at line 10: an entry line of type 33 holds no site name after its 3 values; the "
       "entry is left out\n"},
  };
  for (const auto& c : cases) {
    testsupport::ProgramRun pr;
    hostile::prepare(pr, c.program, {}, c.edit);
    const testsupport::RunResult r = pr.run(c.program, {c.drive});
    EXPECT_EQ(r.status, 0) << c.program << "\n" << r.out << r.err;
    const std::size_t at = r.out.find(c.expect);
    EXPECT_NE(at, std::string::npos) << c.program << "\n" << r.out;
    // Said once, where the file is first read.
    if (at != std::string::npos) {
      EXPECT_EQ(r.out.find(c.expect, at + 1), std::string::npos) << c.program;
    }
  }
}

}  // namespace
