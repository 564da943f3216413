// Design rows of coordinate observations: the e, n, u partials, the rows of a
// small job by hand, the Earth-orientation rows and the dispatch by type.
#include "morvel/filter/design.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

using Vec = std::vector<double>;
constexpr double kMas = 206264806.24709636;

std::array<double, 3> xyz_of(const klib::Datum& d, double lat, double lon, double h) {
  std::array<double, 3> p{};
  double nh = 0.0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, p[0], p[1], p[2], 1, nh);
  return p;
}

// The partials by the arcs a lambda, a phi and the height against central
// differences of the datum conversion.
TEST(EnuArcPartials, MatchFiniteDifferencesOfGeoxyz) {
  const klib::Datum d;
  const double a = d.semi;
  struct Case { double lat, lon, h; };
  const Case cases[] = {{0.8, 0.3, 120.0}, {-0.6, 2.9, -30.0}, {1.45, -1.2, 4000.0}, {0.0, 0.0, 0.0}};
  for (const Case& c : cases) {
    double nh = 0.0;
    double lat = c.lat, lon = c.lon, h = c.h, x = 0, y = 0, z = 0;
    klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 1, nh);
    const std::array<double, 9> j = morvel::enu_arc_partials(d, c.lat, c.lon, nh);
    const double step = 1.0;  // metres of arc or height
    const std::array<std::array<double, 3>, 3> shift = {{{step / a, 0, 0}, {0, step / a, 0}, {0, 0, step}}};
    for (int col = 0; col < 3; ++col) {
      const auto& s = shift[static_cast<std::size_t>(col)];
      const auto p = xyz_of(d, c.lat + s[1], c.lon + s[0], c.h + s[2]);
      const auto m = xyz_of(d, c.lat - s[1], c.lon - s[0], c.h - s[2]);
      for (int r = 0; r < 3; ++r) {
        const double fd = (p[static_cast<std::size_t>(r)] - m[static_cast<std::size_t>(r)]) / (2 * step);
        EXPECT_NEAR(j[static_cast<std::size_t>(3 * r + col)], fd, 1e-8)
            << "lat " << c.lat << " row " << r << " column " << col;
      }
    }
  }
}

// Three sites in a file of four entries (the second dropped by the reader):
// AAAA with e, n, u parameters, BBBB with x, y, z parameters, CCCC with none
// (apriori position moved by its velocity). Network parameters: an X
// translation whose window ends at the epoch, a Y translation whose window
// starts there (no entries), a scale of another group (no entries) and an X
// rotation.
struct Job : testsupport::DesignInputs {
  static constexpr double kLat = 0.8, kLon = 0.3, kH = 120.0, kEpoch = 2002.5;
  morvel::Sites sites = testsupport::hand_sites({"AAAA", "BBBB", "CCCC"});
  morvel::Params params = testsupport::hand_params({
      {"AAAA    _coor__e", 4}, {"AAAA    _coor__n", 5}, {"AAAA    _coor__u", 6},
      {"BBBB    _coor__x", 1}, {"BBBB    _coor__y", 2}, {"BBBB    _coor__z", 3},
      {"TRAN_X", 19, 1, 1990.0, kEpoch}, {"TRAN_Y", 20, 1, kEpoch, 2010.0},
      {"SCALE", 25}, {"ROT_X", 13},
  });
  Job() {
    params.group[8] = 2;
    active.param = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    active.index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    active.x = {datum.semi * kLon, datum.semi * kLat, kH, 1e6, 2e6, 6e6, 0.01, 0.5, 3.0, 0.2};
    categ(morvel::cat::site) = 6;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::network) = 4;
    categ_s(morvel::cat::network) = 7;
    for (int m = 1; m <= 3; ++m) {
      morvel::site_value(sites.xyz, sites.room, m, 3) = 4e6 + m;
      morvel::site_value(sites.vel_xyz, sites.room, m, 3) = 0.01 * m;
    }
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 9; ++k) sites.jac[static_cast<std::size_t>(9 * s + k)] = 0.1 * (k + 1) + s;
  }
  // A further listed parameter, active with state value x after the others.
  void add_param(const char* name, int type, double t1, double t2, double x) {
    params.name.push_back(klib::pad(name, 16));
    params.type.push_back(type);
    params.status.push_back(1);
    params.group.push_back(0);
    params.t1.push_back(t1);
    params.t2.push_back(t2);
    params.apr.push_back(0.0);
    const int p = static_cast<int>(params.name.size());
    active.param.push_back(p);
    active.index.push_back(static_cast<int>(active.param.size()));
    active.x.push_back(x);
  }
  morvel::DesignTables tables() const {
    return {{sites, 3, abandoned, 0, params, 6, active, 2000.0}, categ, categ_s, infl, 0, datum, kMas,
            active.x, erp, 1, true, false, false};
  }
};

