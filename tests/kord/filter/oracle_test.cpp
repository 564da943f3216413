// The forward filter against batch least squares: a small network without
// process noise (coordinates, velocities, coordinates with velocities,
// coordinate differences, a site first seen late, an estimated earthquake
// jump, network translations, a compressed sub-file and a classic record)
// filtered sequentially gives the state, covariance and chi-square of one
// dense least-squares solution of the same observations and apriori values.
#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kord/filter/apriori.hpp"
#include "kord/filter/back_sln.hpp"
#include "kord/filter/state.hpp"
#include "kord/filter/updt_sln.hpp"
#include "kord/driver.hpp"
#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "kord/input/prescan.hpp"
#include "kord/input/readrv.hpp"
#include "kord/input/sidelists.hpp"
#include "lib/blas.hpp"
#include "lib/datum.hpp"
#include "lib/exec.hpp"
#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "tests/kord/filter/dense_support.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using dense_test::d16;
using dense_test::dense;
using dense_test::inverse;
using dense_test::Vec;

// The batch problem: rows of A (dense over the unknowns), observations and
// their covariance blocks.
struct Batch {
  int n = 0;  // unknowns
  std::vector<Vec> rows;
  Vec y;
  std::vector<std::pair<int, Vec>> blocks;  // first row, dense covariance block
  Vec row() const { return Vec(static_cast<std::size_t>(n), 0.0); }
};

struct Site {
  std::string name;
  std::array<double, 3> apr{}, vel{};
  int first = -1;  // unknown of P (position at the first-seen epoch)
  double t_first = 0.0;
};

// The three sites of the fixtures.
const char* const net_file =
    "* net\n*  Format: V3\n"
    " ABCD_GPSAbcd stationN40 15 30.123456 W105 20 10.500000   1650.12345 -0.0150 -0.0080  0.0010 2005.0000 1990.0000 2020.0000\n"
    " EFGH_GPSEfgh stationN34  5 10.000000 W118 10 20.250000    120.50000 -0.0300  0.0200 -0.0020 2005.0000 1990.0000 2020.0000\n"
    " IJKL_GPSIjkl stationS33 30 45.000000 E151 12  1.000000     45.25000  0.0200  0.0450  0.0000 2005.0000 1990.0000 2020.0000\n";

class Oracle : public ::testing::Test {
 public:
  testsupport::ProgramRun dir;
  std::unique_ptr<kord::Run> run = std::make_unique<kord::Run>();
  std::string path(const std::string& f) const { return (dir.dir() / f).string(); }

  // Drive file, input list, net file, earthquake list; the run's start-up.
  void start(const std::vector<std::string>& subfiles, const std::string& net_adj) {
    dir.copy_in(testsupport::test_dir() / "../examples/kord/leap.tbl");
    std::ostringstream drv;
    drv << " priori: " << path("sites.net") << "\n in_list: " << path("sites.lst");
    if (with_quake) drv << "\n co_seis: " << path("quake.lst");
    drv << "\n output: " << path("kord.out") << "\n leap: " << path("leap.tbl")
        << "\n frame: ITRF08\n rtime: 2005.0 geod\n soluti: global\n filtering: forward\n";
    if (!net_adj.empty()) drv << " net_adj: " << net_adj << "\n";
    drv << "exit\napriori section end:\n apr_frame: xyz\n apr_value: all 0.1 0.1 0.1 0.01 0.01 0.01\n"
           " apr_trans: 0 0 0 0.05 0.05 0.05\nexit\n";
    dir.write_file("kord.drv", drv.str());
    std::string lst = "3\nABCD_GPS\nEFGH_GPS\nIJKL_GPS\n" + std::to_string(subfiles.size()) + "\n";
    for (const auto& s : subfiles) lst += path(s) + "\n";
    dir.write_file("sites.lst", lst);
    dir.write_file("sites.net", net_file);
    dir.write_file("quake.lst", "1\n2006.0 1 qk\nABCD 0.02 0.02 0.03 0.01 0.0 -0.01 3\n");
    start_run();
  }

  // The run's start-up on the files written.
  void start_run() {
    auto& r = *run;
    kord::set_constant(r.clibrary);
    r.files.drive = klib::DriveFile::open(path("kord.drv"));
    ASSERT_TRUE(r.files.drive.has_value());
    kord::readrv(r);
    r.gtable = klib::geotab(r.scode.frame);
    const double fl = 1.0 / r.gtable.finv;
    r.clibrary.c[4] = 2.0 * fl - fl * fl;
    kord::getsit(kord::site_tables(r), r.files.in_list.s, r.files.in_list.name, r.files.net.s, r.files.net.name);
    if (with_quake) {
      r.quake.n_entry = 0;
      kord::get_quake_list(r, r.files.co_seis.s, r.files.co_seis.name);
      kord::align_rtim(r);
    }
    if (r.iomod(kord::io::post_seis) != 0) {
      r.postsei.n_entry = 0;
      kord::get_pst_lst(r, r.files.post_seis.s, r.files.post_seis.name);
    }
    if (r.iomod(kord::io::seasonal) != 0) {
      r.seasonal.n_entry = 0;
      r.seasonal.n_group = 0;
      kord::get_seasn_lst(r.seasonal, r.season2, kord::listed_sites(r), r.clibrary.deg2rad(), r.files.seasonal.s,
                          r.files.seasonal.name);
    }
    for (int s = 1; s <= 3; ++s) {
      sites[s - 1].name = r.scode.name[s - 1];
      sites[s - 1].apr = {r.sited.x[s - 1], r.sited.y[s - 1], r.sited.z[s - 1]};
      sites[s - 1].vel = {r.sited.vx[s - 1], r.sited.vy[s - 1], r.sited.vz[s - 1]};
    }
  }

  // The pass, as the driver runs it: forward, or with `backward` the
  // backward filter; with the smoother's mode the apriori covariance kept.
  double filter(bool backward = false) {
    auto& r = *run;
    kord::pre_cln(r, 1);
    kord::StateTables st = kord::state_tables(r, std::cout);
    kord::initn(st);
    kord::AprTables apr = kord::apr_tables(r, st, r.aprmx, r.strad);
    kord::set_cstr(apr, 1);
    if (r.iomod(kord::io::resolu) == kord::smoother_mode) kord::save_apriori_covariance(r);
    kord::asn_ini_st(st, 0.0);
    return backward ? kord::back_filt(r, 1, std::cout) : kord::updt_sln(r, 1, std::cout);
  }

