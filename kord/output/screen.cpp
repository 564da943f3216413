/*
 * Prints one fixed-format record per estimated entry from the parameters and covariances saved
 * after a sub-file's update. Parameters lie six to an entry and covariances twelve, as two packed
 * 3x3 triangles, so each offset is a multiple of the entry number less one. Every variance triple
 * passes positive() before its roots are taken; a failing one goes to not_positive(), which logs
 * it and stops the run.
 */
#include "kord/output/screen.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <string>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

ScreenTables screen_tables(const Run& run) {
  // The result holds references into run, so run must outlive it.
  return ScreenTables{run.live, run.glbp, run.addp, run.quake, run.postsei, run.scode, run.iomod};
}

namespace {

// The three diagonal variances of the block at covariance offset w.
std::array<double, 3> variances(const SavedBlocks& saved, int w) {
  // In a packed 3x3 triangle the diagonal sits at places 1, 3 and 6.
  return {at1(saved.cov, w + 1), at1(saved.cov, w + 3), at1(saved.cov, w + 6)};
}

[[noreturn]] void not_positive(const std::string& name, const char* part, int s, int e, const std::array<double, 3>& v,
                               const double* vel) {
  // The callers' arguments choose the form: velocities are added when vel is given, and e = 0
  // leaves the entry number out.
  const std::string msg = " non-positive defined subcovariance at " + name + part;
  if (vel)
    klib::write_free(std::cout, {msg, s, e, v[0] * 1000.0, v[1] * 1000.0, v[2] * 1000.0, vel[0], vel[1], vel[2]});
  else if (e > 0)
    klib::write_free(std::cout, {msg, s, e, v[0] * 1000.0, v[1] * 1000.0, v[2] * 1000.0});
  else
    klib::write_free(std::cout, {msg, s, v[0] * 1000.0, v[1] * 1000.0, v[2] * 1000.0});
  klib::stop("");
}

// A NaN fails these comparisons too, so it stops the run instead of reaching the square root.
bool positive(const std::array<double, 3>& v) { return v[0] > 1e-20 && v[1] > 1e-20 && v[2] > 1e-20; }

}  // namespace

void out_scrn(const ScreenTables& t, std::ostream& os, int i, const SavedBlocks& saved) {
  const auto& lv = t.live;
  const bool separate = t.iomod(io::soluti) == 2;
  // Coseismic entries follow the n_eff site entries and count only when n_cosei is positive.
  const int last = lv.n_eff + (t.addp.n_cosei > 0 ? lv.n_eff_cos : 0);
  for (int e = 1; e <= last; ++e) {
    const int s = at1(lv.eff_site, e);
    const bool pos = lv.site_slot(s, 1) > 0, vel = lv.site_slot(s, 4) > 0;
    if (!pos && !vel) continue;
    std::array<double, 6> v{};
    std::array<double, 3> var{};
    const int o = 6 * (e - 1);
    if (pos)
      for (int k = 1; k <= 3; ++k) at1(v, k) = at1(saved.par, o + k);
    const std::string name = at1(t.scode.name, s);
    if (separate) {
      for (int k = 4; k <= 6; ++k) at1(v, k) = at1(saved.par, o + k);
      // The second triangle of the entry: for e = 3 the offset is 30 and the variances are at 31,
      // 33 and 36.
      var = variances(saved, 12 * (e - 1) + 6);
      if (!positive(var)) not_positive(name, " (cor) ", s, e, var, nullptr);
      klib::write_rec(os, "(1X,A8,I4,6F10.4,3F9.3)",
                      {name, i, v[0], v[1], v[2], v[3], v[4], v[5], std::sqrt(var[0]), std::sqrt(var[1]),
                       std::sqrt(var[2])});
      continue;
    }
    // Every other mode writes the global record.
    std::array<double, 3> sig{};
    // Without a velocity slot its adjustments and sigmas print as zeros.
    if (vel) {
      for (int k = 4; k <= 6; ++k) at1(v, k) = at1(saved.par, o + k);
      var = variances(saved, 12 * (e - 1) + 6);
      if (!positive(var)) not_positive(name, " (vel) ", s, e, var, &v[3]);
      for (int k = 0; k < 3; ++k) sig[static_cast<std::size_t>(k)] = std::sqrt(var[static_cast<std::size_t>(k)]) * 1000.0;
    }
    klib::write_rec(os, "(1X,A8,I4,3F10.4,6F9.2)",
                    {name, i, v[0], v[1], v[2], v[3], v[4], v[5], sig[0], sig[1], sig[2]});
  }
  if (t.addp.n_post <= 0 || separate) return;
  const int nsite = t.glbp.nsite(), nq = t.quake.n_entry;
  for (int k = 1; k <= t.postsei.n_entry; ++k) {
    // Postseismic slots come three to an entry after six for each site and earthquake entry: 10
    // sites, 2 earthquake entries and k = 3 give slot 79.
    if (lv.slot(6 * (nsite + nq) + 3 * (k - 1) + 1) <= 0) continue;
    const int ps = nsite + nq + k;
    const int e = lv.eff(ps);
    if (e <= 0) continue;
    const int o = 6 * (e - 1);
    const auto var = variances(saved, 12 * (e - 1));
    const std::string name = at1(t.scode.name, ps);
    if (!positive(var)) not_positive(name, " (cor) ", ps, 0, var, nullptr);
    klib::write_rec(os, "(1X,A8,I4,3F10.4,6F9.2)",
                    {name, i, at1(saved.par, o + 1), at1(saved.par, o + 2), at1(saved.par, o + 3), 0.0, 0.0, 0.0,
                     std::sqrt(var[0]) * 1000.0, std::sqrt(var[1]) * 1000.0, std::sqrt(var[2]) * 1000.0});
  }
}

}  // namespace kord
