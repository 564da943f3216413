// talvex on normal-equation files: text and binary forms, GSI names, the
// binary header walk and NQ0 files. Expected files come from numpy
// (tests/convert/fixtures/make_neq_fixtures.py): solutions x = N^-1 b added
// to the apriori coordinates, covariances t^2 N^-1; deconstraining checked
// against the normal equations solved again with the weights changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "convert/talvex/bern_neq.hpp"
#include "convert/talvex/neq_bytes.hpp"
#include "lib/stop.hpp"
#include "tests/convert/talvex_test_util.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// Joined by plain string addition in front of file names, both for copy_in and in fixture, so the
// closing slash has to stay.
const std::string fx = "convert/fixtures/neq/";

using talvextest::has;

// Gives the whole fixture as one string, for the binary files too. The tests cut it, patch it or
// search for it in memory, so the fixture on disk stays unchanged.
std::string fixture(const std::string& file) { return testsupport::slurp(testsupport::test_dir() / fx / file); }

using talvextest::replace;

// Compares two quasi-observation files word by word: numbers (D exponents
// too) to a relative 1e-12, anything else exactly. The solutions of a
// Cholesky factor and of numpy differ in the last digits of 17.
void expect_same_numbers(const std::string& expected, const std::string& actual) {
  // Both texts are compared line by line and then word by word. The first loop level pairs lines
  // by index, which is why the line counts have to agree before it starts.
  const auto e = testsupport::lines_of(expected), a = testsupport::lines_of(actual);
  // A fatal assertion in this helper returns from the helper only. The calling test goes on with
  // its next check, so callers must not rely on the comparison having stopped them.
  ASSERT_EQ(e.size(), a.size()) << actual;
  for (std::size_t i = 0; i < e.size(); ++i) {
    std::istringstream se(e[i]), sa(a[i]);
    std::string we, wa;
    // The expected words drive the loop, and a line of the actual text that runs out of words
    // fails inside it. Surplus words in the actual line are caught after the loop instead.
    while (se >> we) {
      ASSERT_TRUE(static_cast<bool>(sa >> wa)) << "line " << i + 1 << ": " << a[i];
      std::string ne = we, na = wa;
      // strtod stops at a D, so 1.5D+03 would be read as 1.5 with "D+03" left over and then be
      // compared as text. The exchange touches copies only. Names containing a D are still
      // compared in their original form through we and wa.
      for (auto* s : {&ne, &na})
        for (char& c : *s)
          if (c == 'D') c = 'E';
      char* ee = nullptr;
      char* ea = nullptr;
      const double ve = std::strtod(ne.c_str(), &ee), va = std::strtod(na.c_str(), &ea);
      // A word counts as a number only if strtod uses it up on both sides. The digit condition
      // keeps words such as NAN or INF, which strtod also accepts, in the exact text comparison.
      // The tolerance is 1e-12 absolute up to magnitude 1 and relative above it: for 3940000.75 it
      // is about 3.9e-6.
      if (*ee == '\0' && *ea == '\0' && !ne.empty() && !na.empty() && we.find_first_of("0123456789") != std::string::npos)
        EXPECT_NEAR(va, ve, 1e-12 * std::max(1.0, std::fabs(ve))) << "line " << i + 1;
      else
        EXPECT_EQ(wa, we) << "line " << i + 1;
    }
    // One more read has to fail here. If it succeeds, the actual line holds more words than the
    // expected one.
    EXPECT_FALSE(static_cast<bool>(sa >> wa)) << "line " << i + 1 << ": " << a[i];
    // Column layout: same length, and the names and labels in place.
    EXPECT_EQ(a[i].size(), e[i].size()) << "line " << i + 1 << ": " << a[i];
  }
}

// ---------------------------------------------------------------- conversions

