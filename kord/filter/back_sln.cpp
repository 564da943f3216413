#include "kord/filter/back_sln.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kord/filter/carry.hpp"
#include "kord/filter/gsln.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "lib/cholesky.hpp"
#include "lib/index.hpp"
#include "lib/kalman.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::at1;

namespace {

void rewind(std::iostream& unit) {
  unit.clear();
  unit.seekg(0);
  unit.seekp(0);
}

// Stops when a scratch file could not take what was written to it.
void check_written(const std::iostream& unit, const std::string& what) {
  if (!unit.good()) klib::stop(" cannot write " + what + " (is the disk full?)");
}

// Reads slot `slot` of the forward solutions into x and the packed p.
void read_forward(SmoothFile& sm, int slot, std::span<double> x, std::span<double> p) {
  sm.s.clear();
  sm.s.seekg(static_cast<std::streamoff>(slot) * sm.slot_size);
  int r = 0, c = 0;
  klib::dsk_tool(sm.s, r, c, x, 2, 0, 0);
  klib::dsk_tool(sm.s, r, c, p, 2, 1, 0);
  if (r != sm.n) klib::stop(" the file of forward solutions holds a matrix of order " + std::to_string(r));
}

}  // namespace

void smo_sln(int n, std::span<double> x_f, std::span<double> x_b, std::span<double> p_f, std::span<double> p_b,
             std::span<double> work1, std::span<double> work2, std::iostream& unit, int mode, std::span<double> x_0,
             std::span<double> p_0) {
  const std::size_t np = klib::packed_size(n);
  const auto un = static_cast<std::size_t>(n);
  if (mode == 2) {
    // The stored smoothed solution less the forward one, column by column.
    rewind(unit);
    int r = 0, c = 0;
    klib::dsk_tool(unit, r, c, work2, 2, 0, 0);
    klib::dsk_tool(unit, r, c, work1, 2, 1, 0);
    if (r != n) klib::stop(" smo_sln has trouble!");
    for (std::size_t i = 0; i < un; ++i) x_f[i] = work2[i] - x_f[i];
    for (std::size_t k = 0; k < np; ++k) p_f[k] -= work1[k];
    return;
  }
  // x_b and P_b kept on the unit; x_b - x_f and P_f + P_b in their place.
  rewind(unit);
  klib::write_scratch_record(unit, x_b.first(un));
  for (int j = 1; j <= n; ++j) klib::write_scratch_record(unit, p_b.subspan(klib::packed_index(1, j), static_cast<std::size_t>(j)));
  klib::flush_scratch(unit);
  check_written(unit, "the backward solution to the scratch matrix file");
  for (std::size_t i = 0; i < un; ++i) x_b[i] -= x_f[i];
  for (std::size_t k = 0; k < np; ++k) p_b[k] += p_f[k];
  // (P_f + P_b)^-1.
  int ierr = 0;
  klib::cholsk(p_b.first(np), {}, 1, n, ierr);
  if (ierr != 0) klib::stop(" smo_sln has trouble!");
  // w = (P_f + P_b)^-1 (x_b - x_f); x_f + P_f w.
  std::span<double> w = work1.first(un);
  klib::axb_s(n, n, 1, p_b, x_b, w, klib::kAxbSPackedA, 0);
  klib::laxb_s(n, n, 1, p_f, w, x_f, klib::kAxbSPackedA, 0, 1);
  // P_f - P_f (P_f + P_b)^-1 P_f through the unit; P_b read back.
  klib::atwa_dsk(n, p_f, p_b, work1.first(un), work2.first(un), 2, 2, unit, 1);
  check_written(unit, "the products of the smoother to the scratch matrix file");
  // x_b read back.
  rewind(unit);
  klib::read_scratch_record(unit, x_b.first(un));
  if (p_0.empty()) return;

  // The backward prior's information taken out of the combination P_c, x_c:
  // with D = P_0 - P_c (positive definite: P_c^-1 holds P_0^-1 and more),
  // (P_c^-1 - P_0^-1)^-1 = P_c + P_c D^-1 P_c and the state
  // x_c + P_c D^-1 (x_c - x_0). x_0 and P_0 kept on the unit, P_0 read back.
  rewind(unit);
  klib::write_scratch_record(unit, x_0.first(un));
  for (int j = 1; j <= n; ++j) klib::write_scratch_record(unit, p_0.subspan(klib::packed_index(1, j), static_cast<std::size_t>(j)));
  klib::flush_scratch(unit);
  check_written(unit, "the backward prior to the scratch matrix file");
  for (std::size_t k = 0; k < np; ++k) p_0[k] -= p_f[k];
  klib::cholsk(p_0.first(np), {}, 1, n, ierr);
  if (ierr != 0) klib::stop(" smo_sln has trouble!");
  std::span<double> d = work2.first(un);
  for (std::size_t i = 0; i < un; ++i) d[i] = x_f[i] - x_0[i];
  klib::axb_s(n, n, 1, p_0, d, w, klib::kAxbSPackedA, 0);
  klib::laxb_s(n, n, 1, p_f, w, x_f, klib::kAxbSPackedA, 0, 1);
  klib::atwa_dsk(n, p_f, p_0, work1.first(un), work2.first(un), 1, 2, unit, 1);
  check_written(unit, "the products of the smoother to the scratch matrix file");
}

void save_apriori_covariance(Run& run) {
  int n = std::max(run.live.n_live, 0), m = n;
  klib::dsk_tool(run.scratch.s, n, m, std::span<double>(run.snrm.cov.data(), klib::packed_size(n)), 1, 1, 1);
  check_written(run.scratch.s, "the apriori covariance to the scratch matrix file");
}

