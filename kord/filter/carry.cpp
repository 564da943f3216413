#include "kord/filter/carry.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "lib/index.hpp"
#include "lib/kalman.hpp"
#include "lib/matrix.hpp"

namespace kord {

using klib::at1;

namespace {

inline std::size_t pk(int i, int j) { return klib::packed_index_sym(i, j); }

// A change no larger than the rounding of the position it was taken from is
// that rounding: a transition that adds nothing but the rows' products leaves
// no value to carry.
double beyond_rounding(double change, double x) {
  return std::abs(change) <= 2.0 * std::numeric_limits<double>::epsilon() * std::abs(x) ? 0.0 : change;
}

}  // namespace

void ForwardCarry::start(const Run& run, int slot, std::span<const double> x_f) {
  const auto& lv = run.live;
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int p = lv.site_slot(at1(lv.eff_site, e), 1);
    if (p <= 0 || p > static_cast<int>(first_slot_.size()) || at1(first_slot_, p) != slot || slot <= 0) continue;
    Site s;
    s.p = p;
    s.slot = slot;
    for (int r = 0; r < 3; ++r) s.c[static_cast<std::size_t>(r)] = x_f[static_cast<std::size_t>(p - 1 + r)];
    sites_.push_back(std::move(s));
  }
}

void ForwardCarry::before_events(const Run& run) {
  for (auto& s : sites_)
    for (int r = 0; r < 3; ++r) {
      s.x0[static_cast<std::size_t>(r)] = at1(run.snrm.x, s.p + r);
      for (int c = 0; c <= r; ++c) s.c0[pk(c + 1, r + 1)] = run.snrm.cov[pk(s.p + c, s.p + r)];
    }
}

void ForwardCarry::after_events(const Run& run) {
  for (auto& s : sites_)
    for (int r = 0; r < 3; ++r) {
      const auto rr = static_cast<std::size_t>(r);
      const double x = at1(run.snrm.x, s.p + r);
      s.k[rr] += x - s.x0[rr];
      s.x0[rr] = x;
      for (int c = 0; c <= r; ++c) s.q[pk(c + 1, r + 1)] += run.snrm.cov[pk(s.p + c, s.p + r)] - s.c0[pk(c + 1, r + 1)];
    }
}

void ForwardCarry::after_transition(const Run& run, std::span<const int> count, std::span<const int> col,
                                    std::span<const double> values) {
  if (sites_.empty()) return;
  const int n = run.live.n_live;
  // Where each row starts among the flattened columns.
  std::vector<int> begin(static_cast<std::size_t>(n) + 1, 0);
  for (int p = 1; p <= n; ++p) begin[static_cast<std::size_t>(p)] = begin[static_cast<std::size_t>(p - 1)] + at1(count, p);
  const bool noise = run.pertu.count > 0;
  for (auto& s : sites_) {
    for (int r = 0; r < 3; ++r) {
      const auto rr = static_cast<std::size_t>(r);
      const int p = s.p + r;
      double moved = 0.0;
      for (int m = begin[static_cast<std::size_t>(p - 1)]; m < begin[static_cast<std::size_t>(p)]; ++m) {
        const int c = col[static_cast<std::size_t>(m)];
        const double v = values[static_cast<std::size_t>(m)];
        if (c == p || c <= 0) continue;
        // The parameters a position row takes in (velocities and terms)
        // keep their values over the step.
        moved += v * at1(run.snrm.x, c);
        auto& a = s.a[rr];
        const auto it = std::find_if(a.begin(), a.end(), [c](const auto& e) { return e.first == c; });
        if (it != a.end()) it->second += v;
        else a.push_back({c, v});
      }
      const double x = at1(run.snrm.x, p);
      s.k[rr] += beyond_rounding(x - s.x0[rr] - moved, x);
    }
    // The process noise of the step, grouped by three as the propagation
    // adds it (klib::prop_sln's grouped noise).
    if (!noise) continue;
    for (int l = 0; l < 3; ++l) {
      const int j = s.p + l;
      const int g = (j - 1) / 3, lj = (j - 1) % 3 + 1;
      const double dt = std::abs(at1(run.r_t.noise, j));
      const std::size_t qbase = 6 * static_cast<std::size_t>(g) + static_cast<std::size_t>(lj * (lj - 1) / 2);
      if (!(dt > 0.0) || run.pertu.q[qbase + static_cast<std::size_t>(lj) - 1] == 0.0) continue;
      for (int k = 1; k <= lj; ++k) {
        const int i = 3 * g + k;
        if (i < s.p || i > s.p + 2) continue;
        s.q[pk(i - s.p + 1, l + 1)] += dt * run.pertu.q[qbase + static_cast<std::size_t>(k) - 1];
      }
    }
  }
}

