// The qob list, the correction bits of a file and the cut into jobs.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "morvel/input/qoblist.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::stop_message;

// Parses the text as if it came from a file called q.lst, the name the fault messages below
// expect. Every call starts from fresh tables, so nothing carries over between lists; a caller
// that needs the file count passes glbp_out, which is filled only once the read has returned.
morvel::QobList read_list(const std::string& text, morvel::Glbp* glbp_out = nullptr) {
  std::istringstream is(text);
  morvel::Glbp glbp;
  morvel::Categ categ;
  morvel::QobList qob;
  morvel::get_qobfil_list(is, "q.lst", glbp, categ, qob);
  if (glbp_out) *glbp_out = glbp;
  return qob;
}

TEST(QobList, WordsAndDefaults) {
  morvel::Glbp glbp;
  // The words of a line are name, type, correction code, weight and group. Words left off the end
  // take 33, 0, 1.0 and 0, so the bare "a.qob" gets all four defaults. The last line also covers
  // leading blanks, an exponent written with d (2.5d0 reads as 2.5) and surplus words.
  const morvel::QobList q = read_list(
      "6  {files\n"
      "a.qob\n"
      "b.qob 31 5 0.0 2\n"
      "c.qob.gz 33 0 0.01\n"
      "d.qob 33 0 -1\n"
      "e.qob 45 64 0.02 -3\n"
      "  f.qob   49   4   2.5d0   7   tail words are not read\n",
      &glbp);
  EXPECT_EQ(glbp(morvel::gp::files), 6);
  const std::vector<std::string> names{"a.qob", "b.qob", "c.qob.gz", "d.qob", "e.qob", "f.qob"};
  EXPECT_EQ(q.name, names);
  EXPECT_EQ(q.type, (std::vector<int>{33, 31, 33, 33, 45, 49}));
  EXPECT_EQ(q.code, (std::vector<int>{0, 5, 0, 0, 64, 4}));
  // Weights of 0.01 or less become 1.0.
  EXPECT_EQ(q.weight, (std::vector<double>{1.0, 1.0, 1.0, 1.0, 0.02, 2.5}));
  EXPECT_EQ(q.group, (std::vector<int>{0, 2, 0, 0, -3, 7}));
  EXPECT_EQ(q.extra, std::vector<int>(6, 0));
  EXPECT_EQ(q.epoch, std::vector<double>(6, 0.0));
  // A count of zero is a valid, empty list and not a fault.
  EXPECT_EQ(read_list("0\n").size(), 0);
}

TEST(QobList, FaultsNameFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string long_name(97, 'n');
  // The long record is 16 characters, 120 blanks and a final 9, so 137 in all, over the limit of
  // 128. The 6001 case has no file lines, so the table limit must be tested before the names are
  // read, or the short-list message would come first.
  const Case cases[] = {
      {"count not a number", "three\n", " error reading q.lst at line 1: "},
      {"empty list file", "", " error reading q.lst"},
      {"negative count", "-1\n", " error reading q.lst at line 1: the number of files is negative: '-1'"},
      {"short list", "3\na.qob\nb.qob\n", " error reading q.lst at line 3: the list ends after 2 of its 3 files"},
      {"type not an integer", "2\na.qob\nb.qob 3x\n",
       " error reading q.lst at line 3: not a number of the kind the word needs: '3x'"},
      {"weight not a number", "1\na.qob 33 0 w\n", " error reading q.lst at line 2: not a number"},
      {"name over 96 characters", "1\n" + long_name + "\n",
       " error reading q.lst at line 2: a file name is longer than 96 characters"},
      {"record over 128 characters", "1\na.qob 33 0 1.0 1" + std::string(120, ' ') + "9\n",
       " error reading q.lst at line 2: a record is longer than 128 characters"},
      {"6,001 files", "6001\n", " table qobfil_c (files of the qob list) is full: it holds at most 6000 files"},
      // A comment word before the values would leave them at their defaults.
      {"comment word before the type", "1\nsub1.qob    #x 33  4  0.005\n",
       " error reading q.lst at line 2: a qob list line holds 1 word where its form holds 5: a comment begins "
       "before a value: 'sub1.qob    #x 33  4  0.005'"},
      {"comment word before the group", "1\nsub2.qob.gz 34  5  1.5 ! 1\n",
       " error reading q.lst at line 2: a qob list line holds 4 words where its form holds 5: a comment begins "
       "before a value"},
  };
  for (const Case& c : cases) {
    const std::string m = stop_message([&] { read_list(c.text); });
    // Searching backward from position 0 can match only at the start, so each expected message is
    // a prefix and may leave out the tail.
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.name << ": " << m;
  }
  // A comment of text after the values the line gives reads.
  const morvel::QobList q = read_list("1\na.qob 34 # weekly solution, 2004\n");
  // The 2004 inside the comment must not be taken as the correction code, which keeps its default
  // 0.
  EXPECT_EQ(q.type, std::vector<int>{34});
  EXPECT_EQ(q.code, std::vector<int>{0});
}

