// The quasi-observation block reader: what it leaves in sltn and the site list.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/rd_qobs.hpp"
#include "lib/stop.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"
#include "lib/index.hpp"

namespace {

using obs_test::Fixture;
using obs_test::packed;
using obs_test::pk;
using obs_test::qobs_text;

// What one call of read hands back. rd_qobs changes dt, n and sites in place: n goes in as the
// entry count of the type line and comes back lowered by the entries dropped.
struct Result {
  double dt = 0.0;
  int n = 0;
  // Site numbers from 1, in entry order. A two-site entry gives both ends, an extra entry adds a 1
  // as its marker, and the pre-scan leaves an abandoned site in the list with its sign turned.
  std::vector<int> sites;
};

Result read(kord::Run& run, const std::string& text, int mode = 2, double r_fac = 1.0, double s_fac = 0.0) {
  std::istringstream is(text);
  klib::QobsReader qr(is, "block.qob");
  // The reader moves forward through the stream, so the calls follow the block's layout: epoch,
  // site block, type line. rd_qobs then starts at the first entry line.
  const klib::QobsEpoch ep = qr.read_epoch();
  qr.read_site_block();
  const klib::QobsTypeLine head = qr.read_type_line();
  Result r;
  r.n = head.c;
  std::array<int, 5> itd = ep.itd;
  kord::rd_qobs(run, qr, head, r.dt, r.n, r.sites, r_fac, mode, s_fac, itd, ep.secd, 0.0);
  return r;
}

// Three type-33 entries, one per site; covariance C(i,i) = i, C(i,j) = 0.01 i j.
const std::vector<std::string> xyz_entries = {
    "  6371000.1  0.2  0.3  AAAA0001", "  3901000.4  3901000.5  3185500.6  BBBB", " -1040000.7  5900000.8 -2179000.9  CCCC0003"};
const double xyz_values[9] = {6371000.1, 0.2, 0.3, 3901000.4, 3901000.5, 3185500.6, -1040000.7, 5900000.8, -2179000.9};
double c9(int i, int j) { return i == j ? i : 0.01 * i * j; }

// With site 2 out, elements 4 to 6 leave the vector and the covariance, and the rest closes up.
// What stays is multiplied by r_fac squared, and s_fac goes on the diagonal alone: for r_fac 2,
// output element (4,4) comes from input (7,7) and is 4 * 7 + 1e-6, and (1,4) is 4 * 0.07 = 0.28.
// An s_fac of 1e-21 is below the resolution of a double beside these variances.
TEST(RdQobs, Type33DropsSiteWithoutParametersAndScalesCovariance) {
  struct Case { double r_fac, s_fac, added; };
  for (const Case c : {Case{2.0, 1e-6, 1e-6}, Case{1.0, 1e-21, 0.0}}) {
    Fixture f;
    f.run->live.eff(2) = 0;  // BBBB has no parameters in this pass
    const Result r = read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)), 2, c.r_fac, c.s_fac);
    EXPECT_NEAR(4.5, r.dt, 1e-12);
    EXPECT_EQ(2, r.n);
    EXPECT_EQ((std::vector<int>{1, 3}), r.sites);
    const int kept[6] = {1, 2, 3, 7, 8, 9};
    for (int m = 1; m <= 6; ++m) {
      EXPECT_DOUBLE_EQ(xyz_values[klib::at1(kept, m) - 1], klib::at1(f.run->sltn.obs, m));
      for (int l = 1; l <= m; ++l)
        EXPECT_DOUBLE_EQ(c.r_fac * c.r_fac * c9(klib::at1(kept, l), klib::at1(kept, m)) + (l == m ? c.added : 0.0),
                         pk(f.run->sltn.cov, l, m))
            << l << "," << m;
    }
  }
}

// The pre-scan settles which sites take part without filling the solution. An abandoned site is
// still counted, so n stays 3, and its number turns negative; the full read of mode 2 drops such
// an entry and lowers n.
TEST(RdQobs, PreScanModeReturnsAfterEntryLines) {
  Fixture f;
  // A value the block does not hold, so finding it afterwards shows that obs[0] was not written.
  f.run->sltn.obs[0] = -7.0;
  f.run->tdel.n = 1;  // CCCC abandoned over the block's epoch: marked in both modes
  f.run->tdel.site[0] = 3;
  f.run->tdel.t1[0] = 2004.0;
  f.run->tdel.t2[0] = 2005.0;
  const Result r = read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)), 1);
  EXPECT_EQ(3, r.n);
  EXPECT_EQ((std::vector<int>{1, 2, -3}), r.sites);
  EXPECT_EQ(-7.0, f.run->sltn.obs[0]);
}

