// Design rows of type 23 (local east, north, up components): the rows of a
// small file by hand, rates by the step, a site listed twice, a site without
// coordinate parameters reached through network, jump and fault entries; and
// the type-23 residual model on the same state.
#include "morvel/filter/design23.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "morvel/output/resi_model.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

using Vec = std::vector<double>;
constexpr double kMas = 206264806.24709636, kEpoch = 2004.5;

// AAAA with x, y, z parameters (rotation the identity); BBBB without (a real
// rotation); network rotation z, rotation rate x, translation x, translation
// rate y, scale; a north jump of BBBB; a slip-rate fault near BBBB.
struct Job : testsupport::DesignInputs {
  morvel::Sites sites = testsupport::hand_sites({"AAAA", "BBBB"});
  morvel::Params params = testsupport::hand_params({
      {"AAAA    _coor__x", 1}, {"AAAA    _coor__y", 2}, {"AAAA    _coor__z", 3},
      {"ROT_Z", 15}, {"ROTR_X", 16}, {"TRAN_X", 19}, {"TRANR_Y", 23}, {"SCALE", 25},
      {"BBBB    _jump__n", 31, 1, 2003.0, 2010.0}, {"FAULT", 80, 1, 1990.0, 2100.0}});
  morvel::Faults faults;
  std::array<double, 9> rot_b{};
  Job() {
    sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double lat = 34.2 * klib::deg2rad, lon = 241.7 * klib::deg2rad;
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    rot_b = {-so, -sl * co, cl * co, co, -sl * so, cl * so, 0.0, cl, sl};  // rows X, Y, Z; columns e, n, u
    sites.jac.insert(sites.jac.end(), rot_b.begin(), rot_b.end());
    morvel::site_value(sites.geo, sites.room, 1, 2) = lon;
    morvel::site_value(sites.geo, sites.room, 2, 2) = lat;
    double la = lat, lo = lon, h = 0.0, nh = 0.0;
    klib::geoxyz(datum.semi, datum.finv, 0, 0, 0, la, lo, h, morvel::site_value(sites.xyz, sites.room, 1, 2),
                 morvel::site_value(sites.xyz, sites.room, 2, 2), morvel::site_value(sites.xyz, sites.room, 3, 2), 1, nh);
    params.fault = {5};
    faults.geometry = {34.0, -118.5, 2, 30, 15, 290, 40, 100, 0, 0};
    active.param = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    active.index = active.param;
    active.x = {4075580.4, 931853.9, 4801568.2, 0.3, 0.1, 0.004, 0.001, 2.0, 0.015, 0.02};
    categ(morvel::cat::site) = 3;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::network) = 5;
    categ_s(morvel::cat::network) = 4;
    categ(morvel::cat::jump) = 1;
    categ_s(morvel::cat::jump) = 9;
    categ(morvel::cat::faults) = 1;
    categ_s(morvel::cat::faults) = 10;
  }
  morvel::DesignTables tables() const {
    return {{sites, 2, abandoned, 0, params, 3, active, 2000.0}, categ, categ_s, infl, 0, datum, kMas,
            active.x, erp, 1, false, false, false, morvel::local_i_capacity, &faults};
  }
};

TEST(FrmIt23, RowsByHandAndTheResidualModel) {
  Job job;
  const morvel::DesignTables dt = job.tables();
  const morvel::FaultTables ft = morvel::fault_tables(dt);
  const double eps = 1.0 / kMas;
  const Vec& x = job.active.x;
  const Vec obs = {4075580.41, 931853.88, 4801568.23, 0.011, -0.004, 0.02, 0.009, 0.012, -0.007};
  for (double step : {0.5, 4.5}) {
    morvel::DesignFile f;
    f.type = 23;
    f.nsit = 3;
    f.sites = {1, 2, 2};  // BBBB twice
    f.epoch = kEpoch;
    f.step = step;
    morvel::Sltn sltn;
    sltn.obs = obs;
    for (int j = 1; j <= 9; ++j)
      for (int i = 1; i <= j; ++i) sltn.cov.push_back(i == j ? 1e-6 * j : 1e-8 * (i + j));
    sltn.n_cov = static_cast<long long>(sltn.cov.size());
    const Vec cov = sltn.cov;
    morvel::Design d;
    int flag = 7;
    std::ostringstream out;
    morvel::frm_dsn_mtx(dt, f, sltn, d, flag, out);
    EXPECT_EQ(flag, 0);

    // Expected rows: AAAA at its state p, R the identity; BBBB at 0 through R.
    struct Row { std::vector<int> idx; Vec val; };
    std::vector<Row> rows;
    const std::array<double, 3> p = {x[0], x[1], x[2]};
    rows.push_back({{1, 4, 5, 6, 7, 8}, {1, -eps * p[1], -step * eps * p[2], 1, 0, 1e-9 * p[0]}});
    rows.push_back({{2, 4, 5, 6, 7, 8}, {1, eps * p[0], 0, 0, step, 1e-9 * p[1]}});
    rows.push_back({{3, 4, 5, 6, 7, 8}, {1, 0, step * eps * p[0], 0, 0, 1e-9 * p[2]}});
    const auto& r = job.rot_b;
    for (int e = 0; e < 2; ++e)
      for (int m = 1; m <= 3; ++m) {
        Row row{{4, 5, 6, 7, 8}, {0, 0, r[static_cast<std::size_t>(m - 1)], step * r[static_cast<std::size_t>(2 + m)], 0}};
        if (m == 2) {
          row.idx.push_back(9);
          row.val.push_back(1.0);
        }
        row.idx.push_back(10);
        row.val.push_back(morvel::fault_ptl(ft, 2, 1, 79 + m, kEpoch - 2000.0));
        rows.push_back(row);
      }
    ASSERT_EQ(d.neff, 9);
    ASSERT_EQ(static_cast<int>(d.rows.num.size()), 9);
    std::size_t e = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      ASSERT_EQ(d.rows.num[k], static_cast<int>(rows[k].idx.size())) << "row " << k + 1;
      double model = 0.0;  // the coordinate entry carries the position
      for (std::size_t j = 0; j < rows[k].idx.size(); ++j, ++e) {
        EXPECT_EQ(d.rows.idx[e], rows[k].idx[j]) << "row " << k + 1;
        EXPECT_NEAR(d.rows.val[e], rows[k].val[j], 1e-12 * std::max(1.0, std::abs(rows[k].val[j]))) << "row " << k + 1;
        model += rows[k].val[j] * x[static_cast<std::size_t>(rows[k].idx[j] - 1)];
      }
      EXPECT_NEAR(sltn.obs[k], obs[k] - model, 1e-9) << "residual " << k + 1;
    }
    EXPECT_EQ(d.nval, static_cast<int>(e));
    // Every row is effective: the covariance stays as it was.
    EXPECT_EQ(sltn.cov, cov);

    // The residual model on the same state at its own epoch: rates times the
    // time since the reference epoch, so with the step 4.5 the two agree.
    if (step == 4.5) {
      const morvel::ResiTables rt{dt, false, {}};
      morvel::ResiFile rf;
      rf.type = 23;
      rf.nobs = 3;
      rf.t = kEpoch;
      rf.sites = {1, 2, 2};
      morvel::Sltn rs;
      rs.obs = obs;
      int rflag = 7;
      EXPECT_EQ(morvel::resi_calc(rt, rf, kEpoch, rs, rflag), 9);
      EXPECT_EQ(rflag, 0);
      for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(rs.obs[k], sltn.obs[k], 1e-9) << k;
    }
  }
}

