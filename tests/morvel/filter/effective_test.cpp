// State values of untouched site coordinates and velocities at a new epoch.
#include "morvel/filter/effective.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

constexpr double kSemi = 6378137.0, kE2 = 0.00669437999014;
constexpr double kLat = 0.7853981633974483, kH = 100.0, kLon = 0.17453292519943295;
constexpr std::array<double, 9> kRot = {-0.17, -0.69, 0.70, 0.98, -0.12, 0.12, 0.0, 0.71, 0.70};
constexpr double kVx = 0.01, kVe = 0.003;

// Site ABCD: coordinates e and x and velocity x (untouched), jumps x and e at
// one epoch, an u periodic pair (amplitude 0.003, phase 30 degrees) and an x
// pair (0.002, 60 degrees), one-year periods from 2000; reference epoch 2000.
struct Job {
  morvel::Sites sites = testsupport::hand_sites({"ABCD"}, 1);
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__e", 4},  {"ABCD    _coor__x", 1},  {"ABCD    _velo__x", 7},
      {"ABCD    _jump__e", 30}, {"ABCD    _jump__x", 27}, {"ABCD    _pamp__u", 44, 1, 2000.0, 365.25},
      {"ABCD    _pxmp__x", 39, 1, 2000.0, 365.25},         {"ABCD    _samp__u", 38, 1, 2000.0, 365.25},
      {"ABCD    _sxmp__x", 33, 1, 2000.0, 365.25},
  });
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  explicit Job(double jump_epoch) {
    morvel::site_value(sites.geo, sites.room, 1, 1) = kLon;
    morvel::site_value(sites.geo, sites.room, 2, 1) = kLat;
    morvel::site_value(sites.geo, sites.room, 3, 1) = kH;
    morvel::site_value(sites.vel_xyz, sites.room, 1, 1) = kVx;
    morvel::site_value(sites.vel_enu, sites.room, 1, 1) = kVe;
    std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
    params.apr = {kLon, 4000000.0, 0.5, 0.02, 0.05, 30.0, 60.0, 0.003, 0.002};
    params.t1[3] = params.t1[4] = jump_epoch;
    active.param = {1, 2, 3};
    active.index = {1, 2, 3, 0, 0, 0, 0, 0, 0};
    active.touched = {0, 0, 0};
    active.x = {0.0, 0.0, 0.0};
    categ(morvel::cat::site) = 3;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::jump) = 2;
    categ_s(morvel::cat::jump) = 4;
    categ(morvel::cat::periodic) = 4;
    categ_s(morvel::cat::periodic) = 6;
  }
  morvel::EffectiveTables tables(int djump, int extra = 0) {
    return {{{sites, 1, abandoned, 0, params, 3, active, 2000.0}, categ, categ_s, kSemi, kE2, active.x}, extra, djump};
  }
};

double east_scale() {
  const double n = kSemi / std::sqrt(1.0 - kE2 * std::sin(kLat) * std::sin(kLat)) + kH;
  return kSemi / (n * std::cos(kLat));
}

TEST(AsnEffSt, ApriorModelAtTheEpoch) {
  struct Case {
    const char* name;
    int djump;
    double t, jump_epoch;
    int sign;  // of the jumps (djump 2 or more)
  };
  const Case cases[] = {
      {"option off, before the jumps", 0, 2000.3, 2001.0, 0},
      {"option v: no jumps", 1, 2002.0, 2001.0, 0},
      {"option j: jumps crossed from the reference epoch", 2, 2002.0, 2001.0, 1},
      {"option vjp", 7, 2000.3, 2001.0, 0},
      {"a jump at the reference epoch counts after it", 2, 2000.3, 2000.0, 1},
      {"an epoch before the reference epoch", 4, 1999.2, 1999.5, -1},
  };
  const double se = east_scale(), w0 = 2.0 * std::numbers::pi, deg = std::numbers::pi / 180.0;
  for (const Case& c : cases) {
    Job job(c.jump_epoch);
    morvel::asn_eff_st(job.tables(c.djump), 1990.0, c.t);
    const double dt = c.t - 2000.0, w = w0 * dt;
    const double u_term = 0.003 * std::sin(w + 30.0 * deg), x_term = 0.002 * std::sin(w + 60.0 * deg);
    const bool dj = c.djump >= 2;
    // x: velocity, the u term rotated and the x term, each once whatever
    // the option; with djump the jumps (e rotated).
    double want_x = 4000000.0 + dt * kVx + kRot[2] * u_term + x_term;
    if (dj) want_x += c.sign * (0.05 + kRot[0] * 0.02);
    EXPECT_NEAR(job.active.x[1], want_x, 1e-9) << c.name;
    // e: an arc a lambda; metre terms scaled onto it: the x term through
    // R(x, e), no u term on e.
    double want_e = kSemi * (kLon + dt * kVe * se / kSemi) + se * kRot[0] * x_term;
    if (dj) want_e += se * c.sign * (0.02 + kRot[0] * 0.05);
    EXPECT_NEAR(job.active.x[0], want_e, 1e-8) << c.name;
    EXPECT_EQ(job.active.x[2], 0.5) << c.name;
  }
}

TEST(AsnEffSt, SameEpochTouchedAndFurtherRecords) {
  Job job(2001.0);
  // Within 0.00001 years: nothing.
  morvel::asn_eff_st(job.tables(2), 2000.5, 2000.500005);
  EXPECT_EQ(job.active.x, (std::vector<double>{0.0, 0.0, 0.0}));
  // A touched parameter keeps the filter's value.
  job.params.status[1] = 2;
  morvel::asn_eff_st(job.tables(0), 2000.0, 2000.5);
  EXPECT_EQ(job.active.x[1], 0.0);
  job.params.status[1] = 1;
  // Outside the own record's window (1900-2500 narrowed to 1990-2001) a
  // further record (2001-2010, velocity 0.1) moves the coordinate; the
  // velocity keeps its apriori value.
  morvel::site_value(job.sites.epochs, job.sites.room, 3, 1) = 2001.0;
  job.sites.extra_site = {1};
  morvel::site_value(job.sites.epochs, job.sites.room, 2, 2) = 2001.0;
  morvel::site_value(job.sites.epochs, job.sites.room, 3, 2) = 2010.0;
  morvel::site_value(job.sites.vel_xyz, job.sites.room, 1, 2) = 0.1;
  job.categ(morvel::cat::periodic) = 0;
  job.active.x = {0.0, 0.0, 7.0};
  morvel::asn_eff_st(job.tables(0, 1), 2000.0, 2002.0);
  EXPECT_NEAR(job.active.x[1], 4000000.0 + 2.0 * 0.1, 1e-9);
  EXPECT_EQ(job.active.x[2], 0.5);
}

TEST(AsnEffSt, AmplitudeWithoutPhaseStops) {
  Job job(2001.0);
  job.params.name[5] = "ABCD    _pamp__n";
  testsupport::CoutCapture cap;
  EXPECT_THROW(morvel::asn_eff_st(job.tables(0), 2000.0, 2000.5), klib::Stop);
  EXPECT_NE(cap.text().find(" Can not find its amplitude"), std::string::npos) << cap.text();
}

}  // namespace
