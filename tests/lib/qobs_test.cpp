#include "lib/qobs.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::stop_message;

using klib::QobsReader;

// A covariance row of the narrow layout typed by hand: row number in columns
// 1-4, ". ", then each value right-aligned in 1X + 23 columns, five per record.
// The lines of `text` with line `k` (from 0) given twice.
std::string doubled_line(const std::string& text, std::size_t k) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    out += line;
    if (n == k) out += line;
    at = end;
  }
  return out;
}

std::string row(int number, std::initializer_list<const char*> values) {
  std::string number_text = std::to_string(number);
  std::string out = std::string(4 - number_text.size(), ' ') + number_text + ". ";
  int k = 0;
  for (const char* v : values) {
    if (k > 0 && k % 5 == 0) out += "\n      ";
    const std::string t(v);
    out += ' ';
    out.append(23 - t.size(), ' ');
    out += t;
    ++k;
  }
  return out + "\n";
}

using testsupport::lines_of;

TEST(QobsEpoch, TagsGiveTheDecimalYear) {
  // 2004-07-01 12:00 is day 183.5 of a 366-day year; Julian date 2453188.0.
  const double mid2004 = 2004.0 + 182.5 / 366.0;
  struct Case {
    const char* line;
    double year;
    double secd;
  } cases[] = {
      {"year:     2001.25000000", 2001.25, 2001.25},
      {"ymdh  2004  7  1 12  0  0.0000", mid2004, 0.0},
      {"juld     2453188.00000000", mid2004, 2453188.0},
  };
  for (const Case& c : cases) {
    std::istringstream is(std::string(c.line) + "\n");
    QobsReader rd(is, "epoch.qob");
    const klib::QobsEpoch ep = rd.read_epoch();
    EXPECT_NEAR(ep.year, c.year, 1e-9) << c.line;
    EXPECT_DOUBLE_EQ(ep.secd, c.secd) << c.line;
    // The block reader's rule on the values as read gives the same year.
    EXPECT_NEAR(klib::qobs_epoch_year(ep.itd, ep.secd), c.year, 1e-9) << c.line;
  }
  std::istringstream ymdh("ymdh  2004  7  1 12  0  0.0000\n");
  const klib::QobsEpoch ep = QobsReader(ymdh, "e").read_epoch();
  EXPECT_EQ(ep.itd, (std::array<int, 5>{2004, 7, 1, 12, 0}));
}

TEST(QobsHeader, CountAndTypeLinesIgnoreTheTextAfterTheNumbers) {
  for (const char* type_line : {"   33   12    0               {obs. type, number",
                                "33 12 0 { obs. type, number"}) {
    std::istringstream is(std::string("year: 2000.0\n    2    1                    { network site number\n"
                                      "SITE_A\nSITE_B\nEXTRA___\n") +
                          type_line + "\n");
    QobsReader rd(is, "h.qob");
    rd.read_epoch();
    const klib::QobsSiteBlock sb = rd.read_site_block();
    EXPECT_EQ(sb.n, 2);
    EXPECT_EQ(sb.m, 1);
    EXPECT_EQ(sb.sites, (std::vector<std::string>{"SITE_A", "SITE_B"}));
    EXPECT_EQ(sb.extras, (std::vector<std::string>{"EXTRA___"}));
    const klib::QobsTypeLine t = rd.read_type_line();
    EXPECT_EQ(t.type, 33);
    EXPECT_EQ(t.c, 12);
    EXPECT_EQ(t.e, 0);
  }
}

