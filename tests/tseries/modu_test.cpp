// Local jump estimates and the modulation fit against numpy transcriptions
// (fixtures/modu/oracle.py printed the stored values).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "lib/matrix.hpp"
#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/fit.hpp"
#include "tseries/modu.hpp"

namespace {

using tseries::ParEntry;

// 80 epochs 0.005 year apart from 2005.3 with a jump of 10 at 2005.5 in up,
// an outlier at epoch 21 and varying up weights.
std::unique_ptr<tseries::Run> jump_run() {
  auto run = tstest::make_run({"JUMP"});
  auto& d = run->rawdata;
  for (int j = 0; j < 80; ++j) {
    // Epochs run from 2005.3 to 2005.695. The step starts at j = 40 (2005.3 + 0.2), which leaves
    // 40 records on each side, and the outlier at j = 20 falls at 2005.4, before the step.
    const double t = 2005.3 + j * 0.005;
    double y = 3.0 + 2.0 * (t - 2005.5) + (t >= 2005.5 ? 10.0 : 0.0) + 0.8 * std::sin(7.0 * j);
    if (j == 20) y += 40.0;
    // The weight is 1/sigma^2 with sigma between 0.7 and 1.3, so it ranges from about 0.59 to 2.04
    // and an unweighted fit would miss the stored values.
    const double w = 1.0 / std::pow(1.0 + 0.3 * std::cos(j), 2);
    d.t.push_back(t);
    d.e.push_back(0.0);
    d.n.push_back(0.0);
    d.u.push_back(y);
    // Packed lower triangle in east, north, up order: slots 0, 2 and 5 are the diagonal, so only
    // up gets the varying weight.
    d.w.push_back({1.0, 0.0, 1.0, 0.0, 0.0, w});
  }
  return run;
}

struct JumpCase {
  double t1, t2, sigma, factor;
  double value, new_sigma;  // expected (value 0: left alone)
};

TEST(PendraJumpApr, LocalEstimateMatchesNumpyWeightedFit) {
  // The first and last cases differ only in the factor: the value must agree, while sigma drops
  // from 20 to 0.0594 with 0.1 and stays at 20 with 1000.
  const JumpCase cases[] = {
      {2005.5, 2200.0, 20.0, 0.1, 9.738659790272749, 0.05942103299399281},     // no records after: loose tie
      {2005.45, 2005.5, 20.0, 0.1, -4.713760863130027, 0.03491272013985564},   // records after: tie 100
      {2005.5, 2200.0, 0.5, 0.1, 0.0, 0.5},                                 // tight: never estimated
      {2005.5, 2200.0, 20.0, 1000.0, 9.738659790272749, 20.0},             // given sigma kept, value replaced
  };
  for (const JumpCase& c : cases) {
    // Each case needs a fresh run, because the estimate also rewrites the sigma stored in
    // run->par.
    auto run = jump_run();
    std::vector<ParEntry> work{{3, 1, 0.0, 100.0, 1900.0, 2200.0, "", 0.0},
                               {9, 1, 0.0, c.sigma, c.t1, c.t2, "", 0.0}};
    // Site 1 is par[0]. The run's list and the working list start out equal, with the jump at
    // index 1 in both, and both must end with the new sigma.
    run->par[0] = work;
    run->scode.jump_factor = c.factor;
    std::ostringstream log;
    tseries::est_jump_apr(*run, 1, work, {0, 0, 1}, log);
    EXPECT_NEAR(work[1].value, c.value, 1e-9) << c.t1 << " " << c.sigma;
    EXPECT_NEAR(work[1].sigma, c.new_sigma, 1e-12) << c.t1 << " " << c.sigma;
    EXPECT_NEAR(run->par[0][1].sigma, c.new_sigma, 1e-12);
    EXPECT_EQ(log.str(), "");
  }
}

TEST(PendraJumpApr, ClosePairsAndThinWindowsAreLeftToTheMainFit) {
  auto run = jump_run();
  // Two up jumps 0.05 year apart (span 0.1): both left alone.
  std::vector<ParEntry> work{{9, 1, 1.0, 20.0, 2005.5, 2200.0, "", 0.0},
                             {9, 1, 2.0, 20.0, 2005.55, 2200.0, "", 0.0}};
  run->par[0] = work;
  std::ostringstream log;
  // The last argument counts jumps per component in east, north, up order, so it has to follow the
  // list: 2 here, 1 in the single-jump calls below.
  tseries::est_jump_apr(*run, 1, work, {0, 0, 2}, log);
  EXPECT_EQ(work[0].value, 1.0);
  EXPECT_EQ(work[1].value, 2.0);
  EXPECT_EQ(log.str(), "");

  // A jump near the end: 3 records inside the window.
  work = {{9, 1, 1.0, 20.0, 2005.685, 2200.0, "", 0.0}};
  run->par[0] = work;
  tseries::est_jump_apr(*run, 1, work, {0, 0, 1}, log);
  EXPECT_EQ(work[0].value, 1.0);
  EXPECT_NE(log.str().find(" There is no enough data within the span to"), std::string::npos) << log.str();

  // 8 records inside: enough to open the window, too few to fit.
  log.str("");
  // 2005.6575 lies between the epochs j = 71 (2005.655) and j = 72 (2005.66), so the records j =
  // 72 to 79 follow it, which makes 8.
  work = {{9, 1, 1.0, 20.0, 2005.6575, 2200.0, "", 0.0}};
  run->par[0] = work;
  tseries::est_jump_apr(*run, 1, work, {0, 0, 1}, log);
  EXPECT_EQ(work[0].value, 1.0);
  EXPECT_NE(log.str().find(" Total data within the span is not enough to"), std::string::npos) << log.str();
}

TEST(PendraModulation, CoefficientsCovarianceAndDesignMatchNumpy) {
  auto run = tstest::make_run({"MODU"});
  auto& d = run->rawdata;
  const double pi = 3.141592653589793;
  for (int j = 0; j < 200; ++j) {
    const double t = 2003.0 + 0.01 * j, tau = j / 199.0;
    const double s = 3 * std::sin(2 * pi * (t - 2000.0)) + 2 * std::cos(2 * pi * (t - 2000.0));
    d.t.push_back(t);
    d.e.push_back(0.0);
    d.n.push_back(0.0);
    d.u.push_back(1.5 + (1 + 0.2 * tau - 0.1 * tau * tau) * s + 0.3 * std::sin(5.0 * j));
    d.w.push_back({1.0, 0.1, 1.0, 0.05, 0.02, 0.25 * (1 + 0.1 * std::cos(j))});
  }
  std::vector<ParEntry> work{{3, 1, 1.0, 100.0, 1900.0, 2200.0, "", 0.0},
                             {18, 1, 0.0, 100.0, 365.25, 2000.0, "", 0.0},
                             {21, 1, 0.0, 100.0, 365.25, 2000.0, "", 0.0}};
  for (int seg = 1; seg <= 2; ++seg) {
    // The a priori sigmas 1, 4, 9 and 16 differ within a segment, so mixing up the coefficients
    // would change the solution.
    for (int p = 1; p <= 4; ++p) work.push_back({4500 + 5 * seg + p, 1, 0.0, double(p * p), 2.0, 1.0, "", 0.0});
  }
  run->par[0] = work;
  auto& c = run->par_cst;
  c[0] = c[1] = c[2] = 2005.0;
  // front() and back() are taken before the sort; they are the extremes only because the epochs
  // were pushed in increasing order.
  c[8] = d.t.front();
  c[7] = d.t.back();
  // The extra 0.00001 year keeps the last epoch's share of the span just below 1: 1.99 / 1.99001.
  c[6] = d.t.back() - d.t.front() + 0.00001;
  c[9] = tseries::sort_series(d);
  // Needs the count that sort_series stored in c[9] on the line above.
  run->glbp.nreg = tseries::regular_count(d.t, c[9]);
  tseries::SitePool pool;
  // 11 parameters (offset, two annual terms, 2 x 4 modulation coefficients) by 200 epochs.
  pool.carve(11, 200);
  tseries::form_all(*run, work, pool);
  std::fill(pool.x.begin(), pool.x.end(), 0.0);
  // Stands in for the main solution: added to the entry values 1.0, 0 and 0, these corrections
  // give the offset 1.5 and the amplitudes 3 and 2 that built the series.
  pool.x[0] = 0.5;
  pool.x[1] = 3.0;
  pool.x[2] = 2.0;
  // A marker value, so that elements the modulation fit does not write can be recognised
  // afterwards.
  std::fill(pool.nm.begin(), pool.nm.end(), 7.0);
  tseries::ModuTable modu;
  tseries::chk_modu_par(11, work, modu);
  ASSERT_EQ(modu.entry[2].size(), 8u);
  tseries::est_modu_par(*run, 1, work, modu, pool);

  const double x[] = {0.0012916362565387196, 0.1701996199413358, -0.020739936460046238, -0.05302092336179953,
                      0.001291636549796138,  0.1701996199078124, -0.020739935776958873, -0.0530209202565004};
  // The coefficients follow the three main parameters, so they start at x[3]; packed_index counts
  // from 1, which makes the same block 4 to 11.
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(pool.x[3 + k], x[k], 1e-7) << k;
  EXPECT_NEAR(pool.nm[klib::packed_index(4, 4)], 0.0249377613124813, 1e-7);
  EXPECT_NEAR(pool.nm[klib::packed_index(7, 9)], 2.7600379622283797, 1e-6 * 2.76);
  EXPECT_NEAR(pool.nm[klib::packed_index(11, 11)], 6.033831899667552, 1e-6 * 6.03);
  EXPECT_EQ(pool.nm[klib::packed_index(1, 4)], 7.0);  // outside the block: unchanged
  // A row holds three components per parameter: column 9 is the third coefficient of segment 2 (3
  // + 4 + 2), and + 2 picks up.
  EXPECT_NEAR(pool.row(151)[3 * 9 + 2], -1.1363349410368302, 1e-9);  // epoch 151, segment 2, power 3
  EXPECT_EQ(pool.row(151)[3 * 5 + 2], 0.0);                          // segment 1 coefficient
  // The second system is solved and left out of the site's solution.
  const std::vector<double> har = tseries::est_modu_har(*run, 1, work, modu, pool);
  EXPECT_EQ(har.size(), 2u);
  EXPECT_EQ(pool.x[1], 3.0);
}

}  // namespace