// An interval that ends just short of the epoch still covers it. The end 2004.4995 is 0.0005 yr
// before 2004.5 and drops BBBB, while 2004.498 is 0.002 yr before and leaves all three entries.
TEST(RdQobs, AbandonedIntervalDropsEntryWithinTolerance) {
  struct Case { double t2; bool dropped; };
  for (const Case c : {Case{2004.4995, true}, Case{2004.498, false}}) {
    Fixture f;
    f.run->tdel.n = 1;
    f.run->tdel.site[0] = 2;
    f.run->tdel.t1[0] = 2003.0;
    f.run->tdel.t2[0] = c.t2;
    const Result r = read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)));
    EXPECT_EQ(c.dropped ? 2 : 3, r.n) << c.t2;
  }
}

// The threshold is compared with the variance itself, not with its root. The Z variances are 3, 6
// and 9, so a limit of 7 catches CCCC alone, and one component over its limit removes the whole
// entry.
TEST(RdQobs, VarianceThresholdRemovesFlaggedEntry) {
  Fixture f;
  f.run->bad_sig.v[2] = 7.0;  // Z variance of CCCC is 9
  const Result r = read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)));
  EXPECT_EQ((std::vector<int>{1, 2}), r.sites);
  EXPECT_DOUBLE_EQ(c9(6, 6), pk(f.run->sltn.cov, 6, 6));
}

// Angles are in radians on a sphere, so Z is 6.4e6 * sin(0.5) = 3068323.447. The pole entry keeps
// its value and variance, but its covariances with the site must be turned by the Jacobian too, or
// they would still refer to latitude, longitude and radius.
TEST(RdQobs, Type31GoesToCartesianWithJacobian) {
  // Latitude 0.5, longitude 1.0, radius 6.4e6 and one pole entry; expected
  // values from numpy (J C J' and J c for the cross terms).
  Fixture f;
  // Packed by columns of the upper triangle: (1,1), (1,2), (2,2), (1,3) and so on. The last four
  // numbers are the pole entry's column: three cross terms and its variance.
  const std::vector<double> cov = {1e-16, 2e-17, 4e-16, 3e-12, -1e-12, 1e-4, 1e-10, 2e-10, 3e-6, 0.25};
  const Result r = read(*f.run, qobs_text(2004.5, 31, {" 0.5 1.0 6400000.0 AAAA0001"}, {" 100.0 X-Pole__"}, 4, cov));
  EXPECT_EQ((std::vector<int>{1, 1}), r.sites);  // the site, then the extra entry's marker
  const double x[3] = {3034623.243385841, 4726145.680666423, 3068323.447066899};
  const double jcj[3][3] = {{0.00954507124925755, -0.00513564217470021, -0.00143140793248245},
                            {-0.00513564217470021, 0.00407540499038139, -0.00106657535793725},
                            {-0.00143140793248245, -0.00106657535793725, 0.00319368025003285}};
  const double jc[3] = {-0.0011095888798479, 0.00035094951419373, 0.00056309111622565};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], f.run->sltn.obs[i], 1e-6);
    for (int j = i; j < 3; ++j) EXPECT_NEAR(jcj[i][j], pk(f.run->sltn.cov, i + 1, j + 1), 1e-15);
    EXPECT_NEAR(jc[i], pk(f.run->sltn.cov, i + 1, 4), 1e-15);
  }
  EXPECT_EQ(100.0, f.run->sltn.obs[3]);
  EXPECT_EQ(0.25, pk(f.run->sltn.cov, 4, 4));
  EXPECT_EQ(1, f.run->erp.n_extra);
  EXPECT_EQ(1, f.run->erp.kind[0]);
}

