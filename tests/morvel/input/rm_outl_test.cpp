// Outlier removal of a file's site records, against a numpy reference on six
// sites (tests/morvel/fixtures/outliers/network.txt): a six-term fit with unit
// weights, residuals in east, north, up, and the sigmas of
// C - C A (A'C A)^-1 A'C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "morvel/input/rm_outl.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

constexpr double ref_epoch = 2005.0;

// The numbers of the fixture, in file order: 18 apriori, 18 observed, 54
// rotation and 171 covariance values.
std::vector<double> network() {
  std::ifstream is(testsupport::test_dir() / "morvel/fixtures/outliers/network.txt");
  std::vector<double> v;
  std::string line;
  while (std::getline(is, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    double x = 0.0;
    while (ls >> x) v.push_back(x);
  }
  return v;
}

// The tables the outlier tests read, around a list of sites.
struct Tables {
  morvel::Sites sites;
  morvel::Params params;
  morvel::Active active;
  morvel::Abandoned abandoned;
  morvel::Categ categ;
  morvel::CategS categ_s;
  morvel::Optnbank optnbank;
  morvel::Outlr outlr;
  morvel::Sltn sltn;
  std::ostringstream out, report;
  explicit Tables(morvel::Sites s) : sites(std::move(s)) {}
  morvel::OutlierTables tables(std::ostream* rep) {
    const int n = static_cast<int>(sites.name.size());
    return {sites, params, active, categ, categ_s, {sites, n, abandoned, 0, params, 0, active, ref_epoch},
            optnbank, outlr, 206264806.24709636, ref_epoch, sltn, out, rep};
  }
};

struct Screen : Tables {
  std::vector<double> apriori, observed, full_cov;

  Screen() : Tables(testsupport::hand_sites({"S001_GPS", "S002_GPS", "S003_GPS", "S004_GPS", "S005_GPS", "S006_GPS"})) {
    const std::vector<double> v = network();
    apriori.assign(v.begin(), v.begin() + 18);
    observed.assign(v.begin() + 18, v.begin() + 36);
    sites.jac.assign(v.begin() + 36, v.begin() + 90);
    for (int s = 1; s <= 6; ++s)
      for (int c = 0; c < 3; ++c)
        morvel::site_value(sites.xyz, sites.room, c + 1, s) = apriori[static_cast<std::size_t>(3 * (s - 1) + c)];
    // The 18 site values and one extra value behind them (variance 1,
    // covariances 0.001 k with value k).
    full_cov.assign(v.begin() + 90, v.end());
    for (int k = 1; k <= 18; ++k) full_cov.push_back(0.001 * k);
    full_cov.push_back(1.0);
    sltn.obs = observed;
    sltn.obs.push_back(0.5);
    sltn.cov = full_cov;
    sltn.n_cov = static_cast<long long>(full_cov.size());
  }
  morvel::OutlierTables tables() { return Tables::tables(&report); }
  // Screens the six records (and the extra value) in pass 2.
  std::vector<int> run(int& n_outl, int n_par = 6, int pass = 2) {
    morvel::OutlierTables t = tables();
    std::vector<int> list = {1, 2, 3, 4, 5, 6, 1};
    int n = 6, nv = 19;
    morvel::rm_outl(t, n, nv, ref_epoch, list, 1, n_par, n_outl, pass);
    EXPECT_EQ(n, 6 - n_outl);
    EXPECT_EQ(nv, 19 - 3 * n_outl);
    list.resize(static_cast<std::size_t>(n) + 1);
    return list;
  }
  // The kept values and covariance once records are removed.
  void expect_kept(const std::vector<int>& removed) {
    std::vector<int> kept;
    for (int k = 1; k <= 19; ++k)
      if (k > 18 || std::find(removed.begin(), removed.end(), (k - 1) / 3 + 1) == removed.end()) kept.push_back(k);
    ASSERT_EQ(sltn.obs.size(), kept.size());
    for (std::size_t a = 0; a < kept.size(); ++a) {
      EXPECT_EQ(sltn.obs[a], k_obs(kept[a]));
      for (std::size_t b = 0; b <= a; ++b)
        EXPECT_EQ(sltn.cov[klib::packed_index(static_cast<int>(b) + 1, static_cast<int>(a) + 1)],
                  full_cov[klib::packed_index(kept[b], kept[a])]);
    }
    EXPECT_EQ(sltn.n_cov, static_cast<long long>(kept.size() * (kept.size() + 1) / 2));
  }
  double k_obs(int k) const { return k <= 18 ? observed[static_cast<std::size_t>(k - 1)] : 0.5; }
  // Switches a test on with its three thresholds (from outlr word `first`).
  void switch_on(int word, int first, double a, double b, double c) {
    optnbank(word) = 1;
    outlr.v[static_cast<std::size_t>(first - 1)] = a;
    outlr.v[static_cast<std::size_t>(first)] = b;
    outlr.v[static_cast<std::size_t>(first + 1)] = c;
  }
};

// numpy: residuals (east, north, up) of the first fit 0.0035 0.0003 -0.0059,
// ..., site 3 0.0020 -0.0013 0.0403; after site 3 leaves, all below 0.005.
TEST(RmOutl, ResidualTestFitsAndRemoves) {
  Screen s;
  s.switch_on(morvel::opt::otl_resi, 4, 0.02, 0.02, 0.03);
  int n_outl = 0;
  EXPECT_EQ(s.run(n_outl), (std::vector<int>{1, 2, 4, 5, 6, 1}));
  EXPECT_EQ(n_outl, 1);
  EXPECT_EQ(s.out.str(), " outlier due to big residual:    3   1 S003_GPS       0.002      -0.001       0.040\n");
  EXPECT_EQ(s.report.str(), "    remove outlier due to big residual:   1 S003_GPS       0.002      -0.001       0.040\n");
  s.expect_kept({3});
}

// numpy: sigmas (east, north, up) of C - C A (A'C A)^-1 A'C; site 5's north
// sigma 0.0087 fails 0.008; without it the others stay below 0.0049.
TEST(RmOutl, SigmaTestWithTheFitTakenOut) {
  Screen s;
  s.switch_on(morvel::opt::otl_sigma, 1, 0.006, 0.008, 0.006);
  int n_outl = 0;
  EXPECT_EQ(s.run(n_outl), (std::vector<int>{1, 2, 3, 4, 6, 1}));
  EXPECT_EQ(s.out.str(), " outlier due to big sigma:    5   1 S005_GPS    0.0034    0.0087    0.0034\n");
  EXPECT_EQ(s.report.str(), "    remove outlier due to big sigma:   1 S005_GPS    0.0034    0.0087    0.0034\n");
  s.expect_kept({5});
  // A north threshold just above site 5's sigma keeps every site.
  Screen k;
  k.switch_on(morvel::opt::otl_sigma, 1, 0.006, 0.0088, 0.006);
  k.run(n_outl);
  EXPECT_EQ(n_outl, 0);
  EXPECT_EQ(k.out.str(), "");
}

TEST(RmOutl, EdgeCases) {
  struct Case {
    const char* what;
    int sigma, resi, nodata;
    std::vector<int> removed;
    std::vector<std::string> out;  // lines expected on standard output, in order
    int n_par = 6, pass = 2;
  };
  // Lines checked by hand from the fixture: site 2's Y and Z sigmas are the
  // roots of 3.2843e-05 and 2.3084e-05; site 4's offset is observed + 120 m in
  // X minus apriori.
  const std::vector<Case> cases = {
      {"no switch: the fit alone", 0, 0, 0, {}, {}},
      {"no data: X sigma 150 m out, 99 m in", 0, 0, 1, {2},
       {"  outlier due to no obs:     2   1 S002_GPS     150.0000       0.0057       0.0048"}},
      {"no data in pass 1: removed without a message", 0, 0, 1, {2}, {}, 6, 1},
      {"huge offset: 120 m whatever the sigmas", 0, 1, 0, {4},
       {" outlier due to huge offset:     4   1 S004_GPS     119.988      -0.059      -0.039"}},
      {"no transformation terms: nothing", 1, 1, 1, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Screen s;
    s.optnbank(morvel::opt::otl_sigma) = c.sigma;
    s.optnbank(morvel::opt::otl_resi) = c.resi;
    s.optnbank(morvel::opt::otl_nodata) = c.nodata;
    s.sltn.cov[klib::packed_index(4, 4)] = 150.0 * 150.0;
    s.sltn.cov[klib::packed_index(7, 7)] = 99.0 * 99.0;
    s.sltn.obs[9] += 120.0;
    s.full_cov = s.sltn.cov;
    s.observed.assign(s.sltn.obs.begin(), s.sltn.obs.begin() + 18);
    int n_outl = 0;
    s.run(n_outl, c.n_par, c.pass);
    EXPECT_EQ(n_outl, static_cast<int>(c.removed.size())) << c.what;
    std::string want;
    for (const std::string& l : c.out) want += l + "\n";
    EXPECT_EQ(s.out.str(), want) << c.what;
    s.expect_kept(c.removed);
  }
}

TEST(RmOutl, TooFewSitesAndASingularFit) {
  Screen s;
  s.optnbank(morvel::opt::otl_resi) = 1;
  morvel::OutlierTables t = s.tables();
  std::vector<int> list = {1, 2};
  int n = 2, nv = 6, n_outl = 0;
  s.sltn.obs.resize(6);
  morvel::rm_outl(t, n, nv, ref_epoch, list, 1, 6, n_outl, 2);
  EXPECT_EQ(s.out.str(),
            "  total and abnormal sites:           2           0\n"
            "  no enough normal sites to estimate 6 net parameters\n"
            "  skip residual and sigma checking\n");
  EXPECT_EQ(n, 2);
  // Three sites at one place: rotations and translations cannot be told apart.
  Screen z;
  for (int site = 2; site <= 3; ++site)
    for (int c = 1; c <= 3; ++c) morvel::site_value(z.sites.xyz, z.sites.room, c, site) = z.apriori[static_cast<std::size_t>(c - 1)];
  morvel::OutlierTables tz = z.tables();
  std::vector<int> three = {1, 2, 3};
  int n3 = 3, nv3 = 9;
  testsupport::CoutCapture cap;
  EXPECT_EQ(testsupport::stop_message([&] { morvel::rm_outl(tz, n3, nv3, ref_epoch, three, 1, 6, n_outl, 2); }),
            " stop at rm_outl, irow=           6");
}

}  // namespace

namespace {

// Fourteen sites on a sphere, observed at their apriori positions but one
// moved 1 m outward: its radial difference lies 13/14 m from the mean, the
// mean absolute deviation is 2 13 / 14^2 m, so with a base of 0.5 m the limit
// is 6 x 0.133 = 0.80 m and the site is out at once; the rest then agree.
TEST(RmOutl, RadialTest) {
  std::vector<std::string> names;
  for (int k = 1; k <= 14; ++k) {
    char name[24];
    std::snprintf(name, sizeof name, "R%03d_GPS", k);
    names.emplace_back(name);
  }
  Tables tb(testsupport::hand_sites(names));
  morvel::Sites& sites = tb.sites;
  morvel::Sltn& sltn = tb.sltn;
  tb.outlr.v[5] = 0.5;
  tb.optnbank(morvel::opt::otl_resi) = 1;
  const double r = 6371000.0;
  for (int k = 1; k <= 14; ++k) {
    const double lat = 0.5 + 0.02 * k, lon = -2.0 + 0.03 * (k % 5);
    const double u[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    for (int c = 0; c < 3; ++c) {
      morvel::site_value(sites.xyz, sites.room, c + 1, k) = r * u[c];
      sltn.obs.push_back(r * u[c] + (k == 9 ? u[c] : 0.0));
    }
  }
  // Unit rotations: the residual test sees X, Y, Z as east, north, up.
  for (int k = 0; k < 14; ++k)
    for (int d = 0; d < 3; ++d) sites.jac[static_cast<std::size_t>(9 * k + 4 * d)] = 1.0;
  sltn.cov.assign(klib::packed_size(42), 0.0);
  for (int k = 1; k <= 42; ++k) sltn.cov[klib::packed_index(k, k)] = 1e-6;
  morvel::OutlierTables t = tb.tables(nullptr);
  std::vector<int> list;
  for (int k = 1; k <= 14; ++k) list.push_back(k);
  int n = 14, nv = 42, n_outl = 0;
  morvel::rm_outl(t, n, nv, ref_epoch, list, 1, 6, n_outl, 2);
  EXPECT_EQ(n_outl, 1);
  EXPECT_EQ(n, 13);
  EXPECT_EQ(tb.out.str().rfind(" outlier due to huge radial residual:     9   1 R009_GPS       0.9", 0), 0u) << tb.out.str();
  EXPECT_EQ(std::count(list.begin(), list.begin() + n, 9), 0);
}

}  // namespace

namespace {

// Predicted positions at 2010.0 (ten years after the reference epoch 2000.0):
// the active x, y, z parameters with the active velocity parameters of the
// site whose window holds the epoch, or the apriori position and velocity.
TEST(RmOutl, PredictedPositionAndJumps) {
  morvel::Sites sites = testsupport::hand_sites({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 3; ++c) {
      morvel::site_value(sites.xyz, sites.room, c, s) = 1000.0 * s + c;
      morvel::site_value(sites.vel_xyz, sites.room, c, s) = 0.01 * c;
    }
  morvel::Params params = testsupport::hand_params({
      {"AAAA_GPS_coor__x", 1}, {"AAAA_GPS_coor__y", 2}, {"AAAA_GPS_coor__z", 3},
      {"BBBB_GPS_coor__x", 1}, {"BBBB_GPS_coor__y", 2}, {"BBBB_GPS_coor__z", 3},
      {"AAAA_GPS_velo__x", 7, 1, 1990.0, 2009.0},  // window ends before the epoch
      {"AAAA_GPS_velo__x", 7, 1, 2009.0, 2020.0},
      {"AAAA_GPS_velo__z", 9},
      {"BBBB_GPS_velo__e", 10},                    // local velocity first: the apriori one
      {"BBBB_GPS_velo__x", 7},
      {"AAAA_GPS_jump_xx", 27, 1, 2009.0, 2010.0}, // active: its state value
      {"AAAA_GPS_jump_zz", 29, 1, 2009.0, 2011.0}, // not active: its apriori value
      {"AAAA_GPS_jump_yy", 28, 1, 2010.0, 2011.0}, // epoch1 < t fails
  });
  const double apr[] = {5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.07, 0.09, 0.5};
  params.apr.assign(std::begin(apr), std::end(apr));
  morvel::Active active;
  active.index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 13};
  active.x.assign(13, 0.0);
  active.x[11] = 0.03;
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::site) = 11;
  categ(morvel::cat::jump) = 3;
  categ_s(morvel::cat::jump) = 12;
  morvel::Abandoned abandoned;
  morvel::Optnbank optnbank;
  morvel::Outlr outlr;
  morvel::Sltn sltn;
  std::ostringstream out;
  const morvel::OutlierTables t{sites,    params, active, categ, categ_s, {sites, 3, abandoned, 0, params, 11, active, 2000.0},
                                optnbank, outlr,  206264806.24709636, 2000.0, sltn, out, nullptr};
  struct Case {
    int site;
    std::array<double, 3> want;
  };
  const Case cases[] = {
      {1, {5.0 + 10 * 0.2, 6.0, 7.0 + 10 * 0.3}},              // the in-window x velocity and z
      {2, {8.0 + 10 * 0.01, 9.0 + 10 * 0.02, 10.0 + 10 * 0.03}},  // east velocity first: apriori
      {3, {3001.0 + 0.1, 3002.0 + 0.2, 3003.0 + 0.3}},          // no parameter: apriori
  };
  for (const Case& c : cases) {
    const std::array<double, 3> p = morvel::predicted_position(t, c.site, 2010.0, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[static_cast<std::size_t>(k)], c.want[static_cast<std::size_t>(k)], 1e-12) << c.site;
  }
  const std::array<double, 3> j = morvel::site_jumps(t, 1, 2010.0);
  EXPECT_DOUBLE_EQ(j[0], 0.03);
  EXPECT_DOUBLE_EQ(j[1], 0.0);
  EXPECT_DOUBLE_EQ(j[2], 0.09);
}

}  // namespace
