#pragma once
// Statistics of a site's final fit: chi-square, nrms and wrms, the residual
// and model-term series on the regular grid, the residual statistics of the
// noise analysis.
#include <array>
#include <span>
#include <vector>

#include "tseries/fit.hpp"
#include "tseries/tables.hpp"

namespace tseries {

// Fill value of a residual at a sample of the grid that holds no epoch.
inline constexpr double fill_value = -999.99;

struct Scatter {
  double chi2 = 0.0;
  std::array<double, 4> nrms{};   // east, north, up, all
  std::array<double, 4> wrms{};
  std::array<double, 2> sums{};   // sum of squared observations, of squared residuals
  int samples = 0;                // samples of the regular grid
  // Per sample the three components together (3 x samples values each).
  std::vector<double> time;       // sample epochs
  std::vector<double> res1, term1, res2, term2;
  std::array<std::vector<double>, 3> resid;  // full residual of each real epoch (noise option >= 1)
  std::array<double, 6> resstat{};           // variance slots, then difference slots
  std::array<int, 3> ndiff{};                // counted differences of each component
};

// Term group bit (1 to 13) of a parameter code; 0 for a code in no group.
int term_bit(int code);

// The option words (first residual, second residual, first term, second
// term) of mode 1 or 2.
std::array<int, 4> scat_options(const Options& opt, int mode);

// Statistics of the fit in `pool` (kept epochs of run.rawdata, solution x),
// p the effective parameter count.
Scatter calc_scat(const Run& run, std::span<const ParEntry> par, const SitePool& pool, double p, int mode);

}  // namespace tseries
