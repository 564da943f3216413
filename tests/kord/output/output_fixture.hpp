#pragma once
// A hand-filled solution for the writers' tests: three listed sites (the
// third with its positions not estimated), a coseismic entry at the first
// (jump and rate estimated), a postseismic entry at the second (decay type 2),
// an annual seasonal term at the first and the network flags x, y, z and S.
//
// State indices: SITA 1-6, SITB 7-12, SITC velocities 13-15, coseismic jump
// 16-18 and rate 19-21, postseismic 22-24, seasonal 25-30, network 31-34.
// The covariance is P = L L' with L(i, i) = s_i and, below the diagonal,
// L(i, j) = 0.3 s_i sin(1.7 i + 0.9 j); the state x_i = 0.3 s_i cos(2.1 i)
// (the seasonal terms excepted), s_i the scale of the parameter's kind. The
// expected values of the tests were computed from these formulas with numpy,
// and the geodetic values with CartConvert (WGS84).
#include <array>
#include <cmath>
#include <memory>

#include "kord/input/getsit.hpp"
#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "tests/kord/run_builder.hpp"

namespace kordtest {

inline constexpr int out_n_live = 34;

inline double out_scale(int i) {
  if (i <= 15) {
    const int k = i <= 12 ? (i - 1) % 6 + 1 : 4;
    return k <= 3 ? 0.01 : 0.002;
  }
  if (i <= 18) return 0.02;
  if (i <= 21) return 0.003;
  if (i <= 24) return 0.005;
  if (i <= 30) return 0.001;
  if (i <= 33) return 1.0;
  return 0.01;
}

inline std::unique_ptr<kord::Run> output_run() {
  auto run = make_run({"SITA", "SITB", "SITC"}, 2005.0);
  kord::Run& r = *run;
  const int n = 3;
  // Apriori positions (m) and velocities (m/yr) at the reference epoch.
  const double xyz[3][3] = {{-1283000.0, -4726000.0, 4076000.0},
                            {-1240000.0, -4700000.0, 4120000.0},
                            {-4664892.5866, 2564516.9274, -3501515.2653}};
  const double vel[3][3] = {{-0.015, -0.002, -0.005}, {-0.014, -0.001, -0.006}, {-0.031, -0.005, 0.037}};
  const double venu[3][3] = {{-0.010, 0.002, 0.001}, {-0.012, 0.003, -0.002}, {0.020, 0.045, 0.0}};
  for (int s = 1; s <= n; ++s) {
    const auto k = static_cast<std::size_t>(s - 1);
    r.sited.x[k] = xyz[k][0];
    r.sited.y[k] = xyz[k][1];
    r.sited.z[k] = xyz[k][2];
    r.sited.vx[k] = vel[k][0];
    r.sited.vy[k] = vel[k][1];
    r.sited.vz[k] = vel[k][2];
    double x = xyz[k][0], y = xyz[k][1], z = xyz[k][2], lat = 0, lon = 0, h = 0, rnh = 0;
    klib::geoxyz(r.gtable.semi, r.gtable.finv, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
    r.coord.lat[k] = lat;
    r.coord.lon[k] = lon;
    r.coord.h[k] = h;
    r.coord.ve[k] = venu[k][0];
    r.coord.vn[k] = venu[k][1];
    r.coord.vu[k] = venu[k][2];
    kord::getjac(lon, lat, h, r.pjac.r[k], 6, nullptr);
  }
  r.coord.comode = 2;
  // Pseudo-sites: 4 the coseismic entry at SITA, 5 the postseismic entry at
  // SITB, 6 the seasonal entry at SITA; each takes its site's tables.
  const int owner[3] = {1, 2, 1};
  const char* pname[3] = {"SITA_c01", "SITB_p01", "SITA__an"};
  for (int q = 0; q < 3; ++q) {
    const auto ps = static_cast<std::size_t>(n + q), o = static_cast<std::size_t>(owner[q] - 1);
    r.scode.name[ps] = pname[q];
    r.sited.x[ps] = r.sited.x[o]; r.sited.y[ps] = r.sited.y[o]; r.sited.z[ps] = r.sited.z[o];
    r.sited.vx[ps] = r.sited.vx[o]; r.sited.vy[ps] = r.sited.vy[o]; r.sited.vz[ps] = r.sited.vz[o];
    r.coord.lat[ps] = r.coord.lat[o]; r.coord.lon[ps] = r.coord.lon[o]; r.coord.h[ps] = r.coord.h[o];
    r.pjac.r[ps] = r.pjac.r[o];
  }
  // Parameters.
  auto& lv = r.live;
  for (int c = 1; c <= 6; ++c) {
    lv.site_slot(1, c) = c;
    lv.site_slot(2, c) = 6 + c;
  }
  for (int c = 4; c <= 6; ++c) lv.site_slot(3, c) = 9 + c;
  for (int c = 1; c <= 6; ++c) lv.site_slot(4, c) = 15 + c;
  const int base_post = 6 * (n + 1);
  for (int c = 1; c <= 3; ++c) lv.slot(base_post + c) = 21 + c;
  lv.n_eff = 3;
  lv.n_site_par = 15;
  lv.n_live = out_n_live;
  for (int g = 1; g <= 7; ++g) {
    klib::at1(lv.eff_site, g) = g;
    lv.eff(g) = g;
  }
  // Both events come after the solution epoch 2008.5 of the tests: the
  // filter has not crossed them, so the velocity maps are the identity and
  // the modified network records may move.
  r.quake.n_quake = 1;
  r.quake.n_entry = 1;
  r.quake.entry_site[0] = 1;
  r.quake.first_entry[0] = 1;
  r.quake2.epoch[0] = 2009.0;
  r.quake2.mode[0] = 4;
  r.iom.jump[0] = {0.010, -0.020, 0.005};
  r.postsei.n_event = 1;
  r.postsei.n_entry = 1;
  r.postsei.decay_type[0] = 2;
  r.postsei.entry_site[0] = 2;
  r.postsei.first_entry[0] = 1;
  r.posts2.epoch[0] = 2009.0;
  r.posts2.value[0] = {0.002, 0.001, -0.003};
  r.seasonal.n_entry = 1;
  r.seasonal.n_group = 1;
  r.seasonal.group[0] = 1;
  r.seasonal.site[0] = 1;
  r.season2.name[0] = "SITA__an";
  r.season2.rec1[0] = {0.001, -330.0, 0.002, 45.0, 0.003, 60.0};
  r.addp.n_cosei = 6;
  r.addp.n_post = 3;
  r.addp.n_net = 4;
  r.addp.flag = {};
  r.addp.flag[0] = r.addp.flag[1] = r.addp.flag[2] = r.addp.flag[13] = 1;
  r.erp.v[0] = 142.0;
  r.erp.v[1] = 388.0;
  r.erp.v[2] = -351804.0;
  r.iomod(kord::io::co_seis) = 1;
  r.iomod(kord::io::post_seis) = 1;
  r.iomod(kord::io::seasonal) = 1;
  r.iomod(kord::io::soluti) = 1;
  // State and covariance.
  const int m = out_n_live;
  std::vector<double> l(static_cast<std::size_t>(m * m), 0.0);
  auto L = [&](int i, int j) -> double& { return l[static_cast<std::size_t>((i - 1) * m + (j - 1))]; };
  for (int i = 1; i <= m; ++i) {
    L(i, i) = out_scale(i);
    for (int j = 1; j < i; ++j) L(i, j) = 0.3 * out_scale(i) * std::sin(1.7 * i + 0.9 * j);
  }
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= j; ++i) {
      double s = 0.0;
      for (int k = 1; k <= i; ++k) s += L(i, k) * L(j, k);
      r.snrm.cov[klib::packed_index(i, j)] = s;
    }
  for (int i = 1; i <= m; ++i) {
    klib::at1(r.snrm.x, i) = 0.3 * out_scale(i) * std::cos(2.1 * i);
    klib::at1(r.r_t.epoch, i) = 2006.0 + 0.01 * i;
    klib::at1(r.r_t.held, i) = 2006.0 + 0.01 * i;  // the last sub-file that held it
    klib::at1(r.aprmx.res, i) = 1.0;
  }
  // Seasonal terms (a, b) per component: b = 0.000597 (ratio 1000 a),
  // b = -0.0005 (ratio -1000 a), b = 0.002 (ratio a / b).
  const double ab[6] = {0.000501, 0.000597, 0.0004, -0.0005, 0.0012, 0.002};
  for (int k = 0; k < 6; ++k) klib::at1(r.snrm.x, 25 + k) = ab[k];
  for (int e = 1; e <= kord::max_map_sites; ++e) {
    r.maps.pos_of(e) = e;
    r.maps.vel_of(e) = e;
  }
  r.srms.chi2 = 25.0;
  r.srms.nobs = 40;
  return run;
}

}  // namespace kordtest
