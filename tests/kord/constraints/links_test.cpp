// The scalar pseudo-observation update and the link commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/kord/constraints/cmd_fixture.hpp"
#include "tests/support/capture.hpp"

using cmd_test::CmdFixture;
using cmd_test::dot3;

TEST(ExertLink1, MatchesTheDenseConditioningFormulas) {
  // numpy: q = c'Pc, f = 1/(q + s2), g = P c, x + (o - c'x) f g, P - f g g',
  // chi2 increment (o - c'x)^2 f; c = (1, -2, 0.5) on parameters 2, 4, 5.
  const std::vector<double> p0 = {4.1425, 0.575, 2.4, -0.05, 0.49, 1.53, 0.78, -0.2, 0.17, 0.95,
                                  0.255, -0.27, -0.23, 0.52, 1.35};
  const std::vector<double> x1 = {0.0041304347826086885, 0.09795031055900616, 0.30391304347826087,
                                  -0.15571428571428575, -0.22099378881987575};
  const std::vector<double> p1 = {4.020710144927536,   0.9535072463768115,  1.2236480331262938,
                                  -0.045028985507246377, 0.47455072463768116, 1.5297971014492755,
                                  0.51866666666666661, 0.61219047619047595,  0.18066666666666664,
                                  0.38923809523809527, 0.16481159420289856,  0.010293995859213201,
                                  -0.22631884057971019, 0.32647619047619048, 1.2832132505175986};
  auto live = std::make_unique<kord::Live>();
  live->n_live = 5;
  auto snrm = std::make_unique<kord::Snrm>();
  snrm->cov = p0;
  const double x0[5] = {0.1, -0.2, 0.3, 0.05, -0.15};
  std::copy(x0, x0 + 5, snrm->x.begin());
  double chi2 = 1.0;
  std::ostringstream out;
  const std::vector<int> k = {2, 4, 5};
  const std::vector<double> c = {1.0, -2.0, 0.5};
  ASSERT_TRUE(kord::exert_link1(*live, *snrm, 3, k, c, 0.3, chi2, 0.01, out));
  EXPECT_NEAR(1.0 + 0.075465838509316777, chi2, 1e-14);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(x1[static_cast<std::size_t>(i)], snrm->x[static_cast<std::size_t>(i)], 1e-14) << i;
  for (std::size_t i = 0; i < p1.size(); ++i) EXPECT_NEAR(p1[i], snrm->cov[i], 1e-13) << i;
  EXPECT_EQ("", out.str());
}

TEST(ExertLink1, RefusesAConstraintWithoutVariance) {
  // A parameter linked with itself: q = 0; with a variance of 1e-16 the
  // update is refused and nothing changes.
  CmdFixture f;
  const auto cov0 = f.run->snrm.cov;
  const auto x0 = f.run->snrm.x;
  double chi2 = 2.0;
  const std::vector<int> k = {4, 4};
  const std::vector<double> c = {1.0, -1.0};
  EXPECT_FALSE(kord::exert_link1(f.run->live, f.run->snrm, 2, k, c, 0.0, chi2, 1e-16, f.out));
  EXPECT_NE(std::string::npos, f.out.str().find(" exert_link1: zero diag"));
  EXPECT_EQ(2.0, chi2);
  EXPECT_EQ(cov0, f.run->snrm.cov);
  EXPECT_EQ(x0, f.run->snrm.x);
}

