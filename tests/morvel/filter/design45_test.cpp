// Design rows of h-file solutions (latitude, longitude, radius per site):
// the rows against central differences of the spherical conversion, the
// longitude seam, the network and local-coordinate entries, and the same
// site solved as type 45 and as type 33.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "lib/datum.hpp"
#include "morvel/filter/design.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

constexpr double kMas = 206264806.24709636;
constexpr double kEpoch = 2002.5;

// Sites AAAA (east, north, up parameters), BBBB (x, y, z), CCCC (none).
// Network: an X translation whose window ended before the epoch, a Z
// translation, a scale and a rotation about X.
struct Job45 : testsupport::DesignInputs {
  morvel::Sites sites = testsupport::hand_sites({"AAAA", "BBBB", "CCCC"});
  morvel::Params params = testsupport::hand_params({
      {"AAAA    _coor__e", 4}, {"AAAA    _coor__n", 5}, {"AAAA    _coor__u", 6},
      {"BBBB    _coor__x", 1}, {"BBBB    _coor__y", 2}, {"BBBB    _coor__z", 3},
      {"TRAN_X", 19, 1, 1990.0, 2001.0}, {"TRAN_Z", 21}, {"SCALE", 25}, {"ROT_X", 13},
  });
  Job45() {
    active.param = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    active.index = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    active.x = {datum.semi * 0.3, datum.semi * 0.8, 120.0, 3.0e6, -4.5e6, 2.8e6, 0.0, 0.0, 0.0, 0.0};
    categ(morvel::cat::site) = 6;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::network) = 4;
    categ_s(morvel::cat::network) = 7;
  }
  morvel::DesignTables tables() const {
    return {{sites, 3, abandoned, 0, params, 6, active, 2000.0}, categ, categ_s, infl, 0, datum, kMas,
            active.x, erp, 1, false, false, false};
  }
};

// Latitude, longitude, radius of a point; longitude as sphxyz gives it.
std::array<double, 3> sph(const std::array<double, 3>& x) {
  double lat = 0, lon = 0, r = 0, a = x[0], b = x[1], c = x[2];
  klib::sphxyz(lat, lon, r, a, b, c, 2);
  return {lat, lon, r};
}

morvel::Sltn one_site(const std::array<double, 3>& obs) {
  morvel::Sltn s;
  s.obs = {obs[0], obs[1], obs[2]};
  s.cov = {4e-16, 1e-17, 9e-16, 2e-13, 3e-13, 1e-6};
  s.n_cov = 6;
  return s;
}

morvel::DesignFile file45(int site) {
  morvel::DesignFile f;
  f.type = 45;
  f.name = "h.hfile";
  f.nsit = 1;
  f.sites = {site};
  f.epoch = kEpoch;
  return f;
}

// The row entries of observation row m (0-based) by column.
std::vector<std::pair<int, double>> row_entries(const morvel::Design& d, int m) {
  std::size_t at = 0;
  for (int r = 0; r < m; ++r) at += static_cast<std::size_t>(d.rows.num[static_cast<std::size_t>(r)]);
  std::vector<std::pair<int, double>> e;
  for (int k = 0; k < d.rows.num[static_cast<std::size_t>(m)]; ++k)
    e.emplace_back(d.rows.idx[at + static_cast<std::size_t>(k)], d.rows.val[at + static_cast<std::size_t>(k)]);
  return e;
}

