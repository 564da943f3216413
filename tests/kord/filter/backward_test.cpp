// The backward filter and the smoother against batch least squares on a small
// noise-free network: three sub-files at 2001.0, 2002.0 and 2003.0 (classic
// position records of A and B; positions and velocities of A, B and C;
// positions of A and C) with
// an estimated jump of A at 2002.5. Filtered backward, the network gives the
// batch solution of the same observations and apriori values (the apriori of a
// site is taken where the filter first meets it, the last time it is seen);
// smoothed after the forward filter, every sub-file's solution is the batch
// solution carried to its epoch. The two-filter combination itself is checked
// against values from numpy.
#include <gtest/gtest.h>

#include <iostream>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kord/driver.hpp"
#include "kord/filter/apriori.hpp"
#include "kord/filter/back_sln.hpp"
#include "kord/filter/gsln.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/readrv.hpp"
#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "tests/kord/filter/dense_support.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using dense_test::d16;
using dense_test::dense;
using dense_test::inverse;
using dense_test::Vec;
constexpr int nu = 21;  // unknowns: P, V of A, B, C (at 6s), the jump J of A (18-20)
constexpr double t_quake = 2002.5;
const double te[3] = {2001.0, 2002.0, 2003.0};

// One observation block: rows over the unknowns (by site position and
// velocity), values and dense covariance.
struct Block {
  int type = 33;
  double t = 0.0;
  std::vector<int> sites;
  Vec y;    // observed values, in file order
  Vec cov;  // dense
};

class Backward : public ::testing::Test {
 public:
  testsupport::ProgramRun dir;
  std::unique_ptr<kord::Run> run = std::make_unique<kord::Run>();
  std::array<std::array<double, 3>, 3> apr{}, vel{};
  std::vector<Block> blocks;
  // The mode of the earthquake entry: 3 estimates the jump; 1 adds the
  // apriori jump and its covariance to the position when the filter crosses
  // the earthquake (the batch still has the jump as an unknown with that
  // apriori: the filter integrates it out).
  int quake_mode = 3;
  std::string path(const std::string& f) const { return (dir.dir() / f).string(); }

  // sig_p, sig_v: apriori sigmas of positions and velocities; sig_q: sigma of
  // the jump; resolu: the "resolu" word.
  void start(double sig_p, double sig_v, double sig_q, const std::string& filtering, const std::string& resolu) {
    dir.copy_in(testsupport::test_dir() / "../examples/kord/leap.tbl");
    std::ostringstream drv;
    drv << " priori: " << path("sites.net") << "\n in_list: " << path("sites.lst") << "\n co_seis: " << path("quake.lst")
        << "\n output: " << path("kord.out") << "\n leap: " << path("leap.tbl")
        << "\n frame: ITRF08\n rtime: 2000.0 geod\n soluti: global\n resolu: " << resolu
        << "\n filtering: " << filtering << "\nexit\napriori section end:\n apr_frame: xyz\n apr_value: all " << sig_p
        << " " << sig_p << " " << sig_p << " " << sig_v << " " << sig_v << " " << sig_v << "\nexit\n";
    dir.write_file("kord.drv", drv.str());
    dir.write_file("sites.lst", "3\nABCD_GPS\nEFGH_GPS\nIJKL_GPS\n3\n" + path("s1.qob") + "\n" + path("s2.qob") +
                                    "\n" + path("s3.qob") + "\n");
    dir.write_file("sites.net",
                   "* net\n*  Format: V3\n"
                   " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2005.0000 1990.0000 2020.0000\n"
                   " EFGH_GPSEfgh stationN34  5 10.000000 W118 10 20.250000    120.50000 -0.0300  0.0200 -0.0020 2005.0000 1990.0000 2020.0000\n"
                   " IJKL_GPSIjkl stationS33 30 45.000000 E151 12  1.000000     45.25000  0.0200  0.0450  0.0000 2005.0000 1990.0000 2020.0000\n");
    std::ostringstream q;
    q << "1\n" << t_quake << " 1 qk\nABCD " << sig_q << " " << sig_q << " " << sig_q << " 0.01 0.0 -0.01 " << quake_mode
      << "\n";
    dir.write_file("quake.lst", q.str());

    auto& r = *run;
    kord::set_constant(r.clibrary);
    r.files.drive = klib::DriveFile::open(path("kord.drv"));
    ASSERT_TRUE(r.files.drive.has_value());
    testsupport::CoutCapture quiet;
    kord::readrv(r);
    r.gtable = klib::geotab(r.scode.frame);
    r.clibrary.c[4] = r.gtable.e2();
    kord::getsit(kord::site_tables(r), r.files.in_list.s, r.files.in_list.name, r.files.net.s, r.files.net.name);
    r.quake.n_entry = 0;
    kord::get_quake_list(r, r.files.co_seis.s, r.files.co_seis.name);
    kord::align_rtim(r);
    for (std::size_t s = 0; s < 3; ++s) {
      apr[s] = {r.sited.x[s], r.sited.y[s], r.sited.z[s]};
      vel[s] = {r.sited.vx[s], r.sited.vy[s], r.sited.vz[s]};
    }
    write_subfiles();
  }

