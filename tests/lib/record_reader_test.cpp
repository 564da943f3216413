// The line-counting record reader: raw lines, backspace and rewind, free-format
// reads over several lines, and the file name and line number of a failure.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/record.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using klib::In;
using klib::ReadResult;
using klib::RecordReader;

std::vector<std::string> all_lines(RecordReader& r) {
  std::vector<std::string> out;
  std::string s;
  while (r.getline(s)) out.push_back(s);
  return out;
}

TEST(RecordReader, LinesAndLineNumbers) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\nbb\n\nccc\n", {"a", "bb", "", "ccc"}},
      {"a\nlast without end", {"a", "last without end"}},
      // The CR of a CR LF line end goes; a CR elsewhere stays.
      {"crlf\r\nends\r\n", {"crlf", "ends"}},
      {"a\rb\r\n\r\r\nlast\r", {"a\rb", "\r", "last\r"}},
      {"", {}},
      {"\n", {""}},
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    RecordReader r(is, "f");
    EXPECT_EQ(all_lines(r), c.lines) << c.text;
    EXPECT_EQ(r.line_number(), static_cast<long>(c.lines.size())) << c.text;
    std::string s = "untouched";
    EXPECT_FALSE(r.getline(s));
    EXPECT_EQ(r.line_number(), static_cast<long>(c.lines.size())) << c.text;
  }
}

// Lines longer than the stretch the reader takes at a time (4096
// characters with the line end): whole lines, their CR LF ends and their
// offsets (backspace re-reads the line before).
TEST(RecordReader, LongLinesAcrossReadStretches) {
  std::vector<std::string> lines;
  for (size_t len : {4094u, 4095u, 4096u, 4097u, 8190u, 8191u, 8192u, 12289u}) lines.push_back(std::string(len, 'a' + len % 26));
  std::string text;
  for (size_t k = 0; k < lines.size(); ++k) text += lines[k] + (k % 2 ? "\r\n" : "\n");
  text += std::string(4095, 'z');  // the last line, without a line end
  std::istringstream is(text);
  RecordReader r(is, "long");
  std::string s;
  for (size_t k = 0; k < lines.size(); ++k) {
    ASSERT_TRUE(r.getline(s)) << k;
    EXPECT_EQ(s, lines[k]) << k;
  }
  ASSERT_TRUE(r.backspace());
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, lines.back());
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, std::string(4095, 'z'));
  EXPECT_EQ(r.line_number(), static_cast<long>(lines.size()) + 1);
  EXPECT_FALSE(r.getline(s));
}

TEST(RecordReader, BackspaceOverCrLfLines) {
  // The CR counts in the stream offsets though it is not part of the line.
  std::istringstream is("one\r\ntwo\r\nthree\r\n");
  RecordReader r(is, "f");
  std::string s;
  ASSERT_TRUE(r.getline(s));
  ASSERT_TRUE(r.getline(s));
  ASSERT_TRUE(r.backspace());
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "two");
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "three");
  int i = 0;
  std::istringstream nums("  12\r\n");
  RecordReader rn(nums, "n");
  ASSERT_TRUE(rn.read("(i4)", {i}));
  EXPECT_EQ(i, 12);
}

TEST(RecordReader, OverlongLineStopsWithFileAndLine) {
  // What a line of /dev/zero would give: no unbounded line in memory.
  std::string text = "first\n";
  text += std::string(klib::kMaxRecordLength, 'x');
  text += "y\n";
  std::istringstream is(text);
  RecordReader r(is, "big.dat");
  std::string s;
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(testsupport::stop_message([&] { r.getline(s); }),
            " error reading big.dat at line 2: a line longer than 1000000 characters: 'xxxxxxxxxxxxxxxx'");
  // A line of exactly the limit is read; control characters in the message
  // show as such.
  std::istringstream ok(std::string(klib::kMaxRecordLength, '\0') + "\n" +
                        std::string(klib::kMaxRecordLength + 1, '\0'));
  RecordReader rok(ok, "zeros");
  ASSERT_TRUE(rok.getline(s));
  EXPECT_EQ(s.size(), klib::kMaxRecordLength);
  EXPECT_EQ(testsupport::stop_message([&] { rok.getline(s); }),
            " error reading zeros at line 2: a line longer than 1000000 characters: "
            "'^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@'");
}

