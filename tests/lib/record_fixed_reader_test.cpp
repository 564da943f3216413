// The fixed-column record reader.
//
// The expected values of the generated tables are what gfortran reads from
// the same records with the same layouts (tests/lib/tools/gen_record_cases.py
// regenerates them); the tests themselves need no Fortran.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "lib/record.hpp"
#include "tests/support/capture.hpp"

namespace {

using klib::In;
using klib::ReadResult;

// One expected value, in the order of the targets (span elements one by one).
struct V {
  enum Kind { integer, real, single, text } kind;
  long long iv = 0;
  double dv = 0;
  float fv = 0;
  std::string sv;
  static V i(long long v) { return {integer, v, 0, 0, {}}; }
  static V d(double v) { return {real, 0, v, 0, {}}; }
  static V f(float v) { return {single, 0, 0, v, {}}; }
  static V s(std::string v) { return {text, 0, 0, 0, std::move(v)}; }
};

struct ReaderCase {
  const char* layout;
  std::vector<std::string> records;
  std::vector<std::string> targets;  // i, l, d, f, s, s:N, I:N, D:N
  bool ok;
  std::vector<V> values;
  const char* field;  // failed reads: the field reported
};

const ReaderCase kCases[] = {
// <generated reader cases>
    {"(f8.2)",
     {"     150"},
     {"d"},
     true,
     {V::d(0x1.8000000000000p+0)},
     ""},
    {"(f8.2)",
     {"  1.5   "},
     {"d"},
     true,
     {V::d(0x1.8000000000000p+0)},
     ""},
    {"(f8.2)",
     {"  -15   "},
     {"d"},
     true,
     {V::d(-0x1.3333333333333p-3)},
     ""},
    {"(f8.2)",
     {"1 2 3 4"},
     {"d"},
     true,
     {V::d(0x1.8ae147ae147aep+3)},
     ""},
    {"(f8.2)",
     {"        "},
     {"d"},
     true,
     {V::d(0x0.0p+0)},
     ""},
    {"(f8.2)",
     {""},
     {"d"},
     true,
     {V::d(0x0.0p+0)},
     ""},
    {"(f8.2)",
     {"    -"},
     {"d"},
     true,
     {V::d(0x0.0p+0)},
     ""},
    {"(f8.0)",
     {"12345678"},
     {"d"},
     true,
     {V::d(0x1.78c29c0000000p+23)},
     ""},
    {"(f8.3)",
     {"  1.5e2 "},
     {"d"},
     true,
     {V::d(0x1.2c00000000000p+7)},
     ""},
    {"(f8.3)",
     {"  1.5d2 "},
     {"d"},
     true,
     {V::d(0x1.2c00000000000p+7)},
     ""},
    {"(f8.3)",
     {"  15e2  "},
     {"d"},
     true,
     {V::d(0x1.8000000000000p+0)},
     ""},
    {"(f8.3)",
     {"  1.5-3 "},
     {"d"},
     true,
     {V::d(0x1.89374bc6a7efap-10)},
     ""},
    {"(f8.3)",
     {"  1.5+3 "},
     {"d"},
     true,
     {V::d(0x1.7700000000000p+10)},
     ""},
    {"(f8.3)",
     {" 1.5E -3"},
     {"d"},
     true,
     {V::d(0x1.89374bc6a7efap-10)},
     ""},
    {"(f8.3)",
     {"  1.5e+ "},
     {"d"},
     true,
     {V::d(0x1.8000000000000p+0)},
     ""},
    {"(f8.3)",
     {"   .    "},
     {"d"},
     true,
     {V::d(0x0.0p+0)},
     ""},
    {"(f8.3)",
     {"  15-   "},
     {"d"},
     true,
     {V::d(0x1.eb851eb851eb8p-7)},
     ""},
    {"(f8.3)",
     {"   .25  "},
     {"d"},
     true,
     {V::d(0x1.0000000000000p-2)},
     ""},
    {"(f8.3)",
     {"  -.25  "},
     {"d"},
     true,
     {V::d(-0x1.0000000000000p-2)},
     ""},
    {"(f8.3)",
     {"   -0.0 "},
     {"d"},
     true,
     {V::d(-0.0)},
     ""},
    {"(f30.3)",
     {"  0.1000000000000000055511151231257827"},
     {"d"},
     true,
     {V::d(0x1.999999999999ap-4)},
     ""},
    {"(f25.10)",
     {"1234567890123456789012345"},
     {"d"},
     true,
     {V::d(0x1.c12218377de6bp+46)},
     ""},
    {"(e12.4)",
     {"  0.1234E+02"},
     {"d"},
     true,
     {V::d(0x1.8ae147ae147aep+3)},
     ""},
    {"(e12.4)",
     {"    12345678"},
     {"d"},
     true,
     {V::d(0x1.34a456d5cfaadp+10)},
     ""},
    {"(d23.16)",
     {" 3.3333333333333331D-01"},
     {"d"},
     true,
     {V::d(0x1.5555555555555p-2)},
     ""},
    {"(e11.4)",
     {" 0.1234+101"},
     {"d"},
     true,
     {V::d(0x1.691304982d69cp+332)},
     ""},
    {"(g12.4)",
     {"   12.35    "},
     {"d"},
     true,
     {V::d(0x1.8b33333333333p+3)},
     ""},
    {"(2pf8.2)",
     {"     150"},
     {"d"},
     true,
     {V::d(0x1.eb851eb851eb8p-7)},
     ""},
    {"(2pf8.2)",
     {"    1.50"},
     {"d"},
     true,
     {V::d(0x1.eb851eb851eb8p-7)},
     ""},
    {"(2pf8.2)",
     {"  1.5e1 "},
     {"d"},
     true,
     {V::d(0x1.e000000000000p+3)},
     ""},
    {"(-1pe10.2)",
     {"      1234"},
     {"d"},
     true,
     {V::d(0x1.ed9999999999ap+6)},
     ""},
    {"(1p,f8.2,0p,f8.2)",
     {"     150     150"},
     {"d", "d"},
     true,
     {V::d(0x1.3333333333333p-3), V::d(0x1.8000000000000p+0)},
     ""},
    {"(f10.4)",
     {"  0.1     "},
     {"f"},
     true,
     {V::f(0x1.99999a0000000p-4)},
     ""},
    {"(f12.9)",
     {" 16777217.0"},
     {"f"},
     true,
     {V::f(0x1.0000000000000p+24)},
     ""},
    {"(i5)",
     {"   42"},
     {"i"},
     true,
     {V::i(42)},
     ""},
    {"(i5)",
     {"  -42"},
     {"i"},
     true,
     {V::i(-42)},
     ""},
    {"(i5)",
     {" 4 2 "},
     {"i"},
     true,
     {V::i(42)},
     ""},
    {"(i5)",
     {"     "},
     {"i"},
     true,
     {V::i(0)},
     ""},
    {"(i5)",
     {"  +7 "},
     {"i"},
     true,
     {V::i(7)},
     ""},
    {"(i5)",
     {"   - "},
     {"i"},
     true,
     {V::i(0)},
     ""},
    {"(i20)",
     {" -9000000000000000000"},
     {"l"},
     true,
     {V::i(-900000000000000000)},
     ""},
    {"(i4,5(1x,i2))",
     {"1998 1 2 3 4 5"},
     {"i", "I:5"},
     true,
     {V::i(1998), V::i(1), V::i(3), V::i(4), V::i(0), V::i(0)},
     ""},
    {"(i4,5(1x,i2))",
     {"1998  1  2"},
     {"i", "I:5"},
     true,
     {V::i(1998), V::i(1), V::i(2), V::i(0), V::i(0), V::i(0)},
     ""},
    {"(1X,A8,I4,3F10.4)",
     {" ALGO       3 918129.12-4346071.2   4561977"},
     {"s", "i", "D:3"},
     true,
     {V::s("ALGO"), V::i(3), V::d(0x1.c04e23d70a3d7p+19), V::d(-0x1.09435cccccccdp+22), V::d(0x1.c8329c779a6b5p+8)},
     ""},
    {"(a8,1x,a4)",
     {"ABCD"},
     {"s", "s"},
     true,
     {V::s("ABCD"), V::s("")},
     ""},
    {"(a4)",
     {"ABCDEFG"},
     {"s"},
     true,
     {V::s("ABCD")},
     ""},
    {"(a)",
     {"  all of it  "},
     {"s:0"},
     true,
     {V::s("  all of it")},
     ""},
    {"(a,a)",
     {"ABCDEFG"},
     {"s:3", "s:0"},
     true,
     {V::s("ABC"), V::s("DEFG")},
     ""},
    {"(2x,a4,2x,f6.2)",
     {"  ALGO  1.25"},
     {"s", "d"},
     true,
     {V::s("ALGO"), V::d(0x1.4000000000000p+0)},
     ""},
    {"(t7,a4,t1,a4)",
     {"ABCDEFGHIJ"},
     {"s", "s"},
     true,
     {V::s("GHIJ"), V::s("ABCD")},
     ""},
    {"(a4,tl2,a4)",
     {"ABCDEFGHIJ"},
     {"s", "s"},
     true,
     {V::s("ABCD"), V::s("CDEF")},
     ""},
    {"(a2,tr2,a2)",
     {"ABCDEFGHIJ"},
     {"s", "s"},
     true,
     {V::s("AB"), V::s("EF")},
     ""},
    {"(5x,i5,4i3,f8.4)",
     {"ymdh: 1998  1  2 12  0  0.5000"},
     {"i", "i", "i", "i", "i", "d"},
     true,
     {V::i(1998), V::i(1), V::i(2), V::i(12), V::i(0), V::d(0x1.0000000000000p-1)},
     ""},
    {"(1X,A3,1X,I2.2,1x,I3.3,1x,I5.5)",
     {" UTC 98:001:43200"},
     {"s", "i", "i", "i"},
     true,
     {V::s("UTC"), V::i(98), V::i(1), V::i(43200)},
     ""},
    {"(i4,/,i4)",
     {"  12", "  34"},
     {"i", "i"},
     true,
     {V::i(12), V::i(34)},
     ""},
    {"(i4)",
     {"   1", "   2", "   3"},
     {"i", "i", "i"},
     true,
     {V::i(1), V::i(2), V::i(3)},
     ""},
    {"(2i4)",
     {"   1   2", "   3   4"},
     {"I:3"},
     true,
     {V::i(1), V::i(2), V::i(3)},
     ""},
    {"(I4,2x,800(5(1X,1P,D23.16),:,/,6X))",
     {"   3.   1.0000000000000000D+00  2.0000000000000000D+00  3.0000000000000000D+00  4.0000000000000000D+00  5.0000000000000000D+00", "        6.0000000000000000D+00  7.0000000000000000D+00"},
     {"i", "D:7"},
     true,
     {V::i(3), V::d(0x1.0000000000000p+0), V::d(0x1.0000000000000p+1), V::d(0x1.8000000000000p+1), V::d(0x1.0000000000000p+2), V::d(0x1.4000000000000p+2), V::d(0x1.8000000000000p+2), V::d(0x1.c000000000000p+2)},
     ""},
    {"(10I2)",
     {" 1 2 3 4 5 6 7 8 9 10"},
     {"I:10"},
     true,
     {V::i(1), V::i(2), V::i(3), V::i(4), V::i(5), V::i(6), V::i(7), V::i(8), V::i(9), V::i(1)},
     ""},
    {"(3f10.4)",
     {"   1.0       2.0"},
     {"D:3"},
     true,
     {V::d(0x1.0000000000000p+0), V::d(0x1.0000000000000p+1), V::d(0x0.0p+0)},
     ""},
// </generated reader cases>
};

const ReaderCase kErrors[] = {
// <generated reader errors>
    {"(i5)",
     {"  4x2"},
     {"i"},
     false,
     {},
     "  4x2"},
    {"(i5)",
     {" 1.5 "},
     {"i"},
     false,
     {},
     " 1.5 "},
    {"(f8.2)",
     {"  abc   "},
     {"d"},
     false,
     {},
     "  abc   "},
    {"(f8.2)",
     {" 1.2.3  "},
     {"d"},
     false,
     {},
     " 1.2.3  "},
    {"(f8.2)",
     {"  1.5ee "},
     {"d"},
     false,
     {},
     "  1.5ee "},
    {"(f8.2)",
     {"  1.5e2x"},
     {"d"},
     false,
     {},
     "  1.5e2x"},
    {"(f8.2)",
     {"  1.5e  "},
     {"d"},
     false,
     {},
     "  1.5e  "},
    {"(2x,f6.1,f6.1)",
     {"    1.5  x.0"},
     {"d", "d"},
     false,
     {},
     " x.0"},
    {"(i12)",
     {" 99999999999"},
     {"i"},
     false,
     {},
     " 99999999999"},
    {"(i3,/,i3)",
     {" 12", "1 a"},
     {"i", "i"},
     false,
     {},
     "1 a"},
// </generated reader errors>
};

// Storage for the targets of one case, built from their codes.
struct Targets {
  std::deque<int> ints;
  std::deque<long long> longs;
  std::deque<double> doubles;
  std::deque<float> floats;
  std::deque<std::string> texts;
  std::deque<std::vector<int>> int_spans;
  std::deque<std::vector<double>> double_spans;
  std::vector<In> in;
  // Reads back what was stored, in the order of the targets.
  std::vector<std::function<void(std::vector<V>&)>> collect;

