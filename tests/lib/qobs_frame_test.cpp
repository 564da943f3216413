// The frame the solution converters write around their value records, and
// covariance rows longer than 4000 values.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/qobs.hpp"

namespace {

// All ten lines go to one stream and are compared as a whole, so column positions and trailing
// blanks count as much as the numbers.
TEST(QobsFrame, EpochCountAndTypeLines) {
  std::ostringstream os;
  klib::write_qobs_epoch_year(os, 2005.2726027);
  klib::write_qobs_epoch_ymdh(os, {2005, 4, 10, 12, 5}, 30.25);
  klib::write_qobs_epoch_juld(os, 2453471.0);
  klib::write_qobs_site_count(os, 3, 2, 0);
  // The last argument sets the blanks between the counts and the label, here 15; the calls without
  // it leave a wider gap.
  klib::write_qobs_site_count(os, 3, 2, 1, 15);
  // A last count of -1 is left out of the line instead of being printed; the type line written
  // with -1 behaves the same way.
  klib::write_qobs_site_count(os, 3, 2, -1);
  klib::write_qobs_obs_type(os, 33, 3, 2, 0, klib::QobsTypeLabel::spaced);
  klib::write_qobs_obs_type(os, 34, 3, 0, 0, klib::QobsTypeLabel::padded30);
  klib::write_qobs_obs_type(os, 35, 3, 0, 0, klib::QobsTypeLabel::plain19);
  klib::write_qobs_obs_type(os, 33, 3, 2, -1, klib::QobsTypeLabel::spaced);
  const std::string label30 = "{network site number          ";
  EXPECT_EQ(os.str(),
            "year:    2005.272603\n"
            "ymdh: 2005  4 10 12  5 30.2500\n"
            "juld:  2453471.00000000\n"
            "    3    2    0                    " + label30 + "\n" +
            "    3    2    1               " + label30 + "\n" +
            "    3    2                    " + label30 + "\n" +
            "   33    3    2    0               { obs. type, number\n"
            "   34    3    0    0               {obs. type, number            \n"
            "   35    3    0    0               {obs. type, number \n"
            "   33    3    2               { obs. type, number\n");
}

TEST(QobsFrame, ARowOfMoreThan4000ValuesStaysOneNumberedRow) {
  const int n = 4003;
  std::vector<double> row(static_cast<std::size_t>(n));
  // The values run 1 to 4003 without a repeat, so one lost, doubled or moved shows in the
  // comparison.
  for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = 1.0 + i;
  std::ostringstream os;
  klib::write_qobs_cov_row(os, 33, n, row);
  std::istringstream is(os.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(is, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 801u);  // 800 records of five, one of three
  EXPECT_EQ(lines[0].substr(0, 6), "4003. ");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 6), "      ") << i;
    // A full record is 6 + 5 * 24 = 126 columns and the last 6 + 3 * 24 = 78; getline has dropped
    // the line end.
    EXPECT_EQ(lines[i].size(), i + 1 < lines.size() ? 126u : 78u) << i;
  }
  // It reads back as one row.
  std::istringstream back(os.str());
  klib::QobsReader rd(back, "row.qob");
  std::vector<double> got(static_cast<std::size_t>(n));
  // The row is read without any header before it, and the number passed must be the one the line
  // begins with.
  rd.read_cov_row(33, n, got);
  EXPECT_EQ(got, row);
}

}  // namespace