TEST(RecordReader, BackspaceAndRewind) {
  std::istringstream is("one\ntwo\n\nfour");
  RecordReader r(is, "f");
  std::string s;
  EXPECT_FALSE(r.backspace());  // nothing read yet
  ASSERT_TRUE(r.getline(s));
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "two");
  ASSERT_TRUE(r.backspace());
  EXPECT_EQ(r.line_number(), 1);
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "two");
  EXPECT_EQ(r.line_number(), 2);

  // Two steps back, then forward again over the empty line.
  ASSERT_TRUE(r.getline(s));
  ASSERT_TRUE(r.backspace());
  ASSERT_TRUE(r.backspace());
  EXPECT_EQ(r.line_number(), 1);
  EXPECT_EQ(all_lines(r), (std::vector<std::string>{"two", "", "four"}));

  // After the end of the file: the last line (which has no line end) again.
  EXPECT_FALSE(r.getline(s));
  ASSERT_TRUE(r.backspace());
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "four");
  EXPECT_EQ(r.line_number(), 4);

  r.rewind();
  EXPECT_EQ(r.line_number(), 0);
  EXPECT_EQ(all_lines(r), (std::vector<std::string>{"one", "two", "", "four"}));
}

TEST(RecordReader, FileStartingMidStream) {
  // The reader counts from where the stream stood when it was made.
  testsupport::ProgramRun dir;
  dir.write_file("data.txt", "header\n 1 2\n 3 4\n");
  std::ifstream in(dir.dir() / "data.txt");
  std::string header;
  std::getline(in, header);
  RecordReader r(in, "data.txt");
  int a = 0, b = 0;
  ASSERT_TRUE(r.read_free({a, b}));
  ASSERT_TRUE(r.read_free({a, b}));
  EXPECT_EQ(a, 3);
  EXPECT_EQ(r.line_number(), 2);
  ASSERT_TRUE(r.backspace());
  ASSERT_TRUE(r.read_free({b}));
  EXPECT_EQ(b, 3);
  r.rewind();
  std::string s;
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, " 1 2");
}

TEST(RecordReader, ByteOrderMarkBeforeTheFirstLineOnly) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"mark before line 1", bom + "* Format:  V30\n 1 2\n", {"* Format:  V30", " 1 2"}},
      {"mark and CR LF", bom + " 5\r\n", {" 5"}},
      {"the mark alone", bom, {""}},
      {"mark further down kept", "a\n" + bom + "b\n", {"a", bom + "b"}},
      {"two marks: the second is text", bom + bom + "x\n", {bom + "x"}},
      {"no mark", "x\n", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream is(c.text);
    RecordReader r(is, "f");
    EXPECT_EQ(all_lines(r), c.lines);
    // Read again after a rewind, and a number of line 1 reads.
    r.rewind();
    EXPECT_EQ(all_lines(r), c.lines);
  }
  // A free-format number on the first line, and backspace to it.
  std::istringstream is(bom + "  7\n");
  RecordReader r(is, "f");
  int n = 0;
  ASSERT_TRUE(r.read_free({n}));
  EXPECT_EQ(n, 7);
  ASSERT_TRUE(r.backspace());
  std::string s;
  ASSERT_TRUE(r.getline(s));
  EXPECT_EQ(s, "  7");
  // A reader made mid-stream passes over nothing.
  std::istringstream mid("head\n" + bom + "x\n");
  std::getline(mid, s);
  RecordReader m(mid, "f");
  EXPECT_EQ(all_lines(m), (std::vector<std::string>{bom + "x"}));
}

