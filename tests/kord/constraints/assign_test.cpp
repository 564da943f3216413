// Assign commands: network centre and rotation, site direction, coseismic
// jump components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kord/constraints/cmd_fixture.hpp"
#include "tests/support/capture.hpp"

using cmd_test::CmdFixture;
using cmd_test::dot3;

TEST(PutAssign, NetCentreHoldsTheWeightedMeanAdjustmentsAtZero) {
  CmdFixture f;
  double chi2 = f.run->srms.chi2;
  // Each component's weights are those just before its constraint (1 / P(k, k)
  // of each site); an exact constraint stays exact under the later ones.
  std::vector<double> w[3];
  for (int c = 1; c <= 3; ++c) {
    for (int s = 1; s <= 5; ++s) w[c - 1].push_back(1.0 / f.p(f.slot(s, c), f.slot(s, c)));
    kord::put_assign(*f.t, std::string(1, "xyz"[c - 1]) + " net", chi2, 1);
  }
  for (int c = 1; c <= 3; ++c) {
    double sum = 0.0;
    for (int s = 1; s <= 5; ++s) sum += w[c - 1][static_cast<std::size_t>(s - 1)] * f.x(f.slot(s, c));
    EXPECT_NEAR(0.0, sum * 1e-4, 1e-9) << c;
  }
  // "xyz net" applies the same three constraints.
  CmdFixture h;
  double chi2h = h.run->srms.chi2;
  kord::put_assign(*h.t, "xyz net", chi2h, 1);
  for (int i = 1; i <= 30; ++i) EXPECT_NEAR(f.x(i), h.x(i), 1e-12) << i;
  const std::string said = h.out.str();
  std::size_t lines = 0;
  for (auto at = said.find(" ASSIGN: (center) chi2, dchi2: "); at != std::string::npos;
       at = said.find(" ASSIGN: (center) chi2, dchi2: ", at + 1))
    ++lines;
  EXPECT_EQ(3u, lines) << said;
  EXPECT_EQ(3u, h.run->cstr_table.rows.size());
  EXPECT_EQ("  fix net centr:", h.run->cstr_table.rows[0].line.substr(0, 16));
  // A single site: its adjustment times 1/variance equals the value.
  CmdFixture g;
  const double w2 = 1.0 / g.p(g.slot(2, 5), g.slot(2, 5));
  kord::put_assign(*g.t, "v BBBB 3.0", chi2, 1);
  EXPECT_NEAR(3.0, w2 * g.x(g.slot(2, 5)), 1e-8);
}

TEST(PutAssign, RotationRowOfAPureRotationAndOfATranslation) {
  // The row of axis X over all sites, applied to adjustments that are a small
  // rotation eps about X through the centroid, gives eps sum((Y-ys)^2 + (Z-zs)^2);
  // a translation gives 0. Checked through the constraint: holding the row at
  // that value leaves such adjustments unchanged.
  CmdFixture f;
  const auto cen = kord::geocnt(*f.t);
  double sum = 0.0;
  const double eps = 1e-9;
  for (int s = 1; s <= 5; ++s) {
    const double dy = klib::at1(f.run->sited.y, s) - cen[1], dz = klib::at1(f.run->sited.z, s) - cen[2];
    sum += dy * dy + dz * dz;
    klib::at1(f.run->snrm.x, f.slot(s, 1)) = 0.002;  // translation in X: no effect on the row
    klib::at1(f.run->snrm.x, f.slot(s, 2)) = -eps * dz + 0.001;
    klib::at1(f.run->snrm.x, f.slot(s, 3)) = eps * dy - 0.003;
  }
  const auto x0 = f.run->snrm.x;
  double chi2 = 0.0;
  kord::put_assign(*f.t, "x net " + std::to_string(eps * sum) + " 0", chi2, 2);
  // The translation in Y and Z has a zero row too: the row value is exactly eps sum.
  for (int i = 1; i <= 30; ++i) EXPECT_NEAR(klib::at1(x0, i), f.x(i), 1e-9) << i;
  EXPECT_NEAR(0.0, chi2, 1e-6);
  EXPECT_NE(std::string::npos, f.out.str().find(" get geocenter .. effective sites ="));
  EXPECT_EQ("  fix net rotat:", f.run->cstr_table.rows[0].line.substr(0, 16));
}

