// kelvard run end to end on small fixtures: the station check case through
// every output form, the grid forms, the mended two-earthquake cases, the
// simulation fed from standard input and the early stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "deform/kelvard/dislocation.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string fx = "deform/kelvard/fixtures/";

std::vector<double> numbers(const std::string& text) {
  std::vector<double> v;
  std::istringstream is(text);
  for (std::string w; is >> w;) {
    try {
      std::size_t used = 0;
      const double d = std::stod(w, &used);
      if (used == w.size()) v.push_back(d);
    } catch (...) {
    }
  }
  return v;
}

// The first line at or after `from` that starts with `head`.
std::string line_after(const std::string& text, const std::string& from, const std::string& head) {
  bool on = from.empty();
  for (const std::string& l : lines_of(text)) {
    if (!on && l.find(from) != std::string::npos) on = true;
    if (on && l.starts_with(head)) return l;
  }
  return {};
}

// A station check run: the segment 35N 120W, depth 4 km, L 3 km, W 2 km,
// strike 0, dip 70, origin at the start of its lower edge, unit strike slip.
// CHK1 lies at x = 2 km, y = 3 km of the fault frame, so its displacement is
// the published check case: ux = -8.689e-3, uy = -4.298e-3, uz = -2.747e-3,
// that is east = -uy, north = ux.
const double chk_east = 4.298e-3, chk_north = -8.689e-3, chk_up = -2.747e-3;

void setup(ProgramRun& r, const std::string& sites, const std::string& model,
           const std::string& extra = {}) {
  r.copy_in(fx + "chk.net");
  if (!std::filesystem::exists(r.dir() / sites)) r.copy_in(fx + sites);
  r.copy_in(fx + model);
  r.write_file("k.drv", " netfil: chk.net\n net_style: kord\n comode: cartesian\n s_model: " +
                            model + "\n site_list: " + sites + "\n outfil: k.out\n" + extra + "end\n");
}

TEST(KelvardRun, ReportForm) {
  ProgramRun r;
  setup(r, "chk.sit", "one.flt");
  const auto res = r.run("kelvard", {"k.drv"});
  ASSERT_EQ(res.status, 0) << res.out;
  EXPECT_NE(res.out.find(" Normal stop. Congratulations!"), std::string::npos);
  const std::string out = r.read_file("k.out");
  const auto tot = numbers(line_after(out, "Total : ", "  CHK1"));
  ASSERT_EQ(tot.size(), 6u) << out;
  // 3 km west and 2 km north of 35N 240E.
  EXPECT_NEAR(tot[0], 239.9671, 1e-4);
  EXPECT_NEAR(tot[1], 35.0180, 1e-4);
  EXPECT_NEAR(tot[2], chk_east, 1e-5);
  EXPECT_NEAR(tot[3], chk_north, 1e-5);
  EXPECT_NEAR(tot[4], chk_up, 1e-5);
  // Per-segment line: x and y of the fault frame and the east and north offset.
  const std::string seg = line_after(out, "Segment:", "    CHK1");
  EXPECT_NE(seg.find("(     2.000) (     3.000)     -3.000      2.000"), std::string::npos) << seg;
  EXPECT_NE(out.find("  KELVARD version  1.01  08/12/2007"), std::string::npos);
  EXPECT_NE(out.find("  Quake: BB   epoch: 2003.2500   segment:  1   medium: half-space"),
            std::string::npos);
  EXPECT_NE(out.find("  Segment:   1   origin type:  7    35.00000  -120.00000     4.000     3.000     2.000   1.00000"),
            std::string::npos);
  EXPECT_NE(out.find("  unit: m             east           north              up"), std::string::npos);
  // The point source is not used: no diagnostic lines.
  EXPECT_EQ(res.out.find(" last U: "), std::string::npos);
}

TEST(KelvardRun, ReportWithReferenceData) {
  ProgramRun r;
  r.copy_in(fx + "chk.ref");
  setup(r, "chk.sit", "one.flt", " ref_dat: chk.ref vel\n");
  const auto res = r.run("kelvard", {"k.drv"});
  ASSERT_EQ(res.status, 0) << res.out;
  const std::string out = r.read_file("k.out");
  EXPECT_NE(out.find("  * Total:\n"), std::string::npos) << out;
  // Reference 0 with sigma 1 mm/yr (stored as 3 mm/yr): per component
  // wrms = sqrt(sum r^2 / sum 1/s^2) = rms of |reference - model| over the two
  // stations, FAR1's displacement being below 1e-5 m.
  const auto w = numbers(line_after(out, "", "* wrms"));
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], std::abs(chk_east) / std::sqrt(2.0), 2e-5);
  EXPECT_NEAR(w[1], std::abs(chk_north) / std::sqrt(2.0), 2e-5);
  EXPECT_NEAR(w[2], std::abs(chk_up) / std::sqrt(2.0), 2e-5);
  const auto row = numbers(line_after(out, "wrms", "  CHK1"));
  ASSERT_EQ(row.size(), 11u);
  EXPECT_NEAR(row[8], chk_east, 1e-5);  // model minus reference 0
}

