// Transition rows of the touched parameters and the propagation of the
// touched block with its process noise.
#include "morvel/filter/transition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "lib/blas.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

namespace {

using Vec = std::vector<double>;

constexpr double kSemi = 6378137.0, kE2 = 0.00669437999014;
constexpr double kLat = 0.7853981633974483, kH = 100.0;
// The site's rotation, rows X, Y, Z, columns e, n, u (any values do).
constexpr std::array<double, 9> kRot = {-0.17, -0.69, 0.70, 0.98, -0.12, 0.12, 0.0, 0.71, 0.70};

// One site "ABCD" with, in list order: coordinates e and x, velocities e and
// x, jumps x (2001-2003) and e (from 2001.5), a periodic u amplitude with its
// phase (period one year, reference 2000) and an exponential u decay (start
// 2001.2, tau 0.5).
struct Job {
  morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__e", 4, 2, 1990.0, 2020.0},  // 1
      {"ABCD    _coor__x", 1, 2, 1990.0, 2020.0},  // 2
      {"ABCD    _velo__e", 10, 0, 1990.0, 2020.0}, // 3 not active
      {"ABCD    _velo__x", 7, 2, 1990.0, 2020.0},  // 4
      {"ABCD    _jump__x", 27, 2, 2001.0, 2003.0}, // 5
      {"ABCD    _jump__e", 30, 0, 2001.5, 2100.0}, // 6 not active
      {"ABCD    _samp__u", 38, 2, 2000.0, 365.25}, // 7
      {"ABCD    _pamp__u", 44, 2, 2000.0, 365.25}, // 8
      {"ABCD    _expo__u", 50, 0, 2001.2, 0.5},    // 9 not active
  });
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
  Job() {
    morvel::site_value(sites.geo, sites.room, 2, 1) = kLat;
    morvel::site_value(sites.geo, sites.room, 3, 1) = kH;
    std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
    params.apr[2] = 0.004;  // velocity e
    params.apr[5] = 0.02;   // jump e
    params.apr[6] = 0.003;  // amplitude
    params.apr[7] = 30.0;   // phase (degrees)
    params.apr[8] = 0.01;   // decay
    active.param = {1, 2, 4, 5, 7, 8};
    active.index = {1, 2, 0, 3, 4, 0, 5, 6, 0};
    active.touched = {1, 2, 3, 4, 5, 6};
    active.x = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0};
    categ(morvel::cat::site) = 4;
    categ_s(morvel::cat::site) = 1;
    categ(morvel::cat::jump) = 2;
    categ_s(morvel::cat::jump) = 5;
    categ(morvel::cat::periodic) = 2;
    categ_s(morvel::cat::periodic) = 7;
    categ(morvel::cat::expo) = 1;
    categ_s(morvel::cat::expo) = 9;
  }
  morvel::SiteQuery query() const { return {sites, 1, abandoned, 0, params, 4, active, 2000.0}; }
  morvel::StateTables tables() { return {query(), categ, categ_s, kSemi, kE2, active.x}; }
};

// The scale of an east arc: a / (N cos phi), N the prime-vertical radius plus h.
double east_scale() {
  const double n = kSemi / std::sqrt(1.0 - kE2 * std::sin(kLat) * std::sin(kLat)) + kH;
  return kSemi / (n * std::cos(kLat));
}

