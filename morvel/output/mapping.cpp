/*
 * Walks the state vector once, gathers each site's components into a triple and writes a row when
 * the site name changes. wrt_map writes the header and collects, component_value gives a component
 * as a velocity or an offset, and write_row brings the covariance into the same east, north, up
 * metres before sigmas and correlations are formed. The gathering relies on a site's components
 * standing together in the state: a name that comes back later starts a new triple. Values stay in
 * metres until write_row prints them in millimetres.
 */
#include "morvel/output/mapping.hpp"

#include <cmath>
#include <ostream>
#include <string>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/local3.hpp"
#include "lib/mapfile.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"
#include "morvel/input/sites.hpp"

namespace morvel {

namespace {

constexpr double mm = 1000.0;
constexpr double series_sigma_limit = 49.99;  // metres
constexpr std::size_t site_width = 8;

// The triple of one site as collected from the state.
struct Triple {
  std::string name;           // 8 characters
  int held = 0;               // components held
  bool geocentric = false;
  std::array<int, 3> k{};     // state element of each component (0: none)
  klib::V3 v{};
};

void write_row(const ResultTables& t, std::ostream& os, int mode, double epoch, const Triple& tr) {
  const int s = site_of(t, tr.name);
  if (s <= 0) return;
  const auto geo = site_geo(t, s);
  const double lat = geo[1];
  klib::M3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) c[i][j] = state_cov(t, tr.k[i], tr.k[j]);
  klib::V3 v = tr.v;
  if (tr.geocentric) {
    const klib::M3 r = to_local(t, s);
    // Covariance and value turn with the same matrix; turning one alone would pair sigmas of X, Y,
    // Z with east, north, up values.
    c = klib::abct(r, c, r);
    v = klib::mul(r, v);
  } else if (mode == 2) {
    // The arcs' covariance in metres east and north (component_value).
    const klib::ArcRadii r = klib::arc_radii(t.semi, t.e2, lat, geo[2]);
    const std::array<double, 3> f = {r.east / t.semi, r.north / t.semi, 1.0};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) c[i][j] *= f[i] * f[j];
  }
  klib::V3 sg{};
  // Rounding can leave a variance slightly below zero; it counts as 0 rather than giving a NaN
  // root.
  for (std::size_t i = 0; i < 3; ++i) sg[i] = std::sqrt(std::max(c[i][i], 0.0));
  const double ren = klib::corr(c[0][1], sg[0], sg[1]), reu = klib::corr(c[0][2], sg[0], sg[2]),
               rnu = klib::corr(c[1][2], sg[1], sg[2]);
  const double lon_deg = geo[0] * klib::rad2deg, lat_deg = lat * klib::rad2deg;
  if (mode == 1) {
    klib::write_map_row(os, {lon_deg, lat_deg, mm * v[0], mm * v[1], mm * sg[0], mm * sg[1], ren, mm * v[2],
                             mm * sg[2], reu, rnu, tr.name});
    return;
  }
  // The negated test also drops a row whose sigma is NaN, since such a comparison is false.
  if (!(sg[0] < series_sigma_limit && sg[1] < series_sigma_limit && sg[2] <= series_sigma_limit)) return;
  klib::write_series_row(os, {epoch, mm * v[0], mm * v[1], mm * sg[0], mm * sg[1], ren, mm * v[2], mm * sg[2], reu,
                              rnu, tr.name, lon_deg, lat_deg});
}

// Value of component c of state element k: the velocity (mode 1) or the
// offset from the apriori position carried dt years (mode 2).
double component_value(const ResultTables& t, int mode, int k, int type, double dt, int s) {
  const double x = klib::at1(t.active.x, k);
  if (mode == 1) return x;
  if (s <= 0) return 0.0;
  const int p = param_of(t, k);
  const double apr = klib::at1(t.params.apr, p);
  const int room = t.sites.room;
  switch (type) {
    case 1:
    case 2:
    case 3:
      return x - apr - dt * site_value(t.sites.vel_xyz, room, type, s);
    case 4:
    case 5: {
      // The arc moved from the apriori one, in metres along the parallel or
      // the meridian at the site's apriori position.
      const klib::ArcRadii r =
          klib::arc_radii(t.semi, t.e2, site_value(t.sites.geo, room, 2, s), site_value(t.sites.geo, room, 3, s));
      // The state holds the angle times the semi-major axis. With an arc ratio of 0.8, a state
      // 0.010 m beyond semi * apr is an arc of 0.008 m, from which the apriori motion over dt is
      // taken.
      return (type == 4 ? r.east : r.north) / t.semi * (x - t.semi * apr) -
             dt * site_value(t.sites.vel_enu, room, type - 3, s);
    }
    default:
      return x - apr - dt * site_value(t.sites.vel_enu, room, 3, s);
  }
}

}  // namespace

void wrt_map(const ResultTables& t, std::ostream& os, int mode, bool relative, int first_file, double epoch,
             int n_files, std::ostream& log) {
  klib::write_free(log, {" write mapping file ..."});
  double dt = 0.0;
  if (mode == 2) {
    klib::pline(os, 100, '*', 1);
    const double chi = t.n_effective > 0 ? t.chi2 / t.n_effective : 0.0;
    if (n_files <= 1) {
      const std::string name = first_file >= 1 && first_file <= t.qob.size()
                                   ? std::string(klib::trim_right(klib::at1(t.qob.name, first_file)))
                                   : std::string();
      klib::write_rec(os, "('*',A6,A,2X,A4,I6,2X,A16,F14.6)",
                      {" file=", name, "obs:", t.n_effective, " chi(n) per obs:", chi});
    } else {
      klib::write_rec(os, "('*',A11,I4,2X,A7,2X,A11,I6,2X,A16,F14.6)",
                      {" combining ", n_files, " files.", "total qobs:", t.n_effective, " chi(n) per obs:", chi});
    }
    klib::write_series_header(os);
    if (relative) dt = epoch - t.ref_epoch;
  } else {
    klib::write_map_header(os);
  }

  // Six types are taken, X, Y, Z and then east, north, up: 7 to 12 for velocities, 1 to 6 for
  // positions.
  const int lo = mode == 1 ? 7 : 1;
  Triple tr;
  int site = 0;
  for (int k = 1; k <= t.n_active; ++k) {
    const int type = type_of(t, k);
    if (type < lo || type > lo + 5) continue;
    std::string name = klib::at1(t.params.name, param_of(t, k)).substr(0, site_width);
    name.resize(site_width, ' ');
    // The padded name is never empty, so the first component also opens a triple.
    if (name != tr.name) {
      if (tr.held > 0) write_row(t, os, mode, epoch, tr);
      tr = Triple{};
      tr.name = name;
      tr.geocentric = type < lo + 3;
      site = site_of(t, name);
    }
    // Component 1 to 3 within its group: type 11 gives 11 - 9 = 2.
    const int c = type - 3 * ((type - 1) / 3);
    tr.k[static_cast<std::size_t>(c - 1)] = k;
    tr.v[static_cast<std::size_t>(c - 1)] = component_value(t, mode, k, type, dt, site);
    ++tr.held;
  }
  // The last site has no name change after it to write its row.
  if (tr.held > 0) write_row(t, os, mode, epoch, tr);
}

}  // namespace morvel
