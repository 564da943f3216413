// Free-format output and input. The expected output strings were produced by
// a Fortran compiler's list-directed WRITE of the same items (REAL(8) for the
// reals, default or 8-byte integers), and the read cases follow what its
// list-directed READ gives for the same text.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/record.hpp"

namespace {

using klib::format_free;
using klib::In;
using klib::ReadResult;

// ------------------------------------------------------------------ output

struct OutCase {
  // Streamed into the failure message, since the loop over the table would otherwise not tell
  // which row went wrong.
  const char* what;
  // The rows use lambdas without captures, which convert to this plain pointer. The formatting
  // therefore runs inside the test body, not while the table is being initialised, and kNaN and
  // kInf can still be named because they have static storage.
  std::string (*make)();
  // Compared character for character, so leading and trailing blanks in these literals are part of
  // the expectation and must survive any reformatting.
  const char* expected;
};

// NaN compares unequal even to itself, so it can be checked here through its printed text but not
// by comparing values.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The strings pin the column widths. An integer takes 12 columns if its value fits 32 bits and 21
// otherwise: in the 64-bit minimum row the first item takes 21 and the 7 after it 12. A real takes
// 26 with 17 significant digits; 1.5 is 3 blanks, 18 characters and 5 blanks where an exponent
// would stand. Nonzero magnitudes from 0.1 to below 1e17 stay in fixed form. Text gets one blank
// at the start of the record or after a number, and none after another text.
const OutCase kOutCases[] = {
    {"one integer", [] { return format_free({5}); }, "           5"},
    {"integers", [] { return format_free({5, -7, 123456789}); }, "           5          -7   123456789"},
    {"32-bit limits", [] { return format_free({2147483647, -2147483647LL - 1}); }, "  2147483647 -2147483648"},
    {"beyond 32 bits", [] { return format_free({2147483648LL, -2147483649LL}); },
     "           2147483648          -2147483649"},
    {"64-bit minimum", [] { return format_free({-9223372036854775807LL - 1, 7}); },
     " -9223372036854775808           7"},
    {"plus and minus", [] { return format_free({1.5, -1.5}); },
     "   1.5000000000000000       -1.5000000000000000     "},
    {"zero and negative zero", [] { return format_free({0.0, -0.0}); },
     "   0.0000000000000000       -0.0000000000000000     "},
    {"below 0.1 goes to E", [] { return format_free({0.1, 1.0e-2, 0.099999999}); },
     "  0.10000000000000001        1.0000000000000000E-002   9.9999999000000006E-002"},
    {"1e17 goes to E", [] { return format_free({1.0e15, 1.0e16, 1.0e17}); },
     "   1000000000000000.0        10000000000000000.        1.0000000000000000E+017"},
    {"largest fixed", [] { return format_free({99999999999999984.0}); }, "   99999999999999984.     "},
    {"three-digit exponents", [] { return format_free({1.0e-300, 1.0e300, 4.9406564584124654e-324}); },
     "   1.0000000000000000E-300   1.0000000000000001E+300   4.9406564584124654E-324"},
    {"negative values", [] { return format_free({123.456, -123456.789, -1.0e-5}); },
     "   123.45600000000000       -123456.78900000000       -1.0000000000000001E-005"},
    {"extremes",
     [] { return format_free({std::numeric_limits<double>::max(), -std::numeric_limits<double>::min()}); },
     "   1.7976931348623157E+308  -2.2250738585072014E-308"},
    {"seventeen digits", [] { return format_free({1.0 / 3.0, 2.0 / 3.0, 0.1 + 0.2}); },
     "  0.33333333333333331       0.66666666666666663       0.30000000000000004     "},
    {"mixed magnitudes", [] { return format_free({0.5, std::ldexp(1.0, 60), 12345678901.0}); },
     "  0.50000000000000000        1.1529215046068470E+018   12345678901.000000     "},
    {"rounding to 17 digits", [] { return format_free({9.8765432109876543e-1, 0.999999999999999999}); },
     "  0.98765432109876539        1.0000000000000000     "},
    {"text", [] { return format_free({"abc"}); }, " abc"},
    {"texts run together", [] { return format_free({"abc", "def"}); }, " abcdef"},
    {"text then integer", [] { return format_free({"abc", 5}); }, " abc           5"},
    {"integer then text", [] { return format_free({5, "abc"}); }, "           5 abc"},
    {"text then real", [] { return format_free({"abc", 1.5}); }, " abc   1.5000000000000000     "},
    {"real then text", [] { return format_free({1.5, "abc"}); }, "   1.5000000000000000      abc"},
    {"alternating", [] { return format_free({"x", 5, "y", 6}); }, " x           5 y           6"},
    {"message with values", [] { return format_free({" Wrong semi and finv! ", 6378137.0, 298.257}); },
     "  Wrong semi and finv!    6378137.0000000000        298.25700000000001     "},
    {"all kinds", [] { return format_free({1, "a", "b", 2, 2.0, "c"}); },
     "           1 ab           2   2.0000000000000000      c"},
    {"not a number", [] { return format_free({kNaN, 1}); }, "                       NaN           1"},
    {"infinities", [] { return format_free({kInf, -kInf, "a", kNaN}); },
     "                  Infinity                 -Infinity a                       NaN"},
    {"float printed as its double", [] { return format_free({1.1f}); }, "   1.1000000238418579     "},
    {"real between integers", [] { return format_free({5, 1.5, -2}); },
     "           5   1.5000000000000000               -2"},
    {"empty text", [] { return format_free({""}); }, " "},
    {"no items", [] { return format_free({}); }, " "},
    {"std::string item", [] { return format_free({std::string("GETPRI: unknown comode = "), 7}); },
     " GETPRI: unknown comode =            7"},
};

TEST(FormatFree, MatchesListDirectedOutput) {
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all
  // differing rows.
  for (const OutCase& c : kOutCases) EXPECT_EQ(c.make(), c.expected) << c.what;
}

TEST(WriteFree, WritesOneRecordWithLineEnd) {
  std::ostringstream os;
  // The text brings its own blank and the record adds one in front, hence two before "sites:". The
  // 12 then fills a 12-column field, ten blanks and two digits.
  klib::write_free(os, {" sites:", 12});
  klib::write_free(os, {2.5});
  // The five blanks that close a fixed-form real stay in front of the line end; they are not
  // trimmed.
  EXPECT_EQ(os.str(), "  sites:          12\n   2.5000000000000000     \n");
}

// ------------------------------------------------------------------- input

TEST(ReadFree, RealForms) {
  struct Case {
    const char* text;
    // Expected values, compared exactly below: the text has to convert to the very double that the
    // compiler makes of the literal.
    double a, b;
  };
  // Most rows vary one spelling of a number or separator. In "1.5-3" the sign after the digits
  // starts the exponent, giving 1.5e-3. "3 4 5 6" passes with two values left over because no word
  // there holds a comma; CommaInsideAWord has the rows where a surplus value is an error.
  const Case cases[] = {
      {"1.5d-3 1.5D3", 1.5e-3, 1.5e3},
      {"1.5e3 1.5E-3", 1.5e3, 1.5e-3},
      {"1.5-3 1.5+3", 1.5e-3, 1.5e3},  // exponent without its letter
      {"1.5q3 2", 1.5e3, 2.0},
      {".5 5.", 0.5, 5.0},
      {"-.5e-2 +7", -0.5e-2, 7.0},
      {"1.0D+00, 2", 1.0, 2.0},
      {"  1\t2   ", 1.0, 2.0},
      {"1,2", 1.0, 2.0},
      {"3 4 5 6", 3.0, 4.0},  // what is left on the line is not read
      {"0.1 -0.0", 0.1, -0.0},
      {"1e-400 4.9e-324", 0.0, 4.9406564584124654e-324},  // below the range: zero
      {"1 2\r", 1.0, 2.0},
  };
  for (const Case& c : cases) {
    // -99 occurs in no row, so a target that was never written shows up as a mismatch.
    double a = -99, b = -99;
    std::size_t n = 0;
    // The braces build a list of targets that refer to a and b, and the read stores through them.
    // The optional last argument receives the number of items passed.
    ReadResult r = klib::read_free(c.text, {a, b}, &n);
    // ASSERT leaves the whole test at the first failed read, as comparing the targets afterwards
    // would only add misleading failures.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.reason;
    EXPECT_EQ(n, 2u) << c.text;
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
    // -0.0 == 0.0 is true, so the comparison above cannot tell whether the sign of "-0.0" was
    // kept. Only the sign bit shows it.
    EXPECT_EQ(std::signbit(b), std::signbit(c.b)) << c.text;
  }
}

TEST(ReadFree, FloatTargetRoundsOnce) {
  // The 7 is a marker for the refused read further down: a target that had been set to infinity or
  // zero would no longer hold it.
  float f = 0, big = 7;
  ASSERT_TRUE(klib::read_free("1.1", {f}));
  // Compared with the float literal: 1.1f differs from the double 1.1, so the value must have been
  // rounded to float precision.
  EXPECT_EQ(f, 1.1f);
  // Beyond the range of a float: refused, the target keeps its value.
  const ReadResult r = klib::read_free("1e39", {big});
  // 1e39 is an ordinary double but lies above the largest float, about 3.4e38. The range check
  // thus depends on the type of the target, not on the text alone.
  EXPECT_EQ(r.reason, "not a finite number for item 1");
  EXPECT_EQ(big, 7.0f);
}

TEST(ReadFree, Integers) {
  int a = -99;
  long long b = -99;
  // Targets of different widths may share one list. The 64-bit minimum has a magnitude one above
  // the maximum, so converting the digits first and negating afterwards would overflow.
  ASSERT_TRUE(klib::read_free("+5 -9223372036854775808", {a, b}));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, std::numeric_limits<long long>::min());
  // The same target stands twice on purpose. Values are stored in list order, so the second one is
  // what remains. Leading zeros as in "007" are accepted.
  ASSERT_TRUE(klib::read_free("007, -2147483648", {a, a}));
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is not
  // part of a C++ literal.
  EXPECT_EQ(a, -2147483647 - 1);
}

