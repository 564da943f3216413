#include "kord/output/report.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>

#include "kord/input/events.hpp"
#include "kord/input/sidelists.hpp"
#include "kord/output/local.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/header.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;
using out::M3;
using out::V3;

namespace {

constexpr double mm = 1000.0;            // metres to millimetres
constexpr double horiz_pos_limit = 5.0;  // m: beyond it the apriori position is kept
constexpr double vert_pos_limit = 20.0;
constexpr double horiz_vel_limit = 0.1;  // m/yr: beyond it the apriori velocity is written
constexpr double vert_vel_limit = 1.0;
constexpr double moved_var_floor = 1e-8;  // m^2
constexpr double moved_var_cap = 10000.0;
constexpr double event_margin = 0.002;    // yr: a moved record's epoch stays this far from the site's events

// Layouts of the parameter rows.
constexpr const char* row_long = "(I4,1X,A24,3X,F14.5,1X,F12.5,1X,F9.3,3X,F14.5,1X,F7.3)";
constexpr const char* row_short = "(I4,1X,A24,3X,F14.5,1X,F12.5)";
constexpr const char* row_event = "(I4,1X,A24,3X,F14.5,1X,F12.5,1X,F9.4,3X,F14.5,1X,F7.3)";
constexpr const char* row_event_local = "(5X,A24,3X,F14.5,1X,F12.5,1X,F9.4,3X,F14.5,1X,F7.3)";
constexpr const char* row_local_vel = "(5X,A24,3X,F14.5,1X,F12.5,1X,F9.3,3X,F14.5,1X,F7.3)";
constexpr const char* row_angle = "(5X,A24,1X,A1,2I3,F9.5,1X,F12.5,1X,F9.3,1X,A1,2I3,F9.5,1X,F7.3)";
constexpr const char* row_angle_short = "(5X,A24,1X,A1,2I3,F9.5)";
constexpr const char* row_height = "(5X,A24,1X,F16.5,1X,F12.5,1X,F9.3,3X,F14.5,1X,F7.3)";
constexpr const char* row_deform = "(3(2X,F8.3,2X,F8.4),3(2X,F8.3),2X,A8)";

const char* const labels_1[6] = {" geoc x ( m)", " geoc y ( m)", " geoc z ( m)",
                                 " geod lat (dms)", " geod lon (dms)", " height ( m)"};
const char* const labels_2[6] = {" Vx (mm/year)", " Vy (mm/year)", " Vz (mm/year)",
                                 " Ve (mm/year)", " Vn (mm/year)", " Vu (mm/year)"};
const char* const labels_3[6] = {" geoc x ( m)", " geoc y ( m)", " geoc z ( m)",
                                 " local east (m)", " local north (m)", " local up (m)"};
const char* const labels_5[6] = {" geoc x (mm)", " geoc y (mm)", " geoc z (mm)",
                                 " local east (mm)", " local north(mm)", " local up (mm)"};
const char* const labels_6[6] = {" local east (mm)", " local north(mm)", " local up (mm)", "", "", ""};
const char* const labels_7[6] = {" ann_e ampli(mm)", " ann_e phas(deg)", " ann_n ampli(mm)",
                                 " ann_n phas(deg)", " ann_u ampli(mm)", " ann_u phas(deg)"};
const char* const labels_8[6] = {" sem_e ampli(mm)", " sem_e phas(deg)", " sem_n ampli(mm)",
                                 " sem_n phas(deg)", " sem_u ampli(mm)", " sem_u phas(deg)"};
const char* const labels_net[n_net_flags] = {
    " X-pole (mas)",     " Y-pole (mas)",     " UT1 (mas)",        " network x (m)",    " network y (m)",
    " network z (m)",    " scale (1.0d-8)",   " XP dot (mas/yr)",  " YP dot (mas/yr)",  " UT dot (mas/yr)",
    " net xdot (m/yr)",  " net ydot (m/yr)",  " net zdot (m/yr)",  " sc dot (d-8/yr)"};

const std::string& label(const Scode& sc, int k) { return at1(sc.label, k); }

double x_of(const OutputTables& t, int p) { return p > 0 ? at1(t.snrm.x, p) : 0.0; }
double var_of(const OutputTables& t, int p) { return out::cov(t.snrm, p, p); }
double sig_of(const OutputTables& t, int p) { return p > 0 ? out::sigma(var_of(t, p)) : 0.0; }

// 1 - strad(p): the resolution column of the Cartesian, velocity and event
// rows. strad holds resolution values only after the resolution step
// (resolution modes "r" and "a"); otherwise it counts as 0.
double reso(const OutputTables& t, int p) {
  if (p <= 0) return 0.0;
  const int mode = t.iomod(io::resolu);
  const double s = (mode == 1 || mode == 3) ? at1(t.strad.w, p) : 0.0;
  return 1.0 - s;
}
double aprmx(const OutputTables& t, int p) { return p > 0 ? at1(t.aprmx.res, p) : 0.0; }

// Cartesian to east, north, up at a site's latitude and longitude.
V3 to_local(const OutputTables& t, int s, const V3& v) {
  V3 r{};
  klib::sph_ca(at1(t.coord.lat, s), at1(t.coord.lon, s), v[0], v[1], v[2], r[0], r[1], r[2], 2);
  return r;
}

struct Geod {
  double lat = 0.0, lon = 0.0, h = 0.0;
};
Geod geodetic(const klib::Datum& d, V3 x) {
  Geod g;
  double rnh = 0.0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, g.lat, g.lon, g.h, x[0], x[1], x[2], 2, rnh);
  return g;
}
Geod spherical(V3 x) {
  Geod g;
  klib::sphxyz(g.lat, g.lon, g.h, x[0], x[1], x[2], 2);
  return g;
}

