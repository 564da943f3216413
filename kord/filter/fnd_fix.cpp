/*
 * Turns tight apriori limits in the drive file into removed state parameters. The first pass only
 * zeroes the slots of the matched sites; the second closes the gaps, so that indices stay
 * contiguous and the counts agree with them.
 */
#include "kord/filter/fnd_fix.hpp"

#include <array>
#include <iostream>
#include <string>

#include "kord/filter/apr_select.hpp"
#include "lib/drive.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace kord {

void fnd_fix(Run& run, int& npar) {
  if (!run.files.drive) return;
  klib::DriveFile& df = *run.files.drive;
  auto& live = run.live;
  const int nsite = run.glbp.nsite();
  constexpr double fixed = 1e-5;
  std::string value;
  klib::getcmd(df, "end", value, 2);
  int touched = 0;
  for (int line = 0; line < 1000; ++line) {
    if (klib::getcmd(df, "apr_value", value, 3) <= 0) break;
    std::string sel;
    int iend = 0;
    if (klib::lift_arg1(value, sel, 1, iend) <= 0) continue;
    const std::string rest = iend > 0 ? value.substr(static_cast<std::size_t>(iend)) : std::string();
    std::array<double, 6> v{};
    // Four or more numeric values leave the line without effect here, however small they are.
    if (chk_apr(rest, 6, fixed, v) >= 4) continue;
    const bool pos = v[0] <= fixed && v[1] <= fixed && v[2] <= fixed;
    const bool vel = v[3] <= fixed && v[4] <= fixed && v[5] <= fixed;
    if (!pos && !vel) continue;
    for (int s : apr_sites(listed_sites(run), sel)) {
      for (int c = 1; c <= 3; ++c) {
        if (pos) live.site_slot(s, c) = 0;
        if (vel) live.site_slot(s, c + 3) = 0;
      }
      ++touched;
    }
  }
  if (touched > 0) {
    int q = 0;
    // Kept slots are renumbered in table order: 0, 0, 0, 4, 5, 6 becomes 0, 0, 0, 1, 2, 3.
    for (int k = 1; k <= 6 * nsite; ++k)
      if (live.slot(k) > 0) live.slot(k) = ++q;
    const int old_live = live.n_live;
    const int new_live = q + run.addp.n_cosei + run.addp.n_post + 3 * run.phsc1.n_group +
                         6 * run.seasonal.n_group + run.addp.n_net;
    klib::write_free(std::cout, {" effective parameters have been reset from", old_live, " to", new_live});
    // Must be taken before n_site_par is overwritten below; with 6 site parameters cut to 3, d is
    // 3 and a later index 7 becomes 4.
    const int d = live.n_site_par - q;
    // Every later region moves down, the network slots included (they lie
    // up to 14 slots after the last listed parameter, beyond npar).
    for (int k = 6 * nsite + 1; k <= static_cast<int>(live.idx.size()); ++k)
      if (live.slot(k) > 0) live.slot(k) -= d;
    live.n_site_par = q;
    live.n_live = new_live;
    npar -= d;
  }
  df.rewind();
}

}  // namespace kord
