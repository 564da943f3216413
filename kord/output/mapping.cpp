/*
 * Writes the mapping file in one of three shapes chosen by sol_mode. Mode 2 gives a pass's network
 * parameters and the site offsets with their sigmas; mode 3 gives no site rows; other modes give
 * velocity rows for the effective sites and the coseismic rate entries. Outside mode 2 the mapping
 * option can add the full velocity covariance. VelRow ties the two parts together: it keeps each
 * row's parameters and rotation, so that vel_block can form the covariance between two rows.
 */
#include "kord/output/mapping.hpp"

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "kord/output/local.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/mapfile.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;
using out::M3;
using out::V3;

namespace {

constexpr double mm = 1000.0;

// One velocity row of the file: its three velocity parameters and rotation.
struct VelRow {
  // State indices of the X, Y and Z velocity; 0 or less where a component is not estimated.
  std::array<int, 3> q{};
  M3 r{};
  int g = 0;  // effective site number; 0 for a coseismic rate entry
};

// Local covariance block between two velocity rows. Between effective sites
// it is the block geovcv stored in sltn; rows of coseismic rates take theirs
// from the state covariance with the same rules (a component that is not
// estimated has no covariance).
M3 vel_block(const OutputTables& t, const VelRow& a, const VelRow& b) {
  M3 c{};
  // The stored matrix is numbered by effective site, three rows each: up of site 2 is 3 * 1 + 3 =
  // 6. A coseismic entry has g = 0 and no place in it, so a pair with even one such row goes to
  // the state covariance.
  if (a.g > 0 && b.g > 0) {
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        c[i][j] = t.sltn.cov[klib::packed_index_sym(3 * (a.g - 1) + static_cast<int>(i) + 1,
                                                    3 * (b.g - 1) + static_cast<int>(j) + 1)];
    return c;
  }
  // The rows of the block belong to a and its columns to b, so each side is turned by its own
  // site's rotation.
  return out::abct(a.r, out::block(t.snrm, a.q, b.q), b.r);
}

// East, north and up sigmas with the east-north, east-up and north-up correlations, in the unit of
// the covariance; callers scale the sigmas to millimetres.
struct LocalStats {
  V3 sig{};
  double ren = 0.0, reu = 0.0, rnu = 0.0;
};
LocalStats stats(const M3& c) {
  LocalStats s;
  for (std::size_t k = 0; k < 3; ++k) s.sig[k] = std::sqrt(std::fabs(c[k][k]));
  s.ren = out::corr(c[0][1], s.sig[0], s.sig[1]);
  s.reu = out::corr(c[0][2], s.sig[0], s.sig[2]);
  s.rnu = out::corr(c[1][2], s.sig[1], s.sig[2]);
  return s;
}

// Network parameter of flag f: its state index, 0 when the flag is not set.
int net_param(const OutputTables& t, int f) {
  // Network parameters close the state vector, in flag order and without gaps for unset flags.
  // With 100 live parameters, 4 network ones and flags 1, 2, 4 and 7 set, flag 4 is the third set
  // flag and lies at 100 - 4 + 3 = 99.
  if (at1(t.addp.flag, f) <= 0) return 0;
  int c = 0;
  for (int k = 1; k <= f; ++k)
    if (at1(t.addp.flag, k) > 0) ++c;
  return t.live.n_live - t.addp.n_net + c;
}

}  // namespace

