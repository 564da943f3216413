// The list helpers: the count of a correction file, the variance-threshold
// words of an abandoned site list, and the words and values of a line read
// by its form (a comment after them, a tab among them, a value more).
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "lib/listwords.hpp"
#include "tests/support/capture.hpp"

namespace {

TEST(CorrectionCount, SearchOfTheFirstTwentyRecords) {
  struct Case {
    const char* name;
    std::string file;
    int count;
    std::string next;  // the record read after the count
  };
  const Case cases[] = {
      {"first record", "3\nA\n", 3, "A"},
      {"stars and empty records passed over", "* head\n\n   \n*2\n2 jumps\nA\n", 2, "A"},
      {"a count below 1 tries the next record", "0\n-4\n5\nA\n", 5, "A"},
      {"none in the file", "* only\n0\n", 0, ""},
      {"none in the first 20 records", std::string(20, '\n') + "4\nA\n", 0, "4"},
      {"the 20th record", std::string(19, '\n') + "4\nA\n", 4, "A"},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.file);
    klib::RecordReader rr(is, "j.lst");
    EXPECT_EQ(klib::correction_count(rr), c.count) << c.name;
    std::string next;
    rr.getline(next);
    EXPECT_EQ(next, c.next) << c.name;
  }
  std::istringstream bad("* head\nmany\n");
  klib::RecordReader rr(bad, "j.lst");
  const std::string msg = testsupport::stop_message([&] { klib::correction_count(rr); });
  EXPECT_TRUE(msg.starts_with(" error reading j.lst at line 2:")) << msg;
}

TEST(VarianceThreshold, Words) {
  struct Case {
    const char* line;
    bool taken;
    int component;  // 1-6 set to 0.0025, 0: none set
  };
  const Case cases[] = {
      {"ALL-<-UP 0.05", true, 6},       {"ALL-<-XC 0.05", true, 1},  {"ALL-<-YC 0.05", true, 2},
      {"ALL-<-ZC 0.05", true, 3},       {"ALL-<-EA 0.05", true, 4},  {"ALL-<-NO 0.05 more", true, 5},
      {"ALL-<-UPPER 0.05", true, 6},    {"ALL-<-QQ 0.05", true, 0},  {"ALL-<-QQ", true, 0},
      {"  ALL-<-UP 0.05", true, 6},     {"ABCD_GPS 2005.0", false, 0}, {"", false, 0},
  };
  for (const Case& c : cases) {
    std::array<double, 12> t;
    t.fill(9.9e16);
    std::istringstream is;
    klib::RecordReader rr(is, "a.lst");
    EXPECT_EQ(klib::variance_threshold(rr, c.line, t), c.taken) << c.line;
    for (int k = 1; k <= 12; ++k)
      EXPECT_NEAR(t[static_cast<std::size_t>(k - 1)], k == c.component ? 0.0025 : 9.9e16, 1e-15) << c.line << " " << k;
  }
  std::array<double, 12> t{};
  std::istringstream is;
  klib::RecordReader rr(is, "a.lst");
  EXPECT_EQ(testsupport::stop_message([&] { klib::variance_threshold(rr, "ALL-<-UP high", t); }),
            " error reading a.lst at line 0: not a number: 'high'");
  // A threshold without its sigma is a value fewer.
  EXPECT_EQ(testsupport::stop_message([&] { klib::variance_threshold(rr, "ALL-<-UP", t); }),
            " error reading a.lst at line 0: a variance threshold line holds 1 word where its form holds 2: word 2, "
            "a value it reads, is missing: 'ALL-<-UP'");
}

