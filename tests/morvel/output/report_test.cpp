// The job's report: resolutions, parameter table rows, frame lines, run
// summary and screening lines on hand-filled tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../hand_tables.hpp"
#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/screening.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/output/report.hpp"

namespace {

using testsupport::HandParam;

std::string rj(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

// One site at 40 15 30.123456 N, 105 20 10.5 W, 1650.12345 m; X, Y, Z from
// GeographicLib's CartConvert.
constexpr double lat_deg = 40.258367626666667, lon_deg = -105.33625;
const double xyz0[3] = {-1289481.984343291, -4701862.462309247, 4100986.874684685};

struct ReportRun {
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  morvel::Run& r = *run;

  explicit ReportRun(const std::vector<HandParam>& list) {
    morvel::set_constant(r.clibrary, r.glbp, r.categ);
    r.clibrary.c[5] = r.gtable.e2();
    r.scode(1) = 2000.0;
    morvel::Sites& s = r.banks.sites;
    s = testsupport::hand_sites({"SITA_GPS"});
    const double f = lat_deg * M_PI / 180, l = lon_deg * M_PI / 180;
    morvel::site_value(s.geo, s.room, 1, 1) = l + 2 * M_PI;
    morvel::site_value(s.geo, s.room, 2, 1) = f;
    morvel::site_value(s.geo, s.room, 3, 1) = 1650.12345;
    for (int c = 1; c <= 3; ++c) morvel::site_value(s.xyz, s.room, c, 1) = xyz0[c - 1];
    const double j[9] = {-std::sin(l), -std::sin(f) * std::cos(l), std::cos(f) * std::cos(l),
                         std::cos(l),  -std::sin(f) * std::sin(l), std::cos(f) * std::sin(l),
                         0.0,          std::cos(f),                std::sin(f)};
    s.jac.assign(j, j + 9);
    r.glbp(morvel::gp::sites) = 1;
    r.banks.params = testsupport::hand_params(list);
    const int n = static_cast<int>(list.size());
    r.glbp(morvel::gp::params) = n;
    int site_params = 0;
    for (const HandParam& h : list) site_params += h.type <= 12 ? 1 : 0;
    r.categ(morvel::cat::site) = site_params;
    r.categ_s(morvel::cat::site) = 1;
    for (int p = 1; p <= n; ++p) {
      r.banks.active.param.push_back(p);
      r.banks.active.index.push_back(p);
    }
    r.banks.active.x.assign(static_cast<std::size_t>(n), 0.0);
    r.banks.active.cov.assign(klib::packed_size(n), 0.0);
  }
  double& x(int k) { return r.banks.active.x[static_cast<std::size_t>(k - 1)]; }
  double& p(int i, int j) { return r.banks.active.cov[klib::packed_index_sym(i, j)]; }
  void sig(int p, double s) { r.banks.params.sig[static_cast<std::size_t>(p - 1)] = s; }
  void apr(int p, double a) { r.banks.params.apr[static_cast<std::size_t>(p - 1)] = a; }
  std::string table() {
    morvel::Resolution res;
    morvel::apx_rsln(r, res);
    std::ostringstream os;
    morvel::output(os, r, res, 2000.0);
    return os.str();
  }
  // J(row, col): rows east, north, up; columns X, Y, Z.
  static double jl(int row, int col) {
    const double f = lat_deg * M_PI / 180, l = lon_deg * M_PI / 180;
    const double m[3][3] = {{-std::sin(l), std::cos(l), 0.0},
                            {-std::sin(f) * std::cos(l), -std::sin(f) * std::sin(l), std::cos(f)},
                            {std::cos(f) * std::cos(l), std::cos(f) * std::sin(l), std::sin(f)}};
    return m[row][col];
  }
};

std::vector<HandParam> xyz_and_rotation() {
  return {{"SITA_GPS_coor__x", 1}, {"SITA_GPS_coor__y", 2}, {"SITA_GPS_coor__z", 3}, {"NETWORK_rotate_x", 13}};
}

TEST(ApxRsln, RotatedAprioriVariancesClampAndLinkedComponents) {
  ReportRun rr(xyz_and_rotation());
  const double sg[3] = {0.1, 0.2, 0.3};  // east, north, up sigmas of the triple
  for (int c = 1; c <= 3; ++c) rr.sig(c, sg[c - 1]);
  rr.sig(4, 2.0);
  rr.p(1, 1) = 0.002;
  rr.p(2, 2) = 0.01;
  rr.p(3, 3) = 0.5;  // above its apriori variance: 0
  rr.p(4, 4) = 1.0;
  // v(c) = sum over east, north, up of J(k, c)^2 sigma_k^2.
  double v[3];
  for (int c = 0; c < 3; ++c) {
    v[c] = 0.0;
    for (int k = 0; k < 3; ++k) v[c] += ReportRun::jl(k, c) * ReportRun::jl(k, c) * sg[k] * sg[k];
  }
  morvel::Resolution res;
  double sum = morvel::apx_rsln(rr.r, res);
  const double want[4] = {1 - 0.002 / v[0], 1 - 0.01 / v[1], 0.0, 0.75};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(res.r[static_cast<std::size_t>(k)], want[k], 1e-12) << k;
  EXPECT_NEAR(sum, want[0] + want[1] + want[3], 1e-12);
  // A link of the site's east position component: each element keeps
  // 1 - J(X|Y|Z, east)^2 / 2 of its resolution.
  rr.r.banks.constraints.ints = {1, 1, 1, 1};
  rr.r.banks.constraints.values = {0.001};
  rr.r.glbp(morvel::gp::constraints) = 1;
  sum = morvel::apx_rsln(rr.r, res);
  double total = 0.75;
  for (int k = 0; k < 3; ++k) {
    const double w = want[k] * (1 - ReportRun::jl(0, k) * ReportRun::jl(0, k) / 2);
    EXPECT_NEAR(res.r[static_cast<std::size_t>(k)], w, 1e-12) << k;
    total += w;
  }
  EXPECT_NEAR(sum, total, 1e-12);
}

TEST(Output, PositionTripleRowsAgainstCartConvert) {
  ReportRun rr(xyz_and_rotation());
  const double d[3] = {0.01, -0.02, 0.005};
  for (int c = 1; c <= 3; ++c) {
    rr.apr(c, xyz0[c - 1]);
    rr.sig(c, 0.1);
    rr.x(c) = xyz0[c - 1] + d[c - 1];
    rr.p(c, c) = 1e-4;
  }
  rr.sig(4, 1.0);
  rr.p(4, 4) = 1.0;
  rr.r.usa.cmb_only = 1;  // a site seen in no data group: "coo1" tags
  const std::string t = rr.table();
  // Final position from CartConvert -r: 40.258367564186344, -105.336249824503241,
  // 1650.1393820636; its seconds split by Python; J d by numpy
  // (0.01493357, -0.00693959, 0.01593206).
  const std::string east = "      SITA_GPS_coor__e  dms   254 39 49.50000    0.01493    0.0100  254 39 49.50063  0.9900          ";
  const std::string north = "      SITA_GPS_coor__n  dms    40 15 30.12346   -0.00694    0.0100   40 15 30.12323  0.9900          ";
  const std::string up = "      SITA_GPS_coor__u meter       1650.12345    0.01593    0.0100       1650.13938  0.9900          ";
  for (const auto& row : {east, north, up}) EXPECT_NE(t.find(row + "\n"), std::string::npos) << row << "\n" << t;
  EXPECT_NE(t.find("  coo1_xyz 2000.00000000  -1289481.97434  -4701862.48231   4100986.87968   0.01000   0.01000   0.01000  0.0000  0.0000  0.0000  SITA_GPS\n"),
            std::string::npos) << t;
  EXPECT_NE(t.find("  coo1_enu 2000.00000000  254.663750175   40.258367564  1650.13938"), std::string::npos) << t;
  EXPECT_EQ(t.rfind("  indx     parameter   unit         apriori       adjust     sigma         final     resoln  anomaly\n", 0), 0u) << t;
}

TEST(Output, AnomalyMarkAtTheRatio) {
  struct Case {
    double x;
    const char* mark;
  } cases[] = {{1.5, "         "}, {1.505, "  3.0 sig"}, {-1.505, "  3.0 sig"}};
  for (const auto& c : cases) {
    ReportRun rr({{"NETWORK_rotate_x", 13}});
    rr.r.erp.pmu[0] = 0.25;
    rr.sig(1, 1.0);
    rr.x(1) = c.x;
    rr.p(1, 1) = 0.25;
    std::ostringstream fin;
    fin.setf(std::ios::fixed);
    fin.precision(5);
    fin << 0.25 + c.x;
    std::ostringstream adj;
    adj.setf(std::ios::fixed);
    adj.precision(5);
    adj << c.x;
    const std::string row = "    1 NETWORK_rotate_x  mas  " + rj("0.25000", 16) + rj(adj.str(), 11) + " " + rj("0.5000", 9) + " " +
                            rj(fin.str(), 16) + "  0.7500 " + c.mark + " " + " 1900.0000 2500.0000\n";
    EXPECT_NE(rr.table().find(row), std::string::npos) << c.x << "\n" << row << rr.table();
  }
}

// The amplitudes of the exponential and the logarithmic decays are held in
// metres and printed in the mm of their "(mm) " label: 0.010 m apriori and
// 0.015 m estimated, sigma 0.001 m, are 10, 5, 1 and 15 mm in both rows.
TEST(Output, DecayAmplitudesInMillimetres) {
  ReportRun rr({{"SITA_GPS_expo__x", 45}, {"SITA_GPS_loga__x", 51}});
  rr.r.categ(morvel::cat::site) = 1;  // the site parameters are found by name
  for (int k = 1; k <= 2; ++k) {
    rr.apr(k, 0.010);
    rr.sig(k, 1.0);
    rr.x(k) = 0.015;
    rr.p(k, k) = 1e-6;
  }
  const std::string t = rr.table();
  for (const char* name : {"SITA_GPS_expo__x", "SITA_GPS_loga__x"}) {
    // A16, 1X, A5, 1X, F16.5, F11.5, 1X, F9.4, 1X, F16.5.
    const std::string row = std::string(name) + " (mm)  " + "        10.00000" + "    5.00000" + " " + "   1.0000" + " " +
                            "        15.00000";
    EXPECT_NE(t.find(row), std::string::npos) << row << "\n" << t;
  }
}

TEST(Output, PeriodicPairWithZeroCosineTerm) {
  struct Case {
    double phase_apr;
    const char* diff;  // F11.5
  } cases[] = {{-310.0, "   40.00000"}, {-630.0, "  360.00000"}, {20.0, "   70.00000"}};
  for (const auto& c : cases) {
    ReportRun rr({{"SITA_GPS_Aann__u", 38}, {"SITA_GPS_Pann__u", 44}});
    rr.r.categ(morvel::cat::periodic) = 2;
    rr.r.categ_s(morvel::cat::periodic) = 1;
    rr.apr(1, 0.002);
    rr.apr(2, c.phase_apr);
    rr.sig(1, 0.01);
    rr.sig(2, 100.0);
    rr.r.banks.params.t2[1] = 365.25;
    const double b = 0.003, c11 = 4e-6, c22 = 1e-6, c12 = 1e-6;
    rr.x(1) = 0.0;  // a = 0: g = 1000 b
    rr.x(2) = b;
    rr.p(1, 1) = c11;
    rr.p(2, 2) = c22;
    rr.p(1, 2) = c12;
    const std::string t = rr.table();
    // A = b, phase 90, sigma_A = sqrt(c22), sigma_phi = sqrt(c11) / A (the
    // phase's gradient (-1/A, 0) at a = 0) in degrees.
    const double sp = std::sqrt(c11) / b * 180 / M_PI;
    char sps[32];
    std::snprintf(sps, sizeof sps, "%9.4f", sp);
    EXPECT_NE(t.find("    1 SITA_GPS_Aann__u (mm)           2.00000    1.00000    1.0000          3.00000"), std::string::npos) << t;
    EXPECT_NE(t.find("    2 SITA_GPS_Pann__u degre " + rj(klib::pad("", 0) + [&] {
                char s[32];
                std::snprintf(s, sizeof s, "%.5f", c.phase_apr);
                return std::string(s);
              }(), 16) + c.diff + " " + sps + "         90.00000"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find(" 365.250d\n\n"), std::string::npos) << t;
  }
}

// The pair A cos(phi), A sin(phi) of either frame is printed as amplitude
// and phase: the e, n, u amplitude in the mm of its label, the x, y, z one
// in metres. State (0.003, 0.004): A = 0.005, phase atan2(4, 3) = 53.130102
// degrees; sigma_A = sqrt(a^2 c11 + b^2 c22) / A = 0.001 with c11 = c22 =
// 1e-6; apriori 0.002 and 30 degrees.
TEST(Output, PeriodicPairsOfBothFramesAsAmplitudeAndPhase) {
  struct Case {
    const char* amp;
    int type;
    const char* row;  // the amplitude row from its index on
  } cases[] = {
      {"SITA_GPS_A1yr__u", 38,
       "    1 SITA_GPS_A1yr__u (mm)           2.00000    3.00000    1.0000          5.00000"},
      {"SITA_GPS_A1yr__z", 35,
       "    1 SITA_GPS_A1yr__z meter          0.00200    0.00300 0.0010000          0.00500"},
  };
  for (const auto& c : cases) {
    std::string phase_name = c.amp;
    phase_name[9] = 'P';
    ReportRun rr({{c.amp, c.type}, {phase_name, c.type + 6}});
    rr.r.categ(morvel::cat::periodic) = 2;
    rr.r.categ_s(morvel::cat::periodic) = 1;
    rr.apr(1, 0.002);
    rr.apr(2, 30.0);
    rr.sig(1, 0.01);
    rr.sig(2, 20.0);
    rr.r.banks.params.t2[1] = 365.25;
    rr.x(1) = 0.003;
    rr.x(2) = 0.004;
    rr.p(1, 1) = rr.p(2, 2) = 1e-6;
    const std::string t = rr.table();
    EXPECT_NE(t.find(c.row), std::string::npos) << c.amp << "\n" << t;
    // The phase row: apriori 30, difference 23.13010, final 53.13010, the
    // period after it; then an empty line (after the up and the Z pair).
    const std::size_t at = t.find("    2 " + phase_name + " degre         30.00000   23.13010 ");
    ASSERT_NE(at, std::string::npos) << c.amp << "\n" << t;
    EXPECT_EQ(t.substr(at + 6 + 16 + 1 + 5 + 1 + 16 + 11 + 1 + 9 + 1, 16), "        53.13010") << t;
    EXPECT_NE(t.find(" 365.250d\n\n", at), std::string::npos) << t;
  }
}

// The sigmas of a pair's amplitude and phase propagated from the pair's
// covariance (c11 = 4e-6, c22 = 1e-6, c12 = 1e-6 m^2) at phases near 0,
// 45 degrees and +-90 degrees. Hand values: the gradients of hypot(a, b) and
// atan2(b, a) by a fourth-order central difference (step 1e-7 m), J C J'.
// The phase row prints the phase sigma in degrees; the resolutions are
// 1 - sigma^2 / apriori sigma^2 of the amplitude and of the phase, the
// apriori ones propagated the same way (the same gradients) from the pair's
// apriori variances (amplitude 4 mm +- 0.01 m, phase 30 +- 100 degrees, no
// correlation). The sigma of the ratio formula (sqrt(c11 + g^2 c22 - 2g c12)
// / A, g = b/a) is 22.8, 23.4 and 49.6 degrees at the first three.
TEST(Output, PhaseSigmaPropagatedFromThePairCovariance) {
  struct Case {
    double a, b;       // state: A cos(phi), A sin(phi)
    double sig_amp;    // m
    double sig_phase;  // radians
    double r_amp, r_phase;
  } cases[] = {
      {0.005, 0.0001, 2.009672731124e-03, 1.960439931568e-01, 9.536700885542e-01, 9.843868132601e-01},
      {0.003, 0.003, 1.870828693381e-03, 2.886751345948e-01, 9.529376288903e-01, 9.798304123815e-01},
      {0.0, 0.004, 1.000000000005e-03, 4.999999999999e-01, 9.837541259416e-01, 9.541203887012e-01},
      {1e-05, -0.004, 9.975062812536e-04, 5.003096658507e-01, 9.838350922640e-01, 9.540631702020e-01},
  };
  const double c11 = 4e-6, c22 = 1e-6, c12 = 1e-6, apr_amp_sig = 0.01, apr_phase_sig = 100.0;
  for (const Case& c : cases) {
    const morvel::PeriodicPair pp = morvel::periodic_pair(c.a, c.b, c11, c22, c12);
    EXPECT_NEAR(pp.sig_amp, c.sig_amp, 1e-12) << c.a << " " << c.b;
    EXPECT_NEAR(pp.sig_phase, c.sig_phase, 1e-9) << c.a << " " << c.b;
    EXPECT_NEAR(pp.phase, std::atan2(c.b, c.a), 1e-15);

    ReportRun rr({{"SITA_GPS_Aann__u", 38}, {"SITA_GPS_Pann__u", 44}});
    rr.r.categ(morvel::cat::periodic) = 2;
    rr.r.categ_s(morvel::cat::periodic) = 1;
    rr.apr(1, 0.004);
    rr.apr(2, 30.0);
    rr.sig(1, apr_amp_sig);
    rr.sig(2, apr_phase_sig);
    rr.r.banks.params.t2[1] = 365.25;
    rr.x(1) = c.a;
    rr.x(2) = c.b;
    rr.p(1, 1) = c11;
    rr.p(2, 2) = c22;
    rr.p(1, 2) = c12;
    morvel::Resolution res;
    const double sum = morvel::apx_rsln(rr.r, res);
    const double r_amp = c.r_amp, r_phase = c.r_phase;
    EXPECT_NEAR(res.r[0], r_amp, 1e-9);
    EXPECT_NEAR(res.r[1], r_phase, 1e-9);
    EXPECT_NEAR(sum, r_amp + r_phase, 1e-9);
    std::ostringstream os;
    morvel::output(os, rr.r, res, 2000.0);
    char row[64];
    std::snprintf(row, sizeof row, " %9.4f %16.5f%8.4f  365.250d", c.sig_phase * 180 / M_PI,
                  std::atan2(c.b, c.a) * 180 / M_PI, r_phase);
    EXPECT_NE(os.str().find(row), std::string::npos) << row << "\n" << os.str();
  }
}

// A pair whose estimate is zero (apriori amplitude 0, 30 +- 20 degrees,
// amplitude sigma 0.01 m): the propagation has no direction, so each member
// is compared with its own apriori variance, (cos 30 * 0.01)^2 = 7.5e-5 and
// (sin 30 * 0.01)^2 = 2.5e-5. A pair the data do not reach keeps those and
// resolves 0 (not 1); the printed amplitude and sigmas are 0, the phase 0
// (atan2(0, 0)) with the difference -30 to the listed phase.
TEST(Output, PeriodicPairOfZeroAmplitude) {
  struct Case {
    double p11, p22;        // the pair's posterior variances
    double r_amp, r_phase;  // 1 - p / apriori variance, each member
  } cases[] = {{7.5e-5, 2.5e-5, 0.0, 0.0}, {1.5e-5, 2.0e-5, 0.8, 0.2}, {1e-4, 2.5e-5, 0.0, 0.0}};
  for (const Case& c : cases) {
    ReportRun rr({{"SITA_GPS_Aann__u", 38}, {"SITA_GPS_Pann__u", 44}});
    rr.r.categ(morvel::cat::periodic) = 2;
    rr.r.categ_s(morvel::cat::periodic) = 1;
    rr.apr(1, 0.0);
    rr.apr(2, 30.0);
    rr.sig(1, 0.01);
    rr.sig(2, 20.0);
    rr.r.banks.params.t2[1] = 365.25;
    rr.p(1, 1) = c.p11;
    rr.p(2, 2) = c.p22;
    morvel::Resolution res;
    const double sum = morvel::apx_rsln(rr.r, res);
    EXPECT_NEAR(res.r[0], c.r_amp, 1e-12) << c.p11;
    EXPECT_NEAR(res.r[1], c.r_phase, 1e-12) << c.p22;
    EXPECT_NEAR(sum, c.r_amp + c.r_phase, 1e-12);
    std::ostringstream os;
    morvel::output(os, rr.r, res, 2000.0);
    char row[160];
    std::snprintf(row, sizeof row, "    1 SITA_GPS_Aann__u (mm)           0.00000    0.00000    0.0000          0.00000%8.4f",
                  c.r_amp);
    EXPECT_NE(os.str().find(row), std::string::npos) << row << "\n" << os.str();
    std::snprintf(row, sizeof row, "    2 SITA_GPS_Pann__u degre         30.00000  -30.00000    0.0000          0.00000%8.4f  365.250d",
                  c.r_phase);
    EXPECT_NE(os.str().find(row), std::string::npos) << row << "\n" << os.str();
  }
}

// An x, y, z amplitude's sigma below 1 m prints to the 1e-7 m of the e, n, u
// ones (mm to 4 decimals): 0.45 mm as 0.0004500, 2.5 m as before.
TEST(Output, XyzAmplitudeSigmaAtTheResolutionOfTheLocalOnes) {
  struct Case {
    double var;       // variance of each member of the pair (no correlation)
    const char* row;  // the amplitude row's adjust, sigma and final
  } cases[] = {{0.00045 * 0.00045, "    0.00300 0.0004500          0.00500"},
               {2.5 * 2.5, "    0.00300    2.5000          0.00500"}};
  for (const Case& c : cases) {
    ReportRun rr({{"SITA_GPS_A1yr__z", 35}, {"SITA_GPS_P1yr__z", 41}});
    rr.r.categ(morvel::cat::periodic) = 2;
    rr.r.categ_s(morvel::cat::periodic) = 1;
    rr.apr(1, 0.002);
    rr.apr(2, 30.0);
    rr.sig(1, 10.0);
    rr.sig(2, 20.0);
    rr.r.banks.params.t2[1] = 365.25;
    rr.x(1) = 0.003;
    rr.x(2) = 0.004;
    rr.p(1, 1) = rr.p(2, 2) = c.var;
    const std::string t = rr.table();
    EXPECT_NE(t.find("    1 SITA_GPS_A1yr__z meter          0.00200" + std::string(c.row)), std::string::npos) << t;
  }
}

TEST(OutCita, OneRowPerSwitchedOnTerm) {
  morvel::InterTables inter;
  inter.terms = {4, 5, 6, 11};
  morvel::FrameReport fr;
  fr.est = {0.01, -0.02, 0.03, 0, 0, 0, 0, 0.001, 0, 0, 0, 0, 0, 0};
  fr.sig = {0.001, 0.002, 0.003, 0, 0, 0, 0, 0.0001, 0, 0, 0, 0, 0, 0};
  std::ostringstream os;
  morvel::out_cita(os, inter, fr);
  EXPECT_EQ(os.str(),
            "\n"
            "    0 int_translatn__x meter          0.00000    0.01000    0.0010          0.01000\n"
            "    0 int_translatn__y meter          0.00000   -0.02000    0.0020         -0.02000\n"
            "    0 int_translatn__z meter          0.00000    0.03000    0.0030          0.03000\n"
            "    0 int_translatn_vx m/yr           0.00000    0.00100    0.0001          0.00100\n");
}

TEST(OutScrn, VelocityTriplesRotatedToLocalAxes) {
  ReportRun rr({{"SITA_GPS_velo__x", 7}, {"SITA_GPS_velo__y", 8}, {"SITA_GPS_velo__z", 9}});
  rr.r.categ(morvel::cat::site) = 3;
  rr.r.categ_s(morvel::cat::site) = 1;
  const double v[3] = {-0.016, -0.002, -0.005};
  for (int c = 1; c <= 3; ++c) {
    rr.r.banks.params.status[static_cast<std::size_t>(c - 1)] = 2;
    rr.x(c) = v[c - 1];
    rr.p(c, c) = 1e-6 * c;
  }
  std::ostringstream os, out;
  morvel::out_scrn(os, rr.r, 7, 2, out);
  EXPECT_EQ(os.str(), "");
  morvel::out_scrn(os, rr.r, 7, 1, out);
  char want[200];
  double enu[3];
  for (int k = 0; k < 3; ++k) enu[k] = 1000 * (ReportRun::jl(k, 0) * v[0] + ReportRun::jl(k, 1) * v[1] + ReportRun::jl(k, 2) * v[2]);
  std::snprintf(want, sizeof want, " SITA_GPS   7%10.3f%10.3f%10.3f%10.3f%10.3f%10.3f%9.2f%9.2f%9.2f\n", -16.0, -2.0, -5.0, enu[0], enu[1],
                enu[2], 1.0, std::sqrt(2.0), std::sqrt(3.0));
  EXPECT_EQ(os.str(), want);
  rr.p(2, 2) = 0.0;
  EXPECT_THROW(morvel::out_scrn(os, rr.r, 7, 1, out), klib::Stop);
  EXPECT_NE(out.str().find(" non-positive defined subcovariance at "), std::string::npos);
}

TEST(WrtPt2, CopiesListsAndStatistics) {
  const auto dir = std::filesystem::temp_directory_path() / ("wrt_pt2_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cl = (dir / "const.lst").string(), pl = (dir / "pert.lst").string();
  std::ofstream(cl) << "* comment\n link_adju xyz 0.001 ABCD EFGH\n abc\nno_blank_first xyz 1.0 A B\n";
  std::ofstream(pl) << "2\n all_coor__z 1 1.0e-6 2004.0 2006.0\n x\n";
  ReportRun rr({{"SITA_GPS_coor__x", 1}});
  rr.r.names.const_list = cl;
  rr.r.names.pert_list = pl;
  rr.r.glbp(morvel::gp::constraints) = 1;
  rr.r.categ(morvel::cat::perturbed) = 1;
  rr.r.categ(morvel::cat::effective) = 9;
  rr.r.srms.chi2 = 4.0;
  morvel::FrameReport fr;
  std::ostringstream os;
  double rsum = 9.0;  // degree of freedom 0: no normalised rms
  morvel::wrt_pt2(os, rr.r, fr, 2005.25, rsum);
  const std::string s = os.str();
  EXPECT_EQ(rsum, 0.0);
  EXPECT_NE(s.find("  parameter constraint table:\n  link_adju xyz 0.001 ABCD EFGH\n" + std::string(100, '-')), std::string::npos) << s;
  EXPECT_NE(s.find("  parameter perturbation table:\n  all_coor__z 1 1.0e-6 2004.0 2006.0\n" + std::string(100, '-')), std::string::npos) << s;
  EXPECT_NE(s.find("  Chi-squares total, sqrt(per qob), nrms:        4.0000    0.6667  999.9900\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("internal constraint sites"), std::string::npos);
  // A perturbation list shorter than its count stops naming file and line.
  std::ofstream(pl) << "3\n all_coor__z 1 1.0e-6 2004.0 2006.0\n";
  try {
    morvel::wrt_pt2(os, rr.r, fr, 2005.25, rsum);
    ADD_FAILURE() << "no stop";
  } catch (const klib::Stop& e) {
    EXPECT_NE(e.message.find("pert.lst"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("3"), std::string::npos) << e.message;
  }
  std::filesystem::remove_all(dir);
}

// The normalised rms sqrt(chi2 / f), f = effective observations less the
// resolution sum: a degree of freedom below 1e-5 (the rounding left of a job
// that determines every parameter, 6e-7 after one file) is none, as 0 is.
TEST(WrtPt2, NrmsOfATinyDegreeOfFreedomIsNone) {
  struct Case {
    double f;
    const char* nrms;  // F10.4
  };
  const Case cases[] = {
      {0.0, "  999.9900"}, {6e-7, "  999.9900"}, {9e-6, "  999.9900"}, {-0.5, "  999.9900"},
      {4e-4, "  100.0000"},  // sqrt(4 / 4e-4)
      {1.0, "    2.0000"},
  };
  for (const Case& c : cases) {
    ReportRun rr({{"SITA_GPS_coor__x", 1}});
    rr.r.categ(morvel::cat::effective) = 9;
    rr.r.srms.chi2 = 4.0;
    morvel::FrameReport fr;
    std::ostringstream os;
    double rsum = 9.0 - c.f;
    morvel::wrt_pt2(os, rr.r, fr, 2005.25, rsum);
    EXPECT_NE(os.str().find("  Chi-squares total, sqrt(per qob), nrms:        4.0000    0.6667" + std::string(c.nrms) + "\n"),
              std::string::npos)
        << c.f << "\n" << os.str();
  }
}

}  // namespace

namespace {

TEST(OutScrn, LocalVelocityTripleInTheLocalColumns) {
  ReportRun rr({{"SITA_GPS_velo__e", 10}, {"SITA_GPS_velo__n", 11}, {"SITA_GPS_velo__u", 12}});
  rr.r.categ(morvel::cat::site) = 3;
  const double v[3] = {0.012, 0.004, -0.001};
  for (int c = 1; c <= 3; ++c) {
    rr.r.banks.params.status[static_cast<std::size_t>(c - 1)] = 2;
    rr.x(c) = v[c - 1];
    rr.p(c, c) = 4e-6;
  }
  std::ostringstream os, out;
  morvel::out_scrn(os, rr.r, 3, 1, out);
  double xyz[3];
  for (int k = 0; k < 3; ++k) xyz[k] = 1000 * (ReportRun::jl(0, k) * v[0] + ReportRun::jl(1, k) * v[1] + ReportRun::jl(2, k) * v[2]);
  char want[200];
  std::snprintf(want, sizeof want, " SITA_GPS   3%10.3f%10.3f%10.3f%10.3f%10.3f%10.3f%9.2f%9.2f%9.2f\n", xyz[0], xyz[1], xyz[2], 12.0, 4.0,
                -1.0, 2.0, 2.0, 2.0);
  EXPECT_EQ(os.str(), want);
}

TEST(Output, ZeroAmplitudeZeroSigmaSatellitesAndJumps) {
  ReportRun rr({{"SITA_GPS_Aann__u", 38},
                {"SITA_GPS_Pann__u", 44},
                {"SITA_GPS_jump__x", 27},
                {"SITA_GPS_jump__y", 28},
                {"SITA_GPS_jump__z", 29},
                {"G01_____sat_x", 101},
                {"G01_____sat_y", 102},
                {"G02_____sat_x", 101}});
  rr.r.categ(morvel::cat::periodic) = 2;
  rr.r.categ_s(morvel::cat::periodic) = 1;
  rr.r.categ(morvel::cat::site) = 1;  // the site parameters are found by name
  for (int k = 1; k <= 8; ++k) rr.sig(k, 1.0);
  // A zero amplitude with its sigmas: no division by it.
  rr.p(1, 1) = 1e-6;
  rr.p(2, 2) = 1e-6;
  // A jump of (0.01, 0, 0) m in X; a satellite value off by 5 with sigma 0:
  // no mark.
  rr.x(3) = 0.01;
  for (int k = 3; k <= 5; ++k) rr.p(k, k) = 1e-6;
  rr.x(6) = 5.0;
  rr.p(7, 7) = 1.0;
  rr.p(8, 8) = 1.0;
  const std::string t = rr.table();
  EXPECT_EQ(t.find("nan"), std::string::npos) << t;
  EXPECT_NE(t.find("    1 SITA_GPS_Aann__u (mm)           0.00000    0.00000    0.0000          0.00000"), std::string::npos) << t;
  // The jump triple in east, north, up: J (0.01, 0, 0), numpy-free: row k of J times 0.01.
  char e[160];
  std::snprintf(e, sizeof e, "      SITA_GPS_jump__e meter %16.5f%11.5f %9.4f %16.5f\n", 0.0, 0.01 * ReportRun::jl(0, 0), 0.001,
                0.01 * ReportRun::jl(0, 0));
  EXPECT_NE(t.find(e), std::string::npos) << e << t;
  // Satellites: an empty line before the first and between the two.
  EXPECT_NE(t.find("\n\n    6 G01_____sat_x    meter          0.00000    5.00000    0.0000          5.00000  1.0000          "), std::string::npos) << t;
  EXPECT_NE(t.find(" 2500.0000\n\n    8 G02_____sat_x"), std::string::npos) << t;
  EXPECT_NE(t.find(" 2500.0000\n    7 G01_____sat_y"), std::string::npos) << t;  // same satellite: no empty line
}

}  // namespace

namespace {

// East, north, up position parameters: the dms rows (arc on the sphere of
// radius a divided back to radians), the adjustment in metres on the
// ellipsoid (east on the parallel, radius (N + h) cos(latitude), north on
// the meridian, radius M + h), then the X, Y, Z form: the adjustments and
// the covariance in those metres rotated by J (hand values in Python). Its
// final X, Y, Z is the point of the final longitude, latitude and height.
TEST(Output, EastNorthUpPositionRows) {
  ReportRun rr({{"SITA_GPS_coor__e", 4}, {"SITA_GPS_coor__n", 5}, {"SITA_GPS_coor__u", 6}});
  const double a = 6378137.0, lon = lon_deg * M_PI / 180 + 2 * M_PI, lat = lat_deg * M_PI / 180;
  rr.apr(1, lon);
  rr.apr(2, lat);
  rr.apr(3, 1650.12345);
  rr.x(1) = a * (lon + 1e-8);
  rr.x(2) = a * (lat - 2e-8);
  rr.x(3) = 1650.12345 + 0.005;
  for (int c = 1; c <= 3; ++c) {
    rr.sig(c, 0.1);
    rr.p(c, c) = 1e-4;
  }
  const std::string t = rr.table();
  for (const char* row :
       {"    1 SITA_GPS_coor__e  dms   254 39 49.50000    0.04875    0.0076  254 39 49.50206  0.9900   6.4 sig\n",
        "    2 SITA_GPS_coor__n  dms    40 15 30.12346   -0.12728    0.0100   40 15 30.11933  0.9900  12.8 sig\n",
        "    3 SITA_GPS_coor__u meter       1650.12345    0.00500    0.0100       1650.12845  0.9900            1900.0000 2500.0000\n",
        "      SITA_GPS_coor__x meter   -1289481.98434    0.02426    0.0078   -1289481.96009  0.9900 ",
        "      SITA_GPS_coor__y meter   -4701862.46231   -0.09590    0.0098   -4701862.55820  0.9900 ",
        "      SITA_GPS_coor__z meter    4100986.87468   -0.09390    0.0100    4100986.78079  0.9900 "})
    EXPECT_NE(t.find(row), std::string::npos) << row << t;
  // The X, Y, Z form against the point of the final values: the rows'
  // rounding (5e-6 m) and the second order of the linear form (3e-9 m).
  const klib::Datum d;
  double flat = lat - 2e-8, flon = lon + 1e-8, fh = 1650.12845, x = 0, y = 0, z = 0, nh = 0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, flat, flon, fh, x, y, z, 1, nh);
  const double want[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = t.find(std::string("      SITA_GPS_coor__") + "xyz"[i]);
    ASSERT_NE(at, std::string::npos) << t;
    EXPECT_NEAR(std::stod(t.substr(at + 6 + 16 + 1 + 5 + 1 + 16 + 11 + 1 + 9 + 1, 16)), want[i], 1e-5) << i;
  }
}

}  // namespace

namespace {

// X, Y, Z velocity parameters: the F16.2 rows in mm/yr, then the local rows
// with the site's apriori east, north, up velocities (J V) and the rotated
// adjustments (J d); J V and J d from numpy.
TEST(Output, VelocityTripleLocalRows) {
  ReportRun rr({{"SITA_GPS_velo__x", 7}, {"SITA_GPS_velo__y", 8}, {"SITA_GPS_velo__z", 9}});
  const double v[3] = {-0.016, -0.002, -0.005}, d[3] = {0.001, -0.002, 0.0005};
  const double jv[3] = {-14.90127793e-3, -7.79683208e-3, 1.47014472e-3};
  morvel::Sites& s = rr.r.banks.sites;
  for (int c = 1; c <= 3; ++c) {
    rr.apr(c, v[c - 1]);
    rr.sig(c, 0.01);
    rr.x(c) = v[c - 1] + d[c - 1];
    rr.p(c, c) = 1e-6;
    morvel::site_value(s.vel_enu, s.room, c, 1) = jv[c - 1];
  }
  const std::string t = rr.table();
  const auto row = [](char c, const char* apr, const char* adj, const char* fin) {
    return std::string("      SITA_GPS_velo__") + c + " mm/yr " + rj(apr, 16) + rj(adj, 11) + " " + rj("1.00", 9) + " " + rj(fin, 16) +
           "  0.9900          \n";
  };
  for (const std::string& r : {row('e', "-14.90", "1.49", "-13.41"), row('n', "-7.80", "-0.69", "-8.49"), row('u', "1.47", "1.59", "3.06")})
    EXPECT_NE(t.find(r), std::string::npos) << r << t;
  EXPECT_NE(t.find("    1 SITA_GPS_velo__x mm/yr           -16.00       1.00      1.00           -15.00  0.9900"), std::string::npos) << t;
  EXPECT_NE(t.find("  velo_xyz 2000.00000000    -15.00     -4.00     -4.50     1.00     1.00     1.00  0.0000  0.0000  0.0000  SITA_GPS\n"),
            std::string::npos) << t;
}

}  // namespace

namespace {

// Two velocity pieces listed as a sort by name puts them (x of the later
// piece, x of the earlier, ...): each piece's second form holds its own
// values, sigmas and correlation; a covariance between the pieces enters
// neither. Values by hand: finals apriori + adjustment in mm/yr, sigmas 1 and
// 2 mm/yr, the earlier piece's x-y correlation 0.5e-6 / 1e-6.
TEST(Output, VelocityPiecesEachTheirOwnTriple) {
  ReportRun rr({{"SITA_GPS_velo__x", 7, 1, 2005.2, 2020.0},
                {"SITA_GPS_velo__x", 7, 1, 1990.0, 2005.2},
                {"SITA_GPS_velo__y", 8, 1, 2005.2, 2020.0},
                {"SITA_GPS_velo__y", 8, 1, 1990.0, 2005.2},
                {"SITA_GPS_velo__z", 9, 1, 2005.2, 2020.0},
                {"SITA_GPS_velo__z", 9, 1, 1990.0, 2005.2}});
  const double late_v[3] = {-0.010, 0.003, 0.001}, late_d[3] = {0.0005, 0.001, -0.0005};
  const double early_v[3] = {-0.016, -0.002, -0.005}, early_d[3] = {0.001, -0.002, 0.0005};
  for (int c = 1; c <= 3; ++c) {
    const int late = 2 * c - 1, early = 2 * c;
    rr.apr(late, late_v[c - 1]);
    rr.apr(early, early_v[c - 1]);
    rr.x(late) = late_v[c - 1] + late_d[c - 1];
    rr.x(early) = early_v[c - 1] + early_d[c - 1];
    rr.p(late, late) = 4e-6;
    rr.p(early, early) = 1e-6;
    rr.sig(late, 0.01);
    rr.sig(early, 0.01);
  }
  rr.p(2, 4) = 0.5e-6;  // x, y of the earlier piece
  rr.p(3, 2) = 0.3e-6;  // between the pieces
  rr.p(1, 4) = -0.2e-6;
  const std::string t = rr.table();
  const std::string early_line =
      "  velo_xyz 2000.00000000    -15.00     -4.00     -4.50     1.00     1.00     1.00  0.5000  0.0000  0.0000  SITA_GPS\n";
  const std::string late_line =
      "  velo_xyz 2000.00000000     -9.50      4.00      0.50     2.00     2.00     2.00  0.0000  0.0000  0.0000  SITA_GPS\n";
  const std::size_t a = t.find(late_line), b = t.find(early_line);
  EXPECT_NE(a, std::string::npos) << t;
  EXPECT_NE(b, std::string::npos) << t;
  EXPECT_LT(a, b) << t;  // after the last member of each piece
  std::size_t lines = 0;
  for (std::size_t at = t.find("velo_xyz"); at != std::string::npos; at = t.find("velo_xyz", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << t;
}

}  // namespace
