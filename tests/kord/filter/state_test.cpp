// The state of the filter: clearing, apriori values, first appearance of a
// site, transition rows and parameter epochs.
#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <numbers>
#include <vector>

#include "kord/filter/state.hpp"
#include "lib/kalman.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"

namespace {

using obs_test::Fixture;

// A fixture with the new filter tables and stub look-ups.
struct StateFixture : Fixture {
  kord::Pertu pertu;
  kord::SiteMaps maps;
  kord::Resop resop;
  kord::QRs q_rs;
  kord::CstrWeight cw;
  kord::StateTables st = kord::state_tables(*run, pertu, maps, resop, q_rs, cw, std::cout);
  StateFixture() {
    st.look.quakes = [](int, double, double, int) { return kord::QuakeMatch{}; };
    st.look.posts = [](int, double, double, int) { return kord::PostMatch{}; };
    st.look.seasonal = [](int) { return std::pair<int, int>(0, 0); };
    st.look.djump = [](double, double, int) {};
    st.look.with_terms.clear();  // the stubs answer for every site
  }
};

TEST(StateInit, InitnClearsThePassTables) {
  StateFixture f;
  auto& r = *f.run;
  std::fill_n(r.snrm.cov.begin(), 200, 3.0);
  std::fill_n(r.snrm.x.begin(), 20, 3.0);
  r.sltn.chi2 = 7.0;
  f.pertu.count = 2;
  std::fill_n(f.pertu.q.begin(), 40, 1.0);
  f.maps.pos_of(2) = 5;
  f.q_rs = {1.0, 3};
  r.iomod(kord::io::resolu) = 1;  // the resolution matrix: the weights are kept
  kord::initn(f.st);
  const int n = r.live.n_live;  // 18
  // The state covariance sized by the live parameters of the pass.
  ASSERT_EQ(static_cast<std::size_t>(n * (n + 1) / 2), r.snrm.cov.size());
  for (int i = 0; i < n * (n + 1) / 2; ++i) ASSERT_EQ(0.0, r.snrm.cov[i]);
  EXPECT_EQ(static_cast<std::size_t>(n * (n + 1) / 2), f.cw.w.size());
  for (int i = 0; i < n; ++i) EXPECT_EQ(0.0, r.snrm.x[i]);
  for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(0.0, f.pertu.q[i]);
  EXPECT_EQ(0, f.pertu.count);
  EXPECT_EQ(0.0, r.sltn.chi2);
  EXPECT_EQ(2, f.maps.pos_of(2));
  EXPECT_EQ(0, f.q_rs.count);
}

TEST(StateInit, AprioriValuesEveryBlock) {
  StateFixture f;
  auto& r = *f.run;
  // Site 2 without velocity (as after fnd_fix): 15 site parameters.
  auto& lv = r.live;
  int next = 0;
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 6; ++c) lv.site_slot(s, c) = (s == 2 && c > 3) ? 0 : ++next;
  lv.n_site_par = next;
  // One postseismic entry (slots after 3 sites and 0 quake entries), one
  // phase-centre block, one seasonal entry, two network parameters.
  r.postsei.n_entry = 1;
  r.posts2.value[0] = {0.1, 0.2, 0.3};
  for (int c = 1; c <= 3; ++c) lv.slot(18 + c) = ++next;
  r.addp.n_post = 3;
  r.phsc1.n_group = 1;
  r.phsc1.group[0] = 2;
  r.phsc2.value[1] = {0.01, 0.02, 0.03};
  next += 3;
  r.seasonal.n_group = 1;
  r.seasonal.group[0] = 1;
  r.season2.term[0] = {1, 2, 3, 4, 5, 6};
  next += 6;
  r.addp.n_net = 2;
  next += 2;
  lv.n_live = next;  // 15 + 3 + 3 + 6 + 2 = 29
  std::fill_n(r.snrm.x.begin(), 40, 9.0);
  kord::asn_ini_st(f.st, 0.0);
  EXPECT_EQ(r.sited.x[0], r.snrm.x[0]);
  EXPECT_EQ(r.sited.vz[0], r.snrm.x[5]);
  EXPECT_EQ(r.sited.z[1], r.snrm.x[8]);
  EXPECT_EQ(r.sited.x[2], r.snrm.x[9]);  // site 3 follows site 2's positions
  EXPECT_EQ(r.sited.vz[2], r.snrm.x[14]);
  EXPECT_EQ(0.3, r.snrm.x[17]);
  EXPECT_EQ(0.03, r.snrm.x[20]);
  EXPECT_EQ(6.0, r.snrm.x[26]);
  EXPECT_EQ(0.0, r.snrm.x[27]);
  EXPECT_EQ(0.0, r.snrm.x[28]);
  EXPECT_EQ(9.0, r.snrm.x[29]);
  for (int p = 0; p < 29; ++p) EXPECT_EQ(2000.0, r.r_t.epoch[p]);

