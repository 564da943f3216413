#pragma once
// Rows of the one-column table (one_column_test.cpp): the time-series, load and deformation tools' readers.
//
// Each row's line is written in its layout; the edit moves one number of it
// by a column, into a column the layout keeps blank beside that number
// (the line as written, the line one column off).
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lib/record.hpp"
#include "tests/hostile/example_edit.hpp"

namespace hostile {

namespace series_detail {

// The characters of columns a-b (from 1) moved one column right, over the
// column after them, or left, over the column before them.
inline std::string moved_right(const std::string& line, std::size_t a, std::size_t b) {
  return line.substr(0, a - 1) + line[b] + line.substr(a - 1, b - a + 1) + line.substr(b + 1);
}
inline std::string moved_left(const std::string& line, std::size_t a, std::size_t b) {
  return line.substr(0, a - 2) + line.substr(a - 1, b - a + 1) + line[a - 2] + line.substr(b);
}

// A pendra run over the example's sites and parameters, with a data list of
// one file of the data type.
inline std::vector<std::pair<std::string, std::string>> pendra_files(int type, const std::string& data_file,
                                                                     const std::string& data) {
  return {{"t.drv",
           " output: t.out\n apriori: sites.net\n input: t.lst\n sit_list: sites.lst\n est_param: params.lst\n"
           " t_interv: 2003.0 2007.0 2005.0\nend\n"},
          {"t.lst", "1 " + std::to_string(type) + "\n" + data_file + "\n"},
          {data_file, data}};
}

inline EditCase pendra_case(const std::string& name, int type, const std::string& data_file,
                            const std::vector<std::string>& lines, const std::string& written,
                            const std::string& moved, std::vector<std::string> expect) {
  std::string data;
  for (const std::string& l : lines) data += l + "\n";
  return {name, "pendra", "pendra", {"t.drv"}, {data_file, written, moved}, std::move(expect),
          pendra_files(type, data_file, data)};
}

// Type 9: t, year, day of year, N, E, U and their sigmas; the epoch one
// column late, its last digit in blank column 10 against the year
// (2004.0054 read 2004.005).
inline EditCase type9() {
  std::vector<std::string> lines;
  for (int d = 1; d <= 3; ++d)
    lines.push_back(klib::format("(F9.4,1X,I4,1X,I3,6F8.4)",
                                 {2004.0 + d * 0.0027, 2004, d, 0.001 * d, 0.002, 0.003, 0.001, 0.001, 0.002}));
  const std::string& l = lines[1];
  return pendra_case("pendra_type9", 9, "data/algo9.ts", lines, l, moved_right(l, 1, 9),
                     {"data/algo9.ts (data of site ALGO_GPS) at line 2",
                      "a number begins in column 10, which the layout skips, and runs on into the field of "
                      "columns 11-14: it is cut: '42004'"});
}

// Type 14, whose reader passes over the lines it cannot read: the year one
// column early, in blank column 1 (2004 read 4), is no such line.
inline EditCase type14() {
  std::vector<std::string> lines{"# year mo dy hr mn  sec  north  sn  east  se  height  su  corr  day"};
  for (int d = 1; d <= 3; ++d)
    lines.push_back(klib::format("(1X,I4,4I3,F8.3,F15.4,1X,F9.4,2(1X,F15.4,1X,F9.4),3(1X,F10.4),F15.9)",
                                 {2004, 1, d, 12, 0, 0.0, 0.0012 * d, 0.001, 0.0023, 0.001, 123.456, 0.003, 0.1,
                                  0.2, 0.3, d - 0.5}));
  const std::string& l = lines[1];
  return pendra_case("pendra_type14", 14, "data/algo14.neu", lines, l, moved_left(l, 2, 5),
                     {"data/algo14.neu (data of site ALGO_GPS) at line 2",
                      "a number begins in column 1, which the layout skips, and runs on into the field of "
                      "columns 2-5: it is cut"});
}

// Type 8: the site code, date and time, X, Y, Z and sigmas; the year one
// column early, in blank column 5 after the code.
inline EditCase type8() {
  std::vector<std::string> lines;
  for (int d = 1; d <= 3; ++d)
    lines.push_back(klib::format("(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)", {"ALGO", 2004, 1, d, 12, 0, 0, 918129.382,
                                                                      -4346071.244, 4561977.838, 0.003, 0.003,
                                                                      0.004}));
  const std::string& l = lines[2];
  return pendra_case("pendra_type8", 8, "data/xyz8.txt", lines, l, moved_left(l, 6, 9),
                     {"data/xyz8.txt (data of site ALGO_GPS) at line 3",
                      "a number begins in column 5, which the layout skips, and runs on into the field of "
                      "columns 6-9: it is cut"});
}

// Type 11: three-line groups Z, Y, X; the seconds one column early, in
// blank column 2.
inline EditCase type11() {
  std::vector<std::string> lines;
  for (const char* c : {"Z", "Y", "X"})
    lines.push_back(klib::format("(2X,F13.4,16X,F16.6,2X,E13.3,2X,A3,1X,A1,3X,A4,A4)",
                                 {99999999.0, 4561977.838, 0.004, "STA", c, "ALGO", "_GPS"}));
  const std::string& l = lines[0];
  return pendra_case("pendra_type11", 11, "data/algo11.tdp", lines, l, moved_left(l, 3, 15),
                     {"data/algo11.tdp (data of site ALGO_GPS) at line 1",
                      "a number begins in column 2, which the layout skips, and runs on into the field of "
                      "columns 3-15: it is cut"});
}

// Type 7: one component a record; the sigma one column late, its last
// exponent digit in blank column 58 (1e-3 read as 1e0).
inline EditCase type7() {
  std::vector<std::string> lines;
  for (const char* c : {"LON", "LAT", "HGT"})
    lines.push_back(klib::format("(F9.4,2E24.15,2X,A4,2X,A3,2X,A7)", {2004.0014, 0.25, 0.001, "ALGO", c, "ab"}));
  const std::string& l = lines[1];
  return pendra_case("pendra_type7", 7, "data/algo7.txt", lines, l, moved_right(l, 34, 57),
                     {"data/algo7.txt (data of site ALGO_GPS) at line 2",
                      "the number of columns 34-57 runs on into column 58, which the layout skips: it is cut"});
}

// The epoch count of a common-mode series file one column late: 12 would
// read 1, its last digit in column 41.
inline EditCase cme_count() {
  std::string responses, series;
  for (int c = 0; c < 3; ++c) {
    responses += klib::format("(25X,I5)", {1}) + "\nheader\nheader\n" + klib::format("(27X,2(2X,F8.5))", {0.5, 0.25}) +
                 "\n" + klib::format("(20X,A8,2F10.6)", {"ALGO_GPS", 0.1, 0.2}) + "\n";
    series += klib::format("(30X,I10)", {12}) + "\nheader\n";
    for (int k = 1; k <= 12; ++k) series += std::to_string(2004.0 + k * 0.01) + " 0.001 0.002\n";
  }
  const std::string count = klib::format("(30X,I10)", {12});
  return {"pendra_cme_count",
          "pendra",
          "pendra",
          {"cme.drv"},
          {"cme.ser", count, moved_right(count + " ", 39, 40)},
          {"cme.ser at line 1",
           "the number of columns 31-40 runs on into column 41, which the layout skips: it is cut"},
          {{"cme.drv",
            " output: cme.out\n apriori: sites.net\n input: data.lst\n sit_list: sites.lst\n est_param: params.lst\n"
            " t_interv: 2003.0 2007.0 2005.0\n cme_corr: cme.rsp cme.ser 1\nend\n"},
           {"cme.rsp", responses},
           {"cme.ser", series}}};
}

// The count of the site list one column late: 3 would read 0, and the run
// analyse no site.
inline EditCase site_count() {
  return {"pendra_site_count", "pendra", "pendra", {"pendra.drv"}, {"sites.lst", "    3\n", "     3\n"},
          {"sites.lst at line 1",
           "a character stands in column 6, which the layout keeps blank, and the field of columns 1-5 beside it is "
           "blank: a value one column off its field: '3'"}};
}

// murvane's site record: a latitude of -34.1234567 one column early, its
// sign in blank column 22, would read +34.1234567.
inline EditCase murvane_site() {
  const std::string site = klib::format("(A8,1X,F12.7,1X,F11.7,1X,F10.4)", {"ABCD_GPS", 242.8765432, -34.1234567,
                                                                           123.4567});
  return {"murvane_site",
          "murvane",
          "murvane",
          {"murvane.drv"},
          {"south.pos", site, moved_left(site, 23, 33)},
          {"south.pos at line 1", "a number begins in column 22, which the layout skips, and runs on into the field "
                                  "of columns 23-33: it is cut"},
          {{"series.lst", "    1\nsouth.pos south.cor\n"},
           {"south.pos",
            site + "\n0 0 0\n0 0 0\n2004.41530    1.0000   -2.0000    3.0000   1.1000   1.2000   3.5000\n"}}};
}

// galdrin's ocean function (style 1: 74 rows of 145 values, 13 a line after
// five blank columns): the last value of the first line one column late, in
// column 71 past the line's last field.
inline EditCase galdrin_ocean() {
  std::string ocean;
  for (int row = 0; row < 74; ++row)
    for (int l = 0; l < 12; ++l) {
      ocean += "     ";
      for (int v = 0; v < (l < 11 ? 13 : 2); ++v) ocean += "    1";
      ocean += "\n";
    }
  const std::string first = ocean.substr(0, ocean.find('\n'));
  return {"galdrin_ocean",
          "galdrin",
          "galdrin",
          {"galdrin.drv"},
          {"o.ocn", first + "\n", moved_right(first + " ", 66, 70) + "\n"},
          {"o.ocn at line 1",
           "a character stands in column 71, which the layout keeps blank, and the field of columns 66-70 beside it "
           "is blank: a value one column off its field"},
          {{"galdrin.drv",
            " infile: galdrin.lst\n in_style: 1\n out_file: galdrin.coe\n start: 2003 1 1 0 0\n"
            " final: 2003 12 31 18 0\n out_type: geocenter\n ocean: o.ocn\nend\n"},
           {"o.ocn", ocean}}};
}

// A gd file: the station's lines by columns.
inline std::string gd_line(const char* code, const char* comp, const char* date, double value, double sigma) {
  return klib::format("(1x,a4,2x,a4,2x,a7,2x,f15.9,a6,f9.4)", {code, comp, date, value, "  +-  ", sigma});
}
inline std::string gd_rad(const char* code, double value, double sigma) {
  return klib::format("(1x,a4,2x,a4,11x,f15.4,a6,f9.4)", {code, "RAD ", value, "  +-  ", sigma});
}
inline std::string gd_file() {
  std::string s;
  const char* codes[] = {"S01 ", "S02 ", "S03 "};
  for (int k = 0; k < 3; ++k)
    s += gd_line(codes[k], "LAT ", "04JAN01", 34.1 + 0.1 * k, 0.001) + "\n" +
         gd_line(codes[k], "LON ", "04JAN01", -117.7 + 0.1 * k, 0.001) + "\n" + gd_rad(codes[k], 512.3457, 0.01) + "\n";
  return s;
}

// sarnet's gd file (net_style 3): the latitude one column late, its last
// digit in blank column 38.
inline EditCase sarnet_gd() {
  const std::string lat = gd_line("S02 ", "LAT ", "04JAN01", 34.2, 0.001);
  return {"sarnet_gd",
          "sarnet",
          "sarnet",
          {"gd.drv"},
          {"sites.gd", lat, moved_right(lat, 23, 37)},
          {"sites.gd at line 4",
           "the number of columns 23-37 runs on into column 38, which the layout skips: it is cut"},
          {{"gd.drv", " infile: sarnet.lst\n netfil: sites.gd\n net_style: 3\n option: sarnet.opt\n"
                      " ref_time: 2005.0\nend\n"},
           {"sites.gd", gd_file()}}};
}

// The date of a latitude line one column late: its day's field holds the
// month's last letter (a field that does not read names its columns too).
inline EditCase sarnet_gd_date() {
  const std::string lat = gd_line("S02 ", "LAT ", "04JAN01", 34.2, 0.001);
  EditCase c = sarnet_gd();
  c.name = "sarnet_gd_date";
  c.edit = {"sites.gd", lat, moved_right(lat, 14, 20)};
  c.expect = {"sites.gd at line 4", "the field of columns 19-20 is not an integer: 'N0'"};
  return c;
}

// rostavi's gd file (format 3): a height one column late, its last digit
// in blank column 38 (512.3457 read as 512.345).
inline EditCase rostavi_gd() {
  const std::string rad = gd_rad("S03 ", 512.3457, 0.01);
  return {"rostavi_gd",
          "rostavi",
          "rostavi",
          {"vel.map", "rostavi.out", "sites.gd", "plates.lst", "3"},
          {"sites.gd", rad, moved_right(rad, 23, 37)},
          {"sites.gd at line 9",
           "the number of columns 23-37 runs on into column 38, which the layout skips: it is cut"},
          {{"sites.gd", gd_file()}}};
}

// The lines, each with the characters of `at` (column from 1, character)
// put in, joined.
inline std::string marked(const std::vector<std::string>& lines,
                          std::initializer_list<std::pair<std::size_t, char>> at) {
  std::string text;
  for (std::string l : lines) {
    for (const auto& [column, c] : at) l[column - 1] = c;
    text += l + "\n";
  }
  return text;
}

// Types 8 and 6 with their dates written "2004/ 1/ 2 12: 0: 0": slashes and
// colons in the columns the layout keeps blank between the date's numbers.
// Type 6 lines are the site's by its name after the columns read; the three
// records are read (too few for the parameters, the site is then skipped).
inline EditCase dates_with_slashes(int type) {
  std::vector<std::string> lines;
  for (int d = 1; d <= 3; ++d)
    lines.push_back(type == 8 ? klib::format("(A4,1X,I4,5(1X,I2),3F14.4,3F7.4)",
                                             {"ALGO", 2004, 1, d, 12, 0, 0, 918129.382, -4346071.244, 4561977.838,
                                              0.003, 0.003, 0.004})
                              : klib::format("(I4,4(1X,I2),1X,F2.0,3E18.10,1X,A8)",
                                             {2004, 1, d, 12, 0, 0.0, 918129.382, -4346071.244, 4561977.838,
                                              "ALGO_GPS"}));
  const std::string file = "data/algo" + std::to_string(type) + ".txt";
  const std::string plain = marked(lines, {});
  const std::string slashed = type == 8 ? marked(lines, {{10, '/'}, {13, '/'}, {19, ':'}, {22, ':'}})
                                        : marked(lines, {{5, '/'}, {8, '/'}, {14, ':'}, {17, ':'}});
  return {"pendra_type" + std::to_string(type) + "_date_slashes", "pendra", "pendra", {"t.drv"},
          {file, plain, slashed}, {"Obs record           3 "}, pendra_files(type, file, plain)};
}

}  // namespace series_detail

// Rows of the table of punctuation in blank columns (one_column_test.cpp):
// a file as users write it, with punctuation or a tab in a column its layout
// keeps blank beside a number, reads as the same file without it.
inline std::vector<EditCase> series_punctuation_rows() {
  using namespace series_detail;
  return {dates_with_slashes(8),
          dates_with_slashes(6),
          {"murvane_site_comma", "murvane", "murvane", {"murvane.drv"},
           {"abcd.pos", "242.8765432  34.1234567", "242.8765432, 34.1234567"}, {}},
          {"murvane_count_comment", "murvane", "murvane", {"murvane.drv"},
           {"series.lst", "    1\n", "    1{number of series\n"}, {}},
          {"pendra_count_tab", "pendra", "pendra", {"pendra.drv"}, {"sites.lst", "    3\n", "    3\tsites\n"}, {}},
          {"galdrin_count_comment", "galdrin", "galdrin", {"galdrin.drv"},
           {"galdrin.lst", "    1\n", "    1<number of files\n"}, {}}};
}

inline std::vector<EditCase> series_rows() {
  using namespace series_detail;
  return {type9(),   type14(),      type8(),        type11(),      type7(),       cme_count(),
          site_count(), murvane_site(), galdrin_ocean(), sarnet_gd(), sarnet_gd_date(), rostavi_gd()};
}

}  // namespace hostile
