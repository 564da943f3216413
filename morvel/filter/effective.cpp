#include "morvel/filter/effective.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>
#include <string_view>

#include "lib/datum.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/match.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;
constexpr double same_epoch = 0.00001;

// The periodic amplitude p's term A sin(omega (t - t_ref) + phi) with its
// partner's phase; a missing partner stops the run.
double periodic_term(const Params& pr, const Categ& categ, const CategS& categ_s, int p, double t) {
  const int partner = mch_peri_par(pr, categ, categ_s, p);
  const double period = klib::at1(pr.t2, p);
  if (partner < 1) {
    const int ty = klib::at1(pr.type, p);
    std::cout << klib::format_free({" Can not find its amplitude", (ty - 33) % 6 + 1, period, p}) << '\n';
    klib::stop("");
  }
  const double omega = std::numbers::pi * 730.5 / period;
  return klib::at1(pr.apr, p) *
         std::sin(omega * (t - klib::at1(pr.t1, p)) + klib::at1(pr.apr, partner) * std::numbers::pi / 180.0);
}

bool of_site(const Params& pr, int p, const std::string& site_name) {
  return klib::compare_names(klib::at1(pr.name, p), site_name, site_width) == 0;
}

// The record of site s for epoch t: the own record unless further records
// exist and t lies outside its window; then (coordinates) the last further
// record of the site whose window holds t, the own one when none does, or
// (velocities) 0.
int record_of(const EffectiveTables& et, int s, double t, bool coordinate) {
  const Sites& st = et.st.q.sites;
  const auto in_window = [&](int k) {
    return site_value(st.epochs, st.room, 2, k) < t && t <= site_value(st.epochs, st.room, 3, k);
  };
  if (et.n_extra < 1 || in_window(s)) return s;
  if (!coordinate) return 0;
  int rec = s;
  for (int k = 1; k <= et.n_extra; ++k)
    if (klib::at1(st.extra_site, k) == s && in_window(et.st.q.n_sites + k)) rec = et.st.q.n_sites + k;
  return rec;
}

}  // namespace

EffectiveTables effective_tables(Run& run) {
  return {state_tables(run), run.glbp(gp::extra), run.optnbank(opt::djump)};
}

void asn_eff_st(const EffectiveTables& et, double t_prev, double t) {
  if (std::fabs(t - t_prev) < same_epoch) return;
  const StateTables& st = et.st;
  const Params& pr = st.q.params;
  const Active& act = st.q.active;
  const Sites& sites = st.q.sites;
  const double dt = t - st.q.ref_epoch;
  const int nact = static_cast<int>(act.param.size());
  for (int a = 1; a <= nact; ++a) {
    const int p = klib::at1(act.param, a), ty = klib::at1(pr.type, p);
    if (ty > 12) return;
    if (klib::at1(pr.status, p) != 1) continue;
    const int s = klib::mb_name(st.q.n_sites, site_width, sites.name,
                                std::string_view(klib::at1(pr.name, p)).substr(0, site_width));
    if (s < 1) continue;
    double& x = klib::at1(st.x, a);
    x = klib::at1(pr.apr, p);
    const int rec = record_of(et, s, t, ty <= 6);
    if (rec < 1 || ty > 6) continue;  // velocities keep their apriori value
    if (ty <= 3) x += dt * site_value(sites.vel_xyz, sites.room, ty, rec);
    if (ty >= 4) {
      // East and north velocities (m/yr) as arcs of the parallel and the
      // meridian at the record's position.
      const klib::ArcRadii r = klib::arc_radii(st.semi, st.e2, site_value(sites.geo, sites.room, 2, rec),
                                               site_value(sites.geo, sites.room, 3, rec));
      const double v = site_value(sites.vel_enu, sites.room, ty - 3, rec);
      if (ty == 4) x = st.semi * (x + dt * v / r.east);
      if (ty == 5) x = st.semi * (x + dt * v / r.north);
      if (ty == 6) x += dt * v;
    }
    // Periodic terms of either frame: the own component of the coordinate's
    // frame, the other frame's through the rotation.
    if (st.categ(cat::periodic) > 0) {
      const double sc = ty >= 4 ? coord_scale(st, ty, s) : 1.0;
      const int first = st.categ_s(cat::periodic), last = first + st.categ(cat::periodic) - 1;
      for (int q = first; q <= last; ++q) {
        const int qty = klib::at1(pr.type, q);
        if (qty < 33 || qty > 38 || !of_site(pr, q, klib::at1(sites.name, s))) continue;
        const double f = term_factor(ty, qty - 32, s, sites);
        if (f != 0.0) x += f * sc * periodic_term(pr, st.categ, st.categ_s, q, t);
      }
    }
    if (et.djump > 0) djump(et, t_prev, t, a, s, 1);
  }
}

void djump(const EffectiveTables& et, double /*t_prev*/, double t, int a, int s, int /*mode*/) {
  if (et.djump < 2) return;
  const StateTables& st = et.st;
  const Params& pr = st.q.params;
  const int ty = klib::at1(pr.type, klib::at1(st.q.active.param, a));
  if (ty < 1 || ty > 6) return;
  const std::string& site_name = klib::at1(st.q.sites.name, s);
  const double t0 = st.q.ref_epoch, sc = coord_scale(st, ty, s);
  double& x = klib::at1(st.x, a);
  // Jumps from the reference epoch to t; the other kind rotated.
  const int j0 = st.categ_s(cat::jump), j1 = j0 + st.categ(cat::jump) - 1;
  for (int p = j0; p <= j1; ++p) {
    if (!of_site(pr, p, site_name)) continue;
    const double tj = klib::at1(pr.t1, p);
    const int sign = (t0 <= tj && tj < t) ? 1 : (t <= tj && tj < t0) ? -1 : 0;
    if (sign == 0) continue;
    const double g = term_factor(ty, (klib::at1(pr.type, p) - 27) % 6 + 1, s, st.q.sites);
    x += g * sign * klib::at1(pr.apr, p) * sc;
  }
  // The periodic terms of both frames came in asn_eff_st.
}

}  // namespace morvel