  // A quasi-observation file of `type` at `t` for the given site entries
  // (pairs for 37), values per entry, covariance (dense, rows x rows).
  void qobs(const std::string& file, int type, double t, const std::vector<std::vector<int>>& entries,
            const std::vector<Vec>& values, const Vec& cov) {
    std::ostringstream os;
    klib::write_qobs_epoch(os, t);
    std::vector<int> listed;
    for (const auto& e : entries)
      for (int s : e)
        if (std::find(listed.begin(), listed.end(), s) == listed.end()) listed.push_back(s);
    klib::write_qobs_count_line(os, static_cast<int>(listed.size()), 0);
    for (int s : listed) os << " " << sites[s].name << "\n";
    klib::write_qobs_type_line(os, type, static_cast<int>(entries.size()), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (double v : values[i]) os << " " << d16(v);
      for (int s : entries[i]) os << "  " << sites[s].name;
      os << "\n";
    }
    const int n = static_cast<int>(std::sqrt(static_cast<double>(cov.size())) + 0.5);
    Vec packed;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i <= j; ++i) packed.push_back(cov[static_cast<std::size_t>(i * n + j)]);
    klib::write_qobs_cov(os, type, n, packed);
    dir.write_file(file, os.str());
  }

  // A sub-file of positions (type 33) at t of the sites `shown`, each
  // component observed at its true value, and its rows in the batch (the
  // row of site s, component k from row_of), under one covariance block.
  template <class Truth, class Row>
  void position_subfile(Batch& b, const std::string& file, double t, const std::vector<int>& shown, Truth truth,
                        Row row_of) {
    std::vector<Vec> vals;
    std::vector<std::vector<int>> entries;
    const int first_row = static_cast<int>(b.y.size());
    for (int s : shown) {
      Vec v;
      for (int k = 0; k < 3; ++k) {
        v.push_back(truth(s, t, k));
        b.rows.push_back(row_of(s, k));
        b.y.push_back(v.back());
      }
      vals.push_back(v);
      entries.push_back({s});
    }
    const int m = 3 * static_cast<int>(entries.size());
    const Vec c = dense(m, 1e-6, {{0, 1, 2e-7}, {0, static_cast<double>(m - 1), -1e-7}});
    b.blocks.push_back({first_row, c});
    qobs(file, 33, t, entries, vals, c);
  }

  // The apriori jump of the earthquake entry as unknowns first..first+2 of
  // nu: its value into theta0, the inverse of its covariance into w0.
  void jump_apriori(Vec& theta0, Vec& w0, int first, int nu) const {
    const auto& r = *run;
    Vec jc(9);
    const auto& pc = r.iom.cov[0];  // packed 3 x 3
    const int pk3[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) jc[static_cast<std::size_t>(i * 3 + j)] = pc[static_cast<std::size_t>(pk3[i][j])];
    const Vec ji = inverse(jc, 3);
    for (int i = 0; i < 3; ++i) {
      theta0[static_cast<std::size_t>(first + i)] = r.iom.jump[0][static_cast<std::size_t>(i)];
      for (int j = 0; j < 3; ++j)
        w0[static_cast<std::size_t>((first + i) * nu + first + j)] = ji[static_cast<std::size_t>(i * 3 + j)];
    }
  }

  // The apriori position (at its first epoch, moved from t0 by the apriori
  // velocity) and velocity of every site as unknowns first..first+5 of nu:
  // their values into theta0, weights of 0.1 m and 1 cm/yr sigma into w0.
  void site_apriori(Vec& theta0, Vec& w0, double t0, int nu) const {
    for (const Site& site : sites)
      for (int k = 0; k < 3; ++k) {
        const int p = site.first + k;
        theta0[static_cast<std::size_t>(p)] = site.apr[k] + (site.t_first - t0) * site.vel[k];
        theta0[static_cast<std::size_t>(p + 3)] = site.vel[k];
        w0[static_cast<std::size_t>(p * nu + p)] = 1.0 / 0.01;
        w0[static_cast<std::size_t>((p + 3) * nu + p + 3)] = 1.0 / 1e-4;
      }
  }

  // The filter's position and velocity parameters of every site at tl as
  // rows over the unknowns (the position also over the jump, unknowns 18 to
  // 20, on the first site when it crossed the earthquake) and the apriori
  // values they are reduced by.
  void site_rows(std::vector<Vec>& map, Vec& reduce, double t0, double tl, bool jumped) const {
    const auto& r = *run;
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const Site& site = sites[static_cast<std::size_t>(s)];
        const int px = r.live.site_slot(s + 1, k + 1), pv = r.live.site_slot(s + 1, k + 4);
        auto& mx = map[static_cast<std::size_t>(px - 1)];
        mx[static_cast<std::size_t>(site.first + k)] = 1.0;
        mx[static_cast<std::size_t>(site.first + 3 + k)] = tl - site.t_first;
        if (jumped && s == 0) mx[static_cast<std::size_t>(18 + k)] = 1.0;
        reduce[static_cast<std::size_t>(px - 1)] = site.apr[k] + (tl - t0) * site.vel[k];
        map[static_cast<std::size_t>(pv - 1)][static_cast<std::size_t>(site.first + 3 + k)] = 1.0;
        reduce[static_cast<std::size_t>(pv - 1)] = site.vel[k];
      }
  }

  std::array<Site, 3> sites;
  bool with_quake = true;
};

// The batch solution: the corrections to the apriori values theta0 (weights
// w0, dense), their covariance and the chi-square of the weighted residuals
// with the apriori term.
struct BatchSolution {
  Vec dth, cov;
  double chi = 0.0;
};

BatchSolution solve_batch(const Batch& b, const Vec& theta0, const Vec& w0) {
  const int nu = b.n;
  const auto at = [nu](int i, int j) { return static_cast<std::size_t>(i * nu + j); };
  // Normal equations for the corrections to the apriori values, with the
  // observations reduced by the apriori values in extended precision (the
  // observations are absolute coordinates of millions of metres).
  Vec yr(b.y.size());
  for (std::size_t i = 0; i < b.y.size(); ++i) {
    long double a = 0.0L;
    for (int p = 0; p < nu; ++p) a += static_cast<long double>(b.rows[i][static_cast<std::size_t>(p)]) * theta0[static_cast<std::size_t>(p)];
    yr[i] = static_cast<double>(static_cast<long double>(b.y[i]) - a);
  }
  Vec nm = w0, rhs(static_cast<std::size_t>(nu), 0.0);
  std::vector<Vec> wblocks;
  for (const auto& [row0, c] : b.blocks) {
    const int m = static_cast<int>(std::sqrt(static_cast<double>(c.size())) + 0.5);
    const Vec w = inverse(c, m);
    wblocks.push_back(w);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        const double wij = w[static_cast<std::size_t>(i * m + j)];
        const Vec& ai = b.rows[static_cast<std::size_t>(row0 + i)];
        const Vec& aj = b.rows[static_cast<std::size_t>(row0 + j)];
        for (int p = 0; p < nu; ++p) {
          if (ai[static_cast<std::size_t>(p)] == 0.0) continue;
          rhs[static_cast<std::size_t>(p)] += ai[static_cast<std::size_t>(p)] * wij * yr[static_cast<std::size_t>(row0 + j)];
          for (int q = 0; q < nu; ++q)
            nm[at(p, q)] += ai[static_cast<std::size_t>(p)] * wij * aj[static_cast<std::size_t>(q)];
        }
      }
  }
  BatchSolution bs;
  bs.cov = inverse(nm, nu);
  bs.dth.assign(static_cast<std::size_t>(nu), 0.0);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nu; ++j) bs.dth[static_cast<std::size_t>(i)] += bs.cov[at(i, j)] * rhs[static_cast<std::size_t>(j)];
  // Chi-square: weighted residuals and the apriori term.
  for (std::size_t bi = 0; bi < b.blocks.size(); ++bi) {
    const auto& [row0, c] = b.blocks[bi];
    const int m = static_cast<int>(std::sqrt(static_cast<double>(c.size())) + 0.5);
    Vec res(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
      double ax = 0.0;
      for (int p = 0; p < nu; ++p) ax += b.rows[static_cast<std::size_t>(row0 + i)][static_cast<std::size_t>(p)] * bs.dth[static_cast<std::size_t>(p)];
      res[static_cast<std::size_t>(i)] = yr[static_cast<std::size_t>(row0 + i)] - ax;
    }
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) bs.chi += res[static_cast<std::size_t>(i)] * wblocks[bi][static_cast<std::size_t>(i * m + j)] * res[static_cast<std::size_t>(j)];
  }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nu; ++j) bs.chi += bs.dth[static_cast<std::size_t>(i)] * w0[at(i, j)] * bs.dth[static_cast<std::size_t>(j)];
  return bs;
}

// The filter's state and covariance against the batch solution: state index
// i is map[i] over the unknowns less reduce[i] (the apriori it is reduced by).
void expect_solution(std::span<const double> x, std::span<const double> cov, const std::vector<Vec>& map,
                     const Vec& reduce, const Vec& theta0, const BatchSolution& bs, double tol_x, double tol_c,
                     const std::string& what, double obs_sigma = 0.0) {
  const int n = static_cast<int>(map.size());
  const int nu = static_cast<int>(theta0.size());
  for (int i = 0; i < n; ++i) {
    long double v = -static_cast<long double>(reduce[static_cast<std::size_t>(i)]);
    for (int p = 0; p < nu; ++p)
      v += static_cast<long double>(map[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)]) *
           (static_cast<long double>(theta0[static_cast<std::size_t>(p)]) + bs.dth[static_cast<std::size_t>(p)]);
    // The rounding of the observations (obs_sigma: their sigma) grows into a
    // weakly determined parameter by its sigma over theirs.
    const double sigma = std::sqrt(std::abs(cov[static_cast<std::size_t>(i + i * (i + 1) / 2)]));
    const double tol = obs_sigma > 0.0 ? tol_x * std::max(1.0, sigma / obs_sigma) : tol_x;
    EXPECT_NEAR(static_cast<double>(v), x[static_cast<std::size_t>(i)], tol) << what << ": parameter " << i + 1;
  }
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      double c = 0.0;
      for (int p = 0; p < nu; ++p)
        for (int q = 0; q < nu; ++q)
          c += map[static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] * bs.cov[static_cast<std::size_t>(p * nu + q)] *
               map[static_cast<std::size_t>(j)][static_cast<std::size_t>(q)];
      const double scale = std::sqrt(std::abs(cov[static_cast<std::size_t>(i + i * (i + 1) / 2)] *
                                              cov[static_cast<std::size_t>(j + j * (j + 1) / 2)]));
      EXPECT_NEAR(c, cov[static_cast<std::size_t>(i + j * (j + 1) / 2)], tol_c * scale)
          << what << ": covariance " << i + 1 << "," << j + 1;
    }
}

void expect_state(const kord::Run& r, const std::vector<Vec>& map, const Vec& reduce, const Vec& theta0,
                  const BatchSolution& bs) {
  const auto n = static_cast<std::size_t>(r.live.n_live);
  // Adjustments of millimetres to centimetres on coordinates of millions of
  // metres: agreement to a few nanometres.
  expect_solution(std::span<const double>(r.snrm.x.data(), n), std::span<const double>(r.snrm.cov.data(), n * (n + 1) / 2),
                  map, reduce, theta0, bs, 3e-9, 1e-8, "state");
}