// Of the three UT1 values tried, the middle one is scaled: 45000 is stored as 15 times itself,
// while 25000 and 300000 stay as read. UT1 is the third extra behind three coordinates, hence
// obs[5].
TEST(RdQobs, ExtraEntriesKindsAndUt1Scaling) {
  struct Case { double ut1, stored; };
  for (const Case c : {Case{45000.0, 675000.0}, Case{25000.0, 25000.0}, Case{300000.0, 300000.0}}) {
    Fixture f;
    const std::vector<std::string> extras = {" 1.5 X-Pole__", " 2.5 Y-Pole__", " " + std::to_string(c.ut1) + " UT1_____"};
    const Result r = read(*f.run, qobs_text(2004.5, 33, {xyz_entries[0]}, extras, 6, packed(6, c9)));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), r.sites);
    EXPECT_EQ(c.stored, f.run->sltn.obs[5]);
    EXPECT_EQ(3, f.run->erp.n_extra);
    EXPECT_EQ((std::array<int, 6>{1, 2, 3, 0, 0, 0}), f.run->erp.kind);
  }
}

// Corrections of a kept entry, each switched on in turn, against the local
// axes worked out in the test.
TEST(RdQobs, CorrectionsAlongLocalAxes) {
  using obs_test::enu_row;
  using obs_test::rad;
  // Each case turns on one correction for one site. The other sites are checked too, so a
  // correction that spreads to them fails.
  struct Case {
    const char* what;
    void (*setup)(kord::Run&);
    int site;                         // entry whose values change
    std::array<double, 3> local;      // east, north, up added
  };
  const Case cases[] = {
      {"window offset", [](kord::Run& r) {
         r.iomod(kord::io::offset) = 1;
         r.offset.n_window = 1;
         r.offset.site[0] = 2;
         r.offset.comp[0] = 3;
         r.offset.value[0] = 0.01;
         r.offset.t1[0] = 2004.0;
         r.offset.t2[0] = 2004.4995;  // within 0.001 yr of the epoch
       }, 2, {0.0, 0.0, 0.01}},
      {"epoch group offset", [](kord::Run& r) {
         r.iomod(kord::io::offset) = 1;
         r.offset.n_group = 1;
         r.offset.g_epoch[0] = 2004.5005;
         r.offset.g_value[0] = {0.001, 0.002, 0.003};
         // The end of the group's sites, counted from 1: the group owns g_site[0] and g_site[1].
         r.offset.g_last_site[0] = 2;
         r.offset.g_site[0] = 0;  // not a site: passed over
         r.offset.g_site[1] = 3;
       }, 3, {0.001, 0.002, 0.003}},
      {"seasonal term", [](kord::Run& r) {
         r.iomod(kord::io::seasonal) = 2;
         r.seasonal.n_entry = 1;
         r.seasonal.site[0] = 1;
         // The ending _an marks an annual term. rec1 holds amplitude and phase in degrees for
         // east, north and up in turn: at omega = pi the phases 0 and 180 give zero, and the phase
         // 90 leaves the full 0.002 north.
         r.season2.name[0] = "AAAA0_an";
         r.season2.rec1[0] = {0.001, 0.0, 0.002, 90.0, 0.003, 180.0};  // omega = pi at 2004.5
       }, 1, {0.0, 0.002, 0.0}},
      {"phase centre", [](kord::Run& r) {
         r.iomod(kord::io::phase_center) = 3;
         r.phsc1.n_entry = 1;
         r.phsc1.n_site = 1;
         r.phsc1.site[0] = 3;
         r.phsc1.last_site[0] = 1;
         r.phsc2.start[0] = 2004.0;
         r.phsc2.end[0] = 2005.0;
         r.phsc2.value[0] = {0.1, 0.2, 0.3};
       }, 3, {-0.1, -0.2, -0.3}},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.setup(*f.run);
    read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)));
    const double lat = klib::at1(f.run->coord.lat, c.site), lon = klib::at1(f.run->coord.lon, c.site);
    for (int s = 1; s <= 3; ++s)
      for (int k = 0; k < 3; ++k) {
        double expect = xyz_values[3 * (s - 1) + k];
        if (s == c.site)
          for (int a = 0; a < 3; ++a) expect += enu_row(lat, lon, a)[k] * c.local[a];
        // Doubles near 6.4e6 lie about 1e-9 apart, so a tolerance much below 1e-8 would fail on
        // rounding alone.
        EXPECT_NEAR(expect, f.run->sltn.obs[3 * (s - 1) + k], 1e-8) << c.what << " site " << s << " comp " << k;
      }
  }
}