  double pos(int s, double t, int k) const {
    return apr[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] +
           (t - 2000.0) * vel[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
  }

  void write_subfiles() {
    int count = 0;
    auto offset = [&]() { return 0.001 * ((++count * 7) % 11 - 5); };
    const double jump_a = 0.004;  // the true jump of A in every component
    auto truth = [&](int s, double t, int k) { return pos(s, t, k) + (s == 0 && t > t_quake ? jump_a : 0.0); };
    blocks.clear();
    // 1: classic position records of A and B; 2: positions and velocities of
    // A, B and C; 3: positions of A and C.
    const std::vector<std::pair<int, std::vector<int>>> plan = {{21, {0, 1}}, {35, {0, 1, 2}}, {33, {0, 2}}};
    for (std::size_t f = 0; f < plan.size(); ++f) {
      Block b;
      b.type = plan[f].first;
      b.t = te[f];
      b.sites = plan[f].second;
      for (int s : b.sites) {
        for (int k = 0; k < 3; ++k) b.y.push_back(truth(s, b.t, k) + offset());
        if (b.type == 35)
          for (int k = 0; k < 3; ++k)
            b.y.push_back(vel[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] + 0.1 * offset());
      }
      const int m = static_cast<int>(b.y.size());
      b.cov = b.type == 35 ? dense(m, 4e-6, {{0, 6, 1e-6}, {4, 10, -5e-7}}) : dense(m, 1e-4, {{0, 4, 2e-5}, {2, 3, -1e-5}});
      if (b.type == 21) {
        // Classic records, one per site: sigmas 3, 4, 5 mm, correlation 0.2
        // between X and Y.
        const double s1 = 0.003, s2 = 0.004, s3 = 0.005;
        b.cov = dense(m, 0.0, {});
        for (int e = 0; e < m / 3; ++e) {
          const std::array<double, 9> c = {s1 * s1, 0.2 * s1 * s2, 0.0, 0.2 * s1 * s2, s2 * s2, 0.0, 0.0, 0.0, s3 * s3};
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
              b.cov[static_cast<std::size_t>((3 * e + i) * m + 3 * e + j)] = c[static_cast<std::size_t>(3 * i + j)];
        }
        std::ostringstream os;
        klib::write_qobs_epoch(os, b.t);
        klib::write_qobs_count_line(os, static_cast<int>(b.sites.size()), 0);
        for (int st : b.sites) os << " " << run->scode.name[static_cast<std::size_t>(st)] << "\n";
        klib::write_qobs_type_line(os, 21, static_cast<int>(b.sites.size()), 0);
        for (std::size_t e = 0; e < b.sites.size(); ++e)
          os << d16(b.t) << " " << d16(b.y[3 * e]) << " 3.0 " << d16(b.y[3 * e + 1]) << " 4.0 " << d16(b.y[3 * e + 2])
             << " 5.0 0.2 0.0 0.0 " << run->scode.name[static_cast<std::size_t>(b.sites[e])] << "\n";
        dir.write_file("s" + std::to_string(f + 1) + ".qob", os.str());
        blocks.push_back(b);
        continue;
      }
      std::ostringstream os;
      klib::write_qobs_epoch(os, b.t);
      klib::write_qobs_count_line(os, static_cast<int>(b.sites.size()), 0);
      for (int s : b.sites) os << " " << run->scode.name[static_cast<std::size_t>(s)] << "\n";
      klib::write_qobs_type_line(os, b.type, static_cast<int>(b.sites.size()), 0);
      const int per = b.type == 35 ? 6 : 3;
      for (std::size_t e = 0; e < b.sites.size(); ++e) {
        for (int v = 0; v < per; ++v) os << " " << d16(b.y[e * static_cast<std::size_t>(per) + static_cast<std::size_t>(v)]);
        os << "  " << run->scode.name[static_cast<std::size_t>(b.sites[e])] << "\n";
      }
      Vec packed;
      for (int j = 0; j < m; ++j)
        for (int i = 0; i <= j; ++i) packed.push_back(b.cov[static_cast<std::size_t>(i * m + j)]);
      klib::write_qobs_cov(os, b.type, m, packed);
      dir.write_file("s" + std::to_string(f + 1) + ".qob", os.str());
      blocks.push_back(b);
    }
  }

  // The pass up to the filter, as the driver runs it.
  double filter(bool backward) {
    auto& r = *run;
    kord::pre_cln(r, 1);
    kord::StateTables st = kord::state_tables(r, std::cout);
    kord::initn(st);
    kord::AprTables ap = kord::apr_tables(r, st, r.aprmx, r.strad);
    kord::set_cstr(ap, 1);
    if (r.iomod(kord::io::resolu) == kord::smoother_mode) kord::save_apriori_covariance(r);
    kord::asn_ini_st(st, 0.0);
    return backward ? kord::back_filt(r, 1, std::cout) : kord::updt_sln(r, 1, std::cout);
  }

  // The batch solution. t_first: the epoch each site's position unknown
  // refers to (where the filter first meets the site).
  struct Solution {
    Vec theta0, dth, cov;
    double chi = 0.0;
    std::array<double, 3> t_first{};
  };
  Solution batch(const std::array<double, 3>& t_first, double sig_p, double sig_v) const {
    Solution so;
    so.t_first = t_first;
    auto quake_factor = [&](double t, double tf) { return (t > t_quake ? 1.0 : 0.0) - (tf > t_quake ? 1.0 : 0.0); };
    std::vector<Vec> rows;
    Vec y;
    std::vector<std::pair<int, Vec>> covs;
    for (const auto& b : blocks) {
      covs.push_back({static_cast<int>(rows.size()), b.cov});
      std::size_t v = 0;
      for (int s : b.sites) {
        for (int k = 0; k < 3; ++k) {
          Vec row(nu, 0.0);
          row[static_cast<std::size_t>(6 * s + k)] = 1.0;
          row[static_cast<std::size_t>(6 * s + 3 + k)] = b.t - t_first[static_cast<std::size_t>(s)];
          if (s == 0) row[static_cast<std::size_t>(18 + k)] = quake_factor(b.t, t_first[0]);
          rows.push_back(row);
          y.push_back(b.y[v++]);
        }
        if (b.type == 35)
          for (int k = 0; k < 3; ++k) {
            Vec row(nu, 0.0);
            row[static_cast<std::size_t>(6 * s + 3 + k)] = 1.0;
            rows.push_back(row);
            y.push_back(b.y[v++]);
          }
      }
    }
    // Apriori of the unknowns.
    const auto& r = *run;
    so.theta0.assign(nu, 0.0);
    Vec w0(nu * nu, 0.0);
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const auto p = static_cast<std::size_t>(6 * s + k);
        so.theta0[p] = pos(s, t_first[static_cast<std::size_t>(s)], k);
        so.theta0[p + 3] = vel[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
        w0[p * nu + p] = 1.0 / (sig_p * sig_p);
        w0[(p + 3) * nu + p + 3] = 1.0 / (sig_v * sig_v);
      }
    Vec jc(9);
    const int pk3[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) jc[static_cast<std::size_t>(i * 3 + j)] = r.iom.cov[0][static_cast<std::size_t>(pk3[i][j])];
    const Vec ji = inverse(jc, 3);
    for (int i = 0; i < 3; ++i) {
      so.theta0[static_cast<std::size_t>(18 + i)] = r.iom.jump[0][static_cast<std::size_t>(i)];
      for (int j = 0; j < 3; ++j) w0[static_cast<std::size_t>((18 + i) * nu + 18 + j)] = ji[static_cast<std::size_t>(i * 3 + j)];
    }
    // Normal equations of the corrections to the apriori values (the
    // observations reduced in extended precision).
    Vec yr(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      long double a = 0.0L;
      for (int p = 0; p < nu; ++p) a += static_cast<long double>(rows[i][static_cast<std::size_t>(p)]) * so.theta0[static_cast<std::size_t>(p)];
      yr[i] = static_cast<double>(static_cast<long double>(y[i]) - a);
    }
    Vec nm = w0, rhs(nu, 0.0);
    std::vector<Vec> ws;
    for (const auto& [row0, c] : covs) {
      const int m = static_cast<int>(std::sqrt(static_cast<double>(c.size())) + 0.5);
      ws.push_back(inverse(c, m));
      const Vec& w = ws.back();
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
          const double wij = w[static_cast<std::size_t>(i * m + j)];
          const Vec& ai = rows[static_cast<std::size_t>(row0 + i)];
          const Vec& aj = rows[static_cast<std::size_t>(row0 + j)];
          for (int p = 0; p < nu; ++p) {
            if (ai[static_cast<std::size_t>(p)] == 0.0) continue;
            rhs[static_cast<std::size_t>(p)] += ai[static_cast<std::size_t>(p)] * wij * yr[static_cast<std::size_t>(row0 + j)];
            for (int q = 0; q < nu; ++q) nm[static_cast<std::size_t>(p * nu + q)] += ai[static_cast<std::size_t>(p)] * wij * aj[static_cast<std::size_t>(q)];
          }
        }
    }
    so.cov = inverse(nm, nu);
    so.dth.assign(nu, 0.0);
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nu; ++j) so.dth[static_cast<std::size_t>(i)] += so.cov[static_cast<std::size_t>(i * nu + j)] * rhs[static_cast<std::size_t>(j)];
    for (std::size_t b = 0; b < covs.size(); ++b) {
      const auto& [row0, c] = covs[b];
      const int m = static_cast<int>(std::sqrt(static_cast<double>(c.size())) + 0.5);
      Vec res(static_cast<std::size_t>(m));
      for (int i = 0; i < m; ++i) {
        double ax = 0.0;
        for (int p = 0; p < nu; ++p) ax += rows[static_cast<std::size_t>(row0 + i)][static_cast<std::size_t>(p)] * so.dth[static_cast<std::size_t>(p)];
        res[static_cast<std::size_t>(i)] = yr[static_cast<std::size_t>(row0 + i)] - ax;
      }
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) so.chi += res[static_cast<std::size_t>(i)] * ws[b][static_cast<std::size_t>(i * m + j)] * res[static_cast<std::size_t>(j)];
    }
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nu; ++j) so.chi += so.dth[static_cast<std::size_t>(i)] * w0[static_cast<std::size_t>(i * nu + j)] * so.dth[static_cast<std::size_t>(j)];
    return so;
  }

  // The filter's parameters at epoch t as rows over the unknowns, with the
  // value each is reduced by (adjusted: the apriori at t; otherwise 0).
  void state_map(const Solution& so, double t, bool adjusted, std::vector<Vec>& map, Vec& reduce) const {
    const auto& r = *run;
    const int n = r.live.n_live;
    map.assign(static_cast<std::size_t>(n), Vec(nu, 0.0));
    reduce.assign(static_cast<std::size_t>(n), 0.0);
    const double tf = so.t_first[0];
    const double qf = (t > t_quake ? 1.0 : 0.0) - (tf > t_quake ? 1.0 : 0.0);
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const int px = r.live.site_slot(s + 1, k + 1), pv = r.live.site_slot(s + 1, k + 4);
        auto& mx = map[static_cast<std::size_t>(px - 1)];
        mx[static_cast<std::size_t>(6 * s + k)] = 1.0;
        mx[static_cast<std::size_t>(6 * s + 3 + k)] = t - so.t_first[static_cast<std::size_t>(s)];
        if (s == 0) mx[static_cast<std::size_t>(18 + k)] = qf;
        map[static_cast<std::size_t>(pv - 1)][static_cast<std::size_t>(6 * s + 3 + k)] = 1.0;
        if (adjusted) {
          reduce[static_cast<std::size_t>(px - 1)] = pos(s, t, k);
          reduce[static_cast<std::size_t>(pv - 1)] = vel[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
        }
      }
    for (int k = 0; k < 3 && quake_mode > 2; ++k) {
      const int pj = r.live.site_slot(4, k + 1);
      map[static_cast<std::size_t>(pj - 1)][static_cast<std::size_t>(18 + k)] = 1.0;
      if (adjusted) reduce[static_cast<std::size_t>(pj - 1)] = r.iom.jump[0][static_cast<std::size_t>(k)];
    }
  }

  // Compares a state and packed covariance with the batch solution at t.
  void expect_batch(const Solution& so, double t, bool adjusted, std::span<const double> x, std::span<const double> p,
                    double tol_x, double tol_c, const std::string& what) const {
    std::vector<Vec> map;
    Vec reduce;
    state_map(so, t, adjusted, map, reduce);
    const int n = static_cast<int>(map.size());
    for (int i = 0; i < n; ++i) {
      long double v = -static_cast<long double>(reduce[static_cast<std::size_t>(i)]);
      for (int q = 0; q < nu; ++q)
        v += static_cast<long double>(map[static_cast<std::size_t>(i)][static_cast<std::size_t>(q)]) *
             (static_cast<long double>(so.theta0[static_cast<std::size_t>(q)]) + so.dth[static_cast<std::size_t>(q)]);
      EXPECT_NEAR(static_cast<double>(v), x[static_cast<std::size_t>(i)], tol_x) << what << ": parameter " << i + 1;
    }
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) {
        double c = 0.0;
        for (int a = 0; a < nu; ++a)
          for (int b = 0; b < nu; ++b)
            c += map[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)] * so.cov[static_cast<std::size_t>(a * nu + b)] *
                 map[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)];
        const double scale = std::sqrt(std::abs(p[klib::packed_index(i + 1, i + 1)] * p[klib::packed_index(j + 1, j + 1)]));
        EXPECT_NEAR(c, p[klib::packed_index(i + 1, j + 1)], tol_c * scale) << what << ": covariance " << i + 1 << "," << j + 1;
      }
  }
};