TEST(SetStTr, RowsAndStateMovesOverSteps) {
  const double omega = 2.0 * std::numbers::pi;  // one-year period
  const double r13 = kRot[2];                   // u onto X
  struct Case {
    const char* name;
    double tp, t;
    int jump_x;        // sign of the estimated x jump
    int jump_e;        // sign of the e jump (not estimated)
    double decay_d;    // increment of the decay's shape
  };
  const double g05 = 1.0 - std::exp(-1.0);
  const Case cases[] = {
      {"inside every window", 2000.0, 2000.5, 0, 0, 0.0},
      {"over a jump's start", 2000.5, 2001.1, 1, 0, 0.0},
      {"over a jump's end", 2002.9, 2003.1, -1, 0, 1.0 - std::exp(-(2003.1 - 2001.2) / 0.5) - (1.0 - std::exp(-(2002.9 - 2001.2) / 0.5))},
      {"over start and end: no net jump", 2000.5, 2003.5, 0, 1, 1.0 - std::exp(-2.3 / 0.5)},
      {"back over a start", 2001.1, 2000.5, -1, 0, 0.0},
      {"back over an end", 2003.1, 2002.9, 1, 0, -(1.0 - std::exp(-(2003.1 - 2001.2) / 0.5) - (1.0 - std::exp(-(2002.9 - 2001.2) / 0.5)))},
      {"from a jump epoch: not again", 2001.0, 2001.1, 0, 0, 0.0},
      {"decay starting inside the step", 2001.0, 2001.7, 0, 1, g05},
      {"back over the decay's start", 2001.7, 2001.0, 0, -1, -g05},
  };
  // Look-ups made per call, and kept over the steps as a filter keeps them
  // for its job.
  morvel::StateLookups kept;
  for (morvel::StateLookups* lookups : {static_cast<morvel::StateLookups*>(nullptr), &kept}) {
    for (const Case& c : cases) {
      Job job;
      const double dt = c.t - c.tp;
      morvel::IndexRows rows;
      morvel::StateTables st = job.tables();
      st.lookups = lookups;
      const int n = morvel::set_st_tr(st, 6, dt, c.t, rows);
      EXPECT_EQ(rows.num.size(), 6u) << c.name;
      // Row 1 (east coordinate): identity and the estimated x jump through
      // R(x, e); the velocity and the e jump (not estimated) move the state,
      // scaled onto the arc; nothing of the u terms.
      const double se = east_scale();
      EXPECT_EQ(rows.num[0], c.jump_x != 0 ? 2 : 1) << c.name;
      if (c.jump_x != 0 && rows.num[0] == 2) {
        EXPECT_EQ(rows.idx[1], 4) << c.name;
        EXPECT_NEAR(rows.val[1], c.jump_x * kRot[0] * se, 1e-12) << c.name;
      }
      EXPECT_NEAR(job.active.x[0], 10.0 + 0.004 * dt * se + c.jump_e * 0.02 * se, 1e-12) << c.name;
      const int r1 = rows.num[0];
      // Row 2 (x coordinate): identity, velocity, jump, periodic pair; the
      // e jump (not estimated) moves the state through R(x, e).
      std::vector<int> idx = {2, 3};
      Vec val = {1.0, dt};
      if (c.jump_x != 0) {
        idx.push_back(4);
        val.push_back(c.jump_x);
      }
      const double w = omega * (c.t - 2000.0), wp = omega * (c.tp - 2000.0);
      idx.insert(idx.end(), {5, 6});
      val.insert(val.end(), {r13 * (std::sin(w) - std::sin(wp)), r13 * (std::cos(w) - std::cos(wp))});
      const std::vector<int> row2(rows.idx.begin() + r1, rows.idx.begin() + r1 + rows.num[1]);
      EXPECT_EQ(row2, idx) << c.name;
      for (size_t k = 0; k < val.size() && k + r1 < rows.val.size(); ++k)
        EXPECT_NEAR(rows.val[r1 + k], val[k], 1e-9) << c.name << " entry " << k;
      EXPECT_NEAR(job.active.x[1], 20.0 + r13 * 0.01 * c.decay_d + c.jump_e * kRot[0] * 0.02, 1e-12) << c.name;
      // Rates and terms are carried over.
      for (int r = 2; r < 6; ++r) EXPECT_EQ(rows.num[r], 1) << c.name;
      EXPECT_EQ(n, static_cast<int>(rows.idx.size()));
      EXPECT_EQ(rows.idx.back(), 6);
      for (int k = 2; k < 6; ++k) EXPECT_EQ(job.active.x[k], 10.0 * (k + 1)) << c.name;
    }
  }
}

TEST(SetStTr, FullPeriodOutsideWindowAndUntouchedRows) {
  // A full period of the periodic term gives no increment.
  Job job;
  morvel::IndexRows rows;
  morvel::set_st_tr(job.tables(), 6, 1.0, 2001.0, rows);
  EXPECT_NEAR(rows.val[rows.num[0] + 3], 0.0, 1e-12);
  EXPECT_NEAR(rows.val[rows.num[0] + 4], 0.0, 1e-12);
  // Coordinates outside their own window keep the identity row alone.
  morvel::set_st_tr(job.tables(), 6, 1.0, 2021.0, rows);
  EXPECT_EQ(rows.num, (std::vector<int>{1, 1, 1, 1, 1, 1}));
  // A periodic term not estimated moves the x coordinate by its change.
  {
    Job fixed;
    fixed.active.param = {1, 2, 4, 5};
    fixed.active.index = {1, 2, 0, 3, 4, 0, 0, 0, 0};
    fixed.active.touched = {1, 2, 3, 4};
    fixed.active.x.resize(4);
    morvel::set_st_tr(fixed.tables(), 4, 0.25, 2000.25, rows);
    const double phi = 30.0 * std::numbers::pi / 180.0, w = std::numbers::pi / 2.0;
    EXPECT_NEAR(fixed.active.x[1], 20.0 + kRot[2] * 0.003 * (std::sin(w + phi) - std::sin(phi)), 1e-12);
    EXPECT_EQ(rows.num[1], 2);  // identity and velocity
  }
  // Untouched parameters get no row.
  job.params.status[3] = 1;  // the x velocity: its coordinate's row meets an untouched active velocity
  job.params.status[4] = 1;  // the x jump
  job.active.touched = {1, 2, 0, 0, 3, 4};
  testsupport::CoutCapture cap;
  EXPECT_THROW(morvel::set_st_tr(job.tables(), 4, 0.5, 2000.5, rows), klib::Stop);
  EXPECT_NE(cap.text().find(" velocity mismatch"), std::string::npos);
}

