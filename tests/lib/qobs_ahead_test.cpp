// Covariance rows read ahead of the run's reader (on a thread of their own
// in the filters): the reader takes them only where they are the file's and
// begin where it stands, and is left exactly where reading them would have
// left it; a fault of the file is still met by the reader itself.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::stop_message;

// Two sites, six covariance rows; row 6 holds six values and takes two lines
// of the narrow layout (five values a record line).
// Epoch, site lines and type line of a file of c entries of `type`.
void head(std::ostream& os, const std::vector<std::string>& sites, int type, int c) {
  klib::write_qobs_epoch(os, 2010.5);
  klib::write_qobs_count_line(os, static_cast<int>(sites.size()), 0);
  for (const std::string& s : sites) os << s << "\n";
  klib::write_qobs_type_line(os, type, c, 0);
}

std::string two_sites(const std::string& eol = "\n") {
  std::ostringstream os;
  head(os, {"ALGO_GPS", "NRC1_GPS"}, 33, 2);
  os << "   918129.1234567  -4346071.2345678   4561977.3456789  ALGO_GPS\n";
  os << "  1112200.5000000  -4842200.2500000   3985500.7500000  NRC1_GPS\n";
  std::vector<double> packed;
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= i; ++j) packed.push_back(i == j ? 1e-6 * i : 1e-8 * (i + 2 * j) / 3.0);
  klib::write_qobs_cov(os, 33, 6, packed);
  std::string text = os.str();
  if (eol != "\n") {
    std::string t;
    for (char c : text) {
      if (c == '\n') t += eol;
      else t += c;
    }
    text = t;
  }
  return text;
}

struct Read {
  std::vector<double> cov;
  long line = 0;
  std::string next, again;  // the line after the block, and the last line read once more
  bool more = false;
};

// Reads the file's block with or without rows read ahead, then one line
// more, then steps back a line and reads it again.
Read read_block(const std::string& path, const std::string& name, const klib::QobsRowsAhead* ahead) {
  std::ifstream is(path, std::ios::binary);
  klib::QobsReader rd(is, name);
  rd.use_rows_ahead(ahead);
  rd.read_epoch();
  rd.read_site_block();
  const klib::QobsBlock b = rd.read_block(rd.read_type_line());
  Read r;
  r.cov = b.cov;
  r.line = rd.line_number();
  r.more = rd.records().getline(r.next);
  rd.records().backspace();
  rd.records().backspace();
  rd.records().getline(r.again);
  return r;
}

TEST(QobsRowsAhead, TheReaderTakesThemAndStandsWhereReadingWouldLeaveIt) {
  std::string tail = two_sites();
  tail += "tail line\n";
  std::string open_end = two_sites();
  open_end.pop_back();
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"line feeds", two_sites()},
      {"carriage return and line feed", two_sites("\r\n")},
      {"a line after the block", tail},
      {"no line end after the last row", open_end},
  };
  for (const Case& c : cases) {
    testsupport::ProgramRun dir;
    dir.write_file("a.qob", c.text);
    const std::string path = (dir.dir() / "a.qob").string();
    const klib::QobsRowsAhead a = klib::read_rows_ahead(path);
    ASSERT_EQ(a.rows, 6) << c.what;
    EXPECT_EQ(a.cov.size(), 21u) << c.what;
    EXPECT_EQ(a.ends.size(), 7u) << c.what;  // six rows, the last on two lines
    const Read plain = read_block(path, path, nullptr);
    const Read ahead = read_block(path, path, &a);
    EXPECT_EQ(ahead.cov, plain.cov) << c.what;
    EXPECT_EQ(ahead.line, plain.line) << c.what;
    EXPECT_EQ(ahead.more, plain.more) << c.what;
    EXPECT_EQ(ahead.next, plain.next) << c.what;
    EXPECT_EQ(ahead.again, plain.again) << c.what;
    EXPECT_EQ(plain.line, 14) << c.what;

    // The values come from the rows read ahead, not from the file.
    klib::QobsRowsAhead marked = a;
    for (double& v : marked.cov) v *= 2.0;
    const Read taken = read_block(path, path, &marked);
    ASSERT_EQ(taken.cov.size(), plain.cov.size());
    for (std::size_t k = 0; k < plain.cov.size(); ++k) EXPECT_EQ(taken.cov[k], 2.0 * plain.cov[k]) << c.what;
    EXPECT_EQ(taken.line, plain.line) << c.what;
  }
}