TEST_F(Backward, BackwardFilterEqualsBatchAndRunsFromTheLastSubfile) {
  start(0.1, 0.01, 0.02, "b", "n");
  testsupport::CoutCapture out;
  const double epoch = filter(true);
  // The solution epoch is that of the first sub-file of the list.
  EXPECT_DOUBLE_EQ(2001.0, epoch);
  const auto& r = *run;
  // Backward, A and C are first met at 2003.0 and B at 2002.0.
  const Solution so = batch({2003.0, 2002.0, 2003.0}, 0.1, 0.01);
  EXPECT_NEAR(so.chi, r.sltn.chi2, 2e-7 * so.chi);
  const auto n = static_cast<std::size_t>(r.live.n_live);
  ASSERT_EQ(21u, n);
  expect_batch(so, 2001.0, true, std::span<const double>(r.snrm.x.data(), n),
               std::span<const double>(r.snrm.cov.data(), klib::packed_size(static_cast<int>(n))), 3e-9, 1e-8, "backward");

  // The sub-files in reverse order, with their processing numbers in the report.
  const std::string text = out.text();
  const auto p3 = text.find("backward filtering <<< " + path("s3.qob"));
  const auto p2 = text.find("backward filtering <<< " + path("s2.qob"));
  const auto p1 = text.find("backward filtering <<< " + path("s1.qob"));
  ASSERT_NE(std::string::npos, p1) << text;
  EXPECT_LT(p3, p2);
  EXPECT_LT(p2, p1);
  EXPECT_EQ(std::string::npos, text.find("Begin to process")) << text;
  run->files.output.s.flush();
  // The report as written so far, under its temporary name.
  const std::string report = testsupport::slurp(run->files.set.writing_name(path("kord.out")));
  EXPECT_NE(std::string::npos, report.find("  subf:   1 " + path("s3.qob") + " 1.00     6  d,sum(chi):")) << report;
  EXPECT_NE(std::string::npos, report.find("  subf:   3 " + path("s1.qob") + " 1.00     6  d,sum(chi):")) << report;
}