TEST_F(Oracle, SequentialFilterEqualsBatchLeastSquares) {
  // Sub-files: 33 (A, B), 33 compressed (A, B, after the quake), 35 (B, C:
  // C first seen), 34 (A, C), 37 (A - C), 21 (B).
  start({"s1.qob", "s2.qob.gz", "s3.qob", "s4.qob", "s5.qob", "s6.qob"}, "uvw");
  const double t0 = 2005.0;
  const std::array<double, 6> te = {2005.5, 2006.5, 2007.0, 2007.5, 2008.0, 2008.5};
  sites[0].t_first = 2005.5;
  sites[1].t_first = 2005.5;
  sites[2].t_first = 2007.0;
  // Unknowns: P, V of each site (0-17), the jump J of A (18-20), translation T (21-23).
  Batch b;
  b.n = 24;
  for (int s = 0; s < 3; ++s) sites[s].first = 6 * s;
  auto pos = [&](int s, double t, int k) {  // apriori position component at t
    return sites[s].apr[k] + (t - t0) * sites[s].vel[k];
  };
  // Observed value = apriori at t + a small offset that differs per value.
  int count = 0;
  auto offset = [&]() { return 0.001 * ((++count * 7) % 11 - 5); };
  auto add = [&](const Vec& row, double y) {
    b.rows.push_back(row);
    b.y.push_back(y);
  };
  auto position_row = [&](int s, double t, int k, bool translation) {
    Vec r = b.row();
    r[static_cast<std::size_t>(sites[s].first + k)] = 1.0;
    r[static_cast<std::size_t>(sites[s].first + 3 + k)] = t - sites[s].t_first;
    if (with_quake && s == 0 && t > 2006.0) r[static_cast<std::size_t>(18 + k)] = 1.0;
    if (translation) r[static_cast<std::size_t>(21 + k)] = 1.0;
    return r;
  };
  // 1, 2: type 33 of A and B.
  for (int f = 0; f < 2; ++f) {
    std::vector<Vec> vals;
    const int first_row = static_cast<int>(b.y.size());
    for (int s : {0, 1}) {
      Vec v;
      for (int k = 0; k < 3; ++k) {
        v.push_back(pos(s, te[f], k) + offset());
        add(position_row(s, te[f], k, true), v.back());
      }
      vals.push_back(v);
    }
    const Vec c = dense(6, 1e-4, {{0, 4, 2e-5}, {2, 3, -1e-5}});
    b.blocks.push_back({first_row, c});
    qobs(f == 0 ? "s1.qob" : "s2.qob", 33, te[f], {{0}, {1}}, vals, c);
  }
  ASSERT_EQ(0, klib::run_command({"gzip", "-n", path("s2.qob")}));
  // 3: type 35 of B and C.
  {
    std::vector<Vec> vals;
    const int first_row = static_cast<int>(b.y.size());
    for (int s : {1, 2}) {
      Vec v;
      for (int k = 0; k < 3; ++k) {
        v.push_back(pos(s, te[2], k) + offset());
        add(position_row(s, te[2], k, true), v.back());
      }
      for (int k = 0; k < 3; ++k) {
        v.push_back(sites[s].vel[k] + 0.1 * offset());
        Vec r = b.row();
        r[static_cast<std::size_t>(sites[s].first + 3 + k)] = 1.0;
        add(r, v.back());
      }
      vals.push_back(v);
    }
    const Vec c = dense(12, 4e-6, {{0, 6, 1e-6}, {4, 10, -5e-7}});
    b.blocks.push_back({first_row, c});
    qobs("s3.qob", 35, te[2], {{1}, {2}}, vals, c);
  }
  // 4: type 34 of A and C.
  {
    std::vector<Vec> vals;
    const int first_row = static_cast<int>(b.y.size());
    for (int s : {0, 2}) {
      Vec v;
      for (int k = 0; k < 3; ++k) {
        v.push_back(sites[s].vel[k] + 0.1 * offset());
        Vec r = b.row();
        r[static_cast<std::size_t>(sites[s].first + 3 + k)] = 1.0;
        add(r, v.back());
      }
      vals.push_back(v);
    }
    const Vec c = dense(6, 1e-6, {{1, 4, 2e-7}});
    b.blocks.push_back({first_row, c});
    qobs("s4.qob", 34, te[3], {{0}, {2}}, vals, c);
  }
  // 5: type 37, A - C.
  {
    const int first_row = static_cast<int>(b.y.size());
    Vec v;
    for (int k = 0; k < 3; ++k) {
      v.push_back(pos(0, te[4], k) - pos(2, te[4], k) + offset());
      Vec r = position_row(0, te[4], k, false);
      const Vec r2 = position_row(2, te[4], k, false);
      for (int m = 0; m < b.n; ++m) r[static_cast<std::size_t>(m)] -= r2[static_cast<std::size_t>(m)];
      add(r, v.back());
    }
    const Vec c = dense(3, 9e-6, {{0, 2, 1e-6}});
    b.blocks.push_back({first_row, c});
    qobs("s5.qob", 37, te[4], {{0, 2}}, {v}, c);
  }
  // 6: a type 21 record of B: sigmas 3, 4, 5 mm, correlation 0.2 between X and Y.
  {
    const int first_row = static_cast<int>(b.y.size());
    Vec v;
    for (int k = 0; k < 3; ++k) {
      v.push_back(pos(1, te[5], k) + offset());
      add(position_row(1, te[5], k, false), v.back());
    }
    const double s1 = 0.003, s2 = 0.004, s3 = 0.005;
    Vec c = {s1 * s1, 0.2 * s1 * s2, 0.0, 0.2 * s1 * s2, s2 * s2, 0.0, 0.0, 0.0, s3 * s3};
    b.blocks.push_back({first_row, c});
    std::ostringstream os;
    klib::write_qobs_epoch(os, te[5]);
    klib::write_qobs_count_line(os, 1, 0);
    os << " " << sites[1].name << "\n";
    klib::write_qobs_type_line(os, 21, 1, 0);
    os << d16(te[5]) << " " << d16(v[0]) << " 3.0 " << d16(v[1]) << " 4.0 " << d16(v[2]) << " 5.0 0.2 0.0 0.0 "
       << sites[1].name << "\n";
    dir.write_file("s6.qob", os.str());
  }

  testsupport::CoutCapture quiet;
  const double epoch = filter();
  EXPECT_DOUBLE_EQ(2008.5, epoch);
  auto& r = *run;

  // Apriori of the unknowns.
  Vec theta0(24, 0.0), w0(24 * 24, 0.0);
  site_apriori(theta0, w0, t0, 24);
  if (!with_quake)
    for (int i = 18; i < 21; ++i) w0[static_cast<std::size_t>(i * 24 + i)] = 1.0;
  if (with_quake) jump_apriori(theta0, w0, 18, 24);
  for (int i = 21; i < 24; ++i) w0[static_cast<std::size_t>(i * 24 + i)] = 1.0 / 0.0025;
  const BatchSolution bs = solve_batch(b, theta0, w0);
  const double chi = bs.chi;
  // The filter carries absolute coordinates (millions of metres): its
  // innovations, and so its chi-square, hold about 1e-9 m of rounding.
  EXPECT_NEAR(chi, r.sltn.chi2, 2e-7 * chi);

  // The filter's parameters as functions of the unknowns at the last epoch
  // (state index -> row over the unknowns, and the apriori it is reduced by).
  const int n = r.live.n_live;
  ASSERT_EQ(with_quake ? 24 : 21, n);
  std::vector<Vec> map(static_cast<std::size_t>(n), Vec(24, 0.0));
  Vec reduce(static_cast<std::size_t>(n), 0.0);
  site_rows(map, reduce, t0, te[5], with_quake);
  for (int k = 0; k < 3 && !with_quake; ++k) {
    map[static_cast<std::size_t>(n - 3 + k)][static_cast<std::size_t>(21 + k)] = 1.0;
  }
  for (int k = 0; k < 3 && with_quake; ++k) {
    const int pj = r.live.site_slot(4, k + 1);
    map[static_cast<std::size_t>(pj - 1)][static_cast<std::size_t>(18 + k)] = 1.0;
    reduce[static_cast<std::size_t>(pj - 1)] = r.iom.jump[0][static_cast<std::size_t>(k)];
    map[static_cast<std::size_t>(n - 3 + k)][static_cast<std::size_t>(21 + k)] = 1.0;
  }
  expect_state(r, map, reduce, theta0, bs);
  // The expanded copy of the compressed sub-file is gone.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::current_path()))
    EXPECT_NE(0u, e.path().filename().string().rfind("temp.compressubfil", 0)) << e.path();

  // The same run on four threads, where the plain sub-files' rows are read
  // ahead on a thread of their own, gives the same bits.
  const std::vector<double> x1(r.snrm.x), cov1(r.snrm.cov);
  const double chi1 = r.sltn.chi2;
  run = std::make_unique<kord::Run>();
  start_run();
  klib::blas_threads(4);
  filter();
  klib::blas_threads(1);
  EXPECT_EQ(run->snrm.x, x1);
  EXPECT_EQ(run->snrm.cov, cov1);
  EXPECT_EQ(run->sltn.chi2, chi1);
}

