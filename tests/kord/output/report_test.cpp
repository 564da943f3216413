// The report's parameter tables, the velocity copy and the deformation
// records of a hand-filled solution (tests/kord/output/output_fixture.hpp).
// Expected rows: tests/kord/fixtures/output/report_rows.txt, made by expect.py
// beside it (numpy for the covariance algebra, CartConvert for the geodetic
// values, Python's own formatting for the columns).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kord/output/report.hpp"
#include "lib/record.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;

std::string after_header(const std::string& report) {
  const std::string head = "       site     parameter";
  const auto at = report.find(head);
  if (at == std::string::npos) return "";
  return report.substr(report.find('\n', at) + 1);
}

struct Written {
  std::string log, report, modif, deform;
};

Written write_all(kord::Run& run, double epoch = 2008.5) {
  std::ostringstream log, rep, net, def;
  kord::OutputTables t = kord::output_tables(run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{&rep, &net, &def}, epoch, 2, kord::ConstraintResults{}, log);
  return {log.str(), rep.str(), net.str(), def.str()};
}

TEST(Report, ParameterRowsAgainstNumpyAndCartConvert) {
  auto run = output_run();
  const Written w = write_all(*run);
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "kord/fixtures/output/report_rows.txt"),
                   after_header(w.report));
  // The column header: "site", five blanks, "parameter" in columns 8-25.
  EXPECT_NE(w.report.find("\n       site     parameter            aprior         adjust      sigma         final      reso\n"),
            std::string::npos);
}

TEST(Report, DeformationRecords) {
  auto run = output_run();
  const Written w = write_all(*run);
  const std::string rule_eq(88, '='), rule_dash(88, '-');
  const std::string cols = "*     east      +-       north      +-        up        +-        rho      lon       lat     site";
  EXPECT_EQ(w.deform,
            rule_eq + "\n*                              coseismic deformation estimate\n" + rule_eq + "\n" + cols + "\n" +
                "     0.012    0.0267    -0.004    0.0265     0.022    0.0255    -0.264   254.812    39.961  SITA_c01\n" +
                rule_dash + "\n*                              postseismic deformation estimate\n" + rule_dash + "\n" + cols +
                "\n" +
                "     0.952    6.8917    -0.704    5.7656    -1.506    8.3513    -0.447   255.220    40.474  SITB_p01\n");
}

// The velocity copy: the velocity adjustments of each effective site in
// sltn, and the log lines of the site, event and network estimates.
TEST(Report, CpsolnCopiesVelocitiesAndLogs) {
  auto run = output_run();
  const Written w = write_all(*run);
  // x_i = 0.3 s_i cos(2.1 i): VX of SITA is x_4, of SITC x_13.
  EXPECT_DOUBLE_EQ(run->sltn.obs[0], 0.3 * 0.002 * std::cos(2.1 * 4));
  EXPECT_DOUBLE_EQ(run->sltn.obs[6], 0.3 * 0.002 * std::cos(2.1 * 13));
  std::istringstream in(w.log);
  std::string l;
  std::getline(in, l);
  EXPECT_EQ(l, "   1 SITA      -3.1157E-04  -2.8532E-04   5.9966E-04");
  std::getline(in, l);
  std::getline(in, l);
  std::getline(in, l);
  EXPECT_EQ(l, "  episodic (meter):   1 SITA_c01 -0.00345 -0.00249  0.00597");
  std::getline(in, l);
  EXPECT_EQ(l, "  episodic (m/yr ):   1 SITA_c01 -0.00053 -0.00036  0.00089");
  std::getline(in, l);
  EXPECT_EQ(l, "  postseimic (m/yr):   1 SITB_p01 -0.00090 -0.00058  0.00149");
  std::getline(in, l);
  EXPECT_EQ(l, "  seasonal components :   1 SITA__an  0.00050  0.00060  0.00040 -0.00050  0.00120  0.00200");
}

// The parameter table read back with the column layouts of the net-file
// builder's reader of kord reports: site name, sign, degrees, minutes and
// seconds of the latitude and longitude rows, the height, and the velocity
// block after the "Vx" row.
TEST(Report, ReadsBackWithTheNetBuilderColumns) {
  auto run = output_run();
  const Written w = write_all(*run);
  std::istringstream in(w.report);
  std::string l;
  while (std::getline(in, l) && l.find("site     parameter") != 7) {
  }
  ASSERT_EQ(l.substr(7, 18), "site     parameter");
  int sites = 0;
  while (std::getline(in, l)) {
    if (l.size() < 22 || l.substr(14, 8) != "geod lat") continue;
    std::string name, sign;
    int d = 0, m = 0;
    double s = 0.0;
    ASSERT_TRUE(klib::read_rec(l, "(5X,A8,17X,A1,2I3,1X,F8.5)", {name, sign, d, m, s}).ok()) << l;
    std::string lon_line, h_line, vx_line, skip, ve, vn, vu;
    std::getline(in, lon_line);
    std::getline(in, h_line);
    std::getline(in, vx_line);
    double h = 0.0, e = 0.0, n = 0.0, u = 0.0;
    std::string nm2;
    ASSERT_TRUE(klib::read_rec(h_line, "(5X,A8,18X,3X,F12.5)", {nm2, h}).ok()) << h_line;
    EXPECT_EQ(vx_line.substr(14, 2), "Vx");
    std::getline(in, skip);
    std::getline(in, skip);
    std::getline(in, ve);
    std::getline(in, vn);
    std::getline(in, vu);
    ASSERT_TRUE(klib::read_rec(ve, "(5X,A8,18X,3X,F12.5)", {nm2, e}).ok());
    ASSERT_TRUE(klib::read_rec(vn, "(5X,A8,18X,3X,F12.5)", {nm2, n}).ok());
    ASSERT_TRUE(klib::read_rec(vu, "(5X,A8,18X,3X,F12.5)", {nm2, u}).ok());
    if (sites == 0) {  // SITA: the apriori values (CartConvert; fixture's local velocities)
      EXPECT_EQ(name, "SITA    ");
      EXPECT_EQ(sign, " ");
      EXPECT_EQ(d, 39);
      EXPECT_EQ(m, 57);
      EXPECT_DOUBLE_EQ(s, 40.08879);
      EXPECT_DOUBLE_EQ(h, 2056.82405);
      EXPECT_DOUBLE_EQ(e, -10.0);
      EXPECT_DOUBLE_EQ(n, 2.0);
      EXPECT_DOUBLE_EQ(u, 1.0);
    }
    if (sites == 2) {  // SITC: south, positions not estimated
      EXPECT_EQ(sign, "-");
      EXPECT_EQ(d, 33);
      EXPECT_DOUBLE_EQ(h, 45.24999);
    }
    ++sites;
  }
  EXPECT_EQ(sites, 3);
}

}  // namespace