TEST(RecordReader, FreeFormatOverSeveralLines) {
  std::istringstream is(
      "1,\n"         // 1: ends in a comma ...
      ",2 3\n"       // 2: ... so this comma makes a null value
      "'ab\n"        // 3: quoted text goes on over the line end
      "cd' x\n"      // 4
      "\n"           // 5: empty lines are passed over
      "\n"           // 6
      " 7 8 9\n"     // 7: what is left after the last item is skipped
      "2*\n"         // 8: two nulls
      "9\n"          // 9
      "5 / 6\n"      // 10: "/" ends the read
      "10\n"         // 11
      "*comment\n"); // 12
  RecordReader r(is, "list");
  int i1 = -9, i2 = -9, i3 = -9;
  ASSERT_TRUE(r.read_free({i1, i2, i3}));
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(i2, -9);
  EXPECT_EQ(i3, 2);
  EXPECT_EQ(r.line_number(), 2);

  std::string s1 = "@", s2 = "@";
  ASSERT_TRUE(r.read_free({s1, s2}));
  EXPECT_EQ(s1, "abcd");
  EXPECT_EQ(s2, "x");
  EXPECT_EQ(r.line_number(), 4);

  ASSERT_TRUE(r.read_free({i1, i2}));
  EXPECT_EQ(i1, 7);
  EXPECT_EQ(i2, 8);
  EXPECT_EQ(r.line_number(), 7);

  i1 = i2 = i3 = -9;
  ASSERT_TRUE(r.read_free({i1, i2, i3}));
  EXPECT_EQ(i1, -9);
  EXPECT_EQ(i2, -9);
  EXPECT_EQ(i3, 9);
  EXPECT_EQ(r.line_number(), 9);

  i1 = i2 = -9;
  ASSERT_TRUE(r.read_free({i1, i2}));
  EXPECT_EQ(i1, 5);
  EXPECT_EQ(i2, -9);
  EXPECT_EQ(r.line_number(), 10);

  // A read without items takes one line.
  ASSERT_TRUE(r.read_free(std::span<const In>()));
  EXPECT_EQ(r.line_number(), 11);

  // A bad value: the line it stands on and its text.
  std::vector<double> v(3, 0.0);
  ReadResult res = r.read_free({std::span<double>(v)});
  EXPECT_EQ(res.status, ReadResult::Status::error);
  EXPECT_EQ(r.last_error().message(), " error reading list at line 12: bad real number for item 1: '*comment'");
}

TEST(RecordReader, FreeFormatEndOfFile) {
  struct Case {
    const char* text;
    long line;
  };
  const Case cases[] = {
      {"", 0},             // nothing at all
      {"1 2\n\n", 2},      // items still missing at the end
      {"1 2 'open\n", 1},  // quoted text never closed
      {"1,2,", 1},         // a last line without line end
  };
  for (const Case& c : cases) {
    std::istringstream is(c.text);
    RecordReader r(is, "short.dat");
    int a = 0, b = 0;
    std::string t;
    ReadResult res = r.read_free({a, b, t});
    EXPECT_TRUE(res.eof()) << c.text;
    EXPECT_EQ(r.line_number(), c.line) << c.text;
    EXPECT_EQ(r.last_error().file, "short.dat");
    EXPECT_EQ(r.last_error().line, c.line);
  }
}

// A cut field fails the read naming the file, the line and the columns; a
// reader that passes over records that do not read stops on it, while a
// record that is no number is still only a failed read there.
TEST(RecordReader, CutFieldNamesFileLineAndColumns) {
  std::istringstream is(" ALGO  1.5\n ALGO7 1.5\n");
  RecordReader r(is, "sites.dat");
  std::string name(5, ' ');
  double v = 0;
  ASSERT_TRUE(r.read("(A5,F5.1)", {name, v}));
  const ReadResult cut = r.read("(A5,F5.1)", {name, v});
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(v, 1.5);
  EXPECT_EQ(r.last_error().message(),
            " error reading sites.dat at line 2: the field of columns 6-10 holds characters split by blanks: it is "
            "cut: '7 1.5'");
  const klib::Layout layout("(A5,F5.1)");
  const In items[] = {In(name), In(v)};
  EXPECT_EQ(testsupport::stop_message([&] { klib::read_rec_uncut(" ALGO1.5- ", layout, items, "otide.blq", 9); }),
            " error reading otide.blq at line 9: the field of columns 6-10 ends in a sign with no digits after it: it "
            "is cut: '1.5-'");
  EXPECT_FALSE(klib::read_rec_uncut("$$ Am plitude", layout, items, "otide.blq", 3));
}