  // t != 0 moves the apriori positions first.
  const double x0 = r.sited.x[0];
  kord::asn_ini_st(f.st, 2.0);
  EXPECT_DOUBLE_EQ(x0 + 2.0 * r.sited.vx[0], r.snrm.x[0]);
  EXPECT_DOUBLE_EQ(x0 + 2.0 * r.sited.vx[0], r.sited.x[0]);
}

TEST(StateInit, QuakeEntryOfANonEffectiveSiteStops) {
  StateFixture f;
  auto& r = *f.run;
  r.quake.n_entry = 1;
  r.quake.entry_site[0] = 3;
  r.scode.name[3] = "CCCC_Q1 ";
  r.live.eff(4) = 4;
  r.live.eff(3) = 0;
  testsupport::CoutCapture out;
  EXPECT_EQ("", testsupport::stop_message([&] { kord::asn_ini_st(f.st, 0.0); }));
  EXPECT_NE(std::string::npos, out.text().find(" Some index error: CCCC_Q1"));
}

TEST(StateEffective, FirstAppearanceAtTheBlockEpoch) {
  StateFixture f;
  auto& r = *f.run;
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> sites = {3, -2, 0};
  kord::asn_eff_st(f.st, 3, 2002.5, sites, 33);
  EXPECT_DOUBLE_EQ(r.sited.x[2] + 2.5 * r.sited.vx[2], r.snrm.x[12]);
  EXPECT_DOUBLE_EQ(r.sited.z[2] + 2.5 * r.sited.vz[2], r.snrm.x[14]);
  EXPECT_EQ(r.sited.vy[2], r.snrm.x[16]);
  for (int p = 13; p <= 18; ++p) EXPECT_EQ(2002.5, r.r_t.epoch[p - 1]);
  EXPECT_EQ(2000.0, r.r_t.epoch[0]);
  EXPECT_EQ(6, r.itouch.count);
  // Seen before: nothing changes.
  r.snrm.x[12] = 1.0;
  kord::asn_eff_st(f.st, 1, 2003.0, sites, 33);
  EXPECT_EQ(1.0, r.snrm.x[12]);
  EXPECT_EQ(6, r.itouch.count);
}

TEST(StateEffective, VelocityOnlySiteIsSetOnce) {
  StateFixture f;
  auto& r = *f.run;
  for (int c = 1; c <= 3; ++c) r.live.site_slot(1, c) = 0;
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> sites = {1};
  kord::asn_eff_st(f.st, 1, 2001.0, sites, 34);
  EXPECT_EQ(r.sited.vx[0], r.snrm.x[3]);
  EXPECT_EQ(3, r.itouch.count);
  r.snrm.x[3] = 0.5;  // the filter moved it
  kord::asn_eff_st(f.st, 1, 2002.0, sites, 34);
  EXPECT_EQ(0.5, r.snrm.x[3]);
}