TEST(QobsBlock, EntriesExtrasAndCovarianceOfEachType) {
  // Type 33 with two entries and one extra entry: 7 rows, row 6 and 7 take
  // a continuation record. The fourth word "ALGONQUIN" is cut to 8 characters.
  const std::string text =
      "year:     2004.50000000\n"
      "    2    0                    {network site number\n"
      "ALGO\nPENT\n"
      "   33    2    1               {obs. type, number\n"
      "   918129.0 -4346071.0 4561977.0 ALGONQUIN\n"
      " -2087409.1d0 -3608618.2 4856520.3 PENT # a comment after the name\n"
      " 0.25 X-Pole__\n" +
      // Values by column: 1X and 23 columns each, in any real form.
      row(1, {"1.0D+00"}) + row(2, {"2.0D+00", "3.0E+00"}) + row(3, {"4.0", "5.", "6.0e0"}) +
      row(4, {"7.0", "8.0", "9.0", "10.0"}) + row(5, {"11.0", "12.0", "13.0", "14.0", "15.0"}) +
      row(6, {"16.0", "17.0", "18.0", "19.0", "20.0", "   21.0"}) +
      row(7, {"22.0", "23.0", "24.0", "25.0", "26.0", "27.0", "2.8D1"});
  std::istringstream is(text);
  const klib::QobsFile f = klib::read_qobs(is, "t33.qob");
  EXPECT_DOUBLE_EQ(f.epoch.year, 2004.5);
  const klib::QobsBlock& b = f.block;
  ASSERT_EQ(b.entries.size(), 2u);
  EXPECT_EQ(b.entries[0].name1, "ALGONQUI");
  EXPECT_EQ(b.entries[1].name1, "PENT");
  EXPECT_DOUBLE_EQ(b.entries[1].v[0], -2087409.1);
  EXPECT_DOUBLE_EQ(b.entries[1].v[2], 4856520.3);
  EXPECT_EQ(b.entries[1].line, 7);
  ASSERT_EQ(b.extras.size(), 1u);
  EXPECT_DOUBLE_EQ(b.extras[0].value, 0.25);
  EXPECT_EQ(b.extras[0].name, "X-Pole__");
  ASSERT_EQ(b.rows, 7);
  ASSERT_EQ(b.cov.size(), 28u);
  for (int k = 0; k < 28; ++k) EXPECT_DOUBLE_EQ(b.cov[k], k + 1.0) << k;

  // Per-type counts of values, names, extra entries and rows.
  struct Case {
    int type, values, names, word, extras, rows;
  } cases[] = {
      {31, 3, 1, 4, 2, 3 * 4 + 2}, {33, 3, 1, 4, 2, 14},     {331, 3, 1, 4, 0, 12},
      {34, 3, 1, 4, 0, 12},        {35, 6, 1, 7, 2, 6 * 4 + 2}, {36, 1, 2, 2, 0, 4},
      {37, 3, 2, 4, 2, 14},        {32, 0, 0, 4, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(klib::qobs_values_per_entry(c.type), c.values) << c.type;
    EXPECT_EQ(klib::qobs_names_per_entry(c.type), c.names) << c.type;
    EXPECT_EQ(klib::qobs_name_word(c.type), c.word) << c.type;
    EXPECT_EQ(klib::qobs_extra_count(c.type, 2), c.extras) << c.type;
    EXPECT_EQ(klib::qobs_cov_rows(c.type, 4, 2), c.rows) << c.type;
  }
}

TEST(QobsBlock, TwoSiteEntriesAndWideRows) {
  // Type 37: names in words 4 and 5; type 34: five-column row numbers and
  // four values per record.
  std::istringstream t37(" 1.0 2.0 3.0 AAAA BBBB_GPS\n 7.5\n");
  QobsReader r37(t37, "t37");
  const klib::QobsEntry e = r37.read_entry(37);
  EXPECT_EQ(e.name1, "AAAA");
  EXPECT_EQ(e.name2, "BBBB_GPS");
  EXPECT_EQ(r37.read_extra(37).name, "");

  std::ostringstream os;
  std::vector<double> packed(15);
  for (int k = 0; k < 15; ++k) packed[k] = 0.1 * (k + 1);
  klib::write_qobs_cov(os, 34, 5, packed);
  std::istringstream is(os.str());
  QobsReader rd(is, "t34");
  std::vector<double> row(5);
  std::size_t at = 0;
  for (int i = 1; i <= 5; ++i) {
    rd.read_cov_row(34, i, row);
    for (int j = 0; j < i; ++j) EXPECT_DOUBLE_EQ(row[j], packed[at + j]);
    at += i;
  }
}

TEST(QobsWriter, RowsBreakIntoRecordsOfTheirLayout) {
  std::vector<double> v12(12), v10(10);
  for (int k = 0; k < 12; ++k) v12[k] = (k + 1) * 0.25;
  for (int k = 0; k < 10; ++k) v10[k] = -(k + 1) * 3.5e2;

  std::ostringstream o33;
  klib::write_qobs_cov_row(o33, 33, 12, v12);
  const auto r33 = lines_of(o33.str());
  ASSERT_EQ(r33.size(), 3u);
  EXPECT_EQ(r33[0], "  12.   2.5000000000000000D-01  5.0000000000000000D-01  7.5000000000000000D-01"
                    "  1.0000000000000000D+00  1.2500000000000000D+00");
  EXPECT_EQ(r33[1].substr(0, 9), "        1");  // six blank columns, 1X, sign column
  EXPECT_EQ(r33[1].size(), 6u + 5 * 24);
  EXPECT_EQ(r33[2].size(), 6u + 2 * 24);

  std::ostringstream o34;
  klib::write_qobs_cov_row(o34, 34, 10, v10);
  const auto r34 = lines_of(o34.str());
  ASSERT_EQ(r34.size(), 3u);
  EXPECT_EQ(r34[0], "   10.  -3.5000000000000000D+02 -7.0000000000000000D+02 -1.0500000000000000D+03"
                    " -1.4000000000000000D+03");
  EXPECT_EQ(r34[1].substr(0, 9), "        -");  // seven blank columns, 1X
  EXPECT_EQ(r34[1].size(), 7u + 4 * 24);
  EXPECT_EQ(r34[2].size(), 7u + 2 * 24);

  std::ostringstream head;
  klib::write_qobs_epoch(head, 2004.5);
  klib::write_qobs_count_line(head, 3, 0);
  klib::write_qobs_type_line(head, 33, 3, 0);
  EXPECT_EQ(head.str(),
            "year:     2004.50000000\n"
            "    3    0                    {network site number          \n"
            "   33    3    0               {obs. type, number            \n");
}

TEST(QobsWriter, WrittenFileReadsBackExactly) {
  const double cov[6] = {1.0e-6, -2.5e-7, 4.0e-6, 1.0 / 3.0, 2.0 / 7.0, 9.87654321e-5};
  std::ostringstream os;
  klib::write_qobs_epoch(os, 2010.123);
  klib::write_qobs_count_line(os, 1, 0);
  os << "ALGO_GPS\n";
  klib::write_qobs_type_line(os, 33, 1, 0);
  os << "   918129.1234567     -4346071.2345678      4561977.3456789   ALGO_GPS\n";
  klib::write_qobs_cov(os, 33, 3, cov);
  std::istringstream is(os.str());
  const klib::QobsFile f = klib::read_qobs(is, "rt.qob");
  EXPECT_DOUBLE_EQ(f.epoch.year, 2010.123);
  EXPECT_EQ(f.block.entries[0].name1, "ALGO_GPS");
  EXPECT_DOUBLE_EQ(f.block.entries[0].v[1], -4346071.2345678);
  ASSERT_EQ(f.block.cov.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(f.block.cov[k], cov[k]) << k;
}

TEST(QobsReader, MalformedFilesStopWithFileAndLine) {
  const std::string head =
      "year: 2004.5\n    1    0 {network site number\nALGO\n   33    1    0 {obs. type, number\n"
      " 1.0 2.0 3.0 ALGO\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expect;  // parts of the message
  } cases[] = {
      {"bad number in a row", head + "   1.  1.0\n   2.  2.0 3.0x\n   3.  4 5 6\n",
       {" data format error in: ", "2", "bad.qob", "line 7"}},
      // A value from the blank column before its 23: read by its columns it
      // would lose its first digit (2.5e-5 read as 5e-6).
      {"a value begun in the blank column", head + "   1. 2.5000000000000001D-05\n",
       {" data format error in:            1\n error reading bad.qob at line 6: a number begins in column 7, "
        "which the layout skips, and runs on into the field of columns 8-30: it is cut: '2.5000000000000001D-05'"}},
      // A number wholly in the blank column before a blank field: read by
      // its columns, the field would give 0.
      {"a number in the blank column before a blank field", head + "   1.  1.0\n   2. 7\n",
       {" data format error in:            2\n error reading bad.qob at line 7: a character stands in column 7, "
        "which the layout keeps blank, and the field of columns 8-30 beside it is blank: a value one column off its "
        "field: '7'"}},
      {"a value run on past its 23 on a continuation line",
       "year: 2004.5\n    2    0 {network site number\nALGO\nKOKB\n   33    2    0 {obs. type, number\n"
       " 1.0 2.0 3.0 ALGO\n 4.0 5.0 6.0 KOKB\n"
       "   1.                  1.0D+00\n"
       "   2.                  0.0D+00                 1.0D+00\n"
       "   3.                  0.0D+00                 0.0D+00                 1.0D+00\n"
       "   4.                  0.0D+00                 0.0D+00                 0.0D+00                 1.0D+00\n"
       "   5.                  0.0D+00                 0.0D+00                 0.0D+00                 0.0D+00"
       "                 1.0D+00\n"
       "   6.                  0.0D+00                 0.0D+00                 0.0D+00                 0.0D+00"
       "                 0.0D+00\n"
       "        1.00000000000000000D+00\n",
       {" data format error in:            6", "bad.qob at line 14", "columns 8-30 runs on into column 31"}},
      // A row cut short: its last value left out, or a continuation line
      // emptied, reads no value there, never a zero.
      {"a row short of its last value", head + row(1, {"1.0"}) + "   2.                  0.0D+00\n" + row(3, {"0", "0", "1"}),
       {" data format error in:            2\n error reading bad.qob at line 7: element 2 of covariance row 2 "
        "(columns 32-54) is blank: the row holds fewer values than its 2"}},
      {"a continuation line emptied",
       "year: 2004.5\n    2    0 {network site number\nALGO\nKOKB\n   33    2    0 {obs. type, number\n"
       " 1.0 2.0 3.0 ALGO\n 4.0 5.0 6.0 KOKB\n" +
           row(1, {"1"}) + row(2, {"0", "1"}) + row(3, {"0", "0", "1"}) + row(4, {"0", "0", "0", "1"}) +
           row(5, {"0", "0", "0", "0", "1"}) + "   6.                  0.0D+00                 0.0D+00"
           "                 0.0D+00                 0.0D+00                 0.0D+00\n\n",
       {" data format error in:            6\n error reading bad.qob at line 14: element 6 of covariance row 6 "
        "(columns 8-30) is blank"}},
      {"a row of four to a line short of its last value",
       "year: 2004.5\n 1 0\nALGO\n 34 1 0\n 1.0 2.0 3.0 ALGO\n"
       "    1.   1.0000000000000000D-06\n    2.   0.0000000000000000D+00  1.0000000000000000D-06\n"
       "    3.   0.0000000000000000D+00  0.0000000000000000D+00\n",
       {" data format error in:            3\n error reading bad.qob at line 8: element 3 of covariance row 3 "
        "(columns 57-79) is blank"}},
      // The row number places the row: a row given twice, left out or out
      // of order would move every row after it; a line of a row lost makes
      // the next row's first line stand where the row goes on.
      {"a row given twice", head + row(1, {"1.0"}) + row(1, {"1.0"}) + row(2, {"0", "1"}) + row(3, {"0", "0", "1"}),
       {" data format error in:            2\n error reading bad.qob at line 7: the line begins covariance row 1 "
        "(columns 1-4) where covariance row 2 is due: a row left out, given twice or out of order would move every "
        "row after it: '   1.'"}},
      {"a row left out", head + row(1, {"1.0"}) + row(3, {"0", "0", "1"}),
       {" data format error in:            2\n error reading bad.qob at line 7: the line begins covariance row 3"}},
      {"a continuation line where a row is due", head + row(1, {"1.0"}) + "       1.0D+00\n",
       {" data format error in:            2\n error reading bad.qob at line 7: the line holds no row number "
        "(columns 1-4 blank) where covariance row 2 is due"}},
      {"a row's second line lost",
       "year: 2004.5\n    3    0 {network site number\nALGO\nKOKB\nDRAO\n   33    3    0 {obs. type, number\n"
       " 1.0 2.0 3.0 ALGO\n 4.0 5.0 6.0 KOKB\n 7.0 8.0 9.0 DRAO\n" +
           row(1, {"1"}) + row(2, {"0", "1"}) + row(3, {"0", "0", "1"}) + row(4, {"0", "0", "0", "1"}) +
           row(5, {"0", "0", "0", "0", "1"}) + "   6.                  0.0D+00                 0.0D+00"
           "                 0.0D+00                 0.0D+00                 0.0D+00\n" + row(7, {"0", "0", "0", "0", "0", "0", "1"}),
       {" data format error in:            6\n error reading bad.qob at line 16: the line begins a covariance row "
        "(columns 1-6) where line 2 of covariance row 6 is due (blank columns 1-6): a line of the row is missing: "
        "'   7.'"}},
      // A line of a row given twice: the row's last line read then holds
      // more values than the row has left (the doubled line's values would
      // move every value after them).
      {"a continuation line of a row given twice",
       "year: 2004.5\n    4    0 {network site number\nALGO\nKOKB\nDRAO\nNRC1\n   33    4    0 {obs. type, number\n"
       " 1.0 2.0 3.0 ALGO\n 4.0 5.0 6.0 KOKB\n 7.0 8.0 9.0 DRAO\n 1.0 2.0 3.0 NRC1\n" +
           row(1, {"1"}) + row(2, {"0", "1"}) + row(3, {"0", "0", "1"}) + row(4, {"0", "0", "0", "1"}) +
           row(5, {"0", "0", "0", "0", "1"}) + row(6, {"0", "0", "0", "0", "0", "1"}) +
           row(7, {"0", "0", "0", "0", "0", "0", "1"}) + row(8, {"0", "0", "0", "0", "0", "0", "0", "1"}) +
           row(9, {"0", "0", "0", "0", "0", "0", "0", "0", "1"}) +
           row(10, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}) +
           doubled_line(row(11, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}), 1),
       {" data format error in:           11\n error reading bad.qob at line 29: line 3 of covariance row 11 "
        "holds a value after its 1 (column 54): the row ends before it, and a line of the rows given twice or put "
        "in would move every value after it: '0                       0                       0                       0'"}},
      {"an epoch line without its value", "year:\n",
       {"error reading bad.qob at line 1: the epoch line holds no value after its tag"}},
      {"short covariance block", head + "   1.  1.0\n   2.  2.0 3.0\n",
       {" data format error in: ", "3", "bad.qob"}},
      {"truncated in the entries", "year: 2004.5\n 1 0\nALGO\n 33 2 0\n 1 2 3 ALGO\n",
       {"end of file", "bad.qob", "line 5"}},
      {"entry line with too few values", "year: 2004.5\n 1 0\nALGO\n 33 1 0\n 1 2 ALGO\n",
       {"entry line", "bad.qob", "line 5"}},
      // A tab in column 1 is a word of its own: the name would be the
      // value before it ("3.0").
      {"entry line with a tab in column 1", "year: 2004.5\n 1 0\nALGO\n 33 1 0\n\t1.0 2.0 3.0 ALGO\n",
       {"error reading bad.qob at line 5: a tab stands in column 1 among the words of an entry line of type 33"}},
      {"entry line with a number split by a blank", "year: 2004.5\n 1 0\nALGO\n 33 1 0\n 1.0 2.0 3. 0 ALGO\n",
       {"error reading bad.qob at line 5: an entry line of type 33 holds 5 words where its form holds 4"}},
      {"entry line with a comment before its name", "year: 2004.5\n 1 0\nALGO\n 33 1 0\n 1.0 2.0 3.0 #x ALGO\n",
       {"error reading bad.qob at line 5: an entry line of type 33 holds 3 words where its form holds 4: word 4, a "
        "value it reads, is missing (a comment begins before it)"}},
      {"extra entry line with a tab before its value",
       "year: 2004.5\n 1 0\nALGO\n 33 1 1\n 1.0 2.0 3.0 ALGO\n\t0.25 X-Pole__\n",
       {"error reading bad.qob at line 6: a tab stands in column 1 among the words of an extra entry line"}},
      {"count line with text first", "year: 2004.5\n{network site number 1 0\n",
       {"site count line", "bad.qob", "line 2"}},
      {"type line with two numbers", "year: 2004.5\n 0 0\n 33 1\n", {"type line", "bad.qob", "line 3"}},
      {"bad epoch", "year: 20x4.5\n", {"epoch line", "bad.qob", "line 1"}},
      {"empty file", "", {"end of file", "bad.qob", "line 0"}},
      // A count far beyond the lines: no room is taken for it, the end of the
      // file stops it.
      {"site count beyond the lines", "year: 2004.5\n 2147483647 0\nALGO\n",
       {"end of the site lines", "bad.qob", "line 3"}},
      {"extra name count beyond the lines", "year: 2004.5\n 1 2147483647\nALGO\nX\n",
       {"end of the extra name lines", "bad.qob", "line 4"}},
      // Epochs the calendar routine cannot take.
      {"decimal year below 100", "year:      5.0\n",
       {" GET_JULDAY: invalid month =            0\n error reading bad.qob at line 1: an epoch below 100 "
        "is not a decimal year or a Julian date: 'year:      5.0'"}},
      {"month 13", "ymdh  2004 13  1  0  0  0.0000\n",
       {" GET_JULDAY: invalid month =           13\n error reading bad.qob at line 1: the month of the "
        "epoch is not 1 to 12: 'ymdh  2004 13  1  0  0  0.0000'"}},
      // A calendar value left out moves the ones after it a field back:
      // the minutes read as the hour would carry the epoch a day on.
      {"hour 30 (the hour left out)", "ymdh: 2003  3 15 30  0.0000\n",
       {" error reading bad.qob at line 1: the hour of the epoch (columns 17-19) is not 0 to 23: "
        "'ymdh: 2003  3 15 30  0.0000'"}},
      {"day 0", "ymdh: 2003  3  0  6 30  0.0000\n", {"bad.qob at line 1: the day of the epoch (columns 14-16)"}},
      {"minute 60", "ymdh: 2003  3 15  6 60  0.0000\n", {"bad.qob at line 1: the minute of the epoch"}},
      {"seconds 75", "ymdh: 2003  3 15  6 30 75.0000\n", {"bad.qob at line 1: the seconds of the epoch"}},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    const std::string msg = stop_message([&] { klib::read_qobs(is, "bad.qob"); });
    ASSERT_FALSE(msg.empty()) << c.what;
    for (const std::string& part : c.expect) EXPECT_NE(msg.find(part), std::string::npos) << c.what << ": " << msg;
  }
}

