#include "tseries/noise.hpp"

#include <algorithm>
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

namespace {

// Frequencies whose cosines and sines are computed afresh rather than by
// rotation, so that rounding in the recurrence stays near one unit.
constexpr std::size_t reseed_every = 256;

// Lanes of the partial sums of the inner loop (kept apart so that the
// compiler can pack them into vector registers).
constexpr std::size_t lanes = 4;

// Epochs handled together: their angles and steps stay in the first-level
// cache while all frequencies pass over them.
constexpr std::size_t block_epochs = 256;

// The cosines c and sines s of the angles of a block of n epochs at one
// frequency, and their steps to the next frequency (rc, rs).
struct Angles {
  double* c;
  double* s;
  const double* rc;
  const double* rs;
  std::size_t n;
};

// The sums of one frequency over a block: of cos 2wt = c^2 - s^2, of
// sin 2wt / 2 = c s, and of x cos wt and x sin wt per series.
template <std::size_t NX>
struct Sums {
  double c2 = 0.0, cs = 0.0;
  std::array<double, NX> xc{}, xs{};
};

// One pass over the block: with Rotate, the angles first advance by one
// step (angle addition); then the sums for up to three series.
template <bool Rotate, std::size_t NX>
Sums<NX> frequency_sums(const Angles& a, const std::array<const double*, NX>& x) {
  double* __restrict c = a.c;
  double* __restrict s = a.s;
  const double* __restrict rc = a.rc;
  const double* __restrict rs = a.rs;
  double c2[lanes] = {}, cs[lanes] = {}, xc[NX][lanes] = {}, xs[NX][lanes] = {};
  const std::size_t nblock = a.n - a.n % lanes;
  auto step = [&](std::size_t j, std::size_t l) {
    double cj = c[j], sj = s[j];
    if constexpr (Rotate) {
      const double cn = cj * rc[j] - sj * rs[j];
      sj = sj * rc[j] + cj * rs[j];
      cj = cn;
      c[j] = cj;
      s[j] = sj;
    }
    c2[l] += (cj - sj) * (cj + sj);
    cs[l] += cj * sj;
    for (std::size_t i = 0; i < NX; ++i) {
      xc[i][l] += x[i][j] * cj;
      xs[i][l] += x[i][j] * sj;
    }
  };
  for (std::size_t j = 0; j < nblock; j += lanes) {
    for (std::size_t l = 0; l < lanes; ++l) step(j + l, l);
  }
  for (std::size_t j = nblock; j < a.n; ++j) step(j, 0);
  Sums<NX> out;
  for (std::size_t l = 0; l < lanes; ++l) {
    out.c2 += c2[l];
    out.cs += cs[l];
    for (std::size_t i = 0; i < NX; ++i) {
      out.xc[i] += xc[i][l];
      out.xs[i] += xs[i][l];
    }
  }
  return out;
}

// Adds the block's sums of the NX series from `first` on to `acc` (c2, cs,
// then x cos and x sin of each series); the angles advance with the first
// group unless they were just computed.
template <std::size_t NX>
void add_group(const Angles& a, bool rotate, std::span<const std::span<const double>> xs,
               std::size_t j0, std::size_t first, double* acc) {
  std::array<const double*, NX> x{};
  for (std::size_t i = 0; i < NX; ++i) x[i] = xs[first + i].data() + j0;
  const Sums<NX> r = rotate ? frequency_sums<true, NX>(a, x) : frequency_sums<false, NX>(a, x);
  if (first == 0) {
    acc[0] += r.c2;
    acc[1] += r.cs;
  }
  for (std::size_t i = 0; i < NX; ++i) {
    acc[2 + 2 * (first + i)] += r.xc[i];
    acc[3 + 2 * (first + i)] += r.xs[i];
  }
}

}  // namespace

