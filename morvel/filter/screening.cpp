/*
 * Walks the site category of the listed parameters and gathers touched velocity values and their
 * sigmas, scaled by 1000, component by component into val and sig. At the third component the
 * triple is turned into the other frame through ext_jac, so that the line carries both X, Y, Z and
 * east, north, up. The sigmas stay in the frame the parameters are estimated in.
 */
#include "morvel/filter/screening.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/sort.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/sitecheck.hpp"

namespace morvel {

namespace {

constexpr std::size_t site_width = 8;

using M3 = std::array<double, 9>;  // by rows

double pk(const Active& a, int i, int j) { return a.cov[klib::packed_index_sym(i, j)]; }

std::array<double, 3> mulv(const M3& a, const std::array<double, 3>& v) {
  std::array<double, 3> o{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) o[static_cast<std::size_t>(i)] += a[static_cast<std::size_t>(3 * i + k)] * v[static_cast<std::size_t>(k)];
  return o;
}

}  // namespace

void out_scrn(std::ostream& os, const Run& run, int subfile, int mode, std::ostream& out) {
  if (mode > 1) return;
  const Params& pr = run.banks.params;
  const Active& act = run.banks.active;
  std::array<double, 3> val{}, sig{};
  const int first = run.categ_s(cat::site), last = first + run.categ(cat::site) - 1;
  for (int p = std::max(first, 1); p <= last; ++p) {
    const int t = klib::at1(pr.type, p);
    if (t < 7 || t > 12 || klib::at1(pr.status, p) != 2) continue;
    const int k = active_index(act, p);
    if (k < 1) continue;
    // Component within the triple: types 7-9 and 10-12 both map to 1-3, so t = 11 gives 11 - 3 * 3
    // = 2.
    const int c = t - 3 * ((t - 1) / 3);
    val[static_cast<std::size_t>(c - 1)] = 1000.0 * klib::at1(act.x, k);
    sig[static_cast<std::size_t>(c - 1)] = 1000.0 * std::sqrt(std::max(pk(act, k, k), 0.0));
    // val and sig carry over between passes, so the components of a site must be listed in order,
    // the third last.
    if (c != 3) continue;
    const std::string name = klib::at1(pr.name, p).substr(0, site_width);
    // Negated tests, so that a NaN sigma stops the run too; a negative variance was clamped to 0
    // above and ends here as well.
    if (!(sig[0] > 1.0e-20) || !(sig[1] > 1.0e-20) || !(sig[2] > 1.0e-20)) {
      klib::write_free(out, {" non-positive defined subcovariance at ", name, " (vel) ", c, k});
      klib::write_free(out, {sig[0], sig[1], sig[2]});
      klib::stop("");
    }
    const int site = klib::mb_name(run.glbp(gp::sites), site_width, run.banks.sites.name, name);
    if (site < 1) continue;
    std::array<double, 3> xyz = val, enu = val;
    M3 j{};
    if (t <= 9) {
      ext_jac(run.banks.sites, site, j, 1);
      enu = mulv(j, val);
    } else {
      // Local values stand in the east, north, up columns; X, Y, Z from them.
      ext_jac(run.banks.sites, site, j, 2);
      xyz = mulv(j, val);
    }
    klib::write_rec(os, "(1X,A8,I4,6F10.3,3F9.2)",
                    {name, subfile, xyz[0], xyz[1], xyz[2], enu[0], enu[1], enu[2], sig[0], sig[1], sig[2]});
  }
}

}  // namespace morvel