// The velocity search stays within the listed site parameters: here the
// velocity is the last listed parameter, and of two velocity windows only the
// one holding the epoch moves the coordinate, by its own apriori value.
TEST(SetStTr, VelocitySearchAtTheEndOfTheList) {
  const morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__x", 1, 2, 1990.0, 2020.0},
      {"ABCD    _velo__x", 7, 1, 1990.0, 2000.0},
      {"ABCD    _velo__x", 7, 1, 2000.0, 2020.0},
  });
  params.apr = {0.0, 0.1, 0.3};
  morvel::Abandoned abandoned;
  morvel::Active active;
  active.param = {1};
  active.index = {1, 0, 0};
  active.touched = {1};
  active.x = {5.0};
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::site) = 3;
  categ_s(morvel::cat::site) = 1;
  const morvel::StateTables st{{sites, 1, abandoned, 0, params, 3, active, 2000.0}, categ, categ_s, kSemi, kE2,
                               active.x};
  morvel::IndexRows rows;
  EXPECT_EQ(morvel::set_st_tr(st, 1, 0.5, 2005.0, rows), 1);
  EXPECT_NEAR(active.x[0], 5.0 + 0.3 * 0.5, 1e-15);
}

TEST(SetStTr, Stops) {
  struct Case {
    const char* name;
    void (*change)(Job&);
    int ntouch;
    const char* message;
  };
  const Case cases[] = {
      {"dead status", [](Job& j) { j.params.status[4] = 0; }, 6, " Error: acitve parameter has dead status ABCD    _jump__x"},
      {"row count", [](Job&) {}, 5, " touched parameter number mismatch"},
      {"amplitude without phase", [](Job& j) { j.params.name[7] = "ABCD    _pamp__n"; }, 6, " Can not find its amplitude"},
      {"estimated amplitude, fixed phase",
       [](Job& j) {
         j.active.index[7] = 0;
         j.active.param.pop_back();
         j.active.touched.pop_back();
         j.active.x.pop_back();
       },
       5, " Fix phase and estimate amp. Not implemented!"},
  };
  // With look-ups made per call, and with those a filter keeps for its job.
  for (const bool kept : {false, true})
    for (const Case& c : cases) {
      Job job;
      c.change(job);
      morvel::IndexRows rows;
      morvel::StateLookups lookups;
      morvel::StateTables st = job.tables();
      if (kept) st.lookups = &lookups;
      testsupport::CoutCapture cap;
      EXPECT_THROW(morvel::set_st_tr(st, c.ntouch, 0.5, 2000.5, rows), klib::Stop) << c.name;
      EXPECT_NE(cap.text().find(c.message), std::string::npos) << c.name << ": " << cap.text();
    }
}

// The tables of a job made up in a test.
struct JobTables {
  morvel::Sites sites;
  morvel::Params params;
  morvel::Abandoned abandoned;
  morvel::Active active;
  morvel::Categ categ;
  morvel::CategS categ_s;
};