struct Dms {
  int d = 0, m = 0;
  double s = 0.0;
};
// decimals: the places of the field the seconds go to (the net-file writer
// carries its own); 0 leaves the seconds as they are.
Dms dms(double rad, int decimals = 0) {
  Dms r;
  if (decimals > 0) klib::rtodms_rounded(std::fabs(rad), r.d, r.m, r.s, 1, decimals);
  else klib::rtodms(std::fabs(rad), r.d, r.m, r.s, 1);
  return r;
}

// Effective pseudo-site or site: state indices of its first three parameters
// (offset 0) or of parameters 4 to 6 (offset 3).
std::array<int, 3> site_idx(const Live& live, int s, int offset) {
  return {live.site_slot(s, offset + 1), live.site_slot(s, offset + 2), live.site_slot(s, offset + 3)};
}

// The Cartesian and local rows of a three-component event term, with its
// deformation record when `deform` is set. Values are scaled by `scale`
// (1 for metres, 1000 for millimetres).
void event_rows(OutputTables& t, std::ostream* rep, std::ostream* deform, int ps,
                const std::array<int, 3>& p, const V3& apr, double scale) {
  V3 adj{};
  for (std::size_t k = 0; k < 3; ++k) adj[k] = x_of(t, p[k]);
  const M3 pc = out::block(t.snrm, p, p);
  if (rep) {
    for (std::size_t k = 0; k < 3; ++k) {
      const int kk = static_cast<int>(k) + 1;
      const double s = sig_of(t, p[k]) * scale;
      klib::write_rec(*rep, row_event, {p[k], label(t.scode, kk), scale * apr[k], scale * adj[k], s,
                                        scale * (apr[k] + adj[k]), reso(t, p[k])});
    }
  }
  const M3 r = out::rotation(t.pjac, ps);
  const M3 c = out::abct(r, pc, r);
  V3 sl{};
  for (std::size_t k = 0; k < 3; ++k) sl[k] = out::sigma(c[k][k]);
  const double rho = out::clip1(out::corr(c[0][1], sl[0], sl[1]));
  const V3 la = to_local(t, ps, apr), ld = to_local(t, ps, adj);
  if (rep) {
    for (std::size_t k = 0; k < 3; ++k)
      klib::write_rec(*rep, row_event_local, {label(t.scode, static_cast<int>(k) + 4), scale * la[k],
                                              scale * ld[k], scale * sl[k], scale * (la[k] + ld[k]),
                                              aprmx(t, p[k])});
    klib::write_rec(*rep, "(2x)", {});
  }
  if (deform) {
    const double deg = t.clibrary.rad2deg();
    klib::write_rec(*deform, row_deform,
                    {scale * (la[0] + ld[0]), scale * sl[0], scale * (la[1] + ld[1]), scale * sl[1],
                     scale * (la[2] + ld[2]), scale * sl[2], rho, at1(t.coord.lon, ps) * deg,
                     at1(t.coord.lat, ps) * deg, at1(t.scode.name, ps)});
  }
}

void deform_header(std::ostream& os, char rule, std::string_view title) {
  klib::pline(os, 88, rule, 1);
  klib::write_rec(os, "('*',30x,a)", {title});
  klib::pline(os, 88, rule, 1);
  klib::write_rec(os, "(a1,3(4x,a5,6x,a2,3x),2(5x,a3,1x),6x,a3,5x,a4)",
                  {"*", " east", "+-", "north", "+-", " up  ", "+-", "rho", "lon", "lat", "site"});
}

// What the site loop computed for one effective site.
struct SiteSolution {
  int site = 0, g = 0;
  std::array<int, 3> p{}, q{};  // state indices of positions and velocities
  V3 x0{}, a{}, xf{};           // apriori at the solution epoch, adjustment, final (m)
  V3 sig_loc{};                 // local position sigmas east, north, up (m)
  M3 cross_loc{};               // local position-velocity cross covariance
  V3 v{}, u{};                  // total Cartesian and local velocity (m/yr)
  V3 sig_vcart{}, sig_vloc{};   // velocity sigmas (m/yr)
  V3 v_loc_var{};               // local velocity variances (m^2/yr^2)
  Geod apr;                     // geodetic apriori at the solution epoch
};

// The epochs a site's record may be moved to from the solution epoch `sol`
// along its velocity alone, [lo, hi]: no earthquake or postseismic event of
// the site lies between, and none within event_margin of the record's epoch,
// so that the epoch and the position are on the same side of every event
// whatever the rounding of the epoch column. An earthquake within
// event_margin of the solution epoch, or a decay that has begun by then
// (it goes on after its event), leaves [sol, sol].
std::pair<double, double> linear_span(const OutputTables& t, int site, double sol) {
  double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  bool held = false;
  const auto event = [&](double tv, bool goes_on) {
    if (std::abs(sol - tv) <= event_margin || (goes_on && sol > tv)) held = true;
    else if (tv < sol) lo = std::max(lo, tv + event_margin);
    else hi = std::min(hi, tv - event_margin);
  };
  for (int j = 1; j <= t.quake.n_quake; ++j) {
    const auto [first, last] = quake_entries(t.quake, j);
    for (int e = first; e <= last; ++e)
      if (at1(t.quake.entry_site, e) == site) event(at1(t.quake2.epoch, j), false);
  }
  for (int j = 1; j <= t.postsei.n_event; ++j) {
    const auto [first, last] = post_entries(t.postsei, j);
    for (int e = first; e <= last; ++e)
      if (at1(t.postsei.entry_site, e) == site) event(at1(t.posts2.epoch, j), true);
  }
  if (held) return {sol, sol};
  return {lo, hi};
}

