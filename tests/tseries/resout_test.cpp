// The residual and model-term writers on a three-epoch site with one fill
// sample. fixtures/resout/oracle.py gives the weights of a known covariance
// and the rotation to X, Y, Z (numpy); expect.py writes the expected rows
// from the descriptors of each layout.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/resout.hpp"

namespace {

using tseries::Scatter;

// Expected row of the first sample: east and north with their sigmas and correlation come first,
// then up with its sigma and its two correlations. The 2.00, 3.00 and 5.00 are the sigmas of the
// covariance whose inverse the fixture stores as weights.
const std::string row_data1 =
    " 2000.00000000     1.25    -2.50     2.00     3.00  0.2000     7.75     5.00 -0.0500  0.1333  ALGO_GPS  281.9286  45.9558";
const std::string row_fill =
    " 2000.02000000  -999.99  -999.99   -99.99   -99.99  0.0000  -999.99   -99.99  0.0000  0.0000  ALGO_GPS  281.9286  45.9558";
const std::string neu_title =
    "*   time           E        N        Se       Sn      Ren      U        Su      Reu     Rnu     site      long     lati";

// One site with three data epochs but four samples. The third sample is fill and has no data
// epoch, so a writer has to advance its sample index and its data index separately.
struct Fixture {
  std::unique_ptr<tseries::Run> run = tstest::make_run({"ALGO_GPS"});
  Scatter st;
  Fixture() {
    run->apr.lon[0] = 281.9286;
    run->apr.lat[0] = 45.9558;
    auto& d = run->rawdata;
    // Packed lower triangle of the inverse covariance, in the order ee, en, nn, eu, nu, uu. The
    // covariance has variances 4, 9 and 25 and covariances en 1.2, eu -0.5 and nu 2, hence Ren =
    // 1.2 / (2 * 3) = 0.2 and Rnu = 2 / (3 * 5) = 0.1333.
    const std::array<double, 6> w{0.2620501571115195, -0.036758166834647533, 0.1182782948953578,
                                  0.008181656489002192, -0.010197426928321571, 0.040979427284045765};
    for (double t : {2000.0, 2000.01, 2000.03}) {
      d.t.push_back(t);
      d.e.push_back(0.0);
      d.n.push_back(0.0);
      d.u.push_back(0.0);
      d.w.push_back(w);
    }
    // Equals the spacing of the epochs. The expected fill rows stand at 2000.02, one such step
    // after 2000.01.
    run->par_cst[9] = 0.01;
    const double f = tseries::fill_value;
    // East, north, up for each sample in turn. The third triple is the fill sample, and the fourth
    // belongs to the data epoch 2000.03.
    st.res1 = {1.25, -2.5, 7.75, 0.5, 0.25, -1.0, f, f, f, 2.0, 3.0, 4.0};
    st.res2 = st.res1;
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 3; ++c) {
        // Each value tells its component and sample: for the third sample (k = 2) term1 holds 22,
        // 32, 42 and term2 holds 112, 122, 132, so a swapped column or row shows up in the
        // expected text.
        st.term1.push_back(10.0 * (c + 1) + 10 + k);
        st.term2.push_back(100.0 + 10.0 * (c + 1) + k);
      }
    }
    st.samples = 4;
  }
};

TEST(PendraResidualFile, NorthEastUpRowsAndFillRowsByOutputLevel) {
  for (int level : {1, 2}) {
    Fixture fx;
    fx.run->opt.out_level = level;
    fx.run->opt.res_switch = 1;
    // 8191 is 2^13 - 1, so the header prints thirteen ones and two zeros, lowest bit first.
    fx.run->opt.res_option = 8191;
    std::ostringstream out;
    tseries::wrt_resi(*fx.run, 1, fx.st, out);
    const auto lines = tstest::lines_of(out.str());
    // The option line, the title and three data rows make five lines; level 2 adds the fill row.
    ASSERT_EQ(lines.size(), level == 1 ? 5u : 6u) << out.str();
    EXPECT_EQ(lines[0], "*   residuals for site  ALGO_GPS  with option   1  1  1  1  1  1  1  1  1  1  1  1  1  0  0");
    EXPECT_EQ(lines[1], neu_title);
    EXPECT_EQ(lines[2], row_data1);
    if (level == 2) {
      EXPECT_EQ(lines[4], row_fill);
    }
    // The row after the gap must pair the fourth sample with the third data epoch at either level.
    EXPECT_TRUE(lines.back().starts_with(" 2000.03000000     2.00     3.00")) << lines.back();
  }
}