std::vector<Periodogram> periodograms(std::span<const double> t,
                                      std::span<const std::span<const double>> xs, double& delta,
                                      std::ostream& log) {
  Periodogram pg;
  const std::size_t n = t.size();
  const std::size_t nx = xs.size();
  if (n < 2) {
    pg.status = 1;
    return std::vector<Periodogram>(nx, pg);
  }
  const double span = t[n - 1] - t[0];
  if (delta <= 0.0) delta = t[1] - t[0];
  const long m1 = static_cast<long>(span / delta);
  pg.nfreq = static_cast<int>(m1 / 2 - 3);
  if (pg.nfreq > static_cast<long>(n)) {
    klib::write_free(log, {" The time series have large gap, do not", " perform periodogram analysis"});
    pg.status = 1;
    return std::vector<Periodogram>(nx, pg);
  }
  if (pg.nfreq <= 0 || nx == 0) return std::vector<Periodogram>(nx, pg);
  const std::size_t nf = static_cast<std::size_t>(pg.nfreq);
  pg.freq.resize(nf);
  pg.power.resize(nf);
  std::vector<Periodogram> out(nx, pg);
  auto omega = [span](std::size_t k) { return twopi_single * (static_cast<double>(k + 1) / span); };

  // The frequencies are k/T, so the angle of epoch j at frequency k is k
  // times its angle at the first: cos and sin of it follow from those at
  // k - 1 by one rotation (angle addition). The angles are taken about the
  // first epoch: a shift of the time origin moves tau with it and leaves
  // every power unchanged, and the angles stay small. The epochs go in
  // blocks, each through all frequencies; the sums of every frequency
  // gather over the blocks.
  const std::size_t width = 2 + 2 * nx;
  std::vector<double> sums(width * nf, 0.0);
  std::vector<double> dt(n), rc(n), rs(n), c(block_epochs), s(block_epochs);
  for (std::size_t j = 0; j < n; ++j) {
    dt[j] = t[j] - t[0];
    rc[j] = std::cos(omega(0) * dt[j]);
    rs[j] = std::sin(omega(0) * dt[j]);
  }
  for (std::size_t j0 = 0; j0 < n; j0 += block_epochs) {
    const Angles ang{c.data(), s.data(), rc.data() + j0, rs.data() + j0, std::min(block_epochs, n - j0)};
    for (std::size_t k = 0; k < nf; ++k) {
      const bool reseed = k % reseed_every == 0;
      if (reseed) {
        const double w = omega(k);
        for (std::size_t j = 0; j < ang.n; ++j) {
          c[j] = std::cos(w * dt[j0 + j]);
          s[j] = std::sin(w * dt[j0 + j]);
        }
      }
      double* acc = sums.data() + k * width;
      for (std::size_t first = 0; first < nx; first += 3) {
        const bool rotate = !reseed && first == 0;
        const std::size_t group = std::min<std::size_t>(3, nx - first);
        if (group == 3) add_group<3>(ang, rotate, xs, j0, first, acc);
        else if (group == 2) add_group<2>(ang, rotate, xs, j0, first, acc);
        else add_group<1>(ang, rotate, xs, j0, first, acc);
      }
    }
  }

  const double n_d = static_cast<double>(n);
  for (std::size_t k = 0; k < nf; ++k) {
    const double* acc = sums.data() + k * width;
    // tau from tan 2w tau = sum sin 2wt / sum cos 2wt. With a = w tau, the
    // sums of cos^2 w(t - tau) and sin^2 w(t - tau) are (n + R)/2 and
    // (n - R)/2, R = |(sum cos 2wt, sum sin 2wt)|, and the sums of x cos and
    // x sin are those about the origin turned by a.
    const double c2 = acc[0], s2 = 2.0 * acc[1];
    const double a = std::atan2(s2, c2) / 2.0;
    const double ca = std::cos(a), sa = std::sin(a);
    const double r = std::hypot(c2, s2);
    const double cc = 0.5 * (n_d + r), ss = 0.5 * (n_d - r);
    for (std::size_t i = 0; i < nx; ++i) {
      const double xc = acc[2 + 2 * i], xsn = acc[3 + 2 * i];
      const double xct = ca * xc + sa * xsn;
      const double xst = ca * xsn - sa * xc;
      out[i].freq[k] = static_cast<double>(k + 1) / span;
      out[i].power[k] = 0.5 * (xct * xct / cc + xst * xst / ss);
    }
  }
  return out;
}

Periodogram periodogram(std::span<const double> t, std::span<const double> x, double& delta, std::ostream& log) {
  const std::span<const double> one[] = {x};
  return std::move(periodograms(t, one, delta, log).front());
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
  // Option 1: the periodograms of the three components, in one pass (they
  // share the epochs, hence the gap test and the angles).
  std::vector<Periodogram> pgs;
  if (option == 1) {
    const std::span<const double> x[] = {resid[0], resid[1], resid[2]};
    pgs = periodograms(t, x, delta, log);
  }
  for (int c = 1; c <= 3; ++c) {
    const std::size_t k = static_cast<std::size_t>(c - 1);
    if (option == 1) {
      const Periodogram& pg = pgs[k];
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