// The state index before the first seasonal parameter.
int seasonal_base(const OutputTables& t) {
  return t.live.n_site_par + t.addp.n_cosei + t.addp.n_post + 3 * t.phsc1.n_group;
}

// What the estimated seasonal terms of site i add to the position the filter
// gives (X, Y, Z): the filter takes a site's terms at the epoch of its first
// sub-file into its position and moves them along at every step, so that its
// position holds the terms at the epoch of the state (the epoch of its X
// parameter once a sub-file has shown it: the solution epoch), with the
// estimated amplitudes.
V3 seasonal_offset(const OutputTables& t, int i, int px) {
  V3 x{};
  if (t.seasonal.n_group <= 0 || px <= 0 || !at1(t.r_t.dated, px)) return x;
  int annual = 0, semi = 0;
  chk_ses_sit(t.seasonal, t.season2, i, annual, semi);
  const double te = at1(t.r_t.epoch, px);
  const double w = 2.0 * std::numbers::pi * (te - std::floor(te));
  const M3 r = out::rotation(t.pjac, i);
  const auto add = [&](int place, double om) {
    if (place <= 0) return;
    const int p = seasonal_base(t) + 6 * (place - 1);
    for (std::size_t k = 0; k < 3; ++k) {
      const int c = 2 * static_cast<int>(k) + 1;
      const double local = x_of(t, p + c) * std::cos(om) + x_of(t, p + c + 1) * std::sin(om);
      for (std::size_t j = 0; j < 3; ++j) x[j] += r[k][j] * local;
    }
  };
  add(annual, w);
  add(semi, 2.0 * w);
  return x;
}

// The modified network record of one site. Its position is the one the
// filter gives at the solution epoch, moved by v dt, v being the velocity
// the filter carried it with: the final position, or the apriori position
// carried to the solution epoch for a site that is not determined (dt 0);
// the record's epoch is therefore the solution epoch plus dt. The filter
// gives every site at the solution epoch with all its terms (jumps and
// decays up to that epoch, also those after the site's last sub-file); dt
// moves it only along the span where the velocity alone changes the
// position: never across an event of the site (see linear_span), and a
// site whose position the filter carried with an earthquake's velocity
// change is not moved. A net file's position moves with its velocity
// alone: the record holds the final position less what the site's
// estimated seasonal terms add to it at the solution epoch, a reader of the
// record with the same seasonal list adding them again.
void net_record(const OutputTables& t, std::ostream& os, const SiteSolution& ss, double epoch) {
  const int i = ss.site;
  const int mode = t.coord.comode;
  Geod pos;
  double dt = 0.0;
  bool good = true;
  V3 sig = ss.sig_loc;
  if (sig[0] > horiz_pos_limit || sig[1] > horiz_pos_limit || sig[2] > vert_pos_limit ||
      ss.p[0] <= 0 || ss.p[1] <= 0) {
    // Latitude, longitude and height (radius in the spherical mode) of the
    // apriori position at the solution epoch.
    pos = mode == 1 ? spherical(ss.x0) : ss.apr;
    good = false;
  } else {
    // The epoch at which position and velocity errors are least correlated:
    // per component tau_k = -c_k / V_k, averaged with the weights w_k = 1 / V_k.
    V3 w{}, tau{};
    double sw = 0.0, swt = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
      const double vk = ss.v_loc_var[k];
      w[k] = (vk > out::var_floor && ss.q[0] > 0) ? 1.0 / vk : 0.0;
      tau[k] = -w[k] * ss.cross_loc[k][k];
      sw += w[k];
      swt += w[k] * tau[k];
    }
    const bool own_velocity = ss.g > max_map_sites || t.maps.vel_of(ss.g) == ss.g;
    if (sw != 0.0 && own_velocity) {
      dt = swt / sw;
      const auto [lo, hi] = linear_span(t, i, epoch);
      if (epoch + dt < lo) dt = lo - epoch;
      else if (epoch + dt > hi) dt = hi - epoch;
    }
    V3 xm = ss.xf;
    const V3 sea = seasonal_offset(t, i, ss.p[0]);
    for (std::size_t k = 0; k < 3; ++k) xm[k] -= sea[k];
    if (dt != 0.0) {
      for (std::size_t k = 0; k < 3; ++k) xm[k] += ss.v[k] * dt;
      for (std::size_t k = 0; k < 3; ++k) {
        if (w[k] <= 0.0) continue;
        const double s2 = sig[k] * sig[k] + (dt - 2.0 * tau[k]) * dt * ss.v_loc_var[k];
        sig[k] = s2 <= moved_var_floor ? 0.0 : (s2 < moved_var_cap ? std::sqrt(s2) : 99.9999);
      }
    }
    pos = mode == 1 ? spherical(xm) : geodetic(t.gtable, xm);
  }

  V3 vel = ss.u;
  if (ss.sig_vloc[0] > horiz_vel_limit || ss.sig_vloc[1] > horiz_vel_limit || ss.sig_vloc[2] > vert_vel_limit) {
    if (!good) return;
    vel = {at1(t.coord.ve, i), at1(t.coord.vn, i), at1(t.coord.vu, i)};
  }
  klib::NetRecord r;
  r.name = klib::pad(at1(t.scode.name, i), 8).substr(0, 8);
  r.ns = at1(t.coord.lat, i) >= 0.0 ? 'N' : 'S';
  r.ew = at1(t.coord.lon, i) >= 0.0 ? 'E' : 'W';
  const Dms la = dms(pos.lat), lo = dms(pos.lon);
  r.lat_d = la.d;
  r.lat_m = la.m;
  r.lat_s = la.s;
  r.lon_d = lo.d;
  r.lon_m = lo.m;
  r.lon_s = lo.s;
  r.height = pos.h;
  r.vel = vel;
  r.epoch = epoch + dt;
  r.extra = {sig[1], sig[0], sig[2]};
  klib::write_net_record(os, r, 2);
}