// An entry line that ends after its values holds no name: the filters
// leave the entry out and say so, naming the file and the line.
TEST(QobsReader, EntryWithoutItsNameIsNamedWhereLeftOut) {
  std::istringstream is("year: 2004.5\n 2 0\nALGO\nKOKB\n 37 2 0\n 1.0 2.0 3.0 ALGO KOKB\n 1.0 2.0 3.0 ALGO\n");
  QobsReader rd(is, "v.qob");
  rd.read_epoch();
  rd.read_site_block();
  rd.read_type_line();
  const klib::QobsEntry both = rd.read_entry(37), one = rd.read_entry(37);
  EXPECT_FALSE(klib::qobs_entry_unnamed(both, 37));
  EXPECT_TRUE(klib::qobs_entry_unnamed(one, 37));
  std::ostringstream os;
  klib::qobs_entry_left_out(os, "v.qob", one, 37);
  EXPECT_EQ(os.str(), " warning reading v.qob at line 7: an entry line of type 37 holds no second site name after its 3 "
                      "values; the entry is left out\n");
  klib::QobsEntry none;
  none.nv = 3;
  none.line = 9;
  EXPECT_TRUE(klib::qobs_entry_unnamed(none, 33));
  os.str("");
  klib::qobs_entry_left_out(os, "v.qob", none, 33);
  EXPECT_EQ(os.str(), " warning reading v.qob at line 9: an entry line of type 33 holds no site name after its 3 values; "
                      "the entry is left out\n");
}

