/*
 * Refines a site's model in two places around the main fit. Before it, est_jump_apr fits a small
 * local model to the data near a loosely constrained jump and writes the result into the work
 * entries and the site's table. After it, est_modu_par takes the solution and design rows in the
 * pool, estimates how periodic and spline terms vary along the series, and stores the coefficients
 * back in the pool. est_modu_har reads those coefficients, so it has to run after est_modu_par.
 * All three build packed normal equations, add apriori weights and solve them with klib::cholsk.
 */
#include "tseries/modu.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace tseries {

namespace {

// The epoch index i counts from 0 but the component c from 1; a c other than 1 or 2 reads the up
// series.
double obs(const RawData& d, std::size_t i, int c) { return c == 1 ? d.e[i] : c == 2 ? d.n[i] : d.u[i]; }

// Component of a jump entry (7-9 and 49-51), 0 for any other code.
int jump_comp(int code) {
  if (code >= 7 && code <= 9) return code - 6;
  if (code >= 49 && code <= 51) return code - 48;
  return 0;
}

// Position of an epoch relative to a jump window; both window ends count as inside. The values
// index the per-class arrays in est_jump_apr, so they must stay 0, 1 and 2.
enum JumpClass { before = 0, inside = 1, after = 2 };

// Length of a decay term in units of its time constant: with tau 0.5 the term is zero once dt
// exceeds 2500.
constexpr double decay_cut = 5000.0;

// Value at t of a decay with amplitude a that starts at e.t1, exponential for codes up to 12 and
// logarithmic above. With a 10, tau 2 and dt 2 the forms give about 6.32 and 6.93.
double decay_term(const ParEntry& e, double a, double t) {
  // A time constant that is zero or negative is replaced by 1, which keeps the divisions below
  // defined.
  const double tau = e.t2 > 0.0 ? e.t2 : 1.0;
  const double dt = t - e.t1;
  if (dt < 0.0 || dt > decay_cut * tau) return 0.0;
  return e.code <= 12 ? a * (1.0 - std::exp(-dt / tau)) : a * std::log(1.0 + dt / tau);
}

// Group of a modulated term: bit 1 annual, 2 semi-annual, 3 other harmonic,
// 4 splines (last spline code given); 0 for any other code.
int modu_group(int code, int last_spline) {
  if (code >= 16 && code <= 21) return 1;
  if (code >= 22 && code <= 27) return 2;
  if (code >= 28 && code <= 33) return 3;
  if (code >= 4600 && code <= last_spline) return 4;
  return 0;
}

bool is_decay(int code) { return code >= 10 && code <= 15; }
bool is_modu(int code) { return code >= 4000 && code <= 4599; }

// Normalised time of epoch t in the kept span and its segment of K.
double modu_tau(double t, double tf, double tl) { return tl > tf ? (t - tf) / (tl - tf) : 0.0; }
// A boundary belongs to the later segment, and the minimum keeps the last epoch in range: with k
// 4, tau 0.25 gives segment 2, while tau 1 would give 5 and is cut to 4.
int modu_segment(double tau, int k) { return std::min(k, static_cast<int>(tau * k) + 1); }

// Basis of a modulation coefficient (type, power p) at normalised time tau.
double modu_basis(int type, int p, double tau, double period) {
  if (type >= 40 && type <= 42) {
    const double arg = 2.0 * std::numbers::pi * 365.25 * tau / period;
    return p == 1 ? std::sin(arg) : std::cos(arg);
  }
  // The power is one less than p, so p 1 is the constant and p 3 at tau 0.5 gives 0.25.
  return p <= 1 ? 1.0 : std::pow(tau, p - 1);
}

}  // namespace