void net_header(std::ostream& os) {
  klib::pline(os, 125, '*', 1);
  klib::write_rec(os, "(a1,1x,a7,1x,a6)", {"*", "Datum: ", "WGS84 "});
  klib::write_rec(os, "(a1,1x,a8,1x,a3)", {"*", "Format: ", "V20"});
  klib::write_rec(os, "(a1,24x,a42,/,a1,2x,a4,4x,a9,6x,a8,8x,a9,9x,a6,7x,a1,2(7x,a1),4x,a5,3(6x,a2))",
                  {"*", "modified site coordinate and velocity list", "*", "site", "full-name", "latitude",
                   "longitude", "height", "u", "v", "w", "epoch", "Sn", "Se", "Su"});
}

// The site loop: report rows, vfield and the modified network record.
void site_rows(OutputTables& t, const OutputFiles& files, double epoch) {
  std::ostream* rep = files.report;
  const double dtr = epoch - t.scode.rtime;
  const bool net_records = files.modif != nullptr && (t.coord.comode == 1 || t.coord.comode == 2);
  for (int g = 1; g <= t.live.n_eff; ++g) {
    SiteSolution ss;
    const int i = at1(t.live.eff_site, g);
    ss.site = i;
    ss.g = g;
    ss.p = site_idx(t.live, i, 0);
    ss.q = site_idx(t.live, i, 3);
    const V3 apos{at1(t.sited.x, i), at1(t.sited.y, i), at1(t.sited.z, i)};
    const V3 avel{at1(t.sited.vx, i), at1(t.sited.vy, i), at1(t.sited.vz, i)};
    V3 s{};
    for (std::size_t k = 0; k < 3; ++k) {
      ss.a[k] = x_of(t, ss.p[k]);
      s[k] = sig_of(t, ss.p[k]);
      ss.x0[k] = apos[k] + avel[k] * dtr;
      ss.xf[k] = ss.x0[k] + ss.a[k];
    }
    const Geod fin = geodetic(t.gtable, ss.xf);
    ss.apr = geodetic(t.gtable, ss.x0);
    const M3 r = out::rotation(t.pjac, i);
    const M3 cl = out::abct(r, out::block(t.snrm, ss.p, ss.p), r);
    for (std::size_t k = 0; k < 3; ++k) ss.sig_loc[k] = out::sigma(cl[k][k]);
    ss.cross_loc = out::abct(r, out::block(t.snrm, ss.p, ss.q), r);
    const V3 adj_loc = out::mul(r, ss.a);

    // Velocities: the adjustments copied by cpsoln, the local covariance by geovcv.
    V3 dv{};
    for (std::size_t k = 0; k < 3; ++k) {
      dv[k] = at1(t.sltn.obs, 3 * (g - 1) + static_cast<int>(k) + 1);
      ss.v[k] = avel[k] + dv[k];
      ss.sig_vcart[k] = sig_of(t, ss.q[k]);
      const int d = 3 * (g - 1) + static_cast<int>(k) + 1;
      ss.v_loc_var[k] = t.sltn.cov[klib::packed_index(d, d)];
      ss.sig_vloc[k] = out::sigma(ss.v_loc_var[k]);
    }
    // A velocity that is not estimated has no sigma: its local block holds
    // only geovcv's placeholder variance, rotated.
    if (ss.q[0] <= 0 && ss.q[1] <= 0 && ss.q[2] <= 0) ss.sig_vloc = {};
    ss.u = out::mul(r, ss.v);
    const V3 dv_loc = out::mul(r, dv);

    if (rep) {
      const std::string& name = at1(t.scode.name, i);
      setlbl(t.scode, t.addp, 3, name, 1);
      for (std::size_t k = 0; k < 3; ++k) {
        const int kk = static_cast<int>(k) + 1;
        if (ss.p[k] > 0)
          klib::write_rec(*rep, row_long, {ss.p[k], label(t.scode, kk), ss.x0[k], ss.a[k], s[k], ss.xf[k],
                                           reso(t, ss.p[k])});
        else
          klib::write_rec(*rep, row_short, {0, label(t.scode, kk), ss.x0[k]});
      }
      klib::write_rec(*rep, "(5X,'Uncorrelated time for the coordinate:',F10.4)",
                      {ss.p[0] > 0 ? at1(t.r_t.held, ss.p[0]) : t.scode.rtime});
      const std::string sign = at1(t.coord.lat, i) < 0.0 ? "-" : " ";
      const std::string lsign = at1(t.coord.lon, i) < 0.0 ? "-" : " ";
      // The F9.5 seconds of the angle rows.
      const Dms la0 = dms(ss.apr.lat, 5), la1 = dms(fin.lat, 5), lo0 = dms(ss.apr.lon, 5), lo1 = dms(fin.lon, 5);
      if (ss.p[0] > 0)
        klib::write_rec(*rep, row_angle, {label(t.scode, 4), sign, la0.d, la0.m, la0.s, adj_loc[1], ss.sig_loc[1],
                                          sign, la1.d, la1.m, la1.s, aprmx(t, ss.p[0])});
      else
        klib::write_rec(*rep, row_angle_short, {label(t.scode, 4), sign, la0.d, la0.m, la0.s});
      if (ss.p[1] > 0)
        klib::write_rec(*rep, row_angle, {label(t.scode, 5), lsign, lo0.d, lo0.m, lo0.s, adj_loc[0], ss.sig_loc[0],
                                          lsign, lo1.d, lo1.m, lo1.s, aprmx(t, ss.p[1])});
      else
        klib::write_rec(*rep, row_angle_short, {label(t.scode, 5), lsign, lo0.d, lo0.m, lo0.s});
      if (ss.p[1] > 0)
        klib::write_rec(*rep, row_height, {label(t.scode, 6), ss.apr.h, adj_loc[2], ss.sig_loc[2], fin.h,
                                           aprmx(t, ss.p[2])});
      else
        klib::write_rec(*rep, "(5X,A24,1X,F16.5)", {label(t.scode, 6), at1(t.coord.h, i)});

      setlbl(t.scode, t.addp, 3, name, 2);
      for (std::size_t k = 0; k < 3; ++k)
        klib::write_rec(*rep, row_long, {ss.q[k], label(t.scode, static_cast<int>(k) + 1), mm * avel[k],
                                         mm * (ss.v[k] - avel[k]), mm * ss.sig_vcart[k], mm * ss.v[k],
                                         reso(t, ss.q[k])});
      const V3 aloc{at1(t.coord.ve, i), at1(t.coord.vn, i), at1(t.coord.vu, i)};
      for (std::size_t k = 0; k < 3; ++k)
        klib::write_rec(*rep, row_local_vel, {label(t.scode, static_cast<int>(k) + 4), mm * aloc[k], mm * dv_loc[k],
                                              mm * ss.sig_vloc[k], mm * ss.u[k], aprmx(t, ss.q[k])});
      klib::write_rec(*rep, "(3x)", {});
    }
    at1(t.vfield.vx, g) = ss.v[0];
    at1(t.vfield.vy, g) = ss.v[1];
    at1(t.vfield.vz, g) = ss.v[2];
    at1(t.vfield.ve, g) = ss.u[0];
    at1(t.vfield.vn, g) = ss.u[1];
    at1(t.vfield.vu, g) = ss.u[2];
    if (net_records) net_record(t, *files.modif, ss, epoch);
  }
}