TEST(PendraResidualFile, CartesianRowsTagsAndDayNumbers) {
  {
    Fixture fx;
    fx.run->opt.res_switch = 2;
    fx.run->opt.out_level = 2;
    std::ostringstream out;
    tseries::wrt_resi(*fx.run, 1, fx.st, out);
    const auto lines = tstest::lines_of(out.str());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1],
              "*   time            X          Y          Z            Sx    Sy    Sz    Rxy    Rxz    Ryz     site      long     lati");
    // The rotation keeps lengths, which gives a quick check of these numbers: 1.25, -2.50, 7.75
    // and 2.708, -6.771, 3.833 both have a squared sum near 67.9, and both sets of squared sigmas
    // add up to 38.
    EXPECT_EQ(lines[2],
              " 2000.00000000    2.708   -6.771    3.833    1.992    3.843    4.389 -0.1390  0.2405 -0.4541  ALGO_GPS  281.9286  45.9558");
    // A fill row: the fill values unrotated, fill sigmas, no correlation.
    EXPECT_EQ(lines[4],
              " 2000.02000000 -999.990 -999.990 -999.990  -99.990  -99.990  -99.990  0.0000  0.0000  0.0000  ALGO_GPS  281.9286  45.9558");
  }
  {
    Fixture fx;
    fx.run->opt.res_switch = 2;  // the data type keeps the north-east-up rows
    fx.run->opt.data_type = 11;
    fx.run->opt.out_level = 2;
    std::ostringstream out;
    tseries::wrt_resi(*fx.run, 1, fx.st, out);
    const auto lines = tstest::lines_of(out.str());
    // With this data type the time column counts days: 2000.01 lies 0.01 of a 366-day year into
    // 2000, which gives 3.66 in the next row.
    EXPECT_EQ(lines[2].substr(0, 14), "    0.00000000");
    EXPECT_EQ(lines[3],
              "    3.66000000     0.50     0.25     2.00     3.00  0.2000    -1.00     5.00 -0.0500  0.1333  ALGO_GPS  281.9286  45.9558");
    EXPECT_EQ(lines[4].substr(0, 14), "    3.66000000");  // a fill row keeps the last data epoch
  }
  {
    Fixture fx;
    fx.run->opt.res_switch = 1;
    fx.run->opt.data_type = 7;
    fx.run->opt.out_level = 2;
    // One tag for each data epoch and none for the fill sample. The last row, although it is the
    // fourth sample, must therefore get the third tag.
    fx.run->tags = {"A0000001", "A0000002", "A0000003"};
    std::ostringstream out;
    tseries::wrt_resi(*fx.run, 1, fx.st, out);
    const auto lines = tstest::lines_of(out.str());
    EXPECT_EQ(lines[2], row_data1 + "  A0000001");
    // The fill row gets two separating blanks and eight more in place of a tag, so its length
    // matches the tagged rows.
    EXPECT_EQ(lines[4], row_fill + "          ");
    EXPECT_EQ(lines[5].substr(lines[5].size() - 8), "A0000003");
  }
}

TEST(PendraResidualFile, WeightsThatCannotBeInvertedStopTheRun) {
  Fixture fx;
  fx.run->opt.res_switch = 1;
  // The zero in the third place is the north weight. With no cross terms the matrix is singular,
  // and one such epoch is enough to stop the writer.
  fx.run->rawdata.w[1] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  std::ostringstream out;
  EXPECT_NE(tstest::stop_message([&] { tseries::wrt_resi(*fx.run, 1, fx.st, out); }).find(" stop at site "),
            std::string::npos);
}

