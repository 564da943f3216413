// The apriori section: site blocks, process noise, network and event
// parameters, velocity weights.
#include <gtest/gtest.h>

#include <iostream>

#include <string>
#include <vector>

#include "kord/filter/apriori.hpp"
#include "lib/matrix.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

namespace {

using testsupport::pk;

struct AprFixture : obs_test::Fixture {
  kord::Pertu pertu;
  kord::SiteMaps maps;
  kord::Resop resop;
  kord::QRs q_rs;
  kord::CstrWeight cw;
  kord::Aprmx aprmx;
  kord::Strad strad;
  kord::StateTables st = kord::state_tables(*run, pertu, maps, resop, q_rs, cw, std::cout);
  std::unique_ptr<kord::AprTables> a;
  explicit AprFixture(std::vector<std::string> lines, std::string drive_name = {}) {
    run->scode.name[0] = "ABCD    ";
    run->files.drive.emplace(std::move(lines), std::move(drive_name));
    run->iomod(kord::io::resolu) = 1;  // the resolution matrix keeps the weights
    a = std::make_unique<kord::AprTables>(kord::apr_tables(*run, st, aprmx, strad));
    kord::initn(st);
  }
  double p(int i, int j) const { return run->snrm.cov[pk(i, j)]; }
  double w(int i, int j) const { return cw.w[pk(i, j)]; }
};

TEST(Apriori, LaterLinesOverwriteAndFixedWordsTakeTheFloor) {
  AprFixture f({"end:", " apr_frame: xyz", " apr_value: all 0.01 0.01 0.01 0.001 0.001 0.001",
                " apr_value: ABCD 1 1 1 f f f", " apr_value: CCCC 0 0.02 0.03", "exit"});
  kord::set_cstr(*f.a, 1);
  EXPECT_EQ(1, f.run->iomod(kord::io::apr_frame));
  EXPECT_DOUBLE_EQ(1.0, f.p(1, 1));
  EXPECT_DOUBLE_EQ(1e-10, f.p(4, 4));  // fixed velocity: 1e-6 squared, floored at 1e-10
  EXPECT_DOUBLE_EQ(1e10, f.w(4, 4));
  EXPECT_DOUBLE_EQ(1e-4, f.p(7, 7));
  EXPECT_DOUBLE_EQ(1e4, f.w(9, 9));
  EXPECT_DOUBLE_EQ(1e-6, f.p(12, 12));
  EXPECT_EQ(0.0, f.p(7, 8));
  EXPECT_DOUBLE_EQ(1e-8, f.p(13, 13));  // a sigma of 0: the floor
  EXPECT_DOUBLE_EQ(4e-4, f.p(14, 14));
  EXPECT_DOUBLE_EQ(1e-10, f.p(16, 16));  // missing velocity sigmas count as fixed
}

// The weights are kept for the resolution matrix only: without it initn
// leaves them empty and the section sets the covariance alone; the state
// covariance is sized by the live parameters.
TEST(Apriori, WeightsKeptForTheResolutionMatrixOnly) {
  for (int resolu : {0, 1, 2, 3}) {
    AprFixture f({"end:", " apr_value: all 0.01 0.01 0.01 0.001 0.001 0.001", "exit"});
    f.run->iomod(kord::io::resolu) = resolu;
    kord::initn(f.st);
    const std::size_t np = klib::packed_size(f.run->live.n_live);
    EXPECT_EQ(f.run->snrm.cov.size(), np) << resolu;
    kord::set_cstr(*f.a, 1);
    EXPECT_DOUBLE_EQ(1e-4, f.p(1, 1)) << resolu;
    EXPECT_EQ(f.cw.w.size(), resolu == 1 || resolu == 3 ? np : 0) << resolu;
  }
}

TEST(Apriori, WithoutAnAprFrameLineEveryLineAppliesInEastNorthUp) {
  // Site 1 on the equator at longitude 0: east = Y, north = Z, up = X.
  AprFixture f({"end:", " apr_value: ABCD 1 2 3 0.1 0.2 0.3", "exit"});
  kord::set_cstr(*f.a, 1);
  EXPECT_EQ(2, f.run->iomod(kord::io::apr_frame));
  EXPECT_NEAR(9.0, f.p(1, 1), 1e-12);
  EXPECT_NEAR(1.0, f.p(2, 2), 1e-12);
  EXPECT_NEAR(4.0, f.p(3, 3), 1e-12);
  EXPECT_NEAR(0.0, f.p(1, 2), 1e-12);
  EXPECT_NEAR(1.0 / 9.0, f.w(1, 1), 1e-12);
  EXPECT_NEAR(0.09, f.p(4, 4), 1e-12);
  // Site 2 (30 N, 45 E) untouched; equal sigmas on site 3 give a diagonal block.
  AprFixture g({"end:", " apr_value: CCCC 2 2 2 1 1 1", "exit"});
  kord::set_cstr(*g.a, 1);
  EXPECT_NEAR(4.0, g.p(13, 13), 1e-12);
  EXPECT_NEAR(0.0, g.p(13, 14), 1e-12);
  EXPECT_NEAR(0.0, g.p(14, 15), 1e-12);
  EXPECT_EQ(0.0, g.p(7, 7));
}

TEST(Apriori, EnuBlockOfAnInclinedSite) {
  // Site 2 at 30 N, 45 E with sigmas e 1, n 2, u 3: R' diag(1, 4, 9) R from
  // the east, north, up axes of the site.
  AprFixture f({"end:", " apr_value: BBBB 1 2 3 1 1 1", "exit"});
  kord::set_cstr(*f.a, 1);
  // Hand values: X = (-sl, -sp cl, cp cl), with s = sin, c = cos of lat 30, lon 45.
  const double sp = 0.5, cp = std::sqrt(3.0) / 2, sl = std::sqrt(0.5), cl = std::sqrt(0.5);
  const double e[3] = {-sl, cl, 0}, n[3] = {-sp * cl, -sp * sl, cp}, u[3] = {cp * cl, cp * sl, sp};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      EXPECT_NEAR(e[i] * e[j] + 4 * n[i] * n[j] + 9 * u[i] * u[j], f.p(7 + i, 7 + j), 1e-12) << i << j;
}

TEST(Apriori, ProcessNoiseAndNetworkParameters) {
  AprFixture f({"end:", " per_trans: 1 1 1", " apr_trans: 2 3 4 5", " per_trans: 0.1 0.2 0.3 0.4",
                " per_site: all 1e-6 2e-6 3e-6 1e-8 1e-8 1e-8", " apr_frame: xyz", "exit"});
  // Network flags x, z, u (columns 19, 20, 21).
  auto& r = *f.run;
  r.addp.flag[0] = r.addp.flag[2] = r.addp.flag[3] = 1;
  r.addp.n_net = 3;
  r.live.n_live = 21;
  kord::initn(f.st);
  kord::set_cstr(*f.a, 1);
  EXPECT_DOUBLE_EQ(4.0, f.p(19, 19));
  EXPECT_DOUBLE_EQ(16.0, f.p(20, 20));
  EXPECT_DOUBLE_EQ(25.0, f.p(21, 21));
  EXPECT_DOUBLE_EQ(1.0 / 25.0, f.w(21, 21));
  EXPECT_EQ(2, f.pertu.count);  // one per_site line and the per_trans line after apr_trans
  // per_trans values 1-3 on the diagonal of the group starting at 19.
  EXPECT_DOUBLE_EQ(0.1, f.pertu.q[2 * 19 - 2]);
  EXPECT_DOUBLE_EQ(0.2, f.pertu.q[2 * 19]);
  EXPECT_DOUBLE_EQ(0.3, f.pertu.q[2 * 19 + 3]);
  // per_site in xyz: the diagonal of each group, not squared.
  EXPECT_DOUBLE_EQ(1e-6, f.pertu.q[0]);
  EXPECT_DOUBLE_EQ(2e-6, f.pertu.q[2]);
  EXPECT_DOUBLE_EQ(3e-6, f.pertu.q[5]);
  EXPECT_DOUBLE_EQ(1e-8, f.pertu.q[2 * 4 - 2]);
}

// The velocity values of a per_site line (4-6) give the sites' velocities no
// process noise: a line with one of them not 0 is named on standard output
// (the file, the line, the three values); the values stay in the noise table,
// where an earthquake entry's velocity change takes them.
TEST(Apriori, PerSiteVelocityValuesAreNamed) {
  struct Case {
    const char* line;
    const char* field;  // the named values; nullptr: no warning
    double vel;         // the first velocity value in the noise table
  };
  const Case cases[] = {
      {" per_site: all 1e-6 1e-6 1e-6 0 0 0", nullptr, 0.0},
      {" per_site: all 1e-6 1e-6 1e-6 0.0 -0 0e0", nullptr, 0.0},
      {" per_site: all 0 0 0 1e-3 1e-3 1e-3", "1e-3 1e-3 1e-3", 1e-3},
      {" per_site: ABCD 1e-6 1e-6 1e-6 0 0 1e-8", "0 0 1e-8", 0.0},
      {" per_site: ABCD 0 0 0 -1e-8 0 0", "-1e-8 0 0", -1e-8},
  };
  for (const Case& c : cases) {
    AprFixture f({"* run", "end:", " apr_frame: xyz", c.line, "exit"}, "test.drv");
    testsupport::CoutCapture out;
    kord::set_cstr(*f.a, 1);
    const std::string text = out.text();
    if (c.field == nullptr) {
      EXPECT_EQ(std::string::npos, text.find("warning")) << c.line << text;
    } else {
      EXPECT_NE(std::string::npos, text.find(" warning reading test.drv at line 4: per_site: the velocity values give "
                                             "the sites' velocities no process noise"))
          << c.line << text;
      EXPECT_NE(std::string::npos, text.find(": '" + std::string(c.field) + "'\n")) << c.line << text;
    }
    EXPECT_EQ(1, f.pertu.count) << c.line;
    EXPECT_DOUBLE_EQ(c.vel, f.pertu.q[2 * 4 - 2]) << c.line;
  }
  // No notes (a later pass of the separate mode): nothing is written.
  AprFixture f({"end:", " per_site: all 0 0 0 1 1 1", "exit"});
  f.a->notes.clear();
  testsupport::CoutCapture out;
  kord::set_cstr(*f.a, 1);
  EXPECT_EQ("", out.text());
}

// The sigmas of an apr_value line come by threes, the position's then the
// velocity's: a line that gives part of a three (a value left out among
// them, which moves every sigma after it a place) is named on standard
// output, and read as before (the sigmas left out fixed).
TEST(Apriori, AprValueSigmasThatGivePartOfAThreeAreNamed) {
  struct Case {
    const char* line;
    int given;      // the values named; 0: no warning
    double vel_up;  // the variance of the last velocity component
  };
  const Case cases[] = {
      {" apr_value: all 0.1 0.1 0.1 0.02 0.02 0.02", 0, 4e-4},
      {" apr_value: all 0.1 0.1 0.1", 0, 1e-10},
      {" apr_value: all f f f f f f", 0, 0.0},  // f words alone: fixed, the covariance left zero
      {" apr_value: all 0.1 0.1 0.1 0.02 0.02 0.02 0.5", 0, 4e-4},  // words after the sixth are not read
      {" apr_value: all 0.1 0.1 0.02 0.02 0.02", 5, 1e-10},
      {" apr_value: all 0.1 0.1 0.1 0.02 0.02", 5, 1e-10},
      {" apr_value: all 0.1 0.1", 2, 1e-10},
      {" apr_value: ABCD f", 1, 0.0},
  };
  for (const Case& c : cases) {
    AprFixture f({"* run", "end:", " apr_frame: xyz", c.line, "exit"}, "test.drv");
    testsupport::CoutCapture out;
    kord::set_cstr(*f.a, 1);
    const std::string text = out.text();
    if (c.given == 0) {
      EXPECT_EQ(std::string::npos, text.find("warning")) << c.line << text;
    } else {
      const std::string value = std::string(c.line).substr(12);
      EXPECT_NE(std::string::npos,
                text.find(" warning reading test.drv at line 4: apr_value: the line gives " + std::to_string(c.given) +
                          (c.given == 1 ? " value" : " values") +
                          ", and they come by threes (the position's three sigmas, then the velocity's): a value left "
                          "out among them moves every value after it a place; the sigmas it leaves out are taken as "
                          "fixed (1e-6): '" + value + "'\n"))
          << c.line << text;
    }
    EXPECT_DOUBLE_EQ(c.vel_up, f.p(6, 6)) << c.line;
  }
}

TEST(Apriori, NetworkWithoutAprTransIsDroppedKeepingOtherTouches) {
  AprFixture f({"end:", " apr_value: all 1 1 1 1 1 1", "exit"});
  auto& r = *f.run;
  // Three phase-centre parameters (19-21) and two network parameters (22, 23),
  // all touched by the pre-scan.
  r.phsc1.n_group = 1;
  r.phsc1.group[0] = 1;
  r.phsc2.var[0] = {0.01, 0.02, 0.03};
  r.addp.flag[0] = r.addp.flag[1] = 1;
  r.addp.n_net = 2;
  r.live.n_live = 23;
  for (int p = 19; p <= 23; ++p) r.itouch.flag[p - 1] = 1;
  r.itouch.count = 5;
  kord::initn(f.st);
  testsupport::CoutCapture out;
  kord::set_cstr(*f.a, 1);
  EXPECT_NE(std::string::npos, out.text().find(" No network apriori assignment. "));
  EXPECT_NE(std::string::npos, out.text().find(" Parameters reduced from"));
  EXPECT_EQ(21, r.live.n_live);
  EXPECT_EQ(3, r.itouch.count);
  EXPECT_EQ(0, r.addp.n_net);
  EXPECT_EQ(0, r.addp.flag[0]);
  EXPECT_DOUBLE_EQ(0.02, f.p(20, 20));
  EXPECT_DOUBLE_EQ(50.0, f.w(20, 20));
}

TEST(Apriori, EventBlocks) {
  AprFixture f({"end:", " apr_frame: xyz", " apr_value: all 1 1 1 0.1 0.2 0.3",
                " per_site: all 0 0 0 1e-6 2e-6 3e-6", "exit"});
  auto& r = *f.run;
  // Site 1's positions fixed (as fnd_fix leaves it): site 2 from 4, site 3 from 10.
  int next = 0;
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 6; ++c) r.live.site_slot(s, c) = (s == 1 && c <= 3) ? 0 : ++next;
  r.live.n_site_par = next;  // 15
  // Earthquake entry 1 of site 2, mode 4 (jump and velocity change): 16-21.
  r.quake.n_entry = 1;
  r.quake.entry_site[0] = 2;
  r.quake2.mode[0] = 4;
  r.iom.cov[0] = {4.0, 0.0, 4.0, 0.0, 0.0, 4.0};
  r.live.eff(4) = 4;
  for (int c = 1; c <= 6; ++c) r.live.site_slot(4, c) = 15 + c;
  r.addp.n_cosei = 6;
  // Postseismic entry 1: 22-24.
  r.postsei.n_entry = 1;
  r.posts2.cov[0] = {1.0, 0.5, 1.0, 0.0, 0.0, 2.0};
  r.live.eff(5) = 5;
  for (int c = 1; c <= 3; ++c) r.live.slot(6 * 4 + c) = 21 + c;
  r.addp.n_post = 3;
  r.live.n_live = 24;
  kord::initn(f.st);
  kord::set_cstr(*f.a, 1);
  EXPECT_DOUBLE_EQ(4.0, f.p(16, 16));
  EXPECT_DOUBLE_EQ(0.25, f.w(16, 16));
  // The velocity change takes site 2's velocity block (state 7-9), not the
  // block six-per-site counting would give.
  EXPECT_DOUBLE_EQ(0.01, f.p(19, 19));
  EXPECT_DOUBLE_EQ(0.09, f.p(21, 21));
  EXPECT_DOUBLE_EQ(100.0, f.w(19, 19));
  EXPECT_DOUBLE_EQ(1e-6, f.pertu.q[2 * 19 - 2]);
  EXPECT_DOUBLE_EQ(3e-6, f.pertu.q[2 * 19 + 3]);
  // Postseismic block and its inverse (2 x 2 part [[1, .5], [.5, 1]]).
  EXPECT_DOUBLE_EQ(0.5, f.p(22, 23));
  EXPECT_NEAR(4.0 / 3.0, f.w(22, 22), 1e-12);
  EXPECT_NEAR(-2.0 / 3.0, f.w(22, 23), 1e-12);
  EXPECT_NEAR(0.5, f.w(24, 24), 1e-12);

