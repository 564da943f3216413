// The text comparison of tests/support that lets computed numbers differ in
// their last digits.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::first_difference;
using testsupport::NumberTolerance;

TEST(TextWithin, NumbersAgreeWithinTheToleranceTextExactly) {
  const NumberTolerance tol;  // relative 1e-9
  struct Case {
    const char* expected;
    const char* actual;
    bool same;
  };
  // In the first row the numbers differ by 1.1e-14 in 17.4, about 6e-16 relative, well inside
  // 1e-9; the second row holds the same for numbers written with a D exponent.
  const Case cases[] = {
      {"  Chi-squares:     17.402639836209985     ", "  Chi-squares:     17.402639836209996     ", true},
      {"    1.   2.9436058709143864D-07", "    1.   2.9436058709143859D-07", true},
      {"  x = 1.0000000000e+03", "  x = 1.0000000001e+03", true},   // 1e-10 relative
      {"  x = 1.000000000e+03", "  x = 1.000000002e+03", false},    // 2e-9 relative
      {"  x = -2.5", "  x = 2.5", false},
      {"R001_GPS  1.5", "R002_GPS  1.5", false},                    // digits of a name
      {"R001_GPS  1.5", "R001_GPS  1.5 ", false},                   // spacing counts
      {"  Chi-squares: 17.4", "  chi-squares: 17.4", false},
      {"a 1.5", "a 1.5 2", false},
      {"05:123:00000", "05:123:00000", true},
  };
  // An empty result means that the texts agree, so empty() must equal the row's flag.
  for (const Case& c : cases)
    EXPECT_EQ(first_difference(c.expected, c.actual, tol).empty(), c.same) << c.expected << " | " << c.actual;
}

TEST(TextWithin, AbsoluteToleranceForValuesNearZero) {
  // The values differ by 2e-17, two thirds of the larger one, so a relative limit alone tells them
  // apart.
  EXPECT_FALSE(first_difference("v 1.0e-17", "v 3.0e-17", NumberTolerance{}).empty());
  // The second member is an absolute limit: 2e-17 lies below 1e-15, which is enough although the
  // relative limit is exceeded.
  EXPECT_TRUE(first_difference("v 1.0e-17", "v 3.0e-17", NumberTolerance{1e-9, 1e-15}).empty());
}

TEST(TextWithin, ReportsTheFirstDifferingLine) {
  // Only 2 against 2.5 is out of tolerance, and the report counts lines from 1.
  const std::string d = first_difference("a 1\nb 2\nc 3\n", "a 1\nb 2.5\nc 3\n", NumberTolerance{});
  EXPECT_NE(d.find("line 2"), std::string::npos) << d;
  // The expected text ends one line early, and the marker stands for its absent second line.
  EXPECT_NE(first_difference("a 1\n", "a 1\nb\n", NumberTolerance{}).find("<end of text>"), std::string::npos);
}

}  // namespace