TEST(StateEffective, SeasonalTermsAtTheEpoch) {
  StateFixture f;
  auto& r = *f.run;
  // Site 1 on the equator at longitude 0: east = Y, north = Z, up = X.
  r.seasonal.n_group = 1;
  r.seasonal.group[0] = 1;
  r.season2.term[0] = {0.001, 0.002, 0.003, 0.004, 0.005, 0.006};
  r.live.n_live = 18 + 6;
  f.st.look.seasonal = [](int s) { return std::pair<int, int>(s == 1 ? 1 : 0, 0); };
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> sites = {1};
  kord::asn_eff_st(f.st, 1, 2001.25, sites, 33);  // omega = pi/2
  EXPECT_NEAR(r.sited.x[0] + 1.25 * r.sited.vx[0] + 0.006, r.snrm.x[0], 1e-9);  // up: sine amplitude
  EXPECT_NEAR(r.sited.y[0] + 1.25 * r.sited.vy[0] + 0.002, r.snrm.x[1], 1e-9);  // east
  EXPECT_NEAR(r.sited.z[0] + 1.25 * r.sited.vz[0] + 0.004, r.snrm.x[2], 1e-9);  // north
  EXPECT_EQ(12, r.itouch.count);
}

// Rows of the transition as (column, value) lists.
std::vector<std::vector<std::pair<int, double>>> rows_of(const kord::Idxpr& ix, const std::vector<double>& v,
                                                        int n) {
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<std::size_t>(n));
  int k = 0;
  for (int p = 0; p < n; ++p)
    for (int j = 0; j < ix.count[static_cast<std::size_t>(p)]; ++j, ++k)
      rows[static_cast<std::size_t>(p)].push_back({ix.col[static_cast<std::size_t>(k)], v[static_cast<std::size_t>(k)]});
  return rows;
}

TEST(StateTransition, ASiteShownAtTheReferenceEpochIsCarriedOn) {
  StateFixture f;
  auto& r = *f.run;
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> both = {1, 2}, first = {1};
  kord::asn_eff_st(f.st, 2, 2000.0, both, 33);  // the run's reference epoch
  EXPECT_EQ(12, r.itouch.count);
  r.snrm.x[0] = 1.0;  // what the filter learnt
  std::vector<double> val(13200);
  std::vector<int> list;
  kord::set_st_tr(f.st, r.idxpr, 33, 1, 1.0, 2001.0, val, first, list, 1);
  kord::updt_rtim(f.st, 2001.0, list);
  // Site 2, last shown at the reference epoch, moves with its velocity ...
  const auto rows = rows_of(r.idxpr, val, 18);
  ASSERT_EQ(2u, rows[6].size());
  EXPECT_EQ((std::pair<int, double>(10, 1.0)), rows[6][1]);
  EXPECT_EQ(1.0, r.r_t.noise[6]);
  // ... and site 1, shown again, keeps its state.
  kord::asn_eff_st(f.st, 1, 2001.0, first, 33);
  EXPECT_EQ(1.0, r.snrm.x[0]);
}