  // An entry whose site is not effective stops.
  r.quake.entry_site[0] = 3;
  r.live.eff(3) = 0;
  testsupport::CoutCapture out;
  EXPECT_EQ("", testsupport::stop_message([&] { kord::set_cstr(*f.a, 1); }));
  EXPECT_NE(std::string::npos, out.text().find(" index wrong: "));
}

TEST(Apriori, VelocityWeightsReadFixedWordsAndShareOverLinks) {
  AprFixture f({"end:", " apr_value: all 1 1 1 0.001 0.002 0.003", " apr_value: ABCD 1 1 1 f f f", "exit",
                "command:", " link_site: uv 0.001 ABCD BBBB", "exit"});
  // Site 1's positions fixed (as the pre-scan leaves it): its velocities are
  // state 1-3, site 2's velocities 7-9.
  int next = 0;
  for (int s = 1; s <= 3; ++s)
    for (int c = 1; c <= 6; ++c) f.run->live.site_slot(s, c) = (s == 1 && c <= 3) ? 0 : ++next;
  f.aprmx.res[0] = 0.5;   // site 1, east velocity
  f.aprmx.res[6] = 0.25;  // site 2, east velocity
  kord::geo_apr(*f.a);
  // Site 1: fixed (1e-6 squared is not above 1e-12): 1e12; site 2: 1 / 0.001^2.
  EXPECT_DOUBLE_EQ(1e12 + 1e6, f.strad.w[0]);
  EXPECT_DOUBLE_EQ(1e12 + 1e6, f.strad.w[3]);
  EXPECT_DOUBLE_EQ(1e12 + 0.25e6, f.strad.w[4]);
  EXPECT_DOUBLE_EQ(1e12, f.strad.w[2]);  // w not linked
  EXPECT_DOUBLE_EQ(1.0 / 9e-6, f.strad.w[8]);
  EXPECT_DOUBLE_EQ(0.75, f.aprmx.res[0]);
  EXPECT_DOUBLE_EQ(0.75, f.aprmx.res[6]);
}