// The fixture as a plain object, for a test that runs it more than once.
struct BackwardNet : Backward {
  void TestBody() override {}
};

TEST(BackwardJump, AprioriJumpCrossedBackwardsIsTakenAway) {
  // Mode 1: the jump is not estimated; forward the filter adds it when it
  // moves A across the earthquake, backward it takes it away again.
  for (const bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    BackwardNet f;
    f.quake_mode = 1;
    f.start(0.1, 0.01, 0.02, backward ? "b" : "f", "n");
    testsupport::CoutCapture out;
    const double epoch = f.filter(backward);
    const auto& r = *f.run;
    const Backward::Solution so = backward ? f.batch({2003.0, 2002.0, 2003.0}, 0.1, 0.01) : f.batch({2001.0, 2001.0, 2002.0}, 0.1, 0.01);
    EXPECT_NEAR(so.chi, r.sltn.chi2, 2e-7 * so.chi);
    const auto n = static_cast<std::size_t>(r.live.n_live);
    ASSERT_EQ(18u, n);
    f.expect_batch(so, epoch, true, std::span<const double>(r.snrm.x.data(), n),
                   std::span<const double>(r.snrm.cov.data(), klib::packed_size(static_cast<int>(n))), 3e-9, 1e-8,
                   backward ? "backward" : "forward");
  }
}