TEST(QobList, CorrectionBits) {
  // Element k of bits stands for the value 2^k, lowest first: 96 = 32 + 64 sets elements 5 and 6.
  struct Case {
    int value;
    std::array<int, 10> bits;
  };
  const Case cases[] = {
      {5, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},   // pole tide and a new job
      {1024, {}},                            // beyond the ten bits kept
      {1023, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {1029, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},  // 1024 + 5
      {96, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},
      {1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, {}},
      {-3, {-3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // below 2: stored whole
  };
  for (const Case& c : cases) {
    std::array<int, 10> bits;
    // The filler 9 occurs in no expected result, so an element that de_bit leaves unwritten fails
    // the comparison.
    bits.fill(9);
    morvel::de_bit(10, c.value, bits);
    EXPECT_EQ(bits, c.bits) << c.value;
  }
}

TEST(QobList, Jobs) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    int filtering;
    std::vector<std::pair<int, int>> jobs;  // (first file, number of files)
  };
  const Case cases[] = {
      {"no job-start bit: one job", {0, 1, 2, 8}, 1, {{1, 4}}},
      {"bit on the first file has no effect", {4, 0, 0}, 1, {{1, 3}}},
      {"codes 4 and 5 start jobs", {0, 0, 4, 1, 5}, 1, {{1, 2}, {3, 2}, {5, 1}}},
      {"code 1028 holds bit 4 among ten", {0, 1028}, 1, {{1, 1}, {2, 1}}},
      {"code 1024 starts nothing", {0, 1024}, 1, {{1, 2}}},
      {"filtering b does not cut", {0, 4, 4}, 2, {{1, 3}}},
      {"empty list", {}, 1, {}},
  };
  for (const Case& c : cases) {
    morvel::QobList q;
    q.code = c.codes;
    q.name.resize(c.codes.size());
    std::vector<std::pair<int, int>> jobs;
    // File numbers count from 1, and s is the first file not yet in a job. For codes 0 0 4 1 5 the
    // first extent is 2, so s becomes 3, file 2 is skipped and the next job is asked for at file
    // 3, whose own start bit does not cut it short.
    for (int i = 1, s = 1; i <= q.size(); ++i) {
      if (i < s) continue;
      const int n = morvel::job_extent(q, i, c.filtering);
      jobs.emplace_back(i, n);
      s = i + n;
    }
    EXPECT_EQ(jobs, c.jobs) << c.name;
  }
}

TEST(QobList, LenientNamesRewind) {
  // The header announces two files, but the blank line ends the list after one; here that is no
  // fault, unlike in get_qobfil_list.
  std::istringstream is("2\nfirst.qob 33\n\nnever.qob\n");
  EXPECT_EQ(morvel::qob_file_names(is, "q.lst"), std::vector<std::string>{"first.qob"});
  std::string line;
  std::getline(is, line);
  // The stream is back at its start, so the header line can be read again.
  EXPECT_EQ(line, "2");
}

}  // namespace