TEST(Apriori, BadValuesStop) {
  // The process-noise and network lines name the file, the line and the value.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {" per_site: all 1 2 3",
       " error reading t.drv at line 3: per_site: the line needs six values after the site selector: 'all 1 2 3'"},
      {" per_site: ABCD 1 2 3 4 5 x",
       " error reading t.drv at line 3: per_site: a value is not a number: 'x'"},
      {" apr_trans: 1 1e-3x", " error reading t.drv at line 3: apr_trans: a value is not a number: '1e-3x'"},
      // A value beyond the line's places is not passed over.
      {" per_site: all 1 2 3 4 5 6 7",
       " error reading t.drv at line 3: per_site: the line holds more than its 6 values: '7'"},
      {" apr_trans: 1 0 0 0 0 0 0 0 0 0 0 0 0 0 9",
       " error reading t.drv at line 3: apr_trans: the line holds more than its 14 values: '9'"},
  };
  for (const Case& c : cases) {
    AprFixture f({"* run", "end:", c.line, " per_trans: 1 y", "exit"}, "t.drv");
    f.run->addp.flag[0] = 1;
    f.run->addp.n_net = 1;
    f.run->live.n_live = 19;
    kord::initn(f.st);
    EXPECT_EQ(c.message, testsupport::stop_message([&] { kord::set_cstr(*f.a, 1); })) << c.line;
  }
  AprFixture h({"end:", " apr_trans: 1", " per_trans: 1 y", "exit"}, "t.drv");
  h.run->addp.flag[0] = 1;
  h.run->addp.n_net = 1;
  h.run->live.n_live = 19;
  kord::initn(h.st);
  EXPECT_EQ(" error reading t.drv at line 3: per_trans: a value is not a number: 'y'",
            testsupport::stop_message([&] { kord::set_cstr(*h.a, 1); }));
  AprFixture g({"end:", " apr_value: all 1 x 1", "exit"});
  EXPECT_NE(std::string::npos, testsupport::stop_message([&] { kord::set_cstr(*g.a, 1); }).find("'x'"));
}