// A line's words up to its comment (after the first word, a word that
// begins with "#" or "!"), counted against its form; a tab among them joins
// two words and stops naming its column. Counts by hand.
TEST(FormWords, CommentsAndTabs) {
  struct Case {
    const char* line;
    int count;            // -1: the run stops
    const char* message;  // part of the stop's message
    int least = 0;        // the words whose values are read
  };
  const Case cases[] = {
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0.0 # moved", 5, ""},
      {"EFGH_GPS EFGX_GPS # moved 1 2 3 4", 2, ""},
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0.0 !checked", 5, ""},
      {"#EFGH EFGX_GPS 0.0", 3, ""},                 // the first word is no comment
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0.0 # a\tb", 5, ""},  // a tab in the comment
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0. 0", -1,
       "error reading r.lst at line 7: a rename line holds 6 words where its form holds 5: "
       "'EFGH_GPS EFGX_GPS 0.0 0.0 0. 0'"},
      {"EFGH_GPS\tEFGX_GPS 0.0", -1,
       "error reading r.lst at line 7: a tab stands in column 9 among the words of a rename line: words are "
       "separated by blanks, and a tab joins the words beside it: 'EFGH_GPS^IEFGX_GPS'"},
      {"\tEFGH_GPS EFGX_GPS", -1, "a tab stands in column 1 among the words"},
      {"EFGH_GPS EFGX_GPS\t# moved", -1, "a tab stands in column 18 among the words"},
      // A tab after the last word, with nothing after it, joins no words.
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0.0\t", 5, ""},
      {"EFGH_GPS EFGX_GPS\t \t", 2, ""},
      // Fewer words than those whose values are read: the missing one named.
      {"EFGH_GPS EFGX_GPS 0.0", -1,
       "error reading r.lst at line 7: a rename line holds 3 words where its form holds 5: word 4, a value it reads, "
       "is missing: 'EFGH_GPS EFGX_GPS 0.0'",
       5},
      {"EFGH_GPS EFGX_GPS 0.0 # 0.0 0.0", -1,
       "a rename line holds 3 words where its form holds 5: word 4, a value it reads, is missing (a comment begins "
       "before it): 'EFGH_GPS",
       5},
      {"EFGH_GPS", -1, "a rename line holds 1 word where its form holds 5: word 2", 2},
      // Values are separated by blanks or commas: a decimal comma makes a
      // value more; a comma after a value, or inside a name, does not.
      {"EFGH_GPS EFGX_GPS 0.0 0,5 0.0", -1,
       "error reading r.lst at line 7: a rename line holds 6 values where its form holds 5: a comma stands in column "
       "24 inside a number word: a comma separates two values, and the decimal mark is a point: "
       "'EFGH_GPS EFGX_GPS 0.0 0,5 0.0'"},
      {"EFGH_GPS EFGX_GPS 0.0, 0.5, 0.0", 5, ""},
      {"EF,H_GPS EFGX_GPS 0.0 0.5 0.0", 5, ""},
      // A non-breaking space pasted for a blank joins two words.
      {"EFGH_GPS\xC2\xA0" "EFGX_GPS 0.0 0.0 0.0", -1,
       "error reading r.lst at line 7: a byte outside printable ASCII (0xC2) stands in column 9 among the words of a "
       "rename line: a name, a number or a file name is written in printable ASCII (a non-breaking space is no "
       "blank): 'EFGH_GPS\xC2\xA0" "EFGX_GPS'"},
      {"EFGH_GPS EFGX_GPS 0.0 0.0 0.0 # Z\xC3\xBCrich", 5, ""},  // in the comment
      {"EFGH_GPS EFGX_GPS # moved", 2, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.count >= 0) {
      EXPECT_EQ(klib::form_words(c.line, {5}, "a rename line", "r.lst", 7, c.least), c.count);
      continue;
    }
    const std::string m =
        testsupport::stop_message([&] { klib::form_words(c.line, {5}, "a rename line", "r.lst", 7, c.least); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
}

// The lines a list's count announces: a comment where an entry stands, a
// line that lacks a word read, a list that ends before its count and a
// negative count stop naming the file and the line; a name that matches
// nothing is named on the streams given. Texts by hand.
TEST(FormWords, EntriesACountAnnounces) {
  std::istringstream is("ABCD 0.01\n");
  klib::RecordReader rr(is, "q.lst");
  std::string line;
  ASSERT_TRUE(rr.getline(line));
  EXPECT_EQ(klib::entry_words(rr, "ABCD 0.01 # a note", "a site line"), 2);
  EXPECT_EQ(klib::entry_words(rr, "", "a site line", 2), 0);
  EXPECT_EQ(testsupport::stop_message([&] { klib::entry_words(rr, "#x MNOP_GPS", "a site line"); }),
            " error reading q.lst at line 1: a site line expected, the line is a comment: the list holds fewer "
            "entries than its count: '#x MNOP_GPS'");
  EXPECT_NE(testsupport::stop_message([&] { klib::entry_words(rr, "ABCD\t0.01", "a site line"); })
                .find("a tab stands in column 5 among the words of a site line"),
            std::string::npos);
  EXPECT_EQ(testsupport::stop_message([&] { klib::entry_words(rr, "PAC5 # plate", "a plate line", 2); }),
            " error reading q.lst at line 1: a plate line holds 1 word where its form holds 2 or more: word 2, a "
            "value it reads, is missing (a comment begins before it): 'PAC5 # plate'");
  klib::list_complete(rr, 3, 3, "site lines");
  EXPECT_EQ(testsupport::stop_message([&] { klib::list_complete(rr, 1, 3, "site lines"); }),
            " error reading q.lst at line 1: the file ends after 1 of the 3 site lines its count announces");
  std::ostringstream report;
  std::ostream* const notes[] = {nullptr, &report};
  klib::name_not_found(notes, rr, "NO\tPE", "a list line names no site");
  EXPECT_EQ(report.str(), " warning reading q.lst at line 1: a list line names no site: 'NO^IPE'\n");
  std::istringstream neg("-1\nABCD\n");
  klib::RecordReader rn(neg, "n.lst");
  EXPECT_EQ(testsupport::stop_message([&] { klib::read_count(rn); }),
            " error reading n.lst at line 1: a count is negative: '-1'");
}

// A site line read as (A8): the name of columns 1-8, text allowed after
// it; a line that names no site stops naming the file and the line.
// After a counted list: every line that holds words is named (the entry
// added without raising the count, the last entry pushed out by a line
// doubled or a blank line put in), blank lines and comment lines pass; a
// section's count that does not read there stops naming what the line is;
// a blank line where an entry is due stops; a name listed twice is named.
TEST(FormWords, LinesAfterTheCount) {
  std::istringstream is("2\nA\nB\nB\n\n# end\n* note\n  C 1.0\n");
  klib::RecordReader rr(is, "q.lst");
  std::string line;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rr.getline(line));
  std::ostringstream report;
  std::ostream* const notes[] = {nullptr, &report};
  EXPECT_EQ(klib::lines_after_count(rr, 2, "site lines", notes), 3);
  EXPECT_EQ(report.str(),
            " warning reading q.lst at line 4: a line after the 2 site lines its count announces is not read: 'B'\n"
            " warning reading q.lst at line 7: a line after the 2 site lines its count announces is not read: "
            "'* note'\n"
            " warning reading q.lst at line 8: a line after the 2 site lines its count announces is not read: "
            "'  C 1.0'\n");
  // With "*" among the comment marks, the "*" line passes; lines kept.
  const std::vector<std::string> kept{"1", "A", "", "* note", "B"};
  std::ostringstream kept_report;
  std::ostream* const kept_notes[] = {&kept_report};
  std::istringstream star("1\nA\n* note\n");
  klib::RecordReader rs(star, "s.lst");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(rs.getline(line));
  EXPECT_EQ(klib::lines_after_count(rs, 1, "lines", kept_notes, "*#!"), 0);
  EXPECT_EQ(klib::lines_after_count("k.lst", kept, 2, 1, "names", kept_notes), 2);
  EXPECT_EQ(kept_report.str(),
            " warning reading k.lst at line 4: a line after the 1 names its count announces is not read: '* note'\n"
            " warning reading k.lst at line 5: a line after the 1 names its count announces is not read: 'B'\n");

  EXPECT_EQ(klib::section_count(rr, " 3  {groups", 2, "offset lines", "the count of the offset groups"), 3);
  EXPECT_EQ(testsupport::stop_message(
                [&] { klib::section_count(rr, "ALGO_GPS 0.01 u", 2, "offset lines", "the count of the offset groups"); }),
            " error reading q.lst at line 8: a line after the 2 offset lines its count announces is read as the "
            "count of the offset groups, and it is none: 'ALGO_GPS 0.01 u'");
  EXPECT_EQ(testsupport::stop_message([&] { klib::announced_words(rr, "  ", "a site line"); }),
            " error reading q.lst at line 8: a site line expected, the line is blank: the list holds fewer entries "
            "than its count");
  EXPECT_EQ(klib::announced_words(rr, "ALGO 1 # x", "a site line"), 2);

  klib::ListedNames names;
  std::ostringstream twice;
  std::ostream* const twice_notes[] = {&twice};
  EXPECT_TRUE(names.seen("s.lst", 2, "ALGO_GPS", twice_notes));
  EXPECT_TRUE(names.seen("s.lst", 3, "DRAO_GPS", twice_notes));
  EXPECT_FALSE(names.seen("s.lst", 5, "ALGO_GPS ", twice_notes));
  EXPECT_EQ(twice.str(), " warning reading s.lst at line 5: the site is listed twice, first at line 2: 'ALGO_GPS'\n");
}

TEST(ColumnSiteName, NameOfColumnsOneToEight) {
  std::istringstream is("ABCD_GPS\n");
  klib::RecordReader rr(is, "s.lst");
  std::string line;
  ASSERT_TRUE(rr.getline(line));
  EXPECT_EQ(klib::column_site_name(rr, "ABCD_GPS", "a site line", {}, true), "ABCD_GPS");
  EXPECT_EQ(klib::column_site_name(rr, "AB", "a site line", {}, true), "AB      ");
  EXPECT_EQ(klib::column_site_name(rr, "ABCD_GPS\tfirst # moved", "a site line", {}, true), "ABCD_GPS");
  struct Case {
    std::string line, message;
  };
  for (const Case& c : std::vector<Case>{
           {"", "a site line holds no name in columns 1-8"},
           {"ABCD_GPSX", "the site name of columns 1-8 goes on in column 9: a name is one word of at most 8 "
                         "characters: 'ABCD_GPSX'"},
           {"        ABCD_GPS", "a site line holds no name in columns 1-8: '        ABCD_GPS'"},
           {"#x ABCD_GPS", "the site name of columns 1-8 holds a blank in column 3: a name is one word that begins "
                           "in column 1: '#x ABCD_'"},
           {" ABCD_GPS", "the site name of columns 1-8 holds a blank in column 1: a name is one word that begins "
                         "in column 1: ' ABCD_GP'"},
           {"\tABCD_GPS", "the site name of columns 1-8 holds a tab in column 1: a name is one word that begins in "
                          "column 1: '^IABCD_GP'"},
           {"AB\xEF\xBB\xBF_GPS", "a byte outside printable ASCII (0xEF) stands in column 3 inside the site name of "
                                 "columns 1-8: a name, a number or a file name is written in printable ASCII (a "
                                 "non-breaking space is no blank): 'AB\xEF\xBB\xBF_GP'"},
           {"#ABCD_GPS", "a site line expected, the line is a comment: the list holds fewer entries than its count: "
                         "'#ABCD_GPS'"}}) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(testsupport::stop_message([&] { klib::column_site_name(rr, c.line, "a site line", {}, true); }),
              " error reading s.lst at line 1: " + c.message);
  }
}