// Entry j of par and entry j of the site's table must describe the same parameter, because the
// constraint is read from and written to both by one index.
void est_jump_apr(Run& run, int site, std::span<ParEntry> par, const std::array<int, 3>& njumps,
                  std::ostream& log) {
  const RawData& d = run.rawdata;
  std::vector<ParEntry>& table = klib::at1(run.par, site);
  const double s = run.scode.jump_span, f = run.scode.jump_factor;
  const double ts = run.scode.t_start, te = run.scode.t_end;
  const int n = static_cast<int>(par.size());
  const int m = d.size();
  for (int c = 1; c <= 3; ++c) {
    if (klib::at1(njumps, c) < 1) continue;
    for (int j = 1; j <= n; ++j) {
      ParEntry& e = klib::at1(par, j);
      if (jump_comp(e.code) != c) continue;
      // An inverted window, one outside the data window, or a constraint of 0.5 or tighter leaves
      // the entry as it is.
      if (!(e.t1 <= e.t2 && e.t2 > ts && e.t1 <= te && e.sigma > 0.5)) continue;
      bool close = false;
      for (int k = 1; k <= n && !close; ++k) {
        const ParEntry& o = klib::at1(par, k);
        // The local model holds a single jump, so an entry is skipped when another of the same
        // code starts less than s away and both start inside the data window.
        close = k != j && o.code == e.code && std::abs(o.t1 - e.t1) < s && e.t1 > ts && e.t1 < te &&
                o.t1 > ts && o.t1 < te;
      }
      if (close) continue;
      const double t1 = e.t1, t2 = e.t2;

      // The window and its three classes.
      std::vector<std::size_t> idx;
      std::vector<int> cls;
      std::array<int, 3> cnt{};
      for (int i = 0; i < m; ++i) {
        const double t = d.t[static_cast<std::size_t>(i)];
        // Only epochs within s of either window end are used, so the middle of a long window is
        // left out. With s 0.1 and a window from 2010.0 to 2012.0, the epochs kept are 2009.9 to
        // 2010.1 and 2011.9 to 2012.1.
        if (t < t1 - s || t > t2 + s || !(t <= t1 + s || t >= t2 - s)) continue;
        const int k = t < t1 ? before : t <= t2 ? inside : after;
        idx.push_back(static_cast<std::size_t>(i));
        cls.push_back(k);
        ++cnt[static_cast<std::size_t>(k)];
      }
      // The outside epochs may all lie on one side of the window. This first test counts raw
      // epochs; a stricter one follows the screening.
      if (cnt[inside] < 4 || cnt[before] + cnt[after] < 4) {
        klib::write_free(log, {" There is no enough data within the span to", " estimate the jump parameter:", c,
                               cnt[before], cnt[inside], cnt[after], t1, t2});
        continue;
      }

      // Screening at twice the rms about each class mean.
      std::array<double, 3> mean{}, bound{};
      for (std::size_t r = 0; r < idx.size(); ++r) mean[static_cast<std::size_t>(cls[r])] += obs(d, idx[r], c);
      for (std::size_t k = 0; k < 3; ++k) {
        if (cnt[k] > 0) mean[k] /= cnt[k];
      }
      for (std::size_t r = 0; r < idx.size(); ++r) {
        const double dv = obs(d, idx[r], c) - mean[static_cast<std::size_t>(cls[r])];
        bound[static_cast<std::size_t>(cls[r])] += dv * dv;
      }
      for (std::size_t k = 0; k < 3; ++k) {
        if (cnt[k] > 0) bound[k] = 2.0 * std::sqrt(bound[k] / cnt[k]);
      }

      // The local model: offset, outer slope, jump, inner slope.
      std::array<double, 10> nm{};
      std::array<double, 4> b{};
      std::array<int, 3> kept{};
      for (std::size_t r = 0; r < idx.size(); ++r) {
        const std::size_t k = static_cast<std::size_t>(cls[r]);
        const double y = obs(d, idx[r], c);
        if (std::abs(y - mean[k]) > bound[k]) continue;
        ++kept[k];
        const double t = d.t[idx[r]];
        // Only the component's own diagonal weight enters; correlations with the other components
        // play no part in the local fit.
        const double w = d.w[idx[r]][klib::packed_index(c, c)];
        // Outside the window the model is offset plus outer slope, inside it is offset plus jump
        // plus inner slope. Both slopes are counted from t1, so the third unknown is the step
        // between the two lines at t1.
        const std::array<double, 4> row = k == inside ? std::array<double, 4>{1.0, 0.0, 1.0, t - t1}
                                                      : std::array<double, 4>{1.0, t - t1, 0.0, 0.0};
        for (int q = 1; q <= 4; ++q) {
          klib::at1(b, q) += klib::at1(row, q) * w * y;
          for (int p = 1; p <= q; ++p) nm[klib::packed_index(p, q)] += klib::at1(row, p) * w * klib::at1(row, q);
        }
      }
      if (kept[inside] < 9 || kept[before] + kept[after] < 9) {
        klib::write_free(log, {" Total data within the span is not enough to", " estimate the jump parameter:", c,
                               kept[before], kept[inside], kept[after], t1, t2});
        continue;
      }
      // Pseudo-observation that the outer and inner slopes are equal, hence the added diagonals
      // and the subtracted cross term. It is strong when data follow the window and almost free
      // otherwise.
      const double tie = kept[after] > 0 ? 100.0 : 0.0001;
      nm[klib::packed_index(2, 2)] += tie;
      nm[klib::packed_index(4, 4)] += tie;
      nm[klib::packed_index(2, 4)] -= tie;
      const double sigma0 = klib::at1(table, j).sigma;
      // The right-hand side gets no matching term, so this weight pulls the jump towards zero.
      nm[klib::packed_index(3, 3)] += 1.0 / (sigma0 * sigma0);
      int ierr = 0;
      klib::cholsk(nm, b, 3, 4, ierr);
      if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) {
        klib::stop(" cholsk failed in est_jump_apr!");
      }
      // After the solution b holds the unknowns and nm their covariance; index 2 is the third
      // unknown, the jump. The value is replaced even when the constraint below is kept.
      e.value = b[2];
      const double sj = f * std::sqrt(nm[klib::packed_index(3, 3)]);
      // The constraint can only tighten. With f 0.1 and a local sigma of 2 it becomes 0.2 if it
      // was larger, in the work entry and the table alike.
      if (e.sigma > sj) {
        e.sigma = sj;
        klib::at1(table, j).sigma = sj;
      }
    }
  }
}

