/*
 * Fits offsets, velocities, jumps, decays, periodic terms and splines to one site's
 * three-component series by weighted least squares. The pool is sized first, then form_all turns
 * each epoch into a design row and a reduced observation and sums the normal equations, and
 * solve_site adds a priori weights and spline constraints before solving in place. calc_resi uses
 * that solution to drop outliers, compacting series and pool together, and iteratn solves again
 * from what was kept. Until the solve, pool.x and pool.nm hold the right side and the normal
 * matrix; afterwards they hold the solution and its inverse, so they must be zeroed before new
 * sums.
 */
#include "tseries/fit.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

#include "lib/cholesky.hpp"
#include "lib/constants.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace tseries {

namespace {

// Divided by a period in days, this gives radians per year: a period of 365.25 yields 2 pi.
constexpr double omega0 = 2.0 * klib::pi * 365.25;
// Limit in units of tau. form_at and decay_sum have to share it, or the residuals would not match
// the fitted model.
constexpr double decay_cut = 5000.0;

// Terms that are 1 inside their window t1 to t2 and 0 outside; t1 > t2 marks one as switched off.
bool jump_like(int code) { return (code >= 7 && code <= 9) || (code >= 49 && code <= 51); }
bool decay(int code) { return code >= 10 && code <= 15; }

// Whole part, halves away from zero.
long nint(double x) { return std::lround(x); }

// Floor instead of truncation keeps the result in [0, 1) before the time origin too: -0.25 gives
// 0.75.
double frac(double x) { return x - std::floor(x); }

// x^k with 0^0 = 1.
double power(double x, int k) { return k == 0 ? 1.0 : std::pow(x, k); }

// Six values hold the symmetric 3x3 weight, so (1,3) and (3,1) read the same element.
double w_at(const std::array<double, 6>& w, int c, int d) { return w[klib::packed_index_sym(c, d)]; }

}  // namespace

// Codes above 200 carry the type in their hundreds: 4612 gives 46, while 16 stays 16.
int par_type(int code) { return code > 200 ? code / 100 : code; }
// Types run through the components in threes: 46, 47 and 48 give 1, 2 and 3.
int par_comp(int code) { return (par_type(code) - 1) % 3 + 1; }

// For codes up to 200 form_at has already subtracted the a priori part, so x is a correction to
// it. For higher codes x is the full estimate, and the value field can mean something else, such
// as a spline's period.
double adjusted(const ParEntry& e, double x) { return e.code <= 200 ? x + e.value : x; }

// Takes its numbers from par_cst and the current series, so a context built before calc_resi drops
// epochs is out of date afterwards.
FormContext form_context(const Run& run) {
  FormContext c;
  c.t_first = run.rawdata.t.empty() ? 0.0 : run.rawdata.t.front();
  c.span = klib::at1(run.par_cst, 7);
  c.t0 = klib::at1(run.par_cst, 9);
  c.delta = klib::at1(run.par_cst, 10);
  for (int k = 1; k <= 3; ++k) klib::at1(c.bias_ref, k) = klib::at1(run.par_cst, k);
  c.m = run.rawdata.size();
  return c;
}