TEST(RdQobs, PoleTideFollowsItsFormula) {
  Fixture f;
  f.run->iomod(kord::io::pole_tide) = 1;
  read(*f.run, qobs_text(2004.5, 33, {xyz_entries[1]}, {}, 3, packed(3, c9)));
  // No pole table: the block's pole is 0, so m = the negated mean pole.
  const double m1 = f.run->mpole.v[0], m2 = f.run->mpole.v[1];
  // With a mean pole of zero the correction would vanish, and the test would pass without checking
  // it.
  ASSERT_NE(0.0, m1);
  const double lat = obs_test::rad(30.0), lon = obs_test::rad(45.0), th = M_PI / 2 - lat;
  const double a = m1 * std::sin(lon) + m2 * std::cos(lon), b = m1 * std::cos(lon) - m2 * std::sin(lon);
  const double enu[3] = {-9e-6 * std::cos(th) * a, -9e-6 * std::cos(2 * th) * b, 32e-6 * std::sin(2 * th) * b};
  for (int k = 0; k < 3; ++k) {
    double expect = xyz_values[3 + k];
    for (int i = 0; i < 3; ++i) expect += obs_test::enu_row(lat, lon, i)[k] * enu[i];
    EXPECT_NEAR(expect, f.run->sltn.obs[k], 1e-9);
  }
}

// The site code chooses between two forms. A site number adds a variance, the factor squared,
// along one local axis of that site; a code below -4 multiplies the chosen local component by the
// factor, which scales its covariances as well.
TEST(RdQobs, ReweightingAddsLocalVarianceOrRescalesLocally) {
  // Site code 2, up, factor 0.01: the block of BBBB gains 1e-4 u u' (numpy).
  {
    Fixture f;
    f.run->iomod(kord::io::reweig) = 1;
    f.run->rwgt.n = 1;
    f.run->rwgt.rwt[0] = 2004.5004;
    f.run->rwgt.site[0] = 2;
    f.run->rwgt.comp[0] = 3;
    f.run->rwgt.xrwt[0] = 0.01;
    read(*f.run, qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9)));
    const double add[3][3] = {{3.750000000000001e-05, 3.750000000000001e-05, 3.061862178478972e-05},
                              {3.750000000000001e-05, 3.750000000000001e-05, 3.061862178478972e-05},
                              {3.061862178478972e-05, 3.061862178478972e-05, 2.499999999999999e-05}};
    for (int i = 1; i <= 9; ++i)
      for (int j = i; j <= 9; ++j) {
        // The 3 by 3 block of BBBB alone may change; its covariances with the other sites must
        // stay as written.
        const bool in = i >= 4 && i <= 6 && j >= 4 && j <= 6;
        EXPECT_NEAR(c9(i, j) + (in ? add[i - 4][j - 4] : 0.0), pk(f.run->sltn.cov, i, j), 1e-15) << i << "," << j;
      }
  }
  // Site code below -4: D C D in the local frames. With a unit block the
  // result is I + (w^2 - 1) e e', e the local axis of the component.
  {
    Fixture f;
    f.run->iomod(kord::io::reweig) = 1;
    f.run->rwgt.n = 1;
    f.run->rwgt.rwt[0] = 2004.5;
    f.run->rwgt.site[0] = -5;
    f.run->rwgt.comp[0] = 2;
    // w = 3 gives the 8 in the expected values. North is (-0.3536, -0.3536, 0.8660) at this site,
    // so element (3,3) becomes 1 + 8 * 0.75 = 7.
    f.run->rwgt.xrwt[0] = 3.0;
    read(*f.run, qobs_text(2004.5, 33, {xyz_entries[1]}, {}, 3, packed(3, [](int i, int j) { return i == j ? 1.0 : 0.0; })));
    const auto e = obs_test::enu_row(obs_test::rad(30.0), obs_test::rad(45.0), 1);
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j)
        EXPECT_NEAR((i == j ? 1.0 : 0.0) + 8.0 * e[i] * e[j], pk(f.run->sltn.cov, i + 1, j + 1), 1e-14);
  }
}