// The apr_trans sigmas against the terms net_adj estimates: a sigma for a
// term not estimated, and an estimated term left without one, are named (a
// value left out in the middle of the line moves the later ones onto other
// terms).
TEST(Apriori, NetworkSigmasThatActOnNothingAreNamed) {
  struct Case {
    const char* line;
    std::vector<std::string> notes;  // the warnings' texts after the line number
  } cases[] = {
      {" apr_trans: 10 10 10 0 0 0 0 0 0 0 0 0 0 0.01", {}},
      {" apr_trans: 10 10 10 0 0 0 0 0 0 0 0 0 0.01",
       {"apr_trans: value 13 (network term W) is for a term net_adj does not estimate: it acts on nothing: '0.01'",
        "apr_trans: value 14 (network term S) is left out, and net_adj estimates the term: it is held at its "
        "apriori value (sigma 0)\n"}},
      {" apr_trans: 10 10", {"apr_trans: value 3 (network term z) is left out"}},
  };
  for (const Case& c : cases) {
    AprFixture f({"* run", "end:", c.line, "exit"}, "t.drv");
    for (int i : {0, 1, 2, 13}) f.run->addp.flag[static_cast<std::size_t>(i)] = 1;  // x y z S
    f.run->addp.n_net = 4;
    f.run->live.n_live = 22;
    kord::initn(f.st);
    testsupport::CoutCapture out;
    kord::set_cstr(*f.a, 1);
    const std::string text = out.text();
    for (const std::string& n : c.notes)
      EXPECT_NE(std::string::npos, text.find(" warning reading t.drv at line 3: " + n)) << c.line << "\n" << text;
    if (c.notes.empty()) {
      EXPECT_EQ(std::string::npos, text.find("warning")) << c.line << "\n" << text;
    }
  }
}

}  // namespace