// Fills the 3 x n design block of one epoch and reduces l by the a priori model. A parameter acts
// on one component, so at most one of its three coefficients is set; a skipped parameter leaves a
// zero column and l untouched.
void form_at(int n, std::span<const ParEntry> par, const FormContext& ctx, double t,
             std::array<double, 3>& l, std::span<double> a) {
  std::fill(a.begin(), a.begin() + 3 * n, 0.0);
  // Time covered by m - 3 of the smallest steps. A long span with few epochs fails this test: a
  // step of 0.00274 needs 332 epochs to pass 0.9.
  const double reach = ctx.delta * (ctx.m - 3);
  for (int p = 1; p <= n; ++p) {
    const ParEntry& e = klib::at1(par, p);
    const int code = e.code;
    const int type = par_type(code);
    const int c = par_comp(code);
    const double dt = t - e.t1;
    if (jump_like(code) && e.t1 > e.t2) continue;
    // Modulation codes go through chk_modu_par instead; types 52 to 54 get no coefficient here.
    if ((code >= 4000 && code <= 4599) || (type >= 52 && type <= 54)) continue;
    if (type >= 16 && type <= 21 && (ctx.span < 0.9 || reach < 0.9)) continue;
    if (type >= 22 && type <= 27 && (ctx.span < 0.55 || reach < 0.55)) continue;
    double coef = 0.0;
    bool has = false, subtract = true;
    if (type >= 1 && type <= 3) {
      coef = 1.0;
      has = true;
    } else if (type >= 4 && type <= 6) {
      // The slack of 0.0001 year, about 53 minutes, still admits an epoch rounded to just below
      // t1.
      if (dt >= -0.0001) {
        const double bref = klib::at1(ctx.bias_ref, c);
        // Reference epoch of the velocity. With a window of 2000 to 2010 and data from 2003, t2 is
        // used and 2005 gives -5; if the window opens in 2005, t1 is used and 2007 gives 2.
        const double tau = (bref >= 1900.0 && e.sub == 1) ? bref : e.t1 > ctx.t_first ? e.t1 : e.t2;
        // After the window the displacement stays at its value at the window end.
        coef = t <= e.t2 ? t - tau : e.t2 - tau;
        has = true;
      }
    } else if (jump_like(code)) {
      // The window is widened by 0.0005 year, about 4.4 hours, at both ends.
      if (t > e.t1 - 0.0005 && t < e.t2 + 0.0005) {
        coef = 1.0;
        has = true;
      }
    } else if (type >= 10 && type <= 15) {
      // Decays keep their time constant in t2, not a window end; a value of zero or less means one
      // year.
      const double tau = e.t2 > 0.0 ? e.t2 : 1.0;
      if (dt >= 0.0 && dt <= decay_cut * tau) {
        if (type <= 12) {
          coef = 1.0 - std::exp(-dt / tau);
          has = true;
        } else if (e.t1 > ctx.t_first || e.sigma < 1.0) {
          // A logarithm starting at or before the first epoch gets a column only under a tight
          // sigma, below 1.0.
          coef = std::log(1.0 + dt / tau);
          has = true;
        }
      }
      if (type >= 13 && !(e.t1 > ctx.t_first) && e.sigma > 1.0 && t == ctx.t_first && ctx.log) {
        klib::write_free(*ctx.log, {"The logarithmic decay start time is after", " the first data epoch,",
                                    " only tight", " constraint (< 1.0mm/yr) is estimated."});
        klib::write_free(*ctx.log, {" This parameter is not estimated due to loose constraint:", type,
                                    e.sigma});
      }
    } else if (type >= 16 && type <= 33) {
      // Types repeat in groups of six, three sines then three cosines: type 20 gives k = 4, the
      // cosine of component 2.
      const int k = (type - 16) % 6;  // 0-2 amplitude, 3-5 phase
      // Here t1 is the period in days and t2 the epoch of zero phase.
      const double arg = omega0 / e.t1 * (t - e.t2);
      coef = k < 3 ? std::sin(arg) : std::cos(arg);
      has = true;
    } else if (type >= 34 && type <= 36) {
      // Unlike the velocity, this term drops to zero after t2 instead of keeping its last value.
      if (dt >= -0.0001 && t <= e.t2) {
        coef = dt * dt;
        has = true;
      }
    } else if (type >= 37 && type <= 39) {
      if (dt >= 0.0 && t <= e.t2) {
        coef = dt * dt * dt;
        has = true;
      }
    } else if (code >= 4600 && code <= 4899) {
      // The units digit picks the power of the phase, k - 1, and sub packs the part as 100 * parts
      // + q: 402 is part 2 of 4.
      const int k = code % 10;
      int q = e.sub % 100, parts = e.sub / 100;
      if (q <= 0) q = 1;
      if (parts <= 0) parts = 1;
      const double phi = frac((t - ctx.t0) / e.value);
      // With a span of 8 and 4 parts, 5 years after t0 gives 2.5, truncated to 2, hence part 3.
      const long part = static_cast<long>(std::trunc((t - ctx.t0) / (ctx.span / parts))) + 1;
      // The half-open phase interval gives a phase on a knot to one segment, not two.
      if (part == q && e.t1 <= phi && phi < e.t2) {
        coef = power(phi, k - 1);
        has = true;
      }
      // The value field holds the period, so there is no a priori displacement to remove.
      subtract = false;
    } else if (code >= 5500 && code <= 5799) {
      const int k = code % 10;
      if (e.t1 <= t && t <= e.t2 && dt >= 0.001) {
        // Powers of the time since t1: k = 3 at dt = 2 gives 4. The constant term is held at zero,
        // as are k = 5 and up when the data begin after t1.
        coef = (k == 1 || (k >= 5 && ctx.t_first > e.t1)) ? 0.0 : power(dt, k - 1);
        has = true;
      }
      subtract = false;
    }
    if (!has) continue;
    a[static_cast<std::size_t>(3 * (p - 1) + c - 1)] = coef;
    // Removing the a priori part here is what makes the solution a correction; adjusted adds it
    // back.
    if (subtract) klib::at1(l, c) -= e.value * coef;
  }
}