// A sub-file at the run's reference epoch (2005.0) is one like any other:
// a site it shows last is carried on to the later sub-files with its
// velocity, one it shows again later keeps what the filter has learnt of it,
// and one it shows crosses the earthquake of 2006.0 on the way to its next
// sub-file. The sites move with constant velocities (ABCD with a jump at the
// earthquake), a few centimetres and millimetres a year off their apriori
// values, and are observed without noise: the filter gives the batch
// solution, whose chi-square is the misfit of the apriori values alone.
struct ReferenceEpoch : Oracle {
  void TestBody() override {}
  struct Case {
    const char* what;
    std::array<double, 4> t;               // sub-file epochs
    std::array<std::vector<int>, 4> shown;  // the sites of each
  };
  void run_case(const Case& cs) {
    start({"r1.qob", "r2.qob", "r3.qob", "r4.qob"}, "");
    const double t0 = 2005.0, tq = 2006.0;
    auto& r = *run;
    // Truth: apriori + offset + (t - t0) (apriori velocity + its offset), and
    // ABCD's jump the apriori jump + its offset.
    const std::array<std::array<double, 3>, 3> dx = {
        {{0.012, -0.008, 0.015}, {-0.010, 0.020, 0.005}, {0.006, 0.004, -0.018}}};
    const std::array<std::array<double, 3>, 3> dv = {
        {{0.002, -0.001, 0.0015}, {-0.0015, 0.002, -0.001}, {0.001, 0.0015, -0.002}}};
    const std::array<double, 3> dj = {0.005, -0.004, 0.006};
    auto truth = [&](int s, double t, int k) {
      const auto kk = static_cast<std::size_t>(k);
      double x = sites[s].apr[kk] + dx[s][kk] + (t - t0) * (sites[s].vel[kk] + dv[s][kk]);
      if (s == 0 && t > tq) x += r.iom.jump[0][kk] + dj[kk];
      return x;
    };
    auto pos = [&](int s, double t, int k) { return sites[s].apr[k] + (t - t0) * sites[s].vel[k]; };
    // Unknowns: P (at the site's first epoch), V of each site (0-17), the jump (18-20).
    Batch b;
    b.n = 21;
    for (int s = 0; s < 3; ++s) {
      sites[s].first = 6 * s;
      for (int f = 0; f < 4; ++f)
        if (std::find(cs.shown[f].begin(), cs.shown[f].end(), s) != cs.shown[f].end()) {
          sites[s].t_first = cs.t[f];
          break;
        }
    }
    for (int f = 0; f < 4; ++f) {
      const double t = cs.t[f];
      position_subfile(b, "r" + std::to_string(f + 1) + ".qob", t, cs.shown[f],
                       [&](int s, double tt, int k) { return truth(s, tt, k); },
                       [&](int s, int k) {
                         Vec row = b.row();
                         row[static_cast<std::size_t>(sites[s].first + k)] = 1.0;
                         row[static_cast<std::size_t>(sites[s].first + 3 + k)] = t - sites[s].t_first;
                         if (s == 0 && t > tq) row[static_cast<std::size_t>(18 + k)] = 1.0;
                         return row;
                       });
    }
    {
      testsupport::CoutCapture quiet;
      EXPECT_DOUBLE_EQ(cs.t[3], filter());
    }
    Vec theta0(21, 0.0), w0(21 * 21, 0.0);
    site_apriori(theta0, w0, t0, 21);
    jump_apriori(theta0, w0, 18, 21);
    const BatchSolution bs = solve_batch(b, theta0, w0);
    // Without noise the chi-square stays below the misfit of the apriori
    // values at the truth: 0.12-0.13 for the positions (1-2 cm against 0.1 m),
    // 0.22 for the velocities (2.7 mm/yr against 1 cm/yr), about 0.14 for the
    // jump (8.8 mm against 2-3 cm); 0.48 and 0.49 it is. The filter's
    // innovations on coordinates of millions of metres hold about 1e-9 m of
    // rounding: 5e-8 in the sum.
    EXPECT_LT(r.sltn.chi2, 0.5);
    EXPECT_NEAR(bs.chi, r.sltn.chi2, 2e-7);

    // The filter's parameters at the last epoch: the jump is estimated.
    const int n = r.live.n_live;
    ASSERT_EQ(21, n);
    std::vector<Vec> map(static_cast<std::size_t>(n), Vec(21, 0.0));
    Vec reduce(static_cast<std::size_t>(n), 0.0);
    const double tl = cs.t[3];
    site_rows(map, reduce, t0, tl, true);
    for (int k = 0; k < 3; ++k) {
      const int pj = r.live.site_slot(4, k + 1);
      map[static_cast<std::size_t>(pj - 1)][static_cast<std::size_t>(18 + k)] = 1.0;
      reduce[static_cast<std::size_t>(pj - 1)] = r.iom.jump[0][static_cast<std::size_t>(k)];
    }
    expect_state(r, map, reduce, theta0, bs);
    // And the truth at the last epoch, but for the pull of the apriori
    // velocities: at most 0.3 mm, on IJKL, whose data span half a year.
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const int px = r.live.site_slot(s + 1, k + 1);
        EXPECT_NEAR(truth(s, tl, k), pos(s, tl, k) + r.snrm.x[static_cast<std::size_t>(px - 1)], 5e-4)
            << sites[s].name << " " << k;
      }
  }
};

