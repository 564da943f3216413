/*
 * Reduces the filter's matrices and column numbers to the touched parameters, and applies
 * earthquakes to the state as the filter steps over them. chk_qtime finds the earthquakes of a
 * step and, depending on the mode, redirects a site's entries in the position and velocity maps or
 * has add_qk_im put the jump into state and covariance. set_st_tr reads the velocity map
 * afterwards and chk_qlist the position map, so the maps carry the result from step to step.
 */
#include "kord/filter/touched.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/touchcov.hpp"

namespace kord {

using klib::at1;

namespace {

inline std::size_t pk(int i, int j) { return klib::packed_index_sym(i, j); }

}  // namespace

// Only the first n flags are counted, and flag must hold at least that many. A mode other than 1
// or 2 returns 0 and leaves the matrices alone.
long long set_touchcov(std::span<const int> flag, int n, std::span<double> p, std::span<double> x,
                       std::vector<double>& work, int mode) {
  if (mode != 1 && mode != 2) return 0;
  const std::span<const int> flags = flag.first(static_cast<std::size_t>(n));
  const int nt = static_cast<int>(std::count_if(flags.begin(), flags.end(), [](int f) { return f > 0; }));
  return klib::set_touchcov(flags, nt, p, work, x, mode);
}

// Replaces each full state index in cols by its number among the touched parameters, in place, so
// a second call would translate numbers already translated. An index that is out of range or
// untouched has no column in the reduced system and stops the run.
void supress_ele(int nele, std::span<int> cols, std::span<const int> touched, std::ostream& out) {
  for (int k = 1; k <= nele; ++k) {
    int& c = at1(cols, k);
    const int t = (c >= 1 && c <= static_cast<int>(touched.size())) ? at1(touched, c) : 0;
    if (c < 1 || t < 1) {
      klib::write_free(out, {"design element error", k, c, t});
      klib::stop("");
    }
    c = t;
  }
}

// Treats the jump as known only to within its covariance. The covariance is added in both
// directions, since crossing the earthquake loses information either way; only the jump changes
// sign.
void add_qk_im(StateTables& st, int e, int j, int direction) {
  const auto& lv = st.live;
  const int s = e >= 1 ? at1(lv.eff_site, e) : 0;
  if (s < 1) {
    klib::write_free(st.out, {" site not found!!", e});
    klib::stop("");
  }
  std::array<int, 3> p{};
  for (int c = 1; c <= 3; ++c) {
    at1(p, c) = lv.site_slot(s, c);
    if (at1(p, c) <= 0) {
      klib::write_free(st.out, {" index error in add_qk_im:", s, e, c, at1(p, c)});
      klib::stop("");
    }
  }
  const auto& jc = at1(st.iom.cov, j);  // packed 3 x 3
  auto& cov = st.snrm.cov;
  for (int c = 1; c <= 3; ++c) {
    // Taking r up to c visits each element of the symmetric block once; going over the full square
    // would add the off-diagonal terms twice.
    for (int r = 1; r <= c; ++r) cov[pk(at1(p, r), at1(p, c))] += jc[pk(r, c)];
    at1(st.snrm.x, at1(p, c)) += (direction == 2 ? -1.0 : 1.0) * at1(at1(st.iom.jump, j), c);
  }
  if (st.iomod.resolution() != Resolution::perturbation) return;
  ++st.q_rs.count;
  std::array<double, 6> inv{};
  // Copied after the addition above, so this is the inverse of the enlarged position covariance.
  // With variances of 1 before and 9 for the jump, uncorrelated, each component contributes 9/10
  // and the trace is 2.7.
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= c; ++r) inv[pk(r, c)] = cov[pk(at1(p, r), at1(p, c))];
  int status = 0;
  klib::cholsk(inv, {}, 1, 3, status);
  if (status == 130) {
    klib::write_free(st.out, {" stop in put_qkp_im", at1(p, 1)});
    klib::stop("");
  }
  // Diagonal of (jump covariance x inverse).
  double trace = 0.0;
  for (int i = 1; i <= 3; ++i) {
    double d = 0.0;
    for (int k = 1; k <= 3; ++k) d += jc[pk(i, k)] * inv[pk(k, i)];
    at1(st.resop.v, at1(p, i)) += d;
    trace += d;
  }
  st.q_rs.sum += trace;
}

namespace {

// The velocity a site moved with before earthquake entry j of its own: the
// pseudo-site of its latest earlier entry of mode 2 or 4 that is effective,
// else the site's own (effective numbers).
int velocity_before(const StateTables& st, int j, int es) {
  const auto& q = st.quake;
  const int nsite = st.glbp.nsite();
  const int s = at1(q.entry_site, j);
  int quake_j = 0;
  // Finds the earthquake that owns entry j, the last one whose entries start at or before j.
  for (int m = 1; m <= q.n_quake; ++m)
    if (at1(q.first_entry, m) <= j) quake_j = m;
  const double tj = at1(st.quake2.epoch, quake_j);
  int before = es;
  double t_before = 0.0;
  for (int m = 1; m <= q.n_quake; ++m) {
    const double tm = at1(st.quake2.epoch, m);
    // Keeps the latest earthquake strictly before this one; the site's own number stays when none
    // qualifies.
    if (!(tm < tj) || (before != es && tm <= t_before)) continue;
    const int first = at1(q.first_entry, m);
    const int last = m < q.n_quake ? at1(q.first_entry, m + 1) - 1 : q.n_entry;
    for (int k = std::max(first, 1); k <= last; ++k) {
      const int mode = at1(st.quake2.mode, k);
      const int ek = st.live.eff(nsite + k);
      if (at1(q.entry_site, k) != s || (mode != 2 && mode != 4) || ek <= 0) continue;
      before = ek;
      t_before = tm;
    }
  }
  return before;
}

}  // namespace