// A number word of a side list: a tab among the words up to it joins two
// of them (the value read from the wrong word, or a part of one).
TEST(RealWord, ATabAmongTheWordsReadStops) {
  std::istringstream is;
  klib::RecordReader rr(is, "a.lst");
  EXPECT_EQ(klib::real_word(rr, "ABCD_GPS 0.5 1.0\t", 3), 1.0);
  EXPECT_EQ(klib::real_word(rr, "ABCD_GPS 0.5 1.0 {a\tnote", 2), 0.5);  // after the word read
  EXPECT_EQ(testsupport::stop_message([&] { klib::real_word(rr, "ABCD_GPS 0.5\t1.0", 2); }),
            " error reading a.lst at line 0: a tab stands in column 13 among the words of a list line: words are "
            "separated by blanks, and a tab joins the words beside it: '0.5^I1.0'");
  // A decimal comma: the word would read as the number before it.
  EXPECT_EQ(testsupport::stop_message([&] { klib::real_word(rr, "ABCD_GPS 2004,05 1.0", 2); }),
            " error reading a.lst at line 0: a comma stands in column 14 inside a number word: a comma separates two "
            "values, and the decimal mark is a point: '2004,05'");
  EXPECT_NE(testsupport::stop_message([&] { klib::real_word(rr, "ABCD_GPS 1.0 0,5\t", 3); })
                .find("a comma stands in column 15 inside a number word"),
            std::string::npos);
  EXPECT_EQ(klib::real_word(rr, "ABCD_GPS 1.0, 0.5", 2), 1.0);  // a comma after it separates
  EXPECT_NE(testsupport::stop_message([&] { klib::int_word(rr, "ABCD_GPS\t5 1", 3); })
                .find("a tab stands in column 9 among the words of a list line"),
            std::string::npos);
}