// Nulls, repeat counts and "/": the values that are not given keep what the
// targets held (-99 here).
TEST(ReadFree, NullsRepeatsAndSlash) {
  struct Case {
    const char* text;
    std::vector<int> expected;
    // Counts items passed, nulls included, not values stored: "2* 5" gives 3 although one target
    // changes. A comma after the last value adds nothing, so "1,2," gives 2, while ",," gives 2
    // because each comma there closes a null.
    std::size_t consumed;
  };
  const Case cases[] = {
      {"1 2 3", {1, 2, 3}, 3},
      {"2*3 4", {3, 3, 4}, 3},
      {"3*7", {7, 7, 7}, 3},
      {"2* 5", {-99, -99, 5}, 3},  // r* alone: r null values
      {"2*,5", {-99, -99, 5}, 3},
      {"2*1 , 4", {1, 1, 4}, 3},  // the comma separates, it is no null
      {"1*5 1*6", {5, 6, -99}, 2},
      {"5*1", {1, 1, 1}, 3},  // a repeat longer than the list
      {",,", {-99, -99, -99}, 2},
      {", 7", {-99, 7, -99}, 2},
      {"1 , , 2", {1, -99, 2}, 3},
      {"1,,,", {1, -99, -99}, 3},
      {"1,2,", {1, 2, -99}, 2},
      {"5/ 6", {5, -99, -99}, 1},
      {"5 /6", {5, -99, -99}, 1},
      {"1/2", {1, -99, -99}, 1},
      {"1,/", {1, -99, -99}, 1},
      {"/", {-99, -99, -99}, 0},
      {"2*/ 3", {-99, -99, -99}, 2},
      {"", {-99, -99, -99}, 0},
      {"   ", {-99, -99, -99}, 0},
      {"4", {4, -99, -99}, 1},  // the text ends: not an error
  };
  for (const Case& c : cases) {
    int v[3] = {-99, -99, -99};
    // Starts at 99 so that the rows expecting 0 prove the count is written even when no item is
    // reached.
    std::size_t n = 99;
    ReadResult r = klib::read_free(c.text, {v[0], v[1], v[2]}, &n);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.reason;
    EXPECT_EQ(std::vector<int>(v, v + 3), c.expected) << c.text;
    EXPECT_EQ(n, c.consumed) << c.text;
  }
}

