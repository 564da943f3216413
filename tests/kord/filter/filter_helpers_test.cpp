// The site rotation accessor, the apriori selectors, the removal of fixed
// components and the jumps of a site's apriori position between two epochs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kord/filter/apr_select.hpp"
#include "kord/filter/djump.hpp"
#include "kord/tables/pjac.hpp"
#include "kord/filter/fnd_fix.hpp"
#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/capture.hpp"

namespace {

using obs_test::Fixture;

TEST(ExtJac, EquatorAtLongitudeZeroAndUnknownMode) {
  Fixture f;
  std::array<double, 9> jac{};
  kord::ext_jac(f.run->pjac, 1, jac, 1);  // columns: east, north, up axes
  // Site 1 sits where the X axis meets the equator, so east is +Y, north is +Z and up is +X. Each
  // group of three numbers is one axis.
  const std::array<double, 9> expect = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(expect[k], jac[k], 1e-15);
  kord::ext_jac(f.run->pjac, 1, jac, 2);  // rows east, north, up, stored by columns
  // The transpose of the mode 1 result: the first three numbers are the X parts of east, north and
  // up, and only up has one.
  const std::array<double, 9> rt = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(rt[k], jac[k], 1e-15);

  EXPECT_NE(std::string::npos,
            testsupport::stop_message([&] { kord::ext_jac(f.run->pjac, 1, jac, 3); }).find(" Unknown mode:"));
}

TEST(AprSelect, SelectorsAndValues) {
  const std::vector<std::string> names = {"AB_GPS  ", "ABCDEGPS", "XAB_GPSX", "ABCD0001", "ZZZZ0001"};
  struct Case { const char* sel; std::vector<int> sites; };
  // A star stands for any run of characters, and the padding counts: "*GPS" misses site 1, whose
  // name ends in blanks. Without a star one site is taken at most: "ABCD" gives site 2, although
  // site 4 begins the same way.
  const Case cases[] = {
      {"all", {1, 2, 3, 4, 5}}, {"*GPS", {2}},       {"AB*", {1, 2, 4}}, {"*B_G*", {1, 3}},
      {"ABCD", {2}},            {"ABCD0001", {4}},   {"QQ", {}},         {"*TOOLONGPATTERN", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sites, kord::apr_sites(kord::ListedSites{names}, c.sel)) << c.sel;

  struct Val { const char* text; int numeric; std::array<double, 6> v; };
  const double d = 1e-6;
  // The count covers numbers only. An f, in either case, or a value left out takes the default d,
  // and the 7 after six values is ignored.
  const Val vals[] = {
      {" 1 2 3", 3, {1, 2, 3, d, d, d}},
      {" f F 3 4 5 6 7", 4, {d, d, 3, 4, 5, 6}},
      {" f f f f f f", 0, {d, d, d, d, d, d}},
      {"", 0, {9, 9, 9, 9, 9, 9}},
  };
  for (const Val& c : vals) {
    // Starting from 9, which no written entry should end up as, shows which entries the call
    // touched.
    std::array<double, 6> v{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(c.numeric, kord::chk_apr(c.text, 6, d, v)) << c.text;
    EXPECT_EQ(c.v, v) << c.text;
  }
  std::array<double, 6> v{};
  EXPECT_THROW(kord::chk_apr(" 1 x2", 6, d, v), klib::Stop);
}

TEST(FndFix, FixedComponentsLeaveTheStateAndLaterIndicesMoveDown) {
  Fixture f;
  auto& r = *f.run;
  r.scode.name[1] = "BBBB";
  r.scode.name[2] = "CCCC";
  // Network x and u after the three sites: slots 19 and 22, indices 19, 20.
  r.addp.n_net = 2;
  // Slots are fixed places, while the indices stored in them run without gaps over the live
  // parameters; an unused slot holds 0.
  r.live.slot(19) = 19;
  r.live.slot(22) = 20;
  r.live.n_live = 20;
  // BBBB loses its three velocities and CCCC all six components, so 20 parameters become 11. The
  // AAAA line follows "exit" and must have no effect.
  r.files.drive.emplace(std::vector<std::string>{
      " output: run.out", " apr_value: CCCC f f f f f f", "end of general part, apriori:", " apr_frame: enu",
      " apr_value: all 0.01 0.01 0.01 0.001 0.001 0.001", " apr_value: BBBB 1 1 1 f f f", " apr_value: CCCC f f f",
      "exit", " apr_value: AAAA f f f f f f"});
  int npar = 20;
  testsupport::CoutCapture capture;
  kord::fnd_fix(r, npar);
  EXPECT_EQ("  effective parameters have been reset from          20  to          11\n",
            capture.text());
  // AAAA keeps 1 to 6 and BBBB 7 to 9; the network terms close up from 19 and 20 to 10 and 11,
  // still in slots 19 and 22.
  const std::vector<int> expect = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 11};
  EXPECT_EQ(expect, std::vector<int>(r.live.idx.begin(), r.live.idx.begin() + 22));
  EXPECT_EQ(11, npar);
  EXPECT_EQ(11, r.live.n_live);
  EXPECT_EQ(9, r.live.n_site_par);
  EXPECT_EQ(0u, r.files.drive->position());  // rewound
}

TEST(FndFix, NothingFixedKeepsTables) {
  Fixture f;
  auto& r = *f.run;
  // Every component gets a number, so all 3 x 6 = 18 indices must stay.
  r.files.drive.emplace(std::vector<std::string>{"end:", " apr_value: all 1 1 1 1 1 1", "exit"});
  int npar = 18;
  kord::fnd_fix(r, npar);
  EXPECT_EQ(18, npar);
  EXPECT_EQ(18, r.live.n_live);
  EXPECT_EQ(18, r.live.slot(18));
}

// BBBB (site 2) with one earthquake, one postseismic event and one phase-centre
// entry, all at 2003.0.
Fixture event_fixture() {
  Fixture f;
  auto& r = *f.run;
  obs_test::add_quake(r, 2003.0, 2);
  r.iom.jump[0] = {0.1, 0.2, 0.3};
  r.postsei.n_event = 1;
  r.postsei.n_entry = 1;
  r.postsei.first_entry[0] = 1;
  // Site numbers count from 1, so this 2 is the site at array index 1.
  r.postsei.entry_site[0] = 2;
  r.postsei.decay_type[0] = 2;
  r.posts2.epoch[0] = 2003.0;
  r.posts2.decay_time[0] = 1.0;
  r.posts2.value[0] = {0.0, 0.0, 0.05};
  r.phsc1.n_entry = 1;
  r.phsc1.site[0] = 2;
  r.phsc1.last_site[0] = 1;
  r.phsc2.start[0] = 2003.0;
  r.phsc2.end[0] = 2005.0;
  r.phsc2.value[0] = {0.01, 0.0, 0.0};  // east
  return f;
}

TEST(Djump, EventsBetweenTwoEpochs) {
  // Shares of the decay value reached one year and half a year after the event, with a decay time
  // of 1: 0.632 and 0.393.
  const double e1 = 1.0 - std::exp(-1.0), e05 = 1.0 - std::exp(-0.5);
  const auto east = obs_test::enu_row(obs_test::rad(30.0), obs_test::rad(45.0), 0);
  struct Case {
    const char* what;
    double from, to;
    int mode;
    // Copied to the start of bcos: the first switches the earthquake jump, the third the
    // postseismic decay.
    std::array<int, 3> bits;
    double quake, post, phase;  // factors of the jump, the decay value and the offset
  };
  // Each factor is the state at the end less that at the start, so going backward flips the signs.
  // From 2003.5 to 2004.0 only decay is left, 0.632 - 0.393 = 0.239. A span ending exactly at
  // 2003.0 already takes the phase-centre offset but not yet the jump, and one covering the whole
  // 2003 to 2005 window gains and loses the offset.
  const Case cases[] = {
      {"forward across all", 2002.0, 2004.0, 1, {1, 1, 1}, 1.0, e1, 1.0},
      {"backward across all", 2004.0, 2002.0, 1, {1, 1, 1}, -1.0, -e1, -1.0},
      {"reversed phase centre", 2002.0, 2004.0, 2, {1, 1, 1}, 1.0, e1, -1.0},
      {"both after the events", 2003.5, 2004.0, 1, {1, 1, 1}, 0.0, e1 - e05, 0.0},
      {"ending at the earthquake", 2002.0, 2003.0, 1, {1, 1, 1}, 0.0, 0.0, 1.0},
      {"window wholly between", 2002.0, 2006.0, 1, {1, 1, 1}, 1.0, 1.0 - std::exp(-3.0), 0.0},
      {"earthquakes only", 2002.0, 2004.0, 1, {1, 0, 0}, 1.0, 0.0, 0.0},
      {"postseismic only", 2002.0, 2004.0, 1, {0, 0, 1}, 0.0, e1, 0.0},
  };
  for (const Case& c : cases) {
    // djump changes the site's position in place, so each case needs a fresh fixture.
    Fixture f = event_fixture();
    auto& r = *f.run;
    r.misc.bcos.fill(0);
    for (int b = 0; b < 3; ++b) r.misc.bcos[b] = c.bits[b];
    const double x0[3] = {r.sited.x[1], r.sited.y[1], r.sited.z[1]};
    kord::djump(r, c.from, c.to, 2, c.mode);
    const double got[3] = {r.sited.x[1], r.sited.y[1], r.sited.z[1]};
    const double jump[3] = {0.1, 0.2, 0.3}, post[3] = {0.0, 0.0, 0.05};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(x0[k] + c.quake * jump[k] + c.post * post[k] + c.phase * 0.01 * east[k], got[k], 1e-9)
          << c.what << " component " << k;
    // Geodetic coordinates follow the new position.
    double x = got[0], y = got[1], z = got[2], lat = 0, lon = 0, h = 0, rnh = 0;
    const auto& g = r.gtable;
    klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, x, y, z, 2, rnh);
    if (c.quake != 0.0 || c.post != 0.0 || c.phase != 0.0) {
      EXPECT_DOUBLE_EQ(h, r.coord.h[1]) << c.what;
    }
  }
}

TEST(Djump, OnlyEffectiveSitesWithEstimatedPosition) {
  Fixture f = event_fixture();
  auto& r = *f.run;
  // A zero slot marks X of site 2 as not estimated; its coordinate must then stay exactly as it
  // was, hence the comparison without a tolerance.
  r.live.site_slot(2, 1) = 0;
  const double x0 = r.sited.x[1];
  kord::djump(r, 2002.0, 2004.0, 2, 1);
  EXPECT_EQ(x0, r.sited.x[1]);
}

}  // namespace
