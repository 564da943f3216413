/*
 * Computes the statistics of a site's fit and the residual and model-term series on a regular time
 * grid. calc_scat walks the kept epochs in time order, puts filler samples into the gaps, and for
 * each sample evaluates the terms of the model. scat_options supplies four option words and
 * term_bit sorts parameter codes into groups; together they decide which terms enter each series.
 * Only real epochs feed chi-square, scatter and the noise statistics, and these are normalised
 * once the walk is done. The design rows in the pool must match the epochs of run.rawdata one to
 * one.
 */
#include "tseries/stats.hpp"

#include <algorithm>
#include <cmath>

#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"

namespace tseries {

namespace {

constexpr double fill_weight = 99.9;
// Limit in time constants after which a decay is left out of a sample: with tau = 0.01 it stops
// contributing 50 years after onset.
constexpr double decay_cut = 5000.0;

// Decays are held apart from the design rows, so that they can be evaluated directly at any sample
// time.
struct Decay {
  double amp, onset, tau;
  bool log;
};

// Codes whose coefficient is recomputed at a filler sample's own time. Other terms, decays aside,
// reuse the row of the epoch that closes the gap.
bool evaluated_at_sample(int code) {
  return (code >= 4 && code <= 6) || (code >= 16 && code <= 33) || (code >= 5501 && code <= 5799);
}

}  // namespace

// The numbers are positions in the option words, so changing one changes what existing options
// select. Codes between the ranges, such as 5200 and 5500, give 0 and are never selected.
int term_bit(int code) {
  if (code >= 1 && code <= 3) return 1;
  if (code >= 4 && code <= 6) return 2;
  if (code >= 16 && code <= 21) return 3;
  if (code >= 22 && code <= 27) return 4;
  if (code >= 7 && code <= 9) return 5;
  if (code >= 28 && code <= 33) return 6;
  if (code >= 4600 && code <= 5199) return 7;
  if ((code >= 34 && code <= 36) || (code >= 5201 && code <= 5499)) return 8;
  if (code >= 37 && code <= 39) return 9;
  if (code >= 4000 && code <= 4599) return 10;
  if (code >= 10 && code <= 15) return 11;
  if (code >= 5501 && code <= 5799) return 12;
  if (code >= 49 && code <= 51) return 13;
  return 0;
}

std::array<int, 4> scat_options(const Options& opt, int mode) {
  // An option that was not given reads as 0.
  auto at = [](const std::array<int, 3>& v, int count, int k) { return count >= k ? klib::at1(v, k) : 0; };
  std::array<int, 4> o{opt.res_option, at(opt.res2_option, opt.n_res2, 1), opt.term_option,
                       at(opt.mdl2_option, opt.n_mdl2, 1)};
  // Mode 2 replaces a pair of words only if more than one additional option was given. With n_res2
  // = 2 the residual words are the second option and 0; with n_res2 = 1 they stay those of mode 1.
  if (mode == 2) {
    if (opt.n_res2 > 1) {
      o[0] = at(opt.res2_option, opt.n_res2, 2);
      o[1] = at(opt.res2_option, opt.n_res2, 3);
    }
    if (opt.n_mdl2 > 1) {
      o[2] = at(opt.mdl2_option, opt.n_mdl2, 2);
      o[3] = at(opt.mdl2_option, opt.n_mdl2, 3);
    }
  }
  return o;
}

Scatter calc_scat(const Run& run, std::span<const ParEntry> par, const SitePool& pool, double p, int mode) {
  const RawData& d = run.rawdata;
  const int n = pool.n, m = pool.m;
  const double delta = klib::at1(run.par_cst, 10);
  // The noise statistics are gathered in mode 1 alone; in mode 2 resid stays empty and resstat
  // zero.
  const int noise = mode == 1 ? run.opt.color_noise : 0;
  Scatter s;

  // Group bits of the four option words.
  const std::array<int, 4> words = scat_options(run.opt, mode);
  std::array<std::array<int, 15>, 4> bits{};
  for (std::size_t w = 0; w < 4; ++w) klib::debit(15, words[w], bits[w]);
  auto selected = [&](std::size_t w, int bit) { return bit > 0 && bits[w][static_cast<std::size_t>(bit - 1)] != 0; };

  // Adjusted values, components and groups.
  std::vector<double> a(static_cast<std::size_t>(n));
  std::vector<int> comp(static_cast<std::size_t>(n)), bit(static_cast<std::size_t>(n));
  std::array<std::vector<Decay>, 3> decays;
  for (int k = 1; k <= n; ++k) {
    const ParEntry& e = klib::at1(par, k);
    klib::at1(a, k) = adjusted(e, klib::at1(pool.x, k));
    klib::at1(comp, k) = par_comp(e.code);
    klib::at1(bit, k) = term_bit(e.code);
    if (e.code >= 10 && e.code <= 15) {
      auto& list = klib::at1(decays, par_comp(e.code));
      klib::check_capacity(static_cast<long long>(list.size()) + 1, max_decays, "decay terms",
                           "decays of one component");
      // t2 is the time constant, and 1.0 replaces a value that is not positive because dt is
      // divided by it. Codes 13 to 15 are logarithmic, 10 to 12 exponential.
      list.push_back({klib::at1(a, k), e.t1, e.t2 > 0.0 ? e.t2 : 1.0, e.code >= 13});
    }
  }
  const int decay_bit = 11;

  // The regular grid.
  s.samples = std::max(run.glbp.nreg, m);
  const std::size_t ns = static_cast<std::size_t>(s.samples);
  s.time.reserve(ns);
  for (auto* v : {&s.res1, &s.term1, &s.res2, &s.term2}) v->reserve(3 * ns);

  double trace_w = 0.0;
  std::array<double, 3> hw{}, sw{}, sh2{}, sh{}, sd2{}, sd{};
  std::array<int, 3> nd{};
  if (noise >= 1) {
    for (auto& r : s.resid) r.assign(static_cast<std::size_t>(m), 0.0);
  }
  std::vector<double> fill_row(3 * static_cast<std::size_t>(n));
  const FormContext ctx = form_context(run);

  // One sample: t its epoch, j the epoch that closes it, real when it is that epoch.
  auto sample = [&](double t, int j, bool real) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    const std::span<const double> row = pool.row(j);
    if (!real) {
      std::array<double, 3> dummy{};
      form_at(n, par, ctx, t, dummy, fill_row);
    }
    const std::array<double, 3> y = real ? std::array<double, 3>{d.e[i], d.n[i], d.u[i]}
                                         : std::array<double, 3>{0.0, 0.0, 0.0};
    std::array<double, 3> h = y, e1 = y, b2 = y, r1{}, q2{};
    // Takes one term out of the full residual h whatever its group, and out of or into the four
    // selectable sums where their option word names the group.
    auto take = [&](int c, int gbit, double term) {
      klib::at1(h, c) -= term;
      if (selected(0, gbit)) klib::at1(e1, c) -= term;
      if (selected(1, gbit)) klib::at1(b2, c) -= term;
      if (selected(2, gbit)) klib::at1(r1, c) += term;
      if (selected(3, gbit)) klib::at1(q2, c) += term;
    };
    for (int k = 1; k <= n; ++k) {
      const ParEntry& e = klib::at1(par, k);
      // Decays are added below from the sample time; taking them here as well would count them
      // twice.
      if (e.code >= 10 && e.code <= 15) continue;
      const int c = klib::at1(comp, k);
      // A row holds three components per entry, so entry 2, component 3 is at index 5.
      const std::size_t pos = static_cast<std::size_t>(3 * (k - 1) + c - 1);
      const double coef = (!real && evaluated_at_sample(e.code)) ? fill_row[pos] : row[pos];
      if (coef != 0.0) take(c, klib::at1(bit, k), klib::at1(a, k) * coef);
    }
    for (int c = 1; c <= 3; ++c) {
      for (const Decay& dc : klib::at1(decays, c)) {
        const double dt = t - dc.onset;
        // A decay contributes nothing before its onset. At dt = tau the factor is ln 2 = 0.693 for
        // a logarithm and 0.632 for an exponential.
        if (dt < 0.0 || dt > decay_cut * dc.tau) continue;
        take(c, decay_bit, dc.amp * (dc.log ? std::log(1.0 + dt / dc.tau) : 1.0 - std::exp(-dt / dc.tau)));
      }
    }
    s.time.push_back(t);
    for (int c = 1; c <= 3; ++c) {
      // Filler samples have no observation, so their residuals get the fill value while the model
      // terms are still written.
      s.res1.push_back(real ? klib::at1(e1, c) : fill_value);
      s.res2.push_back(real ? klib::at1(b2, c) : fill_value);
      s.term1.push_back(klib::at1(r1, c));
      s.term2.push_back(klib::at1(q2, c));
    }
    if (!real) return;
    const std::array<double, 6>& w = d.w[i];
    double chi = 0.0;
    for (int c = 1; c <= 3; ++c) {
      // Chi-square uses the full weight matrix, correlations included; the component sums below
      // use its diagonal alone.
      for (int e = 1; e <= 3; ++e) chi += klib::at1(h, c) * w[klib::packed_index_sym(c, e)] * klib::at1(h, e);
    }
    s.chi2 += chi;
    for (int c = 1; c <= 3; ++c) {
      const double wcc = w[klib::packed_index(c, c)];
      const double hc = klib::at1(h, c);
      klib::at1(hw, c) += hc * hc * wcc;
      klib::at1(sw, c) += wcc;
      trace_w += wcc;
      s.sums[0] += klib::at1(y, c) * klib::at1(y, c);
      s.sums[1] += hc * hc;
      if (noise >= 1) {
        klib::at1(s.resid, c)[i] = hc;
        klib::at1(sh2, c) += hc * hc;
        klib::at1(sh, c) += hc;
        // Differences are taken between neighbouring epochs only: at a step of 0.1 a gap of 0.15
        // counts and one of 0.2 does not.
        if (j > 1 && d.t[i] - d.t[i - 1] < 1.6 * delta) {
          const double diff = hc - klib::at1(s.resid, c)[i - 1];
          klib::at1(sd2, c) += diff * diff;
          klib::at1(sd, c) += diff;
          ++klib::at1(nd, c);
        }
      }
    }
  };

