// Design rows, normal equations, solution, outlier rejection, statistics and
// amplitude/phase of pendra's fit, against a weighted least-squares fit of the
// same series made with numpy (fixtures/fit/oracle.py wrote oracle.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "lib/matrix.hpp"
#include "lib/netfile.hpp"
#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/fit.hpp"
#include "tseries/pendra.hpp"
#include "tseries/soln.hpp"
#include "tseries/stats.hpp"

namespace {

using tseries::ParEntry;

// Reads records of a name, a count and that many numbers until no further name and count can be
// read. If the file cannot be opened the map stays empty, and the at() calls in the tests then
// throw instead of comparing against nothing.
std::map<std::string, std::vector<double>> oracle() {
  std::ifstream in(testsupport::test_dir() / "tseries/fixtures/fit/oracle.txt");
  std::map<std::string, std::vector<double>> out;
  std::string name;
  std::size_t n = 0;
  while (in >> name >> n) {
    std::vector<double>& v = out[name];
    v.resize(n);
    for (double& x : v) in >> x;
  }
  return out;
}

const std::map<std::string, std::vector<double>>& ref() {
  // The file is read on first use and kept for the rest of the program, so the references handed
  // out by at() stay valid across tests.
  static const auto o = oracle();
  return o;
}

// Relative agreement, with values far below the largest one measured against it.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, double rel,
                  const std::string& what) {
  // A fatal failure in a helper returns from the helper alone. It protects the indexing below, but
  // the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  double big = 0.0;
  for (double w : want) big = std::max(big, std::abs(w));
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The floor keeps rounding in near-zero elements from failing the test. With a largest value
    // of 1000 and rel 1e-9, an element below 0.1 is allowed 1e-10, however small it is itself.
    const double tol = rel * std::max(std::abs(want[i]), 1e-4 * big);
    EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
  }
}

// The entries of oracle.py, in their sorted order.
std::vector<ParEntry> oracle_entries() {
  struct E {
    int code, sub;
    double value, sigma, t1, t2;
  };
  // The position of an entry matters: truth_delta, the solution vector and the reference values
  // share this order, and tests address the last entry, the short offset window from 2007.505 to
  // 2007.525, as number 19.
  const std::vector<E> es = {
      {1, 1, 0.5, 10.0, 2005.0, 2200.0},     {2, 1, -0.3, 10.0, 2005.0, 2200.0},
      {3, 1, 1.0, 10.0, 2005.0, 2200.0},     {4, 1, 3.0, 10.0, 1900.0, 2200.0},
      {5, 1, 4.0, 10.0, 1900.0, 2005.0},     {6, 1, -1.0, 10.0, 1900.0, 2200.0},
      {5, 2, -2.0, 10.0, 2005.0, 2200.0},    {7, 1, 0.0, 50.0, 2004.3, 2200.0},
      {9, 1, 0.0, 50.0, 2006.1, 2200.0},     {10, 1, 1.0, 20.0, 2004.3, 0.2},
      {14, 1, 0.5, 20.0, 2004.3, 0.1},       {16, 1, 1.0, 10.0, 365.25, 2000.0},
      {17, 1, 0.5, 10.0, 365.25, 2000.0},    {18, 1, 2.0, 10.0, 365.25, 2000.0},
      {19, 1, 0.2, 10.0, 365.25, 2000.0},    {20, 1, -0.4, 10.0, 365.25, 2000.0},
      {21, 1, 1.5, 10.0, 365.25, 2000.0},    {24, 1, 0.8, 10.0, 182.625, 2000.0},
      {27, 1, -0.6, 10.0, 182.625, 2000.0},  {51, 1, 0.0, 30.0, 2007.505, 2007.525},
  };
  std::vector<ParEntry> out;
  // The apriori value goes in twice, as the value and as the last field. The text field between
  // them is eight blanks, an empty note of full width.
  for (const E& e : es) out.push_back(ParEntry{e.code, e.sub, e.value, e.sigma, e.t1, e.t2, "        ", e.value});
  return out;
}

// Corrections to the apriori values, not totals, because the solution vector holds corrections. An
// example is the first velocity: apriori 3.0 and correction 0.7, so the series moves at 3.7.
const std::vector<double> truth_delta = {2.0, -1.5, 3.0, 0.7, -0.8, 0.4, 1.1, 6.0, -9.0, 4.0,
                                         3.0, 1.2, -0.7, 2.5, 0.9, 0.3, -1.1, 0.6, 0.45, 0.0};

// A run of one site holding the oracle's series (obs: 3 values per epoch).
std::unique_ptr<tseries::Run> oracle_run(const std::vector<double>& obs, std::vector<ParEntry>& work) {
  auto run = tstest::make_run({"TEST"});
  // The entries exist twice, in the caller's working copy and in the run. The fit is given both,
  // so a test that changes a sigma has to change it in each of them.
  work = oracle_entries();
  run->par[0] = work;
  tseries::RawData& d = run->rawdata;
  for (int j = 0; j < 500; ++j) {
    // Varies the weights by up to ten percent from epoch to epoch, so that a fit that mixed up the
    // weights of two epochs would not agree with the reference.
    const double f = 1.0 + 0.1 * std::sin(1.0 * j);
    d.t.push_back(2003.0 + 0.01 * j);
    d.e.push_back(obs[3 * j]);
    d.n.push_back(obs[3 * j + 1]);
    d.u.push_back(obs[3 * j + 2]);
    // The six weights are the packed triangle of a symmetric 3 by 3 matrix, with the diagonal in
    // the first, third and sixth places. The identity used in other tests is therefore 1, 0, 1, 0,
    // 0, 1.
    d.w.push_back({0.45 * f, 0.02 * f, 0.40 * f, 0.01 * f, -0.005 * f, 0.04 * f});
  }
  auto& c = run->par_cst;
  // These slots must be filled before the design rows are formed: 0 to 2 hold the bias epochs of
  // the components, 8 and 7 the first and last data epoch, 6 the span with a small margin, and 9
  // the sampling interval. Reading the front and back ahead of the sort works because the series
  // is built in rising order.
  c[0] = c[1] = c[2] = 2005.0;
  c[8] = d.t.front();
  c[7] = d.t.back();
  c[6] = d.t.back() - d.t.front() + 0.00001;
  c[9] = tseries::sort_series(d);
  // Needs the sorted epochs and the interval found just before, as it counts the samples of the
  // regular grid and not the observations.
  run->glbp.nreg = tseries::regular_count(d.t, c[9]);
  return run;
}