// Forward, start is the earlier time; backward, it is the later one. Earthquakes are taken in the
// order the filter meets them, so the last one crossed decides the maps.
void chk_qtime(StateTables& st, double start, double end, int direction, bool undo) {
  const auto& q = st.quake;
  const int nsite = st.glbp.nsite();
  for (int o = 1; o <= q.n_quake; ++o) {
    const int m = direction == 2 ? q.n_quake + 1 - o : o;
    // Earthquakes count 0.0015 years early: one at 2003.5 falls in a step that ends at 2003.499.
    // The half-open intervals put an earthquake on the border of two steps into just one of them.
    const double tq = at1(st.quake2.epoch, m) - 0.0015;
    const bool in = direction == 2 ? (end <= tq && tq < start) : (start <= tq && tq < end);
    // Undoing the forward filter's steps, a site moves with the velocity of
    // an earthquake's pseudo-site up to the step that holds the earthquake,
    // and with the one it had before from the step before it on.
    const bool before = undo && direction == 2 && start <= tq;
    if (!in && !before) continue;
    const int first = at1(q.first_entry, m);
    const int last = m < q.n_quake ? at1(q.first_entry, m + 1) - 1 : q.n_entry;
    for (int j = first; j <= last; ++j) {
      if (j < 1) continue;
      const int s = at1(q.entry_site, j);
      const int ps = nsite + j;
      const int es = s >= 1 ? st.live.eff(s) : 0;
      const int eq = st.live.eff(ps);
      if (es <= 0 || eq <= 0 || es > max_map_sites) continue;
      // Only a site in the state crosses the earthquake: one no sub-file
      // has shown yet takes its position where a sub-file first shows it.
      if (const int px = st.live.site_slot(s, 1); px <= 0 || !at1(st.r_t.dated, px)) continue;
      const int mode = at1(st.quake2.mode, j);
      int& velocity = st.maps.vel_of(es);
      if (before) {
        // The test against eq makes repeated calls harmless. As later earthquakes come first, a
        // velocity can fall back through several pseudo-sites in one call, each time to the one
        // before.
        if ((mode == 2 || mode == 4) && velocity == eq) velocity = velocity_before(st, j, es);
        continue;
      }
      const bool change_velocity = (mode == 2 || mode == 4) && !undo;
      // Modes 3 and 4 estimate the jump, so the site's position now refers to the pseudo-site;
      // modes 1 and 2 apply it at once.
      if (mode > 2) {
        st.maps.pos_of(es) = eq;
      } else if (mode == 1 || mode == 2) {
        add_qk_im(st, es, j, direction);
      }
      if (change_velocity) velocity = eq;
    }
  }
}

// Lists the site's earthquake entries up to the epoch when running forward, or after it when
// running backward. The last match, the one nearest the epoch, sets mode and result: its
// pseudo-site number for modes 3 and 4, else 0, even if an earlier match had one.
int q_chk(const StateTables& st, double epoch, int site, int& nmatch, std::vector<int>& list, int& mode,
          int direction) {
  const auto& q = st.quake;
  nmatch = 0;
  list.clear();
  mode = 0;
  int result = 0;
  for (int o = 1; o <= q.n_quake; ++o) {
    const int m = direction == 2 ? q.n_quake + 1 - o : o;
    const double tq = at1(st.quake2.epoch, m) - 0.0015;
    if (direction == 2 ? !(tq > epoch) : !(tq <= epoch)) continue;
    const int first = at1(q.first_entry, m);
    const int last = m < q.n_quake ? at1(q.first_entry, m + 1) - 1 : q.n_entry;
    for (int j = std::max(first, 1); j <= last; ++j) {
      if (at1(q.entry_site, j) != site) continue;
      ++nmatch;
      list.push_back(j);
      mode = at1(st.quake2.mode, j);
      result = mode > 2 ? st.glbp.nsite() + j : 0;
    }
  }
  return result;
}

// Gives one number per block site in the same order, with 0 for a site that is not effective, so
// the places still match those in sites.
std::vector<int> chk_qlist(const StateTables& st, int n, std::span<const int> sites) {
  std::vector<int> out;
  for (int i = 0; i < n && i < static_cast<int>(sites.size()); ++i) {
    const int s = sites[static_cast<std::size_t>(i)];
    const int e = s >= 1 ? st.live.eff(s) : 0;
    out.push_back(e >= 1 && e <= max_map_sites ? st.maps.pos_of(e) : 0);
  }
  return out;
}

}  // namespace kord