// Forty sites, each with x, y, z coordinates and velocities: the velocities
// of the even sites are estimated, those of the odd ones move the state by
// their apriori values. Enough active parameters for the look-ups of the rows
// to be shared out among threads in several blocks.
struct ManySites : JobTables {
  static constexpr int kSites = 40;
  std::vector<std::string> names;
  ManySites() {
    std::vector<testsupport::HandParam> list;
    for (int k = 1; k <= kSites; ++k) {
      char site[16], name[32];
      std::snprintf(site, sizeof site, "S%03d", 100 + k);
      names.emplace_back(site);
      for (int c = 0; c < 3; ++c) {
        std::snprintf(name, sizeof name, "%s    _coor__%c", site, 'x' + c);
        list.push_back({name, 1 + c, 2});
      }
      for (int c = 0; c < 3; ++c) {
        std::snprintf(name, sizeof name, "%s    _velo__%c", site, 'x' + c);
        list.push_back({name, 7 + c, k % 2 == 0 ? 2 : 0});
      }
    }
    sites = testsupport::hand_sites(names);
    params = testsupport::hand_params(list);
    const int n = static_cast<int>(list.size());
    active.index.assign(static_cast<std::size_t>(n), 0);
    for (int p = 1; p <= n; ++p) {
      params.apr[static_cast<std::size_t>(p - 1)] = 0.001 * p;
      if (params.status[static_cast<std::size_t>(p - 1)] == 0) continue;
      active.param.push_back(p);
      active.index[static_cast<std::size_t>(p - 1)] = static_cast<int>(active.param.size());
      active.touched.push_back(static_cast<int>(active.param.size()));
      active.x.push_back(100.0 + p);
    }
    categ(morvel::cat::site) = n;
    categ_s(morvel::cat::site) = 1;
  }
  int nact() const { return static_cast<int>(active.param.size()); }
  morvel::StateTables tables() {
    return {{sites, kSites, abandoned, 0, params, categ(morvel::cat::site), active, 2000.0}, categ, categ_s, kSemi, kE2,
            active.x};
  }
};

// The rows, the state they move and the stops are the same on one thread and
// on several, and the rows are the identity with the velocity's step.
TEST(SetStTr, SameRowsAndStopsOnAnyThreadCount) {
  const double dt = 0.25, t = 2000.25;
  struct Result {
    morvel::IndexRows rows;
    std::vector<double> x;
    int entries = 0;
  };
  // Look-ups made per call, or kept for the job (made on the threads, then
  // read on a second step).
  const auto run = [&](int threads, bool kept = false) {
    ManySites job;
    klib::blas_threads(threads);
    Result r;
    morvel::StateLookups lookups;
    morvel::StateTables st = job.tables();
    if (kept) {
      st.lookups = &lookups;
      std::vector<double> x = job.active.x;
      morvel::set_st_tr(st, job.nact(), dt, t, r.rows);
      job.active.x = x;
    }
    r.entries = morvel::set_st_tr(st, job.nact(), dt, t, r.rows);
    klib::blas_threads(1);
    r.x = job.active.x;
    return r;
  };
  const Result one = run(1);
  ManySites job;
  ASSERT_GT(job.nact(), 2 * 64);
  // Site 1 (velocities not estimated): x moved by the apriori velocity
  // (parameter 4, 0.004) over the step; site 2: the x row takes the velocity.
  EXPECT_EQ(one.x[0], 100.0 + 1 + 0.004 * dt);
  const int cx2 = job.active.index[6], vx2 = job.active.index[9];
  std::size_t e = 0;
  for (int row = 1; row < cx2; ++row) e += static_cast<std::size_t>(one.rows.num[static_cast<std::size_t>(row - 1)]);
  ASSERT_EQ(one.rows.num[static_cast<std::size_t>(cx2 - 1)], 2);
  EXPECT_EQ(one.rows.idx[e], cx2);
  EXPECT_EQ(one.rows.val[e], 1.0);
  EXPECT_EQ(one.rows.idx[e + 1], vx2);
  EXPECT_EQ(one.rows.val[e + 1], dt);
  for (int threads : {1, 2, 4})
    for (const bool kept : {false, true}) {
      if (threads == 1 && !kept) continue;
      const Result several = run(threads, kept);
      EXPECT_EQ(several.entries, one.entries) << threads << kept;
      EXPECT_EQ(several.rows.num, one.rows.num) << threads << kept;
      EXPECT_EQ(several.rows.idx, one.rows.idx) << threads << kept;
      EXPECT_EQ(several.rows.val, one.rows.val) << threads << kept;
      EXPECT_EQ(several.x, one.x) << threads << kept;
    }

  // An estimated velocity left untouched (site 36) stops at the site's x row
  // before a dead parameter further on (site 38) is reached.
  for (int threads : {1, 4}) {
    ManySites bad;
    const int v36 = 6 * 35 + 4, c38 = 6 * 37 + 1;
    bad.active.touched[static_cast<std::size_t>(bad.active.index[static_cast<std::size_t>(v36 - 1)] - 1)] = 0;
    bad.params.status[static_cast<std::size_t>(c38 - 1)] = -1;
    morvel::IndexRows rows;
    klib::blas_threads(threads);
    testsupport::CoutCapture cap;
    EXPECT_THROW(morvel::set_st_tr(bad.tables(), bad.nact(), dt, t, rows), klib::Stop) << threads;
    klib::blas_threads(1);
    EXPECT_EQ(cap.text(), " velocity mismatch\n") << threads;
  }
}