TEST(PendraFit, NormalEquationsSolutionAndCovarianceMatchNumpy) {
  std::vector<ParEntry> work;
  auto run = oracle_run(ref().at("noisy"), work);
  tseries::SitePool pool;
  // Room for 20 parameters and 500 epochs, the sizes of the reference problem. The pool is then
  // handed from step to step and carries the intermediate results.
  pool.carve(20, 500);
  tseries::form_all(*run, work, pool);
  // The normal matrix and right-hand side have to be compared now, since solve_site overwrites
  // both: the same storage holds the covariance and the solution afterwards.
  expect_close(pool.nm, ref().at("normal"), 1e-9, "normal matrix");
  expect_close(pool.x, ref().at("rhs"), 1e-9, "right-hand side");
  std::vector<double> cw;
  const double p = tseries::solve_site(*run, 1, work, pool, cw);
  expect_close(pool.x, ref().at("solution"), 1e-9, "solution");
  expect_close(pool.nm, ref().at("covariance"), 1e-9, "covariance");
  EXPECT_NEAR(p, ref().at("p")[0], 1e-9 * p);
  // The constraint weight is one over sigma squared, so a sigma of 10 gives 0.01.
  EXPECT_DOUBLE_EQ(cw[0], 0.01);

  // The stored reduced observations are the observations less the apriori model.
  std::ostringstream log;
  EXPECT_EQ(tseries::calc_resi(*run, work, pool, log), 500);
  EXPECT_EQ(log.str(), "");
  const tseries::Scatter st = tseries::calc_scat(*run, work, pool, p, 1);
  const std::vector<double>& s = ref().at("stats");
  // Strings the statistics together in the order of the reference record: chi2, then the nrms,
  // wrms and sums. A change of order here would compare unlike quantities.
  std::vector<double> got{st.chi2};
  got.insert(got.end(), st.nrms.begin(), st.nrms.end());
  got.insert(got.end(), st.wrms.begin(), st.wrms.end());
  got.insert(got.end(), st.sums.begin(), st.sums.end());
  expect_close(got, s, 1e-9, "chi2, nrms, wrms, sums");
  // The series has no gaps, so the regular grid has as many samples as there are epochs.
  EXPECT_EQ(st.samples, 500);
}

TEST(PendraFit, NoiseFreeSeriesReturnsTheTrueValues) {
  std::vector<ParEntry> work;
  auto run = oracle_run(ref().at("clean"), work);
  // Loosens the constraints in both copies of the entries. With sigma 1e4 the weight is 1e-8, so
  // the pull towards the apriori values stays far below the 1e-6 that the solution is allowed to
  // differ.
  for (ParEntry& e : run->par[0]) e.sigma = 1e4;
  for (ParEntry& e : work) e.sigma = 1e4;
  run->opt.color_noise = 1;  // keeps the full residuals
  tseries::SitePool pool;
  pool.carve(20, 500);
  tseries::form_all(*run, work, pool);
  std::vector<double> cw;
  const double p = tseries::solve_site(*run, 1, work, pool, cw);
  // The window of the last entry holds two epochs; it is determined too.
  for (std::size_t k = 0; k < 19; ++k) EXPECT_NEAR(pool.x[k], truth_delta[k], 1e-6) << k;
  const tseries::Scatter st = tseries::calc_scat(*run, work, pool, p, 1);
  for (const auto& r : st.resid) {
    for (double h : r) EXPECT_LT(std::abs(h), 1e-6);
  }
  EXPECT_DOUBLE_EQ(st.nrms[3], 0.05);  // a perfect fit reports the floor
}

TEST(PendraFit, OutliersRemoveTheEpochAndTheReSolutionMatchesNumpy) {
  std::vector<double> obs = ref().at("noisy");
  // Epochs 451 and 452, at 2007.51 and 2007.52, are the only two inside the window of the last
  // entry, so their loss leaves that parameter without data. Epoch 300 is an ordinary loss in the
  // middle of the series.
  for (int j : {451, 452, 300}) obs[static_cast<std::size_t>(3 * j)] += 400.0;  // east only
  std::vector<ParEntry> work;
  auto run = oracle_run(obs, work);
  // The added 400 exceeds the limit of 100 in the east alone, yet the epoch is dropped with its
  // three components.
  run->scode.outlier = {100.0, 100.0, 100.0};
  tseries::SitePool pool;
  pool.carve(20, 500);
  tseries::form_all(*run, work, pool);
  std::vector<double> cw;
  tseries::solve_site(*run, 1, work, pool, cw);
  std::ostringstream log;
  const int kept = tseries::calc_resi(*run, work, pool, log);
  EXPECT_EQ(kept, 497);
  EXPECT_EQ(log.str(), "           3  outliers have been identified and removed         500         497\n");
  EXPECT_EQ(run->rawdata.size(), 497);
  // With number 300 gone the later epochs move up by one, so this place now holds the former epoch
  // 301.
  EXPECT_DOUBLE_EQ(run->rawdata.t[300], 2003.0 + 0.01 * 301);  // compacted
  // Solves again with the epochs that remain. It has to follow calc_resi, which shortened the
  // series and reduced observations that the new solution is built on.
  const double p = tseries::iteratn(*run, 1, work, pool, cw);
  // The offset window kept only rejected epochs: made inactive, constraint 100.
  EXPECT_DOUBLE_EQ(run->par[0][19].sigma, 100.0);
  // The start is placed one sampling interval after the end of the window, 2007.535 against
  // 2007.525, so no epoch can fall inside.
  EXPECT_DOUBLE_EQ(work[19].t1, 2007.525 + 0.01);
  // Follows from the new sigma: 1 / 100 squared is 1e-4, in place of the weight for the former
  // sigma of 30.
  EXPECT_DOUBLE_EQ(cw[19], 1e-4);
  expect_close(pool.x, ref().at("kept_solution"), 1e-9, "kept solution");
  expect_close(pool.nm, ref().at("kept_covariance"), 1e-9, "kept covariance");
  EXPECT_NEAR(p, ref().at("kept_p")[0], 1e-9 * p);
}

