#pragma once
// A small run for the constraint steps after the filter: five listed sites on
// a sphere, all effective with six parameters each, a tridiagonal state
// covariance (correlation 0.2 between neighbouring parameters) and fixed
// adjustments. The same state is built by the numpy scripts that gave the
// expected values of these tests:
//   d(i) = 1e-4 (1 + 0.1 i) for positions, 1e-6 (1 + 0.1 i) for velocities,
//   P(i, i) = d(i), P(i, i+1) = 0.2 sqrt(d(i) d(i+1)),
//   x(i) = 1e-3 sin(1.7 i) for positions, 1e-4 cos(0.9 i) for velocities.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kord/constraints/assign.hpp"
#include "kord/constraints/command_section.hpp"
#include "kord/constraints/inter_cons.hpp"
#include "kord/constraints/iom_soln.hpp"
#include "kord/constraints/links.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/packed.hpp"

namespace cmd_test {

using testsupport::pk;

struct CmdFixture : obs_test::Fixture {
  kord::IomArray iom;
  std::ostringstream out, report;
  std::unique_ptr<kord::CmdTables> t;

  explicit CmdFixture(int nsite = 5, std::vector<std::string> drive = {}) {
    set_site(4, "DDDD0004", 10.0, -30.0, {0.005, 0.004, -0.01});
    set_site(5, "EEEE0005", 45.0, 10.0, {-0.003, 0.006, 0.002});
    run->glbp.w[0] = nsite;
    all_effective(nsite);
    const int n = run->live.n_live;
    auto d = [](int i) { return ((i - 1) % 6 < 3 ? 1e-4 : 1e-6) * (1 + 0.1 * i); };
    for (int i = 1; i <= n; ++i) {
      run->snrm.cov[pk(i, i)] = d(i);
      if (i < n) run->snrm.cov[pk(i, i + 1)] = 0.2 * std::sqrt(d(i) * d(i + 1));
      klib::at1(run->snrm.x, i) = (i - 1) % 6 < 3 ? 1e-3 * std::sin(1.7 * i) : 1e-4 * std::cos(0.9 * i);
    }
    run->cstr_w.w.assign(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
    run->iomod(kord::io::output) = 1;
    if (!drive.empty()) run->files.drive.emplace(std::move(drive));
    rebind();
  }
  void rebind() {
    t = std::make_unique<kord::CmdTables>(kord::cmd_tables(*run, iom, out));
    t->report = &report;
  }
  double x(int i) const { return klib::at1(run->snrm.x, i); }
  double p(int i, int j) const { return run->snrm.cov[pk(i, j)]; }
  int slot(int s, int c) const { return run->live.site_slot(s, c); }
  // Apriori plus adjustment of component c (1..6) of site s.
  double total(int s, int c) const {
    const auto& sd = run->sited;
    const double apr[6] = {klib::at1(sd.x, s), klib::at1(sd.y, s), klib::at1(sd.z, s),
                           klib::at1(sd.vx, s), klib::at1(sd.vy, s), klib::at1(sd.vz, s)};
    return apr[c - 1] + x(slot(s, c));
  }
  std::array<double, 3> adj3(int s, int base) const { return {x(slot(s, base)), x(slot(s, base + 1)), x(slot(s, base + 2))}; }
  std::array<double, 3> tot3(int s, int base) const { return {total(s, base), total(s, base + 1), total(s, base + 2)}; }
};

inline double dot3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace cmd_test