TEST(RecordReader, ErrorLineIsTheLineOfTheBadField) {
  std::istringstream is("* header\n 3\n 1.0 2.0\n 3.0 4.O\n");
  RecordReader r(is, "net.apr");
  std::string line;
  ASSERT_TRUE(r.getline(line));
  int n = 0;
  ASSERT_TRUE(r.read_free({n}));
  ASSERT_EQ(n, 3);
  double x[4] = {};
  ReadResult res = r.read_free({std::span<double>(x)});
  ASSERT_EQ(res.status, ReadResult::Status::error);
  EXPECT_EQ(res.field, "4.O");
  const klib::IoError e = r.last_error();
  EXPECT_EQ(e.file, "net.apr");
  EXPECT_EQ(e.line, 4);
  EXPECT_EQ(e.field, "4.O");
  EXPECT_EQ(e.reason, "bad real number for item 4");
  EXPECT_EQ(x[2], 3.0);
}

}  // namespace

namespace {

using klib::In;
using klib::ReadResult;
using klib::RecordReader;

TEST(RecordReaderLayout, ReadsOneLinePerRecord) {
  std::istringstream is(
      "GSI0001    12     150\n"      // 1
      "  2.5 3\n"                    // 2: one layout with "/" takes lines 2 and 3
      "TOKY\n"                       // 3
      "GSI0002    1x    1.00\n"      // 4: bad integer
      "last\n");                     // 5
  RecordReader r(is, "sites.dat");
  std::string name;
  int n = 0;
  double v = 0;
  ASSERT_TRUE(r.read("(a8,i6,f8.2)", {name, n, v}));
  EXPECT_EQ(name, "GSI0001 ");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(v, 1.5);  // no decimal point: two implied decimals
  EXPECT_EQ(r.line_number(), 1);

  double a = 0;
  int b = 0;
  std::string c;
  ASSERT_TRUE(r.read("(f5.1,i2/a4)", {a, b, c}));
  EXPECT_EQ(a, 2.5);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, "TOKY");
  EXPECT_EQ(r.line_number(), 3);

  // The parsed-layout overload, and the line and field of a bad value.
  const klib::Layout layout("(a8,i6,f8.2)");
  const In targets[] = {In(name), In(n), In(v)};
  ReadResult res = r.read(layout, targets);
  ASSERT_EQ(res.status, ReadResult::Status::error);
  const klib::IoError e = r.last_error();
  EXPECT_EQ(e.file, "sites.dat");
  EXPECT_EQ(e.line, 4);
  EXPECT_NE(e.field.find("1x"), std::string::npos) << e.field;
  EXPECT_EQ(e.message().rfind(" error reading sites.dat at line 4: ", 0), 0u) << e.message();

  // Back over the bad line, then read it as text.
  ASSERT_TRUE(r.backspace());
  std::string whole;
  ASSERT_TRUE(r.read("(a)", {whole}));
  EXPECT_EQ(whole, "GSI0002    1x    1.00");

  whole.clear();  // "(a)" fills a string of the size it has, the whole line when empty
  ASSERT_TRUE(r.read("(a)", {whole}));
  EXPECT_EQ(whole, "last");
  EXPECT_TRUE(r.read("(a)", {whole}).eof());
  EXPECT_EQ(r.line_number(), 5);
}

}  // namespace