// Adds one epoch's A'WA to nm and A'Wl to b. It never clears them, so the caller zeroes both
// before the first epoch.
void form_norm(int n, std::span<const double> a, const std::array<double, 6>& w,
               const std::array<double, 3>& l, std::span<double> nm, std::span<double> b) {
  // W l on a copy.
  std::array<double, 3> wl{};
  for (int c = 1; c <= 3; ++c) {
    for (int d = 1; d <= 3; ++d) klib::at1(wl, c) += w_at(w, c, d) * klib::at1(l, d);
  }
  // The non-zero coefficients, parameter by parameter.
  struct Nz {
    int p, c;
    double v;
  };
  // Fixed size, so n must not exceed max_entries.
  std::array<Nz, 3 * max_entries> nz;
  std::size_t count = 0;
  for (int p = 1; p <= n; ++p) {
    for (int c = 1; c <= 3; ++c) {
      const double v = a[static_cast<std::size_t>(3 * (p - 1) + c - 1)];
      // Most columns are zero at a given epoch, so pairing just these entries saves work. Their
      // order by parameter also guarantees u.p <= v.p below.
      if (v != 0.0) nz[count++] = {p, c, v};
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Nz& u = nz[i];
    klib::at1(b, u.p) += u.v * klib::at1(wl, u.c);
    for (std::size_t j = i; j < count; ++j) {
      const Nz& v = nz[j];
      double add = u.v * w_at(w, u.c, v.c) * v.v;
      // Two components of one parameter meet once in this loop but twice in the product.
      // Coefficients 2 and 3 with a cross weight of 0.5 give 3, doubled to 6 on the diagonal.
      if (j != i && u.p == v.p) add *= 2.0;
      nm[klib::packed_index(u.p, v.p)] += add;
    }
  }
}

// Counts, by component, the jumps with an edge inside the data from tf to tl, and switches off
// those that cannot be told from a constant or start too late.
void chk_jmp_par(int n, double tf, double tl, std::span<ParEntry> par, std::array<int, 3>& njump) {
  njump = {0, 0, 0};
  for (int k = 1; k <= n; ++k) {
    ParEntry& e = klib::at1(par, k);
    if (!jump_like(e.code)) continue;
    const int c = par_comp(e.code);
    // For data from 2000 to 2010, a window of 1995 to 2020 covers everything like an offset and is
    // switched off, as is one starting in 2012; 2005 to 2020 is counted.
    if (e.t1 > tl || (e.t1 <= tf && e.t2 > tl)) {
      e.t2 = e.t1 - 0.001;
    } else if ((tf < e.t1 && e.t1 <= tl && e.t2 > tf) || (e.t1 <= tf && tf < e.t2 && e.t2 <= tl)) {
      ++klib::at1(njump, c);
    }
  }
}

void chk_modu_par(int n, std::span<const ParEntry> par, ModuTable& table) {
  table = ModuTable{};
  for (int k = 1; k <= n; ++k) {
    const ParEntry& e = klib::at1(par, k);
    if (e.code < 4000 || e.code >= 4600) continue;
    const int type = e.code / 100;
    const int c = par_comp(e.code);
    std::array<int, 3>& slot = klib::at1(table.count, c);
    // Types 40 to 42 store a single setting, so a later entry for the same component replaces the
    // earlier one.
    if (type <= 42) {
      slot[0] = type;
      slot[1] = e.code % 100;
      slot[2] = static_cast<int>(nint(e.t2));
    } else {
      auto& entries = klib::at1(table.entry, c);
      klib::check_capacity(static_cast<long long>(entries.size()) + 1, max_modu, "modulation entries",
                           "entries of one component");
      ++slot[0];
      slot[1] = static_cast<int>(nint(e.t2));
      int segs = static_cast<int>(nint(e.t1));
      // A segment count outside 1 to 19 falls back to 1.
      if (segs < 1 || segs > 19) segs = 1;
      slot[2] = segs;
      // The last two digits split by five: 4317 gives 17, stored as 2 and 3. k is the 1-based
      // parameter number.
      entries.push_back({type, (e.code % 100) % 5, k, (e.code % 100) / 5});
    }
  }
}

// Ties the spline polynomials together with weighted condition rows added to nm. Their target is
// zero, so the right side needs no change, but they must go in before the matrix is factored.
void chk_spline_par(int n, std::span<const ParEntry> par, double span, std::span<double> nm,
                    const std::string& site_name) {
  constexpr int max_parts = 4, max_seg = 9, max_coef = 9;
  struct Comp {
    bool bias = false;
    int parts = 0;
    std::array<int, max_parts + 1> segs{}, order{};
    std::array<double, max_parts + 1> period{};
    // parameter of (part, segment, coefficient), 0 when none
    std::array<std::array<std::array<int, max_coef + 1>, max_seg + 1>, max_parts + 1> idx{};
  };
  std::array<Comp, 3> comp;
  bool any = false;
  for (int k = 1; k <= n; ++k) {
    const ParEntry& e = klib::at1(par, k);
    if (e.code >= 1 && e.code <= 3) klib::at1(comp, e.code).bias = true;
    if (e.code < 4600 || e.code > 4899) continue;
    const int seg = (e.code % 100) / 10, coef = e.code % 10;
    const int c = par_comp(e.code);
    int q = e.sub % 100, parts = e.sub / 100;
    if (parts < 1) parts = 1;
    // Segments per cycle, from the width of one: 0.25 to 0.5 gives 4. An empty interval gives 0
    // and stops the run below.
    const long s = e.t2 > e.t1 ? nint(1.0 / (e.t2 - e.t1)) : 0;
    if (coef < 1 || coef > max_coef) klib::stop("Spline function polynomial index is wrong!");
    if (seg <= 0 || seg > s || seg > max_seg || q < 1 || q > max_parts) {
      klib::stop(klib::format_free({"Spline function segment index is wrong!", par_type(e.code), k, e.code,
                                    seg, static_cast<int>(s), coef, e.t1, e.t2, e.value, site_name}));
    }
    Comp& cp = klib::at1(comp, c);
    cp.parts = std::max(cp.parts, std::max(q, parts));
    // at1 counts from 1, so q + 1 reaches element q, the one later read as segs[q].
    klib::at1(cp.segs, q + 1) = std::max(klib::at1(cp.segs, q + 1), static_cast<int>(s));
    klib::at1(cp.order, q + 1) = std::max(klib::at1(cp.order, q + 1), coef);
    klib::at1(cp.period, q + 1) = e.value;
    cp.idx[static_cast<std::size_t>(q)][static_cast<std::size_t>(seg)][static_cast<std::size_t>(coef)] = k;
    any = true;
  }
  if (!any) return;

  std::vector<double> row(static_cast<std::size_t>(n));
  std::array<double, 1> work{};
  auto add_row = [&](double weight) {
    const std::array<double, 1> w{weight};
    klib::latwa(n, 1, row, w, nm, work, 0, 2);
    // The helpers below add into row, so it has to be empty again before the next condition.
    std::fill(row.begin(), row.end(), 0.0);
  };
  for (Comp& cp : comp) {
    for (int q = 1; q <= cp.parts; ++q) {
      const int s = cp.segs[static_cast<std::size_t>(q)];
      const int order = cp.order[static_cast<std::size_t>(q)];
      // A part number with no entries, say part 1 when just part 2 is given, still has zeros here.
      if (s < 1 || order < 1) {
        klib::stop(klib::format_free({" something wrong with spline parameters", " segment, polynomial:", s,
                                      order, site_name}));
      }
      auto param = [&](int part, int seg, int k) {
        return cp.idx[static_cast<std::size_t>(part)][static_cast<std::size_t>(seg)][static_cast<std::size_t>(k)];
      };
      auto value = [&](int part, int seg, double phi, double sign) {
        for (int k = 1; k <= order; ++k) {
          if (const int i = param(part, seg, k)) klib::at1(row, i) += sign * power(phi, k - 1);
        }
      };
      auto deriv = [&](int part, int seg, double phi, double sign) {
        for (int k = 2; k <= order; ++k) {
          if (const int i = param(part, seg, k)) klib::at1(row, i) += sign * (k - 1) * power(phi, k - 2);
        }
      };
      const double w = 1.0 / s;
      // At inner knots the value is tied stiffly and the slope loosely. With s = 4 the knots lie
      // at phases 0.25, 0.5 and 0.75.
      for (int j = 1; j <= s - 1; ++j) {
        value(q, j, w * j, 1.0);
        value(q, j + 1, w * j, -1.0);
        add_row(1e8);
        deriv(q, j, w * j, 1.0);
        deriv(q, j + 1, w * j, -1.0);
        add_row(100.0);
      }
      // Closes the cycle: phase 1 of the last segment must meet phase 0 of the first.
      value(q, 1, 0.0, 1.0);
      value(q, s, 1.0, -1.0);
      add_row(1e8);
      deriv(q, 1, 0.0, 1.0);
      deriv(q, s, 1.0, -1.0);
      add_row(1.0);
      // With an offset also estimated, the spline's integral over a cycle is held at zero;
      // otherwise a constant could move freely between the two. A segment from 0 to 0.25
      // contributes 0.0625 / 2 = 0.03125 for k = 2.
      if (cp.bias) {
        for (int j = 1; j <= s; ++j) {
          for (int k = 1; k <= order; ++k) {
            if (const int i = param(q, j, k)) {
              const ParEntry& e = klib::at1(par, i);
              klib::at1(row, i) += (power(e.t2, k) - power(e.t1, k)) / k;
            }
          }
        }
        add_row(1e8);
      }
      // Joins part q to the one before at their common time. With a span of 5, two parts, period 1
      // and s = 4, the join is at 2.5, so phase 0.5 and segment 3. Period and segment come from
      // part q and serve both sides.
      if (q >= 2) {
        const double period = cp.period[static_cast<std::size_t>(q)];
        const double phib = frac((q - 1) * (span / cp.parts) / period);
        const int seg = std::clamp(static_cast<int>(std::floor(phib * s)) + 1, 1, s);
        value(q - 1, seg, phib, 1.0);
        value(q, seg, phib, -1.0);
        add_row(1e8);
        deriv(q - 1, seg, phib, 1.0);
        deriv(q, seg, phib, -1.0);
        add_row(1.0);
      }
    }
  }
}

void SitePool::carve(int n_par, int m_epochs) {
  n = n_par;
  m = m_epochs;
  x.assign(static_cast<std::size_t>(n), 0.0);
  work.assign(static_cast<std::size_t>(n), 0.0);
  nm.assign(klib::packed_size(n), 0.0);
  // Three coefficients per parameter and epoch, stored epoch by epoch, so dropping an epoch moves
  // one block of 3n values.
  rows.assign(3 * static_cast<std::size_t>(n) * static_cast<std::size_t>(m), 0.0);
  red.assign(3 * static_cast<std::size_t>(m), 0.0);
}

// Sorts the series by time and returns its smallest positive step, or 0 when there are no two
// distinct epochs.
double sort_series(RawData& d) {
  const std::size_t m = d.t.size();
  std::vector<std::size_t> order(m);
  std::iota(order.begin(), order.end(), 0);
  if (!std::is_sorted(d.t.begin(), d.t.end())) {
    // Sorting indices lets one permutation serve all five arrays; the stable sort keeps equal
    // epochs in their input order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return d.t[i] < d.t[j]; });
    auto apply = [&](auto& v) {
      auto copy = v;
      for (std::size_t k = 0; k < m; ++k) v[k] = copy[order[k]];
    };
    apply(d.e);
    apply(d.n);
    apply(d.u);
    apply(d.t);
    apply(d.w);
  }
  double delta = 0.0;
  for (std::size_t k = 1; k < m; ++k) {
    const double step = d.t[k] - d.t[k - 1];
    if (step > 0.0 && (delta == 0.0 || step < delta)) delta = step;
  }
  return delta;
}

// Length of an even grid that fills the gaps: times 0, 1, 2, 5 with delta 1 give 1 + 1 + 1 + 3 =
// 6. Repeated epochs still count as one sample each, as do all steps when delta is 0.
int regular_count(std::span<const double> t, double delta) {
  if (t.empty()) return 0;
  long long count = 1;
  for (std::size_t k = 1; k < t.size(); ++k) {
    const long steps = delta > 0.0 ? nint((t[k] - t[k - 1]) / delta) : 1;
    count += std::max(1L, steps);
  }
  // Checked while still a long long, before the cast to int could overflow.
  klib::check_capacity(count, work_pool, "regular epoch grid", "samples");
  return static_cast<int>(count);
}

void form_all(const Run& run, std::span<const ParEntry> par, SitePool& pool) {
  const RawData& d = run.rawdata;
  const FormContext ctx = form_context(run);
  const int n = pool.n;
  std::fill(pool.x.begin(), pool.x.end(), 0.0);
  std::fill(pool.work.begin(), pool.work.end(), 0.0);
  std::fill(pool.nm.begin(), pool.nm.end(), 0.0);
  for (int j = 1; j <= pool.m; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    std::array<double, 3> l{d.e[i], d.n[i], d.u[i]};
    std::span<double> a = pool.row(j);
    FormContext c = ctx;
    // Keeps form_at's warning from repeating when several epochs share the first time.
    if (j > 1) c.log = nullptr;
    form_at(n, par, c, d.t[i], l, a);
    std::copy(l.begin(), l.end(), pool.red.begin() + static_cast<std::ptrdiff_t>(3 * i));
    form_norm(n, a, d.w[i], l, pool.nm, pool.x);
  }
}

// Adds the a priori weights, solves in place and returns the effective number of parameters.
// Sigmas come from the site table in run.par, not from par, so a change of sigma must reach the
// table.
double solve_site(Run& run, int site, std::span<const ParEntry> par, SitePool& pool, std::vector<double>& cw) {
  const int n = pool.n;
  const std::vector<ParEntry>& table = klib::at1(run.par, site);
  cw.assign(static_cast<std::size_t>(n), 0.0);
  for (int k = 1; k <= n; ++k) {
    double& diag = pool.nm[klib::packed_index(k, k)];
    // A switched-off or unobserved parameter has a zero column; the floor and its a priori weight
    // keep the matrix solvable.
    if (diag < 1e-8) diag = 1e-8;
    const double sigma = klib::at1(table, k).sigma;
    klib::at1(cw, k) = 1.0 / (sigma * sigma);
    diag += klib::at1(cw, k);
  }
  chk_spline_par(n, par, klib::at1(run.par_cst, 7), pool.nm, klib::at1(run.names, site));
  int ierr = 0;
  klib::cholsk(pool.nm, pool.x, 3, n, ierr);
  if (ierr == klib::kJobOutOfRange || ierr == klib::kNotPositiveDefinite) klib::stop(" cholsk failed!");
  double p = 0.0;
  // After the solve the diagonal is that of the inverse. With sigma 1, an inverse of 0.01 counts
  // as 0.99 of a parameter, while one fixed by its a priori weight alone counts as nearly 0.
  for (int k = 1; k <= n; ++k) p += 1.0 - klib::at1(cw, k) * pool.nm[klib::packed_index(k, k)];
  return p;
}

namespace {

struct Decay {
  double amp, onset, tau;
  bool log;
};

// Decay terms of each component with their adjusted amplitudes.
std::array<std::vector<Decay>, 3> decay_lists(std::span<const ParEntry> par, std::span<const double> x) {
  std::array<std::vector<Decay>, 3> lists;
  for (std::size_t k = 0; k < par.size(); ++k) {
    const ParEntry& e = par[k];
    if (!decay(e.code)) continue;
    auto& list = klib::at1(lists, par_comp(e.code));
    klib::check_capacity(static_cast<long long>(list.size()) + 1, max_decays, "decay terms",
                         "decays of one component");
    list.push_back({adjusted(e, x[k]), e.t1, e.t2 > 0.0 ? e.t2 : 1.0, e.code >= 13});
  }
  return lists;
}

// Sum of one component's decays at time t, with the formulas and cut-off of form_at. For amplitude
// 10 and dt equal to tau, the logarithm gives 6.93 and the exponential 6.32.
double decay_sum(const std::vector<Decay>& list, double t) {
  double s = 0.0;
  for (const Decay& d : list) {
    const double dt = t - d.onset;
    if (dt < 0.0 || dt > decay_cut * d.tau) continue;
    s += d.amp * (d.log ? std::log(1.0 + dt / d.tau) : 1.0 - std::exp(-dt / d.tau));
  }
  return s;
}

}  // namespace

// Computes residuals from the raw series and the adjusted model, removes outlying epochs in place
// and returns the number kept. The solution in the pool still includes the removed epochs until
// iteratn runs.
int calc_resi(Run& run, std::span<const ParEntry> par, SitePool& pool, std::ostream& log) {
  const int n = pool.n, m = pool.m;
  RawData& d = run.rawdata;
  std::vector<double> a(static_cast<std::size_t>(n));
  std::vector<int> comp(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const ParEntry& e = klib::at1(par, k);
    // Decays are taken from their own list.
    klib::at1(a, k) = decay(e.code) ? 0.0 : adjusted(e, klib::at1(pool.x, k));
    klib::at1(comp, k) = par_comp(e.code);
  }
  const auto decays = decay_lists(par, pool.x);
  const std::array<double, 3>& limit = run.scode.outlier;
  const std::size_t block = 3 * static_cast<std::size_t>(n);
  // The epoch tags of data type 7 follow their epochs.
  const bool tagged = run.tags.size() == d.t.size();
  int kept = 0;
  for (int j = 1; j <= m; ++j) {
    const std::size_t i = static_cast<std::size_t>(j - 1);
    const std::span<const double> row = pool.row(j);
    std::array<double, 3> r{d.e[i], d.n[i], d.u[i]};
    for (int k = 1; k <= n; ++k) {
      const int c = klib::at1(comp, k);
      klib::at1(r, c) -= klib::at1(a, k) * row[static_cast<std::size_t>(3 * (k - 1) + c - 1)];
    }
    bool outlier = false;
    for (int c = 1; c <= 3; ++c) {
      klib::at1(r, c) -= decay_sum(klib::at1(decays, c), d.t[i]);
      // One component over its limit drops the whole epoch, as the three share one weight matrix.
      if (std::abs(klib::at1(r, c)) > klib::at1(limit, c)) outlier = true;
    }
    if (outlier) continue;
    const std::size_t to = static_cast<std::size_t>(kept);
    // The target never passes the source, so no unread epoch is overwritten. Series, tags, red and
    // rows must move together to stay aligned.
    if (to != i) {
      d.e[to] = d.e[i];
      d.n[to] = d.n[i];
      d.u[to] = d.u[i];
      d.w[to] = d.w[i];
      d.t[to] = d.t[i];
      if (tagged) run.tags[to] = run.tags[i];
      std::copy_n(pool.red.begin() + static_cast<std::ptrdiff_t>(3 * i), 3,
                  pool.red.begin() + static_cast<std::ptrdiff_t>(3 * to));
      std::copy_n(pool.rows.begin() + static_cast<std::ptrdiff_t>(block * i), block,
                  pool.rows.begin() + static_cast<std::ptrdiff_t>(block * to));
    }
    ++kept;
  }
  if (kept < m) {
    const std::size_t k = static_cast<std::size_t>(kept);
    for (auto* v : {&d.e, &d.n, &d.u, &d.t}) v->resize(k);
    d.w.resize(k);
    if (tagged) run.tags.resize(k);
    pool.red.resize(3 * k);
    pool.rows.resize(block * k);
    pool.m = kept;
    klib::write_free(log, {m - kept, " outliers have been identified and removed", m, kept});
    // An empty series has no first or last epoch, so the old time limits stay.
    if (kept > 0) {
      klib::at1(run.par_cst, 9) = d.t.front();
      klib::at1(run.par_cst, 8) = d.t.back();
      // The span as the readers set it, so that the last epoch stays inside
      // the last spline part.
      klib::at1(run.par_cst, 7) = d.t.back() - d.t.front() + 0.00001;
    }
  }
  // Slot 10 keeps the step found before the removal, so inner gaps left by outliers still count as
  // grid samples.
  run.glbp.nreg = std::max(regular_count(d.t, klib::at1(run.par_cst, 10)), kept);
  return kept;
}

// Solves again on the kept epochs, first switching off jumps that the removal has left
// undetermined.
double iteratn(Run& run, int site, std::span<ParEntry> par, SitePool& pool, std::vector<double>& cw) {
  const int n = pool.n, m = pool.m;
  const RawData& d = run.rawdata;
  std::vector<ParEntry>& table = klib::at1(run.par, site);
  bool changed = false;
  if (m > 0) {
    const double tf = d.t.front(), tl = d.t.back();
    for (int k = 1; k <= n; ++k) {
      ParEntry& e = klib::at1(par, k);
      if (!jump_like(e.code) || e.t1 > e.t2) continue;
      // A window over the whole kept series, or one that keeps no epoch.
      bool none = true;
      const int c = par_comp(e.code);
      // An all-zero column means that no kept epoch falls in the window.
      for (int j = 1; j <= m && none; ++j) {
        none = pool.row(j)[static_cast<std::size_t>(3 * (k - 1) + c - 1)] == 0.0;
      }
      if ((e.t1 <= tf && e.t2 > tl) || none) {
        // Both copies change: solve_site reads sigma from the table, while form_at works from par.
        klib::at1(table, k).sigma = 100.0;
        e.sigma = 100.0;
        // Putting t1 after t2 is the mark by which form_at skips the jump.
        e.t1 = e.t2 + 0.01;
        changed = true;
      }
    }
  }
  if (changed) {
    // The stored rows and red still contain the jumps just switched off, so they have to be formed
    // anew.
    form_all(run, par, pool);
  } else {
    // Rows and reduced observations are still valid, so just the sums are redone; the last solve
    // overwrote x and nm.
    std::fill(pool.x.begin(), pool.x.end(), 0.0);
    std::fill(pool.work.begin(), pool.work.end(), 0.0);
    std::fill(pool.nm.begin(), pool.nm.end(), 0.0);
    for (int j = 1; j <= m; ++j) {
      const std::size_t i = static_cast<std::size_t>(j - 1);
      const std::array<double, 3> l{pool.red[3 * i], pool.red[3 * i + 1], pool.red[3 * i + 2]};
      form_norm(n, pool.row(j), d.w[i], l, pool.nm, pool.x);
    }
  }
  return solve_site(run, site, par, pool, cw);
}

}  // namespace tseries
