// The power-law noise analysis against scipy and a numpy transcription
// (fixtures/noise/oracle.py printed the stored values), and its spectral
// index on white and flicker noise.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <sstream>

#include "tests/tseries/periodogram_reference.hpp"
#include "tseries/noise.hpp"

namespace {

using tseries::NoiseResult;

// 2,000 daily epochs with every seventh day from day 3 missing.
struct Series {
  std::vector<double> t, x;
  Series() {
    int j = 0;
    for (int d = 0; j < 2000; ++d) {
      if (d % 7 == 3) continue;
      t.push_back(2000.0 + d / 365.25);
      x.push_back(std::sin(1.3 * j) + 0.5 * std::cos(0.7 * j) + 0.002 * j);
      ++j;
    }
  }
};

TEST(PendraNoise, PeriodogramMatchesScipyLombScargle) {
  const Series s;
  double delta = 1.0 / 365.25;
  std::ostringstream log;
  const auto pg = tseries::periodogram(s.t, s.x, delta, log);
  ASSERT_EQ(pg.status, 0);
  ASSERT_EQ(pg.nfreq, 1163);
  ASSERT_EQ(pg.power.size(), 1163u);
  const std::pair<int, double> ref[] = {
      {1, 809.1951348204852}, {10, 8.106358200110497}, {100, 0.09713944543652496}, {1163, 0.004452466569120116}};
  for (const auto& [k, p] : ref) EXPECT_NEAR(pg.power[static_cast<std::size_t>(k - 1)], p, 1e-8 * p) << k;
  EXPECT_DOUBLE_EQ(pg.freq[0], 1.0 / (s.t.back() - s.t.front()));
  EXPECT_EQ(log.str(), "");

  // A zero step is replaced by the first one, and the caller sees it.
  delta = 0.0;
  tseries::periodogram(s.t, s.x, delta, log);
  EXPECT_DOUBLE_EQ(delta, s.t[1] - s.t[0]);
}

// Epochs of `years` of daily sampling from 2000.0: every day, or with about
// one day in seven missing and each epoch moved by up to two hours.
std::vector<double> daily_epochs(double years, bool uneven, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> t;
  const int days = static_cast<int>(years * 365.25);
  for (int d = 0; d < days; ++d) {
    if (!uneven) {
      t.push_back(2000.0 + (d + 0.5) / 365.25);
      continue;
    }
    if (u(gen) < 1.0 / 7.0) continue;
    t.push_back(2000.0 + (d + 0.5 + (u(gen) - 0.5) / 6.0) / 365.25);
  }
  return t;
}

// Residual-like values: white noise, a random walk, an annual term and an offset.
std::vector<double> residuals(const std::vector<double>& t, std::mt19937& gen) {
  std::normal_distribution<double> g;
  std::vector<double> x;
  double walk = 0.0;
  for (double tj : t) {
    walk += 0.05 * g(gen);
    x.push_back(1.5 * g(gen) + walk + 0.8 * std::sin(2.0 * M_PI * tj) + 0.3);
  }
  return x;
}

// The periodogram by rotation against its defining sums, on short and long
// series with even and uneven sampling: at every frequency against the
// present formula in double, and at a sample of frequencies against the same
// sums carried in long double. The double formula rounds its arguments w t
// (t near 2000, w up to 2 pi 180 for daily data) to about 1e-16 of their
// size, which moves the weakest powers by up to 1e-8 of their value; the
// rotation works about the first epoch and stays within 1e-10 of the long
// double sums.
TEST(PendraNoise, PeriodogramAgreesWithTheDefiningSums) {
  struct Case {
    const char* what;
    double years;
    bool uneven;
  };
  const Case cases[] = {
      {"short even", 0.2, false},
      {"short uneven", 1.5, true},
      {"long even (20 years daily)", 20.0, false},
      {"long uneven", 12.0, true},
  };
  std::mt19937 gen(11);
  for (const Case& c : cases) {
    const std::vector<double> t = daily_epochs(c.years, c.uneven, gen);
    const std::vector<double> x = residuals(t, gen);
    const double step = 1.0 / 365.25;
    const tseries::Periodogram ref = tstest::periodogram_reference(t, x, step);
    double delta = step;
    std::ostringstream log;
    const tseries::Periodogram pg = tseries::periodogram(t, x, delta, log);
    ASSERT_EQ(pg.status, 0) << c.what;
    ASSERT_GT(pg.nfreq, 10) << c.what;
    ASSERT_EQ(pg.nfreq, ref.nfreq) << c.what;
    const std::size_t nf = pg.power.size();
    for (std::size_t k = 0; k < nf; ++k) {
      EXPECT_EQ(pg.freq[k], ref.freq[k]);
      EXPECT_NEAR(pg.power[k], ref.power[k], 3e-8 * ref.power[k]) << c.what << " frequency " << k + 1;
    }
    std::vector<std::size_t> sample;
    for (std::size_t k = 0; k < nf; k += std::max<std::size_t>(1, nf / 60)) sample.push_back(k);
    sample.push_back(nf - 1);
    for (const std::size_t k : sample) {
      const double p = tstest::lomb_scargle_power<long double>(t, x, pg.freq[k]);
      EXPECT_NEAR(pg.power[k], p, 1e-9 * p) << c.what << " frequency " << k + 1;
    }
  }
}

// Several series in one pass give what each gives alone; a gap refuses all.
TEST(PendraNoise, PeriodogramsOfSeveralSeries) {
  std::mt19937 gen(5);
  const std::vector<double> t = daily_epochs(3.0, true, gen);
  const std::vector<double> a = residuals(t, gen), b = residuals(t, gen);
  double delta = 1.0 / 365.25;
  std::ostringstream log;
  const std::span<const double> xs[] = {a, b};
  const std::vector<tseries::Periodogram> both = tseries::periodograms(t, xs, delta, log);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].power, tseries::periodogram(t, a, delta, log).power);
  EXPECT_EQ(both[1].power, tseries::periodogram(t, b, delta, log).power);

  const std::vector<double> gap{2000.0, 2000.01, 2000.02, 2009.0, 2009.01, 2009.02};
  const std::vector<double> v(gap.size(), 1.0);
  const std::span<const double> vs[] = {v, v, v};
  const auto refused = tseries::periodograms(gap, vs, delta, log);
  ASSERT_EQ(refused.size(), 3u);
  for (const auto& p : refused) EXPECT_EQ(p.status, 1);
  EXPECT_EQ(log.str(), "  The time series have large gap, do not perform periodogram analysis\n");
}

