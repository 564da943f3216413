// A net-file record one column off so that it does not read (a value glued
// onto the one beside it: "200.89741-0.0150", "0.0123-0.0045"), in every
// reader of net files. Passed over without a word, the run went on without
// the site ("site: ALGO_GPS is not found", a site dropped from the output,
// "Missing site" naming no line) or took a later record of its name. Each
// row is a program's example with one record glued: the run stops naming the
// file, the line and why, or, in the readers that pass such records over by
// design, goes on with a warning line that names them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

struct Row {
  hostile::EditCase c;
  bool goes_on = false;  // passed over with a warning line, the run ending normally
};

std::string row_name(const ::testing::TestParamInfo<Row>& i) { return i.param.c.name; }

class NetRecordThatDoesNotRead : public ::testing::TestWithParam<Row> {};

TEST_P(NetRecordThatDoesNotRead, IsNamedWithItsFileLineAndWhy) {
  const Row& row = GetParam();
  testsupport::ProgramRun pr;
  hostile::run_named_case(pr, row.c, !row.goes_on);
  if (!row.goes_on) return;
  // What the output holds of the record, where it copies it.
  if (!row.c.echoed.file.empty()) {
    EXPECT_NE(pr.read_file(row.c.echoed.file).find(row.c.echoed.to), std::string::npos) << row.c.echoed.to;
  }
}

// Why the record does not read: the field that holds the glued value, by its
// columns.
std::string why(const std::string& columns, const std::string& field) {
  return "the field of columns " + columns + " is not a number: '" + field + "'";
}
// The stop: " error reading <file> at line <n>: <why>".
std::string stop(const std::string& file, int line, const std::string& columns, const std::string& field) {
  return " error reading " + file + " at line " + std::to_string(line) + ": " + why(columns, field);
}
// The warning line of a record passed over.
std::string passed_over(const std::string& file, int line, const std::string& columns, const std::string& field) {
  return " warning reading " + file + " at line " + std::to_string(line) + ": " + why(columns, field) +
         "; the record is passed over\n";
}