namespace {

using Check = std::function<double(const CmdFixture&)>;

// Rows of the local frame at site s.
std::array<double, 3> row(const CmdFixture& f, int s, int d) {
  return obs_test::enu_row(klib::at1(f.run->coord.lat, s), klib::at1(f.run->coord.lon, s), d - 1);
}
std::array<double, 3> diff(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

struct LinkCase {
  const char* name;
  int frame;  // 1 xyz, 2 enu
  int code;
  const char* text;
  std::vector<Check> zero;  // quantities a tight link makes vanish
  int rows;                 // constraint-table rows
};

// Pseudo-sites 6 and 7 after the five listed sites, three parameters each at
// 31-33 and 34-36 (state-index slots from slot_base + 1, `stride` slots per
// pseudo-site), with the given names and, unless given, the coordinates of
// sites 1 and 2 (latitude and longitude of 6, then of 7).
void two_pseudo_sites(CmdFixture& f, const char* n6, const char* n7, int slot_base, int stride = 3,
                      std::array<double, 4> at = {0.0, 0.0, 30.0, 45.0}) {
  auto& r = *f.run;
  f.set_site(6, n6, at[0], at[1], {0, 0, 0});
  f.set_site(7, n7, at[2], at[3], {0, 0, 0});
  for (int s = 6; s <= 7; ++s) {
    r.live.eff(s) = s;
    for (int c = 1; c <= 3; ++c) r.live.slot(slot_base + stride * (s - 6) + c) = 30 + 3 * (s - 6) + c;
  }
  r.live.n_live = 36;
  for (int i = 31; i <= 36; ++i) {
    r.snrm.cov[cmd_test::pk(i, i)] = 0.01;
    klib::at1(r.snrm.x, i) = 0.001 * i;
  }
  r.cstr_w.w.assign(36 * 37 / 2, 0.0);
  f.rebind();
}

}  // namespace

TEST(PutLink, ATightLinkMakesTheLinkedQuantitiesAgree) {
  const std::vector<LinkCase> cases = {
      {"site vx xyz", 1, 1, "u 0 AAAA BBBB",
       {[](const CmdFixture& f) { return f.x(4) - f.x(10); }}, 1},
      {"site vx xyz tot", 1, 1, "u 0 tot AAAA BBBB",
       {[](const CmdFixture& f) { return f.total(1, 4) - f.total(2, 4); }}, 1},
      {"site three sites", 1, 1, "x 0 AAAA BBBB CCCC",
       {[](const CmdFixture& f) { return f.x(1) - f.x(7); }, [](const CmdFixture& f) { return f.x(1) - f.x(13); }}, 2},
      {"site enu positions", 2, 1, "xyz 0 AAAA CCCC",
       {[](const CmdFixture& f) { return dot3(row(f, 1, 1), f.adj3(1, 1)) - dot3(row(f, 3, 1), f.adj3(3, 1)); },
        [](const CmdFixture& f) { return dot3(row(f, 1, 2), f.adj3(1, 1)) - dot3(row(f, 3, 2), f.adj3(3, 1)); },
        [](const CmdFixture& f) { return dot3(row(f, 1, 3), f.adj3(1, 1)) - dot3(row(f, 3, 3), f.adj3(3, 1)); }},
       1},
      {"site enu velocity tot", 2, 1, "v 0 tot BBBB DDDD",
       {[](const CmdFixture& f) { return dot3(row(f, 2, 2), f.tot3(2, 4)) - dot3(row(f, 4, 2), f.tot3(4, 4)); }}, 1},
      {"dire horizontal", 1, 2, "xy 0 BBBB DDDD",
       {[](const CmdFixture& f) {
         // the relative motion is along the baseline: north - f east of it vanishes
         const auto d = diff(f.tot3(4, 1), f.tot3(2, 1));
         const auto a = f.run->sited;
         const std::array<double, 3> b{klib::at1(a.x, 4) - klib::at1(a.x, 2), klib::at1(a.y, 4) - klib::at1(a.y, 2),
                                       klib::at1(a.z, 4) - klib::at1(a.z, 2)};
         const double ratio = dot3(row(f, 2, 2), b) / dot3(row(f, 2, 1), b);
         const auto m = diff(f.adj3(2, 1), f.adj3(4, 1));
         return dot3(row(f, 2, 2), m) - ratio * dot3(row(f, 2, 1), m) + 0.0 * d[0];
       }},
       1},
      {"dire vertical velocity tot", 1, 2, "uw 0 tot BBBB DDDD",
       {[](const CmdFixture& f) {
         // Cartesian: g VX - VZ of the totals equal at both sites
         const auto& a = f.run->sited;
         const double g = (klib::at1(a.z, 4) - klib::at1(a.z, 2)) / (klib::at1(a.x, 4) - klib::at1(a.x, 2));
         return (g * f.total(2, 4) - f.total(2, 6)) - (g * f.total(4, 4) - f.total(4, 6));
       }},
       1},
      {"length rate tot", 1, 3, "u 0 tot AAAA EEEE",
       {[](const CmdFixture& f) {
         const auto b = diff(f.tot3(1, 1), f.tot3(5, 1));
         const double len = std::sqrt(dot3(b, b));
         const std::array<double, 3> a{b[0] / len, b[1] / len, b[2] / len};
         // apriori unit vector: the positions move by millimetres only
         return dot3(a, diff(f.tot3(1, 4), f.tot3(5, 4)));
       }},
       1},
  };
  for (const auto& c : cases) {
    CmdFixture f;
    f.run->iomod(kord::io::apr_frame) = c.frame;
    f.rebind();
    double chi2 = f.run->srms.chi2;
    kord::put_link(*f.t, c.text, chi2, c.code);
    for (std::size_t i = 0; i < c.zero.size(); ++i) EXPECT_NEAR(0.0, c.zero[i](f), 1e-8) << c.name << " " << i;
    EXPECT_EQ(static_cast<std::size_t>(c.rows), f.run->cstr_table.rows.size()) << c.name;
    EXPECT_GT(chi2, 0.0) << c.name;
    EXPECT_EQ(std::string::npos, f.out.str().find("mismatch")) << c.name;
  }
}

TEST(PutLink, GradientOfTheTotalVelocitiesVanishes) {
  // dvxdx at alpha 0 over sites 1, 2, 3: with a1, a3 the east offsets of
  // sites 1 and 3 from site 2, a3 E1 + (a1 - a3) E2 - a1 E3 = 0 for the
  // total east velocities taken along site 1's east direction.
  CmdFixture f;
  double chi2 = 0.0;
  kord::put_link(*f.t, "u 0 dvxdx 0 AAAA BBBB CCCC", chi2, 4);
  const auto e1 = row(f, 1, 1);
  auto east_off = [&](int s) {
    const std::array<double, 3> d{klib::at1(f.run->sited.x, s) - klib::at1(f.run->sited.x, 2),
                                  klib::at1(f.run->sited.y, s) - klib::at1(f.run->sited.y, 2),
                                  klib::at1(f.run->sited.z, s) - klib::at1(f.run->sited.z, 2)};
    return dot3(row(f, 2, 1), d);
  };
  const double a1 = east_off(1), a3 = east_off(3);
  // the apriori part uses each site's own local east velocity
  auto term = [&](int s) {
    return dot3(e1, f.adj3(s, 4)) + klib::at1(f.run->coord.ve, s);
  };
  EXPECT_NEAR(0.0, (a3 * term(1) + (a1 - a3) * term(2) - a1 * term(3)) / 1e6, 1e-10);
  ASSERT_EQ(1u, f.run->cstr_table.rows.size());
  EXPECT_EQ(" link Ve gradie:", f.run->cstr_table.rows[0].line.substr(0, 16));
}

TEST(PutLink, RelEpiTotalJumpsAgree) {
  // Two earthquake pseudo-sites (6 and 7) of sites 1 and 2 with apriori jumps;
  // "tot" in frame enu makes the total jumps equal in each direction of
  // site 6's frame (pseudo-sites carry their parent's coordinates).
  CmdFixture f;
  auto& r = *f.run;
  obs_test::add_quake(r, 2003.5, 1);
  r.quake.entry_site[1] = 2;
  r.quake.n_entry = 2;
  two_pseudo_sites(f, "AAAA0cqk", "BBBB0cqk", 30, 6);  // the site slots of 6 and 7
  r.iom.jump[0] = {0.1, -0.2, 0.05};
  r.iom.jump[1] = {-0.3, 0.1, 0.2};
  r.iomod(kord::io::apr_frame) = 2;
  f.rebind();
  double chi2 = 0.0;
  kord::put_link(*f.t, "xyz 0 tot AAAA0cqk BBBB0cqk", chi2, 7);
  for (int d = 1; d <= 3; ++d) {
    std::array<double, 3> t1{}, t2{};
    for (int c = 0; c < 3; ++c) {
      t1[static_cast<std::size_t>(c)] = r.iom.jump[0][static_cast<std::size_t>(c)] + f.x(31 + c);
      t2[static_cast<std::size_t>(c)] = r.iom.jump[1][static_cast<std::size_t>(c)] + f.x(34 + c);
    }
    EXPECT_NEAR(0.0, dot3(row(f, 6, d), diff(t1, t2)), 1e-8) << d;
  }
  ASSERT_EQ(1u, r.cstr_table.rows.size());
  EXPECT_EQ(" link rel_epi_site :  AAAA0cqk  BBBB0cqk", r.cstr_table.rows[0].line.substr(0, 40));
}

TEST(PutLink, RefusalsLeaveTheStateUnchanged) {
  struct Refusal {
    const char* text;
    int code;
    const char* message;
    int mutate;  // 0 none, 1 site 3 without velocity
  };
  const std::vector<Refusal> cases = {
      {"x 0 AAAA ZZZZ", 1, " PUT_LINK name mismatch: ZZZZ", 0},
      {"x 0 AAAA AAAA0001X", 1, " PUT_LINK name mismatch: AAAA0001X", 0},  // never cut to a name
      {"x 0 AAAA AAAA0001XYZW", 1, " PUT_LINK name mismatch: AAAA0001XYZW", 0},
      {"xyz 0 AAAA", 1, "", 0},                   // a single site
      {"x 0 AAAA AAAA", 1, " exert_link1: zero diag", 0},
      {"x 0 AAAA AAAA", 3, " check index: ", 0},  // zero length
      {"u 0 dvxdx 0 AAAA BBBB CCCC", 4, " PUT_LINK bad index: ", 1},
  };
  for (const auto& c : cases) {
    CmdFixture f;
    if (c.mutate == 1)
      for (int k = 4; k <= 6; ++k) f.run->live.site_slot(3, k) = 0;
    const auto x0 = f.run->snrm.x;
    const auto p0 = f.run->snrm.cov;
    double chi2 = 1.0;
    kord::put_link(*f.t, c.text, chi2, c.code);
    EXPECT_EQ(x0, f.run->snrm.x) << c.text;
    EXPECT_EQ(p0, f.run->snrm.cov) << c.text;
    EXPECT_EQ(1.0, chi2) << c.text;
    if (*c.message) {
      EXPECT_NE(std::string::npos, f.out.str().find(c.message)) << c.text << ": " << f.out.str();
    }
    // A word that names no site is on record in the report too.
    const std::string mismatch = " PUT_LINK name mismatch: ";
    if (std::string_view(c.message).starts_with(mismatch)) {
      const std::string word = std::string(c.message).substr(mismatch.size());
      EXPECT_NE(std::string::npos,
                f.report.str().find("a link names no site of the run; the word is left out of the link: '" + word +
                                    "'"))
          << c.text << ": " << f.report.str();
    }
  }
}

// A link that names fewer sites than it ties (a site left out) is not made,
// and the report names it with the drive file's line; so is one of too few
// words to name a site.
TEST(PutLink, ALinkOfTooFewSitesIsNamed) {
  const struct {
    const char* text;
    int code;
    const char* said;  // empty: nothing said
  } cases[] = {
      {"u 0.0001 tot BBBB", 1, "a link needs 2 sites or more, and this one names 1: it is not made: 'u 0.0001 tot BBBB'"},
      {"xyz 0 AAAA", 1, "a link needs 2 sites or more, and this one names 1: it is not made: 'xyz 0 AAAA'"},
      {"x", 1, "a link needs 2 sites or more, and this one names 0: it is not made: 'x'"},
      {"u 0 dvxdx 0 AAAA BBBB", 4, "a link needs 3 sites or more, and this one names 2: it is not made"},
      {"u 0.0001 tot AAAA BBBB", 1, ""},
  };
  for (const auto& c : cases) {
    CmdFixture f;
    const auto x0 = f.run->snrm.x;
    double chi2 = 1.0;
    kord::put_link(*f.t, c.text, chi2, c.code);
    if (*c.said) {
      EXPECT_EQ(x0, f.run->snrm.x) << c.text;
      EXPECT_NE(std::string::npos, f.report.str().find(c.said)) << c.text << ": " << f.report.str();
      EXPECT_NE(std::string::npos, f.report.str().find(" warning reading ")) << f.report.str();
    } else {
      EXPECT_EQ(std::string::npos, f.report.str().find("it is not made")) << c.text << ": " << f.report.str();
    }
  }
}

TEST(PutLink, DirectionRefusesABaselineWithoutEastComponentOrEqualX) {
  // Sites on one meridian: no east component, no ratio.
  CmdFixture f;
  f.set_site(2, "BBBB0002", 30.0, 0.0, {0.0, 0.0, 0.0});
  f.rebind();
  const auto x0 = f.run->snrm.x;
  double chi2 = 0.0;
  kord::put_link(*f.t, "xy 0 AAAA BBBB", chi2, 2);
  EXPECT_EQ(x0, f.run->snrm.x);
  EXPECT_NE(std::string::npos, f.out.str().find(" PUT_LINK bad index: "));
  // Equal X: no g for the x-z part.
  CmdFixture g;
  g.run->sited.x[1] = g.run->sited.x[0];
  g.rebind();
  const auto y0 = g.run->snrm.x;
  kord::put_link(*g.t, "xz 0 AAAA BBBB", chi2, 2);
  EXPECT_EQ(y0, g.run->snrm.x);
  EXPECT_NE(std::string::npos, g.out.str().find(" PUT_LINK bad index: "));
}

TEST(PutLink, MoreThanTwentySitesStopWithTheLine) {
  CmdFixture f;
  f.t->line = 7;
  std::string text = "x 0";
  for (int i = 0; i < 21; ++i) text += " AAAA";
  double chi2 = 0.0;
  const std::string msg = testsupport::stop_message([&] { kord::put_link(*f.t, text, chi2, 1); });
  EXPECT_NE(std::string::npos, msg.find("at line 7")) << msg;
  EXPECT_NE(std::string::npos, msg.find("20 sites")) << msg;
}

TEST(PutLink, ASigmaThatIsNotANumberStops) {
  CmdFixture f;
  f.t->line = 3;
  double chi2 = 0.0;
  const std::string msg = testsupport::stop_message([&] { kord::put_link(*f.t, "x abc AAAA BBBB", chi2, 1); });
  EXPECT_NE(std::string::npos, msg.find("at line 3")) << msg;
  EXPECT_NE(std::string::npos, msg.find("'abc'")) << msg;
}

TEST(PutLink, TheWeightGoesIntoTheConstraintWeights) {
  CmdFixture f;
  f.run->iomod(kord::io::apr_frame) = 1;
  f.rebind();
  double chi2 = 0.0;
  kord::put_link(*f.t, "u 0.001 AAAA BBBB", chi2, 1);
  const auto& w = f.run->cstr_w.w;
  EXPECT_DOUBLE_EQ(1e6, w[cmd_test::pk(4, 4)]);
  EXPECT_DOUBLE_EQ(1e6, w[cmd_test::pk(10, 10)]);
  EXPECT_DOUBLE_EQ(-1e6, w[cmd_test::pk(4, 10)]);
  EXPECT_EQ(
      " link site  ,v :  AAAA0001  BBBB0002                    " + f.run->cstr_table.rows[0].line.substr(56),
      f.run->cstr_table.rows[0].line);
}

TEST(WildLink, LinksEarthquakePseudoSitesByPattern) {
  // Pseudo-sites 6 (AAAA0cq1) and 7 (AAAA0cq2): pattern q1 -> q2 links
  // their jumps in the local frame of each.
  CmdFixture f;
  auto& r = *f.run;
  r.quake.n_entry = 2;
  two_pseudo_sites(f, "AAAA0cq1", "AAAA0cq2", 30, 6, {10.0, 20.0, 10.0, 20.0});
  kord::wild_link(*f.t, "xyz 0 any *q1 *q2", 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.x(31 + c), f.x(34 + c), 1e-8) << c;
  ASSERT_EQ(1u, r.cstr_table.rows.size());
  EXPECT_EQ(" link site x,  :  AAAA0cq2  AAAA0cq1", r.cstr_table.rows[0].line.substr(0, 36));
  // link_phasec: the sum of the east components vanishes.
  kord::wild_link(*f.t, "x 0 any *q1 *q2", 3);
  EXPECT_NEAR(0.0, dot3(row(f, 6, 1), f.adj3(6, 1)) + dot3(row(f, 7, 1), f.adj3(7, 1)), 1e-8);
}

TEST(PutLink, EventPseudoSiteKinds) {
  {
    // link_episo: jumps of two earthquake entries at one epoch, column c of
    // each stored rotation.
    CmdFixture f;
    obs_test::add_quake(*f.run, 2003.5, 1);
    f.run->quake.entry_site[1] = 2;
    f.run->quake.n_entry = 2;
    two_pseudo_sites(f, "AAAA0cqk", "BBBB0cqk", 30, 6);
    double chi2 = 0.0;
    kord::put_link(*f.t, "xz 0 2003.5 AAAA0cqk BBBB0cqk", chi2, 5);
    for (int c : {1, 3}) {
      std::array<double, 3> c6{}, c7{};
      for (int i = 0; i < 3; ++i) {
        c6[static_cast<std::size_t>(i)] = row(f, 6, i + 1)[static_cast<std::size_t>(c - 1)];
        c7[static_cast<std::size_t>(i)] = row(f, 7, i + 1)[static_cast<std::size_t>(c - 1)];
      }
      EXPECT_NEAR(dot3(c6, f.adj3(6, 1)), dot3(c7, f.adj3(7, 1)), 1e-8) << c;
    }
    ASSERT_EQ(1u, f.run->cstr_table.rows.size());
    EXPECT_EQ(" link epi_site :  AAAA0cqk  BBBB0cqk", f.run->cstr_table.rows[0].line.substr(0, 36));
    // An epoch without the jump: " PUT_LINK: missing epi_site ".
    kord::put_link(*f.t, "x 0 2001.0 AAAA0cqk BBBB0cqk", chi2, 5);
    EXPECT_NE(std::string::npos, f.out.str().find(" PUT_LINK: missing epi_site AAAA0cqk"));
  }
  {
    // link_postsei: decay terms of two postseismic entries (slots after the
    // six-per-site entries of the five sites); "tot" makes the totals agree
    // in each direction of the own frames.
    CmdFixture f;
    f.run->postsei.n_entry = 2;
    two_pseudo_sites(f, "AAAA0pps", "BBBB0pps", 30);
    f.run->posts2.value[0] = {0.01, 0.02, -0.01};
    f.run->posts2.value[1] = {-0.02, 0.01, 0.03};
    double chi2 = 0.0;
    kord::put_link(*f.t, "xyz 0 tot AAAA0pps BBBB0pps", chi2, 6);
    for (int d = 1; d <= 3; ++d) {
      const std::array<double, 3> a6{f.x(31), f.x(32), f.x(33)}, a7{f.x(34), f.x(35), f.x(36)};
      const auto& v6 = f.run->posts2.value[0];
      const auto& v7 = f.run->posts2.value[1];
      EXPECT_NEAR(dot3(row(f, 6, d), {a6[0] + v6[0], a6[1] + v6[1], a6[2] + v6[2]}),
                  dot3(row(f, 7, d), {a7[0] + v7[0], a7[1] + v7[1], a7[2] + v7[2]}), 1e-8) << d;
    }
    EXPECT_EQ(" link site x,  :", f.run->cstr_table.rows.at(0).line.substr(0, 16));
  }
  {
    // link_phas_ctr: phase-centre pseudo-sites after every event entry.
    CmdFixture f;
    f.run->phsc1.n_group = 2;
    two_pseudo_sites(f, "PCV1    ", "PCV2    ", 30);
    double chi2 = 0.0;
    kord::put_link(*f.t, "xy 0 PCV1 PCV2", chi2, 8);
    EXPECT_NEAR(f.x(31), f.x(34), 1e-8);
    EXPECT_NEAR(f.x(32), f.x(35), 1e-8);
    EXPECT_NE(std::abs(f.x(33) - f.x(36)), 0.0);
    EXPECT_EQ(" link phas x,  :", f.run->cstr_table.rows.at(0).line.substr(0, 16));
    kord::put_link(*f.t, "x 0 AAAA PCV2", chi2, 8);
    EXPECT_NE(std::string::npos, f.out.str().find(" PUT_LINK: missing phase para AAAA0001"));
  }
}

TEST(SetCstr, KeywordsRunInTheirOrderAndTheTableClosesBeforeAssignModel) {
  CmdFixture f(5, {"end:", "exit", "command:", " assign_cent: xyz net", " assign_model: anything",
                   " link_site: u 0.0001 AAAA BBBB", "exit"});
  kord::set_cstr(*f.t, 2);
  const std::string rep = f.report.str();
  const std::string rule(80, '-');
  const std::string head = "   \n" + rule + "\n" + "      type         site1     site2     site3             chi2        dchi2\n" + rule + "\n";
  ASSERT_EQ(head, rep.substr(0, head.size()));
  const auto link_at = rep.find(" link site  ,v :");
  const auto cent_at = rep.find(" fix net centr:");
  const auto close_at = rep.find(rule + "\n   \n", head.size());
  EXPECT_LT(link_at, cent_at);
  EXPECT_LT(cent_at, close_at);
  EXPECT_NE(std::string::npos, close_at);
  EXPECT_EQ(4u, f.run->cstr_table.rows.size());  // one link, three centre rows
  // assign_model comes after the closing rule and is rejected.
  EXPECT_NE(std::string::npos, f.out.str().find(" unknown ASSIGN !!! anything"));
}

TEST(SetCstr, MoreThanAThousandLinesOfAKeywordStop) {
  std::vector<std::string> d = {"command:"};
  for (int i = 0; i < 1001; ++i) d.push_back(" link_site: x 1 AAAA BBBB");
  d.push_back("exit");
  CmdFixture f(5, d);
  const std::string msg = testsupport::stop_message([&] { kord::set_cstr(*f.t, 2); });
  EXPECT_NE(std::string::npos, msg.find("at line 1002")) << msg;
  EXPECT_NE(std::string::npos, msg.find("1000")) << msg;
}