void coseismic_rows(OutputTables& t, const OutputFiles& files) {
  if (t.addp.n_cosei <= 0) return;
  const int n = t.glbp.nsite();
  if (files.deform) deform_header(*files.deform, '=', "coseismic deformation estimate");
  for (int e = 1; e <= t.quake.n_entry; ++e) {
    const int ps = n + e;
    if (t.live.eff(ps) <= 0) continue;
    const std::string& name = at1(t.scode.name, ps);
    if (const auto p = site_idx(t.live, ps, 0); p[0] > 0) {
      setlbl(t.scode, t.addp, 3, name, 3);
      const auto& j = at1(t.iom.jump, e);
      event_rows(t, files.report, files.deform, ps, p, {j[0], j[1], j[2]}, 1.0);
    }
    if (const auto p = site_idx(t.live, ps, 3); p[0] > 0) {
      setlbl(t.scode, t.addp, 3, name, 2);
      const int s = at1(t.quake.entry_site, e);
      event_rows(t, files.report, nullptr, ps, p, {at1(t.sited.vx, s), at1(t.sited.vy, s), at1(t.sited.vz, s)}, mm);
    }
  }
}

// Decay type of the postseismic event whose entry range holds entry e.
int decay_type(const Postsei& ps, int e) {
  int type = 0;
  for (int ev = 1; ev <= ps.n_event; ++ev)
    if (at1(ps.first_entry, ev) <= e) type = at1(ps.decay_type, ev);
  return type;
}

void postseismic_rows(OutputTables& t, const OutputFiles& files) {
  if (t.addp.n_post <= 0) return;
  const int n = t.glbp.nsite(), nq = t.quake.n_entry;
  const int base = 6 * (n + nq);
  if (files.deform) deform_header(*files.deform, '-', "postseismic deformation estimate");
  for (int e = 1; e <= t.postsei.n_entry; ++e) {
    const std::array<int, 3> p{t.live.slot(base + 3 * (e - 1) + 1), t.live.slot(base + 3 * (e - 1) + 2),
                               t.live.slot(base + 3 * (e - 1) + 3)};
    if (p[0] <= 0) continue;
    const int ps = n + nq + e;
    const int m = decay_type(t.postsei, e);
    setlbl(t.scode, t.addp, 3, at1(t.scode.name, ps), (m == 2 || m == 3) ? 5 : 2);
    const auto& v = at1(t.posts2.value, e);
    event_rows(t, files.report, files.deform, ps, p, {v[0], v[1], v[2]}, mm);
  }
}