TEST(TalvexNeq, ConvertedSolutionsAgreeWithNumpy) {
  // The style and the keywords go straight into the driver file. A keyword string has to end with
  // its own newline, because "end" is appended directly behind it and must stand on a line of its
  // own.
  struct Case {
    std::string what;
    std::string style;
    std::string input;
    std::string keywords;
    std::string expected;
  };
  // Several inputs share one expected file on purpose: both text layouts and both byte orders hold
  // the same equations and must give the same solution. With scaling 2 the covariances grow by 2 *
  // 2 = 4, while the gsi_bern case with that keyword is still held to the unscaled gsi.qob.
  const Case cases[] = {
      {"text, new layout", "bernese", "new.NQT", "", "sol.qob"},
      {"text, old layout", "bernese", "old.NQT", "", "sol.qob"},
      {"binary, this byte order", "bernese", "le.NQ0B", "", "sol.qob"},
      {"binary, the other byte order", "bernese", "be.NQ0B", " swap_byte: y\n", "sol.qob"},
      {"scaling 2 multiplies by 4", "bernese", "new.NQT", " scaling: 2.0\n", "sol_s2.qob"},
      {"scaling 999 is no scaling", "bernese", "new.NQT", " scaling: 999\n", "sol.qob"},
      {"forced suffix", "bernese", "le.NQ0B", " forced_suffix: XXXX\n", "sol_sfx.qob"},
      {"GSI names, scaling without effect", "gsi_bern", "new.NQT", " scaling: 2.0\n", "gsi.qob"},
      {"GSI names, binary", "gsi_bern", "le.NQ0B", "", "gsi.qob"},
      {"all sites loosened to 0.1 m", "bernese", "new.NQT", " decons: all.txt\n", "sol_all.qob"},
      {"one site loosened from 1 to 2 m", "bernese", "le.NQ0B", " decons: one.txt\n", "sol_one.qob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + c.input);
    // The name list and both deconstraining files are put in place for every case. Only the style
    // or a decons line in the driver makes a case use them, so an unused file also has to leave
    // the result alone.
    run.copy_in(fx + "gsi_net.DATPAN");
    run.write_file("all.txt", "title\n 1 1 1 0.1 0.1 0.1 0 0 0 all\n");
    // The site is given by its eight-character output name. The input file calls it IJKLM, which
    // is padded to IJKLM___.
    run.write_file("one.txt", "title\n 1 1 1 2 2 2 0 0 0 IJKLM___\n");
    // The list file starts with the number of lines that follow. Each of those names an input and
    // its output.
    run.write_file("list.txt", "1\n" + c.input + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: " + c.style + "\n" + c.keywords + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    // Fatal, because the output file means nothing after a failed run. The program's own text is
    // attached to show the reason.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_same_numbers(fixture(c.expected), run.read_file("out.qob"));
    EXPECT_TRUE(has(r.out, "stations with coordinate parameters:           3 of           4")) << r.out;
  }
}

TEST(TalvexNeq, JuldIsTheLastCampaignsSecondEpochPlus2400000) {
  ProgramRun run;
  run.copy_in(fx + "new.NQT");
  run.write_file("list.txt", "1\nnew.NQT out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: bernese\nend\n");
  // The status is checked before the output is read. The first line is then taken with at(0),
  // which throws on an empty file and so fails the test instead of reading past the end. The
  // comparison is on exact text, so the blanks and the eight decimals count as well.
  ASSERT_EQ(run.run("talvex", {"t.drv"}).status, 0);
  // 53101.75 + 2400000, no half day.
  EXPECT_EQ(testsupport::lines_of(run.read_file("out.qob")).at(0), "juld:  2453101.75000000");
}

TEST(TalvexNeq, UnreadableFilesLeaveTheirOutputEmptyAndTheRunGoesOn) {
  struct Case {
    std::string what;
    std::string input;
    std::string message;
  };
  // The first two faults arise while reading, the third while solving and the fourth after a
  // complete read without a usable parameter. All four must end in the same way: an empty output
  // and a run that carries on.
  const Case cases[] = {
      {"cannot be opened", "missing.NQT", " error reading missing.NQT: the file cannot be opened"},
      {"ends before the campaign section", "short.NQT", " error reading short.NQT at line 36: the file ends before \"CAMPAIGN INFORMATION\""},
      {"normal matrix not positive definite", "ill.NQT", " Ill-condition normal matrix.  Please check it."},
      {"no coordinate parameter", "none.NQT", " error reading none.NQT: the file holds no coordinate parameter"},
  };
  // Every parameter of type 5: the lines stay as they are.
  std::string none = fixture("new.NQT");
  // The search restarts at the beginning after each replacement and still ends, because the new
  // text no longer matches. Old and new text are both five characters long, newline included, so
  // the columns behind them do not move.
  for (const char* t : {"\n1 0 ", "\n7 0 "})
    for (auto at = none.find(t); at != std::string::npos; at = none.find(t)) none.replace(at, 5, "\n5 0 ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + "new.NQT");
    run.write_file("none.NQT", none);
    // missing.NQT is left out so that opening it fails, and none.NQT has already been written from
    // memory. The other inputs come from the fixtures.
    if (c.input != "missing.NQT" && c.input != "none.NQT") run.copy_in(fx + c.input);
    // The faulty input comes first and a good one second. Only this order shows that the run
    // continues after a failure.
    run.write_file("list.txt", "2\n" + c.input + " out1.qob\nnew.NQT out2.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    // The run goes on with the next line and ends non-zero, naming the file.
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    // Checked at the very end of the output, so the summary has to be the last thing printed. It
    // counts one input although the list has two lines, since the second one converts.
    EXPECT_TRUE(r.out.ends_with(" talvex: 1 input left out, the first " + c.input + " (see the messages above)\n"))
        << r.out;
    // Nothing of a partly read or unsolved file may reach its output.
    EXPECT_EQ(run.read_file("out1.qob"), "");
    expect_same_numbers(fixture("sol.qob"), run.read_file("out2.qob"));
  }
}

TEST(TalvexNeq, BadFilesStopNamingFileAndTable) {
  const std::string text = fixture("new.NQT");
  std::string be = fixture("be.NQ0B");
  // Only the last four bytes go. All earlier records and the data of the last one stay whole, so
  // the fault must be found at the final record and not before.
  std::string cut = fixture("le.NQ0B");
  cut.resize(cut.size() - 4);  // the last record loses its closing length
  struct Case {
    std::string what;
    std::string content;
    std::string keywords;
    std::string message;
  };
  // The edits keep the fixed columns intact. "3201" takes the place of "   4" at the same width
  // and is one more than the last allowed number, 3200. In the name case one blank moves from
  // before the name to behind it, so the rest of that line stays where it was.
  const Case cases[] = {
      {"station number beyond the table",
       replace(text, "   4   -3940000.7500", "3201   -3940000.7500"), "",
       " error reading in.NEQ: station number 3201 is outside the station table (1 to 3200)"},
      {"parameter count beyond the table", replace(text, "**PARAMETERS\n10\n", "**PARAMETERS\n4501\n"), "",
       "normal-equation parameters"},
      {"other byte order without swap_byte", be, "", " error reading in.NEQ at record 1: the record "},
      {"record cut short", cut, "", "in.NEQ at record 177: the record has no closing length"},
      // A station name one column early would lose its first character.
      {"station name one column early", replace(text, "   3  IJKLM  ", "   3 IJKLM   "), "",
       " error reading in.NEQ at line 32: a character stands in column 6, which the layout keeps blank, before the "
       "station name field (columns 7-22): the text begins one column early: 'IJKLM'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    // Every case uses the same file name, since the expected messages contain it.
    run.write_file("in.NEQ", c.content);
    run.write_file("list.txt", "1\nin.NEQ out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese\n" + c.keywords + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0);
    // Both streams are searched as one text, so the check does not depend on which of them carries
    // the message.
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
  }
}

TEST(TalvexNeq, DuplicateNamesAreReportedAndBothWritten) {
  ProgramRun run;
  // IJKLM and IJKLM___ both become IJKLM___.
  run.write_file("in.NEQ", replace(fixture("new.NQT"), "NOPQRSTU", "IJKLM___"));
  run.write_file("list.txt", "1\nin.NEQ out.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: bernese\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  // Duplicate names are a warning and not a fault: the status stays 0 and the solution is written.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Free-format lines: the chk_nam line, then the four warning lines.
  EXPECT_TRUE(has(r.out,
                  "  --- site name : IJKLM___ (id =            1 )  is duplicated with site (           3 )\n"
                  "          ============\n"
                  "           1  site names are ununique\n"
                  "  Please change these site names manually.\n"
                  "          ============\n"))
      << r.out;
  const auto lines = testsupport::lines_of(run.read_file("out.qob"));
  // Guards the two index reads below, up to line index 4. Station k stands at index k + 1, so
  // stations 1 and 3, the pair named in the warning, are at 2 and 4.
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[2], "IJKLM___");
  EXPECT_EQ(lines[4], "IJKLM___");
}

TEST(TalvexNeq, GsiNameFileFaultsStop) {
  struct Case {
    std::string what;
    std::string file;  // empty: no file
    std::string message;
  };
  const std::string head = "GSI\n       Station name\n----\n";
  // In a correct station line the name starts in column 8 and the identifier fills columns 42 to
  // 45, with "----" marking a line to pass over. The faulty lines each shift or shorten one field.
  // The tab case brings its own heading, because the fault lies in the heading itself.
  const Case cases[] = {
      {"no file", "", " can not open the file : gsi_net.DATPAN"},
      {"only passed-over identifiers", head + "       ABCD                              ----\n",
       " The GSI site name file has no site name!"},
      {"station not in the list", head + "       ABCD                              G001\n",
       "Site EFGH 12345M001   can not be found.  Check it!"},
      // ... and the lines that name it without an identifier are named.
      {"station named only without an identifier",
       head + "       ABCD                              G001\n       EFGH 12345M001                    ----\n"
              "       EFGH 12345M001\n",
       "gsi_net.DATPAN at line 5: the station of new.NQT line 30 is named here without an identifier"},
      // An identifier or a name one column off, or an identifier cut
      // short, would name a station "--- _GPS" or "FGH ...".
      {"identifier one column early", head + "       ABCD                             G001 \n",
       "gsi_net.DATPAN at line 4: the identifier (columns 42-45) is not four characters in its field"},
      {"identifier glued to a fifth character", head + "       ABCD                              G0011\n",
       "gsi_net.DATPAN at line 4: the identifier (columns 42-45) is not four characters"},
      {"identifier cut short", head + "       ABCD                              G01\n",
       "gsi_net.DATPAN at line 4: the identifier (columns 42-45) is not four characters"},
      {"a tab before the heading", "GSI\n\t       Station name\n----\n       ABCD                              G001\n",
       "gsi_net.DATPAN at line 2: a tab stands in column 1 before the heading \"Station\""},
      {"name one column early", head + "      ABCD                               G001\n",
       "gsi_net.DATPAN at line 4: a character stands in column 7, which the layout keeps blank, before the station "
       "name field (columns 8-23)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + "new.NQT");
    // An empty string means that no name file is written at all, which is different from a file
    // without content.
    if (!c.file.empty()) run.write_file("gsi_net.DATPAN", c.file);
    run.write_file("list.txt", "1\nnew.NQT out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: gsi_bern\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
  }
}

TEST(TalvexNeq, SiteNamesAndGsiMatching) {
  struct Case {
    const char* raw;
    bool forced;
    const char* want;
  };
  // Without a forced suffix a four-character name gets _GPS. Other names shorter than eight are
  // filled with underscores, and longer ones are cut to eight. With a forced suffix the first four
  // characters are kept and the suffix follows, whatever the length: ABCDEFGHIJ becomes ABCDSUFX.
  const Case cases[] = {
      {"ABCD", false, "ABCD_GPS"},         {"ABCDE", false, "ABCDE___"},    {"ABCDEFGHIJ", false, "ABCDEFGH"},
      {"ABCDEFGH", false, "ABCDEFGH"},     {"ABCDEFG", false, "ABCDEFG_"},  {"AB", false, "AB______"},
      {"ABCD", true, "ABCDSUFX"},          {"ABCDE", true, "ABCDSUFX"},     {"ABCDEFGHIJ", true, "ABCDSUFX"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(talvex::neq_site_name(c.raw, c.forced, "SUFX"), c.want) << c.raw;
  // The arguments are the number of entries to search, the length of the name, the list and the
  // name. The result is a position counted from 1, or 0 for no match. ABCD gives 2: entry 1 only
  // begins with it, and entry 2 comes before the equal entry 3. ABC matches nothing, since a
  // common beginning is not enough. With only one entry searched, ABCD is not found.
  const std::vector<talvex::GsiName> list = {{"ABCD EXTRA", "G001"}, {"ABCD", "G002"}, {"ABCD", "G003"}};
  EXPECT_EQ(talvex::match_site(3, 4, list, "ABCD"), 2);
  EXPECT_EQ(talvex::match_site(3, 10, list, "ABCD EXTRA"), 1);
  EXPECT_EQ(talvex::match_site(3, 3, list, "ABC"), 0);
  EXPECT_EQ(talvex::match_site(1, 4, list, "ABCD"), 0);
}

// ---------------------------------------------------------------- byte level

TEST(TalvexNeqBytes, HoldsLongBlocksWholeAndGuardsTheBlock) {
  std::string data(3000, 'a');
  // The digits are the last ten bytes of the long block, so a block cut short or overwritten at
  // its end would show up.
  data.replace(2990, 10, "0123456789");
  data += "xy**rest";
  std::istringstream is(data);
  talvex::NeqBytes f(is, "mem");
  f.bytes(3000);  // longer than a marker block may be: held whole
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.block().data()) + 2990, 10), "0123456789");
  // Reads on from the end of the long block through the two asterisks. The block is now "xy**",
  // four bytes with the marker included, and the copy checks below depend on that size.
  EXPECT_EQ(f.marker(), 4);
  std::int32_t v = 0;
  // A negative offset has to be refused even though offset plus length, -4 + 4 = 0, lies within
  // the block. A check of the end alone would let it pass.
  EXPECT_THROW(f.copy(&v, -4, 4), klib::Stop);
  EXPECT_THROW(f.copy(&v, 1, 4), klib::Stop) << "bytes 1 to 4 of a 4-byte block";
  EXPECT_NO_THROW(f.copy(&v, 0, 4));
  // Only "rest" is left in the stream by now. A negative count is refused, and a count of 3 needs
  // two bytes more than the count itself, five in all, of which four are there.
  EXPECT_THROW(f.counted(-3), klib::Stop);
  EXPECT_THROW(f.counted(3), klib::Stop) << "\"rest\" holds 4 of the 5 bytes";
}

TEST(TalvexNeqWalk, PrintsTheHandCheckedLinesAndConvertsNothing) {
  ProgramRun run;
  run.copy_in(fx + "walk.NQB");
  // The same content under a second name, so the two list lines must print the same walk text.
  run.copy_in(fx + "walk.NQB", "second.NQB");
  run.write_file("list.txt", "2\nwalk.NQB out1.qob\nsecond.NQB out2.qob\n");
  run.write_file("t.drv", " in_list: list.txt\n in_style: bernese walk\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string walk = fixture("walk.out");
  const auto first = r.out.find(walk);
  // Fatal, because the next search starts at first plus the length of the text. With npos that sum
  // would wrap round to a small offset.
  ASSERT_NE(first, std::string::npos) << r.out;
  // Starting behind the first match makes this a second printing and not the same one found again.
  EXPECT_NE(r.out.find(walk, first + walk.size()), std::string::npos) << "the second line is walked too";
  EXPECT_EQ(run.read_file("out1.qob"), "");
  EXPECT_EQ(run.read_file("out2.qob"), "");
}

TEST(TalvexNeqWalk, TheOtherByteOrderAndThePoleSections) {
  struct Case {
    std::string what, input, keywords, expected;
  };
  // The swapped file has to print exactly what the native one prints, so both are held to
  // walk.out. The pole file has sections of its own and therefore its own expected text.
  const Case cases[] = {
      {"counts in the other byte order", "walk_swap.NQB", " swap_byte: y\n", "walk.out"},
      {"no orbit: pole-file, antenna, troposphere, albedo and pole sections", "walk_pole.NQB", "", "walk_pole.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.copy_in(fx + c.input);
    run.write_file("list.txt", "1\n" + c.input + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese walk\n" + c.keywords + "end\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, fixture(c.expected))) << r.out;
  }
}

TEST(TalvexNeqWalk, ShortFilesAndOtherVersionsStopWithAFault) {
  const std::string walk = fixture("walk.NQB");
  struct Case {
    std::string what;
    std::string content;
    std::string message;
  };
  // A vector and not an array, because the cut files are appended below. The number 16777216 is a
  // count of 1 read with its four bytes reversed, 0x01000000, which is how a wrong byte order
  // shows itself here.
  std::vector<Case> cases = {
      {"one byte", walk.substr(0, 1), " file header error! "},
      {"version 5", fixture("walk_v5.NQB"), " version = [5] [22] "},
      {"other byte order without swap_byte", fixture("walk_swap.NQB"), " maxfre = [16777216]"},
  };
  // The lengths are spread over the file so that the data ends at different stages of the walk.
  // Each must give the same read error, while a file of a single byte is already refused as a
  // header error.
  for (std::size_t cut : {10u, 80u, 200u, 500u, 870u, 900u, 960u})
    cases.push_back({"cut at " + std::to_string(cut), walk.substr(0, cut), " read byte error!"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("w.NQB", c.content);
    run.write_file("list.txt", "1\nw.NQB out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese walk\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
  }
}

// ---------------------------------------------------------------- NQ0

TEST(TalvexNq0, VersionsOneAndTwoSolveWithoutTheLastStation) {
  // Both versions hold the same problem in different layouts, so one expected file serves for
  // both.
  for (const std::string v : {"v1.NQ0", "v2.NQ0"}) {
    SCOPED_TRACE(v);
    ProgramRun run;
    run.copy_in(fx + v);
    run.write_file("list.txt", "1\n" + v + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese nq0\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_same_numbers(fixture("nq0.qob"), run.read_file("out.qob"));
    EXPECT_TRUE(has(r.out, "station name = STC3XXXX [54000.000000] [54000.500000]")) << r.out;
    // The 9 is three coordinates for each of three stations. The station left out of the solution
    // is still counted in it.
    EXPECT_TRUE(has(r.out, "\nieff=    9\n bnorm:\n")) << r.out;
    EXPECT_TRUE(has(r.out, "the last station, STC3_GPS, is left out of the solution")) << r.out;
  }
}

TEST(TalvexNq0, ScalingMultipliesTheCovarianceByItsSquare) {
  ProgramRun run;
  run.copy_in(fx + "v1.NQ0");
  run.write_file("list.txt", "1\nv1.NQ0 out.qob\n");
  // Factor 2 means covariances multiplied by 4, as with the normal-equation files. The NQ0 reader
  // is a separate path, so it is checked separately.
  run.write_file("t.drv", " in_list: list.txt\n in_style: bernese nq0\n scaling: 2\nend\n");
  const auto r = run.run("talvex", {"t.drv"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_same_numbers(fixture("nq0_s2.qob"), run.read_file("out.qob"));
}

TEST(TalvexNq0, CountsThatDoNotFitStop) {
  // v1: the parameter count is the integer at byte 341.
  const std::string v1 = fixture("v1.NQ0");
  // Works on a copy, so each case starts from the unchanged file. The value is copied bytewise
  // because offset 341 is not a multiple of four, and it is stored in the byte order of the
  // machine running the test.
  auto with_npar = [&](std::int32_t n) {
    std::string s = v1;
    std::memcpy(s.data() + 341, &n, 4);
    return s;
  };
  struct Case {
    std::string what;
    std::string content;
    std::string message;
  };
  // Three stations need 3 * 3 = 9 parameters, so 8 does not fit. 4503 is 3 * 1501 and thus
  // divisible by three, and it is expected to stop at the table limit and not at the station
  // count. Cutting three bytes leaves the last value incomplete.
  const Case cases[] = {
      {"not three per station", with_npar(8), "holds 8 parameters for 3 stations"},
      {"over the parameter table", with_npar(4503), "NQ0 parameters"},
      {"cut short", v1.substr(0, v1.size() - 3), " read byte error!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    run.write_file("in.NQ0", c.content);
    run.write_file("list.txt", "1\nin.NQ0 out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: bernese nq0\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
  }
}

}  // namespace

namespace {

TEST(TalvexNeqStyle, TheWordsOfTheStyleChooseTheReader) {
  struct Case {
    std::string style;
    std::string input;
    std::string expected;  // empty: nothing converted
    std::string printed;
  };
  // One word selects the normal-equation reader. NQ0 in capitals works as in small letters, and
  // two further words that mean nothing also lead to the NQ0 reader. The word walk only prints.
  // With three further words the input is announced and nothing is converted.
  const Case cases[] = {
      {"bernese", "le.NQ0B", "sol.qob", "stations with coordinate parameters"},
      {"BERNESE NQ0", "v2.NQ0", "nq0.qob", " version = [2] "},
      {"bernese other words", "v1.NQ0", "nq0.qob", " version = [1] "},
      {"bernese walk", "walk.NQB", "", "  format line:  FORMAT VERSION"},
      {"bernese a b c", "le.NQ0B", "", "   Processing  <<<  le.NQ0B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    ProgramRun run;
    run.copy_in(fx + c.input);
    run.write_file("list.txt", "1\n" + c.input + " out.qob\n");
    run.write_file("t.drv", " in_list: list.txt\n in_style: " + c.style + "\nend\n");
    const auto r = run.run("talvex", {"t.drv"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.printed)) << r.out;
    // Without an expected file the output has to be empty, which shows that no reader wrote a
    // solution by accident.
    if (c.expected.empty()) EXPECT_EQ(run.read_file("out.qob"), "");
    else expect_same_numbers(fixture(c.expected), run.read_file("out.qob"));
  }
}

}  // namespace