// Packed element (i, j) of a test covariance: 100 i + j for i <= j.
double cov_value(int i, int j) { return i <= j ? 100.0 * i + j : 100.0 * j + i; }

morvel::Sltn observations(int n) {
  morvel::Sltn s;
  for (int k = 1; k <= n; ++k) s.obs.push_back(1e6 + 10.0 * k);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= j; ++i) s.cov.push_back(cov_value(i, j));
  s.n_cov = static_cast<long long>(s.cov.size());
  return s;
}

TEST(FrmIt33, RowsResidualsAndCompactionByHand) {
  Job job;
  morvel::DesignFile f;
  f.name = "hand.qob";
  f.nsit = 4;
  f.epoch = Job::kEpoch;
  f.sites = {1, 0, 2, 3};
  morvel::Sltn sltn = observations(12);
  const Vec obs = sltn.obs;
  morvel::Design d;
  std::ostringstream out;
  morvel::frm_it33(job.tables(), f, sltn, d, out);

  const double a = job.datum.semi, e2 = job.datum.e2(), eps = 1.0 / kMas;
  // Site AAAA: position from its state; partials by hand.
  const auto pa = xyz_of(job.datum, Job::kLat, Job::kLon, Job::kH);
  const double sl = std::sin(Job::kLat), cl = std::cos(Job::kLat);
  const double n = a / std::sqrt(1 - e2 * sl * sl), m = n * (1 - e2) / (1 - e2 * sl * sl);
  const double de = (n + Job::kH) * cl / a, dn = (m + Job::kH) / a;
  const double so = std::sin(Job::kLon), co = std::cos(Job::kLon);
  const std::array<double, 3> pb = {1e6, 2e6, 6e6};
  std::array<double, 3> pc{};
  for (int k = 0; k < 3; ++k) pc[static_cast<std::size_t>(k)] = 4e6 + (k + 1) + 0.01 * (k + 1) * 2.5;

  struct Row { std::vector<int> idx; Vec val; double resid; };
  const double tx = 0.01, rx = 0.2;
  auto rot = [&](const std::array<double, 3>& p, int comp) { return comp == 1 ? -p[2] * eps : p[0] * eps; };
  const std::vector<Row> rows = {
      {{1, 2, 3, 7, 10}, {-so * de, -sl * co * dn, cl * co, 1.0, rot(pa, 1)}, obs[0] - pa[0] - tx - rot(pa, 1) * rx},
      {{1, 2, 3}, {co * de, -sl * so * dn, cl * so}, obs[1] - pa[1]},
      {{2, 3, 10}, {cl * dn, sl, rot(pa, 3)}, obs[2] - pa[2] - rot(pa, 3) * rx},
      {{4, 7, 10}, {1.0, 1.0, rot(pb, 1)}, obs[6] - pb[0] - tx - rot(pb, 1) * rx},
      {{5}, {1.0}, obs[7] - pb[1]},
      {{6, 10}, {1.0, rot(pb, 3)}, obs[8] - pb[2] - rot(pb, 3) * rx},
      {{7, 10}, {1.0, rot(pc, 1)}, obs[9] - pc[0] - tx - rot(pc, 1) * rx},
      // CCCC's Y row has no entry: dropped.
      {{10}, {rot(pc, 3)}, obs[11] - pc[2] - rot(pc, 3) * rx},
  };
  ASSERT_EQ(d.neff, 8);
  ASSERT_EQ(d.rows.num.size(), rows.size());
  std::size_t e = 0;
  int nval = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(d.rows.num[r], static_cast<int>(rows[r].idx.size())) << "row " << r;
    for (std::size_t k = 0; k < rows[r].idx.size(); ++k, ++e) {
      EXPECT_EQ(d.rows.idx[e], rows[r].idx[k]) << "row " << r << " entry " << k;
      EXPECT_NEAR(d.rows.val[e], rows[r].val[k], 1e-12 * std::max(1.0, std::abs(rows[r].val[k])));
    }
    nval += static_cast<int>(rows[r].idx.size());
    EXPECT_NEAR(sltn.obs[r], rows[r].resid, 1e-6) << "row " << r;
  }
  EXPECT_EQ(d.nval, nval);
  EXPECT_EQ(sltn.obs.size(), 8u);
  const std::vector<int> map = {1, 2, 3, 0, 0, 0, 4, 5, 6, 7, 0, 8};
  EXPECT_EQ(d.obs_map, map);
  const std::vector<int> old = {1, 2, 3, 7, 8, 9, 10, 12};
  ASSERT_EQ(sltn.n_cov, 36);
  for (int l = 1; l <= 8; ++l)
    for (int k = 1; k <= l; ++k)
      EXPECT_EQ(sltn.cov[static_cast<std::size_t>(l * (l - 1) / 2 + k - 1)],
                cov_value(old[static_cast<std::size_t>(k - 1)], old[static_cast<std::size_t>(l - 1)]))
          << k << "," << l;
  EXPECT_TRUE(out.str().empty());
}