TEST(PendraFit, OutlierLimitItselfKeepsTheEpoch) {
  // Bias only, apriori 0 and tight: residuals equal the observations.
  auto run = tstest::make_run({"TEST"});
  // A sigma of 0.001 is a weight of 1e6 against four observations of weight 1, which holds the fit
  // at zero. The four east values also add up to zero, so they do not push the bias to either
  // side.
  std::vector<ParEntry> work{{1, 1, 0.0, 0.001, 2000.0, 2200.0, "", 0.0},
                             {2, 1, 0.0, 0.001, 2000.0, 2200.0, "", 0.0},
                             {3, 1, 0.0, 0.001, 2000.0, 2200.0, "", 0.0}};
  run->par[0] = work;
  run->scode.outlier = {5.0, 5.0, 5.0};
  auto& d = run->rawdata;
  // Pairs of values at the limit and just beyond it, with both signs. A comparison that dropped
  // values equal to the limit, or ignored the sign, would leave a different number than two.
  const std::vector<double> east{5.0, 5.0000001, -5.0, -5.0000001};
  for (std::size_t j = 0; j < east.size(); ++j) {
    d.t.push_back(2000.0 + 0.1 * static_cast<double>(j));
    d.e.push_back(east[j]);
    d.n.push_back(0.0);
    d.u.push_back(0.0);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  // Sets the sampling interval by hand to the spacing of the four epochs, as this test does not
  // call sort_series.
  run->par_cst[9] = 0.1;
  tseries::SitePool pool;
  pool.carve(3, 4);
  tseries::form_all(*run, work, pool);
  std::vector<double> cw;
  tseries::solve_site(*run, 1, work, pool, cw);
  std::ostringstream log;
  EXPECT_EQ(tseries::calc_resi(*run, work, pool, log), 2);
  // The two survivors are also moved together in the series itself, in their old order.
  EXPECT_EQ(d.e, (std::vector<double>{5.0, -5.0}));
}

// Velocity 4 mm/yr up to 2005, then -2: the first velocity keeps its
// displacement after its window, so the fit returns the values of the series.
TEST(PendraFit, VelocityAfterItsWindowKeepsItsDisplacement) {
  auto run = tstest::make_run({"TEST"});
  // The bias refers to 2001.0 and the two velocity windows meet at 2005.0. Loose sigmas of 1e4 let
  // the data decide all three values.
  std::vector<ParEntry> work{{1, 1, 0.0, 1e4, 2001.0, 2200.0, "", 0.0},
                             {4, 1, 0.0, 1e4, 1900.0, 2005.0, "", 0.0},
                             {4, 2, 0.0, 1e4, 2005.0, 2200.0, "", 0.0}};
  run->par[0] = work;
  auto& d = run->rawdata;
  for (int j = 0; j <= 160; ++j) {
    const double t = 2001.0 + 0.05 * j;
    d.t.push_back(t);
    // Both branches give 19 at 2005.0, since 3 + 4 * 4 = 19, so the series bends there without a
    // step.
    d.e.push_back(t <= 2005.0 ? 3.0 + 4.0 * (t - 2001.0) : 19.0 - 2.0 * (t - 2005.0));
    d.n.push_back(0.0);
    d.u.push_back(0.0);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  auto& c = run->par_cst;
  c[0] = 2001.0;
  c[8] = 2001.0;
  c[7] = d.t.back();
  c[6] = 8.00001;
  c[9] = tseries::sort_series(d);
  tseries::SitePool pool;
  pool.carve(3, 161);
  tseries::form_all(*run, work, pool);
  std::vector<double> cw;
  tseries::solve_site(*run, 1, work, pool, cw);
  EXPECT_NEAR(pool.x[0], 3.0, 1e-6);
  EXPECT_NEAR(pool.x[1], 4.0, 1e-6);
  EXPECT_NEAR(pool.x[2], -2.0, 1e-6);
  // A first velocity that fell to zero after its window would miss the 4 * 4 = 16 gathered by
  // 2005.0. Such residuals could not pass this narrow limit, so keeping the full 161 epochs
  // confirms the model over both windows.
  run->scode.outlier = {1e-6, 1e-6, 1e-6};  // every residual is below it
  std::ostringstream log;
  EXPECT_EQ(tseries::calc_resi(*run, work, pool, log), 161);
}

TEST(PendraFit, DesignCoefficients) {
  // Hand-made conditions for single design rows: a four-year series sampled at 0.01 year, hence 4
  // / 0.01 + 1 = 401 samples. The east bias epoch, 2000.0, differs from the first data epoch so
  // that the velocity cases show which of the two is used.
  tseries::FormContext ctx;
  ctx.t_first = 2001.0;
  ctx.t0 = 2001.0;
  ctx.span = 4.00001;
  ctx.delta = 0.01;
  ctx.m = 401;
  ctx.bias_ref = {2000.0, 0.0, 0.0};
  // One parameter at one epoch, with the component it acts on, counted from 1, and the coefficient
  // expected there. The other two components must get zero.
  struct Case {
    ParEntry e;
    double t;
    int comp;
    double coef;
    double reduced;  // of the component, from 10
  };
  // The reduced value is 10 less the apriori value times the coefficient: for the velocity at
  // 2002.5 the coefficient is 2002.5 - 2000.0 = 2.5, and 10 - 2 * 2.5 = 5. The jump pairs bracket
  // the tolerance around an epoch, as 0.0004 year early already counts and 0.0006 does not. The
  // decay time 0.0 of code 12 acts as 1 year, giving 1 - exp(-1).
  const std::vector<Case> cases = {
      {{7, 1, 2.0, 1.0, 2003.0, 2200.0, "", 0}, 2003.0 - 0.0006, 1, 0.0, 10.0},
      {{7, 1, 2.0, 1.0, 2003.0, 2200.0, "", 0}, 2003.0 - 0.0004, 1, 1.0, 8.0},
      {{8, 1, 2.0, 1.0, 2003.0, 2002.0, "", 0}, 2003.5, 2, 0.0, 10.0},                 // inactive window
      {{12, 1, 1.0, 1.0, 2002.0, 0.0, "", 0}, 2003.0, 3, 1.0 - std::exp(-1.0), 10.0 - (1.0 - std::exp(-1.0))},
      {{13, 1, 1.0, 0.5, 2002.0, 0.5, "", 0}, 2003.0, 1, std::log(3.0), 10.0 - std::log(3.0)},
      {{13, 1, 1.0, 5.0, 2000.0, 0.5, "", 0}, 2003.0, 1, 0.0, 10.0},                  // loose, before the data
      {{4, 1, 2.0, 1.0, 1900.0, 2003.0, "", 0}, 2002.5, 1, 2.5, 5.0},                  // t - bias epoch
      {{4, 1, 2.0, 1.0, 1900.0, 2003.0, "", 0}, 2004.0, 1, 3.0, 4.0},                  // constant after t2
      {{4, 2, 1.0, 1.0, 2002.0, 2200.0, "", 0}, 2001.99995, 1, -0.00005, 10.00005},     // second velocity
      {{4, 2, 1.0, 1.0, 2002.0, 2200.0, "", 0}, 2001.9998, 1, 0.0, 10.0},
      {{35, 1, 1.0, 1.0, 2002.0, 2004.0, "", 0}, 2003.0, 2, 1.0, 9.0},
      {{38, 1, 1.0, 1.0, 2002.0, 2004.0, "", 0}, 2004.5, 2, 0.0, 10.0},
      {{5611, 1, 4.0, 1.0, 2002.0, 2004.0, "", 0}, 2003.0, 2, 0.0, 10.0},              // coefficient 1
      {{5513, 1, 4.0, 1.0, 2002.0, 2004.0, "", 0}, 2003.5, 1, 2.25, 10.0},             // not subtracted
      {{16, 1, 1.0, 1.0, 365.25, 2000.0, "", 0}, 2001.25, 1, 1.0, 9.0},
      {{25, 1, 1.0, 1.0, 182.625, 2000.0, "", 0}, 2001.0625, 1, std::cos(3.141592653589793 * 4.25), 10.0 - std::cos(3.141592653589793 * 4.25)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& cs = cases[i];
    std::array<double, 3> l{10.0, 10.0, 10.0};
    std::vector<double> a(3);
    // One call does both jobs: it writes the coefficients into a and takes the apriori model out
    // of l. Both are set up anew for each case, so nothing carries over.
    tseries::form_at(1, std::span<const ParEntry>(&cs.e, 1), ctx, cs.t, l, a);
    for (int c = 1; c <= 3; ++c) {
      EXPECT_NEAR(a[static_cast<std::size_t>(c - 1)], c == cs.comp ? cs.coef : 0.0, 1e-12) << "case " << i;
    }
    EXPECT_NEAR(l[static_cast<std::size_t>(cs.comp - 1)], cs.reduced, 1e-9) << "case " << i;
  }
  // An annual term on a series of 0.8 year gets a zero column.
  tseries::FormContext shortc = ctx;
  // The remaining conditions are copied unchanged, so the span, now shorter than the period of
  // 365.25 days, is the one reason for the zero column.
  shortc.span = 0.8;
  const ParEntry annual{16, 1, 1.0, 1.0, 365.25, 2000.0, "", 0};
  std::array<double, 3> l{0, 0, 0};
  std::vector<double> a(3);
  tseries::form_at(1, std::span<const ParEntry>(&annual, 1), shortc, 2001.25, l, a);
  EXPECT_EQ(a, (std::vector<double>{0, 0, 0}));

  // One part of four segments: at phase 0.3 only the second segment's four
  // coefficients are non-zero.
  std::vector<ParEntry> spl;
  for (int j = 1; j <= 4; ++j) {
    for (int k = 1; k <= 4; ++k) {
      // The code is 4600 plus ten times the segment plus the coefficient number, so 4623 is the
      // third coefficient of segment 2. The epoch fields hold phases, and ending a segment 0.00001
      // early keeps its end out of the next segment.
      spl.push_back({4600 + 10 * j + k, 101, 1.0, 1.0, (j - 1) / 4.0, j == 4 ? 1.0 : j / 4.0 - 0.00001, "", 0});
    }
  }
  // Three values for each of the 16 parameters, stored parameter by parameter, so the east value
  // of parameter p is at 3 * (p - 1).
  std::vector<double> rows(3 * 16);
  tseries::form_at(16, spl, ctx, 2001.3, l, rows);
  for (int p = 1; p <= 16; ++p) {
    // Phase 0.3 lies between 0.25 and 0.5, which is segment 2 with parameters 5 to 8. Their
    // coefficients are the powers 0 to 3 of the phase: 1, 0.3, 0.09 and 0.027.
    const double want = p >= 5 && p <= 8 ? std::pow(0.3, p - 5) : 0.0;
    EXPECT_NEAR(rows[static_cast<std::size_t>(3 * (p - 1))], want, 1e-12) << p;
  }
}

TEST(PendraFit, SplineConstraintsMatchNumpy) {
  for (int s : {1, 4}) {
    SCOPED_TRACE(s);
    std::vector<ParEntry> par;
    // Puts a bias ahead of the spline in the second round, so the constraints have to land at the
    // right offset in the matrix and not at its start.
    if (s == 4) par.push_back({1, 1, 0.0, 1.0, 2000.0, 2200.0, "", 0});
    for (int j = 1; j <= s; ++j) {
      for (int k = 1; k <= 4; ++k) {
        par.push_back({4600 + 10 * j + k, 101, 1.0, 1.0, (j - 1) / static_cast<double>(s),
                       j == s ? 1.0 : j / static_cast<double>(s) - 0.00001, "", 0});
      }
    }
    const int n = static_cast<int>(par.size());
    // Starts at zero, so what is compared afterwards is the contribution of the constraints alone.
    std::vector<double> nm(klib::packed_size(n));
    tseries::chk_spline_par(n, par, 4.0, nm, "TEST    ");
    expect_close(nm, ref().at(s == 1 ? "spline1" : "spline4"), 1e-9, "spline normal matrix");
  }
  // Two parts of two segments over a 3-year span: the parts meet at phase 0.5.
  {
    std::vector<ParEntry> par;
    for (int q = 1; q <= 2; ++q) {
      for (int j = 1; j <= 2; ++j) {
        for (int k = 1; k <= 4; ++k) {
          // The part is told by the second field, 201 or 202, while the codes repeat from part to
          // part. Two parts of two segments with four coefficients make the 16 parameters.
          par.push_back({4600 + 10 * j + k, 200 + q, 1.0, 1.0, (j - 1) / 2.0, j == 2 ? 1.0 : 0.5 - 0.00001, "", 0});
        }
      }
    }
    std::vector<double> nm(klib::packed_size(16));
    tseries::chk_spline_par(16, par, 3.0, nm, "TEST    ");
    expect_close(nm, ref().at("spline_parts"), 1e-9, "two-part spline normal matrix");
  }
  // A coefficient number outside 1-9 stops the run.
  std::vector<ParEntry> bad{{4610, 101, 1.0, 1.0, 0.0, 1.0, "", 0}};
  std::vector<double> nm(1);
  EXPECT_EQ(tstest::stop_message([&] { tseries::chk_spline_par(1, bad, 4.0, nm, "TEST"); }),
            "Spline function polynomial index is wrong!");
}

TEST(PendraFit, AmplitudeAndPhaseMatchNumpy) {
  const std::vector<double>& t = ref().at("amp_phase");
  // A row of the table has nine numbers: the cosine and sine terms, three covariance elements,
  // then the expected amplitude, phase and their sigmas.
  for (std::size_t i = 0; i + 9 <= t.size(); i += 9) {
    const tseries::AmpPhase ap = tseries::amp_phase(t[i], t[i + 1], {t[i + 2], t[i + 3], t[i + 4]});
    EXPECT_NEAR(ap.amp, t[i + 5], 1e-12) << i;
    EXPECT_NEAR(ap.phase, t[i + 6], 1e-9) << i;
    EXPECT_NEAR(ap.sig_amp, t[i + 7], 1e-12) << i;
    EXPECT_NEAR(ap.sig_phase, t[i + 8], 1e-9) << i;
  }
  // c = 3, s = 2: the phase sigma of J C J' is 2.89 degrees.
  const tseries::AmpPhase a = tseries::amp_phase(3.0, 2.0, {0.04, 0.045, 0.09});
  EXPECT_NEAR(a.sig_phase, 2.89, 0.005);
  // Phases run from 0 to 360 degrees, so a purely negative sine term gives 270 and not -90.
  EXPECT_DOUBLE_EQ(tseries::amp_phase(0.0, -1.0, {1, 0, 1}).phase, 270.0);
  // At zero amplitude the phase has no direction and the usual derivatives would divide by zero.
  // The expected result is a phase of 90 and the plain roots of the two variances, 0.2 and 0.3.
  const tseries::AmpPhase z = tseries::amp_phase(0.0, 0.0, {0.04, 0.0, 0.09});
  EXPECT_DOUBLE_EQ(z.phase, 90.0);
  EXPECT_DOUBLE_EQ(z.sig_amp, 0.2);
  EXPECT_DOUBLE_EQ(z.sig_phase, 0.3);
}

TEST(PendraFit, JumpWindowsAgainstTheSeries) {
  // Series 2003-2007.
  std::vector<ParEntry> par{{7, 1, 0, 1, 2008.0, 2200.0, "", 0},   // after: inactive
                            {8, 1, 0, 1, 2002.0, 2200.0, "", 0},   // covers: inactive
                            {9, 1, 0, 1, 2005.0, 2200.0, "", 0},   // inside: counted
                            {49, 1, 0, 1, 2002.0, 2006.0, "", 0},  // ends inside: counted, active
                            {50, 1, 0, 1, 2001.0, 2002.0, "", 0}}; // ends before: left
  std::array<int, 3> nj{};
  tseries::chk_jmp_par(5, 2003.0, 2007.0, par, nj);
  // The counts are per component. The first comes from the offset window of code 49 and the third
  // from the jump of code 9, while the two jumps made inactive add nothing.
  EXPECT_EQ(nj, (std::array<int, 3>{1, 0, 1}));
  // A jump is switched off by moving its end 0.001 year before its start, which leaves an empty
  // window; the entry keeps its place in the list.
  EXPECT_DOUBLE_EQ(par[0].t2, 2007.999);
  EXPECT_DOUBLE_EQ(par[1].t2, 2001.999);
  EXPECT_DOUBLE_EQ(par[2].t2, 2200.0);
  EXPECT_DOUBLE_EQ(par[3].t2, 2006.0);
  EXPECT_DOUBLE_EQ(par[4].t2, 2002.0);
}

TEST(PendraFit, ModulationTable) {
  // For these codes the epoch fields carry small counts and not dates.
  std::vector<ParEntry> par{{4101, 1, 0, 1, 1.0, 2.6, "", 0}, {4306, 1, 0, 1, 3.0, 2.0, "", 0},
                            {4312, 1, 0, 1, 3.0, 2.0, "", 0}, {4507, 1, 0, 1, 25.0, 1.0, "", 0}};
  tseries::ModuTable t;
  tseries::chk_modu_par(4, par, t);
  // The 2.6 given in the last field comes back as 3, so it is rounded and not cut off.
  EXPECT_EQ(t.count[1], (std::array<int, 3>{41, 1, 3}));
  EXPECT_EQ(t.count[0], (std::array<int, 3>{2, 2, 3}));
  EXPECT_EQ(t.entry[0][1], (std::array<int, 4>{43, 2, 3, 2}));
  EXPECT_EQ(t.count[2], (std::array<int, 3>{1, 1, 1}));  // 25 segments become 1
  // The same entry 301 times is more than the table takes, and the run has to stop instead of
  // writing on.
  std::vector<ParEntry> many(301, ParEntry{4306, 1, 0, 1, 1.0, 1.0, "", 0});
  EXPECT_NE(tstest::stop_message([&] { tseries::chk_modu_par(301, many, t); }), "");
}

TEST(PendraFit, UnsortedAndDuplicateEpochs) {
  tseries::RawData d;
  for (double t : {2001.02, 2001.0, 2001.02, 2001.04, 2001.1}) {
    d.t.push_back(t);
    // The east value repeats the epoch, so comparing the two columns after the sort shows that the
    // observations moved along with their times.
    d.e.push_back(t);
    d.n.push_back(0);
    d.u.push_back(0);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  const double delta = tseries::sort_series(d);
  // The zero step between the two equal epochs must not become the interval, since the grid is
  // counted by dividing by it.
  EXPECT_NEAR(delta, 0.02, 1e-12);
  EXPECT_EQ(d.t, (std::vector<double>{2001.0, 2001.02, 2001.02, 2001.04, 2001.1}));
  EXPECT_EQ(d.e, d.t);
  // 1 + 1 + 1 (the duplicate keeps its sample) + 1 + 3
  EXPECT_EQ(tseries::regular_count(d.t, delta), 7);
}

// Samples of the regular grid, fill values and the option words.
TEST(PendraFit, RegularGridAndOptionWords) {
  auto run = tstest::make_run({"TEST"});
  // The velocity stands second here, not after the three biases, so pool.x[1] below is the east
  // velocity and pool.x[0] the east bias.
  std::vector<ParEntry> work{{1, 1, 1.0, 10.0, 2000.0, 2200.0, "", 0}, {4, 1, 0.0, 1e4, 1900.0, 2200.0, "", 0},
                             {2, 1, 0.0, 10.0, 2000.0, 2200.0, "", 0}, {3, 1, 0.0, 10.0, 2000.0, 2200.0, "", 0}};
  run->par[0] = work;
  auto& d = run->rawdata;
  const double delta = 0.01;
  for (double t : {2000.0, 2000.01, 2000.036, 2000.046}) {  // steps delta, 2.6 delta, delta
    d.t.push_back(t);
    d.e.push_back(2.0 + (t - 2000.0) * 100.0);
    d.n.push_back(0.5);
    d.u.push_back(-0.5);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  auto& c = run->par_cst;
  c[0] = c[1] = c[2] = 2000.0;
  c[8] = 2000.0;
  c[7] = 2000.046;
  // The length 0.046 plus the margin of 0.00001, as in the larger fixture.
  c[6] = 0.04601;
  c[9] = tseries::sort_series(d);
  EXPECT_NEAR(c[9], delta, 1e-12);
  run->glbp.nreg = tseries::regular_count(d.t, c[9]);
  // The first epoch, then 1, 3 and 1 samples: the step of 2.6 intervals is rounded to 3.
  // Observations sit at samples 0, 1, 4 and 5, and samples 2 and 3 fill the gap.
  EXPECT_EQ(run->glbp.nreg, 6);
  tseries::SitePool pool;
  pool.carve(4, 4);
  tseries::form_all(*run, work, pool);
  std::vector<double> cw;
  const double p = tseries::solve_site(*run, 1, work, pool, cw);
  run->opt.res_option = 0;        // first residual series: the observations
  run->opt.term_option = 2;       // first term series: the velocity
  run->opt.n_res2 = 1;
  // 32767 is 2 to the power 15 less 1, so the fifteen flags are all set.
  run->opt.res2_option = {32767, 0, 0};  // second residual series: the full residual
  const tseries::Scatter st = tseries::calc_scat(*run, work, pool, p, 1);
  ASSERT_EQ(st.samples, 6);
  EXPECT_NEAR(st.time[2], 2000.02, 1e-12);
  EXPECT_NEAR(st.time[3], 2000.03, 1e-12);
  const double v = pool.x[1];
  for (int s : {0, 1, 4, 5}) {
    const std::size_t i = static_cast<std::size_t>(3 * s);
    // Behind the two-sample gap the observation number lags by two: samples 4 and 5 are
    // observations 2 and 3.
    const std::size_t j = static_cast<std::size_t>(s >= 4 ? s - 2 : s);
    EXPECT_DOUBLE_EQ(st.res1[i], d.e[j]) << s;
    EXPECT_NEAR(st.term1[i], v * (d.t[j] - 2000.0), 1e-12) << s;
  }
  for (int s : {2, 3}) {
    const std::size_t i = static_cast<std::size_t>(3 * s);
    // A residual needs an observation, so the gap gets the fill value. The term series comes from
    // the model and has a value there too.
    EXPECT_DOUBLE_EQ(st.res1[i], tseries::fill_value);
    EXPECT_DOUBLE_EQ(st.res2[i], tseries::fill_value);
    EXPECT_NEAR(st.term1[i], v * (st.time[static_cast<std::size_t>(s)] - 2000.0), 1e-12);  // at the sample time
  }
  // The second residual series is the full residual.
  for (int s : {0, 1, 4, 5}) {
    const std::size_t j = static_cast<std::size_t>(s >= 4 ? s - 2 : s);
    // Rebuilds the residual by hand: the observation less the bias, apriori 1.0 plus its
    // correction, and less the velocity times the time since 2000.0.
    EXPECT_NEAR(st.res2[static_cast<std::size_t>(3 * s)], d.e[j] - (1.0 + pool.x[0]) - v * (d.t[j] - 2000.0), 1e-12);
  }
  // Mode 2 with two additional options takes the second of them.
  run->opt.n_res2 = 2;
  run->opt.res2_option = {1, 2, 0};
  // In mode 2 the second additional option takes the first place and the second place is 0. Mode 1
  // gives the first residual option, the first additional one and the term option.
  EXPECT_EQ(tseries::scat_options(run->opt, 2), (std::array<int, 4>{2, 0, 2, 0}));
  EXPECT_EQ(tseries::scat_options(run->opt, 1), (std::array<int, 4>{0, 1, 2, 0}));
}

TEST(PendraFit, ASiteBeyondTheWorkPoolIsRefused) {
  auto run = tstest::make_run({"BIG"});
  // The sizes alone cause the refusal: 600 parameters by 60000 epochs of three components would
  // need 108 million design coefficients.
  std::vector<ParEntry> work(600, ParEntry{1, 1, 0.0, 1.0, 2000.0, 2200.0, "", 0});
  run->par[0] = work;
  auto& d = run->rawdata;
  for (int j = 0; j < 60000; ++j) {
    d.t.push_back(2000.0 + j * 0.0001);
    d.e.push_back(0);
    d.n.push_back(0);
    d.u.push_back(0);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  std::ostringstream log;
  const std::string msg = tstest::stop_message([&] { tseries::fit_site(*run, 1, work, 0, 60000, log); });
  // The message has to name the site, so that the user can tell which one is too large.
  EXPECT_NE(msg.find("BIG needs"), std::string::npos) << msg;
  EXPECT_NE(msg.find("solution work pool"), std::string::npos) << msg;
}

}  // namespace

namespace {

// A solution block written for a fixture of entries with a chosen solution
// and a diagonal covariance.
std::vector<std::string> block(tseries::Run& run, std::vector<ParEntry>& work, const std::vector<double>& x,
                               const std::vector<double>& var, int removed) {
  const int n = static_cast<int>(work.size());
  run.par[0] = work;
  tseries::SitePool pool;
  pool.carve(n, 10);
  // Puts the chosen solution and variances where solve_site would have left them, so the writer is
  // tested without a fit. Indices into the packed matrix count from 1.
  pool.x = x;
  for (int k = 1; k <= n; ++k) pool.nm[klib::packed_index(k, k)] = var[static_cast<std::size_t>(k - 1)];
  std::vector<double> cw(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) cw[static_cast<std::size_t>(k)] = 1.0 / (work[static_cast<std::size_t>(k)].sigma * work[static_cast<std::size_t>(k)].sigma);
  tseries::Scatter st;
  // The first three nrms values, 2, 3 and 4, belong to the components and differ so that a swapped
  // scale would show in the summary sigmas. The fourth is the overall value.
  st.nrms = {2.0, 3.0, 4.0, 1.5};
  st.wrms = {1.0, 1.0, 1.0, 1.0};
  const std::string file = testing::TempDir() + "pendra_block.out";
  run.units.output.open(file);
  tseries::wrt_soln(run, 1, work, pool, cw, 5.5, st, removed, tseries::NoiseResult{});
  // Closing first makes sure the text has reached the file before it is read back.
  run.units.output.close();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return tstest::lines_of(ss.str());
}

std::string line_of(const std::vector<std::string>& lines, std::string_view title, int nth = 0) {
  for (const auto& l : lines) {
    // The counter goes down only when the title matches, because the right side is not evaluated
    // otherwise; nth = 1 thus gives the second matching line. The empty result for no match lets a
    // test ask that a record is absent.
    if (l.starts_with(title) && nth-- == 0) return l;
  }
  return {};
}

}  // namespace

TEST(PendraSolution, RecordsSummariesAndFlags) {
  auto run = tstest::make_run({"SOUT_GPS"});
  run->apr.lon[0] = -120.5;  // a negative longitude of the relative form
  run->apr.lat[0] = -33.25;
  run->apr.hgt[0] = 100.0;
  run->opt.out_level = 2;
  run->opt.oneline_net = true;
  run->par_cst[8] = 2001.0;  // first data epoch
  run->par_cst[7] = 2007.0;  // last
  std::vector<ParEntry> work{
      {1, 1, 0.0, 10.0, 2005.0, 2200.0, "", 0},     {2, 1, 0.0, 10.0, 2005.0, 2200.0, "", 0},
      {3, 1, 0.0, 10.0, 2005.0, 2200.0, "", 0},     {4, 1, 1.0, 10.0, 1900.0, 2200.0, "", 0},
      {5, 1, 2.0, 10.0, 1900.0, 2200.0, "", 0},     {6, 1, 3.0, 10.0, 1900.0, 2200.0, "", 0},
      {4, 2, 0.0, 10.0, 2007.0, 2200.0, "", 0},     // touches the span in one point
      {5, 2, 0.0, 10.0, 2008.0, 2200.0, "", 0},     // outside the span: no record
      {7, 1, 0.0, 10.0, 2003.0, 2200.0, "", 0},     {8, 1, 0.0, 10.0, 2003.0, 2200.0, "", 0},
      {9, 1, 0.0, 10.0, 2003.0, 2200.0, "", 0},     {10, 1, 0.0, 10.0, 2003.0, 0.5, "", 0},
      {11, 1, 0.0, 10.0, 2003.0, 0.5, "", 0},       {12, 1, 0.0, 10.0, 2003.0, 0.5, "", 0},
      {28, 1, 0.0, 10.0, 100.0, 2000.0, "hnote   ", 0}, {31, 1, 0.0, 10.0, 100.0, 2000.0, "pnote   ", 0}};
  // A variance of 0.04 gives the formal sigma 0.2. Against the constraint sigma 10 the resolution
  // is 1 - 0.04 / 100 = 0.9996, the value seen in the records below.
  std::vector<double> x(work.size(), 0.0), var(work.size(), 0.04);
  x[3] = 0.5;   // east velocity 1.5
  x[8] = 4.0;   // jumps 4, 5, 6
  x[9] = 5.0;
  x[10] = 6.0;
  x[11] = 1.0;  // decays 1, 2, 3
  x[12] = 2.0;
  x[13] = 3.0;
  const auto lines = block(*run, work, x, var, 2);
  EXPECT_EQ(lines.at(4), "*     30      15     24.500          0.000     1.5000     1.0000            0.000            0.000  SOUT_GPS");
  // Two removed epochs stand for 2 * 3 = 6 observations.
  EXPECT_EQ(line_of(lines, "* removed"), "* removed outliers (not in the obs):     2 =     6 obs");
  EXPECT_EQ(line_of(lines, "*  para"),
            "*  para      lon      lat         apr          adj          tot          sig      reso      site     epoch1    epoch2    note");
  // Velocity records: the effective window; the second east velocity holds one point only.
  EXPECT_EQ(line_of(lines, "EST_VELO"),
            "EST_VELO -120.5000 -33.2500        1.000        0.500        1.500        0.200   0.9996  SOUT_GPS  2001.0000 2007.0000         ");
  // The window from 2007.0 meets the data in their last epoch alone, which cannot determine a
  // velocity, so the sigma is written as the flag -99.999.
  EXPECT_EQ(line_of(lines, "EST_VELO", 1),
            "EST_VELO -120.5000 -33.2500        0.000        0.000        0.000      -99.999   0.9996  SOUT_GPS  2007.0000 2007.0000         ");
  // The second north velocity starts in 2008, after the last data, and must leave no record at
  // all.
  EXPECT_EQ(line_of(lines, "NOR_VELO", 1), "");
  EXPECT_TRUE(line_of(lines, "VER_VELO").ends_with("2007.0000   100.00"));
  // Summary sigmas: formal sigma times the component nrms.
  EXPECT_EQ(line_of(lines, "lsq_velo"),
            "lsq_velo -120.5000 -33.2500    1.500    2.000    0.400    0.600  0.0000    3.000    0.800  0.0000  0.0000  SOUT_GPS  2001.0000 2007.0000");
  // The longitude is written east, from 0 to 360 degrees.
  EXPECT_EQ(line_of(lines, "lsq_coor"),
            "lsq_coor SOUT_GPS  tser_fit  S33 15  0.000000 E239 30  0.000000    100.00000  0.0015  0.0020  0.0030 2005.0000 2001.0000 2007.0000");
  klib::NetRecord r;
  // Cuts off the eight characters of the title and reads the rest as a network record, so the
  // summary line has to stay usable as input. The longitude -120.5 comes back as 239 degrees 30
  // minutes.
  ASSERT_TRUE(klib::read_net_record(line_of(lines, "lsq_coor").substr(8), 3, r));
  EXPECT_EQ(r.lon_d, 239);
  EXPECT_EQ(r.lon_m, 30);
  EXPECT_EQ(r.ns, 'S');
  // The sigmas stay at the formal 0.2 here, unlike those of lsq_velo, where the nrms of 2, 3 and 4
  // raise them to 0.4, 0.6 and 0.8.
  EXPECT_EQ(line_of(lines, "lsq_jump"),
            "lsq_jump -120.5000 -33.2500     4.000     5.000    0.200    0.200  0.0000     6.000    0.200  0.0000  0.0000  SOUT_GPS  2003.0000 2200.0000");
  EXPECT_EQ(line_of(lines, "lsq_expo"),
            "lsq_expo -120.5000 -33.2500    1.000    2.000    0.200    0.200  0.0000    3.000    0.200  0.0000  0.0000  SOUT_GPS  2003.0000    0.5000");
  // A harmonic with zero cosine and sine: amplitude 0, phase 90, flags.
  EXPECT_EQ(line_of(lines, "E_HAR_AM"),
            "E_HAR_AM -120.5000 -33.2500        0.000        0.000        0.000      -99.999   0.9996  SOUT_GPS   100.0000 2000.0000 hnote   ");
  EXPECT_EQ(line_of(lines, "E_HAR_PH"),
            "E_HAR_PH -120.5000 -33.2500        0.000       90.000       90.000      -99.999   0.9996  SOUT_GPS   100.0000 2000.0000 pnote   ");
  EXPECT_EQ(line_of(lines, "e_har_sc"),
            "e_har_sc -120.5000 -33.2500        0.000        0.000      -99.999      -99.999   0.0000  SOUT_GPS   100.0000 2000.0000");
}

TEST(PendraSolution, TitlesOfExpandedCodes) {
  // The title ends in part 2, segment 2 and power 2: the part comes from 102, and the third
  // coefficient stands for the power 2, since they start at the power 0.
  EXPECT_EQ(tseries::entry_title({4623, 102, 0, 1, 0, 1, "", 0}), "E_SPL222");
  EXPECT_EQ(tseries::entry_title({5513, 1, 0, 1, 0, 1, "", 0}), "E_POLY_2");
  EXPECT_EQ(tseries::entry_title({4412, 1, 0, 1, 0, 1, "", 0}), "N_PMO021");
  EXPECT_EQ(tseries::entry_title({4102, 1, 0, 1, 0, 1, "", 0}), "N_HMOD__");
  EXPECT_EQ(tseries::entry_title({9, 1, 0, 1, 0, 1, "", 0}), "VER_JUMP");
}

TEST(PendraFit, TooFewKeptObservationsSkipTheSite) {
  auto run = tstest::make_run({"TEST"});
  std::vector<ParEntry> work;
  // Three biases and three velocities, with the jump below, make seven parameters. The tight sigma
  // of 0.001 lets the wild value shift the fit by only about 1, so it shows up in its own residual
  // and the other epochs stay within the limit.
  for (int c = 1; c <= 6; ++c) work.push_back({c, 1, 0.0, 0.001, c <= 3 ? 2000.0 : 1900.0, 2200.0, "", 0});
  work.push_back({7, 1, 0.0, 0.001, 2000.15, 2200.0, "", 0});
  run->par[0] = work;
  run->scode.outlier = {100.0, 100.0, 100.0};
  auto& d = run->rawdata;
  for (int j = 0; j < 3; ++j) {
    d.t.push_back(2000.0 + 0.1 * j);
    // Three epochs give nine observations, enough for seven parameters. Losing the middle one
    // leaves six, and the site is given up after the rejection, not before it.
    d.e.push_back(j == 1 ? 1e6 : 0.0);
    d.n.push_back(0.0);
    d.u.push_back(0.0);
    d.w.push_back({1, 0, 1, 0, 0, 1});
  }
  auto& c = run->par_cst;
  c[0] = c[1] = c[2] = 2000.0;
  c[8] = 2000.0;
  c[7] = 2000.2;
  c[6] = 0.20001;
  std::ostringstream log;
  tseries::fit_site(*run, 1, work, 1, 3, log);
  EXPECT_EQ(log.str(),
            "           1  outliers have been identified and removed           3           2\n"
            "  Obs record           6  is less than parameter number           7  skip this site TEST    \n");
}

TEST(PendraFit, DecaysOfOneComponentAreLimited) {
  auto run = tstest::make_run({"TEST"});
  // One decay more than the 50 that the message names, all of the same component.
  std::vector<ParEntry> work(51, ParEntry{10, 1, 0.0, 1.0, 2000.0, 0.5, "", 0});
  run->par[0] = work;
  for (int j = 0; j < 20; ++j) {
    run->rawdata.t.push_back(2000.0 + 0.1 * j);
    run->rawdata.e.push_back(0.0);
    run->rawdata.n.push_back(0.0);
    run->rawdata.u.push_back(0.0);
    run->rawdata.w.push_back({1, 0, 1, 0, 0, 1});
  }
  tseries::SitePool pool;
  pool.carve(51, 20);
  std::ostringstream log;
  // The stop comes from calc_resi itself, so neither the design rows nor a solution are prepared
  // here.
  const std::string msg = tstest::stop_message([&] { tseries::calc_resi(*run, work, pool, log); });
  EXPECT_NE(msg.find("decay terms"), std::string::npos) << msg;
  EXPECT_NE(msg.find("50"), std::string::npos) << msg;
}