void phase_rows(OutputTables& t, std::ostream& os) {
  const int base = t.live.n_site_par + t.addp.n_cosei + t.addp.n_post;
  for (int j = 1; j <= t.phsc1.n_group; ++j) {
    const int entry = at1(t.phsc1.group, j);
    setlbl(t.scode, t.addp, 3, at1(t.phsc2.name, entry), 6);
    for (int k = 1; k <= 3; ++k) {
      const int p = base + 3 * (j - 1) + k;
      const double apr = mm * at1(at1(t.phsc2.value, entry), k), x = mm * x_of(t, p);
      klib::write_rec(os, row_event, {p, label(t.scode, k), apr, x, mm * sig_of(t, p), apr + x, reso(t, p)});
    }
    klib::write_rec(os, "(2x)", {});
  }
}

void seasonal_rows(OutputTables& t, std::ostream& os) {
  const double deg = t.clibrary.rad2deg();
  const int s = seasonal_base(t);
  for (int j = 1; j <= t.seasonal.n_group; ++j) {
    const int entry = at1(t.seasonal.group, j);
    const std::string name = klib::pad(at1(t.season2.name, entry), 8);
    setlbl(t.scode, t.addp, 3, name, name.substr(5, 3) == "_an" ? 7 : 8);
    const auto& rec = at1(t.season2.rec1, entry);
    for (int k = 1; k <= 3; ++k) {
      const int p = s + 6 * (j - 1) + 2 * k - 1;
      const double a = x_of(t, p), b = x_of(t, p + 1);
      const double amp = std::sqrt(a * a + b * b);
      double ratio = std::fabs(b) > 0.001 ? a / b : 1000.0 * a;
      if (std::fabs(b) <= 0.001 && b < 0.0) ratio = -ratio;
      const double caa = var_of(t, p), cbb = var_of(t, p + 1), cab = out::cov(t.snrm, p, p + 1);
      // A zero amplitude has no direction: its sigmas are written as 0.
      const double amp_sig = amp > 0.0 ? mm * std::sqrt(std::fabs(2.0 * a * b * cab + a * a * caa + b * b * cbb)) / amp : 0.0;
      const double ph_sig =
          amp > 0.0 ? std::sqrt(std::fabs(caa + cbb * ratio * ratio - 2.0 * cab * ratio)) / amp * deg : 0.0;
      const double phase = std::atan2(a, b) * deg;
      const double apr_amp = mm * rec[static_cast<std::size_t>(2 * k - 2)];
      const double apr_ph = rec[static_cast<std::size_t>(2 * k - 1)];
      double dph = phase - apr_ph;
      if (dph > 360.0) dph -= 360.0;
      if (dph < -360.0) dph += 360.0;
      klib::write_rec(os, row_event, {p, label(t.scode, 2 * k - 1), apr_amp, mm * amp - apr_amp, amp_sig, mm * amp,
                                      reso(t, p)});
      klib::write_rec(os, row_event, {p + 1, label(t.scode, 2 * k), apr_ph, dph, ph_sig, phase, reso(t, p + 1)});
    }
    klib::write_rec(os, "(2x)", {});
  }
}

// Network rows: every set flag, the rate terms (flags 8 to 14) included, in
// state order; the Earth-orientation apriori values go with flags 1 to 3.
void network_rows(OutputTables& t, std::ostream& os) {
  if (t.addp.n_net <= 0) return;
  setlbl(t.scode, t.addp, 3, "", 4);
  int c = 0;
  for (int f = 1; f <= n_net_flags; ++f) {
    if (at1(t.addp.flag, f) <= 0) continue;
    ++c;
    const int p = t.live.n_live - t.addp.n_net + c;
    const double apr = f <= 3 ? at1(t.erp.v, f) : 0.0;
    const double x = x_of(t, p);
    klib::write_rec(os, row_long, {p, label(t.scode, c), apr, x, std::sqrt(std::fabs(var_of(t, p))), apr + x});
  }
}

}  // namespace

OutputTables output_tables(Run& run) {
  return OutputTables{run.iomod,   run.gtable, run.clibrary, run.glbp,    run.scode,   run.sited,
                      run.coord,   run.pjac,   run.r_t,      run.live,    run.snrm,    run.sltn,
                      run.addp,    run.quake,  run.quake2,   run.iom,     run.postsei, run.posts2,
                      run.phsc1,   run.phsc2,  run.seasonal, run.season2, run.erp,     run.inter_c,
                      run.aprmx,   run.strad,  run.srms,     run.resop,   run.q_rs,    run.subf,
                      run.vfield,  run.maps};
}

