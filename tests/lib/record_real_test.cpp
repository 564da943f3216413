// The real-constant grammar that the fixed-column and the free-format reads
// share: the same constant gives the same value both ways, and a value beyond
// the range is an error both ways, for double and float targets alike.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
    EXPECT_EQ(r.reason, "number out of range");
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

}  // namespace
