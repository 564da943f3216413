// The state and covariance of a job before its first file.
#include "morvel/filter/initial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

// Rows are x, y, z and columns e, n, u, stored row by row, so kRot[3 * i + k] is the part of local
// axis k in coordinate i. The entries are rounded to two decimals, so the matrix is only nearly
// orthonormal: the first row has squared length 0.995.
constexpr std::array<double, 9> kRot = {-0.17, -0.69, 0.70, 0.98, -0.12, 0.12, 0.0, 0.71, 0.70};

// Site ABCD: coordinates e, x, y, z (sigmas 0.5 rad, 0.1, 0.2, 0.3 m), an
// x jump (2001-2003), an e, n, u amplitude with its phase and an x amplitude
// with its phase.
struct Job {
  morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__e", 4}, {"ABCD    _coor__x", 1}, {"ABCD    _coor__y", 2}, {"ABCD    _coor__z", 3},
      {"ABCD    _jump__x", 27, 1, 2001.0, 2003.0},
      {"ABCD    _pamp__u", 44}, {"ABCD    _pxmp__x", 39}, {"ABCD    _samp__u", 38}, {"ABCD    _sxmp__x", 33},
  });
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  Job() {
    std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
    // Sigmas and apriori values follow the order of the parameter list. The phases, at 5 and 6
    // counted from 0, are in degrees, and their amplitudes stand at 7 and 8.
    params.sig = {0.5, 0.1, 0.2, 0.3, 0.04, 10.0, 5.0, 0.002, 0.001};
    params.apr = {0.2, 100.0, 200.0, 300.0, 0.07, 30.0, 60.0, 0.003, 0.002};
    active.param = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    active.index = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    active.touched.assign(9, 0);
    // The state and covariance start from a filler, so an element that the call under test should
    // set but does not shows up as 5.
    active.x.assign(9, 5.0);
    // Packed symmetric storage of 9 states takes 9 * 10 / 2 = 45 elements.
    active.cov.assign(45, 5.0);
    categ(morvel::cat::site) = 4;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::jump) = 1;
    categ_s(morvel::cat::jump) = 5;
    categ(morvel::cat::periodic) = 4;
    categ_s(morvel::cat::periodic) = 6;
  }
  // The result refers to this job's own tables, so a call fills job.active directly and the job
  // must outlive the result.
  morvel::InitialTables tables() {
    return {{sites, 1, abandoned, 0, params, 4, active, 2000.0}, active, categ, categ_s, 6378137.0, 0.00669437999014};
  }
  double c(int i, int j) const { return active.cov[klib::packed_index_sym(i, j)]; }
};