TEST(PutAssign, SiteDirectionAtZeroAndFortyFiveDegrees) {
  for (double az : {0.0, 45.0}) {
    CmdFixture f;
    double chi2 = 0.0;
    kord::put_assign(*f.t, "any CCCC " + std::to_string(az) + " 0", chi2, 3);
    const double lat = klib::at1(f.run->coord.lat, 3), lon = klib::at1(f.run->coord.lon, 3);
    const auto v = f.tot3(3, 4);
    const double e = dot3(obs_test::enu_row(lat, lon, 0), v), n = dot3(obs_test::enu_row(lat, lon, 1), v);
    if (az == 0.0) EXPECT_NEAR(0.0, e, 1e-8);
    else EXPECT_NEAR(e, n, 1e-8);
    ASSERT_EQ(1u, f.run->cstr_table.rows.size());
    EXPECT_EQ(" assign sit dir:  CCCC0003  " + std::string(az == 0.0 ? "    0.0" : "   45.0"),
              f.run->cstr_table.rows[0].line.substr(0, 35));
  }
}

TEST(PutAssign, UnknownAndRefusedLines) {
  struct Case {
    const char* text;
    int code;
    const char* message;
    const char* report;  // the warning line in the report, or "" for none
  };
  const std::vector<Case> cases = {
      {"anything at all", 7, " unknown ASSIGN !!! anything at all", ""},
      {"xyz", 1, " unknown ASSIGN !!! xyz", ""},
      {"xyz ZZZZ", 1, " PUT_ASSIGN name mismatch:",
       " warning reading drive.drv at line 12: an assignment names no site of the run; it is not made: 'ZZZZ'"},
      {"any net 30 0.1", 3, " unknown ASSIGN !!! any net 30 0.1", ""},  // no site of its own
      {"any all 30 0.1", 3, " unknown ASSIGN !!! any all 30 0.1", ""},
      {"z ZZZZ 2003.5 0.01 0.001", 4, " PUT_ASSIGN name mismatch: ",
       " warning reading drive.drv at line 12: an assignment names no site or earthquake of the run; it is not "
       "made: 'ZZZZ'"},
      {"z AAAA 2003.5 0.01", 4, " PUT_ASSIGN name mismatch: ", ""},  // fewer than five words
      {"z AAAA 2003.5 0.01 0.001", 4, " PUT_ASSIGN: missing epi_site ", ""},
  };
  for (const auto& c : cases) {
    CmdFixture f;
    f.t->drive_name = "drive.drv";
    f.t->line = 12;
    const auto x0 = f.run->snrm.x;
    double chi2 = 0.0;
    kord::put_assign(*f.t, c.text, chi2, c.code);
    EXPECT_EQ(x0, f.run->snrm.x) << c.text;
    EXPECT_NE(std::string::npos, f.out.str().find(c.message)) << c.text << ": " << f.out.str();
    if (*c.report) EXPECT_NE(std::string::npos, f.report.str().find(c.report)) << c.text << ": " << f.report.str();
    else EXPECT_EQ(std::string::npos, f.report.str().find("warning")) << c.text << ": " << f.report.str();
  }
  // "network" counts as "net".
  CmdFixture f;
  double chi2 = 0.0;
  kord::put_assign(*f.t, "x network", chi2, 1);
  EXPECT_EQ(1u, f.run->cstr_table.rows.size());
}

// An assignment's value and its sigma come as a pair: a line that gives a
// value without its sigma (the value left out, the sigma read as the value:
// "any CCCC 0.001" for "any CCCC 30 0.001") is named on the screen and in
// the report with the drive file's line; the sigma it leaves out is 0.
TEST(PutAssign, AValueWithoutItsSigmaIsNamed) {
  struct Case {
    const char* text;
    int code;
    bool named;
  };
  const Case cases[] = {
      {"any CCCC 30 0.001", 3, false}, {"any CCCC", 3, false}, {"any CCCC 0.001", 3, true},
      {"xyz net 0 0.001", 1, false},   {"xyz net", 1, false},  {"v BBBB 3.0", 1, true},
      {"x net 0.5", 2, true},
  };
  for (const Case& c : cases) {
    CmdFixture f;
    f.t->drive_name = "drive.drv";
    f.t->line = 12;
    double chi2 = 0.0;
    kord::put_assign(*f.t, c.text, chi2, c.code);
    const std::string note = " warning reading drive.drv at line 12: an assignment gives 1 value, and they come by "
                             "twos (its value, then the value's sigma): a value left out among them moves every "
                             "value after it a place; the sigma it leaves out is 0 (an exact constraint): '" +
                             std::string(c.text) + "'\n";
    EXPECT_EQ(c.named, f.out.str().find(note) != std::string::npos) << c.text << ": " << f.out.str();
    EXPECT_EQ(c.named, f.report.str().find(note) != std::string::npos) << c.text << ": " << f.report.str();
  }
}