TEST(StateTransition, VelocityRowsNoiseStepsAndNetworkRates) {
  StateFixture f;
  auto& r = *f.run;
  // Network flags x and X (pole and its rate), two parameters after the sites.
  r.addp.flag[0] = 1;
  r.addp.flag[7] = 1;
  r.addp.n_net = 2;
  r.live.n_live = 20;
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> first = {1, 2};
  kord::asn_eff_st(f.st, 2, 2001.0, first, 33);
  // Site 2's velocity is fixed after all: its positions move by the apriori velocity.
  for (int c = 4; c <= 6; ++c) r.live.site_slot(2, c) = 0;
  const std::vector<int> second = {1};
  std::vector<double> val(13200);
  std::vector<int> list;
  struct Case {
    double delt, noise;
  };
  for (const Case c : {Case{0.05, 0.1}, Case{0.0005, 0.0005}, Case{0.5, 0.5}}) {
    const double epoch = 2001.0 + c.delt;
    const double x2 = r.snrm.x[6];
    const int k = kord::set_st_tr(f.st, r.idxpr, 33, 1, c.delt, epoch, val, second, list, 1);
    const auto rows = rows_of(r.idxpr, val, 20);
    EXPECT_EQ(20 + 3 + 1, k);  // identities, site 1 velocities, pole rate
    ASSERT_EQ(2u, rows[0].size());
    EXPECT_EQ((std::pair<int, double>(1, 1.0)), rows[0][0]);
    EXPECT_EQ((std::pair<int, double>(4, c.delt)), rows[0][1]);
    EXPECT_EQ(c.noise, r.r_t.noise[0]);
    EXPECT_EQ(0.0, r.r_t.noise[3]);               // velocities: no step
    EXPECT_EQ(1u, rows[6].size());                 // site 2: no velocity parameter
    EXPECT_DOUBLE_EQ(x2 + c.delt * r.sited.vx[1], r.snrm.x[6]);
    EXPECT_EQ((std::pair<int, double>(20, c.delt)), rows[18][1]);  // pole gets delt x rate
    EXPECT_EQ(1u, rows[19].size());
    EXPECT_EQ(c.delt, r.r_t.noise[18]);  // network: delt without the 0.1 rule
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1, list[0]);
    EXPECT_EQ(0, list[1]);
  }
  // Positions at the current epoch get the identity row.
  const std::vector<int> none;
  kord::updt_rtim(f.st, 2001.5, first);
  kord::set_st_tr(f.st, r.idxpr, 33, 0, 0.2, 2001.5, val, none, list, 1);
  auto rows = rows_of(r.idxpr, val, 20);
  EXPECT_EQ(1u, rows[0].size());
  EXPECT_EQ(0.0, r.r_t.noise[0]);

  // Propagating with these rows moves the position by delt x velocity.
  kord::set_st_tr(f.st, r.idxpr, 33, 0, 0.3, 2001.8, val, first, list, 1);
  rows = rows_of(r.idxpr, val, 20);
  std::vector<double> pw(20 * 21 / 2), xw(20);
  const double x1 = r.snrm.x[0], v1 = r.snrm.x[3];
  klib::prop_sln(20, r.snrm.x, r.snrm.cov, val, f.pertu.q, pw, xw, r.r_t.noise, 3, 1, r.idxpr.count, r.idxpr.col, 2);
  EXPECT_DOUBLE_EQ(x1 + 0.3 * v1, r.snrm.x[0]);
}

TEST(StateTransition, EarthquakeCouplingAndItsErrors) {
  StateFixture f;
  auto& r = *f.run;
  // Earthquake entry 1 of site 1, mode 3: pseudo-site 4 with a jump.
  r.quake.n_entry = 1;
  r.quake.entry_site[0] = 1;
  r.quake2.mode[0] = 3;
  r.scode.name[3] = "AAAA_Q1 ";
  r.live.eff(4) = 4;
  r.live.eff_site[3] = 4;
  r.live.n_eff_cos = 1;
  for (int c = 1; c <= 3; ++c) r.live.site_slot(4, c) = 18 + c;
  r.addp.n_cosei = 3;
  r.live.n_live = 21;
  f.st.look.quakes = [](int s, double, double, int) {
    kord::QuakeMatch m;
    if (s == 1) {
      m.count = 1;
      m.entry[0] = 1;
    }
    return m;
  };
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> sites = {1};
  kord::asn_eff_st(f.st, 1, 2001.0, sites, 33);
  const int before = r.itouch.count;
  std::vector<double> val(13200);
  std::vector<int> list;
  kord::set_st_tr(f.st, r.idxpr, 33, 1, 1.0, 2002.0, val, sites, list, 2);
  const auto rows = rows_of(r.idxpr, val, 21);
  ASSERT_EQ(3u, rows[1].size());
  EXPECT_EQ((std::pair<int, double>(20, -1.0)), rows[1][1]);  // backward: -1
  EXPECT_EQ(before + 3 + 6, r.itouch.count);  // the jump and the velocities of sites 2 and 3
  EXPECT_EQ(0.0, r.r_t.noise[18]);  // the pseudo-site still at the reference epoch

  // A too small value table stops before anything is written.
  std::vector<double> small(10);
  EXPECT_NE(std::string::npos, testsupport::stop_message([&] {
                                 kord::set_st_tr(f.st, r.idxpr, 33, 1, 1.0, 2002.0, small, sites, list, 1);
                               }).find("transition values"));
  // The pseudo-site without a position parameter.
  for (int c = 1; c <= 3; ++c) r.live.site_slot(4, c) = 0;
  testsupport::CoutCapture out;
  EXPECT_EQ(" check your files!", testsupport::stop_message([&] {
              kord::set_st_tr(f.st, r.idxpr, 33, 1, 1.0, 2002.0, val, sites, list, 1);
            }));
  EXPECT_NE(std::string::npos, out.text().find("wrong in AAAA_Q1"));
  EXPECT_NE(std::string::npos, out.text().find("nsit,iek:"));
}