// Without internal constraints the network parameters are read from the state vector and its
// covariance; with them, est and sig supply the values. The total lines add the values of erp.v to
// the adjustments, the difference lines give the adjustments alone.
void out_cita_map(OutputTables& t, std::ostream& os, int mode, const std::array<double, n_net_flags>& est,
                  const std::array<double, n_net_flags>& sig, double epoch, const ConstraintResults& cr) {
  const char* three_pmu = "('*',F10.4,3(F15.5,F8.4),2X,A8)";
  if (!cr.internal()) {
    if (t.addp.n_net <= 0) return;
    // Value and sigma of the parameter of each set flag; an unset flag's pair is 0, 0.
    auto value = [&](int f) { const int p = net_param(t, f); return p > 0 ? at1(t.snrm.x, p) : 0.0; };
    auto sigma = [&](int f) { const int p = net_param(t, f); return p > 0 ? std::sqrt(std::fabs(out::cov(t.snrm, p, p))) : 0.0; };
    auto set = [&](int f) { return at1(t.addp.flag, f) > 0; };
    const bool r = set(1) || set(2) || set(3), tr = set(4) || set(5) || set(6);
    if (r) {
      std::vector<double> tot, dif;
      for (int f = 1; f <= 3; ++f) {
        // An unset flag gives a total of 0, not the bare erp.v value, and its sigma is 0 too.
        // Values and sigmas alternate in the order the record expects.
        tot.push_back(set(f) ? value(f) + at1(t.erp.v, f) : 0.0);
        tot.push_back(sigma(f));
        dif.push_back(value(f));
        dif.push_back(sigma(f));
      }
      klib::write_rec(os, three_pmu, {epoch, tot[0], tot[1], tot[2], tot[3], tot[4], tot[5], "tota_PMU"});
      klib::write_rec(os, three_pmu, {epoch, dif[0], dif[1], dif[2], dif[3], dif[4], dif[5], "diff_PMU"});
    }
    if (tr)
      klib::write_rec(os, "('*',F10.4,3(F10.5,F8.4),2X,A9)",
                      {epoch, value(4), sigma(4), value(5), sigma(5), value(6), sigma(6), "geocenter"});
    if (set(7)) klib::write_rec(os, "('*',F10.4,F10.5,F8.4,2X,A5)", {epoch, value(7), sigma(7), "scale"});
    return;
  }
  // The first two estimates trade places and change sign: 2 and 3 become -3 and -2. Their sigmas
  // trade places as well but keep their sign. The results are read from est and sig, not from the
  // copies, so neither assignment overwrites a value the next one needs.
  std::array<double, n_net_flags> e = est, s = sig;
  e[0] = -est[1];
  e[1] = -est[0];
  s[0] = sig[1];
  s[1] = sig[0];
  int n = 0;
  // Mode 1 counts flags 1 to 7, any other mode flags 8 to 14.
  const int f0 = mode == 1 ? 1 : 8;
  for (int f = f0; f < f0 + 7; ++f)
    if (at1(t.addp.flag, f) > 0) ++n;
  klib::write_rec(os, three_pmu, {epoch, e[0] + t.erp.v[0], s[0], e[1] + t.erp.v[1], s[1], e[2] + t.erp.v[2], s[2], "tota_PMU"});
  klib::write_rec(os, three_pmu, {epoch, e[0], s[0], e[1], s[1], e[2], s[2], "diff_PMU"});
  // Six set flags give the geocenter line, seven add the scale; other counts write neither, though
  // the two PMU lines above have been written.
  if (n == 6)
    klib::write_rec(os, "('*',F10.4,3(F10.5,F8.4),2X,A9)", {epoch, e[3], s[3], e[4], s[4], e[5], s[5], "geocenter"});
  else if (n == 7)
    klib::write_rec(os, "('*',F10.4,4(F10.5,F8.4),2X,A9)",
                    {epoch, e[3], s[3], e[4], s[4], e[5], s[5], e[6], s[6], "geoc+scal"});
}

