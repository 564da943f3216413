// vantrel: length and azimuth rates of baselines.
#include <gtest/gtest.h>

#include <string>

#include "nettools/vantrel/vantrel.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// By hand, two sites on the equator one degree apart: A12 = A21' = 90
// degrees, chord L = 2 a sin(0.5 deg) = 111318.0779 m; length rate
// ve2 - ve1 = 3, azimuth rate 1000 (vn1 - vn2) / L = 0.035933 ppm/yr; sigmas
// sqrt(0.3^2 + 0.4^2) = 0.5 mm/yr and 1000 / L sqrt(0.4^2 + 0.3^2) =
// 0.0044916 ppm/yr. Equal velocities give rates 0 with sigmas from both sites.
TEST(Vantrel, RatesByHand) {
  ProgramRun pr;
  pr.copy_in("nettools/vantrel/rates.map");
  pr.write_file("p.in", "* rates\n SIT1 SIT2\n SIT1 SAME\n SIT1 NONE\n");
  auto r = pr.run("vantrel", {"rates.map", "p.in", "out.txt", "2"});
  EXPECT_EQ(r.status, 0);
  // NONE matches no row of the map: the pair is named with its line.
  EXPECT_EQ(r.out, " warning reading p.in at line 4: the site matches no site of rates.map: 'NONE'; the line is "
                   "passed over\n");
  EXPECT_SAME_TEXT(
      "* rates\n"
      "  from SIT1     to SIT2    :  vlen =    3.000 mm/yr      vazm =    0.0359 ppm/yr\n"
      "                                  +-    0.500 mm/yr          +-    0.0045 ppm/yr\n"
      "  from SIT1     to SAME    :  vlen =    0.000 mm/yr      vazm =    0.0000 ppm/yr\n"
      "                                  +-    0.500 mm/yr          +-    0.0045 ppm/yr\n",
      pr.read_file("out.txt"));
  vantrel::MapSite a, b;
  a.ve = 10;
  a.vn = 20;
  a.se = 0.3;
  a.sn = 0.4;
  b = a;
  b.lon = 1;
  b.ve = 13;
  b.vn = 16;
  b.se = 0.4;
  b.sn = 0.3;
  b.rho = 0.5;
  const vantrel::Rates x = vantrel::baseline_rates(a, b);
  EXPECT_NEAR(x.vlen, 3.0, 1e-6);
  EXPECT_NEAR(x.vazm, 0.03593306744, 1e-9);
  EXPECT_NEAR(x.slen, 0.5, 1e-6);
  EXPECT_NEAR(x.sazm, 0.00449163343, 1e-9);
}

// At most 1000 map lines are searched for a pair: a site on line 1001 is not
// found, and the pair is passed over with a warning line, not without a
// word; the pairs found are written as before and the run ends 0. A map of
// exactly 1000 lines gives no warning for a site it lacks.
TEST(Vantrel, PairBeyondTheSearchedLinesIsNamed) {
  ProgramRun pr;
  pr.copy_in("nettools/vantrel/rates.map");
  const std::string rows = pr.read_file("rates.map");
  const std::string sit1 = rows.substr(0, rows.find('\n') + 1);
  const std::string sit2 = rows.substr(sit1.size(), rows.find('\n', sit1.size()) + 1 - sit1.size());
  const std::string same = rows.substr(sit1.size() + sit2.size());
  std::string filler;
  for (int i = 0; i < 998; ++i) filler += "* filler\n";
  pr.write_file("long.map", sit1 + sit2 + filler + sit2);  // 1001 lines, SIT2 on lines 2 and 1001
  pr.write_file("late.map", sit1 + same + filler + sit2);  // SIT2 on line 1001 only
  pr.write_file("p.in", " SIT1 SIT2\n SIT1 NONE\n");
  auto r = pr.run("vantrel", {"long.map", "p.in", "out.txt", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " vantrel: warning: long.map has more than 1000 lines, and only the first 1000 are searched: "
                   "the pair SIT1 NONE is passed over\n");
  EXPECT_NE(pr.read_file("out.txt").find("from SIT1     to SIT2"), std::string::npos);
  pr.write_file("p.in", " SIT1 SIT2\n SIT1 SAME\n");
  r = pr.run("vantrel", {"late.map", "p.in", "out.txt", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " vantrel: warning: late.map has more than 1000 lines, and only the first 1000 are searched: "
                   "the pair SIT1 SIT2 is passed over\n");
  pr.write_file("exact.map", sit1 + sit2 + filler);  // 1000 lines
  pr.write_file("p.in", " SIT1 SIT2\n SIT1 NONE\n");
  r = pr.run("vantrel", {"exact.map", "p.in", "out.txt", "2"});
  EXPECT_EQ(r.status, 0);
  // The whole file searched: NONE is found nowhere, and named.
  EXPECT_EQ(r.out, " warning reading p.in at line 2: the site matches no site of exact.map: 'NONE'; the line is "
                   "passed over\n");
}

// At the terminal, and the usage text.
// A UTF-8 byte-order mark before the first row of the map file and before
// the comment line of the pair list is passed over, not copied.
TEST(Vantrel, ByteOrderMarks) {
  ProgramRun pr;
  pr.copy_in("nettools/vantrel/rates.map");
  const std::string bom = "\xEF\xBB\xBF";
  pr.write_file("bom.map", bom + pr.read_file("rates.map"));
  pr.write_file("p.in", bom + "* rates\n SIT1 SIT2\n");
  const auto r = pr.run("vantrel", {"bom.map", "p.in", "out.txt", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(pr.read_file("out.txt"),
            "* rates\n"
            "  from SIT1     to SIT2    :  vlen =    3.000 mm/yr      vazm =    0.0359 ppm/yr\n"
            "                                  +-    0.500 mm/yr          +-    0.0045 ppm/yr\n");
}

TEST(Vantrel, TerminalAndUsage) {
  ProgramRun pr;
  pr.copy_in("nettools/vantrel/rates.map");
  auto r = pr.run("vantrel", {"rates.map", "t", "t"}, "SIT1 SAME\nexit\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " input names of sit1 and sit2:\n"
            "  from SIT1     to SAME    :  vlen =    0.000 mm/yr      vazm =    0.0000 ppm/yr\n"
            "                                  +-    0.500 mm/yr          +-    0.0045 ppm/yr\n"
            " input names of sit1 and sit2:\n");
  r = pr.run("vantrel", {"rates.map"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out,
            " vantrel: synthesise baseling length rate\n"
            "           and azimuth rate between two sites\n"
            " Runstring: vantrel <mapfile> <infile><outfile> <option>\n"
            " option: 1=length+azimuth rate\n"
            " option: 2=(undecided)\n");
  r = pr.run("vantrel", {"none.map", "t", "t"}, "SIT1 SAME\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " cannot open none.map: No such file or directory\n");
}

}  // namespace