TEST(QobsRowsAhead, AFaultIsMetByTheReaderWhereItStands) {
  std::string bad_row = two_sites();
  bad_row[bad_row.find("   4. ") + 10] = 'x';  // a letter in row 4
  const std::string cut = two_sites().substr(0, two_sites().find("   5. "));
  struct Case {
    const char* what;
    std::string text;
    int rows;
  } cases[] = {{"a letter in row 4", bad_row, 3}, {"the file ends before row 5", cut, 4}};
  for (const Case& c : cases) {
    testsupport::ProgramRun dir;
    dir.write_file("b.qob", c.text);
    const std::string path = (dir.dir() / "b.qob").string();
    const klib::QobsRowsAhead a = klib::read_rows_ahead(path);
    EXPECT_EQ(a.rows, c.rows) << c.what;
    const std::string plain = stop_message([&] { read_block(path, path, nullptr); });
    const std::string ahead = stop_message([&] { read_block(path, path, &a); });
    EXPECT_FALSE(plain.empty()) << c.what;
    EXPECT_EQ(ahead, plain) << c.what;
  }
}

TEST(QobsRowsAhead, RowsOfAnotherFileOrPlaceAreLeft) {
  testsupport::ProgramRun dir;
  dir.write_file("a.qob", two_sites());
  const std::string a_path = (dir.dir() / "a.qob").string();
  klib::QobsRowsAhead a = klib::read_rows_ahead(a_path);
  ASSERT_EQ(a.rows, 6);
  for (double& v : a.cov) v *= 2.0;  // taken rows would show
  // The same block one site line further down; the same lines with a longer
  // site line (the rows begin at another offset); the same file under
  // another name.
  std::string moved = two_sites();
  moved.replace(moved.find("    2    0"), 10, "    3    0");
  moved.insert(moved.find("NRC1_GPS\n") + 9, "ZZZZ_GPS\n");
  std::string longer = two_sites();
  longer.insert(longer.find("NRC1_GPS") + 8, "   a station");
  struct Case {
    const char* what;
    std::string text;
    bool same_name;
  } cases[] = {{"rows on other lines", moved, true}, {"rows at another offset", longer, true},
               {"another file", two_sites(), false}};
  for (const Case& c : cases) {
    dir.write_file("c.qob", c.text);
    const std::string path = (dir.dir() / "c.qob").string();
    const std::string name = c.same_name ? a_path : path;
    EXPECT_EQ(read_block(path, name, &a).cov, read_block(path, name, nullptr).cov) << c.what;
  }
}

TEST(QobsRowsAhead, OnlyARegularFileOfABlockGivesRows) {
  testsupport::ProgramRun dir;
  const std::string fifo = (dir.dir() / "pipe.qob").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ostringstream classic;
  head(classic, {"ALGO_GPS"}, 21, 1);
  classic << " 2010.5 1.0 3.0 2.0 4.0 3.0 5.0 0.2 0.0 0.0 ALGO_GPS\n";
  dir.write_file("classic.qob", classic.str());
  for (const std::string& f : {fifo, (dir.dir() / "missing.qob").string(), dir.dir().string(),
                               (dir.dir() / "classic.qob").string()}) {
    const klib::QobsRowsAhead a = klib::read_rows_ahead(f);  // a pipe is not opened: no writer would end this
    EXPECT_EQ(a.rows, 0) << f;
    EXPECT_TRUE(a.cov.empty()) << f;
  }
}

// The reader thread hands back the rows of the file last handed to it, and
// nothing when no file waits; a file handed before and not taken is
// dropped; the object ends with a read under way.
TEST(QobsRowsReader, RowsOfTheFileLastHanded) {
  testsupport::ProgramRun dir;
  dir.write_file("a.qob", two_sites());
  std::string cut = two_sites();
  cut.resize(cut.find("   5. "));
  dir.write_file("b.qob", cut);
  const std::string a = (dir.dir() / "a.qob").string(), b = (dir.dir() / "b.qob").string();
  klib::QobsRowsReader reader;
  EXPECT_EQ(reader.take().rows, 0);
  for (int round = 0; round < 20; ++round) {
    reader.start(a);
    const klib::QobsRowsAhead ra = reader.take();
    EXPECT_EQ(ra.file, a);
    EXPECT_EQ(ra.rows, 6);
    EXPECT_EQ(reader.take().rows, 0);  // taken once
    reader.start(a);
    reader.start(b);
    const klib::QobsRowsAhead rb = reader.take();
    EXPECT_EQ(rb.file, b);
    EXPECT_EQ(rb.rows, 4);
  }
  klib::QobsRowsReader left;
  left.start(a);
}

}  // namespace