// Phi P Phi' + Q against the dense product, the noise by mode.
TEST(PropSln1, TransitionAndNoise) {
  // Three touched parameters: the x, y, z coordinates of ABCD (x moved by
  // y with 0.5) and a network translation.
  morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
  morvel::Params params = testsupport::hand_params({
      {"ABCD    _coor__x", 1, 2}, {"ABCD    _coor__y", 2, 2}, {"ABCD    _coor__z", 3, 2}, {"NET     _tran__x", 19, 2}});
  for (int p = 0; p < 4; ++p) {
    params.pert[p] = 0.1 * (p + 1);
    params.pert_t0[p] = 2000.0;
    params.pert_t1[p] = 2010.0;
  }
  morvel::Abandoned abandoned;
  morvel::Active active;
  active.param = {1, 2, 3, 4};
  active.index = {1, 2, 3, 4};
  active.touched = {1, 2, 3, 4};
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::site) = 3;
  categ_s(morvel::cat::site) = 1;
  categ(morvel::cat::network) = 1;
  categ_s(morvel::cat::network) = 4;
  categ(morvel::cat::perturbed) = 4;
  const morvel::NoiseTables nt{{sites, 1, abandoned, 0, params, 3, active, 2000.0}, categ, categ_s};

  const Vec pf = {4.0, 1.0, 0.5, 0.2, 1.0, 3.0, 0.3, 0.1, 0.5, 0.3, 2.0, 0.0, 0.2, 0.1, 0.0, 1.0};
  morvel::IndexRows phi{{2, 1, 1, 1}, {1, 2, 2, 3, 4}, {1.0, 0.5, 1.0, 1.0, 1.0}};
  const Vec phid = {1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Rotated noise of the x, y, z triple: sum over c of R(m, c)^2 q_c.
  auto qrot = [&](int m) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += kRot[3 * m + c] * kRot[3 * m + c] * params.pert[c];
    return s;
  };
  struct Case {
    const char* name;
    int mode;
    double tp, t;
    int flag;
    std::array<double, 4> noise;  // added to the diagonal
  };
  const Case cases[] = {
      {"mode 1: |dt| q, network step at least 0.05", 1, 2000.02, 2000.0, 1,
       {0.02 * qrot(0), 0.02 * qrot(1), 0.02 * qrot(2), 0.05 * 0.4}},
      {"mode 2 on the step into the window", 2, 1999.5, 2000.5, 1, {qrot(0), qrot(1), qrot(2), 0.4}},
      {"mode 2 not again inside it", 2, 2000.5, 2001.0, 1, {0, 0, 0, 0}},
      {"mode 3 each step", 3, 2000.5, 2001.0, 1, {qrot(0), qrot(1), qrot(2), 0.4}},
      {"outside the window", 3, 2010.0, 2011.0, 1, {0, 0, 0, 0}},
      {"flag 0: noise only", 3, 2000.5, 2001.0, 0, {qrot(0), qrot(1), qrot(2), 0.4}},
  };
  for (const Case& c : cases) {
    std::fill(params.pert_mode.begin(), params.pert_mode.end(), c.mode);
    Vec x = {1.0, 2.0, 3.0, 4.0}, cov = testsupport::pack(4, pf), work(4), pwork(10);
    morvel::prop_sln1(nt, 4, work, c.t - c.tp, c.t, phi, pwork, c.flag, x, cov);
    Vec want(16, 0.0);
    if (c.flag > 0) {
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) want[i * 4 + j] += phid[i * 4 + k] * pf[k * 4 + l] * phid[j * 4 + l];
      EXPECT_NEAR(x[0], 2.0, 1e-15) << c.name;
    } else {
      want = pf;
      EXPECT_EQ(x[0], 1.0) << c.name;
    }
    for (int i = 0; i < 4; ++i) want[i * 4 + i] += c.noise[i];
    const Vec wp = testsupport::pack(4, want);
    for (size_t k = 0; k < wp.size(); ++k) EXPECT_NEAR(cov[k], wp[k], 1e-13) << c.name << " at " << k;
  }
}