TEST(StateTransition, DecayAndSeasonalRowsSpanTheStepWhetherTheBlockHoldsTheSiteOrNot) {
  StateFixture f;
  auto& r = *f.run;
  // Site 1 (on the equator at longitude 0: up = X) in three postseismic
  // events of 2001.0, one of each decay type, and with an annual term.
  const int base_post = 6 * r.glbp.nsite();
  r.postsei.n_entry = 3;
  r.addp.n_post = 9;
  for (int c = 1; c <= 9; ++c) r.live.slot(base_post + c) = 18 + c;
  r.seasonal.n_group = 1;
  r.seasonal.group[0] = 1;
  r.live.n_live = 18 + 9 + 6;
  const int ses = 27;  // the seasonal parameters follow the decays
  f.st.look.seasonal = [](int s) { return std::pair<int, int>(s == 1 ? 1 : 0, 0); };
  f.st.look.posts = [](int s, double epoch, double t_ref, int) {
    kord::PostMatch m;
    if (s != 1) return m;
    m.count = 3;
    for (int e = 0; e < 3; ++e) {
      m.entry[e] = e + 1;
      m.decay_type[e] = e + 1;
      m.dt[e] = epoch - 2001.0;
      m.dt0[e] = t_ref - 2001.0;
      m.cut[e] = 2.0;
    }
    m.tau = {1.0, 0.5, 0.1};
    return m;
  };
  kord::initn(f.st);
  kord::asn_ini_st(f.st, 0.0);
  const std::vector<int> sites = {1};
  kord::asn_eff_st(f.st, 1, 2001.1, sites, 33);
  // The block of 2001.5 does not hold the site: over the step from 2001.1
  // its terms change by their values at 2001.5 less those at 2001.1 all
  // the same.
  std::vector<double> val(13200);
  std::vector<int> list;
  const std::vector<int> none;
  kord::set_st_tr(f.st, r.idxpr, 33, 0, 0.4, 2001.5, val, none, list, 1);
  auto element_of = [](const std::vector<std::pair<int, double>>& row, int col) {
    for (const auto& [c, v] : row)
      if (c == col) return v;
    ADD_FAILURE() << "no element in column " << col;
    return -1.0;
  };
  const auto x_row = rows_of(r.idxpr, val, r.live.n_live)[0];
  auto element = [&](int col) { return element_of(x_row, col); };
  struct Case {
    const char* what;
    int col;
    double value;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"velocity", 4, 0.4},
      {"linear", 19, 0.4},
      {"exponential", 22, std::exp(-0.2) - std::exp(-1.0)},
      {"logarithmic", 25, std::log(3.0)},  // ln(1 + 0.5/0.1) - ln(1 + 0.1/0.1)
      {"annual cosine, up", ses + 5, std::cos(pi) - std::cos(0.2 * pi)},
      {"annual sine, up", ses + 6, std::sin(pi) - std::sin(0.2 * pi)},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.value, element(c.col), 1e-12) << c.what;
  EXPECT_EQ(1u + 1u + 3u + 6u, x_row.size());  // the identity, velocity, decays, seasonal terms

  // The site is carried to 2001.5; its last sub-file stays 2001.1.
  kord::updt_rtim(f.st, 2001.5, list);
  EXPECT_EQ(2001.5, r.r_t.epoch[0]);
  EXPECT_EQ(2001.1, r.r_t.held[0]);
  // A step that starts later than tau x cut after the event adds no
  // logarithmic decay: from 2001.5 on (0.5 > 0.1 x 2).
  kord::set_st_tr(f.st, r.idxpr, 33, 1, 0.5, 2002.0, val, sites, list, 1);
  EXPECT_EQ(0.0, element_of(rows_of(r.idxpr, val, r.live.n_live)[0], 25));
}

}  // namespace