TEST(PendraNoise, FilterCoefficientsAndVelocityFactor) {
  const std::tuple<int, double, double> ref[] = {
      {1, 2.0, -1.0}, {2, 2.0, 0.0}, {5, 1.0, -0.02734375}, {7, -1.0, 0.20947265625}, {40, 0.37, -0.002042039183925175}};
  for (const auto& [j, e, v] : ref) EXPECT_NEAR(tseries::fai_kapa(j, e), v, 1e-15) << j << " " << e;
  double sum = 0.0;
  for (int j = 1; j <= 300; ++j) sum += std::pow(tseries::fai_kapa(j, 1.37), 2);
  EXPECT_NEAR(tseries::fai_kapa_sumsq(300, 1.37), sum, 1e-14);
  EXPECT_DOUBLE_EQ(tseries::noise_cneu(0.0), 11.994199752807617);
  EXPECT_NEAR(tseries::noise_cneu(-1.0), 2.2400003988295794, 1e-13);
  EXPECT_NEAR(tseries::noise_cneu(-0.4), 5.851448856685058, 1e-13);
}

struct ColorCase {
  int option;
  double diff;      // difference slot
  double br1, br2;  // white and power-law velocity variances
  double kappa;
};

TEST(PendraNoise, VariancesMatchNumpyTranscription) {
  // 1,000 daily epochs, variance slot 4: option 3 (kappa 0), option 2 in its
  // three branches of the white-noise share.
  std::vector<double> t;
  for (int j = 0; j < 1000; ++j) t.push_back(2000.0 + j / 365.25);
  const ColorCase cases[] = {
      {3, 3.0, 1.6778647102938438e-05, 0.006413307266627911, 0.0},
      {2, 3.0, 0.0021033531575586854, 0.3496611799791402, -1.0},
      {2, 0.5, 4.4211093993644676e-05, 0.5208134544745454, -1.0},
      {2, 30.0, 0.025307772295001387, 0.0063205672615425645, -1.0},
  };
  for (const ColorCase& c : cases) {
    double delta = 1.0 / 365.25, kappa = 0.0;
    std::ostringstream log;
    const NoiseResult r = tseries::color_noise(t, delta, {4.0, 4.0, 4.0, c.diff, c.diff, c.diff}, {999, 999, 999},
                                               {}, c.option, kappa, "TEST", log);
    ASSERT_EQ(r.status, 0) << log.str();
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(r.r[k], c.br1, 1e-10 * c.br1) << c.option << " " << c.diff;
      EXPECT_NEAR(r.r[k + 3], c.br2, 1e-10 * c.br2) << c.option << " " << c.diff;
      EXPECT_EQ(r.r[k + 6], c.kappa);
      EXPECT_DOUBLE_EQ(r.r[k + 9], c.br1 + c.br2);
    }
    EXPECT_EQ(log.str(), "      Start color noise analysis        1000\n");
  }

  // Option 1: the index from the periodogram, everything to the power law.
  const Series s;
  double delta = 1.0 / 365.25, kappa = 0.0;
  std::ostringstream log;
  const std::array<std::vector<double>, 3> resid{s.x, s.x, s.x};
  const NoiseResult r = tseries::color_noise(s.t, delta, {4.0, 4.0, 4.0, 3.0, 3.0, 3.0}, {0, 0, 0}, resid, 1,
                                             kappa, "TEST", log);
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(kappa, -1.2231116529351083, 1e-9);
  EXPECT_NEAR(r.r[6], -1.2231116529351083, 1e-9);
  EXPECT_EQ(r.r[0], 0.0);
  EXPECT_NEAR(r.r[3], 0.2903219554531294, 1e-8 * 0.29);
}