TEST(ReadFree, Text) {
  struct Case {
    const char* text;
    const char* a;
    const char* b;
  };
  // Quotes group characters only where they open a value, and a doubled quote inside stands for
  // one: "d""e" reads as d"e. A star is a repeat mark only after a count of digits, so "a*b" and
  // "*b" remain plain text. Digits read into a string keep their spelling.
  const Case cases[] = {
      {"abc def", "abc", "def"},
      {"'ab c' \"d\"\"e\"", "ab c", "d\"e"},
      {"'it''s' x", "it's", "x"},
      {"abc,def", "abc", "def"},
      {"2*xy", "xy", "xy"},
      {"2*'q r'", "q r", "q r"},
      {"123 4.5", "123", "4.5"},
      {"ab'c d", "ab'c", "d"},  // a quote inside unquoted text is kept
      {"a*b c", "a*b", "c"},
      {"*b c", "*b", "c"},
      {"\"a,b/c\" d", "a,b/c", "d"},
      {"'' x", "", "x"},
      {"'ab',cd", "ab", "cd"},
      {"X-Pole__ 1.5", "X-Pole__", "1.5"},
  };
  for (const Case& c : cases) {
    // The marker also separates an empty value from a null one: '' has to replace "@" with an
    // empty string, whereas an item that is not given leaves "@" in place.
    std::string a = "@", b = "@";
    ReadResult r = klib::read_free(c.text, {a, b});
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.reason;
    EXPECT_EQ(a, c.a) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }
  // Unquoted text stops at "/", which ends the read.
  std::string a = "@", b = "@";
  ASSERT_TRUE(klib::read_free("abc/def ghi", {a, b}));
  EXPECT_EQ(a, "abc");
  EXPECT_EQ(b, "@");
}

