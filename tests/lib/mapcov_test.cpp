// The mapping file's span columns, "Full" line and covariance block.
#include "lib/mapcov.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace {

TEST(MapCov, SpanRowFullLineAndCovariance) {
  const std::string line =
      "  247.6000  50.6000   10.000   20.000    0.500    0.500  0.1000    3.000    1.000  0.0000  0.0000  EURP_GPS  1990.0000 2020.5000";
  klib::MapRow r;
  double t1 = 0.0, t2 = 0.0;
  ASSERT_TRUE(klib::read_map_span_row(line, r, t1, t2));
  EXPECT_EQ(r.site, "EURP_GPS");
  EXPECT_DOUBLE_EQ(t2, 2020.5);
  EXPECT_EQ(klib::format_map_span_row(r, t1, t2), line);
  EXPECT_FALSE(klib::read_map_span_row(line.substr(0, 107) + " 1990.x000", r, t1, t2));

  EXPECT_TRUE(klib::is_map_full_line(" Full covariance"));
  EXPECT_FALSE(klib::is_map_full_line("Full"));
  EXPECT_FALSE(klib::is_map_full_line(" Ful"));

  // Rows of 1 to 7 values: the seventh row takes two lines (6 + 1).
  std::string text;
  double v = 1.0;
  for (int row = 1; row <= 7; ++row) {
    for (int k = 1; k <= row; ++k) {
      text += klib::format("(1X,E15.8)", {v});
      v += 1.0;
      if (k % 6 == 0 || k == row) text += '\n';
    }
  }
  std::istringstream is(text);
  klib::RecordReader rr(is, "cov.map");
  std::vector<double> packed;
  klib::read_map_covariance(rr, 7, packed);
  ASSERT_EQ(packed.size(), 28u);
  for (std::size_t k = 0; k < 28; ++k) EXPECT_DOUBLE_EQ(packed[k], static_cast<double>(k + 1));
  EXPECT_EQ(rr.line_number(), 8);
}

// A block of `rows` rows whose element (r, c) is 1000 r + c, six values to a
// line, each row on new lines.
std::string indexed_block(long rows) {
  std::string text;
  for (long r = 1; r <= rows; ++r)
    for (long c = 1; c <= r; ++c) {
      text += klib::format("(1X,1PE15.8)", {static_cast<double>(1000 * r + c)});
      if (c % 6 == 0 || c == r) text += '\n';
    }
  return text;
}

TEST(MapCov, FullBlockKeepsTheRowsAndColumnsOfKeptRecords) {
  // Four velocity rows, the second not kept: the packed 9 x 9 covariance of
  // rows 1, 3, 4 holds, at (i, j), the element of the file's rows and
  // columns those map to.
  const std::vector<char> keep = {1, 0, 1, 1};
  const long file_row[9] = {1, 2, 3, 7, 8, 9, 10, 11, 12};
  std::istringstream is(indexed_block(12) + " after the block\n");
  klib::RecordReader rr(is, "full.map");
  std::vector<double> packed;
  ASSERT_EQ(klib::read_map_full_block(rr, keep, packed), 45);
  ASSERT_EQ(packed.size(), 45u);
  for (int j = 1; j <= 9; ++j)
    for (int i = 1; i <= j; ++i)
      EXPECT_EQ(packed[static_cast<std::size_t>(i + j * (j - 1) / 2 - 1)], 1000.0 * file_row[j - 1] + file_row[i - 1])
          << i << "," << j;
  std::string line;
  ASSERT_TRUE(rr.getline(line));
  EXPECT_EQ(line, " after the block");
}

TEST(MapCov, FullBlockEndingEarlyReturnsWhatWasStoredAndBadValuesStop) {
  const std::vector<char> keep = {1, 1};
  std::istringstream is(indexed_block(4));  // 6 rows needed
  klib::RecordReader rr(is, "short.map");
  std::vector<double> packed;
  EXPECT_EQ(klib::read_map_full_block(rr, keep, packed), 10);

  std::string text = indexed_block(3);
  text[text.find("2.00") + 1] = 'x';
  std::istringstream bad(text);
  klib::RecordReader rb(bad, "bad.map");
  try {
    klib::read_map_full_block(rb, {1}, packed);
    FAIL() << "no stop";
  } catch (const klib::Stop& s) {
    EXPECT_NE(s.message.find("bad.map at line 2"), std::string::npos) << s.message;
  }
}

}  // namespace