// The tools that take the names of the site lines (mendle, welmar,
// prossel): columns 1-8 as they stand; a blank line or a comment where the
// count announces a site line stops, naming the file and the line.
TEST(QobsReader, SiteLineNamesOfTheDataListTools) {
  struct Case {
    const char* line;
    const char* name;    // "" when the line stops
    const char* expect;  // in the stop's message
  } cases[] = {
      {"ABCD_GPS", "ABCD_GPS", ""},
      {"EFGH_GPS  2.994  1.0D-02", "EFGH_GPS", ""},
      // One column late, or the count line written twice where a site line
      // is due: a name that holds a blank stops.
      {" ABCD_GPS", "",
       "s.qob at line 4: the site name of columns 1-8 holds a blank in column 1: a name is one word that begins in "
       "column 1: ' ABCD_GPS'"},
      {"    2    0", "", "s.qob at line 4: the site name of columns 1-8 holds a blank in column 1"},
      {"", "", "s.qob at line 4: a site line expected, the line is blank: the list holds fewer entries than its count"},
      {"    ", "", "s.qob at line 4: a site line expected, the line is blank"},
      {"#x ABCD_GPS", "",
       "s.qob at line 4: a site line expected, the line is a comment: the list holds fewer entries than its count: "
       "'#x ABCD_GPS'"},
      {"! ABCD_GPS", "", "the line is a comment"},
      {"         ABCD_GPS", "", "s.qob at line 4: a site line holds no name in columns 1-8: '         ABCD_GPS'"},
  };
  for (const Case& c : cases) {
    std::istringstream is("year: 2004.5\n 2 0\nKOKB_GPS\n" + std::string(c.line) + "\n");
    QobsReader rd(is, "s.qob");
    rd.read_epoch();
    const klib::QobsSiteBlock sb = rd.read_site_block();
    EXPECT_EQ(sb.first_line, 3) << c.line;
    EXPECT_EQ(klib::qobs_site_line_name(sb, 0, "s.qob"), "KOKB_GPS");
    if (*c.name != '\0') {
      EXPECT_EQ(klib::qobs_site_line_name(sb, 1, "s.qob"), c.name) << c.line;
      continue;
    }
    const std::string msg = stop_message([&] { klib::qobs_site_line_name(sb, 1, "s.qob"); });
    EXPECT_NE(msg.find(c.expect), std::string::npos) << c.line << ": " << msg;
  }
}