TEST(PutAssign, EpiTakesTheValuesOfItsFlaggedComponentsInOrder) {
  // Earthquake pseudo-site 6 of site 1 with a jump at 2003.5 (parameters 31-33).
  auto make = [](CmdFixture& f) {
    auto& r = *f.run;
    obs_test::add_quake(r, 2003.5, 1);
    f.set_site(6, "AAAA0cqk", 25.0, 60.0, {0, 0, 0});
    r.live.eff(6) = 6;
    for (int c = 1; c <= 3; ++c) r.live.site_slot(6, c) = 30 + c;
    r.live.n_live = 33;
    for (int i = 31; i <= 33; ++i) r.snrm.cov[cmd_test::pk(i, i)] = 0.01;
    r.cstr_w.w.assign(33 * 34 / 2, 0.0);
    f.rebind();
  };
  const double lat = obs_test::rad(25.0), lon = obs_test::rad(60.0);
  {
    // "z" alone reads words 4 and 5: the up jump becomes 0.02.
    CmdFixture f;
    make(f);
    double chi2 = 0.0;
    kord::put_assign(*f.t, "z AAAA0cqk 2003.5 0.02 0", chi2, 4);
    EXPECT_NEAR(0.02, dot3(obs_test::enu_row(lat, lon, 2), f.adj3(6, 1)), 1e-8);
    ASSERT_EQ(1u, f.run->cstr_table.rows.size());
    EXPECT_EQ(" assi epi_site :  AAAA0cqk", f.run->cstr_table.rows[0].line.substr(0, 26));
    // sigma below 1e-6: weight 1e12 in the constraint weights
    const double u0 = std::cos(lat) * std::cos(lon);
    EXPECT_NEAR(1e12 * u0 * u0, f.run->cstr_w.w[cmd_test::pk(31, 31)], 1e-3);
  }
  {
    // "xz": east from words 4, 5 and up from words 6, 7.
    CmdFixture f;
    make(f);
    double chi2 = 0.0;
    kord::put_assign(*f.t, "xz AAAA0cqk 2003.5 -0.01 0 0.03 0", chi2, 4);
    EXPECT_NEAR(-0.01, dot3(obs_test::enu_row(lat, lon, 0), f.adj3(6, 1)), 1e-8);
    EXPECT_NEAR(0.03, dot3(obs_test::enu_row(lat, lon, 2), f.adj3(6, 1)), 1e-8);
    EXPECT_EQ(2u, f.run->cstr_table.rows.size());
  }
  {
    // A missing value word ends the command; the constraints applied stay.
    CmdFixture f;
    make(f);
    double chi2 = 0.0;
    kord::put_assign(*f.t, "xz AAAA0cqk 2003.5 -0.01 0 0.03", chi2, 4);
    EXPECT_EQ(1u, f.run->cstr_table.rows.size());
    EXPECT_NE(std::string::npos, f.out.str().find(" unknown ASSIGN !!! "));
  }
}

TEST(Geocnt, MeanOfTheEffectiveSites) {
  CmdFixture f(3);
  const auto c = kord::geocnt(*f.t);
  const auto& s = f.run->sited;
  EXPECT_DOUBLE_EQ((s.x[0] + s.x[1] + s.x[2]) / 3, c[0]);
  EXPECT_DOUBLE_EQ((s.z[0] + s.z[1] + s.z[2]) / 3, c[2]);
  EXPECT_NE(std::string::npos, f.out.str().find(" get geocenter .. effective sites =           3           3"))
      << f.out.str();
}

TEST(PutAssign, MissingListFileStopsWithTheDriveLine) {
  CmdFixture f;
  f.t->line = 12;
  double chi2 = 0.0;
  const std::string msg =
      testsupport::stop_message([&] { kord::put_assign(*f.t, "any /nonexistent/list.txt", chi2, 5); });
  EXPECT_NE(std::string::npos, msg.find("at line 12")) << msg;
  EXPECT_NE(std::string::npos, msg.find("/nonexistent/list.txt")) << msg;
}