void ForwardCarry::apply(int slot, int n, std::span<double> x_f, std::span<double> p_f, bool with_added) const {
  std::vector<const Site*> on;
  for (const auto& s : sites_)
    if (s.slot > slot) on.push_back(&s);
  if (on.empty()) return;
  std::vector<char> carried(static_cast<std::size_t>(n) + 1, 0);
  for (const Site* s : on)
    for (int r = 0; r < 3; ++r) carried[static_cast<std::size_t>(s->p + r)] = 1;
  const auto P = [&](int i, int j) -> double& { return p_f[pk(i, j)]; };

  // T P T' with T the identity but the carried rows, e_p + A_p. Among the
  // carried rows and columns, from the covariance as it was (O(|A|^2) an
  // element), with each site's added covariance; kept aside while the rest
  // of the carried rows become T P (A_p's columns are never carried ones, so
  // what those rows read outside the carried columns stays as it was).
  const std::size_t nr = 3 * on.size();
  const auto row_of = [&](std::size_t u) { return on[u / 3]->p + static_cast<int>(u % 3); };
  const auto a_of = [&](std::size_t u) -> const std::vector<std::pair<int, double>>& { return on[u / 3]->a[u % 3]; };
  // (T P)(p, x) from the covariance as it was.
  const auto tp = [&](std::size_t u, int x) {
    double v = P(row_of(u), x);
    for (const auto& [j, a] : a_of(u)) v += a * P(j, x);
    return v;
  };
  std::vector<double> block(nr * (nr + 1) / 2);
  for (std::size_t w = 0; w < nr; ++w)
    for (std::size_t u = 0; u <= w; ++u) {
      double v = tp(u, row_of(w));
      for (const auto& [j, a] : a_of(w)) v += a * tp(u, j);
      if (with_added && u / 3 == w / 3) v += on[u / 3]->q[pk(static_cast<int>(u % 3) + 1, static_cast<int>(w % 3) + 1)];
      block[u + w * (w + 1) / 2] = v;
    }
  for (std::size_t u = 0; u < nr; ++u) {
    const int p = row_of(u);
    for (int x = 1; x <= n; ++x)
      if (!carried[static_cast<std::size_t>(x)]) P(p, x) = tp(u, x);
  }
  for (std::size_t w = 0; w < nr; ++w)
    for (std::size_t u = 0; u <= w; ++u) P(row_of(u), row_of(w)) = block[u + w * (w + 1) / 2];
  // The state: the position where the filter first met the site, carried.
  for (const Site* s : on)
    for (int r = 0; r < 3; ++r) {
      const auto rr = static_cast<std::size_t>(r);
      double v = s->c[rr] + s->k[rr];
      for (const auto& [j, a] : s->a[rr]) v += a * x_f[static_cast<std::size_t>(j - 1)];
      x_f[static_cast<std::size_t>(s->p - 1 + r)] = v;
    }
}

std::vector<double> ForwardCarry::take_added(int slot, std::span<double> p) const {
  std::vector<double> kept;
  for (const auto& s : sites_) {
    if (s.slot <= slot) continue;
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= r; ++c) {
        double& v = p[pk(s.p + c - 1, s.p + r - 1)];
        kept.push_back(v);
        v -= s.q[pk(c, r)];
      }
  }
  return kept;
}

void ForwardCarry::put_back(int slot, std::span<double> p, const std::vector<double>* kept) const {
  std::size_t m = 0;
  for (const auto& s : sites_) {
    if (s.slot <= slot) continue;
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= r; ++c) {
        double& v = p[pk(s.p + c - 1, s.p + r - 1)];
        v = kept ? (*kept)[m++] : v + s.q[pk(c, r)];
      }
  }
}

}  // namespace kord

namespace kord {

namespace {

// The packed positions of what an earthquake or the network noise changes in
// the covariance: the 3 x 3 position blocks of the sites and the network
// parameters' variances.
template <class F>
void for_event_entries(const Run& run, F f) {
  const auto& lv = run.live;
  for (int e = 1; e <= lv.n_eff; ++e) {
    const int s = at1(lv.eff_site, e);
    std::array<int, 3> p{};
    for (int c = 1; c <= 3; ++c) at1(p, c) = lv.site_slot(s, c);
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= c; ++r)
        if (at1(p, r) > 0 && at1(p, c) > 0) f(pk(at1(p, r), at1(p, c)));
  }
  for (int m = lv.n_live - run.addp.n_net + 1; m <= lv.n_live; ++m) f(pk(m, m));
}

}  // namespace

void SweepPrior::start(int n, std::span<const double> x, std::span<const double> p) {
  const auto un = static_cast<std::size_t>(std::max(n, 0));
  x_.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(un));
  p_.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(klib::packed_size(n)));
  d_.assign(un, 0.0);
  xwork_.assign(un, 0.0);
}

void SweepPrior::before_events(const Run& run) {
  x0_.assign(run.snrm.x.begin(), run.snrm.x.begin() + static_cast<std::ptrdiff_t>(x_.size()));
  c0_.clear();
  for_event_entries(run, [&](std::size_t k) { c0_.push_back(run.snrm.cov[k]); });
}

void SweepPrior::after_events(const Run& run) {
  for (std::size_t i = 0; i < x_.size(); ++i) x_[i] += run.snrm.x[i] - x0_[i];
  std::size_t m = 0;
  for_event_entries(run, [&](std::size_t k) { p_[k] += run.snrm.cov[k] - c0_[m++]; });
}

void SweepPrior::before_transition(const Run& run) {
  for (std::size_t i = 0; i < x_.size(); ++i) d_[i] = x_[i] - run.snrm.x[i];
}

void SweepPrior::after_transition(const Run& run, std::span<const double> values) {
  const int n = static_cast<int>(x_.size());
  const auto un = x_.size();
  klib::prop_sln(n, d_, p_, values, run.pertu.q, pwork_, xwork_, std::span<const double>(run.r_t.noise.data(), un),
                 run.pertu.count > 0 ? 1 : 3, 1, std::span<const int>(run.idxpr.count.data(), un), run.idxpr.col,
                 run.addp.n_net);
  for (std::size_t i = 0; i < un; ++i) x_[i] = run.snrm.x[i] + d_[i];
}

}  // namespace kord