TEST(KelvardRun, JumpList) {
  ProgramRun r;
  r.write_file("jump.sit", "3\n2\nCHK1\nFAR1\n");
  setup(r, "jump.sit", "one.flt");
  ASSERT_EQ(r.run("kelvard", {"k.drv"}).status, 0);
  const auto l = lines_of(r.read_file("k.out"));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "    1");
  EXPECT_EQ(l[1], "2003.2500     2  BB  1.0");
  // Sigmas: the magnitude of each sum, at least 0.001.
  EXPECT_EQ(l[2], "  CHK1         0.004     0.009     0.003     0.004    -0.009    -0.003   1");
  EXPECT_TRUE(l[3].starts_with("  FAR1         0.001     0.001     0.001")) << l[3];
}

// Two earthquakes: the rows carry the epoch of the earthquake modelled (the
// second, which holds the segments); the first has no segments and no rows.
TEST(KelvardRun, TimeSeriesRowsOfTwoEarthquakes) {
  ProgramRun r;
  r.write_file("ts.sit", "4\n1\nCHK1\n");
  setup(r, "ts.sit", "two.flt");
  ASSERT_EQ(r.run("kelvard", {"k.drv"}).status, 0);
  const auto l = lines_of(r.read_file("k.out"));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0],
            "*   time         E          N        Se       Sn     Ren        U        Su      Reu     Rnu     site");
  EXPECT_EQ(l[1].substr(0, 10), " 2003.2500");
  const auto v = numbers(l[1]);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[1], chk_east * 1000, 2e-3);
  EXPECT_NEAR(v[2], chk_north * 1000, 2e-3);
  EXPECT_NEAR(v[6], chk_up * 1000, 2e-3);
  EXPECT_EQ(l[1].substr(96), "CHK1       239.9671   35.0180");
}

// Grid nodes, nodes numbered row by row over latitudes. Node 1 lies on the
// segment's reference point (fault frame 0, 0), node 4 one latitude step north
// (x = a times the step), both checked against the source routine itself.
TEST(KelvardRun, GridFormsOfOneAndTwoEarthquakes) {
  std::string node_lines[2];
  for (int k = 0; k < 2; ++k) {
    ProgramRun r;
    r.copy_in(fx + "grid.sit");
    r.copy_in(fx + (k == 0 ? "one.flt" : "two.flt"));
    r.write_file("k.drv", std::string(" s_model: ") + (k == 0 ? "one.flt" : "two.flt") +
                              "\n site_list: grid.sit\n outfil: k.out\nend\n");
    const auto res = r.run("kelvard", {"k.drv"});
    ASSERT_EQ(res.status, 0) << res.out;
    const std::string out = r.read_file("k.out");
    EXPECT_NE(out.find("  Total :    6    grid point \n"), std::string::npos) << out;
    EXPECT_NE(out.find("  Quake: BB   epoch: 2003.2500   segment:  1"), std::string::npos);
    node_lines[k] = out.substr(out.find("unit: m"));
  }
  EXPECT_EQ(node_lines[0], node_lines[1]);  // the second earthquake's segments are modelled
  const auto l = lines_of(node_lines[0]);
  ASSERT_EQ(l.size(), 7u);
  kelvard::Vec3 u;
  kelvard::Mat3 D;
  kelvard::finite_rect(0, 0, 3000, 2000, 1, 1, 4000, 70, 1, 0, 0, u, D, 4);
  auto n1 = numbers(l[1]);
  ASSERT_EQ(n1.size(), 6u);
  EXPECT_EQ(n1[0], 35.0);
  EXPECT_EQ(n1[1], 240.0);
  EXPECT_NEAR(n1[2], -u[1], 1e-6);
  EXPECT_NEAR(n1[3], u[0], 1e-6);
  EXPECT_NEAR(n1[4], u[2], 1e-6);
  EXPECT_NEAR(n1[5], 1e6 * 0.5 * (D[0][0] + D[1][1]), 1e-6);
  const double dy = 6378137.0 * 0.02 * M_PI / 180;
  kelvard::finite_rect(dy, 0, 3000, 2000, 1, 1, 4000, 70, 1, 0, 0, u, D, 4);
  auto n4 = numbers(l[4]);
  EXPECT_EQ(n4[0], 35.02);
  EXPECT_EQ(n4[1], 240.0);
  EXPECT_NEAR(n4[3], u[0], 1e-6);
  EXPECT_NEAR(n4[4], u[2], 1e-6);

  ProgramRun r;
  r.copy_in(fx + "grid5.sit");
  r.copy_in(fx + "two.flt");
  r.write_file("k.drv", " s_model: two.flt\n site_list: grid5.sit\n outfil: k.out\nend\n");
  ASSERT_EQ(r.run("kelvard", {"k.drv"}).status, 0);
  const auto g = lines_of(r.read_file("k.out"));
  ASSERT_EQ(g.size(), 6u);
  EXPECT_TRUE(g[0].starts_with("     35.000  240.000")) << g[0];
  EXPECT_TRUE(g[0].ends_with("     1.00     1.00     1.00  grid0001")) << g[0];
  EXPECT_TRUE(g[5].starts_with("     35.020  240.020")) << g[5];
  EXPECT_TRUE(g[5].ends_with("grid0006"));
}