TEST(ReadFree, MixedItemsAndSpans) {
  // A value, a word and a span, as an entry line is read (the values fit
  // the items: a comma inside a word separates two of them).
  double sig = 0;
  std::string name;
  double xyz[3] = {0, 0, 0};
  int flags[4] = {9, 9, 9, 9};
  std::size_t n = 0;
  // Spans are filled element by element as if their elements were listed singly. 2.5 and GSI0001
  // go to the first two items, the three reals to xyz, 2*1 to flags[0] and flags[1], the empty
  // place between the commas to flags[2], and 4 to flags[3].
  ASSERT_TRUE(klib::read_free("2.5 GSI0001 1d3,2d3 3d3 2*1,,4", {sig, name, std::span<double>(xyz), std::span<int>(flags)},
                              &n));
  EXPECT_EQ(sig, 2.5);
  EXPECT_EQ(name, "GSI0001");
  EXPECT_EQ(xyz[0], 1000.0);
  EXPECT_EQ(xyz[1], 2000.0);
  EXPECT_EQ(xyz[2], 3000.0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 9);  // null
  EXPECT_EQ(flags[3], 4);
  // One value, one word, three reals and four flags: the null element counts as well.
  EXPECT_EQ(n, 9u);

  // The span version of the call.
  const In targets[] = {In(sig), In(name)};
  ASSERT_TRUE(klib::read_free("7 x", std::span<const In>(targets)));
  EXPECT_EQ(sig, 7.0);
  // The string is replaced as a whole; nothing of the longer "GSI0001" stays behind.
  EXPECT_EQ(name, "x");
}

