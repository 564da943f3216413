#pragma once
// Power-law noise analysis of a site's residuals: per component a spectral
// index, white and power-law shares of the residual variance, and the
// velocity variances they imply.
#include <array>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace tseries {

// Noise-model results handed to the solution writer (15 values) and the
// status of the noise analysis (0: done). Per component c (from 0): r[c]
// white-noise velocity variance, r[c+3] power-law velocity variance, r[c+6]
// spectral index, r[c+9] their sum; r[c+12] is the writer's.
struct NoiseResult {
  std::array<double, 15> r{};
  int status = 1;
};

// Coefficient j of the power-law noise filter of exponent e:
// Gamma(j + a) / (Gamma(a) j!), a = -e/2; a for j below 2.
double fai_kapa(int j, double e);

// Sum of fai_kapa(j, e)^2 over j = 1 .. n, by one pass of the recurrence.
double fai_kapa_sumsq(int n, double e);

// Lomb-Scargle power of x (epochs t, years) at the frequencies k/T,
// k = 1 .. nfreq, nfreq = (T/delta)/2 - 3. A delta of 0 or less becomes the
// first epoch step. status 1 (and the large-gap line on log) when nfreq
// exceeds the number of epochs.
struct Periodogram {
  int nfreq = 0;
  std::vector<double> freq, power;
  int status = 0;
};
Periodogram periodogram(std::span<const double> t, std::span<const double> x, double& delta, std::ostream& log);

// The periodograms of several series at the same epochs t, in one pass over
// the frequencies: one result per series, each as periodogram gives it (the
// large-gap line is written once). No trigonometric call per epoch and
// frequency: the cosines and sines follow from those of the previous
// frequency by angle addition.
std::vector<Periodogram> periodograms(std::span<const double> t,
                                      std::span<const std::span<const double>> xs, double& delta,
                                      std::ostream& log);

// Velocity factor C(kappa) of the noise model.
double noise_cneu(double kappa);

// The analysis of the three components. t the kept epochs, delta the
// minimum epoch step (may be replaced, see periodogram), stat the variance
// slots then the difference slots, ndiff the counted differences, resid the
// full residuals by component (option 1), kappa the run's spectral index.
// A component that cannot be analysed gives status 1 and a line naming the
// site and the component; nothing is then reported for the site.
NoiseResult color_noise(std::span<const double> t, double& delta, const std::array<double, 6>& stat,
                        const std::array<int, 3>& ndiff, const std::array<std::vector<double>, 3>& resid,
                        int option, double& kappa, const std::string& site, std::ostream& log);

}  // namespace tseries