// The output level is not set here, yet the fill sample gets its row, because the model terms have
// values there. Its sigmas print as 99.99, positive, unlike the -99.99 of the residual file.
TEST(PendraTermFile, EveryRowAtEveryLevelAndThreeColumnForm) {
  Fixture fx;
  fx.run->opt.term_option = 7;
  std::ostringstream out;
  tseries::wrt_spout(*fx.run, 1, fx.st, out);
  auto lines = tstest::lines_of(out.str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*   specified term output for site  ALGO_GPS  with option   1  1  1  0  0  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(lines[1], neu_title);
  EXPECT_EQ(lines[4],
            " 2000.02000000    22.00    32.00    99.99    99.99  0.0000    42.00    99.99  0.0000  0.0000  ALGO_GPS  281.9286  45.9558");

  // 16386 is 16384 + 2, bits 15 and 2. Bit 15 selects the short form, whose columns run north,
  // east, up: 32, 22, 42 for the third sample.
  fx.run->opt.term_option = 16386;
  // Empties the stream so that the line numbers below count from the second output alone.
  out.str("");
  tseries::wrt_spout(*fx.run, 1, fx.st, out);
  lines = tstest::lines_of(out.str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "*   specified term output for site  ALGO_GPS  with option   0  1  0  0  0  0  0  0  0  0  0  0  0  0  1");
  EXPECT_EQ(lines[4], "  2000.02000000     32.000     22.000     42.000 ALGO_GPS");
}

TEST(PendraSecondFiles, SetsTitlesAndBlankColumns) {
  const std::string sets2 = "*   time            E        N        U        E        N        U     site      long     lati";
  {
    Fixture fx;
    fx.run->opt.res2_switch = 1;
    fx.run->opt.n_res2 = 1;
    fx.run->opt.res2_option = {3, 0, 0};
    std::ostringstream out;
    // With a single set no second scatter is needed and null is passed. The columns of the second
    // set stay blank, which keeps the site name in its place.
    tseries::wrt_resi2(*fx.run, 1, fx.st, nullptr, out);
    const auto lines = tstest::lines_of(out.str());
    ASSERT_EQ(lines.size(), 5u) << out.str();
    EXPECT_EQ(lines[0], "* 1  residual option for site  ALGO_GPS    1  1  0  0  0  0  0  0  0  0  0  0  0  0  0");
    EXPECT_EQ(lines[1], sets2);
    EXPECT_EQ(lines[4],
              " 2000.03000000     2.00     3.00     4.00                             ALGO_GPS  281.9286  45.9558");
  }
  {
    Fixture fx;  // named without options: the title line only
    fx.run->opt.res2_switch = 1;
    std::ostringstream out;
    tseries::wrt_resi2(*fx.run, 1, fx.st, nullptr, out);
    EXPECT_EQ(out.str(), sets2 + "\n");
  }
  {
    Fixture fx;
    fx.run->opt.n_mdl2 = 2;
    fx.run->opt.mdl2_option = {2, 4, 0};
    Scatter second = fx.st;
    // Shifts only the copy, so the second set can be told from the first: the third sample gives
    // 122, 132, 142 from the shifted term1, after 112, 122, 132 from the term2 of the first
    // scatter.
    for (double& v : second.term1) v += 100.0;
    std::ostringstream out;
    tseries::wrt_spout2(*fx.run, 1, fx.st, &second, out);
    const auto lines = tstest::lines_of(out.str());
    // Two option lines, one title and four rows, the fill sample's row among them.
    ASSERT_EQ(lines.size(), 7u) << out.str();
    EXPECT_EQ(lines[1], "* 2  model option for site  ALGO_GPS    0  0  1  0  0  0  0  0  0  0  0  0  0  0  0");
    EXPECT_EQ(lines[2], sets2);
    EXPECT_EQ(lines[5],
              " 2000.02000000   112.00   122.00   132.00   122.00   132.00   142.00  ALGO_GPS  281.9286  45.9558");
  }
}

}  // namespace