  explicit Targets(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      char k = code[0];
      std::size_t n = code.size() > 2 ? std::stoul(code.substr(2)) : 0;
      switch (k) {
        case 'i': {
          int& v = ints.emplace_back(-1);
          in.emplace_back(v);
          collect.push_back([&v](std::vector<V>& out) { out.push_back(V::i(v)); });
          break;
        }
        case 'l': {
          long long& v = longs.emplace_back(-1);
          in.emplace_back(v);
          collect.push_back([&v](std::vector<V>& out) { out.push_back(V::i(v)); });
          break;
        }
        case 'd': {
          double& v = doubles.emplace_back(-1);
          in.emplace_back(v);
          collect.push_back([&v](std::vector<V>& out) { out.push_back(V::d(v)); });
          break;
        }
        case 'f': {
          float& v = floats.emplace_back(-1);
          in.emplace_back(v);
          collect.push_back([&v](std::vector<V>& out) { out.push_back(V::f(v)); });
          break;
        }
        case 's': {
          std::string& v = texts.emplace_back(code.size() > 2 ? std::string(n, '?') : std::string());
          in.emplace_back(v);
          collect.push_back([&v](std::vector<V>& out) { out.push_back(V::s(v)); });
          break;
        }
        case 'I': {
          std::vector<int>& v = int_spans.emplace_back(n, -1);
          in.emplace_back(std::span<int>(v));
          collect.push_back([&v](std::vector<V>& out) {
            for (int x : v) out.push_back(V::i(x));
          });
          break;
        }
        case 'D': {
          std::vector<double>& v = double_spans.emplace_back(n, -1.0);
          in.emplace_back(std::span<double>(v));
          collect.push_back([&v](std::vector<V>& out) {
            for (double x : v) out.push_back(V::d(x));
          });
          break;
        }
      }
    }
  }
  std::vector<V> values() const {
    std::vector<V> out;
    for (const auto& c : collect) c(out);
    return out;
  }
};

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads a case through read_records, one line per record.
ReadResult read_case(const ReaderCase& c, Targets& t, int* lines_asked = nullptr) {
  std::size_t next = 0;
  int asked = 0;
  ReadResult r = klib::read_records(
      [&](std::string& line) {
        ++asked;
        if (next == c.records.size()) return false;
        line = c.records[next++];
        return true;
      },
      klib::Layout(c.layout), t.in);
  if (lines_asked) *lines_asked = asked;
  return r;
}