// These types take the r_fac scaling and nothing else. Site 2 has no parameters and an offset of 5
// covers all sites, yet the three entries stay with their values; the variance of element 5 is 4 *
// 5 = 20, without the 1e-3 that a type 33 diagonal would gain.
TEST(RdQobs, VelocityAndSphericalTypesKeepEveryEntryUncorrected) {
  for (int type : {34, 331}) {
    Fixture f;
    f.run->live.eff(2) = 0;
    f.run->iomod(kord::io::offset) = 1;
    f.run->offset.n_window = 1;
    f.run->offset.site[0] = -1;
    f.run->offset.comp[0] = 1;
    f.run->offset.value[0] = 5.0;
    f.run->offset.t1[0] = 1900.0;
    f.run->offset.t2[0] = 2100.0;
    const Result r = read(*f.run, qobs_text(2004.5, type, xyz_entries, {}, 9, packed(9, c9)), 2, 2.0, 1e-3);
    EXPECT_EQ(3, r.n) << type;
    EXPECT_EQ((std::vector<int>{1, 2, 3}), r.sites);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(xyz_values[k], f.run->sltn.obs[k]);
    EXPECT_DOUBLE_EQ(4.0 * c9(5, 5), pk(f.run->sltn.cov, 5, 5));  // r^2, no s_fac
  }
}

// An entry between two sites goes if either end has no parameters. n counts entries, while sites
// lists two numbers for each entry kept.
TEST(RdQobs, TwoSiteTypesDropPairsAndCorrectBothEnds) {
  Fixture f;
  f.run->live.eff(3) = 0;
  f.run->iomod(kord::io::offset) = 1;
  f.run->offset.n_window = 1;
  f.run->offset.site[0] = -1;  // all sites, up 0.01
  f.run->offset.comp[0] = 3;
  f.run->offset.value[0] = 0.01;
  f.run->offset.t1[0] = 1900.0;
  f.run->offset.t2[0] = 2100.0;
  const Result r = read(*f.run,
                        qobs_text(2004.5, 37, {" 10.0 20.0 30.0 AAAA0001 BBBB0002", " 1.0 2.0 3.0 BBBB0002 CCCC0003"}, {},
                                  6, packed(6, c9)),
                        2, 1.0, 1e-6);
  EXPECT_EQ(1, r.n);
  EXPECT_EQ((std::vector<int>{1, 2}), r.sites);
  // The correction of a two-site entry is that of the first end less that of the second. Up is (1,
  // 0, 0) at AAAA and (0.612, 0.612, 0.5) at BBBB, so 10.0 becomes 10 + 0.01 * (1 - 0.612) =
  // 10.0039.
  const auto u1 = obs_test::enu_row(0.0, 0.0, 2), u2 = obs_test::enu_row(obs_test::rad(30.0), obs_test::rad(45.0), 2);
  const double v[3] = {10.0, 20.0, 30.0};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k] + 0.01 * (u1[k] - u2[k]), f.run->sltn.obs[k], 1e-12);
  EXPECT_DOUBLE_EQ(c9(2, 2) + 1e-6, pk(f.run->sltn.cov, 2, 2));

  // Type 36 has one value per entry. With the first pair gone, the second value and its variance
  // must move to the front.
  Fixture g;
  g.run->live.eff(1) = 0;
  const Result r36 = read(*g.run, qobs_text(2004.5, 36, {" 5.0 AAAA0001 BBBB0002", " 6.0 BBBB0002 CCCC0003"}, {}, 2,
                                            packed(2, c9)));
  EXPECT_EQ(1, r36.n);
  EXPECT_EQ((std::vector<int>{2, 3}), r36.sites);
  EXPECT_EQ(6.0, g.run->sltn.obs[0]);
  EXPECT_DOUBLE_EQ(c9(2, 2), pk(g.run->sltn.cov, 1, 1));
}

// An entry of six values: the offset shifts the first three, so X goes from 1.0 to 1.5, and must
// not reach the rates behind them.
TEST(RdQobs, Type35CorrectsPositionOnly) {
  Fixture f;
  f.run->iomod(kord::io::offset) = 1;
  f.run->offset.n_window = 1;
  f.run->offset.site[0] = 1;
  f.run->offset.comp[0] = 3;  // up of AAAA (lat 0, lon 0) is X
  f.run->offset.value[0] = 0.5;
  f.run->offset.t1[0] = 1900.0;
  f.run->offset.t2[0] = 2100.0;
  read(*f.run, qobs_text(2004.5, 35, {" 1.0 2.0 3.0 0.1 0.2 0.3 AAAA0001"}, {}, 6, packed(6, c9)));
  const double expect[6] = {1.5, 2.0, 3.0, 0.1, 0.2, 0.3};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(expect[k], f.run->sltn.obs[k], 1e-12);
}