void setlbl(Scode& sc, const Addp& addp, int kind, std::string_view site, int mode) {
  const std::string name = klib::pad(site, 8).substr(0, 8);
  auto put = [&](int slot, std::string_view nm, std::string_view lb) {
    std::string& l = at1(sc.label, slot);
    l = klib::pad(l, 24);
    if (!nm.empty()) l.replace(0, 8, klib::pad(nm, 8).substr(0, 8));
    if (!lb.empty() || nm.empty()) l.replace(8, 16, klib::pad(lb, 16));
  };
  if (mode == 4) {
    int c = 0;
    for (int f = 1; f <= n_net_flags; ++f)
      if (at1(addp.flag, f) > 0) {
        ++c;
        at1(sc.label, c) = std::string(8, ' ') + klib::pad(labels_net[f - 1], 16);
      }
    return;
  }
  const char* const* rows = nullptr;
  int n = 6;
  switch (mode) {
    case 1: rows = labels_1; break;
    case 2: rows = labels_2; break;
    case 3: rows = labels_3; break;
    case 5: rows = labels_5; break;
    case 6: rows = labels_6; n = 3; break;
    case 7: rows = labels_7; break;
    case 8: rows = labels_8; break;
    default: return;
  }
  for (int j = 1; j <= n; ++j) {
    if (kind == 2 && j >= 3) {
      if (j + 1 <= n_labels) put(j + 1, name, "");
      if (j + 1 <= n) at1(sc.label, j) = at1(sc.label, j).substr(0, 8) + klib::pad(rows[j], 16);
    } else {
      at1(sc.label, j) = name + klib::pad(rows[j - 1], 16);
    }
  }
}

void geovcv(OutputTables& t, int /*mode*/) {
  const int ne = t.live.n_eff;
  const int nrow = 3 * ne;
  // The local block of the effective sites only, 3 rows each.
  t.sltn.size_cov(static_cast<std::size_t>(nrow));
  std::fill_n(t.sltn.cov.begin(), klib::packed_size(nrow), 0.0);
  for (int d = 1; d <= nrow; ++d) t.sltn.cov[klib::packed_index(d, d)] = out::var_floor;
  for (int g = 1; g <= ne; ++g) {
    const int sg = at1(t.live.eff_site, g);
    const auto qg = site_idx(t.live, sg, 3);
    const M3 rg = out::rotation(t.pjac, sg);
    for (int h = 1; h <= g; ++h) {
      const int sh = at1(t.live.eff_site, h);
      const auto qh = site_idx(t.live, sh, 3);
      M3 b{};
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t l = 0; l < 3; ++l) {
          const bool ek = qg[k] > 0, el = qh[l] > 0;
          if (ek && el) b[k][l] = out::cov(t.snrm, qg[k], qh[l]);
          else if (!ek && !el) b[k][l] = (g != h || k == l) ? out::var_floor : 0.0;
        }
      const M3 c = out::abct(rg, b, out::rotation(t.pjac, sh));  // rows: g local, columns: h local
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
          const int row = 3 * (h - 1) + i, col = 3 * (g - 1) + j;
          if (row > col) continue;  // g = h: the upper triangle
          t.sltn.cov[klib::packed_index(row, col)] = c[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
        }
    }
  }
}

void cpsoln(OutputTables& t, std::ostream& log) {
  const int sol = t.iomod(io::soluti);
  const bool global = sol != 2 && sol != 3;
  for (int g = 1; g <= t.live.n_eff; ++g) {
    const int i = at1(t.live.eff_site, g);
    const auto q = site_idx(t.live, i, 3);
    for (int k = 1; k <= 3; ++k) at1(t.sltn.obs, 3 * (g - 1) + k) = x_of(t, q[static_cast<std::size_t>(k - 1)]);
    if (global && q[2] > 0)
      klib::write_rec(log, "(i4,1x,a8,3(1x,1pg12.4))",
                      {i, at1(t.scode.name, i), at1(t.sltn.obs, 3 * g - 2), at1(t.sltn.obs, 3 * g - 1),
                       at1(t.sltn.obs, 3 * g)});
  }
  const int n = t.glbp.nsite();
  for (int e = 1; e <= t.quake.n_entry; ++e) {
    const int ps = n + e;
    for (int half = 0; half < 2; ++half) {
      const auto p = site_idx(t.live, ps, 3 * half);
      if (p[0] <= 0) continue;
      klib::write_rec(log, "(2x,a17,i4,1x,a8,3f9.5)", {half == 0 ? "episodic (meter):" : "episodic (m/yr ):", e,
                                                       at1(t.scode.name, ps), x_of(t, p[0]), x_of(t, p[1]), x_of(t, p[2])});
    }
  }
  const int base = 6 * (n + t.quake.n_entry);
  int c = 0;
  for (int e = 1; e <= t.postsei.n_entry && c < t.addp.n_post / 3; ++e) {
    const int p = t.live.slot(base + 3 * (e - 1) + 1);
    if (p <= 0) continue;
    ++c;
    klib::write_rec(log, "(2x,a18,i4,1x,a8,3f9.5)",
                    {"postseimic (m/yr):", c, at1(t.scode.name, n + t.quake.n_entry + e), x_of(t, p),
                     x_of(t, t.live.slot(base + 3 * (e - 1) + 2)), x_of(t, t.live.slot(base + 3 * (e - 1) + 3))});
  }
  const int pb = t.live.n_site_par + t.addp.n_cosei + t.addp.n_post;
  for (int j = 1; j <= t.phsc1.n_group; ++j) {
    const int p = pb + 3 * (j - 1);
    klib::write_rec(log, "(2x,a18,i4,1x,a8,3f9.5)", {"phase center (m):", j, at1(t.phsc2.name, at1(t.phsc1.group, j)),
                                                     x_of(t, p + 1), x_of(t, p + 2), x_of(t, p + 3)});
  }
  const int sb = pb + 3 * t.phsc1.n_group;
  for (int j = 1; j <= t.seasonal.n_group; ++j) {
    const int p = sb + 6 * (j - 1);
    klib::write_rec(log, "(2x,a21,i4,1x,a8,6f9.5)",
                    {"seasonal components :", j, at1(t.season2.name, at1(t.seasonal.group, j)), x_of(t, p + 1),
                     x_of(t, p + 2), x_of(t, p + 3), x_of(t, p + 4), x_of(t, p + 5), x_of(t, p + 6)});
  }
  for (int k = 1; k <= t.addp.n_net; ++k) {
    const double v = x_of(t, t.live.n_live - t.addp.n_net + k);
    klib::write_free(log, {" AUX", k, k <= 3 ? " (mas): " : " (meter): ", v});
  }
  geovcv(t, 1);
}