TEST(OracleReferenceEpoch, ASubfileAtTheReferenceEpochIsCarriedOn) {
  const ReferenceEpoch::Case cases[] = {
      // IJKL last shown at the reference epoch; EFGH shown again at the end.
      {"in the middle", {2004.5, 2005.0, 2006.5, 2007.0}, {{{0, 1, 2}, {0, 1, 2}, {0}, {0, 1}}}},
      // Every site first shown at the reference epoch; EFGH next at the end.
      {"first", {2005.0, 2005.5, 2006.5, 2007.0}, {{{0, 1, 2}, {0, 2}, {0}, {0, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReferenceEpoch t;
    t.run_case(c);
  }
}

// A type-21 record of one site and a type-33 block of the same values and
// covariance update the state alike.
struct Network : Oracle {
  void TestBody() override {}
  void run_with(bool classic) {
    start({"s1.qob", "s2.qob"}, "");
    const Vec c1 = {1e-4, 0, 0, 0, 0, 0, 0, 1e-4, 0, 0, 0, 0, 0, 0, 1e-4, 0, 0, 0,
                    0, 0, 0, 1e-4, 0, 0, 0, 0, 0, 0, 1e-4, 0, 0, 0, 0, 0, 0, 1e-4};
    std::vector<Vec> v1;
    for (int s : {0, 1}) v1.push_back({sites[s].apr[0] + 0.004, sites[s].apr[1] - 0.002, sites[s].apr[2] + 0.001});
    qobs("s1.qob", 33, 2005.5, {{0}, {1}}, v1, c1);
    const double t = 2005.8, s1 = 0.003, s2 = 0.004, s3 = 0.005;
    const Vec v = {sites[1].apr[0] + 0.003, sites[1].apr[1] + 0.001, sites[1].apr[2] - 0.002};
    if (classic) {
      std::ostringstream os;
      klib::write_qobs_epoch(os, t);
      klib::write_qobs_count_line(os, 1, 0);
      os << " " << sites[1].name << "\n";
      klib::write_qobs_type_line(os, 21, 1, 0);
      os << d16(t) << " " << d16(v[0]) << " 3.0 " << d16(v[1]) << " 4.0 " << d16(v[2]) << " 5.0 0.5 0.0 -0.25 "
         << sites[1].name << "\n";
      dir.write_file("s2.qob", os.str());
    } else {
      const Vec c = {s1 * s1, 0.5 * s1 * s2, 0.0, 0.5 * s1 * s2, s2 * s2, -0.25 * s2 * s3, 0.0, -0.25 * s2 * s3, s3 * s3};
      qobs("s2.qob", 33, t, {{1}}, {v}, c);
    }
    testsupport::CoutCapture quiet;
    filter();
  }
};

TEST(OracleClassic, ATypeTwentyOneRecordUpdatesLikeTheEqualBlock) {
  Network block, record;
  block.run_with(false);
  record.run_with(true);
  const auto& a = *block.run;
  const auto& b = *record.run;
  const int n = a.live.n_live;
  ASSERT_EQ(n, b.live.n_live);
  EXPECT_NEAR(a.sltn.chi2, b.sltn.chi2, 1e-7 * a.sltn.chi2);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a.snrm.x[i], b.snrm.x[i], 3e-9) << i + 1;
  for (int i = 0; i < n * (n + 1) / 2; ++i) EXPECT_NEAR(a.snrm.cov[i], b.snrm.cov[i], 1e-12 * (1.0 + std::abs(a.snrm.cov[i])));
}

// The time-dependent terms of one site, ABCD, against the batch solution:
// velocity, an earthquake of each mode, each postseismic decay type, annual
// and semi-annual terms. Six sub-files; EFGH is in every one, IJKL in the
// first, third, fourth and last. ABCD misses sub-files across the event, or
// is in every one with the event between two of them, or misses sub-files
// and is in the one at the event's epoch, or is only in the first sub-files
// (the event while it is observed, or after its last sub-file), or only in
// the last ones (the event before its first). Forward, backward and smoothed
// the filter gives the batch solution whose unknowns are each site's
// position where the filter first meets it and its velocity, and the term's
// parameters; the state holds every site at every step's epoch, whether a
// sub-file holds it or not, each term moving the position by its change
// since the site's first epoch:
// - earthquakes of modes 1 and 2: the jump from the first sub-file after the
//   earthquake, or up to 0.0015 years before it (absorbed into the position,
//   but an unknown of the batch); modes 3 and 4 from a sub-file at or after
//   the earthquake's epoch; a site the filter meets after the earthquake
//   has no jump (its position holds it), one it carries across the
//   earthquake after its last sub-file takes the jump there, undetermined
//   (the apriori value and sigma of modes 3 and 4);
// - modes 2 and 4: the pseudo-site's velocity over the steps between the
//   sub-files on the far side of the earthquake from where the filter starts,
//   from the step that holds the earthquake on;
// - decays: the amplitude times f(t - tp) - f(tf - tp), f(x) = x, 1 - e^(-x/tau),
//   ln(1 + x/tau) after the event and 0 before it;
// - seasonal terms: through the site's local rotation, each local cosine and
//   sine amplitude times cos w(t) - cos w(tf) and sin w(t) - sin w(tf).
// The sites move as the model says, with their terms' true values a few
// millimetres off the apriori ones, and are observed without noise: the
// chi-square stays below the apriori misfit of the truth. Smoothed after the
// forward filter, every sub-file's solution, of every site whether that
// sub-file holds it or not, is the batch solution at its epoch, the batch
// holding the backward sweep's apriori too.
struct Terms : Oracle {
  void TestBody() override {}
  enum class Term {
    velocity,
    quake1,
    quake2,
    quake3,
    quake4,
    linear,
    exponential,
    logarithmic,
    logarithmic_ended,  // ended by its second time constant among the sub-files
    quake3_and_decay,   // an earthquake of mode 3, an exponential decay 0.25 years later
    annual,
    semiannual
  };
  enum class Way { forward, backward, smoother };
  struct Schedule {
    const char* what;
    std::vector<int> shown;  // the sub-files (from 0) that hold ABCD
    double t_event;
  };
  static constexpr std::array<double, 6> te = {2005.1, 2005.3, 2005.6, 2005.95, 2006.4, 2006.7};
  static constexpr double t0 = 2005.0;

  Term term = Term::velocity;
  Way way = Way::forward;
  Schedule sch;
  double sp = 0.1, sv = 0.01, sq = 0.02;  // apriori sigmas: positions, velocities, terms
  double noise = 0.0;                     // process noise of every position (m^2/yr), X, Y and Z alike
  // Unknowns: P and V of each site (6s, 6s + 3), then the term's: the jump J,
  // the pseudo-site's velocity V2, the decay amplitude A (X, Y, Z), the
  // seasonal amplitudes (cosine and sine of east, north, up).
  int nu = 18, u_j = -1, u_v2 = -1, u_a = -1, u_s = -1;
  std::array<double, 3> t_first{};  // a site's first epoch in the filter's order
  std::array<std::array<double, 3>, 3> rot{};  // local (east, north, up) from X, Y, Z of ABCD

  int mode() const {
    if (term == Term::quake3_and_decay) return 3;
    return term >= Term::quake1 && term <= Term::quake4 ? static_cast<int>(term) : 0;
  }
  bool decay() const { return term >= Term::linear && term <= Term::quake3_and_decay; }
  // The decay's event: with an earthquake, a second event a quarter of a year later.
  double t_decay() const { return sch.t_event + (term == Term::quake3_and_decay ? 0.25 : 0.0); }
  // A logarithmic decay ends at tp + tau c (tau 0.1, c 4) at the steps of the
  // run: a step that starts by then adds its whole change, a later one
  // nothing. The decay grows to the end of the step that holds tp + tau c.
  double decay_end() const {
    if (term != Term::logarithmic_ended) return std::numeric_limits<double>::infinity();
    for (double t : te)
      if (t - t_decay() > 0.4) return t;
    return std::numeric_limits<double>::infinity();
  }
  bool seasonal() const { return term == Term::annual || term == Term::semiannual; }
  bool forward_order() const { return way != Way::backward; }
  // The filter carries ABCD across the earthquake in its own order (from
  // its first sub-file on), or the other way (from its last one back).
  bool crossed_forward() const {
    return te[static_cast<std::size_t>(sch.shown.front())] < sch.t_event && sch.t_event <= te[5];
  }
  bool crossed_backward() const {
    return te[0] < sch.t_event && sch.t_event <= te[static_cast<std::size_t>(sch.shown.back())];
  }
  // The earthquake's entry is in the state where a sweep of the run carries
  // ABCD across it; its velocity change acts where the filter's order does.
  bool effective() const {
    return (way != Way::backward && crossed_forward()) || (way != Way::forward && crossed_backward());
  }
  bool switched() const { return forward_order() ? crossed_forward() : crossed_backward(); }
  // The decay acts on ABCD where a sweep carries it past the event.
  bool decay_effective() const {
    return (way != Way::backward && t_decay() < te[5]) ||
           (way != Way::forward && t_decay() < te[static_cast<std::size_t>(sch.shown.back())]);
  }
  bool shows(int f, int s) const {
    if (s == 1) return true;
    if (s == 2) return f == 0 || f == 2 || f == 3 || f == 5;
    return std::find(sch.shown.begin(), sch.shown.end(), f) != sch.shown.end();
  }
  // The decay at t.
  double f_decay(double t) const {
    const double x = std::min(t, decay_end()) - t_decay();
    if (x <= 0.0) return 0.0;
    if (term == Term::linear) return x;
    if (term == Term::exponential || term == Term::quake3_and_decay) return 1.0 - std::exp(-x / 0.5);
    return std::log(1.0 + x / 0.1);
  }
  double omega(double t) const {
    return (term == Term::semiannual ? 2.0 : 1.0) * 2.0 * std::numbers::pi * (t - std::floor(t));
  }
  // After the earthquake: modes 1 and 2 take it 0.0015 years early.
  double after(double t) const { return (mode() <= 2 ? t > sch.t_event - 0.0015 : t >= sch.t_event) ? 1.0 : 0.0; }
  // Where the velocity turns to the pseudo-site's: the start of the step
  // that holds the earthquake (0.0015 years early) in the filter's order.
  double t_switch() const {
    const double tq = sch.t_event - 0.0015;
    double ts = forward_order() ? te[0] : te[5];
    for (double t : te)
      if (forward_order() ? t <= tq : (t > tq && t < ts)) ts = t;
    return ts;
  }

  void start_case() {
    dir.copy_in(testsupport::test_dir() / "../examples/kord/leap.tbl");
    with_quake = mode() > 0;
    std::ostringstream drv;
    drv << " priori: " << path("sites.net") << "\n in_list: " << path("sites.lst");
    if (with_quake) drv << "\n co_seis: " << path("quake.lst");
    if (decay()) drv << "\n post_seis: " << path("post.lst");
    if (seasonal()) drv << "\n seasonal: " << path("seasonal.lst");
    drv << "\n output: " << path("kord.out") << "\n leap: " << path("leap.tbl")
        << "\n frame: ITRF08\n rtime: 2005.0 geod\n soluti: global\n resolu: " << (way == Way::smoother ? "s" : "n")
        << "\n filtering: " << (way == Way::backward ? "backward" : "forward") << "\nexit\napriori section end:\n"
        << " apr_frame: xyz\n apr_value: all " << sp << " " << sp << " " << sp << " " << sv << " " << sv << " " << sv;
    if (noise > 0.0) drv << "\n per_site: all " << noise << " " << noise << " " << noise << " 0.0 0.0 0.0";
    drv << "\nexit\n";
    dir.write_file("kord.drv", drv.str());
    std::string lst = "3\nABCD_GPS\nEFGH_GPS\nIJKL_GPS\n6\n";
    for (int f = 0; f < 6; ++f) lst += path("t" + std::to_string(f) + ".qob") + "\n";
    dir.write_file("sites.lst", lst);
    dir.write_file("sites.net", net_file);
    if (with_quake) {
      std::ostringstream ev;
      ev << "1\n" << d16(sch.t_event) << " 1 qk\nABCD " << sq << " " << sq << " " << sq << " 0.01 -0.005 0.02 "
         << mode() << "\n";
      dir.write_file("quake.lst", ev.str());
    }
    if (decay()) {
      const char* type = term == Term::linear                                               ? "v 1.0"
                         : term == Term::exponential || term == Term::quake3_and_decay ? "e 0.5"
                                                                                            : "l 0.1";
      // A second time constant that ends no decay within the sub-files, but
      // where the decay is to end 0.4 years after its event.
      std::ostringstream ev;
      ev << "1\n" << d16(t_decay()) << " 1 pa " << type << (term == Term::logarithmic_ended ? " 4.0" : " 100.0")
         << "\nABCD " << sq << " " << sq << " " << sq << " 0.010 -0.008 0.005\n";
      dir.write_file("post.lst", ev.str());
    }
    if (seasonal()) {
      std::ostringstream se;
      se << "1\nABCD_GPS " << (term == Term::annual ? "annual" : "semi") << "\n0.002 30.0 0.003 120.0 0.004 -60.0\n"
         << sq << " 20.0 " << sq << " 20.0 " << sq << " 20.0\n";
      dir.write_file("seasonal.lst", se.str());
    }
    start_run();
    const auto& r = *run;
    // The local axes of ABCD from its latitude and longitude.
    const double la = r.coord.lat[0], lo = r.coord.lon[0];
    rot = {{{-std::sin(lo), std::cos(lo), 0.0},
            {-std::sin(la) * std::cos(lo), -std::sin(la) * std::sin(lo), std::cos(la)},
            {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)}}};
    nu = 18;
    if (mode() > 0) u_j = std::exchange(nu, nu + 3);
    if ((mode() == 2 || mode() == 4) && effective()) u_v2 = std::exchange(nu, nu + 3);
    if (decay() && decay_effective()) u_a = std::exchange(nu, nu + 3);
    if (seasonal()) u_s = std::exchange(nu, nu + 6);
    for (int s = 0; s < 3; ++s) {
      sites[s].first = 6 * s;
      std::vector<double> at;
      for (int f = 0; f < 6; ++f)
        if (shows(f, s)) at.push_back(te[static_cast<std::size_t>(f)]);
      t_first[s] = forward_order() ? at.front() : at.back();
      sites[s].t_first = t_first[s];
    }
  }

  // The truth: apriori values a few millimetres (a year) off, the jump, the
  // decay amplitude and the seasonal amplitudes too; the velocity the same
  // after the earthquake.
  const std::array<std::array<double, 3>, 3> dx = {{{0.012, -0.008, 0.015}, {-0.010, 0.020, 0.005}, {0.006, 0.004, -0.018}}};
  const std::array<std::array<double, 3>, 3> dv = {
      {{0.002, -0.001, 0.0015}, {-0.0015, 0.002, -0.001}, {0.001, 0.0015, -0.002}}};
  const std::array<double, 3> dj = {0.005, -0.004, 0.006}, da = {0.002, -0.003, 0.001};
  const std::array<double, 6> dc = {0.001, -0.0005, 0.0008, 0.0003, -0.0006, 0.001};
  std::array<double, 3> jump() const { return run->iom.jump[0]; }
  std::array<double, 3> amplitude() const { return run->posts2.value[0]; }
  double season(int c) const { return run->season2.term[0][static_cast<std::size_t>(c)]; }
  // The seasonal term along X, Y, Z component k at t, of amplitudes a(c).
  template <class F>
  double seasonal_at(double t, int k, F a) const {
    double v = 0.0;
    for (int j = 0; j < 3; ++j)
      v += rot[j][k] * (a(2 * j) * std::cos(omega(t)) + a(2 * j + 1) * std::sin(omega(t)));
    return v;
  }
  double truth(int s, double t, int k) const {
    const auto kk = static_cast<std::size_t>(k);
    double x = sites[s].apr[kk] + dx[s][kk] + (t - t0) * (sites[s].vel[kk] + dv[s][kk]);
    if (s != 0) return x;
    if (mode() > 0) x += (t >= sch.t_event ? 1.0 : 0.0) * (jump()[kk] + dj[kk]);
    if (decay()) x += f_decay(t) * (amplitude()[kk] + da[kk]);
    if (seasonal()) x += seasonal_at(t, k, [&](int c) { return season(c) + dc[static_cast<std::size_t>(c)]; });
    return x;
  }

  // Position component k of site s as a row over the unknowns: carried by
  // the velocity to tv and by the terms to tt.
  Vec position_row(int s, int k, double tv, double tt) const {
    Vec row(static_cast<std::size_t>(nu), 0.0);
    auto at = [&row](int u) -> double& { return row[static_cast<std::size_t>(u)]; };
    const double tf = t_first[s];
    at(6 * s + k) = 1.0;
    at(6 * s + 3 + k) = tv - tf;
    if (s != 0) return row;
    if (u_v2 >= 0 && switched()) {
      const double ts = t_switch();
      at(3 + k) = tf <= ts ? std::min(tv, ts) - tf : std::max(tv, ts) - tf;
      at(u_v2 + k) = tf <= ts ? std::max(tv - ts, 0.0) : std::min(tv - ts, 0.0);
    }
    if (u_j >= 0) at(u_j + k) = mode() <= 2 ? after(tv) - after(tf) : after(tt) - after(tf);
    if (u_a >= 0) at(u_a + k) = f_decay(tt) - f_decay(tf);
    for (int j = 0; j < 3 && u_s >= 0; ++j) {
      at(u_s + 2 * j) = rot[j][k] * (std::cos(omega(tt)) - std::cos(omega(tf)));
      at(u_s + 2 * j + 1) = rot[j][k] * (std::sin(omega(tt)) - std::sin(omega(tf)));
    }
    return row;
  }

  // The sub-files and the batch's observations.
  Batch observe() {
    Batch b;
    b.n = nu;
    for (int f = 0; f < 6; ++f) {
      const double t = te[static_cast<std::size_t>(f)];
      std::vector<int> held;
      for (int s = 0; s < 3; ++s)
        if (shows(f, s)) held.push_back(s);
      position_subfile(b, "t" + std::to_string(f) + ".qob", t, held,
                       [&](int s, double tt, int k) { return truth(s, tt, k); },
                       [&](int s, int k) { return position_row(s, k, t, t); });
    }
    return b;
  }

  // The apriori values and weights of the unknowns, and the truth in them.
  void apriori(Vec& theta0, Vec& w0, Vec& truth_u) const {
    const auto& r = *run;
    theta0.assign(static_cast<std::size_t>(nu), 0.0);
    w0.assign(static_cast<std::size_t>(nu * nu), 0.0);
    truth_u.assign(static_cast<std::size_t>(nu), 0.0);
    auto weight = [&](int u, double var) { w0[static_cast<std::size_t>(u * nu + u)] = 1.0 / var; };
    auto block = [&](int u, const std::array<double, 6>& packed) {
      const int pk3[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
      Vec c(9);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[static_cast<std::size_t>(i * 3 + j)] = packed[static_cast<std::size_t>(pk3[i][j])];
      const Vec ci = inverse(c, 3);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w0[static_cast<std::size_t>((u + i) * nu + u + j)] = ci[static_cast<std::size_t>(i * 3 + j)];
    };
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const auto p = static_cast<std::size_t>(6 * s + k);
        // Where the filter meets a site: its apriori position carried there
        // with its apriori velocity, and its apriori seasonal term there.
        theta0[p] = sites[s].apr[kk] + (t_first[s] - t0) * sites[s].vel[kk];
        if (s == 0 && seasonal()) theta0[p] += seasonal_at(t_first[s], k, [&](int c) { return season(c); });
        theta0[p + 3] = sites[s].vel[kk];
        weight(6 * s + k, sp * sp);
        weight(6 * s + 3 + k, sv * sv);
        truth_u[p] = truth(s, t_first[s], k);
        truth_u[p + 3] = sites[s].vel[kk] + dv[s][kk];
      }
    for (int k = 0; k < 3; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      if (u_j >= 0) {
        theta0[static_cast<std::size_t>(u_j + k)] = jump()[kk];
        truth_u[static_cast<std::size_t>(u_j + k)] = jump()[kk] + dj[kk];
      }
      if (u_v2 >= 0) {
        theta0[static_cast<std::size_t>(u_v2 + k)] = sites[0].vel[kk];
        truth_u[static_cast<std::size_t>(u_v2 + k)] = sites[0].vel[kk] + dv[0][kk];
        weight(u_v2 + k, sv * sv);
      }
      if (u_a >= 0) {
        theta0[static_cast<std::size_t>(u_a + k)] = amplitude()[kk];
        truth_u[static_cast<std::size_t>(u_a + k)] = amplitude()[kk] + da[kk];
      }
    }
    if (u_j >= 0) block(u_j, r.iom.cov[0]);
    if (u_a >= 0) block(u_a, r.posts2.cov[0]);
    for (int c = 0; c < 6 && u_s >= 0; ++c) {
      theta0[static_cast<std::size_t>(u_s + c)] = season(c);
      truth_u[static_cast<std::size_t>(u_s + c)] = season(c) + dc[static_cast<std::size_t>(c)];
      weight(u_s + c, r.season2.var[0][static_cast<std::size_t>(c)]);
    }
  }

  // The jump of modes 3 and 4 is a parameter of the state.
  bool jump_in_state() const { return mode() >= 3 && effective(); }

  // The filter's parameters at tl as rows over the unknowns with the values
  // they are reduced by (adjusted: the apriori values at tl, as the filter
  // ends).
  void state_map(double tl, bool adjusted, std::vector<Vec>& map, Vec& reduce) {
    auto& r = *run;
    const int n = r.live.n_live;
    map.assign(static_cast<std::size_t>(n), Vec(static_cast<std::size_t>(nu), 0.0));
    reduce.assign(static_cast<std::size_t>(n), 0.0);
    auto set = [&](int p, int u, double apr) {
      map[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(u)] = 1.0;
      if (adjusted) reduce[static_cast<std::size_t>(p - 1)] = apr;
    };
    for (int s = 0; s < 3; ++s)
      for (int k = 0; k < 3; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        const int px = r.live.site_slot(s + 1, k + 1);
        map[static_cast<std::size_t>(px - 1)] = position_row(s, k, tl, tl);
        if (adjusted) reduce[static_cast<std::size_t>(px - 1)] = sites[s].apr[kk] + (tl - t0) * sites[s].vel[kk];
        set(r.live.site_slot(s + 1, k + 4), 6 * s + 3 + k, sites[s].vel[kk]);
      }
    // The pseudo-sites follow the three sites; the seasonal terms close the state.
    const int base_seasonal = kord::ses_base(kord::state_tables(r, std::cout));
    for (int k = 0; k < 3; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      if (jump_in_state()) set(r.live.site_slot(4, k + 1), u_j + k, jump()[kk]);
      if (u_v2 >= 0) set(r.live.site_slot(4, k + 4), u_v2 + k, sites[0].vel[kk]);
      if (u_a >= 0) set(r.live.slot(6 * (3 + r.quake.n_entry) + k + 1), u_a + k, amplitude()[kk]);
    }
    for (int c = 0; c < 6 && u_s >= 0; ++c) set(base_seasonal + c + 1, u_s + c, 0.0);
  }

  // The apriori covariance of the state (dense).
  Vec state_apriori() {
    auto& r = *run;
    const int n = r.live.n_live;
    Vec c(static_cast<std::size_t>(n * n), 0.0);
    auto var = [&](int p, double v) { c[static_cast<std::size_t>((p - 1) * n + p - 1)] = v; };
    auto block = [&](int p, const std::array<double, 6>& packed) {
      const int pk3[3][3] = {{0, 1, 3}, {1, 2, 4}, {3, 4, 5}};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          c[static_cast<std::size_t>((p - 1 + i) * n + p - 1 + j)] = packed[static_cast<std::size_t>(pk3[i][j])];
    };
    for (int s = 1; s <= 3; ++s)
      for (int k = 1; k <= 3; ++k) {
        var(r.live.site_slot(s, k), sp * sp);
        var(r.live.site_slot(s, 3 + k), sv * sv);
      }
    if (jump_in_state()) block(r.live.site_slot(4, 1), r.iom.cov[0]);
    for (int k = 1; k <= 3 && u_v2 >= 0; ++k) var(r.live.site_slot(4, 3 + k), sv * sv);
    if (u_a >= 0) block(r.live.slot(6 * (3 + r.quake.n_entry) + 1), r.posts2.cov[0]);
    const int base_seasonal = kord::ses_base(kord::state_tables(r, std::cout));
    for (int k = 1; k <= 6 && u_s >= 0; ++k) var(base_seasonal + k, r.season2.var[0][static_cast<std::size_t>(k - 1)]);
    return c;
  }

  void run_case() {
    {
      testsupport::CoutCapture quiet;
      start_case();
    }
    const Batch b = observe();
    std::map<int, std::pair<Vec, Vec>> smoothed;
    {
      testsupport::CoutCapture quiet;
      const double tl = filter(way == Way::backward);
      EXPECT_DOUBLE_EQ(forward_order() ? te[5] : te[0], tl);
      if (way == Way::smoother)
        kord::back_sln(*run, 1, std::cout, [&](int i, std::span<const double> x, std::span<const double> p) {
          smoothed[i] = {Vec(x.begin(), x.end()), Vec(p.begin(), p.end())};
        });
    }
    auto& r = *run;
    Vec theta0, w0, truth_u;
    apriori(theta0, w0, truth_u);
    const BatchSolution bs = solve_batch(b, theta0, w0);
    // Every parameter of the term is in the state.
    ASSERT_EQ(nu, r.live.n_live + (mode() > 0 && !jump_in_state() ? 3 : 0));
    std::vector<Vec> map;
    Vec reduce;
    if (way == Way::smoother) {
      // The smoothed solution at every sub-file is the batch's: the apriori
      // counts once, though the backward sweep starts from a prior of its own.
      ASSERT_EQ(6u, smoothed.size());
      // A listed jump (modes 1 and 2) enters the backward sweep as process
      // noise does, after the sweep's prior: the prior's information taken
      // out is that of the prior as the sweep carries it across the jump,
      // exact only where the sweep meets no jump after its data; elsewhere
      // within the jump's share of the apriori (here 2 cm against 10 cm: a
      // hundredth of a sigma).
      const bool listed = mode() == 1 || mode() == 2;
      // Every sub-file, also those before the forward filter first meets
      // ABCD (its forward side there: the batch's apriori at the site's
      // first epoch, carried back).
      for (int i = 1; i <= 6; ++i) {
        const double t = te[static_cast<std::size_t>(i - 1)];
        state_map(t, false, map, reduce);
        const auto& [x, p] = smoothed[i];
        if (listed)
          expect_solution(x, p, map, reduce, theta0, bs, 1e-5, 2e-2, "sub-file " + std::to_string(i), 1e-3);
        else
          expect_solution(x, p, map, reduce, theta0, bs, 3e-9, 1e-8, "sub-file " + std::to_string(i), 1e-3);
      }
      return;
    }
    // The apriori misfit of the truth bounds the chi-square: the truth fits
    // the observations, the batch's solution no worse.
    double misfit = 0.0;
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nu; ++j)
        misfit += (truth_u[static_cast<std::size_t>(i)] - theta0[static_cast<std::size_t>(i)]) *
                  w0[static_cast<std::size_t>(i * nu + j)] *
                  (truth_u[static_cast<std::size_t>(j)] - theta0[static_cast<std::size_t>(j)]);
    EXPECT_LE(bs.chi, misfit * (1.0 + 1e-9));
    // The filter's innovations on coordinates of millions of metres hold
    // about 1e-9 m of rounding: 5e-8 in the sum, up to a millionth of it
    // where the terms move the sites at every step.
    EXPECT_NEAR(bs.chi, r.sltn.chi2, std::max(2e-7, 1e-6 * bs.chi));
    const double tl = forward_order() ? te[5] : te[0];
    state_map(tl, true, map, reduce);
    const auto n = static_cast<std::size_t>(r.live.n_live);
    expect_solution(std::span<const double>(r.snrm.x.data(), n), std::span<const double>(r.snrm.cov.data(), n * (n + 1) / 2),
                    map, reduce, theta0, bs, 3e-9, 1e-8, "state", 1e-3);
  }
};

const Terms::Term all_terms[] = {
    Terms::Term::velocity,    Terms::Term::quake1,      Terms::Term::quake2,
    Terms::Term::quake3,      Terms::Term::quake4,      Terms::Term::linear,
    Terms::Term::exponential, Terms::Term::logarithmic, Terms::Term::logarithmic_ended,
    Terms::Term::quake3_and_decay, Terms::Term::annual, Terms::Term::semiannual};
const char* const term_names[] = {"velocity",
                                  "earthquake mode 1",
                                  "earthquake mode 2",
                                  "earthquake mode 3",
                                  "earthquake mode 4",
                                  "linear decay",
                                  "exponential decay",
                                  "logarithmic decay",
                                  "logarithmic decay ended by its second time constant",
                                  "earthquake of mode 3 and an exponential decay",
                                  "annual",
                                  "semi-annual"};
const Terms::Schedule schedules[] = {
    {"missing sub-files across the event", {0, 1, 4, 5}, 2005.8},
    {"in every sub-file, the event between two", {0, 1, 2, 3, 4, 5}, 2005.8},
    {"missing sub-files, in the one at the event", {0, 1, 3, 5}, 2005.95},
    {"only in the first sub-files, the event while observed", {0, 1, 2, 3}, 2005.45},
    {"only in the first sub-files, the event after the last", {0, 1, 2}, 2006.2},
    {"only in the last sub-files, the event before the first", {3, 4, 5}, 2005.45},
};

// A case that stops the run fails, and the next one runs.
void run_caught(Terms& t) {
  try {
    t.run_case();
  } catch (const klib::Stop& s) {
    ADD_FAILURE() << "the run stopped: " << s.message;
  }
}

TEST(OracleTerms, EachTermForwardAndBackward) {
  for (const auto term : all_terms)
    for (const auto& sch : schedules)
      for (const auto way : {Terms::Way::forward, Terms::Way::backward}) {
        SCOPED_TRACE(std::string(term_names[static_cast<int>(term)]) + ", " + sch.what +
                     (way == Terms::Way::forward ? ", forward" : ", backward"));
        Terms t;
        t.term = term;
        t.sch = sch;
        t.way = way;
        run_caught(t);
      }
}

TEST(OracleTerms, EachTermSmoothed) {
  for (const auto term : all_terms)
    for (const auto& sch : schedules) {
      SCOPED_TRACE(std::string(term_names[static_cast<int>(term)]) + ", " + sch.what);
      Terms t;
      t.term = term;
      t.sch = sch;
      t.way = Terms::Way::smoother;
      run_caught(t);
    }
}

// With process noise the smoother has no batch to be judged by here, but an
// identity: ABCD is first shown by the fourth sub-file, so nothing between
// an earlier sub-file and that one tells of it, and its smoothed values there
// are those of the fourth carried back: by the velocity (the same in every
// sub-file's solution), less a jump of mode 1 the span crosses, with the
// noise of the span and the jump's covariance added once.
TEST(OracleTerms, SmoothedBeforeTheFirstSubfileIsTheFirstCarriedBack) {
  for (const auto term : {Terms::Term::velocity, Terms::Term::quake1}) {
    SCOPED_TRACE(term_names[static_cast<int>(term)]);
    Terms t;
    t.term = term;
    t.sch = schedules[5];
    t.way = Terms::Way::smoother;
    t.noise = 1e-5;
    std::map<int, std::pair<Vec, Vec>> smoothed;
    try {
      testsupport::CoutCapture quiet;
      t.start_case();
      t.observe();  // writes the sub-files
      t.filter();  // forward, the smoother's mode set
      kord::back_sln(*t.run, 1, std::cout, [&](int i, std::span<const double> x, std::span<const double> p) {
        smoothed[i] = {Vec(x.begin(), x.end()), Vec(p.begin(), p.end())};
      });
    } catch (const klib::Stop& s) {
      ADD_FAILURE() << "the run stopped: " << s.message;
      continue;
    }
    const auto& r = *t.run;
    const int px = r.live.site_slot(1, 1), vx = r.live.site_slot(1, 4);
    ASSERT_GT(px, 0);
    ASSERT_GT(vx, 0);
    const auto pk = [](int i, int j) { return static_cast<std::size_t>(std::min(i, j) - 1 + std::max(i, j) * (std::max(i, j) - 1) / 2); };
    const auto& [x4, p4] = smoothed.at(4);
    const double tf = Terms::te[3];
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE("sub-file " + std::to_string(i));
      const auto& [x, p] = smoothed.at(i);
      const double d = tf - Terms::te[static_cast<std::size_t>(i - 1)];
      const bool jumps = term == Terms::Term::quake1 && t.after(Terms::te[static_cast<std::size_t>(i - 1)]) == 0.0;
      for (int a = 0; a < 3; ++a) {
        const double jump = jumps ? r.iom.jump[0][static_cast<std::size_t>(a)] : 0.0;
        EXPECT_NEAR(x4[static_cast<std::size_t>(px - 1 + a)] - d * x4[static_cast<std::size_t>(vx - 1 + a)] - jump,
                    x[static_cast<std::size_t>(px - 1 + a)], 3e-9);
        EXPECT_NEAR(x4[static_cast<std::size_t>(vx - 1 + a)], x[static_cast<std::size_t>(vx - 1 + a)], 3e-9);
        for (int b = 0; b < 3; ++b) {
          const auto P4 = [&](int u, int v) { return p4[pk(u, v)]; };
          const int pa = px + a, pb = px + b, va = vx + a, vb = vx + b;
          double pp = P4(pa, pb) - d * (P4(pa, vb) + P4(va, pb)) + d * d * P4(va, vb);
          if (a == b) pp += t.noise * d;
          if (jumps) pp += r.iom.cov[0][pk(b + 1, a + 1)];
          // With the noise the prior taken out of each combination is the
          // sweep's own as it carries it: the two sub-files agree to 1e-7.
          const auto near = [&](double want, int u, int v, const char* what) {
            EXPECT_NEAR(want, p[pk(u, v)], 1e-7 * std::sqrt(p[pk(u, u)] * p[pk(v, v)])) << what << " " << a + 1 << "," << b + 1;
          };
          near(pp, pa, pb, "position");
          near(P4(pa, vb) - d * P4(va, vb), pa, vb, "position and velocity");
          near(P4(va, vb), va, vb, "velocity");
        }
      }
    }
  }
}

}  // namespace