void expect_same_values(const std::vector<V>& got, const std::vector<V>& want, const char* layout) {
  ASSERT_EQ(got.size(), want.size()) << layout;
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(std::string("layout ") + layout + ", value " + std::to_string(k + 1));
    ASSERT_EQ(got[k].kind, want[k].kind);
    switch (want[k].kind) {
      case V::integer: EXPECT_EQ(got[k].iv, want[k].iv); break;
      // Bit for bit: the same double, and the same sign of zero.
      case V::real: EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].dv), std::bit_cast<std::uint64_t>(want[k].dv)); break;
      case V::single: EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k].fv), std::bit_cast<std::uint32_t>(want[k].fv)); break;
      // Fortran's text variables are blank-padded: compare without trailing blanks.
      case V::text: EXPECT_EQ(rtrim(got[k].sv), rtrim(want[k].sv)); break;
    }
  }
}

// The generated cases gfortran reads with the blanks of a field ignored (or
// a bare sign or exponent letter at its end taken as nothing) that hold a
// field cut here: by layout and the field's text.
bool cut_here(const ReaderCase& c) {
  static const std::set<std::pair<std::string, std::string>> cut = {
      {"(f8.2)", "1 2 3 4"}, {"(f8.2)", "-"}, {"(f8.3)", "1.5E -3"}, {"(f8.3)", "1.5e+"},
      {"(f8.3)", "15-"},     {"(i5)", "4 2"}, {"(i5)", "-"},
  };
  if (c.records.size() != 1) return false;
  const std::string& r = c.records[0];
  const std::size_t a = r.find_first_not_of(' ');
  if (a == std::string::npos) return false;
  return cut.contains({c.layout, r.substr(a, r.find_last_not_of(' ') - a + 1)});
}

