#pragma once
// Rows of the one-column table (one_column_test.cpp): the converters', the second filter's and the quasi-observation readers.
#include <vector>

#include "tests/hostile/example_edit.hpp"

namespace hostile {

inline std::vector<EditCase> converter_rows() {
  const char* runs_on = "which the layout skips: it is cut";
  return {
      // talvex, style kord: a position one column late loses its last digit
      // into column 19.
      {"talvex_kord_value", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "  -2222222.2000000    3333333.3000000", "   -2222222.2000000   3333333.3000000"},
       {" SELKA(KORD): open file error: ", "sample35.qob at line 7", "the number of columns 2-18 runs on into column 19",
        runs_on, "'-2222222.2000000'"}},
      // talvex, style bern_crdcov: Z one column late in the coordinate file.
      {"talvex_bern_coordinate", "talvex", "talvex", {"bern.drv"},
       {"sample.CRD", "   5000000.5678   3000000.2500    M", "   5000000.5678    3000000.2500   M"},
       {"sample.CRD at line 7", "the number of columns 52-66 runs on into column 67", runs_on, "'3000000.2500'"}},
      // ... and a cofactor one column early in the covariance file, whose sign
      // would be lost.
      {"talvex_bern_covariance", "talvex", "talvex", {"bern.drv"},
       {"sample.COV", "    2    1     -0.1128555686D+00", "    2    1    -0.1128555686D+00 "},
       {"sample.COV at line 21", "a number begins in column 15, which the layout skips, and runs on into the field of columns 16-32",
        "'-0.1128555686D+00'"}},
      // talvex, style bernese: a station's Z one column late in the station
      // list of a text-form normal-equation file.
      {"talvex_bernese_station", "talvex", "talvex", {"neq.drv"},
       {"sample.NQT", "    3800000.2500", "     3800000.2500"},
       {"sample.NQT at line 28", "the number of columns 60-75 runs on into column 76", runs_on, "'3800000.2500'"}},
      // morvel's antenna file: a phase-centre value one column late.
      {"morvel_antenna_file", "morvel", "morvel", {"corrections.drv"},
       {"antenna.lst", "  0.0000  0.0000  0.0100\nABCD 2004", "  0.0000  0.0000   0.0100\nABCD 2004"},
       {"antenna.lst at line 2", "the number of columns 127-134 runs on into column 135", runs_on, "'0.0100'"}},
      // morvel's ANTENNA lines of a type-41 file: a height one column late.
      {"morvel_antenna_line", "morvel", "morvel", {"corrections.drv"},
       {"pp_040716.stacov", " ABCD ANTENNA       0.0200      0.0000", " ABCD ANTENNA        0.0200     0.0000"},
       {"pp_040716.stacov at line 21", "the number of columns 18-26 runs on into column 27", runs_on, "'0.0200'"}},
      // The quasi-observation epoch line: the seconds one column late (brisken
      // reads the epochs of its sub-files).
      {"qobs_epoch_line", "brisken", "velcov", {"brisken.drv"},
       {"sub3.qob", "ymdh: 2007  4  1  0  0  0.0000", "ymdh: 2007  4  1  0  0   0.0000"},
       {"sub3.qob at line 1", "the number of columns 23-30 runs on into column 31", runs_on}},
      // The counts of talvex's drop-site and rename lists, one column late,
      // would read as 0: the site not dropped, the rename not made.
      {"talvex_drop_count", "talvex", "talvex", {"talvex.drv"},
       {"drop.lst", "     1\n", "      1\n"},
       {"error reading drop.lst at line 1: a character stands in column 7, which the layout keeps blank, and the "
        "field of columns 1-6 beside it is blank: a value one column off its field: '1'"}},
      {"talvex_rename_count", "talvex", "talvex", {"talvex.drv"},
       {"rename.lst", "    1\n", "     1\n"},
       {"error reading rename.lst at line 1: a character stands in column 6, which the layout keeps blank, and the "
        "field of columns 1-5 beside it is blank: a value one column off its field: '1'"}},
      // A tab before a field moves every column after it: talvex's text
      // normal equations would name station 1 "BCD" ...
      {"talvex_bernese_station_tab", "talvex", "talvex", {"neq.drv"},
       {"sample.NQT", "   1  ABCD ", "   1\tABCD "},
       {"sample.NQT at line 28",
        "a tab stands in column 5, before the field of columns 7-22: a tab moves every column after it", "'1^IABCD'"}},
      // ... style kord would read a value line's name from the wrong
      // columns and leave the site out ...
      {"talvex_kord_value_tab", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "   1111111.1000000", "\t1111111.1000000"},
       {" SELKA(KORD): open file error: ", "sample35.qob at line 6",
        "a tab stands in column 1, before the field of columns 2-18", "'^I1111111.1000000'"}},
      // ... and a site line whose name (word 1) a tab begins would match no
      // value line: the site left out, its count 2 to 1.
      {"talvex_kord_site_tab", "talvex", "talvex", {"kord.drv"},
       {"sample35.qob", "PQRS_GPS  2.994 ", "\tPQRS_GPS 2.994 "},
       {" SELKA(KORD): open file error: ", "sample35.qob at line 3",
        "a tab stands in column 1 among the words of a site line's name", "'^IPQRS_GP'"}},
      // The stacov header's count one column late would read as 0 (cobrind
      // and grenmo share the reader): the file's sites dropped.
      {"stacov_header_count", "cobrind", "cobrind", {"cobrind.lst", "2"},
       {"A.stacov", "    6 PARAMETERS", "     6PARAMETERS"},
       {"error reading A.stacov at line 1: a character stands in column 6, which the layout keeps blank, and the "
        "field of columns 1-5 beside it is blank: a value one column off its field: '6PARAMETERS'"}},
      // SITE/ID read by its columns: a tab before the point code would read
      // it as "A " and the estimates of point " A" would find no line of
      // theirs (talvex) ...
      {"talvex_sinex_site_id_tab", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", " ABCD  A 12345M001", " ABCD\tA 12345M001"},
       {"TALVEX(SINEX): open file error: ", "error reading sample.snx at line 8",
        "a tab stands in column 6, before the field of columns 7-8", "'ABCD^IA'"}},
      // ... and be named by their order with a note (morvel) ...
      {"morvel_sinex_site_id_tab", "morvel", "morvel", {"solutions.drv"},
       {"solution.snx", "+SOLUTION/ESTIMATE",
        "+SITE/ID\n ABCD\tA 12345M001 P ABCD site\n EFGH  A 12345M001 P EFGH site\n-SITE/ID\n+SOLUTION/ESTIMATE"},
       {"error reading solution.snx at line 6", "a tab stands in column 6, before the field of columns 7-8",
        "'ABCD^IA'"}},
      // ... and, where a note line says that the descriptions begin with the
      // sites' names, a tab before the description would read the name from
      // its third character and refuse it for not beginning with the code.
      {"talvex_sinex_description_tab", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", " ABCD  A 12345M001 P test site",
        "* Site names: the first 8 characters of each description\n ABCD  A 12345M001\tABCD_GPS"},
       {"error reading sample.snx at line 9", "a tab stands in column 19, before the field of columns 22-29",
        "'12345M001^IABCD_GPS'"}},
      // A tab (or a letter) in column 1 of an estimate or matrix line: the
      // line is no data line and no comment. Passed over, it was named, if at all, by the
      // next line (an INDEX missing) or by the block's first line (a variance
      // missing); dovrel wrote the site without a component.
      {"talvex_sinex_estimate_tab", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", "     1 STAX   ABCD", "\t    1 STAX   ABCD"},
       {"TALVEX(SINEX): open file error: ", "error reading sample.snx at line 18",
        "a tab stands in column 1, which a SINEX data line keeps blank"}},
      {"talvex_sinex_matrix_tab", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", "     2     1  6.24429995672322E-06", "\t    2     1  6.24429995672322E-06"},
       {"TALVEX(SINEX): open file error: ", "error reading sample.snx at line 59",
        "a tab stands in column 1, which a SINEX data line keeps blank"}},
      {"talvex_sinex_estimate_letter", "talvex", "talvex", {"talvex.drv"},
       {"sample.snx", "     6 STAY   EFGH", "x    6 STAY   EFGH"},
       {"error reading sample.snx at line 23", "'x' stands in column 1, which a SINEX data line keeps blank"}},
      {"morvel_sinex_estimate_tab", "morvel", "morvel", {"solutions.drv"},
       {"solution.snx", "     2 STAY   ABCD", "\t    2 STAY   ABCD"},
       {"error reading solution.snx at line 8", "a tab stands in column 1, which a SINEX data line keeps blank"}},
      {"morvel_sinex_matrix_tab", "morvel", "morvel", {"solutions.drv"},
       {"solution.snx", "     3     1  5.47530845657583E-09", "\t    3     1  5.47530845657583E-09"},
       {"error reading solution.snx at line 18", "a tab stands in column 1, which a SINEX data line keeps blank"}},
      {"dovrel_sinex_estimate_tab", "dovrel", "dovrel", {"network.snx", "network.net", "sinex"},
       {"network.snx", "     2 STAY   ALGO", "\t    2 STAY   ALGO"},
       {"DOVREL(SINEX): open file error: ", "error reading network.snx at line 8",
        "a tab stands in column 1, which a SINEX data line keeps blank"}},
      // The station list of an h-file's header: a tab before the description
      // would give the site the text from its third character on.
      {"morvel_hfile_station_tab", "morvel", "morvel", {"solutions.drv"},
       {"solution.hfile", "      EFGH  Efgh station", "      EFGH\tEfgh station"},
       {"error reading solution.hfile at line 5", "a tab stands in column 11, before the field of columns 13-140",
        "'EFGH^IEfgh'"}},
      // The site lines of talvex's h-file block: a tab in column 1 read
      // the line (the site list holding one more site) or ended the list.
      {"talvex_hfile_site_tab", "talvex", "talvex", {"gamit.drv"},
       {"sample.hfile", "   2  BBBB", "\t  2  BBBB"},
       {"sample.hfile at line 5", "a tab stands in column 1, among the characters of the field of columns 1-4",
        "'^I  2'"}},
      // tavisk's site lines: a tab before a name would name the site with
      // the tab and leave it out of SITE/ID.
      {"tavisk_site_name_tab", "tavisk", "tavisk", {"sample.qob", "out.snx", "sinex.info", "sites.net"},
       {"sample.qob", "EFGX_GPS  3.000", "\tEFGX_GPS 3.000"},
       {"error reading sample.qob at line 4: a tab stands in column 1 among the words of a site line's name",
        "'^IEFGX_GP'"}},
  };
}

// A tab after the last field a layout reads passes: a comment after the
// count of talvex's drop-site list.
inline std::vector<EditCase> converter_punctuation_rows() {
  return {{"talvex_drop_count_tab", "talvex", "talvex", {"talvex.drv"},
           {"drop.lst", "     1\n", "     1\tdropped sites\n"}, {}}};
}

}  // namespace hostile