TEST(PropSln1, NoiseTripleOfEachWindow) {
  // Two windows of ABCD's x, y, z coordinates (t1 2000 and 2005), sorted by
  // name so that they interleave; the second window has no z. Each member's
  // rotated noise takes the perturbations of its own window's triple, a
  // missing member none.
  morvel::Sites sites = testsupport::hand_sites({"ABCD"});
  std::copy(kRot.begin(), kRot.end(), sites.jac.begin());
  morvel::Params params = testsupport::hand_params({{"ABCD    _coor__x", 1, 2, 2000.0},
                                                    {"ABCD    _coor__x", 1, 2, 2005.0},
                                                    {"ABCD    _coor__y", 2, 2, 2000.0},
                                                    {"ABCD    _coor__y", 2, 2, 2005.0},
                                                    {"ABCD    _coor__z", 3, 2, 2000.0}});
  const std::array<double, 5> q = {1.0, 10.0, 2.0, 20.0, 3.0};
  for (int p = 0; p < 5; ++p) {
    params.pert[p] = q[static_cast<std::size_t>(p)];
    params.pert_mode[p] = 3;
    params.pert_t0[p] = 1990.0;
    params.pert_t1[p] = 2020.0;
  }
  morvel::Abandoned abandoned;
  morvel::Active active;
  active.param = {1, 2, 3, 4, 5};
  active.index = {1, 2, 3, 4, 5};
  active.touched = {1, 2, 3, 4, 5};
  morvel::Categ categ;
  morvel::CategS categ_s;
  categ(morvel::cat::site) = 5;
  categ_s(morvel::cat::site) = 1;
  categ(morvel::cat::perturbed) = 5;
  const morvel::NoiseTables nt{{sites, 1, abandoned, 0, params, 5, active, 2000.0}, categ, categ_s};
  auto qrot = [&](int m, double q1, double q2, double q3) {
    const double qc[3] = {q1, q2, q3};
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += kRot[static_cast<std::size_t>(3 * m + c)] * kRot[static_cast<std::size_t>(3 * m + c)] * qc[c];
    return s;
  };
  const std::array<double, 5> want = {qrot(0, 1, 2, 3), qrot(0, 10, 20, 0), qrot(1, 1, 2, 3), qrot(1, 10, 20, 0),
                                      qrot(2, 1, 2, 3)};
  Vec x(5, 0.0), cov(15, 0.0), work(5), pwork(15);
  morvel::IndexRows phi;
  morvel::prop_sln1(nt, 5, work, 0.5, 2010.0, phi, pwork, 0, x, cov);
  for (int i = 1; i <= 5; ++i)
    EXPECT_NEAR(cov[static_cast<std::size_t>(i * (i + 1) / 2 - 1)], want[static_cast<std::size_t>(i - 1)], 1e-13) << i;
}

}  // namespace