// A value that does not convert stops the read with the field and a reason;
// the items before it are set, the others keep their values.
TEST(ReadFree, Errors) {
  struct Case {
    const char* text;
    // Chooses int targets when true and double targets when false, since the same text can be
    // valid for one and not for the other: "1.5 2" fails only as integers.
    bool integers;
    const char* field;
    const char* reason;
    // Number of items completed before the bad one, so it is one less than the item number named
    // in the reason.
    std::size_t consumed;
  };
  // The reported field shows which part was at fault. With a valid repeat count only the value is
  // named, "3*4" out of "2*3*4"; if the count itself is bad, the whole word is, as in "0*5". A
  // signed number is no count, so "-2*3" is judged as one integer. For reals, words such as
  // "infinite" are bad numbers, while "nan" and "inf" are recognised and then refused as not
  // finite.
  const Case cases[] = {
      {"1.5 2", true, "1.5", "bad integer for item 1", 0},
      {"5. 6", true, "5.", "bad integer for item 1", 0},
      {"1e3 2", true, "1e3", "bad integer for item 1", 0},
      {"1 abc", true, "abc", "bad integer for item 2", 1},
      {"2 *3", true, "*3", "bad integer for item 2", 1},
      {"2*3*4", true, "3*4", "bad integer for item 1", 0},
      {"-2*3 4", true, "-2*3", "bad integer for item 1", 0},
      {"+ 2", true, "+", "bad integer for item 1", 0},
      {"1;2", true, "1;2", "bad integer for item 1", 0},
      {"'5' 6", true, "'5'", "bad integer for item 1", 0},
      {"99999999999 2", true, "99999999999", "integer overflow for item 1", 0},
      {"2147483648 1", true, "2147483648", "integer overflow for item 1", 0},
      {"-2147483649 1", true, "-2147483649", "integer overflow for item 1", 0},
      {"0*5 1", true, "0*5", "zero repeat count for item 1", 0},
      {"1 99999999999999999999*1", true, "99999999999999999999*1", "bad repeat count for item 2", 1},
      {"abc 2", false, "abc", "bad real number for item 1", 0},
      {"1.5x 2", false, "1.5x", "bad real number for item 1", 0},
      {"1e 2", false, "1e", "bad real number for item 1", 0},
      {"1.5d 2", false, "1.5d", "bad real number for item 1", 0},
      {"1.5e+ 2", false, "1.5e+", "bad real number for item 1", 0},
      {"- 2", false, "-", "bad real number for item 1", 0},
      {". 2", false, ".", "bad real number for item 1", 0},
      {"1.5.3 2", false, "1.5.3", "bad real number for item 1", 0},
      {"e5 2", false, "e5", "bad real number for item 1", 0},
      {"1d5.0 2", false, "1d5.0", "bad real number for item 1", 0},
      {"0x10 2", false, "0x10", "bad real number for item 1", 0},
      {"1 infinite", false, "infinite", "bad real number for item 2", 1},
      // Not finite: refused as a fixed-column field refuses them.
      {"1 nan", false, "nan", "not a finite number for item 2", 1},
      {"NaN 1", false, "NaN", "not a finite number for item 1", 0},
      {"inf 1", false, "inf", "not a finite number for item 1", 0},
      {"1 -Infinity", false, "-Infinity", "not a finite number for item 2", 1},
      {"1e400 1", false, "1e400", "not a finite number for item 1", 0},
      {"1 -1d999", false, "-1d999", "not a finite number for item 2", 1},
      {"2*nan", false, "nan", "not a finite number for item 1", 0},
      {"1 \"2\"", false, "\"2\"", "bad real number for item 2", 1},
  };
  for (const Case& c : cases) {
    std::size_t n = 99;
    ReadResult r;
    if (c.integers) {
      int a = -99, b = -99;
      r = klib::read_free(c.text, {a, b}, &n);
      // With one item consumed, the first target rightly holds the value read before the error, so
      // it is checked for being untouched only when the first item failed.
      if (c.consumed == 0) {
        EXPECT_EQ(a, -99) << c.text;
      }
      // Holds for all rows: the read stops at item 1 or item 2, and the failing item itself is
      // never stored.
      EXPECT_EQ(b, -99) << c.text;
    } else {
      double a = -99, b = -99;
      r = klib::read_free(c.text, {a, b}, &n);
      if (c.consumed == 0) {
        EXPECT_EQ(a, -99) << c.text;
      }
      EXPECT_EQ(b, -99) << c.text;
    }
    EXPECT_EQ(r.status, ReadResult::Status::error) << c.text;
    // Tests the conversion to bool, which callers use in conditions, separately from the status it
    // has to agree with.
    EXPECT_FALSE(r) << c.text;
    EXPECT_EQ(r.field, c.field) << c.text;
    EXPECT_EQ(r.reason, c.reason) << c.text;
    EXPECT_EQ(n, c.consumed) << c.text;
  }
}