TEST(RecordReader, ReadsAsTheFortranRunTime) {
  int cut = 0;
  for (const ReaderCase& c : kCases) {
    Targets t(c.targets);
    ReadResult r = read_case(c, t);
    if (cut_here(c)) {
      EXPECT_TRUE(r.cut) << c.layout << " '" << c.records[0] << "'";
      ++cut;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.layout << ": " << r.reason << " '" << r.field << "'";
    expect_same_values(t.values(), c.values, c.layout);
  }
  EXPECT_EQ(cut, 7);
}

TEST(RecordReader, SingleRecordReadsMatchWhenTheLayoutNeedsOneLine) {
  for (const ReaderCase& c : kCases) {
    if (c.records.size() != 1 || cut_here(c)) continue;
    Targets t(c.targets);
    ReadResult r = klib::read_rec(c.records[0], klib::Layout(c.layout), t.in);
    ASSERT_TRUE(r.ok()) << c.layout;
    expect_same_values(t.values(), c.values, c.layout);
  }
}

TEST(RecordReader, BadFieldsReturnTheFieldAndAReason) {
  for (const ReaderCase& c : kErrors) {
    ASSERT_FALSE(c.ok) << "gfortran read this without error: " << c.layout;
    Targets t(c.targets);
    ReadResult r;
    ASSERT_NO_THROW(r = read_case(c, t)) << c.layout;
    EXPECT_EQ(r.status, ReadResult::Status::error) << c.layout;
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(static_cast<bool>(r));
    // A cut field is named by its text without the blanks around it.
    const std::string_view f = c.field;
    const std::size_t a = std::min(f.find_first_not_of(' '), f.size());
    EXPECT_EQ(r.field, r.cut ? f.substr(a, f.find_last_not_of(' ') + 1 - a) : f) << c.layout;
    EXPECT_FALSE(r.reason.empty()) << c.layout;
  }
}

TEST(RecordReader, TextFieldsKeepTheirWidth) {
  std::string a, b, rest = "xyz", all;
  // Aw stores exactly w characters, blank-padded past the end of the record.
  ASSERT_TRUE(klib::read_rec("AB", "(a4,a3)", {a, b}));
  EXPECT_EQ(a, "AB  ");
  EXPECT_EQ(b, "   ");
  // A without width: the string's size, or the rest of the record.
  ASSERT_TRUE(klib::read_rec("ABCDEFGH  ", "(a2,a,a)", {a, rest, all}));
  EXPECT_EQ(a, "AB");
  EXPECT_EQ(rest, "CDE");
  EXPECT_EQ(all, "FGH  ");
}

TEST(RecordReader, ImpliedDecimalsAndScaleFactor) {
  const struct {
    const char* layout;
    const char* record;
    double want;
  } cases[] = {
      {"(f8.2)", "     150", 1.5},   {"(f8.2)", "150", 1.5},        {"(f8.0)", "150", 150.0},
      {"(2pf8.2)", "     150", 0.015}, {"(-2pf8.2)", "     150", 150.0}, {"(2pf8.2)", "  150e0 ", 1.5},
      {"(f8.3)", "  1.5-3 ", 0.0015}, {"(e10.3)", " 1.5d+02  ", 150.0},  {"(f10.2)", "   150    ", 1.5},
  };
  for (const auto& c : cases) {
    double v = -1;
    ASSERT_TRUE(klib::read_rec(c.record, c.layout, {v})) << c.layout << " '" << c.record << "'";
    EXPECT_DOUBLE_EQ(v, c.want) << c.layout << " '" << c.record << "'";
  }
}

TEST(RecordReader, LiteralsSkipTheirColumns) {
  int y = 0, m = 0, d = 0, h = 0;
  double s = 0;
  std::string zone;
  ASSERT_TRUE(klib::read_rec("ymdh: 1998 12 31 23 59.5", "('ymdh:',i5,3i3,f5.1)", {y, m, d, h, s}));
  EXPECT_EQ(y, 1998);
  EXPECT_EQ(m, 12);
  EXPECT_EQ(d, 31);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(s, 59.5);
  ASSERT_TRUE(klib::read_rec(" UTC 98:001:43200", "(1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5)", {zone, y, d, h}));
  EXPECT_EQ(zone, "UTC");
  EXPECT_EQ(y, 98);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(h, 43200);
}

TEST(RecordReader, ReadRecordsAsksOneLinePerRecord) {
  int asked = 0;
  // Three records: two "/" and the end of the layout.
  ReaderCase c{"(i2,/,i2,/,i2)", {" 1", " 2", " 3", " 4"}, {"i", "i", "i"}, true, {}, ""};
  Targets t(c.targets);
  ASSERT_TRUE(read_case(c, t, &asked).ok());
  EXPECT_EQ(asked, 3);
  expect_same_values(t.values(), {V::i(1), V::i(2), V::i(3)}, c.layout);

  // A layout with no items still reads (skips) one record.
  ReaderCase skip{"(a)", {"header"}, {}, true, {}, ""};
  Targets none(skip.targets);
  ASSERT_TRUE(read_case(skip, none, &asked).ok());
  EXPECT_EQ(asked, 1);
}

TEST(RecordReader, EndOfFileBeforeOrInsideARead) {
  ReaderCase empty{"(i4)", {}, {"i"}, true, {}, ""};
  Targets t1(empty.targets);
  EXPECT_TRUE(read_case(empty, t1).eof());

  // Out of lines in a later record: an error, not the end of the file.
  ReaderCase cut{"(i4,/,i4)", {"   1"}, {"i", "i"}, true, {}, ""};
  Targets t2(cut.targets);
  ReadResult r = read_case(cut, t2);
  EXPECT_EQ(r.status, ReadResult::Status::error);
  EXPECT_FALSE(r.reason.empty());

  ReaderCase reversion{"(i4)", {"   1"}, {"i", "i"}, true, {}, ""};
  Targets t3(reversion.targets);
  EXPECT_EQ(read_case(reversion, t3).status, ReadResult::Status::error);
}

TEST(RecordReader, ValuesOutOfRangeAreErrors) {
  // A real too large for a double is an error (the Fortran run time would
  // read it as infinity); one too small reads as zero.
  double d = -1;
  ReadResult r = klib::read_rec("   1e999", "(f8.2)", {d});
  EXPECT_EQ(r.status, ReadResult::Status::error);
  EXPECT_EQ(r.field, "   1e999");
  ASSERT_TRUE(klib::read_rec("  1e-999", "(f8.2)", {d}));
  EXPECT_EQ(d, 0.0);
  float f = -1;
  EXPECT_EQ(klib::read_rec("   1e100", "(f8.2)", {f}).status, ReadResult::Status::error);
  long long l = 0;
  EXPECT_EQ(klib::read_rec("99999999999999999999", "(i20)", {l}).status, ReadResult::Status::error);
  ASSERT_TRUE(klib::read_rec("-9223372036854775808", "(i20)", {l}));
  EXPECT_EQ(l, std::numeric_limits<long long>::min());
}

TEST(RecordReader, MismatchedTargetsAreErrorsNotExceptions) {
  int i = 0;
  double d = 0;
  std::string s;
  EXPECT_EQ(klib::read_rec("  1.5", "(f5.1)", {i}).status, ReadResult::Status::error);
  EXPECT_EQ(klib::read_rec("  abc", "(i5)", {s}).status, ReadResult::Status::error);
  EXPECT_EQ(klib::read_rec("  abc", "(a5)", {d}).status, ReadResult::Status::error);
  // A text descriptor for a numeric target is refused before the target is
  // touched, with or without a width.
  d = 2.5;
  ReadResult ra = klib::read_rec("  abc", "(a)", {d});
  EXPECT_EQ(ra.status, ReadResult::Status::error);
  EXPECT_EQ(ra.field, "  abc");
  EXPECT_EQ(ra.reason, "the field of columns 1-5 has an A edit descriptor for a numeric target");
  EXPECT_EQ(d, 2.5);
  std::vector<int> v(2, 9);
  EXPECT_EQ(klib::read_rec("1234", "(i2,a2)", {std::span<int>(v)}).field, "34");
  EXPECT_EQ(v[1], 9);
  EXPECT_EQ(klib::read_rec("  abc", "('x')", {d}).status, ReadResult::Status::error);
  // An integer field into a real target keeps its value.
  ASSERT_TRUE(klib::read_rec("   42", "(i5)", {d}));
  EXPECT_EQ(d, 42.0);
}

}  // namespace