// A missing name leaves the entry out, unlike an unknown name, which stops the run. The nine
// covariance rows are still there, and the values of CCCC move up to obs[3].
TEST(RdQobs, EntryWithoutNameIsLeftOut) {
  Fixture f;
  std::vector<std::string> entries = xyz_entries;
  entries[1] = "  3901000.4  3901000.5  3185500.6";
  const Result r = read(*f.run, qobs_text(2004.5, 33, entries, {}, 9, packed(9, c9)));
  EXPECT_EQ((std::vector<int>{1, 3}), r.sites);
  EXPECT_DOUBLE_EQ(xyz_values[6], f.run->sltn.obs[3]);
}

// The coordinates stand at 2002 and are carried to 2004, across the earthquake of 2003 at site 2.
// With co_seis 2 the jump is added to them; with 1 it is not.
TEST(ReXyz, CarriesSitesAcrossJumpsInSeparateModeOnly) {
  for (int co_seis : {1, 2}) {
    Fixture f;
    auto& r = *f.run;
    r.iomod(kord::io::co_seis) = co_seis;
    obs_test::add_quake(r, 2003.0, 2);
    r.iom.jump[0] = {0.1, 0.2, 0.3};
    for (int k = 0; k < 18; ++k) r.r_t.epoch[k] = 2002.0;
    const double x0 = r.sited.x[1], z3 = r.sited.z[2];
    kord::re_xyz(r, 2004.0);
    EXPECT_NEAR(x0 + (co_seis == 2 ? 0.1 : 0.0), r.sited.x[1], 1e-9);
    EXPECT_EQ(z3, r.sited.z[2]);  // CCCC has no earthquake entry
  }
}

// The message of the stop that reading the block raises.
std::string stop_message(kord::Run& run, const std::string& text) {
  return testsupport::stop_message([&] { read(run, text); });
}

// A sub-file holds one block: a line that holds words after its last
// covariance row (the row's last line given twice, or a line pushed out of
// the row by one given twice) is not read, and is named on the screen; the
// block reads as before. Blank and comment lines there pass.
TEST(RdQobs, ALineAfterTheBlockIsNamed) {
  const std::string text = qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9));
  // The search starts before the final newline, so it finds the one that closes the line before,
  // and the last line is cut out whole with its own newline.
  const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  struct Case {
    std::string tail;
    std::string note;  // empty: none
  } cases[] = {
      {last, " warning reading block.qob at line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
                 ": a line after the 9 covariance rows its count announces is not read: '" +
                 last.substr(0, last.find_last_not_of(" \n") + 1) + "'\n"},
      {"\n\n", ""},
      {"# end of the block\n", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    testsupport::CoutCapture out;
    const Result r = read(*f.run, text + c.tail);
    EXPECT_EQ(c.note, out.text()) << c.tail;
    EXPECT_EQ(3, r.n);
    EXPECT_DOUBLE_EQ(9.0, pk(f.run->sltn.cov, 9, 9));
  }
}

TEST(RdQobs, MalformedBlocksStopNamingFileAndLine) {
  Fixture f;
  std::vector<std::string> unknown = xyz_entries;
  unknown[2] = " 1.0 2.0 3.0 ZZZZ";
  std::string m = stop_message(*f.run, qobs_text(2004.5, 33, unknown, {}, 9, packed(9, c9)));
  EXPECT_NE(std::string::npos, m.find(" mismatch site name at RD_QOBS: ZZZZ")) << m;
  EXPECT_NE(std::string::npos, m.find("block.qob")) << m;
  EXPECT_NE(std::string::npos, m.find("line 6")) << m;

  std::string text = qobs_text(2004.5, 33, xyz_entries, {}, 9, packed(9, c9));
  std::string bad = text;
  bad.replace(bad.find("\n   5. ") + 9, 3, "x.y");  // a bad number in row 5
  m = stop_message(*f.run, bad);
  EXPECT_NE(std::string::npos, m.find(" data format error in:")) << m;
  EXPECT_NE(std::string::npos, m.find("block.qob")) << m;

  // The + 1 keeps the newline of row 7, so the text ends on a whole line and the missing rows are
  // its one fault.
  const std::string cut = text.substr(0, text.find("\n   8. ") + 1);  // rows 8 and 9 missing
  m = stop_message(*f.run, cut);
  EXPECT_NE(std::string::npos, m.find(" data format error in:")) << m;
  EXPECT_NE(std::string::npos, m.find("block.qob")) << m;
}

}  // namespace