TEST(Initn, CovarianceByType) {
  Job job;
  double chi = 3.0;
  morvel::initn(job.tables(), chi);
  EXPECT_EQ(chi, 0.0);
  EXPECT_EQ(job.active.x, std::vector<double>(9, 0.0));
  // x, y, z: R diag(0.01, 0.04, 0.09) R'.
  const std::array<double, 3> var = {0.01, 0.04, 0.09};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double want = 0.0;
      // The sigmas listed for x, y, z act as e, n, u sigmas and are rotated. For x with itself
      // this is 0.0289 * 0.01 + 0.4761 * 0.04 + 0.49 * 0.09 = 0.063433.
      for (int k = 0; k < 3; ++k) want += kRot[3 * i + k] * var[k] * kRot[3 * j + k];
      EXPECT_NEAR(job.c(2 + i, 2 + j), want, 1e-15) << i << " " << j;
    }
  // The e coordinate stands outside the rotated x, y, z block and stays uncorrelated with it.
  EXPECT_EQ(job.c(1, 2), 0.0);
  EXPECT_EQ(job.c(1, 1), 0.25);    // e: sigma squared
  EXPECT_EQ(job.c(5, 5), 0.0016);  // jump
  // u pair: amplitude 0.003 +- 0.002, phase 30 +- 10 degrees.
  const double phi = std::numbers::pi / 6.0, sphi = 10.0 * std::numbers::pi / 180.0;
  // The pair is held as A cos(phase) in the amplitude's element and A sin(phase) in the phase's,
  // with variances propagated from both sigmas. Here the cosine part gets 3.0e-6 from the
  // amplitude and about 6.9e-8 from the phase.
  EXPECT_NEAR(job.c(8, 8), std::pow(std::cos(phi) * 0.002, 2) + std::pow(0.003 * std::sin(phi) * sphi, 2), 1e-18);
  EXPECT_NEAR(job.c(6, 6), std::pow(std::sin(phi) * 0.002, 2) + std::pow(0.003 * std::cos(phi) * sphi, 2), 1e-18);
  // x pair, as the u pair: amplitude 0.002 +- 0.001, phase 60 +- 5 degrees.
  const double chi_ = std::numbers::pi / 3.0, schi = 5.0 * std::numbers::pi / 180.0;
  EXPECT_NEAR(job.c(9, 9), std::pow(std::cos(chi_) * 0.001, 2) + std::pow(0.002 * std::sin(chi_) * schi, 2), 1e-18);
  EXPECT_NEAR(job.c(7, 7), std::pow(std::sin(chi_) * 0.001, 2) + std::pow(0.002 * std::cos(chi_) * schi, 2), 1e-18);
  // Only the variances are propagated; the two parts of a pair start uncorrelated.
  EXPECT_EQ(job.c(6, 8), 0.0);
}

TEST(Initn, EqualSigmasStayDiagonalAndSmallVariancesFloor) {
  Job job;
  // An orthonormal rotation (longitude 0, latitude 0) and equal sigmas.
  job.sites.jac = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  // With equal sigmas R s^2 R' is s^2 times the unit matrix, but only for an orthonormal R, which
  // is why kRot is replaced here.
  job.params.sig[1] = job.params.sig[2] = job.params.sig[3] = 0.2;
  // Amplitude 0 with a phase sigma; tiny sigmas floor at 1e-8.
  job.params.apr[7] = 0.0;
  // With amplitude 0 the phase sigma adds nothing, and the cosine part would be 0.75 * 1e-10 =
  // 7.5e-11, below the floor.
  job.params.sig[7] = 1e-5;
  double chi = 0.0;
  morvel::initn(job.tables(), chi);
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j) EXPECT_NEAR(job.c(i, j), i == j ? 0.04 : 0.0, 1e-17);
  EXPECT_EQ(job.c(8, 8), 1e-8);
  EXPECT_EQ(job.c(6, 6), 1e-8);
}

TEST(LoadIniSt, ValuesAtTheFirstEpoch) {
  for (const double epoch : {2002.0, 2003.5}) {
    Job job;
    morvel::load_ini_st(job.tables(), epoch);
    // Both epochs lie after the jump's start in 2001, so its end alone decides whether the jump
    // counts.
    const bool in = epoch <= 2003.0;
    // An angle is loaded as an arc on the semi-major axis: 0.2 rad becomes 1275627.4 m.
    EXPECT_EQ(job.active.x[0], 0.2 * 6378137.0);
    // The x jump is added to the x coordinate only while its window holds the epoch: 100.07 in
    // 2002, 100 in 2003.5.
    EXPECT_EQ(job.active.x[1], 100.0 + (in ? 0.07 : 0.0)) << epoch;
    EXPECT_EQ(job.active.x[2], 200.0);
    const double phi = std::numbers::pi / 6.0;
    EXPECT_NEAR(job.active.x[7], 0.003 * std::cos(phi), 1e-16);
    EXPECT_NEAR(job.active.x[5], 0.003 * std::sin(phi), 1e-16);
    EXPECT_NEAR(job.active.x[8], 0.002 * std::cos(std::numbers::pi / 3.0), 1e-16);
    EXPECT_NEAR(job.active.x[6], 0.002 * std::sin(std::numbers::pi / 3.0), 1e-16);
  }
}