namespace {

// Eight sites, each with three coordinates (x, y, z; e, n, u for every third
// site) and their velocities in two windows (1990-2000 and 2000-2020, listed
// next to each other). The velocities of the odd sites are estimated, those
// of the even ones not; coordinates and velocities take process noise of
// every mode, with its own value per parameter. Each site has its own
// rotation and latitude. Some sites have jumps, periodic terms and decays,
// estimated or not.
struct NoisyNetwork : JobTables {
  static constexpr int kSites = 8;
  NoisyNetwork() {
    std::vector<std::string> names;
    std::vector<testsupport::HandParam> list;
    for (int k = 1; k <= kSites; ++k) {
      char site[8], name[24];
      std::snprintf(site, sizeof site, "N%03d", 10 * k);
      names.emplace_back(site);
      const bool local = k % 3 == 0;
      const char* comp = local ? "enu" : "xyz";
      for (int c = 0; c < 3; ++c) {
        std::snprintf(name, sizeof name, "%s    _coor__%c", site, comp[c]);
        list.push_back({name, (local ? 4 : 1) + c, 2, 1990.0, 2020.0});
      }
      for (int c = 0; c < 3; ++c)
        for (const double t1 : {1990.0, 2000.0}) {
          std::snprintf(name, sizeof name, "%s    _velo__%c", site, comp[c]);
          list.push_back({name, (local ? 10 : 7) + c, k % 2 == 1 ? 2 : 0, t1, t1 == 1990.0 ? 2000.0 : 2020.0});
        }
    }
    const int n_site = static_cast<int>(list.size());
    // Jumps (types 27-32): start and end epochs.
    list.insert(list.end(), {{"N020    _jump__x", 27, 2, 1999.0, 2001.0},
                             {"N020    _jump__y", 28, 0, 2000.3, 2100.0},
                             {"N040    _jump__z", 29, 2, 1999.7, 2013.0},
                             {"N050    _jump__x", 27, 0, 1998.0, 2000.4},
                             {"N060    _jump__e", 30, 2, 2000.1, 2100.0}});
    // Periodic amplitudes with their phases (reference epoch, period in days).
    list.insert(list.end(), {{"N010    _samp__u", 38, 2, 2000.0, 365.25},
                             {"N030    _samp__u", 38, 0, 2000.0, 182.625},
                             {"N010    _pamp__u", 44, 2, 2000.0, 365.25},
                             {"N030    _pamp__u", 44, 0, 2000.0, 182.625}});
    // Decays (start, tau): exponential and logarithmic.
    list.insert(list.end(), {{"N020    _expo__u", 50, 0, 2000.2, 0.5}, {"N050    _expo__z", 47, 2, 1999.6, 2.0}});
    list.insert(list.end(), {{"N070    _loga__x", 51, 2, 1999.0, 1.0}, {"N080    _loga__u", 56, 0, 2000.0, 0.3}});
    sites = testsupport::hand_sites(names);
    for (int k = 1; k <= kSites; ++k) {
      morvel::site_value(sites.geo, sites.room, 2, k) = 0.1 * k;
      morvel::site_value(sites.geo, sites.room, 3, k) = 50.0 * k;
      for (std::size_t e = 0; e < 9; ++e) sites.jac[9 * static_cast<std::size_t>(k - 1) + e] = kRot[e] + 0.01 * k * e;
    }
    params = testsupport::hand_params(list);
    const int n = static_cast<int>(list.size());
    active.index.assign(static_cast<std::size_t>(n), 0);
    for (int p = 1; p <= n; ++p) {
      const auto i = static_cast<std::size_t>(p - 1);
      params.apr[i] = 0.001 * p;
      params.pert[i] = 1e-4 * p;
      params.pert_mode[i] = 1 + p % 3;
      params.pert_t0[i] = 1995.0;
      params.pert_t1[i] = 2015.0;
      if (params.status[i] == 0) continue;
      active.param.push_back(p);
      active.index[i] = static_cast<int>(active.param.size());
      active.x.push_back(100.0 + p);
    }
    int first = 1;
    for (const auto& [k, count] : {std::pair{morvel::cat::site, n_site}, std::pair{morvel::cat::jump, 5},
                                   std::pair{morvel::cat::periodic, 4}, std::pair{morvel::cat::expo, 2},
                                   std::pair{morvel::cat::loga, 2}}) {
      categ(k) = count;
      categ_s(k) = first;
      first += count;
    }
    categ(morvel::cat::perturbed) = n;
    params.apr[static_cast<std::size_t>(n_site + 7)] = 40.0;  // N030's phase (degrees)
  }
  int nact() const { return static_cast<int>(active.param.size()); }
  // Touch the active parameters of the given sites (in active order),
  // leaving the others active but untouched; returns their number.
  int touch(const std::vector<int>& site_numbers) {
    active.touched.assign(active.param.size(), 0);
    int n = 0;
    for (std::size_t a = 0; a < active.param.size(); ++a) {
      const int p = active.param[a], site = std::stoi(params.name[static_cast<std::size_t>(p - 1)].substr(1, 3)) / 10;
      const bool on = std::find(site_numbers.begin(), site_numbers.end(), site) != site_numbers.end();
      params.status[static_cast<std::size_t>(p - 1)] = on ? 2 : 1;
      if (on) active.touched[a] = ++n;
    }
    return n;
  }
  morvel::SiteQuery query() const {
    return {sites, kSites, abandoned, 0, params, categ(morvel::cat::site), active, 2000.0};
  }
};

}  // namespace