TEST(KelvardRun, SimulationFromStandardInput) {
  ProgramRun r;
  r.write_file("s.drv", " modeling: simulate\nend\n");
  // A bad answer and a blank answer prompt again; the end of the input ends
  // the simulation like the choice 3.
  const std::string input = "x\n\n1\n2 3 four 70\n2 3 4 70\n2\n2 3 4 70\n3 2\n";
  const auto res = r.run("kelvard", {"s.drv"}, input);
  ASSERT_EQ(res.status, 0) << res.out;
  EXPECT_NE(res.out.find(" Normal stop. Congratulations!"), std::string::npos);
  const double expect[6][3] = {{-9.447e-4, -1.023e-3, -7.420e-4}, {-1.172e-3, -2.082e-3, -2.532e-3},
                               {-3.572e-4, 3.531e-4, -2.007e-4},  {-8.689e-3, -4.298e-3, -2.747e-3},
                               {-4.682e-3, -3.527e-2, -3.564e-2}, {-2.660e-4, 1.056e-2, 3.214e-3}};
  int k = 0;
  for (const std::string& l : lines_of(res.out)) {
    if (l.find("displacement") == std::string::npos) continue;
    ASSERT_LT(k, 6);
    const auto v = numbers(l);
    ASSERT_EQ(v.size(), 3u) << l;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c], expect[k][c], 1e-3 * std::abs(expect[k][c])) << l;
    ++k;
  }
  EXPECT_EQ(k, 6);
  const auto out = lines_of(res.out);
  int prompts = 0, xyz = 0;
  for (const auto& l : out) {
    if (l.find("choose dislocation model: 1=point,2=finite,3=stop") != std::string::npos) ++prompts;
    if (l.find("input: x,y,depth,dip(degree)") != std::string::npos) ++xyz;
  }
  EXPECT_EQ(prompts, 5);  // x, blank, 1, 2, end of input
  EXPECT_EQ(xyz, 3);      // the line with "four" is asked again
  for (const char* label : {" strike slip", " dip slip", " tensile slip", " strain ", " tilt "})
    EXPECT_NE(res.out.find(label), std::string::npos) << label;
  EXPECT_NE(res.out.find(" last U: "), std::string::npos);

  // Choice 3 stops at once.
  const auto stop3 = r.run("kelvard", {"s.drv"}, "3\n1\n");
  EXPECT_EQ(stop3.status, 0);
  EXPECT_EQ(stop3.out.find("input: x"), std::string::npos);
}

TEST(KelvardRun, EarlyStops) {
  ProgramRun r;
  auto res = r.run("kelvard");
  EXPECT_NE(res.status, 0);
  EXPECT_NE(res.out.find(" Runstring: kelvard <driver file>"), std::string::npos);

  res = r.run("kelvard", {"none.drv"});
  EXPECT_NE(res.status, 0);
  EXPECT_NE(res.out.find(" KELVARD: error opening drive file: none.drv"), std::string::npos);
  EXPECT_NE(res.out.find("KELVARD: 1"), std::string::npos);

  // An input list without a source model file: a message, not a read of nothing.
  r.copy_in(fx + "chk.sit");
  r.write_file("in.drv", " in_list: inputs.lst\n site_list: chk.sit\n outfil: k.out\nend\n");
  res = r.run("kelvard", {"in.drv"});
  EXPECT_NE(res.status, 0);
  EXPECT_NE(res.out.find("cannot give the source model"), std::string::npos) << res.out;
}

// A net file that misses a listed station stops the run; the station is
// named with the site list's line that lists it.
TEST(KelvardRun, MissingStation) {
  ProgramRun r;
  r.write_file("m.sit", "1\n2\nCHK1\nNONE\n");
  setup(r, "m.sit", "one.flt");
  const auto res = r.run("kelvard", {"k.drv"});
  EXPECT_NE(res.status, 0);
  EXPECT_NE(res.out.find(" Missing site: NONE"), std::string::npos) << res.out;
  EXPECT_NE(res.out.find(" warning reading m.sit at line 4: a listed station gets no record of the net file "),
            std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("in RD_KORD_NET 1"), std::string::npos);
}

// The bundled example runs and writes its report.
TEST(KelvardRun, Example) {
  ProgramRun r;
  const auto ex = testsupport::test_dir().parent_path() / "examples" / "kelvard";
  for (const char* f : {"kelvard.drv", "kelvard.net", "kelvard.sit", "kelvard.flt"}) r.copy_in(ex / f);
  const auto res = r.run("kelvard", {"kelvard.drv"});
  ASSERT_EQ(res.status, 0) << res.out;
  EXPECT_NE(r.read_file("kelvard.out").find("  Total : "), std::string::npos);
}

}  // namespace