namespace {

// What both modulation routines need at one epoch and component.
struct ModuEpoch {
  double resid = 0.0;   // observation minus the unmodulated model
  double sum = 0.0;     // the selected periodic and spline terms
};

// Subtracts the adjusted terms of component c from the observation and sums the selected ones.
// With drop_selected the selected terms stay in resid: for an observation of 10, other terms of 4
// and selected terms of 5, resid is 6 with it and 1 without, and sum is 5 both times.
ModuEpoch modu_epoch(const Run& run, std::span<const ParEntry> par, const SitePool& pool, int j, int c,
                     const std::array<int, 4>& groups, int last_spline, bool drop_selected) {
  const RawData& d = run.rawdata;
  const std::size_t i = static_cast<std::size_t>(j - 1);
  const double t = d.t[i];
  const std::span<const double> row = pool.row(j);
  ModuEpoch r{obs(d, i, c), 0.0};
  for (int k = 1; k <= pool.n; ++k) {
    const ParEntry& e = klib::at1(par, k);
    if (par_comp(e.code) != c) continue;
    const double a = adjusted(e, klib::at1(pool.x, k));
    if (is_decay(e.code)) {
      r.resid -= decay_term(e, a, t);
      continue;
    }
    // Modulation entries are left out because they are either the unknowns being estimated or
    // applied by the caller as a factor.
    if (is_modu(e.code)) continue;
    const double coef = row[static_cast<std::size_t>(3 * (k - 1) + c - 1)];
    double term = a * coef;
    // These terms act only within their window: zero before t1, and after t2 held at the amount
    // reached there.
    if (e.code >= 4 && e.code <= 6) {
      if (t < e.t1) term = 0.0;
      else if (t > e.t2) term = (e.t2 - e.t1) * a;
    }
    const int g = modu_group(e.code, last_spline);
    const bool sel = g > 0 && klib::at1(groups, g) != 0;
    if (sel) r.sum += term;
    if (!(sel && drop_selected)) r.resid -= term;
  }
  return r;
}

// The first four bits of the component's slot 2 count are the switches that modu_group's results
// index.
std::array<int, 4> modu_groups(const ModuTable& modu, int c) {
  std::array<int, 15> bits{};
  klib::debit(15, klib::at1(modu.count, c)[1], bits);
  return {bits[0], bits[1], bits[2], bits[3]};
}

}  // namespace