// A filter keeps its look-ups over the steps of a job: the rows, the state
// they move and the noise are those of look-ups made afresh at every step,
// while the touched set grows and shrinks, steps go back, and velocity
// windows change; and a second active set on the same look-ups makes its
// entries again.
TEST(SetStTr, LookupsKeptOverTheJobGiveTheSameRowsAndNoise) {
  struct Step {
    std::vector<int> sites;  // touched
    double t, dt;
  };
  const std::vector<Step> steps = {
      {{1, 2}, 1996.0, 1.5},       {{1, 2, 3, 6}, 1999.5, 3.5}, {{3, 4, 5, 6, 7, 8}, 2000.5, 1.0},
      {{1, 8}, 2000.2, -0.3},      {{2, 3, 5}, 2012.0, 11.8},   {{1, 2, 3, 4, 5, 6, 7, 8}, 2016.0, 4.0},
  };
  struct Result {
    morvel::IndexRows rows;
    std::vector<double> x;
    std::vector<double> noise;  // i, j and the value of each element
    int term_entries = 0;       // entries of jumps, periodic terms and decays
  };
  const auto run = [&](morvel::StateLookups* kept, NoisyNetwork& net, const Step& s) {
    const int ntouch = net.touch(s.sites);
    Result r;
    std::vector<int> type_of_touched(static_cast<std::size_t>(ntouch) + 1);
    for (std::size_t a = 0; a < net.active.param.size(); ++a)
      if (net.active.touched[a] >= 1)
        type_of_touched[static_cast<std::size_t>(net.active.touched[a])] =
            net.params.type[static_cast<std::size_t>(net.active.param[a] - 1)];
    morvel::StateTables st{net.query(), net.categ, net.categ_s, kSemi, kE2, net.active.x};
    st.lookups = kept;
    morvel::set_st_tr(st, ntouch, s.dt, s.t, r.rows);
    for (const int i : r.rows.idx) r.term_entries += type_of_touched[static_cast<std::size_t>(i)] >= 27;
    r.x = net.active.x;
    const morvel::NoiseTables nt{net.query(), net.categ, net.categ_s, kept};
    std::vector<klib::CovEntry> noise;
    std::vector<double> work(static_cast<std::size_t>(ntouch));
    morvel::prop_sln1(nt, ntouch, work, s.dt, s.t, r.rows, {}, 0, net.active.x, {}, &noise);
    for (const klib::CovEntry& e : noise) r.noise.insert(r.noise.end(), {double(e.i), double(e.j), e.v});
    return r;
  };
  NoisyNetwork fresh, kept_net;
  morvel::StateLookups kept;
  std::size_t velocity_entries = 0, rotated = 0;
  int term_entries = 0;
  std::vector<double> x0 = fresh.active.x;
  std::size_t moved = 0;  // coordinates moved by terms not estimated
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Result want = run(nullptr, fresh, steps[k]);
    const Result got = run(&kept, kept_net, steps[k]);
    EXPECT_EQ(got.rows.num, want.rows.num) << "step " << k;
    EXPECT_EQ(got.rows.idx, want.rows.idx) << "step " << k;
    EXPECT_EQ(got.rows.val, want.rows.val) << "step " << k;
    EXPECT_EQ(got.x, want.x) << "step " << k;
    EXPECT_EQ(got.noise, want.noise) << "step " << k;
    velocity_entries += want.rows.idx.size() - want.rows.num.size();
    term_entries += want.term_entries;
    for (std::size_t i = 0; i < x0.size(); ++i) moved += want.x[i] != x0[i];
    x0 = want.x;
    for (std::size_t e = 2; e < want.noise.size(); e += 3) rotated += want.noise[e] > 0.0;
  }
  // The case reaches the terms and the noise it is meant to.
  EXPECT_GT(velocity_entries, 20u);
  EXPECT_GT(term_entries, 10);
  EXPECT_GT(moved, 20u);
  EXPECT_GT(rotated, 20u);

  // Another active set on the same look-ups: the odd sites' velocities
  // dropped, so that active indices name other parameters than before.
  NoisyNetwork other_fresh, other_kept;
  for (NoisyNetwork* net : {&other_fresh, &other_kept}) {
    morvel::Active& a = net->active;
    const auto velocity = [&](int p) {
      const int ty = net->params.type[static_cast<std::size_t>(p - 1)];
      return ty >= 7 && ty <= 12;
    };
    std::vector<int> param;
    std::vector<double> x;
    std::fill(a.index.begin(), a.index.end(), 0);
    for (std::size_t i = 0; i < a.param.size(); ++i) {
      const int p = a.param[i];
      if (velocity(p)) continue;
      param.push_back(p);
      x.push_back(a.x[i]);
      a.index[static_cast<std::size_t>(p - 1)] = static_cast<int>(param.size());
    }
    a.param = param;
    a.x = x;
    for (int p = 1; p <= static_cast<int>(net->params.status.size()); ++p)
      if (velocity(p)) net->params.status[static_cast<std::size_t>(p - 1)] = 0;
  }
  for (const Step& s : {steps[2], steps[5]}) {
    const Result want = run(nullptr, other_fresh, s);
    const Result got = run(&kept, other_kept, s);
    EXPECT_EQ(got.rows.idx, want.rows.idx);
    EXPECT_EQ(got.rows.val, want.rows.val);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.noise, want.noise);
  }
}
