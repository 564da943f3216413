// Whole lines and letters edited by hand in the inputs of the net-file line
// tools and converters: a line doubled (a site, an offset, a pair or an
// epoch given twice), a site name typed with a letter in another case (which
// handed the site to another record of its name), a data line whose first
// word was written in column 1 (a comment), a non-breaking space pasted for
// the blank of column 1. Each went without a word; each row is a program's
// example with one edit, and the run names the file and the line (a warning
// line, the run going on, or a stop).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/example_edit.hpp"
#include "tests/support/program_run.hpp"

namespace {

struct Row {
  hostile::EditCase c;
  bool goes_on = true;  // a warning line, the run ending normally
};

std::string row_name(const ::testing::TestParamInfo<Row>& i) { return i.param.c.name; }

class LineEditedByHand : public ::testing::TestWithParam<Row> {};

TEST_P(LineEditedByHand, IsNamedWithItsFileAndLine) {
  const Row& row = GetParam();
  testsupport::ProgramRun pr;
  hostile::run_named_case(pr, row.c, !row.goes_on);
}

// The line doubled: its first occurrence followed by itself.
hostile::Edit doubled(const std::string& file, const std::string& line) {
  return {file, line + "\n", line + "\n" + line + "\n"};
}

std::string again(const std::string& file, int line, int first, const std::string& kept, const std::string& site) {
  return " warning reading " + file + " at line " + std::to_string(line) + ": the site's record is given again (first at line " +
         std::to_string(first) + "); " + kept + ": '" + site + "'\n";
}

const std::string early = "a line whose column 1 is not blank is a comment, but it reads as a data line with its first "
                          "word one column early";
const std::string nbsp = "a byte outside printable ASCII (0xC2) stands in column 1, where a data line holds a blank and "
                         "a comment its first character";

std::vector<Row> rows() {
  const std::vector<std::string> jostel = {"sites.xyz", "sites.net", "1"};
  const std::vector<std::string> nurvik = {"sites.net", "pairs.txt", "baselines.txt", "2005.0", "1"};
  const std::vector<std::string> hesket_net = {"sites.net", "nam.net", "1", "NAM"};
  const std::vector<std::string> hesket_map = {"velocities.map", "eur.map", "2", "EUR"};
  const std::string algo = " ALGO_GPS Algonquin  N45 57 20.879155 W 78  4 16.924288    200.89741 -0.0150  0.0030  "
                           "0.0010 2000.0000 1900.0000 2500.0000";
  const std::string ijkl = " IJKL_GPS Ijkl         N45 59 59.99999 E359 59 59.50000       1.0000  0.0000  0.0001 "
                           "-0.0100 2000.000  0.0010  0.0010  0.0030";
  return {
      // jostel wrote ALGO_GPS twice.
      {{"jostel_site_doubled", "jostel", "jostel", jostel, doubled("sites.xyz", " ALGO 918129.4 -4346071.3 4561977.8"),
        {again("sites.xyz", 3, 2, "it is converted again", "ALGO_GPS")}}},
      // jostel passed ALGO over as a comment.
      {{"jostel_name_in_column_1", "jostel", "jostel", jostel, {"sites.xyz", " ALGO 918129.4", "ALGO  918129.4"},
        {" warning reading sites.xyz at line 2: " + early + ": 'ALGO  918129.4 -4346071.3 4561977.8'; the line is "
         "passed over\n"}}},
      {{"jostel_nbsp_in_column_1", "jostel", "jostel", jostel, {"sites.xyz", " KOKB", "\xC2\xA0" "KOKB"},
        {" error reading sites.xyz at line 3: " + nbsp}},
       false},
      // nurvik and vantrel wrote the pair twice; nurvik copied the pair
      // line as a comment.
      {{"nurvik_pair_doubled", "nurvik", "nurvik", nurvik, doubled("pairs.txt", " ALGO_GPS KOKB_GPS"),
        {" warning reading pairs.txt at line 3: the pair is given again, first at line 2; it is written again: "
         "'ALGO_GPS KOKB_GPS'\n"}}},
      {{"nurvik_nbsp_in_column_1", "nurvik", "nurvik", nurvik, {"pairs.txt", " EQ1_GPS", "\xC2\xA0" "EQ1_GPS"},
        {" error reading pairs.txt at line 3: " + nbsp}},
       false},
      {{"nurvik_pair_in_column_1", "nurvik", "nurvik", nurvik, {"pairs.txt", " EQ1_GPS", "EQ1_GPS"},
        {" warning reading pairs.txt at line 3: " + early + ": 'EQ1_GPS EQ2_GPS'; the line is passed over\n"}}},
      {{"vantrel_pair_doubled", "vantrel", "vantrel", {"rates.map", "pairs.txt", "rates.txt"},
        doubled("pairs.txt", " SIT1 SIT2"),
        {" warning reading pairs.txt at line 3: the pair is given again, first at line 2; it is written again: "
         "'SIT1 SIT2'\n"}}},
      // hesket converted the record or row twice; a name in another case is
      // another site.
      {{"hesket_record_doubled", "hesket", "hesket", hesket_net, doubled("sites.net", algo),
        {again("sites.net", 4, 3, "it is converted again", "ALGO_GPS")}}},
      {{"hesket_row_in_another_case", "hesket", "hesket", hesket_map,
        {"velocities.map", "0.0000  0.0000  EURP_GPS", "0.0000  0.0000  EQ00_gps"},
        {" warning reading velocities.map at line 3: the site name differs from 'EQ00_GPS' of velocities.map at line 2 "
         "in the case of letters alone; it is another site: 'EQ00_gps'\n"}}},
      // dulvar converted the record twice.
      {{"dulvar_record_doubled", "dulvar", "dulvar", {"net.net", "vel.out", "2"}, doubled("net.net", ijkl),
        {again("net.net", 6, 5, "it is converted again", "IJKL_GPS")}}},
      // brantel took the second record of BBBB_GPS in second.net.
      {{"brantel_name_in_another_case", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"second.net", " BBBB_GPS Bmod ", " bbbb_gps Bmod "},
        {" warning reading second.net at line 4: the site name differs from 'bbbb_gps' of second.net at line 3 in the "
         "case of letters alone; it is another site: 'BBBB_GPS'\n"}}},
      {{"brantel_second_record", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"}, {},
        {again("second.net", 4, 3, "the first record is used", "BBBB_GPS")}}},
      // sorvane and brantel wrote the full name without its first letter.
      {{"sorvane_full_name_in_column_10", "sorvane", "sorvane", {"in.net", "out.net", "mod.net", "1", "1"},
        {"in.net", " AAAA_GPS Aaaa  ", " AAAA_GPSAaaa   "},
        {" warning reading in.net at line 5: a character stands in column 10, which the layout keeps blank between "
         "the site name and the full name: the full name is read from column 11: 'AAAA_GPSAaaa'\n"}}},
      {{"brantel_full_name_in_column_10", "brantel", "brantel", {"first.net", "diff.out", "second.net", "1"},
        {"first.net", " AAAA_GPS Aaaa  ", " AAAA_GPSAaaa   "},
        {" warning reading first.net at line 5: a character stands in column 10"}}},
      // zephan converted the epoch twice.
      {{"zephan_epoch_doubled", "zephan", "zephan", {"terms.dat", "ampphase.dat", "1", "4", "1"},
        doubled("terms.dat", "2004.50  1.20  -0.80  0.30  0.40"),
        {" warning reading terms.dat at line 3: the row's tag values are those of line 2, given again; it is "
         "converted again: '2004.50  1.20  -0.80  0.30  0.40'\n"}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Tools, LineEditedByHand, ::testing::ValuesIn(rows()), row_name);

}  // namespace
