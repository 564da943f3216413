// The mapping file's span columns, "Full" line and covariance block.
#include "lib/mapcov.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "lib/record.hpp"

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

}  // namespace
