#pragma once
// The solution file: one block per solved site.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "tseries/fit.hpp"
#include "tseries/noise.hpp"
#include "tseries/stats.hpp"
#include "tseries/tables.hpp"

namespace tseries {

// Flag of a sigma that is not determined, and the cap of the sigmas of the
// summary records scaled by the noise model.
inline constexpr double sigma_flag = 99.999;
inline constexpr double sigma_cap = 9999.999;

// Amplitude and phase (degrees, 0 <= phase < 360) of A sin(w t + phase) from
// the cosine and sine coefficients c and s, with their sigmas from the packed
// covariance (v_c, v_cs, v_s) of (c, s).
struct AmpPhase {
  double amp = 0.0, phase = 0.0, sig_amp = 0.0, sig_phase = 0.0;
};
AmpPhase amp_phase(double c, double s, const std::array<double, 3>& cov);

// Writes the block of site `site` on run.units.output: N kept epochs, p the
// effective parameter count, removed the number of epochs rejected as
// outliers, cw the constraint weights. The up velocity entry's note gets the
// site's height when the one-line records are on.
void wrt_soln(Run& run, int site, std::span<ParEntry> par, const SitePool& pool, const std::vector<double>& cw,
              double p, const Scatter& st, int removed, const NoiseResult& noise);

// Title of an entry: its type's title, with segment, part and coefficient
// digits for the expanded codes.
std::string entry_title(const ParEntry& e);

}  // namespace tseries
