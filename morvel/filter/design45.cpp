// Design rows of h-file solutions: each site entry is observed as geocentric
// latitude, longitude and radius; the other steps are those of the
// coordinate solutions.
#include <cmath>
#include <numbers>

#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "morvel/filter/design.hpp"
#include "morvel/input/sidelists.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

// Wraps an angle difference into (-pi, pi].
double wrapped(double a) {
  // std::remainder already yields [-pi, pi], so just the end -pi has to be moved to pi. A
  // difference of 358 degrees becomes -2 degrees.
  constexpr double two_pi = 2.0 * std::numbers::pi;
  a = std::remainder(a, two_pi);
  return a <= -std::numbers::pi ? a + two_pi : a;
}

}  // namespace

// Linearises latitude, longitude and radius site by site, with Cartesian partials chained through
// D. Network and phase-centre entries also take their partial times the state out of the residual;
// the coordinate entries do not, as their state is already in the model position.
void frm_it45(const DesignTables& dt, const DesignFile& f, Sltn& sltn, Design& d, std::ostream& out) {
  RowBuilder b = new_design(dt, f, sltn, d);
  const std::array<double, 6> resid = eop_residuals(dt, f, sltn, out, true);
  const SiteQuery& q = dt.q;
  const Params& pr = q.params;
  const Sites& sites = q.sites;
  const double t = f.epoch - q.ref_epoch;
  const int ne = dt.erp.n_rec;
  const double theta = ne >= 1 && !dt.no_ut ? dt.erp.pmu[2] / dt.mas_per_rad : 0.0;
  const double eps = 1.0 / dt.mas_per_rad;
  const double a_semi = dt.datum.semi;
  const int net0 = dt.categ_s(cat::network), net1 = net0 + dt.categ(cat::network) - 1;
  const int ph0 = dt.categ_s(cat::phase), ph1 = ph0 + dt.categ(cat::phase) - 1;
  const bool phase_on = dt.categ(cat::phase) > 0 && !dt.separate;
  const SiteEntries entries(dt, f, t);

  for (int i = 1; i <= f.nsit; ++i) {
    const int s = klib::at1(f.sites, i);
    int c = 0;
    if (!entries.get(i, s, c)) continue;
    const SiteModel model = site_model(dt, s, c, t, out);
    const std::array<double, 3>& pos = model.pos;
    const int ac = active_index(q.active, c);

    // Model and observed latitude, longitude, radius.
    double xm = pos[0], ym = pos[1], zm = pos[2];
    double lat_m = 0.0, lon_m = 0.0, r_m = 0.0;
    klib::sphxyz(lat_m, lon_m, r_m, xm, ym, zm, 2);
    const int k0 = 3 * (i - 1);
    const double lat_o = klib::at1(sltn.obs, k0 + 1), lon_o = klib::at1(sltn.obs, k0 + 2),
                 r_o = klib::at1(sltn.obs, k0 + 3);
    // D: rows latitude, longitude, radius; columns X, Y, Z (the Jacobian's
    // rows are longitude, latitude, radius).
    std::array<double, 9> jd{};
    // This Jacobian is taken at the observed position, M and P below at the model position.
    getjac_st(lon_o, lat_o, r_o, jd, 1, dt.datum);
    // The rows are put in the order of the observations, so that row m of D belongs to observation
    // k0 + m.
    const std::array<double, 9> D = {jd[3], jd[4], jd[5], jd[0], jd[1], jd[2], jd[6], jd[7], jd[8]};
    std::array<double, 9> M{}, P{};
    if (model.enu) getjac_st(lon_m, lat_m, r_m, M, 7, dt.datum);
    getjac_st(lon_m, lat_m, r_m, P, 9, dt.datum);
    // R: rows X, Y, Z; columns the rotations about X, Y, Z.
    const double ct = std::cos(theta), st = std::sin(theta);
    const double rx = st * xm - ct * ym, ry = ct * xm + st * ym;
    // Rotation entries are made only when there are no Earth-orientation records, and theta is 0
    // then: the columns become eps times (-z, 0, x), (0, z, -y) and (-y, x, 0).
    const std::array<double, 9> R = {-zm * eps, 0.0, rx * eps, 0.0, zm * eps, ry * eps, ry * eps, rx * eps, 0.0};
    // Only the longitude can jump by a full turn: 359.9 degrees observed against 0.1 modelled must
    // give -0.2, not 359.8.
    const std::array<double, 3> res = {lat_o - lat_m, wrapped(lon_o - lon_m), r_o - r_m};

    for (int m = 1; m <= 3; ++m) {
      const int k = k0 + m;
      const auto row = static_cast<std::size_t>(3 * (m - 1));
      double y = klib::at1(res, m);
      b.open();
      if (c > 0 && !model.enu) {
        for (int j = 0; j < 3; ++j) b.add(ac + j, D[row + static_cast<std::size_t>(j)]);
      } else if (c > 0) {
        // M(i, c): local component i (east, north, up), spherical c (lon, lat, r).
        if (m == 1) {
          // The north state is an arc a phi in metres, so a partial by the angle is divided by a;
          // the height enters as it is. The east arc has no part in latitude or radius.
          b.add(ac + 1, M[4] / a_semi);
          b.add(ac + 2, M[7]);
        } else if (m == 2) {
          // The east state is a times the longitude, so the partial is 1/a at any latitude.
          b.add(ac, 1.0 / a_semi);
        } else {
          b.add(ac + 1, M[5] / a_semi);
          b.add(ac + 2, M[8]);
        }
      }
      for (int p = net0; p <= net1; ++p) {
        const int a = active_index(q.active, p);
        if (a < 1) continue;
        const int grp = klib::at1(pr.group, p);
        if (grp != 0 && grp != dt.group) continue;
        const int ty = klib::at1(pr.type, p);
        double val = 0.0;
        if (ty >= 13 && ty <= 15) {
          if (ne > 0) continue;
          const auto col = static_cast<std::size_t>(ty - 13);
          for (std::size_t j = 0; j < 3; ++j) val += D[row + j] * R[3 * j + col];
        } else if (ty >= 19 && ty <= 21) {
          // A shift along Z leaves the longitude unchanged, so no entry is made.
          if (ty == 21 && m == 2) continue;
          val = D[row + static_cast<std::size_t>(ty - 19)];
        } else if (ty == 25) {
          for (std::size_t j = 0; j < 3; ++j) val += D[row + j] * pos[j];
          val *= 1e-9;
        } else {
          // The rate types 16-18 and 22-24 get no entry in these rows.
          continue;
        }
        b.add(a, val);
        y -= val * state(dt, a);
      }
      if (phase_on)
        for (int p = ph0; p <= ph1; ++p) {
          const int a = active_index(q.active, p);
          if (a < 1 || chk_phs_par(dt.infl, dt.n_groups, sites, s, p) <= 0) continue;
          if (f.epoch < klib::at1(pr.t1, p) || f.epoch > klib::at1(pr.t2, p)) continue;
          // Latitude takes the north term (58), longitude the east (57),
          // radius the up (59): d(lat)/d(north), d(lon)/d(east), d(r)/d(up).
          const int ty = klib::at1(pr.type, p);
          double val = 0.0;
          if (m == 1 && ty == 58) val = P[4];
          else if (m == 2 && ty == 57) val = P[0];
          else if (m == 3 && ty == 59) val = P[8];
          else continue;
          b.add(a, val);
          y -= val * state(dt, a);
        }
      b.close(k, y);
    }
  }
  // These rows follow in the order of the observation vector, because effective numbers are given
  // out as rows are closed.
  satellite_rows(dt, f, sltn, d);
  eop_rows(dt, f, resid, sltn, d);
  d.nval = static_cast<int>(d.rows.idx.size());
  // Tiny diagonals are raised from the first Earth-orientation observation on: with 10 site
  // entries and 4 satellite values that is number 35.
  compact_cov(sltn, d, 3 * f.nsit + f.nsat + 1);
  sltn.obs.resize(static_cast<std::size_t>(d.neff));
}

}  // namespace morvel