// BBBB observed 3 cm, -2 cm, 5 cm off its state: the x, y, z entries are
// d(lat, lon, r)/d(X, Y, Z) at the observed point (central differences of
// 1 m), the X translation (window ended) and the scale enter every row, the
// Z translation no longitude row, the rotation D R(:, 1).
TEST(FrmIt45, RowsAgainstFiniteDifferences) {
  Job45 job;
  const std::array<double, 3> model = {3.0e6, -4.5e6, 2.8e6};
  const std::array<double, 3> xo = {model[0] + 0.03, model[1] - 0.02, model[2] + 0.05};
  const std::array<double, 3> so = sph(xo);
  morvel::Sltn sltn = one_site(so);
  morvel::Design d;
  std::ostringstream out;
  int flag = 1;
  morvel::frm_dsn_mtx(job.tables(), file45(2), sltn, d, flag, out);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(d.neff, 3);

  std::array<std::array<double, 3>, 3> fd{};  // fd[m][j]
  for (std::size_t j = 0; j < 3; ++j) {
    auto p = xo, q = xo;
    p[j] += 1.0;
    q[j] -= 1.0;
    const auto sp = sph(p), sq = sph(q);
    for (std::size_t m = 0; m < 3; ++m) fd[m][j] = (sp[m] - sq[m]) / 2.0;
  }
  const std::array<double, 3> res = {so[0] - sph(model)[0], so[1] - sph(model)[1], so[2] - sph(model)[2]};
  for (int m = 0; m < 3; ++m) {
    const auto e = row_entries(d, m);
    const auto& D = fd[static_cast<std::size_t>(m)];
    const double tol = m == 2 ? 1e-9 : 1e-15;  // the angles' partials are 1e-7 per metre
    std::vector<std::pair<int, double>> want = {{4, D[0]}, {5, D[1]}, {6, D[2]}, {7, D[0]}};
    if (m != 1) want.emplace_back(8, D[2]);
    want.emplace_back(9, 1e-9 * (D[0] * model[0] + D[1] * model[1] + D[2] * model[2]));
    want.emplace_back(10, D[0] * (-model[2] / kMas) + D[2] * (model[0] / kMas));
    ASSERT_EQ(e.size(), want.size()) << "row " << m;
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(e[k].first, want[k].first) << "row " << m;
      EXPECT_NEAR(e[k].second, want[k].second, tol * (k < 4 ? 1.0 : 1e3)) << "row " << m << " entry " << k;
    }
    EXPECT_NEAR(sltn.obs[static_cast<std::size_t>(m)], res[static_cast<std::size_t>(m)], m == 2 ? 1e-9 : 1e-16);
  }
}

// Longitude residuals are taken across the 0 / 2 pi seam: -0.5 against
// 5.78 is 2 pi - 6.28 = 0.0031853..., and 6.28 against 0.001 is
// 6.28 - 0.001 - 2 pi = -0.0041853... (the observed longitude positive).
TEST(FrmIt45, LongitudeResidualAcrossTheSeam) {
  struct Case {
    double obs_lon, model_lon, resid;
  };
  const double two_pi = 2.0 * std::numbers::pi;
  for (const Case& c : {Case{-0.5, 5.78, two_pi - 6.28}, Case{6.28, 0.001, 6.279 - two_pi}, Case{0.2, 0.1, 0.1}}) {
    Job45 job;
    const double r = 6.37e6, lat = 0.4;
    job.active.x[3] = r * std::cos(lat) * std::cos(c.model_lon);
    job.active.x[4] = r * std::cos(lat) * std::sin(c.model_lon);
    job.active.x[5] = r * std::sin(lat);
    morvel::Sltn sltn = one_site({lat, c.obs_lon, r});
    morvel::Design d;
    std::ostringstream out;
    morvel::frm_it45(job.tables(), file45(2), sltn, d, out);
    ASSERT_EQ(d.neff, 3);
    EXPECT_NEAR(sltn.obs[1], c.resid, 1e-12) << c.obs_lon << " against " << c.model_lon;
  }
}