// The tools that read the site block alone: the line after it is the type
// line, and a line the count does not hold there (a site line doubled, a
// blank line put in: the block's last site pushed out) stops.
TEST(QobsReader, TypeLineFollowsTheSiteBlock) {
  struct Case {
    const char* after;   // the lines after the block
    const char* expect;  // in the stop's message; "" when it passes
  } cases[] = {
      {"   33    2    0 {obs. type, number\n", ""},
      {"", ""},  // the file ends with the block: nothing after it is read
      {"KOKB_GPS\n   33    2    0\n",
       "s.qob at line 5: a line after the 2 site lines its count announces is read as the type line, and it is "
       "none: 'KOKB_GPS'"},
      {"\n   33    2    0\n", "s.qob at line 5: a line after the 2 site lines its count announces"},
      {"33 2\n", "s.qob at line 5: a line after the 2 site lines"},
  };
  for (const Case& c : cases) {
    std::istringstream is("year: 2004.5\n 2 0\nALGO_GPS\nKOKB_GPS\n" + std::string(c.after));
    QobsReader rd(is, "s.qob");
    rd.read_epoch();
    const klib::QobsSiteBlock sb = rd.read_site_block();
    if (*c.expect == '\0') {
      EXPECT_NO_THROW(rd.type_line_follows(sb)) << c.after;
      continue;
    }
    const std::string msg = stop_message([&] { rd.type_line_follows(sb); });
    EXPECT_NE(msg.find(c.expect), std::string::npos) << c.after << ": " << msg;
  }
  std::istringstream extra("year: 2004.5\n 1 1\nALGO_GPS\nX-Pole__\nX-Pole__\n");
  QobsReader rd(extra, "e.qob");
  rd.read_epoch();
  const klib::QobsSiteBlock sb = rd.read_site_block();
  const std::string msg = stop_message([&] { rd.type_line_follows(sb); });
  EXPECT_NE(msg.find("e.qob at line 5: a line after the 2 site and extra name lines its count announces"),
            std::string::npos)
      << msg;
}

