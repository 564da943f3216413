/*
 * Writes two lines, values and sigmas, for each pair of effective sites whose apriori distance is
 * within the limit. Word 2 takes velocity differences and their covariance from the effective-site
 * tables; other words build final positions from the apriori coordinates, velocities and state
 * adjustments, and take covariances from the packed state matrix. Both paths form the covariance
 * of the difference with diff_cov and lay out the sigma line with sig_line.
 */
#include "kord/output/baseline.hpp"

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>

#include "kord/output/local.hpp"
#include "lib/datum.hpp"
#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kord {

using klib::at1;
using out::M3;
using out::V3;

namespace {

constexpr double mm = 1000.0;
constexpr double max_length = 500000.0;  // m: longer apriori baselines are not written
constexpr double min_length = 1e-6;      // m: below it the length sigma is 0

// sqrt(u' C u) / |l|; 0 for a zero length.
double length_sigma(const V3& u, const M3& c, double l) {
  // The quotient below would otherwise divide by zero.
  if (l == 0.0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) s += u[i] * u[j] * c[i][j];
  return std::sqrt(std::fabs(s)) / std::fabs(l);
}

// Sigmas and correlations in the order of the sigma line: se, ren, sn, reu, rnu, su.
std::array<double, 6> sig_line(const M3& c, double scale) {
  V3 s{};
  // The absolute value keeps a slightly negative variance, left by rounding, from giving a NaN.
  for (std::size_t k = 0; k < 3; ++k) s[k] = std::sqrt(std::fabs(c[k][k]));
  // The correlations are formed from the unscaled sigmas and are not scaled themselves, since they
  // have no unit.
  return {scale * s[0], out::corr(c[0][1], s[0], s[1]), scale * s[1], out::corr(c[0][2], s[0], s[2]),
          out::corr(c[1][2], s[1], s[2]), scale * s[2]};
}

M3 diff_cov(const M3& ii, const M3& jj, const M3& ij) {
  M3 c{};
  for (std::size_t a = 0; a < 3; ++a)
    for (std::size_t b = 0; b < 3; ++b) c[a][b] = ii[a][b] + jj[a][b] - ij[a][b] - ij[b][a];
  return c;
}

}  // namespace

