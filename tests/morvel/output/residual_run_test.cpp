// The example run with a residual file in each mode: "a" (plain residuals,
// the files' own sigmas), "c" (re-weighted under the loose site constraint)
// and "r" (local network fit; too few sites in the example, so the residuals
// stay as they are and the sigmas come from the state).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

struct SiteLine {
  double t = 0.0;
  std::array<double, 6> v{};  // R(e), R(n), R(u), E(e), E(n), E(u)
  std::string site;
};

struct Block {
  std::string file_line;
  bool network_line = false;
  std::vector<SiteLine> sites;
};

std::vector<Block> blocks_of(const std::string& text) {
  std::vector<Block> blocks;
  for (const auto& l : testsupport::lines_of(text)) {
    if (l == std::string(100, '*')) {
      blocks.emplace_back();
    } else if (l.rfind("* file=", 0) == 0) {
      blocks.back().file_line = l;
    } else if (l.rfind("* local network parameters:", 0) == 0) {
      blocks.back().network_line = true;
    } else if (!l.empty() && l[0] != '*') {
      SiteLine s;
      std::istringstream is(l);
      is >> s.t;
      for (double& x : s.v) is >> x;
      is >> s.site;
      blocks.back().sites.push_back(s);
    }
  }
  return blocks;
}

std::vector<Block> run_mode(const std::string& mode, std::string& out) {
  ProgramRun run;
  for (const char* f : {"qob.lst", "param.lst", "sites.lst", "sites.net", "sub1.qob", "sub2.qob.gz", "sub3.qob",
                        "sats.lst", "jump.lst", "offset.lst", "abandon.lst", "rename.lst", "infl.lst", "pert.lst",
                        "internal.lst", "const.lst", "staid.lst", "residuals.drv"})
    run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
  std::string drive;
  for (const auto& l : testsupport::lines_of(run.read_file("residuals.drv"))) {
    if (l.rfind(" residual_file:", 0) == 0) {
      drive += " residual_file: resid.out ";
      drive += mode;
    } else {
      drive += l;
    }
    drive += '\n';
  }
  run.write_file("residuals.drv", drive);
  const auto r = run.run("morvel", {"residuals.drv"});
  EXPECT_EQ(r.status, 0) << r.out;
  out = r.out;
  return blocks_of(run.read_file("resid.out"));
}

TEST(MorvelRun, ResidualFileInThreeModes) {
  std::string out_a, out_c, out_r;
  const auto a = run_mode("a", out_a), c = run_mode("c", out_c), r = run_mode("r", out_r);
  // Jobs 1 (sub1, sub3) and 3 (sub1); job 2 has no effective observation.
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(r.size(), 3u);
  const char* files[] = {"* file=sub1.qob  site:     1   chi(n):      0.000000",
                         "* file=sub3.qob  site:     2   chi(n):      0.000000",
                         "* file=sub1.qob  site:     1   chi(n):      0.000000"};
  // The files' covariances are 25 and 16 mm^2 on every component.
  const double own[] = {25.0, 16.0, 25.0};
  for (std::size_t b = 0; b < 3; ++b) {
    EXPECT_EQ(a[b].file_line, files[b]);
    EXPECT_FALSE(a[b].network_line);
    EXPECT_FALSE(c[b].network_line);
    EXPECT_FALSE(r[b].network_line);  // too few sites for six parameters
    ASSERT_EQ(a[b].sites.size(), b == 1 ? 2u : 1u);
    ASSERT_EQ(c[b].sites.size(), a[b].sites.size());
    ASSERT_EQ(r[b].sites.size(), a[b].sites.size());
    for (std::size_t s = 0; s < a[b].sites.size(); ++s) {
      const SiteLine &la = a[b].sites[s], &lc = c[b].sites[s], &lr = r[b].sites[s];
      EXPECT_EQ(la.site, s == 0 ? "ABCD_GPS" : "MNOP_GPS");
      EXPECT_EQ(la.t, b == 1 ? 2005.25 : 2004.5);
      for (int k = 0; k < 3; ++k) {
        const auto ku = static_cast<std::size_t>(k);
        // Mode a: the file's own sigma.
        EXPECT_NEAR(la.v[3 + ku], std::sqrt(own[b]), 5e-4);
        // Mode c, by component (diagonal in the local frame): the loose
        // constraint L = 900 mm^2 east and north, 2500 up, gives residual
        // v / (1 + P/L) and sigma 1 / sqrt(1/P + 1/L).
        const double loose = k < 2 ? 900.0 : 2500.0;
        EXPECT_NEAR(lc.v[ku], la.v[ku] / (1.0 + own[b] / loose), 1.5e-3) << "block " << b << " component " << k;
        EXPECT_NEAR(lc.v[3 + ku], 1.0 / std::sqrt(1.0 / own[b] + 1.0 / loose), 5e-4);
        // Mode r without the fit: the plain residuals, sigmas of the state.
        EXPECT_EQ(lr.v[ku], la.v[ku]);
        EXPECT_GT(lr.v[3 + ku], 0.0);
      }
    }
  }
  for (const std::string* o : {&out_a, &out_c, &out_r}) {
    std::size_t n = 0;
    for (auto p = o->find(" write residual file ..."); p != std::string::npos; p = o->find(" write residual file ...", p + 1)) ++n;
    EXPECT_EQ(n, 2u) << *o;
  }
  EXPECT_NE(out_r.find(" residuals written without their removal for file: sub3.qob"), std::string::npos) << out_r;
}

}  // namespace