// Values are separated by blanks or commas: a comma inside a word (a
// decimal comma) makes two values of it. Where every item is set and the
// line holds a value more, the read fails naming the word (and its column
// where the line is the reader's); where the values fit, they read.
TEST(ReadFree, CommaInsideAWord) {
  struct Case {
    const char* text;
    // Sets the length of the span, and with it whether the line has a value too many: "1,5" fails
    // for one item, while "1,2,3" passes for three.
    std::size_t items;   // doubles read
    const char* field;   // "": the read passes
  };
  // In "0.1 0,2 0.3" the three items take 0.1, 0 and 2, which leaves 0.3 over, so the word "0,2"
  // is blamed. In "1,2 # two values" both values have a target and what follows does not count as
  // a surplus value.
  const Case cases[] = {
      {"1,5", 1, "1,5"},                  // a weight: 1.0 read for 1.5
      {"0.1 0,2 0.3", 3, "0,2"},          // 0.1 0 2 read
      {"2004,05 # jump", 1, "2004,05"},
      {"1,2,3", 3, ""},
      {"1.0, 2.0 ,3.0", 3, ""},
      {"1,2 # two values", 2, ""},
      {"33 0 0 {obs. type, number", 3, ""},  // a comma in the text after the values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<double> v(c.items, -99.0);
    const ReadResult r = klib::read_free(c.text, {std::span<double>(v)});
    if (*c.field == '\0') {
      EXPECT_TRUE(r.ok()) << r.reason;
      continue;
    }
    EXPECT_FALSE(r.ok());
    // The same flag that a reader sets for a fixed-column field cut in two. It tells a value split
    // by its layout from one that is merely no number.
    EXPECT_TRUE(r.cut);
    EXPECT_EQ(r.field, c.field);
    // Built with the library's own function, so this checks which message is chosen, not its
    // wording. The 0 stands where no column is given; the reader case below spells out the full
    // text.
    EXPECT_EQ(r.reason, klib::comma_word_text(0, c.items));
  }
  // "53005" and a blank take columns 1 to 6 and the 0 column 7, so the comma is in column 8. The
  // three items receive 53005, 0 and 388185, and 0.12 is left over.
  std::istringstream is("53005 0,388185 0.12\n");
  klib::RecordReader rr(is, "utpm.tbl");
  double mjd = 0, x = 0, y = 0;
  const ReadResult r = rr.read_free({klib::In(mjd), klib::In(x), klib::In(y)});
  EXPECT_EQ(r.reason,
            "a comma stands in column 8 inside a word: a comma separates two values (a decimal mark is a point), and "
            "the line holds a value more than the 3 values it reads");
}

TEST(ReadFree, TextErrors) {
  std::string a = "@", b = "@";
  ReadResult r = klib::read_free("'ab'cd ef", {a, b});
  EXPECT_EQ(r.status, ReadResult::Status::error);
  // The field is the whole word with its quotes, up to the next blank, so the message shows the
  // text as it stands in the line.
  EXPECT_EQ(r.field, "'ab'cd");
  EXPECT_EQ(r.reason, "text after the closing quote for item 1");
  EXPECT_EQ(a, "@");

  std::size_t n = 9;
  // Here the text is all there is, so an open quote is an error. RecordReader::read_free instead
  // carries quoted text on into the next line and reports end of file if it is never closed.
  r = klib::read_free("x 'abc", {a, b}, &n);
  EXPECT_EQ(r.status, ReadResult::Status::error);
  EXPECT_EQ(r.field, "'abc");
  EXPECT_EQ(r.reason, "unterminated quoted text for item 2");
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "@");
  EXPECT_EQ(n, 1u);
}

TEST(IoError, Message) {
  // The members are given in the order file, line, field, reason, but the message puts the reason
  // before the quoted field. It also starts with a blank.
  klib::IoError e{"net.apr", 12, "1.5x", "bad real number for item 3"};
  EXPECT_EQ(e.message(), " error reading net.apr at line 12: bad real number for item 3: '1.5x'");
}

}  // namespace
