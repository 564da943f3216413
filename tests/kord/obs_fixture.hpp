#pragma once
// A small run for the tests of the pre-scan, the block readers and the event
// routines: three listed sites on a sphere, all effective, and helpers that
// write quasi-observation text.
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kord/tables.hpp"
#include "tests/kord/run_builder.hpp"
#include "lib/qobs.hpp"
#include "lib/index.hpp"

namespace obs_test {

inline constexpr double earth_radius = 6371000.0;

inline double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// Row i (0-based) of the rotation from Cartesian to east, north, up.
inline std::array<double, 3> enu_row(double lat, double lon, int i) {
  const double sp = std::sin(lat), cp = std::cos(lat), sl = std::sin(lon), cl = std::cos(lon);
  if (i == 0) return {-sl, cl, 0.0};
  if (i == 1) return {-sp * cl, -sp * sl, cp};
  return {cp * cl, cp * sl, sp};
}

struct Fixture {
  std::unique_ptr<kord::Run> run = kordtest::make_run({}, 2000.0);

  // Site s at latitude and longitude (degrees) on the sphere, with velocity v.
  void set_site(int s, const std::string& name, double lat_deg, double lon_deg, std::array<double, 3> v) {
    auto& r = *run;
    const double lat = rad(lat_deg), lon = rad(lon_deg);
    klib::at1(r.scode.name, s) = name;
    klib::at1(r.sited.x, s) = earth_radius * std::cos(lat) * std::cos(lon);
    klib::at1(r.sited.y, s) = earth_radius * std::cos(lat) * std::sin(lon);
    klib::at1(r.sited.z, s) = earth_radius * std::sin(lat);
    klib::at1(r.sited.vx, s) = v[0];
    klib::at1(r.sited.vy, s) = v[1];
    klib::at1(r.sited.vz, s) = v[2];
    klib::at1(r.coord.lat, s) = lat;
    klib::at1(r.coord.lon, s) = lon;
    for (int i = 0; i < 3; ++i) {
      const auto row = enu_row(lat, lon, i);
      for (int j = 0; j < 3; ++j) klib::at1(r.pjac.r, s)[j * 3 + i] = row[j];  // by columns
    }
    double ve = 0, vn = 0, vu = 0;
    for (int j = 0; j < 3; ++j) {
      ve += enu_row(lat, lon, 0)[j] * v[j];
      vn += enu_row(lat, lon, 1)[j] * v[j];
      vu += enu_row(lat, lon, 2)[j] * v[j];
    }
    klib::at1(r.coord.ve, s) = ve;
    klib::at1(r.coord.vn, s) = vn;
    klib::at1(r.coord.vu, s) = vu;
  }

  // Makes the listed sites 1..n effective with six parameters each.
  void all_effective(int n) {
    auto& live = run->live;
    for (int s = 1; s <= n; ++s) {
      live.eff(s) = s;
      klib::at1(live.eff_site, s) = s;
      for (int c = 1; c <= 6; ++c) live.site_slot(s, c) = 6 * (s - 1) + c;
    }
    live.n_eff = n;
    live.n_site_par = 6 * n;
    live.n_live = 6 * n;
  }

  Fixture() {
    run->glbp.w[0] = 3;
    set_site(1, "AAAA0001", 0.0, 0.0, {0.01, -0.02, 0.005});
    set_site(2, "BBBB0002", 30.0, 45.0, {-0.01, 0.02, 0.003});
    set_site(3, "CCCC0003", -20.0, 100.0, {0.02, 0.01, -0.004});
    all_effective(3);
    run->bad_sig.v.fill(9.9e16);
    run->misc.bcos.fill(1);
  }
};

// Appends an earthquake at `epoch` with one entry, for listed site `site`.
inline void add_quake(kord::Run& r, double epoch, int site) {
  auto& q = r.quake;
  const auto j = static_cast<std::size_t>(q.n_quake++);
  q.first_entry[j] = q.n_entry + 1;
  q.entry_site[static_cast<std::size_t>(q.n_entry++)] = site;
  r.quake2.epoch[j] = epoch;
}

// A quasi-observation file: epoch line, an empty site block, the type line,
// the entry lines and extra lines as given, and the covariance rows of the
// packed matrix `cov` of order `rows`.
inline std::string qobs_text(double year, int type, const std::vector<std::string>& entries,
                             const std::vector<std::string>& extras, int rows, const std::vector<double>& cov) {
  std::ostringstream os;
  klib::write_qobs_epoch(os, year);
  klib::write_qobs_count_line(os, 0, 0);
  klib::write_qobs_type_line(os, type, static_cast<int>(entries.size()), static_cast<int>(extras.size()));
  for (const auto& e : entries) os << e << '\n';
  for (const auto& e : extras) os << e << '\n';
  klib::write_qobs_cov(os, type, rows, cov);
  return os.str();
}

// Packed symmetric matrix of order n from f(i, j), i <= j, from 1.
template <class F>
std::vector<double> packed(int n, F f) {
  std::vector<double> p(static_cast<std::size_t>(n) * (n + 1) / 2);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) p[static_cast<std::size_t>(i - 1 + j * (j - 1) / 2)] = f(i, j);
  return p;
}

inline double pk(const std::vector<double>& p, int i, int j) {
  if (i > j) std::swap(i, j);
  return p[static_cast<std::size_t>(i - 1 + j * (j - 1) / 2)];
}

}  // namespace obs_test