void back_sln(Run& run, int pass, std::ostream& out, const SmoothedObserver& observe) {
  auto& lv = run.live;
  auto& sm = run.smooth;
  const int n = lv.n_live;
  const std::size_t np = klib::packed_size(n);
  StateTables st = state_tables(run, out);
  const GslnTables gt = gsln_tables(run, out);
  if (!sm.is_open() || sm.n != n) klib::stop(" the smoother has no forward solutions of this pass");

  // The apriori covariance, and the state values of the solution.
  {
    int r = 0, c = 0;
    klib::dsk_tool(run.scratch.s, r, c, std::span<double>(run.snrm.cov.data(), np), 2, 1, 1);
    if (r != n) klib::stop(" the scratch matrix file holds no apriori covariance of order " + std::to_string(n));
  }
  from_adjust(st, sm.dt_adjust);
  for (int m = n - run.addp.n_net + 1; m <= n; ++m) at1(run.snrm.x, m) = 0.0;
  run.sltn.chi2 = 0.0;

  std::vector<double> x_f(static_cast<std::size_t>(n)), p_f(np), work1(np), work2(np);
  std::span<double> x_b(run.snrm.x.data(), static_cast<std::size_t>(n));
  std::span<double> p_b(run.snrm.cov.data(), np);
  auto& unit = run.scratch.s;
  auto& screen = run.files.screen;
  const double mm = 1000.0;

  // The sites a saved prediction does not hold yet, carried back to its
  // epoch from where the forward filter first met them.
  ForwardCarry carry(sm.first_slot);
  // The sweep's own prior, carried back with it, taken out once.
  SweepPrior prior;
  prior.start(n, x_b, p_b);
  auto combine = [&](int i, int slot, const std::string& name, double dt) {
    // The smoothed solution, stored at the start of the scratch file.
    read_forward(sm, slot, x_f, p_f);
    carry.start(run, slot, x_f);
    carry.apply(slot, n, x_f, p_f, false);
    {
      // What the sweep adds to a carried site's position after the data
      // (the process noise, the listed jumps) is out of both its solution
      // and its prior while they are combined.
      const std::vector<double> kept = carry.take_added(slot, p_b);
      const std::vector<double> kept_prior = carry.take_added(slot, prior.cov());
      smo_sln(n, x_f, x_b, p_f, p_b, work1, work2, unit, 1, prior.x(), prior.cov());
      carry.put_back(slot, p_b, &kept);
      carry.put_back(slot, prior.cov(), &kept_prior);
    }
    carry.put_back(slot, p_f, nullptr);
    rewind(unit);
    int one = 1, nn = n, n2 = n;
    klib::dsk_tool(unit, one, nn, x_f, 1, 0, 1);
    nn = n;
    klib::dsk_tool(unit, nn, n2, p_f, 1, 1, 0);
    check_written(unit, "the smoothed solution to the scratch matrix file");
    if (observe) observe(i, x_f, p_f);

    // The screening lines of the smoothed solution: per site its local
    // position and velocity adjustments and velocity sigmas.
    std::ostringstream lines;
    if (screen.is_open()) {
      klib::write_rec(lines, "(2x,i3,a11,2x,a)", {i, " backfile: ", name});
      for (int k = 1; k <= lv.n_eff; ++k) {
        const int s = at1(lv.eff_site, k);
        const int ip = lv.site_slot(s, 1), iv = lv.site_slot(s, 4);
        if (ip <= 0 && iv <= 0) continue;
        std::array<double, 3> pos{}, vel{}, sig{};
        if (ip > 0) {
          const std::array<double, 3> apr{at1(run.sited.x, s) + dt * at1(run.sited.vx, s),
                                          at1(run.sited.y, s) + dt * at1(run.sited.vy, s),
                                          at1(run.sited.z, s) + dt * at1(run.sited.vz, s)};
          for (int c = 0; c < 3; ++c) pos[c] = x_f[static_cast<std::size_t>(ip - 1 + c)] - apr[c];
          pos = local_values(run.pjac, s, pos);
        }
        if (iv > 0) {
          const std::array<double, 3> apr{at1(run.sited.vx, s), at1(run.sited.vy, s), at1(run.sited.vz, s)};
          std::array<double, 6> c6{};
          for (int c = 0; c < 3; ++c) vel[c] = (x_f[static_cast<std::size_t>(iv - 1 + c)] - apr[c]) * mm;
          for (int b = 1; b <= 3; ++b)
            for (int a = 1; a <= b; ++a)
              c6[static_cast<std::size_t>(a - 1 + b * (b - 1) / 2)] = p_f[klib::packed_index(iv + a - 1, iv + b - 1)];
          vel = local_values(run.pjac, s, vel);
          c6 = local_block(run.pjac, s, c6);
          sig = {std::sqrt(std::abs(c6[0])) * mm, std::sqrt(std::abs(c6[2])) * mm, std::sqrt(std::abs(c6[5])) * mm};
        }
        std::string nm = at1(run.scode.name, s);
        nm.resize(8, ' ');
        klib::write_rec(lines, "(1X,A8,I3,3F10.4,6F9.2)",
                        {nm, i, pos[0], pos[1], pos[2], vel[0], vel[1], vel[2], sig[0], sig[1], sig[2]});
      }
    }

    // The smoothed solution against the forward one.
    read_forward(sm, slot, x_f, p_f);
    carry.apply(slot, n, x_f, p_f, true);
    smo_sln(n, x_f, x_b, p_f, p_b, work1, work2, unit, 2);
    chk_s_cmp(gt, x_f, p_f, 6.0, 0);
    if (screen.is_open()) screen.s << lines.str();
  };
  smoother_sweep(run, pass, combine, carry, prior, out);
}

}  // namespace kord