std::vector<Row> rows() {
  // A height one column late, its last digit glued onto the east velocity.
  const auto height_late = [](const std::string& height, const std::string& ve) {
    return hostile::Edit{"", "   " + height + " " + ve, "    " + height + ve};
  };
  const auto on = [](hostile::Edit e, const std::string& file) {
    e.file = file;
    return e;
  };
  // Zero velocities: the east one (written 0.0010) one column late, glued
  // onto the north one (written -0.0020).
  const std::string zero_vel = "  0.0000  0.0000", glued_vel = "   0.0010-0.0020";
  return {
      // nurvik said only "site: ALGO_GPS is not found".
      {{"nurvik", "nurvik", "nurvik", {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"},
        on(height_late("200.89741", "-0.0150"), "sites.net"),
        {stop("sites.net", 3, "69-76", "1-0.0150")}}},
      // pellin dropped the site from its output without a word.
      {{"pellin", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
        on(height_late("450.00000", "-0.0300"), "net.apr"),
        {stop("net.apr", 6, "69-76", "0-0.0300")}}},
      // pellin read the latitude of a record whose hemisphere letter stands
      // one column early ("N36" in columns 21-23) as 6 degrees.
      {{"pellin_hemisphere_early", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
        {"net.apr", "bbbb       N36  6", "bbbb      N36   6"},
        {" error reading net.apr at line 7: the hemisphere letter of the latitude in column 22 is a number's "
         "character: the latitude stands a column off: '3'"}}},
      // A hemisphere letter in lower case was read as east or north: kelvard
      // put MOLE_GPS at 120.7 degrees east, kord and morvel a station on the
      // other side of the globe; brantel compared a south latitude as north.
      // dulvar read a latitude letter one column early (its own column
      // blank) as north. Each stops, naming the file, the line and the column.
      {{"kelvard_lower_case_letter", "kelvard", "kelvard", {"kelvard.drv"},
        {"kelvard.net", "N35 18  0.000000 W120 42", "N35 18  0.000000 w120 42"},
        {" error reading kelvard.net at line 8: the hemisphere letter of the longitude in column 39 is neither E nor "
         "W: the letters are upper case: 'w'"}}},
      {{"kord_lower_case_letter", "kord", "kord", {"kord.drv"},
        {"sites.net", "W118 10 20.250000", "w118 10 20.250000"},
        {" error reading sites.net at line 5: the hemisphere letter of the longitude in column 39 is neither E nor W: "
         "the letters are upper case: 'w'"}}},
      {{"morvel_lower_case_letter", "morvel", "morvel", {"morvel.drv"},
        {"sites.net", "W105 20 10.500000", "w105 20 10.500000"},
        {" error reading sites.net at line 4: the hemisphere letter of the longitude in column 39 is neither E nor W: "
         "the letters are upper case: 'w'"}}},
      {{"pellin_lower_case_letter", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
        {"net.apr", "W120 25 48", "w120 25 48"},
        {" error reading net.apr at line 6: the hemisphere letter of the longitude in column 39 is neither E nor W: "
         "the letters are upper case: 'w'"}}},
      {{"brantel_lower_case_letter", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"first.net", "S 5  0  0.00000", "s 5  0  0.00000"},
        {" error reading first.net at line 7: the hemisphere letter of the latitude in column 24 is neither N nor S: "
         "the letters are upper case: 's'"}}},
      {{"dulvar_latitude_letter_early", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
        {"net.net", " Efgh         S 0 30", " Efgh        S  0 30"},
        {" error reading net.net at line 3: the hemisphere letter of the latitude in column 24 is blank and column 23 "
         "holds S: the letter stands a column early: 'S '"}}},
      // kelvard and pendra stopped later with "Missing site", naming no line.
      {{"kelvard", "kelvard", "kelvard", {"kelvard.drv"},
        on(height_late("450.00000", "-0.0300"), "kelvard.net"),
        {stop("kelvard.net", 6, "69-76", "0-0.0300")}}},
      {{"pendra", "pendra", "pendra", {"pendra.drv"},
        {"sites.net", "  0.0100 -0.0040", "   0.0100-0.0040"},
        {stop("sites.net", 5, "77-84", "0-0.0040")}}},
      // kord took it for a missing site, or took another record of the name.
      {{"kord", "kord", "kord", {"kord.drv"},
        on(height_late("1650.12345", "-0.0150"), "sites.net"),
        {stop("sites.net", 4, "69-76", "5-0.0150")}}},
      // morvel stopped naming the line, not why.
      {{"morvel", "morvel", "morvel", {"morvel.drv"},
        on(height_late("1650.12345", "-0.0150"), "sites.net"),
        {stop("sites.net", 4, "69-76", "5-0.0150")}}},
      // brisken stopped naming the line, not why.
      {{"brisken", "brisken", "brisken", {"brisken.drv"},
        on(height_late("100.0000", "-0.0300"), "sites.net"),
        {"at GETPRI\n error reading sites.net at line 4: a net-file record that does not read: " +
         why("69-76", "0-0.0300")}}},
      // sarnet and rostavi took every other record as the network.
      {{"sarnet", "sarnet", "sarnet", {"sarnet.drv"},
        {"net.apr", "512.30000" + zero_vel, "512.30000" + glued_vel},
        {stop("net.apr", 5, "77-84", "0-0.0020")}}},
      {{"rostavi", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
        {"net.apr", "512.30000" + zero_vel, "512.30000" + glued_vel},
        {stop("net.apr", 5, "77-84", "0-0.0020")}}},
      // fennow and tavisk took the site as not found, or a later record of
      // its name.
      {{"fennow", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
        {"sites.net", "100.00000" + zero_vel, "100.00000" + glued_vel},
        {stop("sites.net", 4, "77-84", "0-0.0020")}}},
      {{"tavisk", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
        {"sites.net", "W117 15 30.00000     123.4000", "W117 15 30.00000     123.4000" + glued_vel},
        {stop("sites.net", 3, "77-84", "0-0.0020")}}},
      // A tab in column 1 or in the name moves the record's columns: fennow
      // passed such a record over without a word (its site not found), and
      // tavisk matched no site with a name holding a tab (SITE/ID took the
      // solution's own position); morvel passed it over and stopped later
      // on a listed site without a record, not at the line that holds it.
      {{"fennow_tab", "fennow", "fennow", {"sites.net", "offsets.enu", "offsets.xyz", "0", "1"},
        {"sites.net", " NE45_GPS            N45", "\tNE45_GPS            N45"},
        {" error reading sites.net at line 4: a tab stands in column 1, before the field of columns 2-9"}}},
      {{"tavisk_name_tab", "tavisk", "tavisk", {"sample.qob", "sample.snx", "sinex.info", "sites.net"},
        {"sites.net", " ABCD_GPS              N34", " ABCD\t_GPS             N34"},
        {" error reading sites.net at line 3: a tab stands in column 6, among the characters of the field of "
         "columns 2-9"}}},
      {{"morvel_name_tab", "morvel", "morvel", {"morvel.drv"},
        {"sites.net", " ABCD_GPSAbcd station", " ABCD\t_GPSAbcd station"},
        {" error reading sites.net at line 4: a tab stands in column 6, among the characters of the field of "
         "columns 2-9"}}},
      // dulvar and sorvane, which pass over a record that does not read,
      // passed over one with a tab in column 1 without a word (sorvane
      // copied it as a remark): a tab stops them as it stops the others.
      {{"dulvar_tab", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
        {"net.net", " ABCD_GPS Abcd hill", "\tABCD_GPS Abcd hill"},
        {" error reading net.net at line 2: a tab stands in column 1, before the field of columns 2-9"}}},
      {{"sorvane_tab", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
        {"in.net", " AAAA_GPS Aaaa", "\tAAAA_GPS Aaaa"},
        {" error reading in.net at line 5: a tab stands in column 1, before the field of columns 2-9"}}},
      // A name one column late lost its last character and named no
      // station: dulvar wrote it so (" EFGH_GP"), brantel left the station
      // out of its comparison, and the readers that look only for some
      // names (morvel) passed the record over. Each stops on it.
      {{"dulvar_name_late", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
        {"net.net", " EFGH_GPS Efgh", "  EFGH_GPSEfgh"},
        {" error reading net.net at line 3: the site name of columns 2-9 begins in column 3, after a blank in "
         "column 2: a name one column off its field, cut: ' EFGH_GPS'"}}},
      {{"brantel_name_late", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"second.net", " AAAA_GPS Amod", "  AAAA_GPSAmod"},
        {" error reading second.net at line 2: the site name of columns 2-9 begins in column 3"}}},
      {{"morvel_name_late", "morvel", "morvel", {"morvel.drv"},
        {"sites.net", " ABCD_GPSAbcd station", "  ABCD_GPSAbcd station"},
        {" error reading sites.net at line 4: the site name of columns 2-9 begins in column 3"}}},
      // Readers that pass such a record over by design go on, now naming
      // it. rastovel takes the file's later record of the name (velocities
      // 9.0000) as it always did; dulvar keeps its own line before the
      // warning; sorvane leaves the station out of its output, brantel out
      // of the comparison.
      {{"rastovel", "rastovel", "rastovel", {"events.lst", "post.tab", "net_v1.net", "sites.lst"},
        {"net_v1.net", "  0.0123 -0.0045", "   0.0123-0.0045"},
        {passed_over("net_v1.net", 3, "77-84", "3-0.0045")}},
       true},
      {{"dulvar", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
        {"net.net", "  0.0123 -0.0045", "   0.0123-0.0045"},
        {" read record error: ABCD_GPS", passed_over("net.net", 2, "77-84", "3-0.0045")}},
       true},
      // A record whose name stands a column early is a comment by its
      // column 1: passed over, now named.
      {{"dulvar_name_early", "dulvar", "dulvar", {"net.net", "vel.out", "2"},
        {"net.net", " EFGH_GPS Efgh", "EFGH_GPS  Efgh"},
        {" warning reading net.net at line 3: a line whose column 1 is not blank is a comment, but it reads as a "
         "record with its site name one column early: 'EFGH_GPS  Efgh"}},
       true},
      {{"brantel_name_early", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"second.net", " AAAA_GPS Amod", "AAAA_GPS  Amod"},
        {" warning reading second.net at line 2: a line whose column 1 is not blank is a comment, but it reads as a "
         "record with its site name one column early"}},
       true},
      // sarnet and rostavi passed such a line over without a word, the site
      // dropped from the network.
      {{"sarnet_name_early", "sarnet", "sarnet", {"sarnet.drv"},
        {"net.apr", " S01_GPS             N34  6", "S01_GPS              N34  6"},
        {" warning reading net.apr at line 5: a line whose column 1 is not blank is a comment, but it reads as a "
         "record with its site name one column early"}},
       true},
      {{"rostavi_name_early", "rostavi", "rostavi", {"vel.map", "rostavi.out", "net.apr", "plates.lst", "2"},
        {"net.apr", " S01_GPS             N34  6", "S01_GPS              N34  6"},
        {" warning reading net.apr at line 5: a line whose column 1 is not blank is a comment, but it reads as a "
         "record with its site name one column early"}},
       true},
      {{"sorvane", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
        {"in.net", "  0.0100  0.0200", "   0.0100-0.0200"},
        {passed_over("in.net", 5, "77-84", "0-0.0200")}},
       true},
      {{"brantel", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"first.net", "  0.0100  0.0200", "   0.0100-0.0200"},
        {passed_over("first.net", 5, "77-84", "0-0.0200")}},
       true},
      // An epoch that holds a number outside 1000 to 3000 other than 0 (the
      // up velocity 0.0011 one column late, its last digit glued onto the
      // epoch: 12005) is taken as absent, with a warning line.
      {{"pellin_epoch", "pellin", "pellin", {"net.apr", "pellin.lst", "pellin.map", "2", "1", "2005.0"},
        {"net.apr", "  0.0010 2005.0000", "   0.00112005.0000"},
        {" warning reading net.apr at line 6: the epoch 12005 is outside 1000 to 3000: taken as absent\n"}},
       true},
      {{"kord_epoch", "kord", "kord", {"kord.drv"},
        {"sites.net", "  0.0010 2004.0000", "   0.00112004.0000"},
        {" warning reading sites.net at line 4: the epoch 12004 is outside 1000 to 3000: taken as absent\n"}},
       true},
      {{"pendra_epoch", "pendra", "pendra", {"pendra.drv"},
        {"sites.net", "  0.0010 2005.0000", "   0.00112005.0000"},
        {" warning reading sites.net at line 6: the epoch 12005 is outside 1000 to 3000: taken as absent\n"}},
       true},
      // The readers that copy a record's epoch into their output copy such
      // an epoch as read, now with a warning line; dulvar writes no epoch.
      {{"brantel_epoch", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"first.net", "  0.0030 2000.000", "   0.00312000.000"},
        {" warning reading first.net at line 5: the epoch 12000 is outside 1000 to 3000: copied as read\n"},
        {},
        {"diff.out", "", " -0.002012000.000  0.0010"}},
       true},
      {{"sorvane_epoch", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
        {"in.net", "  0.0030 2000.000", "   0.00312000.000"},
        {" warning reading in.net at line 5: the epoch 12000 is outside 1000 to 3000: copied as read\n"},
        {},
        {"out.net", "", "  0.005012000.000  0.0010"}},
       true},
      {{"dulvar_epoch", "dulvar", "dulvar", {"net.net", "dec.txt", "1"},
        {"net.net", " -0.0031 2000.000", "  -0.00312000.000"},
        {" warning reading net.net at line 3: the epoch 12000 is outside 1000 to 3000: not used\n"}},
       true},
      {{"hesket_epoch", "hesket", "hesket", {"sites.net", "nam.net", "1", "NAM"},
        {"sites.net", "  0.0010 2000.0000", "   0.00112000.0000"},
        {" warning reading sites.net at line 3: the epoch 12000 is outside 1000 to 3000: copied as read\n"},
        {},
        {"nam.net", "", "  0.001012000.0000 1900.0000"}},
       true},
  };
}

INSTANTIATE_TEST_SUITE_P(Readers, NetRecordThatDoesNotRead, ::testing::ValuesIn(rows()), row_name);

}  // namespace