// A free-format record's values counted: what follows them on the line it
// ends on (RecordReader::read_free's rest), and the stop on a value more.
TEST(FreeRecord, ValuesAfterTheForm) {
  struct Case {
    const char* file;
    const char* rest;  // the rest of the last line
    long line;         // the line the record ends on
  };
  const Case cases[] = {
      {"2003.5 p1 v 0 .5\n", ".5", 1},
      {"2003.5, 'p2', 'log', 1.2,  \n", "", 1},
      {"2005.0 \"x\"\n  e 0.05 # big\n", "# big", 2},
      {"2003.5 p1 v 0.5 / 7\n", "", 1},
      {"2003.5\tp1\tv\t0.5\t9\n", "9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::istringstream is(c.file);
    klib::RecordReader rr(is, "e.lst");
    double t = 0, sigma = 0;
    std::string tag, decay, rest = "unset";
    ASSERT_TRUE(rr.read_free({klib::In(t), klib::In(tag), klib::In(decay), klib::In(sigma)}, rest).ok());
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(rr.line_number(), c.line);
    if (*c.rest == '\0' || *c.rest == '#') {
      EXPECT_NO_THROW(klib::no_value_more(rr, rest, 4, "an event record"));
      continue;
    }
    EXPECT_EQ(testsupport::stop_message([&] { klib::no_value_more(rr, rest, 4, "an event record"); }),
              std::string(" error reading e.lst at line 1: an event record holds more than the 4 values of its "
                          "form: '") + c.rest + "'");
  }
}

}  // namespace