// Models the residual as the sum of the selected terms times a polynomial or harmonic in
// normalised time. It needs pool.x and pool.rows from the finished fit and overwrites the parts
// that belong to the modulation entries.
void est_modu_par(const Run& run, int site, std::span<const ParEntry> par, const ModuTable& modu,
                  SitePool& pool) {
  const RawData& d = run.rawdata;
  const std::vector<ParEntry>& table = klib::at1(run.par, site);
  const int m = pool.m;
  const double tf = d.t.front(), tl = d.t.back();

  // The coefficients, component after component.
  std::array<int, 3> first{};
  int nc = 0;
  for (int c = 1; c <= 3; ++c) {
    // Offset of the component's first coefficient among the unknowns: list sizes 4, 0 and 8 give
    // offsets 0, 4 and 4.
    klib::at1(first, c) = nc;
    nc += static_cast<int>(klib::at1(modu.entry, c).size());
  }
  if (nc == 0) return;
  std::vector<double> nm(klib::packed_size(nc)), b(static_cast<std::size_t>(nc)), a(3 * static_cast<std::size_t>(nc));
  std::array<std::array<int, 4>, 3> groups{};
  for (int c = 1; c <= 3; ++c) klib::at1(groups, c) = modu_groups(modu, c);

  for (int j = 1; j <= m; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    const double tau = modu_tau(d.t[i], tf, tl);
    std::fill(a.begin(), a.end(), 0.0);
    std::array<double, 3> l{};
    bool any = false;
    for (int c = 1; c <= 3; ++c) {
      const auto& list = klib::at1(modu.entry, c);
      if (list.empty()) continue;
      const ModuEpoch me = modu_epoch(run, par, pool, j, c, klib::at1(groups, c), 4899, false);
      klib::at1(l, c) = me.resid;
      const int seg = modu_segment(tau, klib::at1(modu.count, c)[2]);
      for (std::size_t k = 0; k < list.size(); ++k) {
        const auto& en = list[k];
        double coef = 0.0;
        // A coefficient acts only in its own segment and is stored as zero elsewhere. With a sum
        // of 8, power index 2 and tau 0.5 the design value is 4.
        if (en[3] == seg) {
          coef = me.sum * modu_basis(en[0], en[1], tau, klib::at1(par, en[2]).t1);
          any = true;
        }
        pool.row(j)[static_cast<std::size_t>(3 * (en[2] - 1) + c - 1)] = coef;
        a[3 * (static_cast<std::size_t>(klib::at1(first, c)) + k) + static_cast<std::size_t>(c - 1)] = coef;
      }
    }
    if (any) form_norm(nc, a, d.w[i], l, nm, b);
  }

  // Floor, apriori weights and segment continuity.
  for (int c = 1; c <= 3; ++c) {
    const auto& list = klib::at1(modu.entry, c);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const int q = klib::at1(first, c) + static_cast<int>(k) + 1;
      double& diag = nm[klib::packed_index(q, q)];
      // The floor keeps the diagonal positive for a coefficient that no epoch touched; the apriori
      // weight is added on top.
      diag = std::max(diag, 1e-8);
      const double sg = klib::at1(table, list[k][2]).sigma;
      diag += 1.0 / (sg * sg);
    }
  }
  for (int c = 1; c <= 3; ++c) {
    const int segs = klib::at1(modu.count, c)[2];
    const int cnt = static_cast<int>(klib::at1(modu.entry, c).size());
    if (segs <= 1) continue;
    for (int s = 1; s < segs; ++s) {
      const double tb = static_cast<double>(s) / segs;
      for (int q = 1; q <= 4; ++q) {
        // This relies on four coefficients per segment, stored segment after segment: s 1 and q 2
        // pair coefficients 2 and 6.
        const int p1 = 4 * (s - 1) + q, p2 = 4 * s + q;
        if (p2 > cnt) continue;
        const int g1 = klib::at1(first, c) + p1, g2 = klib::at1(first, c) + p2;
        const double v = std::pow(tb, q - 1);
        // Derivative of the power at the boundary: at tb 0.5 and q 3 the value is 0.25 and the
        // slope 1. The constant has slope zero.
        const double sl = q > 1 ? (q - 1) * std::pow(tb, q - 2) : 0.0;
        // Each power is tied to its counterpart in the next segment, firmly through its value and
        // weakly through its slope.
        for (const auto& [coef, w] : {std::pair{v, 1e8}, std::pair{sl, 0.01}}) {
          nm[klib::packed_index(g1, g1)] += w * coef * coef;
          nm[klib::packed_index(g2, g2)] += w * coef * coef;
          nm[klib::packed_index(g1, g2)] -= w * coef * coef;
        }
      }
    }
  }
  int ierr = 0;
  klib::cholsk(nm, b, 3, nc, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) klib::stop(" cholsk failed in est_modu!");

  std::vector<int> entry;
  // Must run in the same order as the offsets in first, since position k here names the parameter
  // of unknown k.
  for (int c = 1; c <= 3; ++c) {
    for (const auto& en : klib::at1(modu.entry, c)) entry.push_back(en[2]);
  }
  for (int k = 1; k <= nc; ++k) {
    const int ek = klib::at1(entry, k);
    klib::at1(pool.x, ek) = klib::at1(b, k);
    for (int l = 1; l <= k; ++l) {
      const int el = klib::at1(entry, l);
      // Parameter indices need not rise with k, so the symmetric index is used. Covariances with
      // parameters outside the modulation are left as they were.
      pool.nm[klib::packed_index_sym(ek, el)] = nm[klib::packed_index(l, k)];
    }
  }
}