void wrt_bas(OutputTables& t, std::ostream& os, int word, double epoch, std::ostream& log) {
  klib::write_rec(os, "(6X,A8,8X,A5,11X,A2,16X,A2,16X,A2,16X,A2)", {"baseline", "epoch", "de", "dn", "du", "dl"});
  const int ne = t.live.n_eff;
  const double dtr = epoch - t.scode.rtime;
  const klib::Datum& d = t.gtable;
  for (int g = 1; g <= ne; ++g) {
    // A component without a state parameter is logged, but the site stays in the output: final_pos
    // adds no adjustment for it and its covariances are 0.
    const int i = at1(t.live.eff_site, g);
    for (int k = 1; k <= 3; ++k)
      if (t.live.site_slot(i, k) <= 0) klib::write_free(log, {" site: ", at1(t.scode.name, i), 0, k});
  }
  auto apriori = [&](int s) { return V3{at1(t.sited.x, s), at1(t.sited.y, s), at1(t.sited.z, s)}; };
  // The final position of the report: apriori moved to the solution epoch plus the adjustment.
  auto final_pos = [&](int s) {
    V3 x = apriori(s);
    const V3 v{at1(t.sited.vx, s), at1(t.sited.vy, s), at1(t.sited.vz, s)};
    for (int k = 1; k <= 3; ++k) {
      const auto kk = static_cast<std::size_t>(k - 1);
      const int p = t.live.site_slot(s, k);
      x[kk] += v[kk] * dtr + (p > 0 ? at1(t.snrm.x, p) : 0.0);
    }
    return x;
  };
  for (int g = 1; g < ne; ++g) {
    const int i = at1(t.live.eff_site, g);
    // Starting at g + 1 gives each pair once, always as the earlier site minus the later one.
    for (int h = g + 1; h <= ne; ++h) {
      const int j = at1(t.live.eff_site, h);
      const V3 ai = apriori(i), aj = apriori(j);
      // The choice of pairs rests on apriori positions, so it does not change with the
      // adjustments. A distance of exactly 500 km is still written.
      const double dist = std::hypot(ai[0] - aj[0], ai[1] - aj[1], ai[2] - aj[2]);
      if (dist > max_length) continue;
      // Two names of 8 and the dashes make 18 characters, the width of A18 in the records below.
      const std::string name = klib::pad(at1(t.scode.name, i), 8).substr(0, 8) + "--" +
                               klib::pad(at1(t.scode.name, j), 8).substr(0, 8);
      if (word == 2) {
        // The velocity table is indexed by effective site number (g, h), not by the site numbers i
        // and j used for names and positions.
        const V3 dv{mm * (at1(t.vfield.ve, g) - at1(t.vfield.ve, h)), mm * (at1(t.vfield.vn, g) - at1(t.vfield.vn, h)),
                    mm * (at1(t.vfield.vu, g) - at1(t.vfield.vu, h))};
        const double l = std::hypot(dv[0], dv[1], dv[2]);
        auto blk = [&](int ga, int gb) {
          M3 c{};
          // Each effective site holds three consecutive rows, so north of site 2 is row 3 * 1 + 2
          // = 5.
          for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
              c[a][b] = t.sltn.cov[klib::packed_index_sym(3 * (ga - 1) + static_cast<int>(a) + 1,
                                                          3 * (gb - 1) + static_cast<int>(b) + 1)];
          return c;
        };
        const M3 c = diff_cov(blk(g, g), blk(h, h), blk(g, h));
        // dv and l are both in millimetres, so their ratio has no unit; the covariance is still in
        // metres, and the factor brings the sigma to millimetres.
        const double sl = dist < min_length ? 0.0 : mm * length_sigma(dv, c, l) ;
        const auto s = sig_line(c, mm);
        klib::write_rec(os, "(1X,A18,6X,3(F14.4,4X),F14.4)", {name, dv[0], dv[1], dv[2], l});
        klib::write_rec(os, "(1X,A18,' sig',2X,7(F9.4,1X))", {name, s[0], s[1], s[2], s[3], s[4], s[5], sl});
        continue;
      }
      const V3 xi = final_pos(i), xj = final_pos(j);
      const V3 b{xi[0] - xj[0], xi[1] - xj[1], xi[2] - xj[2]};
      const double l = std::hypot(b[0], b[1], b[2]);
      double lat_i = 0, lon_i = 0, h_i = 0, lat_j = 0, lon_j = 0, h_j = 0, rnh = 0;
      // The conversion gets copies, because xi and xj are final positions that the vector b and
      // its length are built from.
      V3 ci = xi, cj = xj;
      klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat_i, lon_i, h_i, ci[0], ci[1], ci[2], 2, rnh);
      klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat_j, lon_j, h_j, cj[0], cj[1], cj[2], 2, rnh);
      // Two sites on either side of the 180 degree meridian, at 179.9 and -179.9, differ by 359.8
      // degrees; one turn less gives the true -0.2. Without this de would span almost the whole
      // globe.
      double dlon = lon_i - lon_j;  // into (-pi, pi]
      while (dlon > std::numbers::pi) dlon -= 2.0 * std::numbers::pi;
      while (dlon <= -std::numbers::pi) dlon += 2.0 * std::numbers::pi;
      // de and dn are arcs on the semi-major axis, with the parallel taken at site i, while l is
      // the straight chord between the points. The three components therefore do not reproduce l
      // exactly.
      const double de = dlon * d.semi * std::cos(lat_i), dn = (lat_i - lat_j) * d.semi, du = h_i - h_j;
      const std::array<int, 3> pi{t.live.site_slot(i, 1), t.live.site_slot(i, 2), t.live.site_slot(i, 3)};
      const std::array<int, 3> pj{t.live.site_slot(j, 1), t.live.site_slot(j, 2), t.live.site_slot(j, 3)};
      const M3 c = diff_cov(out::block(t.snrm, pi, pi), out::block(t.snrm, pj, pj), out::block(t.snrm, pi, pj));
      // This uses the covariance before rotation, because b is in X, Y, Z as well.
      const double sl = (word == 3 || dist < min_length) ? 0.0 : length_sigma(b, c, l);
      // The rotation of site i serves the whole pair, so the sigmas refer to east, north and up at
      // the first site.
      const M3 r = out::rotation(t.pjac, i);
      const auto s = sig_line(out::abct(r, c, r), 1.0);
      klib::write_rec(os, "(1X,A18,2X,F9.4,3(F15.5,3X),F15.5)", {name, epoch, de, dn, du, l});
      klib::write_rec(os, "(1X,A18,' sig',2X,7(F8.5,2X))", {name, s[0], s[1], s[2], s[3], s[4], s[5], sl});
    }
  }
}

}  // namespace kord
