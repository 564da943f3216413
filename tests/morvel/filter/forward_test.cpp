// The forward filter of a job against the batch solution of the same data:
// one site's x, y, z coordinates observed by three files, two of them at one
// epoch (no propagation between them), the third a year later (identity
// transition, no noise).
#include "morvel/filter/forward.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

constexpr std::array<double, 3> kApr = {-1289481.98, -4701862.46, 4100986.88};
// A sigma of 5 mm. write_file spells the same number out as text, so the two must be changed
// together.
constexpr double kVar = 2.5000000000000001e-05;

void write_file(const std::filesystem::path& p, double epoch, const std::array<double, 3>& xyz) {
  std::ofstream os(p);
  // The epoch is written before the precision is raised; the default six digits are enough for
  // 2004.5 and 2005.5, but would cut an epoch with more decimals.
  os << "year:     " << epoch << "\n    1    0                    {network site number\n ABCD_GPS\n";
  os << "   33    1    0               {obs. type, number\n";
  os.precision(17);
  os << "   " << xyz[0] << "  " << xyz[1] << "  " << xyz[2] << "  ABCD_GPS\n";
  // The covariance is written with Fortran D exponents, as fixed strings because a C++ stream
  // prints an E exponent.
  const std::string z = "  0.0000000000000000D+00", v = "  2.5000000000000001D-05";
  // Each row starts with its number and ends on the diagonal, so the three rows hold 1, 2 and 3
  // values.
  os << "   1." << v << "\n   2." << z << v << "\n   3." << z << z << v << "\n";
}

TEST(ForwardFilt, MatchesTheBatchSolution) {
  std::string stem = "morvel-forward-";
  stem += std::to_string(::getpid());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / stem;
  std::filesystem::create_directories(dir);
  // The offsets are a few millimetres and differ between files, so the residuals and the
  // chi-square are not zero.
  const std::vector<std::array<double, 3>> obs = {
      {kApr[0] + 0.004, kApr[1] - 0.002, kApr[2] + 0.001},
      {kApr[0] + 0.006, kApr[1] - 0.004, kApr[2] + 0.003},
      {kApr[0] - 0.001, kApr[1] + 0.002, kApr[2] + 0.005},
  };
  const double epochs[] = {2004.5, 2004.5, 2005.5};

  morvel::Run run;
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  run.scode(1) = 2000.0;
  morvel::Banks& b = run.banks;
  b.sites = testsupport::hand_sites({"ABCD_GPS"});
  for (int m = 1; m <= 3; ++m) morvel::site_value(b.sites.xyz, b.sites.room, m, 1) = kApr[static_cast<std::size_t>(m - 1)];
  b.sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  b.params = testsupport::hand_params({{"ABCD_GPS_coor__x", 1}, {"ABCD_GPS_coor__y", 2}, {"ABCD_GPS_coor__z", 3}});
  for (int k = 0; k < 3; ++k) b.params.apr[static_cast<std::size_t>(k)] = kApr[static_cast<std::size_t>(k)];
  testsupport::hand_site_counts(run, 1, 3);
  b.active.param = {1, 2, 3};
  b.active.index = {1, 2, 3};
  b.active.touched = {0, 0, 0};
  b.active.perturbed = {0, 0, 0};
  // The state holds full coordinates, not corrections, and starts at the a-priori values. The
  // checks below therefore subtract kApr before they compare.
  b.active.x = {kApr[0], kApr[1], kApr[2]};
  // Packed unit matrix: a prior sigma of 1 m per coordinate and no correlation. It is the 1.0 in
  // the batch weight w below.
  b.active.cov = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
  for (int k = 0; k < 3; ++k) {
    std::string leaf = "f";
    leaf += std::to_string(k);
    leaf += ".qob";
    const std::string name = (dir / leaf).string();
    write_file(name, epochs[k], obs[static_cast<std::size_t>(k)]);
    // The type and epoch given here match the ones in the file just written.
    testsupport::hand_qob_file(b.qob, name, 33, epochs[k]);
  }
  run.glbp(morvel::gp::files) = 3;

  std::ostringstream out;
  double t = 0.0;
  try {
    t = morvel::forward_filt(run, 1, 3, out);
  } catch (const klib::Stop& s) {
    std::filesystem::remove_all(dir);
    FAIL() << s.message << "\n" << out.str();
  }
  std::filesystem::remove_all(dir);

  // The filter returns the epoch it ends on, here that of the third file.
  EXPECT_NEAR(t, 2005.5, 1e-9);
  EXPECT_EQ(run.categ(morvel::cat::effective), 9);
  // Batch: prior weight 1, three observations of weight 1/kVar per component.
  const double w = 1.0 + 3.0 / kVar;
  double chi = 0.0;
  // The components are uncorrelated, so each is solved as a weighted mean of its own. For x, w =
  // 120001 and sum = 0.009 / 2.5e-5 = 360, which gives dx = 0.00299998 m: the plain mean of 3 mm,
  // drawn very slightly towards the prior.
  for (int m = 0; m < 3; ++m) {
    double sum = 0.0;
    for (const auto& o : obs) sum += (o[static_cast<std::size_t>(m)] - kApr[static_cast<std::size_t>(m)]) / kVar;
    const double dx = sum / w;
    EXPECT_NEAR(b.active.x[static_cast<std::size_t>(m)] - kApr[static_cast<std::size_t>(m)], dx, 1e-9) << m;
    // The prior's share of the chi-square, with weight 1; the loop below adds the nine weighted
    // residuals.
    chi += dx * dx;
    for (const auto& o : obs) {
      const double r = o[static_cast<std::size_t>(m)] - kApr[static_cast<std::size_t>(m)] - dx;
      chi += r * r / kVar;
    }
  }
  // Positions of the variances in the packed lower triangle of a 3 x 3 matrix.
  const std::array<int, 3> diag = {0, 2, 5};
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(b.active.cov[static_cast<std::size_t>(diag[static_cast<std::size_t>(m)])], 1.0 / w, 1e-15);
  EXPECT_NEAR(b.active.cov[1], 0.0, 1e-15);
  // Residuals of a few millimetres on coordinates of 4e6 m carry about 1e-7
  // of relative rounding.
  EXPECT_NEAR(run.srms.chi2, chi, 1e-6 * chi);
  // One chi-square line per file.
  const std::string text = out.str();
  std::size_t lines = 0;
  // Each search starts one character after the last hit, so every occurrence is counted once and
  // the loop ends at npos.
  for (std::size_t p = text.find(" d(chi) and sum(chi) = "); p != std::string::npos; p = text.find(" d(chi) and sum(chi) = ", p + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_NE(text.find("   Process sub-file <<< "), std::string::npos);
}

}  // namespace
