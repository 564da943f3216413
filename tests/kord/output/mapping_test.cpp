// The mapping file of the hand-filled solution in its modes, against numpy
// (tests/kord/fixtures/output/expect.py).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kord/output/mapping.hpp"
#include "kord/output/report.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;

std::string fixture(const char* name) {
  return testsupport::slurp(testsupport::test_dir() / "kord/fixtures/output" / name);
}

// Runs the writers of a pass as the driver does and returns the mapping text.
std::string mapping(kord::Run& run, int sol_mode, int word, const kord::ConstraintResults& cr = {},
                    const std::array<double, 14>& est = {}, const std::array<double, 14>& sig = {}) {
  std::ostringstream log, map;
  run.iomod(kord::io::mapping) = word;
  run.iomod(kord::io::soluti) = sol_mode;
  kord::OutputTables t = kord::output_tables(run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{}, 2008.5, 2, cr, log);
  kord::wrt_map(t, map, sol_mode, 1, 2008.5, est, sig, cr, log);
  return map.str();
}

// The covariance values are the last printed digit of a 9-digit mantissa:
// numpy and the writer may round a value that lies on a half differently.
// Lines are compared word by word; numbers within one unit of the ninth
// significant digit count as equal.
void expect_same_numbers(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  int line = 0;
  while (std::getline(a, la)) {
    ++line;
    ASSERT_TRUE(std::getline(b, lb)) << "line " << line << " missing";
    if (la == lb) continue;
    std::istringstream wa(la), wb(lb);
    std::string x, y;
    while (wa >> x) {
      ASSERT_TRUE(wb >> y) << "line " << line;
      if (x == y) continue;
      const double u = std::stod(x), v = std::stod(y);
      EXPECT_LE(std::fabs(u - v), 1.01e-8 * std::fabs(u)) << "line " << line << ": " << x << " vs " << y;
    }
  }
  EXPECT_FALSE(std::getline(b, lb)) << "extra line: " << lb;
}

// Global mode with "2v": velocity rows of the sites and of the coseismic rate
// entry, then the covariance of all twelve velocity components (the rate
// entry's block and its cross terms from the state covariance).
TEST(Mapping, GlobalWithCovariance) {
  auto run = output_run();
  expect_same_numbers(fixture("map_global.txt"), mapping(*run, 1, 4));
}

// Word 1: the velocity rows only.
TEST(Mapping, GlobalRowsOnly) {
  auto run = output_run();
  const std::string m = mapping(*run, 1, 1);
  const std::string g = fixture("map_global.txt");
  EXPECT_EQ(m, g.substr(0, g.find(" Full covariance")));
}

// Backward mode with word 2: only the covariance header and the values of
// the three sites.
TEST(Mapping, BackwardWritesOnlyTheCovariance) {
  auto run = output_run();
  const std::string m = mapping(*run, 3, 2);
  ASSERT_EQ(m.rfind(" Full covariance matrix for velocities [m/yr]**2\n", 0), 0u);
  const std::string g = fixture("map_global.txt");
  // The first 9 rows (1 + 2 + ... + 9 values, 6 to a line) are those of the global file.
  const auto start = g.find(" Full covariance");
  std::istringstream in(g.substr(start));
  std::string want, l;
  for (int k = 0; k < 1 + 6 + 3 * 2 && std::getline(in, l); ++k) want += l + "\n";
  expect_same_numbers(want, m);
}

// Separate mode, word "v": pass line, frame lines, time-series rows with the
// apriori local velocity times the time since the reference epoch; SITC's
// positions are not estimated: sigmas and correlations 0.
TEST(Mapping, SeparateBlock) {
  auto run = output_run();
  run->subf.line = {"sub1.qob  1.0   "};
  const std::string m = mapping(*run, 2, 3);
  std::istringstream in(m);
  std::string l;
  std::getline(in, l);
  EXPECT_EQ(l, "* file=sub1.qob  1.0   chi(n):      0.625000");
  std::getline(in, l);
  // tota_PMU: state value plus the apriori value; x, y, z are set, no translation.
  EXPECT_EQ(l.substr(0, 11), "* 2008.5000");
  EXPECT_EQ(l.substr(l.size() - 8), "tota_PMU");
  std::getline(in, l);
  EXPECT_EQ(l.substr(l.size() - 8), "diff_PMU");
  std::getline(in, l);
  EXPECT_EQ(l, "*   time       E        N        Se       Sn      Ren      U        Su      Reu     Rnu     site");
  std::string rows;
  while (std::getline(in, l)) rows += l + "\n";
  EXPECT_SAME_TEXT(fixture("map_series.txt"), rows);
}

