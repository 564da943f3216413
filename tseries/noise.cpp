#include "tseries/noise.hpp"

#include <cmath>
#include <numbers>
#include <ostream>

#include "lib/constants.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace tseries {

namespace {

// Coefficients of C(kappa), degree 9 first, held at single precision.
constexpr std::array<float, 10> cneu_coef{-0.0237f, -0.3881f, -2.661f, -9.8529f, -21.0922f,
                                          -25.1638f, -11.4275f, 10.7839f, 20.3377f, 11.9942f};
constexpr double twopi_single = static_cast<double>(static_cast<float>(2.0 * std::numbers::pi));

}  // namespace

double fai_kapa(int j, double e) {
  const double a = -e / 2.0;
  double h = a;
  for (int i = 2; i <= j; ++i) h *= (a + i - 1) / i;
  return h;
}

double fai_kapa_sumsq(int n, double e) {
  const double a = -e / 2.0;
  double h = a, s = 0.0;
  for (int j = 1; j <= n; ++j) {
    if (j >= 2) h *= (a + j - 1) / j;
    s += h * h;
  }
  return s;
}

double noise_cneu(double kappa) {
  double c = 0.0;
  for (float p : cneu_coef) c = c * kappa + static_cast<double>(p);
  return c;
}

Periodogram periodogram(std::span<const double> t, std::span<const double> x, double& delta, std::ostream& log) {
  Periodogram pg;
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
    klib::write_free(log, {" The time series have large gap, do not", " perform periodogram analysis"});
    pg.status = 1;
    return pg;
  }
  if (pg.nfreq <= 0) return pg;
  const std::size_t nf = static_cast<std::size_t>(pg.nfreq);
  pg.freq.resize(nf);
  pg.power.resize(nf);
  for (std::size_t k = 0; k < nf; ++k) {
    const double f = static_cast<double>(k + 1) / span;
    const double w = twopi_single * f;
    double s2 = 0.0, c2 = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      s2 += std::sin(2.0 * w * t[j]);
      c2 += std::cos(2.0 * w * t[j]);
    }
    const double tau = std::atan2(s2, c2) / (2.0 * w);
    double xc = 0.0, xs = 0.0, cc = 0.0, ss = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double arg = w * (t[j] - tau);
      const double c = std::cos(arg), s = std::sin(arg);
      xc += x[j] * c;
      xs += x[j] * s;
      cc += c * c;
      ss += s * s;
    }
    pg.freq[k] = f;
    pg.power[k] = 0.5 * (xc * xc / cc + xs * xs / ss);
  }
  return pg;
}

NoiseResult color_noise(std::span<const double> t, double& delta, const std::array<double, 6>& stat,
                        const std::array<int, 3>& ndiff, const std::array<std::vector<double>, 3>& resid,
                        int option, double& kappa, const std::string& site, std::ostream& log) {
  const int nobs = static_cast<int>(t.size());
  klib::write_free(log, {"     Start color noise analysis", nobs});
  NoiseResult out;
  out.status = 0;
  auto refuse = [&](int c, const std::string& why) {
    klib::write_free(log, {" no color noise analysis for site " + std::string(klib::trim_right(site)) +
                               ", component",
                           c, ": " + why});
    out.status = 1;
    return out;
  };
  if (nobs < 2) return refuse(1, "fewer than two epochs");
  const double rev_t = 1.0 / (t.back() - t.front());
  const double fs = 1.0 / delta;
  const double dn = nobs;
  std::array<double, 15> r{};
  for (int c = 1; c <= 3; ++c) {
    const std::size_t k = static_cast<std::size_t>(c - 1);
    if (option == 1) {
      const Periodogram pg = periodogram(t, resid[k], delta, log);
      if (pg.status > 0) {
        out.status = 1;
        return out;
      }
      if (pg.nfreq < 2) return refuse(c, "too few frequencies for the spectral index");
      const double fl = pg.freq.back();
      double su = 0.0, sy = 0.0, suu = 0.0, suy = 0.0;
      for (int q = 0; q < pg.nfreq; ++q) {
        const double p = pg.power[static_cast<std::size_t>(q)];
        if (!(p > 0.0)) return refuse(c, "a periodogram power is zero");
        const double u = std::log(pg.freq[static_cast<std::size_t>(q)] / fl), y = std::log(p);
        su += u;
        sy += y;
        suu += u * u;
        suy += u * y;
      }
      const double nf = pg.nfreq;
      kappa = (nf * suy - su * sy) / (nf * suu - su * su);
    } else if (option == 2) {
      kappa = -1.0;
    }
    const double kap = option == 1 || option == 2 ? kappa : 0.0;
    double gamm, d_k, c_k, cneu;
    if (option == 2) {
      gamm = -2.000351554356116 - 0.05333333333333333 * std::pow(2.0, -0.006184392322054883) / std::sqrt(2.0 * klib::pi);
      d_k = 1.0 / klib::pi;
      c_k = (std::log(fs / 2.0) - std::log(rev_t)) / (klib::pi * std::sqrt(fs));
      cneu = noise_cneu(-1.0);
    } else {
      gamm = -3.0 - kap;
      d_k = 2.0 * std::pow(2.0 * klib::pi, kap);
      c_k = d_k * (std::pow(fs / 2.0, kap + 1.0) - std::pow(rev_t, kap + 1.0)) /
            (std::pow(fs, kap / 2.0 + 1.0) * (kap + 1.0));
      cneu = noise_cneu(kap);
    }
    const double v = stat[k], dv = stat[k + 3];
    double a_k = 0.0, b_k = 0.0, br1 = 0.0;
    if (option == 1) {
      b_k = v / c_k;
    } else {
      if (ndiff[k] <= 0) return refuse(c, "no counted differences");
      const double s = fai_kapa_sumsq(nobs, kap + 2.0);
      const double tm = s * std::pow(delta, -kap / 2.0);
      const double den = 2.0 * c_k - tm;
      if (den == 0.0) return refuse(c, "white and power-law shares not separable");
      a_k = (dv * c_k - v * tm) / den;
      if (a_k < 0.0) {
        b_k = v / c_k;
        a_k = 0.05 * std::sqrt(delta) * v * s / c_k;
      } else if (a_k >= v) {
        const long n_cei = std::lround(std::log2(dn));
        const double k_cei = static_cast<double>(1L << n_cei);
        b_k = 2.0 * v * std::pow(k_cei, kap) * std::pow(fs, -kap / 2.0) / d_k;
      } else {
        b_k = (v - a_k) / c_k;
      }
      br1 = a_k * static_cast<double>(cneu_coef[9]) / (delta * delta * dn * dn * dn);
    }
    const double br2 = b_k * cneu * std::pow(delta, -(kap / 2.0 + 2.0)) * std::pow(dn, gamm);
    if (!std::isfinite(br1) || !std::isfinite(br2) || !std::isfinite(kap)) {
      return refuse(c, "the noise model has no finite variance");
    }
    r[k] = br1;
    r[k + 3] = br2;
    r[k + 6] = kap;
    r[k + 9] = br1 + br2;
  }
  out.r = r;
  return out;
}

}  // namespace tseries