TEST_F(Backward, ForwardFilterOfTheSameNetworkEqualsItsBatch) {
  // The batch builder checked on the forward filter: A and B first met at
  // 2001.0, C at 2002.0.
  start(0.1, 0.01, 0.02, "f", "n");
  testsupport::CoutCapture out;
  EXPECT_DOUBLE_EQ(2003.0, filter(false));
  const auto& r = *run;
  const Solution so = batch({2001.0, 2001.0, 2002.0}, 0.1, 0.01);
  EXPECT_NEAR(so.chi, r.sltn.chi2, 2e-7 * so.chi);
  const auto n = static_cast<std::size_t>(r.live.n_live);
  expect_batch(so, 2003.0, true, std::span<const double>(r.snrm.x.data(), n),
               std::span<const double>(r.snrm.cov.data(), klib::packed_size(static_cast<int>(n))), 3e-9, 1e-8, "forward");
}

TEST_F(Backward, ShortCutTakesInASiteFirstSeenInALaterSubfile) {
  // C appears first in the second sub-file. The short cut leaves the time
  // transition out, so a parameter's epoch must still tell that C is new:
  // before, every epoch was moved to the first sub-file's and C's block
  // stopped with "design element error".
  start(0.1, 0.01, 0.02, "q", "n");
  testsupport::CoutCapture out;
  EXPECT_DOUBLE_EQ(2003.0, filter(false));  // a stop would fail the test
  EXPECT_EQ(std::string::npos, out.text().find("design element error"));
  const auto& r = *run;
  // C's position entered at its first block: touched, its variance shrunk
  // well below the apriori 0.1^2 by the two blocks that observe it.
  const int pc = r.live.site_slot(3, 1);
  ASSERT_GT(pc, 0);
  EXPECT_GT(r.itouch.flag[static_cast<std::size_t>(pc - 1)], 0);
  EXPECT_LT(r.snrm.cov[klib::packed_index(pc, pc)], 1e-3);
  EXPECT_TRUE(std::isfinite(r.sltn.chi2));
}

