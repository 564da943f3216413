// End-to-end runs of the resolution modes on the bundled example network,
// checked by hand: where a parameter's only constraint is its own apriori
// weight 1/s^2 (no link or assign touches it), R(i, i) = P(i, i)/s^2, so the
// reso column equals 1 - (sigma/s)^2 with the sigma printed beside it, and
// the same holds for the local rows of an isotropic apriori block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;


// The example's drive file with the resolution mode given, the network terms
// cut to x, y, z and (no_commands) without the command section, so that no
// link or assign weight reaches the sites.
std::string drive_text(const std::string& resolu, bool no_commands, const std::string& filtering) {
  const std::string drive = testsupport::slurp(testsupport::test_dir() / "../examples/kord/kord.drv");
  std::string out;
  for (const auto& l : lines_of(drive)) {
    if (no_commands && l.rfind("* command section", 0) == 0) break;
    if (l.rfind(" resolu:", 0) == 0) out += " resolu: " + resolu + "\n";
    else if (no_commands && l.rfind(" net_adj:", 0) == 0) out += " net_adj: xyz\n";
    else if (l.rfind(" filtering:", 0) == 0) out += " filtering: " + filtering + "\n";
    else out += l + "\n";
  }
  return out;
}

testsupport::RunResult run_example(ProgramRun& run, const std::string& resolu, bool no_commands,
                                   const std::string& filtering = "forward") {
  // Every input of the example (its drive file is written below).
  for (const auto& f : testsupport::example_files("kord"))
    if (f != "kord.drv") run.copy_in(testsupport::example_dir("kord") / f);
  run.write_file("kord.drv", drive_text(resolu, no_commands, filtering));
  return run.run("kord", {"kord.drv"});
}

double field(const std::string& line, std::size_t from, std::size_t width) {
  return std::strtod(line.substr(from, width).c_str(), nullptr);
}

// Apriori sigma of a report row by its label (in the row's unit), 0 for rows
// not checked: the positions and velocities of the sites (0.1 m, 10 mm/yr),
// the postseismic and phase-centre terms (10 mm), the frame terms (10 mas).
double apriori_sigma(const std::string& line) {
  const std::string label = line.substr(13, 16);
  for (const char* s : {" geoc x ( m)", " geoc y ( m)", " geoc z ( m)", " geod lat (dms)", " geod lon (dms)",
                        " height ( m)"})
    if (label.rfind(s, 0) == 0) return 0.1;
  for (const char* s : {" Vx (mm/year)", " Vy (mm/year)", " Vz (mm/year)", " Ve (mm/year)", " Vn (mm/year)",
                        " Vu (mm/year)", " geoc x (mm)", " geoc y (mm)", " geoc z (mm)", " local east (mm)",
                        " local north(mm)", " local up (mm)"})
    if (label.rfind(s, 0) == 0) return 10.0;
  return 0.0;
}

struct Checked {
  int rows = 0;
  double dim = 0.0;  // the sum of R(i, i) over the parameter rows and the frame terms
};

Checked check_reso_columns(const std::string& report) {
  Checked c;
  bool table = false;
  for (const auto& l : lines_of(report)) {
    if (l.find("site     parameter") != std::string::npos) table = true;
    if (!table || l.size() < 94) {
      // The frame terms: no reso column; R = (sigma / 10 mas)^2.
      if (table && l.size() >= 69 && l.substr(5, 8) == "        " &&
          (l.find(" X-pole (mas)") != std::string::npos || l.find(" Y-pole (mas)") != std::string::npos ||
           l.find(" UT1 (mas)") != std::string::npos) &&
          std::atoi(l.substr(0, 4).c_str()) > 0) {
        const double s = field(l, 60, 9) / 10.0;
        c.dim += s * s;
      }
      continue;
    }
    const double reso = field(l, 87, 7);
    if (std::atoi(l.substr(0, 4).c_str()) > 0) c.dim += 1.0 - reso;  // a row with a state index
    const double s_apr = apriori_sigma(l);
    if (s_apr == 0.0) continue;
    const double r = field(l, 60, 9) / s_apr;
    // Within the rounding of the printed sigma (half a unit of its last
    // decimal) and of the reso column.
    const std::string sig = l.substr(60, 9);
    const double half = 0.5 * std::pow(10.0, -static_cast<double>(sig.size() - sig.find('.') - 1)) / s_apr;
    EXPECT_NEAR(reso, 1.0 - r * r, 2.0 * r * half + half * half + 0.0006) << l;
    ++c.rows;
  }
  return c;
}

double stdout_dimension(const std::string& out) {
  const std::string key = " constraint reduced dimension =";
  const auto p = out.find(key);
  if (p == std::string::npos) return -1.0;
  return std::strtod(out.c_str() + p + key.size(), nullptr);
}

TEST(KordResolution, ModeRFillsTheResoColumnsAndTheDimension) {
  ProgramRun run;
  const auto r = run_example(run, "r", true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  Calculate resolution matrix ...\n  constraint reduced dimension ="), std::string::npos);
  const Checked c = check_reso_columns(run.read_file("kord.out"));
  // Three sites (12 rows each), the postseismic (6) and phase-centre rows (3).
  EXPECT_EQ(c.rows, 45);
  // The printed dimension is the sum over every parameter of R(i, i) limited
  // to 0 .. 1; by hand from the rows, within their rounding.
  EXPECT_NEAR(stdout_dimension(r.out), c.dim, 0.03);
}

TEST(KordResolution, ModeAKeepsTheGivenDimension) {
  ProgramRun run;
  const auto r = run_example(run, "a 5.5", true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(stdout_dimension(r.out), 5.5);
  EXPECT_EQ(check_reso_columns(run.read_file("kord.out")).rows, 45);
}

TEST(KordResolution, ModesRunWithTheCommandSectionAfterEitherFilter) {
  for (const std::string mode : {"r", "a", "p"}) {
    for (const std::string filtering : {"forward", "backward"}) {
      ProgramRun run;
      const auto r = run_example(run, mode, false, filtering);
      EXPECT_EQ(r.status, 0) << mode << " " << filtering << "\n" << r.out;
      const std::string report = run.read_file("kord.out");
      EXPECT_EQ(r.out.find("Calculate resolution matrix") != std::string::npos, mode != "p") << mode;
      EXPECT_EQ(report.find(" perturbation dimension of") != std::string::npos, mode == "p") << mode;
    }
  }
}

TEST(KordResolution, ModePLeavesFullResolutionInTheColumns) {
  ProgramRun run;
  const auto r = run_example(run, "p", true);
  ASSERT_EQ(r.status, 0) << r.out;
  int rows = 0;
  for (const auto& l : lines_of(run.read_file("kord.out")))
    if (l.size() >= 94 && apriori_sigma(l) > 0.0) {
      EXPECT_EQ(l.substr(87, 7), "  1.000") << l;
      ++rows;
    }
  EXPECT_EQ(rows, 45);
  // The perturbation dimension: the filter's noise shares, positive.
  const std::string report = run.read_file("kord.out");
  const auto p = report.find("perturbation increased parameter dimension:");
  ASSERT_NE(p, std::string::npos);
  EXPECT_GT(std::strtod(report.c_str() + p + 44, nullptr), 0.0);
}

}  // namespace