// A layout whose skipped columns beside its numbers are blank by design: a
// number that crosses the edge of its field into such a column has been cut
// and the read fails, naming the column; the default layout passes the
// column over and reads the field alone (as the Fortran run time does,
// which gives 5e-6 for the first record below).
TEST(RecordReader, NumbersCutByASkippedColumn) {
  const char* row = "(I4,'. ',5(1X,D23.16))";
  using klib::SkippedColumns;
  // What the layout reads: a row number and values; values; a number, a
  // letter and a number; two words and a number; a word, a letter and a
  // number; a count; a date and time (five integers, then the seconds, the
  // value compared).
  enum class Reads { row, values, number_letter, words, words_letter, count, date };
  struct Case {
    const char* what;
    const char* layout;
    std::string record;
    bool ok;
    double first;            // the first value read, when ok
    const char* reason;      // part of the reason, when not
    const char* field;       // the text named
    Reads reads = Reads::row;
    SkippedColumns skipped = SkippedColumns::blank_beside_numbers;
  } cases[] = {
      {"the value written from the blank column", row, "   1. 2.5000000000000001D-05", false, 0,
       "a number begins in column 7, which the layout skips, and runs on into the field of columns 8-30",
       "2.5000000000000001D-05"},
      {"a sign in the blank column", row, "   1. -3.0000000000000000D-05", false, 0, "begins in column 7",
       "-3.0000000000000000D-05"},
      {"a value one column late runs into the next blank", row,
       "   1.    2.5000000000000001D-05 1.0000000000000000D+00", false, 0,
       "the number of columns 8-30 runs on into column 31, which the layout skips", "2.5000000000000001D-05"},
      {"a value that runs past the record's last field", "(I4,'. ',1(1X,D23.16))",
       "   1.    2.5000000000000001D-05", false, 0, "runs on into column 31", "2.5000000000000001D-05"},
      {"values of 23 columns each, blanks between", row,
       "   1.  -2.5000000000000001D-05 -1.0000000000000000D+00", true, -2.5000000000000001e-05, "", ""},
      {"the layout's own literal beside the row number", row, "  12.  2.5000000000000001D-05", true,
       2.5000000000000001e-05, "", ""},
      // A character that stands wholly in a blank column: its field would
      // read as 0 (a blank field), or without it.
      {"a number wholly in the blank column before a blank field", row, "   2. 7", false, 0,
       "a character stands in column 7, which the layout keeps blank, and the field of columns 8-30 beside it is "
       "blank: a value one column off its field",
       "7"},
      {"a lone digit in the blank column before a value", row, "   1. 5                    2.0", false, 0,
       "a character stands in column 7", "5"},
      {"a letter stuck to the end of a number", "(F9.6,1X,A1,I3)", "30.123456W 105", false, 0,
       "a character stands in column 10, which the layout keeps blank beside the field of columns 1-9", "30.123456W",
       Reads::number_letter},
      {"a letter one column before its one-column field", "(F9.6,1X,A1,I3)", "30.12345 W 105", false, 0,
       "a character stands in column 10", "W", Reads::number_letter},
      {"text beside text is not looked at", "(A2,1X,A2,1X,F4.1)", "abcde 40.5", true, 40.5, "", "", Reads::words},
      {"nor text beside a letter", "(A2,1X,A1,I2)", "abcN40", true, 0, "", "", Reads::words_letter},
      // Only a digit, a sign, a point or a letter stands off its field:
      // punctuation in a blank column passes, as the column is passed over
      // (a tab before a field moves the columns after it: TabsInRecords).
      {"a sign alone in the blank column before a blank field", "(F4.1,1X,F4.1)", " 2. +", false, 0,
       "a character stands in column 5, which the layout keeps blank beside the field of columns 1-4", "+",
       Reads::values},
      {"a point alone there", "(F4.1,1X,F4.1)", " 2. .", false, 0, "a character stands in column 5", ".",
       Reads::values},
      {"a letter after a count", "(I5)", "    3sites", false, 0,
       "a character stands in column 6, which the layout keeps blank beside the field of columns 1-5", "3sites",
       Reads::count, SkippedColumns::blank_after_numbers},
      {"a date and time written with slashes and colons", "(I4,4(1X,I2),1X,F2.0)", "2003/ 1/ 1 12:15:50", true, 50,
       "", "", Reads::date},
      {"a comma between two values", "(1X,E22.14,1X,E12.6)", " -4.685480368952220E+06, 3.99815E-04", true,
       -4685480.36895222, "", "", Reads::values},
      {"a comma right after a value", "(9X,F12.7,1X,F11.7)", "ABCD_GPS  242.8765432, 34.1234567", true,
       242.8765432, "", "", Reads::values},
      {"a comment's brace after a count", "(I5)", "    1{number of series", true, 1, "", "", Reads::count,
       SkippedColumns::blank_after_numbers},
      {"a tab after a count", "(I5)", "    3\tsites", true, 3, "", "", Reads::count,
       SkippedColumns::blank_after_numbers},
      {"a less-than, a colon and a slash beside values", "(1X,F3.0,1X,F3.0)", "<  1: 22/", true, 1, "", "",
       Reads::values},
      // Only the column after a number: the one before may hold a code.
      {"a code right before a value filling its field", "(1X,E22.14,1X,E12.6)",
       "2-4.685480368952220E+06  3.99815E-04", true, -4685480.36895222, "", "", Reads::values,
       SkippedColumns::blank_after_numbers},
      {"the same line when both columns are blank by design", "(1X,E22.14,1X,E12.6)",
       "2-4.685480368952220E+06  3.99815E-04", false, 0, "a number begins in column 1", "2-4.685480368952220E+06",
       Reads::values},
      {"a value that runs on past its field into the blank after it", "(1X,E22.14,1X,E12.6)",
       "2  -.468548036895222E+07.399815E-03", false, 0,
       "the number of columns 2-23 runs on into column 24, which the layout skips", "-.468548036895222E+07.399815E-03",
       Reads::values, SkippedColumns::blank_after_numbers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int n = 0;
    double v[2] = {0, 0};
    std::string letter(1, ' '), word1(2, ' '), word2(2, ' ');
    const In row_items[] = {In(n), In(std::span<double>(v, 2))};
    const In value_items[] = {In(std::span<double>(v, 2))};
    const In number_letter_items[] = {In(v[0]), In(letter), In(n)};
    const In word_items[] = {In(word1), In(word2), In(v[0])};
    const In word_letter_items[] = {In(word1), In(letter), In(n)};
    const In count_items[] = {In(n)};
    int date[5] = {};
    const In date_items[] = {In(std::span<int>(date)), In(v[0])};
    std::span<const In> items;
    switch (c.reads) {
      case Reads::row: items = row_items; break;
      case Reads::values: items = value_items; break;
      case Reads::number_letter: items = number_letter_items; break;
      case Reads::words: items = word_items; break;
      case Reads::words_letter: items = word_letter_items; break;
      case Reads::count: items = count_items; break;
      case Reads::date: items = date_items; break;
    }
    const klib::Layout blank(c.layout, c.skipped);
    const ReadResult r = klib::read_rec(c.record, blank, items);
    ASSERT_EQ(r.ok(), c.ok) << r.reason;
    if (c.ok) {
      EXPECT_EQ(c.reads == Reads::count ? n : v[0], c.first);
      continue;
    }
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(r.field, c.field);
  }
  // The default passes the column over.
  int n = 0;
  double v = 0;
  ASSERT_TRUE(klib::read_rec("   1. 2.5000000000000001D-05", "(I4,'. ',5(1X,D23.16))", {n, v}));
  EXPECT_DOUBLE_EQ(v, 5.000000000000001e-06);
}

// A tab stands for blanks the reader cannot count: every column after it is
// moved. A tab before a field the layout reads (in a column it skips or
// among a field's characters), in any layout, fails the read naming the
// tab's column and the field after it; `cut` is set where the record reads
// otherwise, so that a reader that passes over lines that do not read stops
// on it. A tab among the characters of a field that reads (a name) fails
// alike. A tab after the last field read (a comment after a count) passes.
TEST(RecordReader, TabsInRecords) {
  using klib::SkippedColumns;
  const SkippedColumns blank = SkippedColumns::blank_beside_numbers, passed = SkippedColumns::passed_over;
  struct Case {
    const char* what;
    const char* layout;
    SkippedColumns skipped;
    std::string record;
    const char* reason;  // empty: reads
    const char* field;
    bool cut = true;
  } cases[] = {
      // A station line whose number and name a tab parts: read by columns,
      // its name loses its first letter ("BCD").
      {"a tab before a name", "(I4,2X,A4,1X,F6.1)", blank, "   1\tABCD  12.5",
       "a tab stands in column 5, before the field of columns 7-10: a tab moves every column after it", "1^IABCD"},
      {"the same where the layout passes its skipped columns over", "(I4,2X,A4,1X,F6.1)", passed,
       "   1\tABCD  12.5", "a tab stands in column 5, before the field of columns 7-10", "1^IABCD"},
      {"a tab between two values", "(F4.1,1X,F4.1)", blank, " 2.5\t 3.5",
       "a tab stands in column 5, before the field of columns 6-9", "2.5^I 3.5"},
      {"a tab among a name's characters", "(A8,F6.1)", passed, "ABCD\tGPS  12.5",
       "a tab stands in column 5, among the characters of the field of columns 1-8", "ABCD^IGPS"},
      // The line ends before the field: read by columns, it would be blank
      // (zero).
      {"a tab before a field past the line's end", "(A4,6X,F5.1)", passed, "ABCD\t1.5",
       "a tab stands in column 5, before the field of columns 11-15", "ABCD^I1.5"},
      // The field after the tab does not read: the tab is named, and the
      // read is as cut as the field's.
      {"a field after a tab that does not read", "(I4,2X,I4)", passed, "   1\tAB   7",
       "a tab stands in column 5, before the field of columns 7-10", "1^IAB", false},
      {"a number field holding a tab", "(I4,2X,I4)", blank, "   1  \t7 ",
       "a tab stands in column 7, among the characters of the field of columns 7-10", "1  ^I7", false},
      // After the last field read.
      {"a tab after a count", "(I5)", SkippedColumns::blank_after_numbers, "    3\tsites", "", ""},
      {"a tab after the last value", "(F4.1,1X,F4.1)", blank, " 2.5  3.5\t# moved", "", ""},
      {"a tab after the last field, text", "(I4,1X,A8)", passed, "   1 ABCD_GPS\tsite", "", ""},
      // A tab inside a text field that reads: the name would hold it.
      {"a tab inside the last field, text", "(I4,1X,A8)", passed, "   1 ABCD\tGPS",
       "a tab stands in column 10, among the characters of the field of columns 6-13", "ABCD^IGPS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double v[2] = {0, 0};
    int n[2] = {0, 0};
    std::string text(8, ' ');
    const std::string_view l = c.layout;
    std::vector<In> items;
    if (l.starts_with("(I4,2X,A4") || l.starts_with("(A8") || l.starts_with("(A4") || l.starts_with("(I4,1X,A8")) {
      if (l[1] == 'I') items.emplace_back(n[0]);
      items.emplace_back(text);
      if (l.find('F') != std::string_view::npos) items.emplace_back(v[0]);
    } else if (l.starts_with("(I")) {
      items = {In(std::span<int>(n, l == "(I5)" ? 1 : 2))};
    } else {
      items = {In(std::span<double>(v, 2))};
    }
    const ReadResult r = klib::read_rec(c.record, klib::Layout(c.layout, c.skipped), items);
    if (*c.reason == '\0') {
      EXPECT_TRUE(r.ok()) << r.reason;
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.cut, c.cut);
  }
  // In the second record of a record group, the columns from its first.
  std::deque<std::string> lines = {"   1  12.5", "   2\t 7.5"};
  int a = 0, b = 0;
  double x = 0, y = 0;
  const In items[] = {In(a), In(x), In(b), In(y)};
  const ReadResult r = klib::read_records(
      [&](std::string& line) {
        if (lines.empty()) return false;
        line = lines.front();
        lines.pop_front();
        return true;
      },
      klib::Layout("(I4,1X,F5.1,/,I4,1X,F5.1)", blank), items);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.reason.find("a tab stands in column 5, before the field of columns 6-10"), std::string::npos)
      << r.reason;
  // A reader that passes over lines that do not read stops on one that
  // reads but for a tab.
  EXPECT_EQ(testsupport::stop_message([&] {
              int k = 0;
              double z = 0;
              klib::read_rec_uncut("   1\t 2.5", "(I4,2X,F5.1)", {In(k), In(z)}, "x.dat", 3);
            }),
            " error reading x.dat at line 3: a tab stands in column 5, before the field of columns 7-11: a tab moves "
            "every column after it, and the line is read by its columns: '1^I 2.5'");
}

// A numeric field holds one number: characters split by blanks (a value one
// column off its field, glued onto its neighbour's), or a bare sign or
// exponent letter at its end (the sign of the next field's value, one column
// early), cut it; the read fails naming the field's columns. Blanks before
// and after the number, a blank field and a point alone read as before, and
// text that is no number with its blanks ignored is not a number, as before.
TEST(RecordReader, FieldsHoldOneNumber) {
  struct Case {
    const char* what;
    const char* layout;
    const char* record;
    const char* reason;  // empty: reads, as `value` in the last field
    const char* field;
    double value = 0;
  } cases[] = {
      {"an I field split", "(I5)", " 1 23", "the field of columns 1-5 holds characters split by blanks: it is cut",
       "1 23"},
      {"seconds one column late into the height", "(F9.6,F13.5)", " 30.12345" "6  1650.12345",
       "the field of columns 10-22 holds characters split by blanks: it is cut", "6  1650.12345"},
      {"a code one column late into an E field", "(E22.14)", "2 3.96123487650000E+06",
       "the field of columns 1-22 holds characters split by blanks: it is cut", "2 3.96123487650000E+06"},
      {"a blank before the exponent of a D field", "(2X,D12.4)", "    1.5000D 03",
       "the field of columns 3-14 holds characters split by blanks: it is cut", "1.5000D 03"},
      {"a G field split", "(G8.2)", "  2 0.01", "the field of columns 1-8 holds characters split by blanks", "2 0.01"},
      {"a trailing bare sign", "(F11.3,F7.3)", "918129.382-12.345",
       "the field of columns 1-11 ends in a sign with no digits after it: it is cut", "918129.382-"},
      {"a sign alone in an I field", "(I3)", " - ", "the field of columns 1-3 ends in a sign", "-"},
      {"a sign alone in an F field", "(F7.0)", "   -   ", "ends in a sign with no digits after it", "-"},
      {"an exponent letter and a sign", "(E8.1)", "  1.5E+ ", "ends in a sign with no digits after it", "1.5E+"},
      {"a bare exponent letter", "(E8.1)", "   1.5E ",
       "the field of columns 1-8 ends in an exponent letter with no digits after it: it is cut", "1.5E"},
      {"a bare D", "(F4.0)", "1.5d", "ends in an exponent letter", "1.5d"},
      {"leading and trailing blanks", "(F8.2)", "  1.5   ", "", "", 1.5},
      {"an I field with trailing blanks", "(I5)", " 12  ", "", "", 12},
      {"a blank field", "(F6.1)", "      ", "", "", 0},
      {"a blank field after a number", "(F4.1,F6.1)", " 2.5", "", "", 0},
      {"a point alone", "(F5.0)", "  .  ", "", "", 0},
      {"a number with its exponent", "(E12.4)", " -1.2345E-03", "", "", -1.2345e-3},
      {"words split by blanks are not a number", "(F8.2)", " ab  cd ", "the field of columns 1-8 is not a number",
       "ab  cd"},
      // Any other field that does not read names its columns too.
      {"letters in an I field (a date one column late)", "(3X,I2)", "   N0",
       "the field of columns 4-5 is not an integer", "N0"},
      {"a value out of range", "(2X,E8.1)", "  1.0E999", "the field of columns 3-10 holds a number out of range",
       "1.0E999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double v[2] = {-7, -7};
    int n = -7;
    const klib::Layout layout(c.layout);
    const bool two = std::string_view(c.layout).find(",F") != std::string_view::npos;
    const bool integer = c.layout[1] == 'I';
    const In one[] = {In(v[0])};
    const In both[] = {In(v[0]), In(v[1])};
    const In whole[] = {In(n)};
    const ReadResult r = klib::read_rec(c.record, layout, integer ? std::span<const In>(whole)
                                                                  : two ? std::span<const In>(both) : one);
    if (*c.reason == '\0') {
      ASSERT_TRUE(r.ok()) << r.reason;
      EXPECT_EQ(integer ? n : v[two ? 1 : 0], c.value);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(r.cut, r.reason.find("cut") != std::string::npos);
    if (r.cut) {
      EXPECT_EQ(r.field, c.field);
    }
  }
  // Text fields and free format are not concerned.
  std::string text(5, ' ');
  ASSERT_TRUE(klib::read_rec("1 2 3", "(A5)", {text}));
  EXPECT_EQ(text, "1 2 3");
  double a = 0, b = 0;
  ASSERT_TRUE(klib::read_free("1 2", {a, b}));
  EXPECT_EQ(b, 2.0);
}