// Re-estimates the amplitudes of the modulated terms with the modulation held fixed at the
// coefficients in pool.x. The pool is only read.
std::vector<double> est_modu_har(const Run& run, int site, std::span<const ParEntry> par,
                                 const ModuTable& modu, const SitePool& pool) {
  const RawData& d = run.rawdata;
  const std::vector<ParEntry>& table = klib::at1(run.par, site);
  const int m = pool.m, n = pool.n;
  const double tf = d.t.front(), tl = d.t.back();
  std::array<std::array<int, 4>, 3> groups{};
  for (int c = 1; c <= 3; ++c) klib::at1(groups, c) = modu_groups(modu, c);

  // Unknowns: the modulated periodic and spline entries of the components
  // with modulation.
  std::vector<int> entry;
  for (int k = 1; k <= n; ++k) {
    const int code = klib::at1(par, k).code;
    const int c = par_comp(code);
    if (klib::at1(modu.entry, c).empty()) continue;
    const int g = modu_group(code, 5199);
    if (g > 0 && klib::at1(klib::at1(groups, c), g) != 0) entry.push_back(k);
  }
  const int nh = static_cast<int>(entry.size());
  if (nh == 0) return {};
  std::vector<double> nm(klib::packed_size(nh)), b(static_cast<std::size_t>(nh)), a(3 * static_cast<std::size_t>(nh));
  for (int j = 1; j <= m; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    const double tau = modu_tau(d.t[i], tf, tl);
    std::array<double, 3> l{}, fac{};
    for (int c = 1; c <= 3; ++c) {
      const auto& list = klib::at1(modu.entry, c);
      if (list.empty()) continue;
      klib::at1(l, c) = modu_epoch(run, par, pool, j, c, klib::at1(groups, c), 5199, true).resid;
      const int seg = modu_segment(tau, klib::at1(modu.count, c)[2]);
      // The factor starts at 1, the unmodulated amplitude. Coefficients 0.2 (constant) and 0.1
      // (linear) at tau 0.5 give 1.25.
      double fm = 1.0;
      for (const auto& en : list) {
        if (en[3] == seg) fm += modu_basis(en[0], en[1], tau, klib::at1(par, en[2]).t1) * klib::at1(pool.x, en[2]);
      }
      klib::at1(fac, c) = fm;
    }
    std::fill(a.begin(), a.end(), 0.0);
    for (int q = 1; q <= nh; ++q) {
      // The original design coefficient is scaled by the factor, so the unknowns are whole
      // amplitudes, matching the residual that still contains these terms.
      const int k = klib::at1(entry, q);
      const int c = par_comp(klib::at1(par, k).code);
      a[3 * static_cast<std::size_t>(q - 1) + static_cast<std::size_t>(c - 1)] =
          pool.row(j)[static_cast<std::size_t>(3 * (k - 1) + c - 1)] * klib::at1(fac, c);
    }
    form_norm(nh, a, d.w[i], l, nm, b);
  }
  for (int q = 1; q <= nh; ++q) {
    double& diag = nm[klib::packed_index(q, q)];
    diag = std::max(diag, 1e-8);
    const double sg = klib::at1(table, klib::at1(entry, q)).sigma;
    diag += 1.0 / (sg * sg);
  }
  int ierr = 0;
  klib::cholsk(nm, b, 3, nh, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) {
    klib::stop(" cholsk failed in est_modu_har!");
  }
  // The amplitudes come in rising parameter index, without the indices themselves; an empty result
  // means that nothing was selected.
  return b;
}

}  // namespace tseries