  for (int j = 1; j <= m; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    if (j > 1 && delta > 0.0) {
      // A gap of 3.1 steps rounds to 3 and gets two filler samples. Epochs closer than a step get
      // none.
      const long steps = std::max(1L, std::lround((d.t[i] - d.t[i - 1]) / delta));
      for (long f = 1; f < steps; ++f) sample(d.t[i - 1] + static_cast<double>(f) * delta, j, false);
    }
    sample(d.t[i], j, true);
  }
  s.samples = static_cast<int>(s.time.size());

  const double nobs = m;
  // Keeps an nrms from reaching zero and turns a NaN into 0.05 as well.
  auto floor05 = [](double v) { return v < 0.05 || !(v == v) ? 0.05 : v; };
  const double dof = 3.0 * nobs - p;
  s.nrms[3] = floor05(dof > 0.0 ? std::sqrt(s.chi2 / dof) : 0.0);
  s.wrms[3] = trace_w > 0.0 ? std::sqrt(s.chi2 / trace_w) : 0.0;
  for (int c = 1; c <= 3; ++c) {
    const std::size_t k = static_cast<std::size_t>(c - 1);
    s.wrms[k] = sw[k] > 0.0 ? std::sqrt(hw[k] / sw[k]) : 0.0;
    // Each component is charged a third of the parameters: 100 epochs with p = 30 leave 90.
    const double dofc = nobs - p / 3.0;
    s.nrms[k] = floor05(dofc > 0.0 ? std::sqrt(hw[k] / dofc) : 0.0);
  }
  if (noise >= 1) {
    const int cmode = run.opt.color_mode;
    for (std::size_t k = 0; k < 3; ++k) {
      const double dbar = nd[k] > 0 ? sd[k] / nd[k] : 0.0;
      const double wmean = sw[k] > 0.0 ? hw[k] / sw[k] : 0.0;
      double rho = 1.0, var = sh2[k] / nobs;
      if (noise >= 2 && cmode == 0) {
        // Ratio of weighted to plain mean square, used below to bring the difference variance to
        // the same weighted level as var.
        rho = sh2[k] > 0.0 ? wmean / (sh2[k] / nobs) : 1.0;
        var = wmean * nobs / (nobs - p / 3.0);
      } else if (noise >= 2) {
        rho = sh2[k] > 0.0 ? hw[k] / sh2[k] : 1.0;
        var = sh2[k] / (nobs - p / 3.0);
      }
      s.resstat[k] = var;
      // Variance about the mean difference: differences 1 and 3 give (10 - 2 x 4) / 2 = 1.
      double dvar = nd[k] > 0 ? (sd2[k] - nd[k] * dbar * dbar) / nd[k] : 0.0;
      if (cmode == 0) dvar *= rho;
      s.resstat[k + 3] = dvar;
      s.ndiff[k] = nd[k];
    }
  }
  return s;
}

}  // namespace tseries