// A file with pole x, pole y and UT observed: the rotation enters no site
// row; the pole x observation gets a row on the rotation parameter with its
// residual against the apriori pole and the rotation's state; its variance 0
// is filtered as 1e-12.
TEST(FrmIt33, EarthOrientationObservations) {
  struct Case { const char* name; double ex; bool table; double resid; bool printed; };
  const Case cases[] = {
      {"residual against apriori and state", 12.0, true, 12.0 - (-100.0 + 0.2), true},
      {"pole residual too large: the observed value", 800.0, true, 800.0, true},
      {"pole observation too large as well: 0", 900.0, true, 0.0, true},
      {"no pole table: residual 0", 12.0, false, 0.0, false},
  };
  for (const Case& c : cases) {
    Job job;
    job.erp.n_rec = 3;
    job.erp.kind = {1, 2, 3, 0, 0, 0};
    job.erp.pmu = {-100.0, 0.0, 100.0};
    morvel::DesignTables dt = job.tables();
    dt.pole_table = c.table;
    morvel::DesignFile f;
    f.nsit = 1;
    f.epoch = Job::kEpoch;
    f.sites = {2};
    morvel::Sltn sltn = observations(6);
    sltn.obs[3] = c.ex;
    sltn.obs[4] = 0.0;
    sltn.obs[5] = 100.0;
    sltn.cov[3 * 4 / 2 + 3] = 0.0;  // variance of the pole x observation
    morvel::Design d;
    std::ostringstream out;
    morvel::frm_it33(dt, f, sltn, d, out);
    // X (translation, no rotation), Y, Z, then the pole x row.
    ASSERT_EQ(d.neff, 4) << c.name;
    EXPECT_EQ(d.rows.num, (std::vector<int>{2, 1, 1, 1})) << c.name;
    EXPECT_EQ(d.rows.idx.back(), 10) << c.name;
    EXPECT_NEAR(sltn.obs[3], c.resid, 1e-9) << c.name;
    EXPECT_EQ(sltn.cov[9], 1e-12) << c.name;
    EXPECT_EQ(out.str().find("   observed PMU residual:") == 0, c.printed) << c.name << out.str();
  }
}