TEST_F(Backward, SmoothedSolutionEqualsBatchAtEverySubfile) {
  // Loose apriori values: the backward sweep starts from the apriori
  // covariance again, so that the apriori weight enters twice; loose, it
  // leaves no trace at the tolerances below.
  const double sp = 10.0, sv = 1.0, sq = 10.0;
  start(sp, sv, sq, "f", "s");
  testsupport::CoutCapture out;
  filter(false);
  auto& r = *run;
  ASSERT_EQ(3u, r.smooth.subfile.size());
  const Solution so = batch({2001.0, 2001.0, 2002.0}, sp, sv);
  std::map<int, std::pair<Vec, Vec>> seen;
  kord::back_sln(r, 1, std::cout, [&](int i, std::span<const double> x, std::span<const double> p) {
    seen[i] = {Vec(x.begin(), x.end()), Vec(p.begin(), p.end())};
  });
  ASSERT_EQ(3u, seen.size());
  for (int i = 1; i <= 3; ++i)
    expect_batch(so, te[i - 1], false, seen[i].first, seen[i].second, 2e-7, 1e-5, "sub-file " + std::to_string(i));
  const std::string text = out.text();
  EXPECT_EQ(std::string::npos, text.find(" incompatibility at")) << text;
  EXPECT_EQ(std::string::npos, text.find("wrong dif_c")) << text;
  EXPECT_NE(std::string::npos, text.find(" maximum ratio = ")) << text;
  r.files.output.s.flush();
  // The report as written so far, under its temporary name.
  const std::string report = testsupport::slurp(run->files.set.writing_name(path("kord.out")));
  EXPECT_NE(std::string::npos, report.find("  subfile:  3  " + path("s3.qob") + "     6  d(chi):")) << report;
  EXPECT_NE(std::string::npos, report.find("  subfile:  1  " + path("s1.qob") + "     6  d(chi):")) << report;
}