// Frame lines without internal constraints: each set flag's own parameter,
// an unset flag's pair 0, 0 (flags y, x-translation, z-translation, scale).
TEST(Mapping, FrameLinesFollowTheFlags) {
  auto run = output_run();
  run->addp.flag = {};
  run->addp.flag[1] = run->addp.flag[3] = run->addp.flag[5] = run->addp.flag[6] = 1;
  std::ostringstream os;
  kord::OutputTables t = kord::output_tables(*run);
  kord::out_cita_map(t, os, 1, {}, {}, 2008.5, kord::ConstraintResults{});
  // Parameters 31 to 34: x_i = 0.3 s_i cos(2.1 i), s = 1 for 31-33, 0.01 for
  // 34; sigmas sqrt(P(i, i)) from numpy.
  const double x31 = 0.3 * std::cos(2.1 * 31), x32 = 0.3 * std::cos(2.1 * 32), x33 = 0.3 * std::cos(2.1 * 33),
               x34 = 0.003 * std::cos(2.1 * 34);
  auto sg = [&](int p) { return std::sqrt(run->snrm.cov[klib::packed_index(p, p)]); };
  std::string want;
  char buf[256];
  std::snprintf(buf, sizeof buf, "* 2008.5000%15.5f%8.4f%15.5f%8.4f%15.5f%8.4f  tota_PMU\n", 0.0, 0.0, x31 + 388.0, sg(31), 0.0, 0.0);
  want += buf;
  std::snprintf(buf, sizeof buf, "* 2008.5000%15.5f%8.4f%15.5f%8.4f%15.5f%8.4f  diff_PMU\n", 0.0, 0.0, x31, sg(31), 0.0, 0.0);
  want += buf;
  std::snprintf(buf, sizeof buf, "* 2008.5000%10.5f%8.4f%10.5f%8.4f%10.5f%8.4f  geocenter\n", x32, sg(32), 0.0, 0.0, x33, sg(33));
  want += buf;
  std::snprintf(buf, sizeof buf, "* 2008.5000%10.5f%8.4f  scale\n", x34, sg(34));
  want += buf;
  EXPECT_EQ(os.str(), want);
}

// With internal constraints: the reordered Earth-orientation terms, then
// "geocenter" for six set flags or "geoc+scal" for seven.
TEST(Mapping, FrameLinesOfInternalConstraints) {
  auto run = output_run();
  run->addp.flag = {};
  for (int f = 0; f < 7; ++f) run->addp.flag[static_cast<std::size_t>(f)] = 1;
  kord::FrameTerms ft;
  ft.applied = true;
  for (int k = 0; k < 14; ++k) {
    ft.est[static_cast<std::size_t>(k)] = 0.1 * (k + 1);
    ft.sig[static_cast<std::size_t>(k)] = 0.01 * (k + 1);
  }
  std::ostringstream os;
  kord::OutputTables t = kord::output_tables(*run);
  kord::out_cita_map(t, os, 1, ft.est, ft.sig, 2000.0, kord::ConstraintResults{&ft, 0.0});
  EXPECT_EQ(os.str(),
            "* 2000.0000      141.80000  0.0200      387.90000  0.0100  -351803.70000  0.0300  tota_PMU\n"
            "* 2000.0000       -0.20000  0.0200       -0.10000  0.0100        0.30000  0.0300  diff_PMU\n"
            "* 2000.0000   0.40000  0.0400   0.50000  0.0500   0.60000  0.0600   0.70000  0.0700  geoc+scal\n");
}

}  // namespace

namespace {

// A site whose velocity is not estimated has no velocity sigma: its local
// block holds only the writers' placeholder variance (1e-10, rotated), which
// used to print as 0.010 mm/yr.
TEST(Mapping, UnestimatedVelocityHasNoSigma) {
  auto run = output_run();
  const int s = klib::at1(run->live.eff_site, 1);
  for (int c = 4; c <= 6; ++c) run->live.site_slot(s, c) = 0;
  const std::string m = mapping(*run, 1, 1);
  std::istringstream is(m);
  std::string line;
  bool seen = false;
  while (std::getline(is, line)) {
    if (line.empty() || line[0] == '*' || line.find(klib::at1(run->scode.name, s)) == std::string::npos) continue;
    std::istringstream w(line);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    ASSERT_GE(words.size(), 12u) << line;
    EXPECT_EQ(0.0, std::stod(words[4])) << line;  // Se
    EXPECT_EQ(0.0, std::stod(words[5])) << line;  // Sn
    EXPECT_EQ(0.0, std::stod(words[8])) << line;  // Su
    seen = true;
    break;
  }
  EXPECT_TRUE(seen) << m;
}

}  // namespace