namespace {

// The backward sweep's chi-square increase at each sub-file, last first, is
// that of the batch solution as the sub-file is added: the batch of the
// sub-files from there to the last one with the sweep's own prior, the
// forward solution at the last sub-file with the apriori covariance, on
// every site's parameters at that epoch (also a site that left early, which
// the sweep carries back from there by its velocity). The schedules have
// ABCD leave after the fourth or the third sub-file and EFGH miss two.
TEST(OracleTerms, SweepChiSquareIsTheBatchIncrement) {
  for (const int sc : {3, 4}) {
    SCOPED_TRACE(schedules[sc].what);
    Terms t;
    t.term = Terms::Term::velocity;
    t.sch = schedules[sc];
    t.way = Terms::Way::smoother;
    std::vector<double> sums;  // the running sum after each sub-file, the last first
    Batch b;
    try {
      testsupport::CoutCapture quiet;
      t.start_case();
      b = t.observe();
      t.filter();
      kord::back_sln(*t.run, 1, std::cout,
                     [&](int, std::span<const double>, std::span<const double>) { sums.push_back(t.run->sltn.chi2); });
    } catch (const klib::Stop& s) {
      ADD_FAILURE() << "the run stopped: " << s.message;
      continue;
    }
    ASSERT_EQ(6u, sums.size());
    Vec theta0, w0, truth_u;
    t.apriori(theta0, w0, truth_u);
    const BatchSolution bs = solve_batch(b, theta0, w0);
    // The sweep's prior as observations of the state at the last epoch.
    std::vector<Vec> map;
    Vec reduce;
    t.state_map(Terms::te[5], false, map, reduce);
    const Vec prior_cov = t.state_apriori();
    const Vec none(static_cast<std::size_t>(t.nu * t.nu), 0.0);
    double before = 0.0;
    for (int k = 6; k >= 1; --k) {
      // The blocks of sub-files k to 6 (one block each, in list order), then the prior.
      Batch s;
      s.n = t.nu;
      for (std::size_t bi = static_cast<std::size_t>(k - 1); bi < b.blocks.size(); ++bi) {
        const auto& [row0, c] = b.blocks[bi];
        const int m = static_cast<int>(std::sqrt(static_cast<double>(c.size())) + 0.5);
        s.blocks.push_back({static_cast<int>(s.y.size()), c});
        for (int i = 0; i < m; ++i) {
          s.rows.push_back(b.rows[static_cast<std::size_t>(row0 + i)]);
          s.y.push_back(b.y[static_cast<std::size_t>(row0 + i)]);
        }
      }
      s.blocks.push_back({static_cast<int>(s.y.size()), prior_cov});
      for (const Vec& row : map) {
        long double v = 0.0L;
        for (int p = 0; p < t.nu; ++p)
          v += static_cast<long double>(row[static_cast<std::size_t>(p)]) *
               (static_cast<long double>(theta0[static_cast<std::size_t>(p)]) + bs.dth[static_cast<std::size_t>(p)]);
        s.rows.push_back(row);
        s.y.push_back(static_cast<double>(v));
      }
      const double chi = solve_batch(s, theta0, none).chi;
      const double sweep = sums[static_cast<std::size_t>(6 - k)] - (k < 6 ? sums[static_cast<std::size_t>(5 - k)] : 0.0);
      // The increments are of 1e-8 to 1e-3 here (the prior's values are the
      // solution of the data); the innovations on coordinates of millions of
      // metres hold about 1e-9 m of rounding against millimetre sigmas: a
      // few 1e-9 in each increment.
      EXPECT_NEAR(chi - before, sweep, 1e-8) << "sub-file " << k;
      before = chi;
    }
  }
}

}  // namespace