TEST_F(Backward, ComparisonReportsADifferenceFarOutsideItsVariance) {
  start(0.1, 0.01, 0.02, "f", "n");
  {
    testsupport::CoutCapture quiet;
    filter(false);
  }
  const auto& r = *run;
  const int n = r.live.n_live;
  // Difference covariance: 1e-4 m^2 on the positions (sigma 1 cm), 4e-6
  // (m/yr)^2 on the velocities (2 mm/yr); the up component of C's position
  // moved by 10 cm, its north velocity by 16 mm/yr.
  Vec dif(static_cast<std::size_t>(n), 0.0), dc(klib::packed_size(n), 0.0);
  for (int i = 1; i <= n; ++i) dc[klib::packed_index(i, i)] = 4e-6;
  for (int k = 1; k <= 3; ++k) dc[klib::packed_index(r.live.site_slot(3, k), r.live.site_slot(3, k))] = 1e-4;
  std::array<double, 3> up{0.0, 0.0, 0.1}, north{0.0, 0.016, 0.0};
  // Local to Cartesian with the transpose of the site's rotation.
  const auto& rot = r.pjac.r[2];
  for (int c = 0; c < 3; ++c) {
    double u = 0.0, v = 0.0;
    for (int k = 0; k < 3; ++k) {
      u += rot[static_cast<std::size_t>(3 * c + k)] * up[static_cast<std::size_t>(k)];
      v += rot[static_cast<std::size_t>(3 * c + k)] * north[static_cast<std::size_t>(k)];
    }
    dif[static_cast<std::size_t>(r.live.site_slot(3, c + 1) - 1)] = u;
    dif[static_cast<std::size_t>(r.live.site_slot(3, c + 4) - 1)] = v;
  }
  testsupport::CoutCapture out;
  kord::chk_s_cmp(kord::gsln_tables(r, std::cout), dif, dc, 6.0, 0);
  const std::string text = out.text();
  // Ratios: 0.1 / 0.01 = 10 (vertical), 16 mm/yr / 2 mm/yr = 8 (horizontal).
  const int ip = r.live.site_slot(3, 1), iv = r.live.site_slot(3, 4);
  char l1[128], l2[128];
  std::snprintf(l1, sizeof l1, " incompatibility at%4d  IJKL_GPS:u     %8.3f", ip + 2, 10.0);
  std::snprintf(l2, sizeof l2, " incompatibility at%4d  IJKL_GPS:H          %8.3f", iv, 8.0);
  EXPECT_NE(std::string::npos, text.find(l1)) << text;
  EXPECT_NE(std::string::npos, text.find(l2)) << text;
  EXPECT_NE(std::string::npos, text.find(" maximum ratio =    10.00    6.00")) << text;

  // A negative variance of the difference is reported (A's position block
  // -1e-8 times the unit matrix, the same in every frame).
  for (int k = 1; k <= 3; ++k) dc[klib::packed_index(r.live.site_slot(1, k), r.live.site_slot(1, k))] = -1e-8;
  testsupport::CoutCapture out2;
  kord::chk_s_cmp(kord::gsln_tables(r, std::cout), Vec(static_cast<std::size_t>(n), 0.0), dc, 6.0, 0);
  EXPECT_NE(std::string::npos, out2.text().find(" wrong dif_c at: ")) << out2.text();
}