// A pole observation goes to the active rotation whose window holds the
// file's epoch, as the parameters a file touches are chosen: none there, no
// row (the observation is left out); two windows, the one holding it.
TEST(FrmIt33, EarthOrientationRowsInTheRotationsWindow) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> windows;  // of ROT_X (listed 10) and a second X rotation (11)
    int neff, param;                             // effective observations; the pole row's parameter
  };
  const Case cases[] = {
      {"window after the epoch", {{2005.0, 2010.0}}, 3, 0},
      {"second window holds the epoch", {{1990.0, 2000.0}, {2000.0, 2010.0}}, 4, 11},
      {"first window holds the epoch", {{1990.0, 2005.0}, {2005.0, 2010.0}}, 4, 10},
  };
  for (const Case& c : cases) {
    Job job;
    if (c.windows.size() > 1) {
      job.add_param("ROT_X", 13, 0.0, 0.0, 0.3);
      job.categ(morvel::cat::network) = 5;
    }
    for (std::size_t w = 0; w < c.windows.size(); ++w) {
      job.params.t1[9 + w] = c.windows[w][0];
      job.params.t2[9 + w] = c.windows[w][1];
    }
    job.erp.n_rec = 1;
    job.erp.kind = {1, 0, 0, 0, 0, 0};
    morvel::DesignTables dt = job.tables();
    dt.pole_table = false;
    morvel::DesignFile f;
    f.nsit = 1;
    f.epoch = Job::kEpoch;
    f.sites = {2};
    morvel::Sltn sltn = observations(4);
    morvel::Design d;
    std::ostringstream out;
    morvel::frm_it33(dt, f, sltn, d, out);
    EXPECT_EQ(d.neff, c.neff) << c.name;
    ASSERT_EQ(d.obs_map.size(), 4u) << c.name;
    EXPECT_EQ(d.obs_map[3] > 0, c.param > 0) << c.name;
    if (c.param > 0) {
      EXPECT_EQ(d.rows.idx.back(), c.param) << c.name;
    }
  }
}

// An observation of an Earth-orientation parameter (code 31: kind 1, number
// 3) takes the first active listed parameter of its kind whose name carries
// the number in characters 7-8; a zero variance is filtered as 1e-12.
TEST(FrmIt33, EarthOrientationParameterObservation) {
  Job job;
  job.add_param("EOP_X_04", 60, 1900.0, 2500.0, 4.0);
  job.add_param("EOP_X_03", 60, 1900.0, 2500.0, 7.5);
  job.erp.n_par = 2;
  job.erp.first = 11;
  morvel::DesignFile f;
  f.nsit = 1;
  f.epoch = Job::kEpoch;
  f.sites = {2};
  f.eop_codes = {31};
  morvel::Sltn sltn = observations(4);
  sltn.cov[9] = 0.0;
  morvel::Design d;
  std::ostringstream out;
  morvel::frm_it33(job.tables(), f, sltn, d, out);
  ASSERT_EQ(d.neff, 4);
  EXPECT_EQ(d.rows.num.back(), 1);
  EXPECT_EQ(d.rows.idx.back(), 12);
  EXPECT_NEAR(sltn.obs[3], 1e6 + 40.0 - 7.5, 1e-9);
  EXPECT_EQ(sltn.cov[9], 1e-12);
}

TEST(FrmDsnMtx, DispatchByType) {
  Job job;
  for (int type : {34, 35, 36, 37, 43}) {
    morvel::DesignFile f;
    f.type = type;
    f.nsit = 1;
    f.sites = {1};
    f.epoch = Job::kEpoch;
    morvel::Sltn sltn = observations(3);
    morvel::Design d;
    int flag = 7;
    std::ostringstream out;
    morvel::frm_dsn_mtx(job.tables(), f, sltn, d, flag, out);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(d.neff, 0) << type;
    EXPECT_EQ(d.nval, 0) << type;
  }
}

}  // namespace