// AAAA, estimated in east, north, up: the longitude row has one entry, 1/a
// on the east term; with Earth-orientation values in the file no site row
// takes a rotation.
TEST(FrmIt45, LocalCoordinatesAndNoRotationWithEarthOrientation) {
  Job45 job;
  job.erp.n_rec = 1;
  job.erp.kind = {2, 0, 0, 0, 0, 0};  // a Y pole value: still no rotation about X
  morvel::Sltn sltn = one_site({0.79, 0.3, 6.37e6});
  sltn.obs.push_back(0.0);
  sltn.cov = {4e-16, 1e-17, 9e-16, 2e-13, 3e-13, 1e-6, 0, 0, 0, 1e-4};
  sltn.n_cov = 10;
  morvel::Design d;
  std::ostringstream out;
  morvel::frm_it45(job.tables(), file45(1), sltn, d, out);
  ASSERT_EQ(d.neff, 3);  // no Y rotation parameter: the pole value has no row
  const auto lon = row_entries(d, 1);
  ASSERT_GE(lon.size(), 1u);
  EXPECT_EQ(lon[0].first, 1);
  EXPECT_DOUBLE_EQ(lon[0].second, 1.0 / job.datum.semi);
  for (const auto& e : lon) EXPECT_NE(e.first, 2);
  for (int m = 0; m < 3; ++m)
    for (const auto& e : row_entries(d, m)) EXPECT_NE(e.first, 10) << "row " << m;
}

// Solving 3 x 3 by Cramer's rule.
std::array<double, 3> solve3(const std::array<double, 9>& a, const std::array<double, 3>& b) {
  auto det = [](const std::array<double, 9>& m) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
  };
  const double d0 = det(a);
  std::array<double, 3> x{};
  for (std::size_t c = 0; c < 3; ++c) {
    auto m = a;
    for (std::size_t r = 0; r < 3; ++r) m[3 * r + c] = b[r];
    x[c] = det(m) / d0;
  }
  return x;
}

// One site observed once, as type 45 (latitude, longitude, radius) and as
// type 33 (the same point in X, Y, Z): the x, y, z state correction that the
// rows give is the same to 1e-8 m (the h-file rows are linear in the
// correction to first order; the offsets are centimetres).
TEST(FrmIt45, SameSolutionAsCartesianObservation) {
  Job45 job;
  job.categ(morvel::cat::network) = 0;
  const std::array<double, 3> model = {3.0e6, -4.5e6, 2.8e6};
  const std::array<double, 3> xo = {model[0] + 0.031, model[1] - 0.017, model[2] + 0.052};
  morvel::Sltn s45 = one_site(sph(xo)), s33 = one_site(xo);
  morvel::Design d45, d33;
  std::ostringstream out;
  morvel::frm_it45(job.tables(), file45(2), s45, d45, out);
  morvel::DesignFile f33 = file45(2);
  f33.type = 33;
  morvel::frm_it33(job.tables(), f33, s33, d33, out);
  std::array<double, 9> a{};
  for (int m = 0; m < 3; ++m) {
    const auto e = row_entries(d45, m);
    ASSERT_EQ(e.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) a[3 * static_cast<std::size_t>(m) + j] = e[j].second;
  }
  const auto dx = solve3(a, {s45.obs[0], s45.obs[1], s45.obs[2]});
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_NEAR(dx[j], s33.obs[j], 1e-8) << j;
    EXPECT_NEAR(dx[j], xo[j] - model[j], 1e-8) << j;
  }
}

// With a pole table whose values at the epoch are all 0 the residuals of
// the file's Earth-orientation values are set to zero, and said.
TEST(FrmIt45, ZeroTableValuesGiveZeroResiduals) {
  Job45 job;
  job.erp.n_rec = 1;
  job.erp.kind = {1, 0, 0, 0, 0, 0};
  morvel::DesignTables dt = job.tables();
  dt.pole_table = true;
  morvel::DesignFile f = file45(2);
  morvel::Sltn s = one_site({0.5, 0.5, 6.37e6});
  s.obs.push_back(120.0);
  std::ostringstream out;
  const auto r = morvel::eop_residuals(dt, f, s, out, true);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_NE(out.str().find(" Obs epoch exceeds table, we set zero pmu residuals"), std::string::npos);
  job.erp.pmu = {100.0, 0.0, 0.0};
  std::ostringstream out2;
  EXPECT_DOUBLE_EQ(morvel::eop_residuals(dt, f, s, out2, true)[0], 20.0);
}

}  // namespace