// The two-filter combination of a forward and a backward solution of three
// parameters; smoothed values from numpy (x_f + P_f (P_f + P_b)^-1 (x_b - x_f),
// P_f - P_f (P_f + P_b)^-1 P_f, which equal the information-form combination
// to 1e-18).
TEST(SmoSln, CombinesAsTheTwoFilterFormulasAndGivesTheBackwardSolutionBack) {
  const Vec pf_dense = {4.0, 1.0, 0.5, 1.0, 3.0, -0.4, 0.5, -0.4, 2.0};
  const Vec pb_dense = {2.0, -0.3, 0.2, -0.3, 5.0, 0.6, 0.2, 0.6, 1.5};
  auto packed = [](const Vec& d) {
    Vec p;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i <= j; ++i) p.push_back(d[static_cast<std::size_t>(i * 3 + j)] * 1e-4);
    return p;
  };
  const Vec xf0 = {0.010, -0.020, 0.005}, xb0 = {0.013, -0.018, 0.001};
  const Vec pf0 = packed(pf_dense), pb0 = packed(pb_dense);
  const Vec xs = {0.01207865895355499, -0.01818245328700538, 0.00265956345759329};
  const Vec ps = {1.2972227869468531e-04, 1.4328398666839181e-05, 1.6917059406977534e-04,
                  1.8307243055427218e-05, 2.7981592030605884e-07, 8.2053708392629436e-05};
  Vec xf = xf0, xb = xb0, pf = pf0, pb = pb0, w1(6), w2(6);
  std::stringstream unit(std::ios::in | std::ios::out | std::ios::binary);
  kord::smo_sln(3, xf, xb, pf, pb, w1, w2, unit, 1);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(xs[i], xf[i], 1e-17) << i;
    EXPECT_DOUBLE_EQ(xb0[i], xb[i]) << i;
  }
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(ps[k], pf[k], 1e-18) << k;
    EXPECT_DOUBLE_EQ(pb0[k], pb[k]) << k;
  }
  // Mode 2: with the smoothed solution stored at the start of the unit, the
  // forward solution becomes the differences and their covariance.
  int one = 1, n = 3, n2 = 3;
  klib::dsk_tool(unit, one, n, xf, 1, 0, 1);
  klib::dsk_tool(unit, n, n2, pf, 1, 1, 0);
  Vec df = xf0, dp = pf0;
  kord::smo_sln(3, df, xb, dp, pb, w1, w2, unit, 2);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(xs[i] - xf0[i], df[i], 1e-17) << i;
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(pf0[k] - ps[k], dp[k], 1e-18) << k;

  // P_f + P_b not positive definite.
  Vec bad_f = {1e-4, 0.0, -1e-4, 0.0, 0.0, 1e-4}, bad_b(6, 0.0);
  Vec x1(3, 0.0), x2(3, 0.0);
  testsupport::CoutCapture quiet;
  EXPECT_EQ(" smo_sln has trouble!", testsupport::stop_message([&] {
              kord::smo_sln(3, x1, x2, bad_f, bad_b, w1, w2, unit, 1);
            }));
}

}  // namespace