void wrt_pt2(OutputTables& t, std::ostream& os, int nsubf, double epoch, const ConstraintResults& cr) {
  auto line = [&](std::string_view label, int kind, int iv, double rv, std::string_view text = "") {
    klib::wrt_hd(os, 1, label, 2, kind, text, iv, rv);
  };
  const int nsite = t.glbp.nsite();
  line("quasi-observation file:", 2, nsubf, 0.0);
  line("total sites from data file:", 2, nsite, 0.0);
  line("unused sites:", 2, nsite - t.live.n_eff, 0.0);
  line("healthy sites:", 2, t.live.n_eff, 0.0);
  if (cr.internal()) {
    std::vector<klib::Item> items{"internal constraint sites:", t.inter_c.n_eff};
    for (int k = 1; k <= t.inter_c.n_eff; ++k)
      items.emplace_back(at1(t.scode.name, at1(t.inter_c.site, at1(t.inter_c.eff_site, k))));
    klib::write_rec(os, "(2X,A26,2X,I4,/,50(8(2X,A8),:,/))", items);
    klib::write_rec(os, "(2X,A19,2X,F9.5,1X,F10.4)", {"Generilized scatter", cr.scatter, epoch});
  }
  line("total observation number:", 2, t.srms.nobs, 0.0);
  line("total estimate parameters:", 2, t.live.n_live, 0.0);
  if (t.quake2.n_kept > 0)
    klib::write_free(os, {"  (not include", t.quake2.n_kept, " implicitly resolved episodic parameters)"});
  line("Chi-squares:", 3, 0, t.srms.chi2);
  if (cr.internal()) t.srms.dim_constr += t.iomod(io::net_adj);
  line("constraints reduced parameter dimension:", 3, 0, t.srms.dim_constr);
  if (t.iomod(io::resolu) == 2) {
    double sum = 0.0;
    for (int p = 1; p <= t.live.n_live; ++p) sum += at1(t.resop.v, p);
    t.srms.dim_pert = sum;
    klib::write_free(os, {" perturbation dimension of", 3 * t.q_rs.count, " episodic parameters:", t.q_rs.sum});
  }
  line("perturbation increased parameter dimension:", 3, 0, t.srms.dim_pert);
  const int nobs = t.srms.nobs, nl = t.live.n_live;
  const double f = t.srms.dim_constr + (nobs - nl) - t.srms.dim_pert;
  klib::write_rec(os, "(2X,'number of freedom:',2X,I7,' -',F9.3,' -',F9.3,' =',F12.3)",
                  {nobs, nl - t.srms.dim_constr, t.srms.dim_pert, f});
  line("normalized rms:", 3, 0, f >= 1e-5 ? std::sqrt(t.srms.chi2 / f) : 99999.99);
  const int sol = t.iomod(io::soluti);
  const char* model = sol == 2 ? "separate estim. " : (sol == 3 ? "" : "global filtering");
  line("solution model:", 1, 0, 0.0, model);
  klib::pline(os, 80, '=', 3);
}

void output(OutputTables& t, const OutputFiles& files, double epoch, int nsubf, const ConstraintResults& cr,
            std::ostream& log) {
  klib::write_free(log, {" output results ..."});
  t.clibrary.c[4] = t.gtable.e2();
  std::ostream* rep = files.report;
  if (rep) {
    wrt_pt2(t, *rep, nsubf, epoch, cr);
    klib::write_rec(*rep, "(7X,A4,5X,A9,12X,A6,9X,A6,4X,A7,9X,A5,6X,A4)",
                    {"site", "parameter", "apriori", "adjust", "  sigma", "final", "reso"});
  }
  if (files.modif) net_header(*files.modif);
  site_rows(t, files, epoch);
  coseismic_rows(t, files);
  postseismic_rows(t, files);
  if (rep) {
    phase_rows(t, *rep);
    seasonal_rows(t, *rep);
    network_rows(t, *rep);
  }
}

void out_cita(OutputTables& t, std::ostream& os, int mode, const std::array<double, n_net_flags>& est,
              const std::array<double, n_net_flags>& sig) {
  std::array<double, n_net_flags> e = est, s = sig;
  e[0] = -est[1];
  e[1] = -est[0];
  s[0] = sig[1];
  s[1] = sig[0];
  setlbl(t.scode, t.addp, 3, "", 4);
  const int last = mode == 1 ? 7 : n_net_flags;
  const bool separate = t.iomod(io::soluti) == 2;
  int c = 0;
  for (int f = 1; f <= last; ++f) {
    if (at1(t.addp.flag, f) <= 0) continue;
    ++c;
    const double apr = (f <= 3 && separate) ? at1(t.erp.v, f) : 0.0;
    const auto k = static_cast<std::size_t>(f - 1);
    klib::write_rec(os, row_long, {0, label(t.scode, c), apr, e[k], s[k], apr + e[k]});
  }
}

}  // namespace kord