namespace {

// Every site the run estimates needs an apr_value line: one that no line
// selects (a drive file without the section too) would keep a zero apriori
// covariance and end the run unadjusted with a sigma of 0. The run stops
// naming the first such site; a line of f words alone selects its sites.
TEST(Apriori, ASiteWithoutAprValueStops) {
  const std::string tail = ": the filter needs an apriori covariance for every site";
  struct Case {
    std::vector<std::string> lines;
    const char* stop;  // the site named and the count after it; nullptr: no stop
  } cases[] = {
      {{"* run", "exit"}, "ABCD (and 2 more sites)"},
      {{"* run", "end:", " per_site: all 1e-6 1e-6 1e-6 0 0 0", "exit"}, "ABCD (and 2 more sites)"},
      {{"* run", "end:", " apr_value: ABCD 1 1 1 1 1 1", " apr_value: CCCC 1 1 1 1 1 1", "exit"}, "BBBB0002"},
      {{"* run", "end:", " apr_value: BBBB 1 1 1 1 1 1", "exit"}, "ABCD (and 1 more site)"},
      {{"* run", "end:", " apr_value: ABCD", " apr_value: BBBB 1 1 1", " apr_value: CCCC 1 1 1", "exit"}, "ABCD"},
      {{"* run", "end:", " apr_value: all 1 1 1 1 1 1", "exit"}, nullptr},
      {{"* run", "end:", " apr_value: all f f f f f f", "exit"}, nullptr},
      {{"* run", "end:", " apr_value: ABCD 1 1 1 f f f", " apr_value: BBBB f", " apr_value: C* 1 1 1", "exit"},
       nullptr},
  };
  for (const Case& c : cases) {
    AprFixture f(c.lines, "k.drv");
    kord::set_cstr(*f.a, 1);
    if (c.stop)
      EXPECT_EQ(" the apriori section of k.drv gives no apr_value for site " + std::string(c.stop) + tail,
                testsupport::stop_message([&] { kord::require_apriori_values(*f.a); }))
          << c.lines[2 % c.lines.size()];
    else
      EXPECT_NO_THROW(kord::require_apriori_values(*f.a)) << c.lines[2];
  }
  // A site the run does not estimate (no parameter) needs none.
  AprFixture g({"* run", "end:", " apr_value: ABCD 1 1 1 1 1 1", " apr_value: CCCC 1 1 1 1 1 1", "exit"}, "k.drv");
  for (int k = 1; k <= 6; ++k) g.run->live.site_slot(2, k) = 0;
  kord::set_cstr(*g.a, 1);
  EXPECT_NO_THROW(kord::require_apriori_values(*g.a));
}

}  // namespace
