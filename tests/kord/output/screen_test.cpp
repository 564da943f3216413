// The screening file records.
#include <gtest/gtest.h>

#include <sstream>

#include "kord/output/screen.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"

namespace {

struct ScreenFixture : obs_test::Fixture {
  kord::SavedBlocks saved;
  ScreenFixture() {
    // Site 1: position adjustments (m), velocity adjustments (mm/yr) and a
    // velocity covariance of 4e-6, 9e-6, 16e-6 (m/yr)^2 (sigmas 2, 3, 4 mm/yr).
    const double par[6] = {0.0012, -0.0034, 0.0056, 1.5, -2.5, 3.5};
    for (int k = 0; k < 6; ++k) saved.par[k] = par[k];
    saved.cov[6] = 4e-6;
    saved.cov[8] = 9e-6;
    saved.cov[11] = 16e-6;
    // Sites 2 and 3 the same block shifted.
    for (int e = 1; e < 3; ++e)
      for (int k = 0; k < 12; ++k) saved.cov[12 * e + k] = saved.cov[k];
    run->live.n_eff = 1;
  }
  std::string write(int mode) {
    run->iomod(kord::io::soluti) = mode;
    std::ostringstream os;
    kord::out_scrn(kord::screen_tables(*run), os, 7, saved);
    return os.str();
  }
};

TEST(Screen, GlobalRecordInEveryModeButSeparate) {
  ScreenFixture f;
  const std::string global = " AAAA0001   7    0.0012   -0.0034    0.0056     1.50    -2.50     3.50     2.00     3.00     4.00\n";
  EXPECT_EQ(global, f.write(1));
  EXPECT_EQ(global, f.write(0));  // keyword absent
  EXPECT_EQ(global, f.write(3));  // backward
  // Separate mode: values 4-6 as Cartesian adjustments, sigmas in metres.
  EXPECT_EQ(" AAAA0001   7    0.0012   -0.0034    0.0056    1.5000   -2.5000    3.5000    0.002    0.003    0.004\n",
            f.write(2));
  // A site whose velocity is not estimated: zeros.
  for (int c = 4; c <= 6; ++c) f.run->live.site_slot(1, c) = 0;
  EXPECT_EQ(" AAAA0001   7    0.0012   -0.0034    0.0056     0.00     0.00     0.00     0.00     0.00     0.00\n",
            f.write(1));
}

TEST(Screen, PostseismicRecordsAndNonPositiveVariances) {
  ScreenFixture f;
  auto& r = *f.run;
  // One postseismic entry (pseudo-site 4, effective number 2), slots after 3 sites.
  r.postsei.n_entry = 1;
  r.addp.n_post = 3;
  r.scode.name[3] = "AAAA0ppa";
  r.live.eff(4) = 2;
  r.live.slot(18 + 1) = 19;
  f.saved.par[6] = 0.001;
  f.saved.par[7] = 0.002;
  f.saved.par[8] = 0.003;
  f.saved.cov[12] = 1e-6;
  f.saved.cov[14] = 4e-6;
  f.saved.cov[17] = 9e-6;
  const std::string out = f.write(1);
  EXPECT_NE(std::string::npos,
            out.find(" AAAA0ppa   7    0.0010    0.0020    0.0030     0.00     0.00     0.00     1.00     2.00     3.00\n"))
      << out;
  EXPECT_EQ(std::string::npos, f.write(2).find("AAAA0ppa"));  // not in the separate mode

  // A velocity variance of exactly 1e-20 stops the run.
  f.saved.cov[8] = 1e-20;
  testsupport::CoutCapture cap;
  EXPECT_EQ("", testsupport::stop_message([&] { f.write(1); }));
  EXPECT_NE(std::string::npos, cap.text().find(" non-positive defined subcovariance at AAAA0001 (vel) "));
}

}  // namespace