// A site abandoned at the epoch, or an entry without a site, gets no rows;
// rows without entries are dropped with their covariance.
TEST(FrmIt23, DroppedEntries) {
  Job job;
  job.categ(morvel::cat::network) = 0;
  job.categ(morvel::cat::faults) = 0;
  job.categ(morvel::cat::jump) = 0;
  job.abandoned.name = {"BBBB    "};
  job.abandoned.window = {2004.0, 2005.0};
  job.abandoned.code = {0};
  const morvel::DesignTables dt2{{job.sites, 2, job.abandoned, 1, job.params, 3, job.active, 2000.0},
                                 job.categ, job.categ_s, job.infl, 0, job.datum, kMas, job.active.x, job.erp, 1,
                                 false, false, false, morvel::local_i_capacity, &job.faults};
  morvel::DesignFile f;
  f.type = 23;
  f.nsit = 3;
  f.sites = {2, 0, 1};
  f.epoch = kEpoch;
  morvel::Sltn sltn;
  sltn.obs = {1, 2, 3, 4, 5, 6, 4075580.5, 931853.8, 4801568.3};
  for (int j = 1; j <= 9; ++j)
    for (int i = 1; i <= j; ++i) sltn.cov.push_back(100.0 * i + j);
  sltn.n_cov = 45;
  morvel::Design d;
  morvel::frm_it23(dt2, f, sltn, d);
  ASSERT_EQ(d.neff, 3);
  EXPECT_EQ(d.rows.idx, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(d.obs_map, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_NEAR(sltn.obs[0], 0.1, 1e-9);
  EXPECT_NEAR(sltn.obs[1], -0.1, 1e-9);
  EXPECT_NEAR(sltn.obs[2], 0.1, 1e-9);
  EXPECT_EQ(sltn.cov, (Vec{707, 708, 808, 709, 809, 909}));
}

// The coordinate rows (type 33) of the same job: fault slip reaches BBBB
// (no coordinate parameters) with its Cartesian partials and not AAAA, whose
// position takes it through the transition.
TEST(FrmIt33, FaultEntriesOnlyForSitesWithoutCoordinates) {
  Job job;
  job.categ(morvel::cat::network) = 0;
  job.categ(morvel::cat::jump) = 0;
  const morvel::DesignTables dt = job.tables();
  morvel::DesignFile f;
  f.nsit = 2;
  f.sites = {1, 2};
  f.epoch = kEpoch;
  morvel::Sltn sltn;
  sltn.obs.assign(6, 1.0);
  for (int j = 1; j <= 6; ++j)
    for (int i = 1; i <= j; ++i) sltn.cov.push_back(i == j ? 1.0 : 0.0);
  sltn.n_cov = 21;
  morvel::Design d;
  std::ostringstream out;
  morvel::frm_it33(dt, f, sltn, d, out);
  ASSERT_EQ(d.neff, 6);
  EXPECT_EQ(d.rows.num, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(d.rows.idx, (std::vector<int>{1, 2, 3, 10, 10, 10}));
  const morvel::FaultTables ft = morvel::fault_tables(dt);
  for (int m = 1; m <= 3; ++m)
    EXPECT_EQ(d.rows.val[static_cast<std::size_t>(2 + m)], morvel::fault_ptl(ft, 2, 1, m, kEpoch - 2000.0)) << m;
}

}  // namespace