// A value without an exponent reads as written, in rows of either layout:
// types 34 and 38 are written with a 1P scale factor, which would divide
// such a value by ten if it were read with it.
TEST(QobsReader, RowValuesReadAsWrittenWithOrWithoutAnExponent) {
  const struct {
    int type;
    const char* row;
  } cases[] = {
      {34, "    1.  0.00000100000000"},         {38, "    1.  0.00000100000000"},
      {34, "    1.   1.0000000000000000D-06"}, {34, "    1.  0.1E-5"},
      {33, "   1.  0.00000100000000"},          {33, "   1.   1.0000000000000000D-06"},
  };
  for (const auto& c : cases) {
    std::istringstream is(std::string(c.row) + "\n");
    klib::RecordReader rr(is, "row.qob");
    double v = 0.0;
    ASSERT_TRUE(klib::read_qobs_cov_row(rr, c.type, 1, std::span<double>(&v, 1))) << c.type << c.row;
    EXPECT_DOUBLE_EQ(v, 1e-6) << c.type << c.row;
  }
}

TEST(QobsReader, BlockLargerThanTheCapacityStops) {
  std::istringstream is(" 34 551 0\n");
  QobsReader rd(is, "big.qob");
  const klib::QobsTypeLine t = rd.read_type_line();
  const std::string msg = stop_message([&] { rd.read_block(t); });
  EXPECT_EQ(msg, " table observation block is full: it holds at most 1650 values");
}

}  // namespace