void wrt_map(OutputTables& t, std::ostream& os, int sol_mode, int pass, double epoch,
             const std::array<double, n_net_flags>& est, const std::array<double, n_net_flags>& sig,
             const ConstraintResults& cr, std::ostream& log) {
  klib::write_free(log, {" write mapping file ..."});
  const double deg = t.clibrary.rad2deg();
  // Options 2 and 4 ask for the covariance part; 3 and 4 move the offsets of mode 2 by the site
  // velocities.
  const int word = t.iomod(io::mapping);
  // The covariance part follows the order of this list, so a row must be added here whenever its
  // map row is written.
  std::vector<VelRow> rows;
  if (sol_mode != 2 && sol_mode != 3) {
    klib::write_map_header(os);
    for (int g = 1; g <= t.live.n_eff; ++g) {
      // Velocities and the stored covariance go by effective number g; coordinates, names and
      // parameter slots go by site number i.
      const int i = at1(t.live.eff_site, g);
      VelRow vr{{t.live.site_slot(i, 4), t.live.site_slot(i, 5), t.live.site_slot(i, 6)}, out::rotation(t.pjac, i), g};
      rows.push_back(vr);
      LocalStats s = stats(vel_block(t, vr, vr));
      // A velocity that is not estimated has no sigma (its block holds only
      // the placeholder variance of geovcv).
      if (vr.q[0] <= 0 && vr.q[1] <= 0 && vr.q[2] <= 0) s = LocalStats{};
      klib::write_map_row(os, {at1(t.coord.lon, i) * deg, at1(t.coord.lat, i) * deg, mm * at1(t.vfield.ve, g),
                               mm * at1(t.vfield.vn, g), mm * s.sig[0], mm * s.sig[1], s.ren, mm * at1(t.vfield.vu, g),
                               mm * s.sig[2], s.reu, s.rnu, at1(t.scode.name, i)});
    }
    if (t.addp.n_cosei > 0) {
      const int n = t.glbp.nsite();
      for (int e = 1; e <= t.quake.n_entry; ++e) {
        // Coseismic entries share the per-site tables and sit after the real sites: with 50 sites,
        // entry 3 is at 53.
        const int ps = n + e;
        VelRow vr{{t.live.site_slot(ps, 4), t.live.site_slot(ps, 5), t.live.site_slot(ps, 6)}, out::rotation(t.pjac, ps), 0};
        // The X component alone decides. The skip comes before push_back, so a skipped entry is
        // missing from the covariance as well as from the map rows.
        if (vr.q[0] <= 0) continue;
        rows.push_back(vr);
        V3 v{at1(t.sited.vx, ps), at1(t.sited.vy, ps), at1(t.sited.vz, ps)};
        // The apriori rate plus the adjustment gives the full velocity; a component that is not
        // estimated keeps its apriori rate.
        for (std::size_t k = 0; k < 3; ++k) v[k] += vr.q[k] > 0 ? at1(t.snrm.x, vr.q[k]) : 0.0;
        V3 u{};
        klib::sph_ca(at1(t.coord.lat, ps), at1(t.coord.lon, ps), v[0], v[1], v[2], u[0], u[1], u[2], 2);
        LocalStats s = stats(vel_block(t, vr, vr));
        s.ren = out::clip1(s.ren);
        klib::write_map_row(os, {at1(t.coord.lon, ps) * deg, at1(t.coord.lat, ps) * deg, mm * u[0], mm * u[1],
                                 mm * s.sig[0], mm * s.sig[1], s.ren, mm * u[2], mm * s.sig[2], s.reu, s.rnu,
                                 at1(t.scode.name, ps)});
      }
    }
  } else if (sol_mode == 2) {
    // Passes count from 1. A number outside the list leaves the file name empty instead of reading
    // past the table.
    const std::string line = pass >= 1 && pass <= static_cast<int>(t.subf.line.size())
                                 ? std::string(klib::trim_right(at1(t.subf.line, pass)))
                                 : std::string();
    // Chi-square per observation, or 0 when there are no observations to divide by.
    const double chi = t.srms.nobs > 0 ? t.srms.chi2 / t.srms.nobs : 0.0;
    klib::write_rec(os, "('*',A6,A,2X,A8,F14.6)", {" file=", line, " chi(n):", chi});
    out_cita_map(t, os, 1, est, sig, epoch, cr);
    klib::write_rec(os, "('*',3X,A4,4(7X,A2),6X,A3,6X,A2,7X,A2,6X,A3,5X,A3,5X,A4)",
                    {"time", "E ", "N ", "Se", "Sn", "Ren", "U ", "Su", "Reu", "Rnu", "site"});
    // Time since the solution epoch. It stays 0 for the other options, and the velocity step below
    // is then passed over.
    const double dt = (word == 3 || word == 4) ? epoch - t.scode.rtime : 0.0;
    for (int g = 1; g <= t.live.n_eff; ++g) {
      const int i = at1(t.live.eff_site, g);
      const std::array<int, 3> p{t.live.site_slot(i, 1), t.live.site_slot(i, 2), t.live.site_slot(i, 3)};
      V3 a{};
      // These are adjustments alone, so the row shows the offset from the apriori position, not
      // the position itself.
      for (std::size_t k = 0; k < 3; ++k) a[k] = p[k] > 0 ? at1(t.snrm.x, p[k]) : 0.0;
      V3 l{};
      klib::sph_ca(at1(t.coord.lat, i), at1(t.coord.lon, i), a[0], a[1], a[2], l[0], l[1], l[2], 2);
      // Added after the turn to east, north and up, because these velocities are local components
      // too.
      if (dt != 0.0) {
        l[0] += at1(t.coord.ve, i) * dt;
        l[1] += at1(t.coord.vn, i) * dt;
        l[2] += at1(t.coord.vu, i) * dt;
      }
      const M3 r = out::rotation(t.pjac, i);
      // The sigmas come from the position block alone; moving the offset by the velocity does not
      // enlarge them.
      const LocalStats s = stats(out::abct(r, out::block(t.snrm, p, p), r));
      klib::write_rec(os, "(F10.4,4F9.2,F8.4,2F9.2,2F8.4,2X,A8)",
                      {epoch, mm * l[0], mm * l[1], mm * s.sig[0], mm * s.sig[1], s.ren, mm * l[2], mm * s.sig[2],
                       s.reu, s.rnu, at1(t.scode.name, i)});
    }
  }
  // The covariance part: one row per velocity component of the rows written
  // above (effective sites, then the coseismic rate entries), the elements
  // (1 .. r, r) of their local covariance.
  if (sol_mode != 2 && (word == 2 || word == 4)) {
    // Mode 3 has written no map rows, so the list is still empty and is filled here, with
    // effective sites but no coseismic entries.
    if (sol_mode == 3)
      for (int g = 1; g <= t.live.n_eff; ++g) {
        const int i = at1(t.live.eff_site, g);
        rows.push_back({{t.live.site_slot(i, 4), t.live.site_slot(i, 5), t.live.site_slot(i, 6)}, out::rotation(t.pjac, i), g});
      }
    klib::write_rec(os, "(1X,'Full covariance matrix for velocities [m/yr]**2')", {});
    // Six elements to a line; a longer matrix row continues on further lines in the same layout.
    const klib::Layout values("(6(1x,1pe15.8))");
    std::vector<klib::Item> items;
    for (std::size_t b = 0; b < rows.size(); ++b)
      for (std::size_t kb = 0; kb < 3; ++kb) {
        items.clear();
        // Earlier sites give all three components, the row's own site those up to kb, which makes
        // a lower triangle. North of the second row (b = 1, kb = 1) has 3 + 2 = 5 elements, and
        // its last one is its own variance.
        for (std::size_t a = 0; a <= b; ++a) {
          const M3 c = vel_block(t, rows[a], rows[b]);
          for (std::size_t ka = 0; ka < 3 && (a < b || ka <= kb); ++ka) items.emplace_back(c[ka][kb]);
        }
        klib::write_rec(os, values, items);
      }
  }
}

}  // namespace kord
