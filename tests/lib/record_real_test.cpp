// The real-constant grammar that the fixed-column and the free-format reads
// share: the same constant gives the same value both ways, and a value beyond
// the range is an error both ways, for double and float targets alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lib/record.hpp"

namespace {

using klib::ReadResult;

TEST(RealConstant, FixedAndFreeReadsAgree) {
  // Reference values: correctly rounded doubles (Python float()).
  const std::string ties_up = "9007199254740993." + std::string(120, '0') + "1";  // just above a tie
  const std::string long_int = "1" + std::string(119, '0');                        // 120 digits, no point
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1.5d-3", 1.5e-3},
      {"-.5e-2", -0.5e-2},
      {"1.5-3", 1.5e-3},
      {"+7.", 7.0},
      {"4.9e-324", 4.9406564584124654e-324},
      {"1e-400", 0.0},
      {"9007199254740993", 9007199254740992.0},  // a tie: to even
      {ties_up, 9007199254740994.0},             // decided by the 138th digit
      {long_int, 1e119},                         // digits beyond those kept count for the magnitude
      {"0.1000000000000000055511151231257827", 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double fixed = -1, free = -1;
    const std::string layout = "(f" + std::to_string(c.text.size()) + ".0)";
    ASSERT_TRUE(klib::read_rec(c.text, layout, {fixed}));
    ASSERT_TRUE(klib::read_free(c.text, {free}));
    EXPECT_EQ(fixed, c.value);
    EXPECT_EQ(free, c.value);
  }
}

TEST(RealConstant, BeyondTheRangeAnErrorInAFieldAndInFreeFormat) {
  for (const char* text : {"1e309", "-2.5d400", "17976931348623159e292"}) {
    SCOPED_TRACE(text);
    double d = 3;
    const ReadResult r = klib::read_rec(text, "(f25.0)", {d});
    EXPECT_EQ(r.status, ReadResult::Status::error);
    EXPECT_EQ(r.reason, "the field of columns 1-25 holds a number out of range");
    EXPECT_EQ(d, 3.0);  // the target keeps its value
    EXPECT_EQ(klib::read_free(text, {d}).reason, "not a finite number for item 1");
    EXPECT_EQ(d, 3.0);
  }
  // The largest double itself, written out, is in range both ways.
  double d = 0;
  ASSERT_TRUE(klib::read_rec("17976931348623157e292", "(f21.0)", {d}));
  EXPECT_EQ(d, std::numeric_limits<double>::max());
  float f = 0;
  EXPECT_EQ(klib::read_rec("3.5e38", "(f6.0)", {f}).status, ReadResult::Status::error);
  EXPECT_EQ(klib::read_free("3.5e38", {f}).reason, "not a finite number for item 1");
}

// Fields of the shapes files are made of (D23.16 with and without a scale
// factor, signs, exponents near and beyond 10**22, significands beyond 2**53)
// read as the C library's correctly rounded strtod reads the same constant.
TEST(RealConstant, FieldsAgreeWithTheCLibrary) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-40, 40);
  const klib::Layout plain("(D23.16)"), scaled("(1P,D23.16)"), fixed("(F24.9)");
  auto check = [](const std::string& text, const klib::Layout& layout) {
    std::string c = text;
    for (char& ch : c)
      if (ch == 'D') ch = 'E';
    const double want = std::strtod(c.c_str(), nullptr);
    double got = -7.0;
    const klib::In target[] = {klib::In(got)};
    ASSERT_TRUE(klib::read_rec(text, layout, target)) << text;
    ASSERT_EQ(got, want) << text;
    ASSERT_EQ(std::signbit(got), std::signbit(want)) << text;
    double listed = -7.0;
    std::string word = c.substr(c.find_first_not_of(' '));
    ASSERT_TRUE(klib::read_free(word, {listed})) << word;
    ASSERT_EQ(listed, want) << word;
  };
  for (int i = 0; i < 20000; ++i) {
    const double v = i == 0 ? -0.0 : mant(rng) * std::pow(10.0, expo(rng));
    for (const klib::Layout* l : {&plain, &scaled}) {
      const std::vector<klib::Item> items{klib::Item(v)};
      check(klib::format_records(*l, items).front(), *l);
    }
    if (std::fabs(v) < 1e12) {
      const std::vector<klib::Item> items{klib::Item(v)};
      check(klib::format_records(fixed, items).front(), fixed);
    }
  }
  // Digit strings of every length up to 20 with the point anywhere.
  std::uniform_int_distribution<int> digit(0, 9);
  for (int i = 0; i < 20000; ++i) {
    const int n = 1 + i % 20;
    std::string t = i % 3 == 0 ? "-" : "";
    const int point = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
    for (int k = 0; k < n; ++k) {
      if (k == point) t += '.';
      t += static_cast<char>('0' + digit(rng));
    }
    if (point == n) t += '.';
    char buf[32];
    std::snprintf(buf, sizeof buf, "D%d", expo(rng));
    t += buf;
    std::snprintf(buf, sizeof buf, "(D%zu.0)", t.size());
    check(t, klib::Layout(buf));
  }
}

// Shapes the quick conversion hands on to the whole grammar keep its rules:
// implied decimals, the scale factor, blanks inside a field, a sign without
// exponent digits, an exponent letter alone (the last three cut the field).
TEST(RealConstant, FieldRulesBesideTheCommonShape) {
  struct Case {
    const char* text;
    const char* layout;
    double value;  // hand values
    bool ok;
  } cases[] = {
      {"12345", "(f5.2)", 123.45, true},
      {"-12345", "(f6.3)", -12.345, true},
      {"1.5", "(2p,f3.0)", 0.015, true},
      {"1.5e1", "(2p,f5.0)", 15.0, true},
      {" 1 . 5 d 1 ", "(f11.0)", 0.0, false},
      {"1.5d+", "(f5.0)", 0.0, false},
      {"1.5d", "(f4.0)", 0.0, false},
      {"1.2.3", "(f5.0)", 0.0, false},
      {"   -   ", "(f7.0)", 0.0, false},
      {"0.000000000000000000000000012345678901234567891", "(f47.0)", 1.2345678901234567891e-26, true},
      {"12345678901234567890123", "(f23.0)", 1.2345678901234567890123e22, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -7.0;
    const ReadResult r = klib::read_rec(c.text, c.layout, {v});
    EXPECT_EQ(r.ok(), c.ok);
    if (c.ok) EXPECT_EQ(v, c.value);
    else EXPECT_EQ(v, -7.0);
  }
}

}  // namespace