TEST(PendraNoise, SeriesThatCannotBeAnalysedAreRefused) {
  std::ostringstream log;
  double kappa = 0.0;
  // Large gap: two clusters of 20 daily epochs ten years apart.
  std::vector<double> t;
  for (int j = 0; j < 20; ++j) t.push_back(2000.0 + j / 365.25);
  for (int j = 0; j < 20; ++j) t.push_back(2010.0 + j / 365.25);
  std::vector<double> x(t.size(), 1.0);
  double delta = 1.0 / 365.25;
  NoiseResult r = tseries::color_noise(t, delta, {1, 1, 1, 1, 1, 1}, {1, 1, 1}, {x, x, x}, 1, kappa, "GAPS", log);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(log.str().find(" The time series have large gap, do not perform periodogram analysis"), std::string::npos)
      << log.str();

  struct Refusal {
    int option, n;
    std::array<int, 3> ndiff;
    double value;
    const char* why;
  };
  const Refusal cases[] = {
      {1, 6, {1, 1, 1}, 1.0, "too few frequencies"},           // nfreq <= 0
      {1, 200, {1, 1, 1}, 0.0, "a periodogram power is zero"},  // zero residuals
      {2, 200, {5, 0, 5}, 1.0, "no counted differences"},
  };
  for (const Refusal& c : cases) {
    log.str("");
    std::vector<double> tt, xx(static_cast<std::size_t>(c.n), c.value);
    for (int j = 0; j < c.n; ++j) tt.push_back(2000.0 + j / 365.25);
    delta = 1.0 / 365.25;
    r = tseries::color_noise(tt, delta, {1, 1, 1, 1, 1, 1}, c.ndiff, {xx, xx, xx}, c.option, kappa, "ALGO_GPS", log);
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_NE(log.str().find(std::string(" no color noise analysis for site ALGO_GPS, component")),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find(c.why), std::string::npos) << log.str();
  }
}

// Ten years of daily white noise, and of flicker noise made with the same
// power-law filter: indices near 0 and near -1.
TEST(PendraNoise, SpectralIndexOfWhiteAndFlickerNoise) {
  const int n = 3653;
  std::vector<double> t(n);
  for (int j = 0; j < n; ++j) t[static_cast<std::size_t>(j)] = 2000.0 + j / 365.25;
  std::mt19937 gen(7);
  std::normal_distribution<double> g;
  std::vector<double> w(n), flicker(n, 0.0);
  for (double& v : w) v = g(gen);
  std::vector<double> h(n);
  h[0] = 1.0;
  for (int i = 1; i < n; ++i) h[static_cast<std::size_t>(i)] = tseries::fai_kapa(i, -1.0);
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i <= j; ++i) s += h[static_cast<std::size_t>(i)] * w[static_cast<std::size_t>(j - i)];
    flicker[static_cast<std::size_t>(j)] = s;
  }
  std::ostringstream log;
  double delta = 1.0 / 365.25, kappa = 0.0;
  NoiseResult r = tseries::color_noise(t, delta, {1, 1, 1, 1, 1, 1}, {1, 1, 1}, {w, w, w}, 1, kappa, "W", log);
  ASSERT_EQ(r.status, 0);
  EXPECT_NEAR(r.r[6], 0.0, 0.1);
  r = tseries::color_noise(t, delta, {1, 1, 1, 1, 1, 1}, {1, 1, 1}, {flicker, w, w}, 1, kappa, "F", log);
  ASSERT_EQ(r.status, 0);
  EXPECT_GT(r.r[6], -1.15);
  EXPECT_LT(r.r[6], -0.75);
}

}  // namespace