// A site estimated in e, n, u: an x jump whose window holds the epoch moves
// its e, n, u coordinates by R(x, k) J, e and n as arcs (a / ((N + h)
// cos(lat)) and a / (M + h), N and M the prime-vertical and the meridian
// radius, h the height).
TEST(LoadIniSt, XyzJumpOnAnEnuSite) {
  const double a = 6378137.0, e2 = 0.00669437999014, lat = 0.6, h = 250.0, jump = 0.07;
  morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
  morvel::site_value(sites.geo, sites.room, 2, 1) = lat;
  morvel::site_value(sites.geo, sites.room, 3, 1) = h;
  morvel::Params params = testsupport::hand_params({{"ABCD    _coor__e", 4},
                                                    {"ABCD    _coor__n", 5},
                                                    {"ABCD    _coor__u", 6},
                                                    {"ABCD    _jump__x", 27, 1, 2001.0, 2003.0}});
  params.apr = {0.2, lat, h, jump};
  morvel::Abandoned abandoned;
  morvel::Active active;
  active.param = {1, 2, 3, 4};
  active.index = {1, 2, 3, 4};
  active.x.assign(4, 0.0);
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::site) = 3;
  categ_s(morvel::cat::site) = 1;
  categ(morvel::cat::jump) = 1;
  categ_s(morvel::cat::jump) = 4;
  const morvel::InitialTables it{{sites, 1, abandoned, 0, params, 3, active, 2000.0}, active, categ, categ_s, a, e2};
  morvel::load_ini_st(it, 2002.0);
  const double w = 1.0 - e2 * std::sin(lat) * std::sin(lat);
  // Both radii already include the height, so the checks below divide by n and m directly; only
  // the e arc also needs cos(lat).
  const double n = a / std::sqrt(w) + h, m = a * (1.0 - e2) / (w * std::sqrt(w)) + h;
  EXPECT_NEAR(active.x[0], a * 0.2 + kRot[0] * jump * a / (n * std::cos(lat)), 1e-9);
  EXPECT_NEAR(active.x[1], a * lat + kRot[1] * jump * a / m, 1e-9);
  // The height is in metres already and takes no radius factor: 250 + 0.70 * 0.07 = 250.049.
  EXPECT_NEAR(active.x[2], h + kRot[2] * jump, 1e-12);
  // The jump's own state is loaded as well as being added to the coordinates.
  EXPECT_EQ(active.x[3], jump);
}

TEST(InitialState, Stops) {
  struct Case {
    const char* name;
    // A plain function pointer suffices because none of the case lambdas captures anything.
    void (*change)(Job&);
    bool load;
    const char* message;
  };
  const Case cases[] = {
      {"coordinate of an unlisted site", [](Job& j) { j.params.name[1] = "WXYZ    _coor__x"; }, false,
       " unknown parameter in initn: WXYZ    _coor__x"},
      {"e, n, u amplitude with its phase not active", [](Job& j) { j.active.index[5] = 0; }, false,
       " Periodic phase not active! amplitude ABCD    _samp__u, phase ABCD    _pamp__u"},
      {"x, y, z amplitude with its phase not active", [](Job& j) { j.active.index[6] = 0; }, false,
       " Periodic phase not active!"},
      {"amplitude without phase at loading", [](Job& j) { j.params.name[6] = "ABCD    _pxmp__y"; }, true,
       " Error: can not find phase parameter for"},
  };
  for (const Case& c : cases) {
    Job job;
    c.change(job);
    testsupport::CoutCapture cap;
    double chi = 0.0;
    EXPECT_THROW(c.load ? morvel::load_ini_st(job.tables(), 2002.0) : morvel::initn(job.tables(), chi), klib::Stop)
        << c.name;
    // The message is looked for in what was written to std::cout, so the capture has to be in
    // place before the call.
    EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.name << ": " << cap.text();
  }
}

}  // namespace
