/*
 * Turns single-epoch site positions given in local components into design rows and residuals.
 * frm_it23 takes each site's model position from the state and, for each component, lets
 * site_terms23 collect the partials of the network, jump, phase-centre and fault parameters. Each
 * of these partials serves twice: as a row entry and, times its state value, as a deduction from
 * the residual. The rows must be closed before compact_cov runs, since closing records which
 * observations are effective.
 */
#include "morvel/filter/design23.hpp"

#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/filter/fault.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/sitecheck.hpp"

namespace morvel {

namespace {

// In years, about 53 minutes. It is added to both ends of a network window, so an epoch near the
// border of two adjoining windows falls in one of them alone: with a border at 2001.0, epoch
// 2001.00005 still belongs to the window ending there.
constexpr double window_widening = 0.0001;

// The Cartesian partials (X, Y, Z) of rotation r (1-3: about X, Y, Z) at
// position p, eps radians per milliarcsecond.
std::array<double, 3> rotation_partials(int r, const std::array<double, 3>& p, double eps) {
  // Case 1 moves X and Z, case 2 moves Y and Z; frm_it45 builds the same columns at a zero UT
  // angle.
  switch (r) {
    case 1: return {-eps * p[2], 0.0, eps * p[0]};
    case 2: return {0.0, eps * p[2], -eps * p[1]};
    default: return {-eps * p[1], eps * p[0], 0.0};
  }
}

}  // namespace

void site_terms23(const DesignTables& dt, int s, int c, int m, const std::array<double, 3>& pos, double epoch,
                  double rate, const std::array<double, 9>& rot, std::vector<Term>& out) {
  out.clear();
  const SiteQuery& q = dt.q;
  const Params& pr = q.params;
  // Row m of R' is column m of the stored rotation.
  const auto turned = [&](const std::array<double, 3>& v) {
    return klib::at1(rot, m) * v[0] + klib::at1(rot, 3 + m) * v[1] + klib::at1(rot, 6 + m) * v[2];
  };
  const double eps = 1.0 / dt.mas_per_rad;
  const int net0 = dt.categ_s(cat::network), net1 = net0 + dt.categ(cat::network) - 1;
  for (int p = net0; p <= net1; ++p) {
    const int a = active_index(q.active, p);
    if (a < 1) continue;
    if (!(klib::at1(pr.t1, p) + window_widening < epoch && epoch <= klib::at1(pr.t2, p) + window_widening)) continue;
    const int grp = klib::at1(pr.group, p);
    if (grp != 0 && grp != dt.group) continue;
    const int ty = klib::at1(pr.type, p);
    if (ty >= 13 && ty <= 18) {
      const double f = ty <= 15 ? 1.0 : rate;
      out.push_back({a, f * turned(rotation_partials(ty <= 15 ? ty - 12 : ty - 15, pos, eps))});
    } else if (ty >= 19 && ty <= 24) {
      std::array<double, 3> unit{};
      klib::at1(unit, ty <= 21 ? ty - 18 : ty - 21) = 1.0;
      out.push_back({a, (ty <= 21 ? 1.0 : rate) * turned(unit)});
    } else if (ty == 25) {
      out.push_back({a, 1e-9 * turned(pos)});
    }
  }
  const std::string& site_name = klib::at1(q.sites.name, s);
  if (c == 0 && dt.categ(cat::jump) > 0) {
    const int j0 = dt.categ_s(cat::jump), j1 = j0 + dt.categ(cat::jump) - 1;
    for (int p = j0; p <= j1; ++p) {
      const int a = active_index(q.active, p);
      if (a < 1 || klib::at1(pr.type, p) != 29 + m) continue;
      if (klib::compare_names(klib::at1(pr.name, p), site_name, 8) != 0) continue;
      if (epoch < klib::at1(pr.t1, p) || epoch > klib::at1(pr.t2, p)) continue;
      out.push_back({a, 1.0});
    }
  }
  if (dt.categ(cat::phase) > 0 && !dt.separate) {
    const int ph0 = dt.categ_s(cat::phase), ph1 = ph0 + dt.categ(cat::phase) - 1;
    for (int p = ph0; p <= ph1; ++p) {
      const int a = active_index(q.active, p);
      if (a < 1 || klib::at1(pr.type, p) - 56 != m || chk_phs_par(dt.infl, dt.n_groups, q.sites, s, p) <= 0) continue;
      if (epoch < klib::at1(pr.t1, p) || epoch > klib::at1(pr.t2, p)) continue;
      out.push_back({a, 1.0});
    }
  }
  if (c == 0 && dt.categ(cat::faults) > 0) {
    const int fa0 = dt.categ_s(cat::faults), fa1 = fa0 + dt.categ(cat::faults) - 1;
    for (int p = fa0; p <= fa1; ++p) {
      const int a = active_index(q.active, p);
      // fault_ptl stops the run on an inactive parameter, hence the test. It takes the fault's
      // number from 1, codes 80-82 for the local components, and years since the reference epoch.
      if (a >= 1) out.push_back({a, fault_ptl(fault_tables(dt), s, p - fa0 + 1, 79 + m, epoch - q.ref_epoch)});
    }
  }
}

void frm_it23(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d) {
  RowBuilder b = new_design(dt, f, sltn, d);
  const SiteQuery& q = dt.q;
  const double t = f.epoch - q.ref_epoch;
  std::vector<Term> terms;
  const SiteEntries entries(dt, f, t);
  for (int i = 1; i <= f.nsit; ++i) {
    const int s = klib::at1(f.sites, i);
    int c = 0;
    if (!entries.get(i, s, c)) continue;
    const int ac = active_index(q.active, c);
    std::array<double, 3> pos{};
    // The three coordinates are taken from consecutive active indices. Without them pos stays
    // zero, so the rotation and scale partials vanish and the whole observation is left to the
    // other terms.
    if (c > 0)
      for (int m = 1; m <= 3; ++m) klib::at1(pos, m) = state(dt, ac + m - 1);
    std::array<double, 9> rot{};
    ext_jac(q.sites, s, rot, 2);
    for (int m = 1; m <= 3; ++m) {
      const int k = 3 * (i - 1) + m;
      double y = klib::at1(sltn.obs, k) - klib::at1(pos, m);
      b.open();
      if (c > 0) b.add(ac + m - 1, 1.0);
      site_terms23(dt, s, c, m, pos, f.epoch, f.step, rot, terms);
      for (const Term& e : terms) {
        b.add(e.a, e.v);
        y -= e.v * state(dt, e.a);
      }
      // The residual goes to slot neff, which never passes k, so observations still to be read are
      // not overwritten.
      b.close(k, y);
    }
  }
  d.nval = static_cast<int>(d.rows.idx.size());
  // One past the last observation, so no diagonal is raised to 1e-12 here.
  compact_cov(sltn, d, n_obs(dt, f) + 1);
  sltn.obs.resize(static_cast<std::size_t>(d.neff));
}

}  // namespace morvel
