#pragma once
// The periodogram by its defining sums, four trigonometric calls per epoch
// and frequency: the reference of the tests and of bench/pendra_bench.cpp
// for the production form (tseries/noise.cpp), which follows the angles by
// rotation.
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "tseries/noise.hpp"

namespace tstest {

// Lomb-Scargle power at the frequency f (the double frequency of the
// production form), the sums carried in Real: double for the present formula,
// long double for an evaluation whose argument rounding (w t with t near
// 2000) stays well below that of either double form.
template <class Real>
double lomb_scargle_power(std::span<const double> t, std::span<const double> x, double f) {
  const Real w = static_cast<Real>(static_cast<double>(static_cast<float>(2.0 * std::numbers::pi))) * f;
  const std::size_t n = t.size();
  Real s2 = 0, c2 = 0;
  for (std::size_t j = 0; j < n; ++j) {
    s2 += std::sin(2 * w * t[j]);
    c2 += std::cos(2 * w * t[j]);
  }
  const Real tau = std::atan2(s2, c2) / (2 * w);
  Real xc = 0, xs = 0, cc = 0, ss = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Real arg = w * (t[j] - tau);
    const Real c = std::cos(arg), s = std::sin(arg);
    xc += x[j] * c;
    xs += x[j] * s;
    cc += c * c;
    ss += s * s;
  }
  return static_cast<double>(0.5 * (xc * xc / cc + xs * xs / ss));
}

// The frequencies k/T, k = 1 .. nfreq, and their powers by the present
// formula (nfreq and the large-gap refusal as tseries::periodogram; no log
// line here).
inline tseries::Periodogram periodogram_reference(std::span<const double> t, std::span<const double> x,
                                                  double delta) {
  tseries::Periodogram pg;
  const std::size_t n = t.size();
  if (n < 2) {
    pg.status = 1;
    return pg;
  }
  const double span = t[n - 1] - t[0];
  if (delta <= 0.0) delta = t[1] - t[0];
  const long m1 = static_cast<long>(span / delta);
  pg.nfreq = static_cast<int>(m1 / 2 - 3);
  if (pg.nfreq > static_cast<long>(n)) {
    pg.status = 1;
    return pg;
  }
  if (pg.nfreq <= 0) return pg;
  const std::size_t nf = static_cast<std::size_t>(pg.nfreq);
  pg.freq.resize(nf);
  pg.power.resize(nf);
  for (std::size_t k = 0; k < nf; ++k) {
    const double f = static_cast<double>(k + 1) / span;
    pg.freq[k] = f;
    pg.power[k] = lomb_scargle_power<double>(t, x, f);
  }
  return pg;
}

}  // namespace tstest
