// Statistics block, frame-term rows, labels and the local velocity
// covariance of the report.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "kord/output/report.hpp"
#include "tests/kord/output/output_fixture.hpp"

namespace {

using kordtest::output_run;

// Builds the tables from the run and returns the text of the statistics block alone. The 2 comes
// back as the number of quasi-observation files, and 2008.5 as the epoch after the scatter when
// constraint results are passed.
std::string stats(kord::Run& run, const kord::ConstraintResults& cr = {}) {
  std::ostringstream os;
  kord::OutputTables t = kord::output_tables(run);
  kord::wrt_pt2(t, os, 2, 2008.5, cr);
  return os.str();
}

TEST(Statistics, BlockAndRmsWithoutFreedom) {
  auto run = output_run();
  // 40 observations, 34 parameters, no constraints: f = 0 + 6 - 0.
  const std::string s = stats(*run);
  // The whole block is compared, so a changed width, line order or blank line fails here.
  EXPECT_EQ(s,
            "  quasi-observation file:             2\n"
            "  total sites from data file:             3\n"
            "  unused sites:             0\n"
            "  healthy sites:             3\n"
            "  total observation number:            40\n"
            "  total estimate parameters:            34\n"
            "  Chi-squares:     25.000000000000000     \n"
            "  constraints reduced parameter dimension:     0.0000000000000000     \n"
            "  perturbation increased parameter dimension:     0.0000000000000000     \n"
            "  number of freedom:       40 -   34.000 -    0.000 =       6.000\n"
            "  normalized rms:     2.0412414523193152     \n"  // sqrt(25 / 6)
            "  solution model:  global filtering\n" +
                std::string(80, '=') + "\n\n");
  // Fewer observations than parameters: 99999.99.
  run->srms.nobs = 30;
  // 30 - 34 leaves -4 degrees of freedom, for which sqrt(chi2 / f) has no real value, so a fixed
  // number is printed.
  EXPECT_NE(stats(*run).find("  normalized rms:     99999.990000000005     \n"), std::string::npos);
  // Separate and backward modes.
  run->iomod(kord::io::soluti) = 2;
  EXPECT_NE(stats(*run).find("  solution model:  separate estim.\n"), std::string::npos);
  run->iomod(kord::io::soluti) = 3;
  // The newline right after the label is part of the match: mode 3 must leave the model name
  // blank.
  EXPECT_NE(stats(*run).find("  solution model:  \n"), std::string::npos);
}

TEST(Statistics, InternalConstraintSitesAndImplicitJumps) {
  auto run = output_run();
  run->inter_c.n_site = 3;
  run->inter_c.site[0] = 1;
  run->inter_c.site[1] = 2;
  run->inter_c.site[2] = 3;
  run->inter_c.n_eff = 3;
  // The order 2, 1, 3 differs from the site list above, so the names SITB, SITA, SITC can only
  // come out right if they follow eff_site.
  run->inter_c.eff_site[0] = 2;
  run->inter_c.eff_site[1] = 1;
  run->inter_c.eff_site[2] = 3;
  run->iomod(kord::io::net_adj) = 4;
  run->quake2.n_kept = 3;
  kord::FrameTerms ft;
  ft.applied = true;
  // The results hold a pointer to ft, which must therefore outlive this call; 1.25 is the scatter
  // printed in the block.
  const std::string s = stats(*run, kord::ConstraintResults{&ft, 1.25});
  EXPECT_NE(s.find("  internal constraint sites:     3\n  SITB      SITA      SITC    \n"
                   "  Generilized scatter    1.25000  2008.5000\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("   (not include           3  implicitly resolved episodic parameters)\n"), std::string::npos) << s;
  // The constraint-reduced dimension grows by the network parameter count.
  EXPECT_NE(s.find("  constraints reduced parameter dimension:     4.0000000000000000     \n"), std::string::npos) << s;
}

TEST(Labels, ModesAndNetworkFlags) {
  auto run = output_run();
  kord::setlbl(run->scode, run->addp, 3, "SITA", 8);
  // Labels are 24 characters wide: the site name from column 1, the parameter text from column 10.
  // Each call overwrites the labels of the one before, so they are checked straight after it.
  EXPECT_EQ(run->scode.label[0], "SITA     sem_e ampli(mm)");
  EXPECT_EQ(run->scode.label[5], "SITA     sem_u phas(deg)");
  kord::setlbl(run->scode, run->addp, 3, "SITA", 4);  // flags x, y, z, S
  // Network labels are packed in flag order: z is the third flag set and S the fourth, so S lands
  // in label[3] although its value is the last of the 14 frame terms.
  EXPECT_EQ(run->scode.label[2], "         UT1 (mas)      ");
  EXPECT_EQ(run->scode.label[3], "         sc dot (d-8/yr)");
  kord::setlbl(run->scode, run->addp, 3, "SITB", 6);
  EXPECT_EQ(run->scode.label[1], "SITB     local north(mm)");
}

// The frame-term rows: X-pole = -e2, Y-pole = -e1, UT1 = e3; mode 1 shows
// the flags among the first seven only.
TEST(FrameRows, ReorderedEarthOrientation) {
  auto run = output_run();
  std::array<double, 14> e{}, s{};
  for (int k = 0; k < 14; ++k) {
    // Each term gets its own value, so a row shows which one it took: X-pole prints -0.2 with
    // sigma 0.020, hence term 2 with its sign turned.
    e[static_cast<std::size_t>(k)] = 0.1 * (k + 1);
    s[static_cast<std::size_t>(k)] = 0.01 * (k + 1);
  }
  kord::OutputTables t = kord::output_tables(*run);
  std::ostringstream m1, m3;
  kord::out_cita(t, m1, 1, e, s);
  // The full comparison also proves that the S row is absent in mode 1.
  EXPECT_EQ(m1.str(),
            "   0          X-pole (mas)             0.00000     -0.20000     0.020         -0.20000\n"
            "   0          Y-pole (mas)             0.00000     -0.10000     0.010         -0.10000\n"
            "   0          UT1 (mas)                0.00000      0.30000     0.030          0.30000\n");
  kord::out_cita(t, m3, 3, e, s);
  EXPECT_NE(m3.str().find("   0          sc dot (d-8/yr)          0.00000      1.40000     0.140          1.40000\n"),
            std::string::npos)
      << m3.str();
}

// The local velocity covariance fills the block of the effective sites
// only, whatever the number of listed sites.
TEST(Geovcv, FillsTheEffectiveBlockOnly) {
  auto run = output_run();
  run->glbp.w[0] = 2000;  // listed sites beyond the 1650 rows of the table
  // Three effective sites with three components fill rows 1 to 9, so (10, 10) lies in the first
  // row that must stay untouched. The last element guards the far end, and -7 cannot be a computed
  // variance.
  const std::size_t past = klib::packed_index(10, 10);
  run->sltn.cov[past] = -7.0;
  run->sltn.cov.back() = -7.0;
  kord::OutputTables t = kord::output_tables(*run);
  kord::geovcv(t, 1);
  EXPECT_EQ(run->sltn.cov[past], -7.0);
  EXPECT_EQ(run->sltn.cov.back(), -7.0);
  // Element (1, 4): east of SITA with east of SITB, R_A P_AB R_B' (numpy).
  EXPECT_NEAR(run->sltn.cov[klib::packed_index(1, 4)], 6.29126595e-07, 1e-15);
  // Both tolerances are one unit in the last digit of the value quoted.
  EXPECT_NEAR(run->sltn.cov[klib::packed_index(1, 1)], 4.91103529e-06, 1e-14);
}

// A seasonal term of zero amplitude: sigmas 0, no NaN.
TEST(Seasonal, ZeroAmplitudeHasZeroSigmas) {
  auto run = output_run();
  // Parameters 25 and 26 are the pair behind SITA's east amplitude and phase. Error propagation
  // divides by the amplitude, so with both at zero it would give 0/0.
  klib::at1(run->snrm.x, 25) = 0.0;
  klib::at1(run->snrm.x, 26) = 0.0;
  std::ostringstream log, rep;
  kord::OutputTables t = kord::output_tables(*run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{&rep, nullptr, nullptr}, 2008.5, 2, kord::ConstraintResults{}, log);
  const std::string r = rep.str();
  EXPECT_EQ(r.find("nan"), std::string::npos);
  // The adjustment is final minus apriori: 0 - 1 = -1 here, and 0 - (-330) = 330 for the phase.
  EXPECT_NE(r.find("  25 SITA__an ann_e ampli(mm)          1.00000     -1.00000    0.0000          0.00000   1.000\n"),
            std::string::npos);
  EXPECT_NE(r.find("  26 SITA__an ann_e phas(deg)       -330.00000    330.00000    0.0000          0.00000   1.000\n"),
            std::string::npos);
}

}  // namespace
