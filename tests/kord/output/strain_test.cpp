// Strain rates: the fit of one polygon against the numpy oracle
// (tests/kord/data/strain_cases.txt, made by tests/kord/tools/
// gen_strain_cases.py from GeodSolve offsets), and calstr's polygons, names,
// records and log lines on small hand-made networks.
#include "kord/output/strain.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "lib/strainfit.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using klib::at1;
// Degrees to radians. Net multiplies by it to fill the coordinate tables, and the separate-mode
// test divides by it to get degrees back for fit_strain.
constexpr double d2r = 0.017453292519943295;

// ------------------------------------------------------------ the oracle

std::string site_name(int k) {
  // site_name(101) gives "S101_GPS". The site lists below also write the bare "S101", which calstr
  // accepts for the same site.
  std::string s(1, 'S');
  s += std::to_string(k);
  s += "_GPS";
  return s;
}

// One case of the oracle file. With m sites, lat and lon hold m values, obs holds 2m values as ve,
// vn site by site, and cov holds the packed triangle of the 2m by 2m covariance. expect holds 19
// results and covx the 21 packed values of the 6 by 6 parameter covariance.
struct OracleCase {
  std::string name;
  int m = 0;
  bool at_node = false, robust = false;
  double node_lon = 0, node_lat = 0;
  std::vector<double> lat, lon, obs, cov, expect, covx;
};

// Takes what is left of the line after its leading word has been read. Reading ends at the first
// token that is not a number, so a damaged line gives a short vector, which the size checks in the
// tests are there to notice.
std::vector<double> numbers(std::istringstream& is) {
  std::vector<double> v;
  double d = 0;
  while (is >> d) v.push_back(d);
  return v;
}

// Parses the file as blocks: a "case" line, its m site lines, then the cov, expect and covx lines.
// Those last three fill the most recently read case, so they must follow their case line.
std::vector<OracleCase> oracle_cases() {
  std::ifstream in(testsupport::test_dir().string() + "/kord/data/strain_cases.txt");
  // ASSERT_TRUE cannot be used here, because it returns without a value. With no file the loop
  // reads nothing and the result is empty, which the count of 6 in the first test then rejects.
  EXPECT_TRUE(in) << "strain_cases.txt";
  std::vector<OracleCase> cases;
  std::string line, word;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    is >> word;
    if (word == "case") {
      OracleCase c;
      int node = 0, robust = 0;
      is >> c.name >> c.m >> node >> c.node_lon >> c.node_lat >> robust;
      c.at_node = node != 0;
      c.robust = robust != 0;
      // The index is tested before getline, so the loop stops after exactly m lines and does not
      // swallow the cov line that comes next.
      for (int i = 0; i < c.m && std::getline(in, line); ++i) {
        std::istringstream cs(line);
        double la = 0, lo = 0, ve = 0, vn = 0;
        cs >> la >> lo >> ve >> vn;
        c.lat.push_back(la);
        c.lon.push_back(lo);
        // East then north for each site: two sites give ve1, vn1, ve2, vn2. The rows of cov must
        // follow the same order.
        c.obs.insert(c.obs.end(), {ve, vn});
      }
      cases.push_back(c);
    } else if (word == "cov") {
      cases.back().cov = numbers(is);
    } else if (word == "expect") {
      cases.back().expect = numbers(is);
    } else if (word == "covx") {
      cases.back().covx = numbers(is);
    }
  }
  return cases;
}

// Runs fit_strain on one case with made-up names S100_GPS, S101_GPS and so on. The names matter
// only for the log text, which is handed back when the caller asks for it.
kord::StrainFit fit_case(const OracleCase& c, std::string* log_text = nullptr) {
  std::vector<std::string> names;
  for (int i = 0; i < c.m; ++i) names.push_back(site_name(100 + i));
  // The fit gets its own copy, so the case stays as read whatever the fit does to the matrix.
  std::vector<double> cov = c.cov;
  std::ostringstream log;
  auto f = kord::fit_strain(c.lat, c.lon, names, c.obs, cov, c.robust, c.at_node, c.node_lon, c.node_lat, log);
  if (log_text) *log_text = log.str();
  return f;
}

// A principal axis at theta is the same axis at theta + 180, so the difference is folded into -90
// to 90. For a = 134 and b = -44, fmod gives 178 and the result is -2. fmod keeps the sign of a -
// b, so both corrections are needed.
double angle_diff(double a, double b) {  // modulo 180 degrees
  double d = std::fmod(a - b, 180.0);
  if (d > 90.0) d -= 180.0;
  if (d < -90.0) d += 180.0;
  return d;
}

TEST(StrainFit, UniformFieldsAgreeWithNumpy) {
  const auto cases = oracle_cases();
  ASSERT_EQ(cases.size(), 6u);
  for (const auto& c : cases) {
    // A packed triangle of order 2m: 3 sites give 6 * 7 / 2 = 21 values. This is checked before
    // the fit, which would otherwise work on a matrix of the wrong size.
    ASSERT_EQ(static_cast<int>(c.cov.size()), (2 * c.m) * (2 * c.m + 1) / 2) << c.name;
    ASSERT_EQ(c.expect.size(), 19u) << c.name;
    std::string log;
    const kord::StrainFit f = fit_case(c, &log);
    ASSERT_EQ(f.error, 0) << c.name;
    EXPECT_EQ(log, "") << c.name;
    const auto& e = c.expect;
    // The first two parameters are allowed 1e-8, the four gradient terms 1e-9.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(f.x[k], e[k], 1e-9 * (k < 2 ? 10.0 : 1.0)) << c.name << " x" << k;
    // One absolute tolerance, scaled by the first variance, serves all 21 values. A relative test
    // would fail on covariances that are nearly zero.
    for (int k = 0; k < 21; ++k) EXPECT_NEAR(f.cov[k], c.covx[k], 1e-7 * std::abs(c.covx[0])) << c.name << " cov" << k;
    // The scale is chosen for each quantity by the caller. The 1e-15 keeps the test passable when
    // the scale itself is zero.
    auto rel = [](double got, double want, double scale) { return std::abs(got - want) <= 1e-6 * scale + 1e-15; };
    // Both principal strains are judged against their joint size, so one near zero is not held to
    // a tolerance of its own tiny magnitude. The 1e-3 serves the case where both vanish. The
    // oracle's strains and spin are in 1e-6 units, hence the factors 1e6 below.
    const double eps_scale = std::abs(e[6]) + std::abs(e[8]) + 1e-3;
    EXPECT_TRUE(rel(f.eps1 * 1e6, e[6], eps_scale)) << c.name << " " << f.eps1 * 1e6 << " " << e[6];
    EXPECT_TRUE(rel(f.eps2 * 1e6, e[8], eps_scale)) << c.name << " " << f.eps2 * 1e6 << " " << e[8];
    EXPECT_TRUE(rel(f.spin * 1e6, e[12], 1.0)) << c.name;
    EXPECT_TRUE(rel(f.sig_spin * 1e6, e[13], e[13])) << c.name;
    EXPECT_TRUE(rel(f.gamma1, e[14], 1.0)) << c.name;
    EXPECT_TRUE(rel(f.sig_gamma1, e[15], e[15])) << c.name;
    EXPECT_TRUE(rel(f.gamma2, e[16], 1.0)) << c.name;
    EXPECT_TRUE(rel(f.sig_gamma2, e[17], e[17])) << c.name;
    EXPECT_NEAR(f.chi2, e[18], 1e-8 * (1.0 + e[18])) << c.name;
    if (c.name == "rotation") {
      // A rigid rotation: no strain, only spin (clockwise positive: minus
      // the counterclockwise rate 0.07).
      EXPECT_NEAR(f.eps1, 0.0, 1e-18);
      EXPECT_NEAR(f.eps2, 0.0, 1e-18);
      EXPECT_NEAR(f.spin, -0.07e-6, 1e-17);
      // With equal principal strains every direction is principal, so theta and the sigmas that
      // depend on it have no definite value to compare.
      continue;
    }
    EXPECT_TRUE(rel(f.sig_eps1 * 1e6, e[7], e[7])) << c.name;
    EXPECT_TRUE(rel(f.sig_eps2 * 1e6, e[9], e[9])) << c.name;
    EXPECT_NEAR(angle_diff(f.theta, e[10]), 0.0, 1e-7) << c.name << " " << f.theta << " " << e[10];
    EXPECT_NEAR(f.sig_theta, e[11], 1e-5 * e[11]) << c.name;
    // angle_diff hides multiples of 180 degrees, so the range that theta is reported in needs its
    // own check.
    EXPECT_GT(f.theta, -45.0) << c.name;
    EXPECT_LT(f.theta, 135.0) << c.name;
  }
}

TEST(StrainFit, ThreeCornersFitExactlyAndFiveRecoverTheGradient) {
  // The uniform fields' gradient is L = (0.12, -0.05, 0.03, -0.08) 1e-6/yr.
  const auto cases = oracle_cases();
  for (const auto& c : cases) {
    if (c.name != "three" && c.name != "five" && c.name != "twelve") continue;
    const kord::StrainFit f = fit_case(c);
    // Velocities in mm/yr over distances in km give a gradient in 1e-6/yr, so x[2] to x[5] compare
    // directly with the four numbers of L.
    EXPECT_NEAR(f.x[2], 0.12, 1e-12) << c.name;
    EXPECT_NEAR(f.x[3], -0.05, 1e-12) << c.name;
    EXPECT_NEAR(f.x[4], 0.03, 1e-12) << c.name;
    EXPECT_NEAR(f.x[5], -0.08, 1e-12) << c.name;
    if (c.name == "three") {
      // Three sites give 6 observations for 6 parameters, so no freedom is left. The chi-square
      // must be exactly zero here, not merely a small rounding residue.
      EXPECT_EQ(f.chi2, 0.0);
    }
  }
}

TEST(StrainFit, RobustRefitRejectsTheOutlier) {
  const auto cases = oracle_cases();
  // These point into the local vector cases, which must stay alive and unchanged until both fits
  // are done.
  const OracleCase* robust = nullptr;
  const OracleCase* plain = nullptr;
  for (const auto& c : cases) {
    if (c.name == "robust") robust = &c;
    if (c.name == "least-squares") plain = &c;
  }
  ASSERT_TRUE(robust && plain);
  const kord::StrainFit r = fit_case(*robust), p = fit_case(*plain);
  // The refit lands nearer the true gradient than the plain fit, and the
  // reported chi-square stays that of the plain fit.
  EXPECT_LT(std::abs(r.x[4] - 0.03), std::abs(p.x[4] - 0.03));
  EXPECT_NEAR(r.chi2, p.chi2, 1e-9 * p.chi2);
}

TEST(StrainFit, NoStrainGivesThetaZeroWithoutFault) {
  // A field without gradient: R = 0, every direction is principal.
  const std::vector<double> lat{34.0, 34.5, 34.1, 34.3}, lon{-118.4, -118.0, -117.7, -118.2};
  const std::vector<std::string> names{"A", "B", "C", "D"};
  const std::vector<double> obs(8, 0.0);
  std::vector<double> cov(klib::packed_size(8), 0.0);
  // packed_index counts rows and columns from 1, so this sets the unit diagonal of the 8 by 8
  // matrix for 4 sites.
  for (int i = 1; i <= 8; ++i) cov[klib::packed_index(i, i)] = 1.0;
  std::ostringstream log;
  const auto f = kord::fit_strain(lat, lon, names, obs, cov, true, false, 0, 0, log);
  ASSERT_EQ(f.error, 0);
  EXPECT_EQ(f.theta, 0.0);
  EXPECT_EQ(f.eps1, 0.0);
  EXPECT_EQ(f.eps2, 0.0);
  // The direction's derivatives divide by R, so a fit that did not treat R = 0 apart would give
  // infinities or NaN here.
  for (double v : {f.sig_eps1, f.sig_eps2, f.sig_theta, f.sig_spin, f.sig_gamma1, f.sig_gamma2})
    EXPECT_TRUE(std::isfinite(v));
  // Rules out a shortcut that reports zero sigmas: the observations still have unit variance
  // although the strain is zero.
  EXPECT_GT(f.sig_eps1, 0.0);
}

TEST(StrainFit, SingularCovarianceFails) {
  const std::vector<double> lat{34.0, 34.5, 34.1}, lon{-118.4, -118.0, -117.7};
  const std::vector<std::string> names{"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"};
  const std::vector<double> obs{1, 2, 3, 4, 5, 6};
  std::vector<double> cov(klib::packed_size(6), 0.0);  // all zero
  std::ostringstream log;
  const auto f = kord::fit_strain(lat, lon, names, obs, cov, false, false, 0, 0, log);
  // A matrix that cannot be inverted is reported through the error field and a log line naming the
  // corners, not by a stop.
  EXPECT_EQ(f.error, 1);
  EXPECT_NE(log.str().find("  error in subnet: -AAAA_GPS-BBBB_GPS-CCCC_GPS\n"), std::string::npos) << log.str();
}

// ------------------------------------------------------------ calstr

// A network of listed sites (latitude, longitude in degrees), every one
// effective with all six parameters estimated, velocities from the uniform
// field v = (3, -2) + L (x, y) mm/yr with x, y approximated on a sphere (the
// fit's input only), and a diagonal velocity covariance of 1 mm^2/yr^2.
struct Net {
  // The tests may change these tables after construction, for instance to clear a parameter slot,
  // and may call calstr several times on the same network.
  std::unique_ptr<kord::Run> run;
  explicit Net(const std::vector<std::array<double, 2>>& sites, std::vector<std::string> names = {}) {
    if (names.empty())
      for (std::size_t i = 0; i < sites.size(); ++i) names.push_back(site_name(101 + static_cast<int>(i)));
    run = kordtest::make_run(names);
    kord::Run& r = *run;
    const int n = static_cast<int>(sites.size());
    r.live.n_eff = n;
    for (int s = 1; s <= n; ++s) {
      at1(r.coord.lat, s) = sites[s - 1][0] * d2r;
      at1(r.coord.lon, s) = sites[s - 1][1] * d2r;
      at1(r.live.eff_site, s) = s;
      r.live.eff(s) = s;
      // Slots run through the sites in blocks of six: component 1 of site 2 gets slot 7. A slot of
      // 0 means the parameter is not estimated, which some tests set on purpose.
      for (int c = 1; c <= 6; ++c) r.live.site_slot(s, c) = 6 * (s - 1) + c;
      // Kilometres from (34, -118), with about 111 km to a degree of latitude and 92 km to a
      // degree of longitude at that latitude. A site at (34.5, -118.0) has x = 0, y = 55.5, so ve
      // = 3 - 2.775 = 0.225 mm/yr, stored as 0.000225 m/yr.
      const double x = (sites[s - 1][1] + 118.0) * 92.0, y = (sites[s - 1][0] - 34.0) * 111.0;
      at1(r.vfield.ve, s) = (3.0 + 0.12 * x - 0.05 * y) / 1000.0;
      at1(r.vfield.vn, s) = (-2.0 + 0.03 * x - 0.08 * y) / 1000.0;
    }
    r.live.n_live = 6 * n;
    // This matrix has three rows per site, unlike the six slots per site of the state. 1e-6 m^2 is
    // 1 mm^2.
    for (int d = 1; d <= 3 * n; ++d) r.sltn.cov[klib::packed_index(d, d)] = 1e-6;
    r.iomod(kord::io::strain) = 1;
  }
  struct Out {
    std::string strain, gamma, log, notes;
    // Starts at a value that no test list gives, so a mode of 0 in the result was really set by
    // calstr.
    int mode = -1;
  };
  // Runs calstr on the list text with fresh streams, so each call's output stands alone. With
  // gamma false a null pointer is passed in place of the second output, and Out::gamma stays
  // empty.
  Out calstr(const std::string& list, bool gamma = true, int pass = 1, double epoch = 2006.5) {
    std::istringstream in(list);
    const std::string name = "strain.lst";
    std::ostringstream st, ga, log, notes;
    kord::StrainFiles f{in, name, st, gamma ? &ga : nullptr, &notes};
    Out o;
    kord::calstr(kord::strain_tables(*run), f, o.mode, pass, epoch, log);
    o.strain = st.str();
    o.gamma = ga.str();
    o.log = log.str();
    o.notes = notes.str();
    return o;
  }
};

// A final newline adds no empty last element, so the size is the number of lines written and empty
// text gives zero.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

const std::vector<std::array<double, 2>> five_sites{
    {34.0, -118.4}, {34.5, -118.0}, {34.1, -117.7}, {33.7, -118.1}, {34.3, -118.3}};

TEST(Calstr, TrianglesCarryTheirSortedCodes) {
  // Three sites listed out of order, plus an unknown name: one triangle,
  // named by the sorted codes; the mismatch lowers the expected count.
  Net net({{34.0, -118.4}, {34.5, -118.0}, {34.1, -117.7}}, {"ZETA_GPS", "ALFA_GPS", "MIKE_GPS"});
  // Mode 1, then a count of 4 that includes the unknown name, then the names spread over two
  // lines. "ZETA" without its suffix must match ZETA_GPS.
  const auto o = net.calstr("1\n4\nMIKE_GPS NOPE_GPS\nZETA ALFA_GPS\n");
  EXPECT_EQ(o.mode, 1);
  EXPECT_EQ(o.notes, " warning reading strain.lst at line 3: a strain site word names no site of the input list; it "
                     "is passed over: 'NOPE_GPS'\n");
  EXPECT_EQ(o.log,
            "  CALSTR name mismatch:NOPE_GPS\n"
            "  Calculating strain rate over Delaunay triangles\n"
            "  Number of stations  =            3\n"
            "  Number of polygons  =            1\n");
  const auto s = lines(o.strain);
  // One title, two column header lines and one record.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], "* Strain rates estimated in Delaunay triangles");
  EXPECT_EQ(s[1].substr(0, 40), "      LAT       LON      EPS1   EPS1SIG ");
  EXPECT_EQ(s[2].substr(0, 30), "    (deg)     (deg)    (1/yr) ");
  EXPECT_EQ(s[3].substr(s[3].size() - 15), "ALFA-MIKE-ZETA ");
  // The record position is the corners' centroid.
  std::vector<double> la{34.0, 34.5, 34.1}, lo{-118.4, -118.0, -117.7};
  double clat = 0, clon = 0;
  std::ostringstream ignore;
  klib::centroid(la, lo, clat, clon, 3, ignore);
  char pos[32];
  std::snprintf(pos, sizeof pos, " %9.4f %9.4f", clat, clon);
  EXPECT_EQ(s[3].substr(0, 20), pos);
  const auto g = lines(o.gamma);
  ASSERT_EQ(g.size(), 8u);
  EXPECT_EQ(g[0].substr(0, 20), "      LON       LAT ");
  std::snprintf(pos, sizeof pos, " %9.4f %9.4f", clon, clat);
  EXPECT_EQ(g[2].substr(0, 20), pos);
  // Each further covariance row is one value of 10 characters longer, so the four rows run from 70
  // to 100 characters.
  EXPECT_EQ(g[3].size(), 70u);  // one covariance value, then 2, 3, 4
  EXPECT_EQ(g[6].size(), 100u);
  // 2 * 3 observations less 6 parameters leave no freedom.
  EXPECT_EQ(g[7], "    chi-2: 0.0000E+00     # of freedom:    0");
}

TEST(Calstr, WholeNetworkAndItsFreedom) {
  Net net(five_sites);
  const auto o = net.calstr("2\n5\nS101_GPS S102_GPS\nS103_GPS S104_GPS S105_GPS\n", false);
  const auto s = lines(o.strain);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], "* Strain rates estimated in whole network");
  EXPECT_EQ(s[3].substr(s[3].size() - 11), "NETWORK_AVE");
  EXPECT_EQ(o.gamma, "");
  EXPECT_NE(o.log.find("  Calculating averaged strain rate over the network\n"), std::string::npos);
}

TEST(Calstr, GridNodeNeedsThreeSites) {
  // Node (34, -118) has three sites within 30 km, node (34, -117) two.
  Net net({{34.1, -118.0}, {33.9, -118.1}, {34.0, -117.85}, {34.1, -117.0}, {33.95, -116.9}});
  // Mode 4 adds a grid line: 2 by 1 nodes, longitude from -118 in steps of 1, latitude from 34 in
  // steps of 0.5, radius 30 km. The first three sites lie about 14 km or less from the first node.
  const auto o = net.calstr("4\n2 1 -118.0 1.0 34.0 0.5 30.0\n5\nS101 S102 S103 S104 S105\n");
  const auto s = lines(o.strain);
  ASSERT_EQ(s.size(), 4u) << o.strain;
  EXPECT_EQ(s[0], "* Strain rates estimated in grid");
  EXPECT_EQ(s[3].substr(0, 20), "   34.0000 -118.0000");
  EXPECT_EQ(s[3].substr(s[3].size() - 15), "S101-S102-S103-");
  EXPECT_NE(o.log.find("  Number of polygons  =            1\n"), std::string::npos);
}

TEST(Calstr, SubNetworks) {
  // In the third case the count of 3 is met by the names, but NONE matches no site. Only that
  // sub-network is dropped, while in the second case a count of 2 also costs the complete
  // sub-network before it.
  struct Case {
    const char* what;
    const char* list;
    std::size_t records;  // strain records
    const char* log_part;
  };
  const Case cases[] = {
      {"two complete", "3\n2\n3\nS101 S102 S103\n3\nS103 S104\nS105\n", 2, "  Number of polygons  =            2\n"},
      {"second of two stations ends everything", "3\n2\n3\nS101 S102 S103\n2\nS104 S105\n", 0, ""},
      {"short sub-network discarded", "3\n2\n3\nS101 S102 NONE\n3\nS103 S104 S105\n", 1,
       "  subnet           1  has only            2  effective sites. It is discarded for strain.\n"},
  };
  for (const auto& c : cases) {
    Net net(five_sites);
    const auto o = net.calstr(c.list);
    const auto s = lines(o.strain);
    if (c.records == 0) {
      // The count below 3 ends the reading: the lines it leaves are named.
      EXPECT_EQ(o.strain, "") << c.what;
      EXPECT_EQ(o.log,
                " warning reading strain.lst at line 5: the count of the sub-network's sites is below 3: no strain "
                "is computed, and the 1 line after it that holds words is not read: '2'\n")
          << c.what;
      EXPECT_EQ(o.notes, o.log) << c.what;
      continue;
    }
    // The title and two header lines come before the records.
    ASSERT_EQ(s.size(), 3 + c.records) << c.what << "\n" << o.strain;
    EXPECT_EQ(s[0], "* Strain rates estimated in subnetwork") << c.what;
    EXPECT_NE(o.log.find(c.log_part), std::string::npos) << c.what << "\n" << o.log;
  }
  Net net(five_sites);
  const auto o = net.calstr("3\n1\n4\nS101 S102 S103 S104\n");
  EXPECT_EQ(lines(o.strain).back().substr(lines(o.strain).back().size() - 20), "S101-S102-S103-S104-");
}

TEST(Calstr, TooFewSitesAndNoMode) {
  Net net(five_sites);
  net.run->live.site_slot(3, 6) = 0;  // S103 has no vertical velocity: passed over
  // The announced count of 3 is valid, so the names are read. The shortage appears only when the
  // sites are matched, and it gets the station message, not the warning about the count.
  auto o = net.calstr("1\n3\nS101 S102 S103\n");
  EXPECT_EQ(o.strain, "");
  EXPECT_EQ(o.log, "  station number is not adequate for strain calculate,           2\n");
  o = net.calstr("0\n");
  EXPECT_EQ(o.mode, 0);
  EXPECT_EQ(o.strain + o.log, "");
  // A count below 3 computes nothing and reads no line after it: the lines
  // that hold words are named with the count's line. The mode's line
  // doubled (its 2 read as the count) so drops every site of the list.
  o = net.calstr("1\n2\nS101 S102\n");
  EXPECT_EQ(o.strain, "");
  EXPECT_EQ(o.log, " warning reading strain.lst at line 2: the count of sites is below 3: no strain is computed, and "
                   "the 1 line after it that holds words is not read: '2'\n");
  o = net.calstr("2\n2\n5\nS101 S102\nS103 S104\nS105\n");
  EXPECT_EQ(o.strain, "");
  EXPECT_EQ(o.notes, " warning reading strain.lst at line 2: the count of sites is below 3: no strain is computed, "
                     "and the 4 lines after it that hold words are not read: '2'\n");
  // Blank and comment lines hold no words, so nothing was lost and no warning is due.
  o = net.calstr("1\n2\n\n# none\n");
  EXPECT_EQ(o.strain + o.log + o.notes, "");
  o = net.calstr("1\n2\nS101 S102\n", true, 2);  // named at the first pass only
  EXPECT_EQ(o.strain + o.log + o.notes, "");
}

TEST(Calstr, ModeAboveFourWritesTheColumnHeadersOnly) {
  Net net(five_sites);
  // Mode 5 matches none of the polygon kinds: no title line and no polygons, yet the sites are
  // read and counted.
  const auto o = net.calstr("5\n3\nS101 S102 S103\n");
  EXPECT_EQ(o.mode, 5);
  EXPECT_EQ(lines(o.strain).size(), 2u);
  EXPECT_EQ(lines(o.gamma).size(), 2u);
  EXPECT_EQ(o.log, "  Number of stations  =            3\n  Number of polygons  =            0\n");
}

TEST(Calstr, PolygonTablesAreCheckedBeforeTheWrite) {
  // Every node of a large grid holds every site: the node table fills
  // first with 3 sites, the vertex list first with 40.
  struct Case {
    int sites, nlon, nlat;
    const char* stop;
  };
  // With 3 sites, 130 * 130 = 16900 nodes pass the limit of 16500 while using under 50000 vertex
  // entries. With 40 sites, 160 * 100 = 16000 nodes would fit, but 40 * 16000 = 640000 entries
  // pass 600000, reached after 15000 nodes.
  const Case cases[] = {
      {3, 130, 130, " table strain grid nodes is full: it holds at most 16500 nodes"},
      {40, 160, 100, " table strain vertex list is full: it holds at most 600000 entries"},
  };
  for (const auto& c : cases) {
    std::vector<std::array<double, 2>> sites;
    std::string names;
    for (int k = 0; k < c.sites; ++k) {
      sites.push_back({34.0 + 0.01 * k, -118.0 + 0.013 * (k % 7)});
      // Eight names to a line, so the long list also runs over several name lines.
      names += site_name(101 + k) + (k % 8 == 7 ? "\n" : " ");
    }
    Net net(sites);
    const std::string list = "4\n" + std::to_string(c.nlon) + " " + std::to_string(c.nlat) +
                             " -118.0 0.001 34.0 0.001 100000.0\n" + std::to_string(c.sites) + "\n" + names + "\n";
    const std::string msg = testsupport::stop_message([&] { net.calstr(list); });
    EXPECT_EQ(msg, c.stop);
  }
}

TEST(Calstr, UnreadableListStops) {
  Net net(five_sites);
  const std::string msg = testsupport::stop_message([&] { net.calstr("1\nthree\n"); });
  EXPECT_NE(msg.find("strain.lst at line 2"), std::string::npos) << msg;
}

// The name lines are read as words, and the names must come to the count
// the list announces: a tab joins two names into one that matches nothing,
// a comment or a line left out drops sites, and each would change the
// polygons without a word.
TEST(Calstr, NameLinesThatDoNotReadStop) {
  struct Case {
    const char* list;
    const char* stop;
  };
  // The case with the blank line shows that a count of 3 allows at most 3 name lines, blank ones
  // included: S101, the blank and S102 use them up, and S103 is not reached.
  const Case cases[] = {
      {"2\n5\nS101\tS102\nS103 S104 S105\n",
       " error reading strain.lst at line 3: a tab stands in column 5 among the words of a line of strain sites"},
      {"2\n5\n\tS101 S102\nS103 S104 S105\n",
       " error reading strain.lst at line 3: a tab stands in column 1 among the words of a line of strain sites"},
      {"2\n5\nS101 S102\n#x S103 S104 S105\n",
       " error reading strain.lst at line 4: a line of strain sites expected, the line is a comment"},
      {"2\n5\nS101 S102\nS103 S104\n",
       " error reading strain.lst at line 4: the file ends after 4 of the 5 site names its count announces"},
      {"2\n5\nS101 S102\nS103 S104 # S105\n",
       " error reading strain.lst at line 4: the file ends after 4 of the 5 site names its count announces"},
      {"1\n3\nS101\n\nS102\nS103\n",
       " error reading strain.lst at line 5: the 3 lines of site names hold 2 of the 3 site names its count "
       "announces"},
      // Sub-networks: one that ends early, and one that is not there.
      {"3\n3\n3\nS101 S102 S103\n4\nS103 S104\nS105\n",
       " error reading strain.lst at line 7: the file ends after 3 of the 4 site names its count announces"},
      {"3\n3\n3\nS101 S102 S103\n3\nS103 S104 S105\n",
       " error reading strain.lst at line 6: the file ends after 2 of the 3 sub-networks its count announces"},
  };
  for (const Case& c : cases) {
    Net net(five_sites);
    const std::string msg = testsupport::stop_message([&] { net.calstr(c.list); });
    // Only the beginning is compared, since the message may go on after the expected text.
    EXPECT_EQ(msg.substr(0, std::string(c.stop).size()), c.stop) << msg;
  }
  // A tab after a line's last name and a comment after the names read as
  // the list without them.
  Net net(five_sites);
  const auto plain = net.calstr("2\n5\nS101 S102\nS103 S104 S105\n");
  for (const char* list : {"2\n5\nS101 S102\t\nS103 S104 S105\n", "2\n5\nS101 S102 # north\nS103 S104 S105\n"}) {
    const auto o = net.calstr(list);
    EXPECT_EQ(o.strain, plain.strain) << list;
    EXPECT_EQ(o.log, plain.log) << list;
  }
}

TEST(Calstr, SeparateModeTurnsTheCovarianceToEastAndNorth) {
  // Positions of a separate-mode pass: the state holds X, Y, Z adjustments
  // R'(e, n, 0) of a uniform displacement field, and its covariance is
  // R' diag(1, 4, 9) R mm^2 at each site. The fit must see east and north
  // variances 1 and 4: the same result as the fit on the local values.
  Net net(five_sites);
  kord::Run& r = *net.run;
  r.iomod(kord::io::soluti) = 2;
  // One name per pass: the call below runs pass 2, so the header must show sub2.qob.
  r.subf.line = {"sub1.qob", "sub2.qob"};
  std::vector<double> lat, lon, obs, cov_local(klib::packed_size(10), 0.0);
  std::vector<std::string> names;
  for (int s = 1; s <= 5; ++s) {
    const double la = at1(r.coord.lat, s), lo = at1(r.coord.lon, s);
    const double e = 4.0 + 0.02 * s, n = -1.0 + 0.03 * s * s;  // mm
    double x = 0, y = 0, z = 0;
    // The last argument 1 turns local east, north, up into X, Y, Z. The state is in metres, while
    // e and n stay in mm for the direct fit.
    klib::sph_ca(la, lo, e / 1000.0, n / 1000.0, 0.0, x, y, z, 1);
    at1(r.snrm.x, 6 * (s - 1) + 1) = x;
    at1(r.snrm.x, 6 * (s - 1) + 2) = y;
    at1(r.snrm.x, 6 * (s - 1) + 3) = z;
    // Columns of R': the Cartesian images of east, north and up.
    double c[3][3];
    for (int k = 0; k < 3; ++k) {
      double u[3] = {0, 0, 0};
      u[k] = 1.0;
      // Feeding in one unit vector at a time fills column k, so c[i][k] is Cartesian component i
      // of local axis k.
      klib::sph_ca(la, lo, u[0], u[1], u[2], c[0][k], c[1][k], c[2][k], 1);
    }
    const double var[3] = {1e-6, 4e-6, 9e-6};
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) {
        double v = 0;
        // Element (i, j) of R' diag(var) R. Only j >= i is computed, because the packed matrix
        // keeps one triangle.
        for (int k = 0; k < 3; ++k) v += c[i][k] * var[k] * c[j][k];
        r.snrm.cov[klib::packed_index(6 * (s - 1) + 1 + i, 6 * (s - 1) + 1 + j)] = v;
      }
    lat.push_back(la / d2r);
    lon.push_back(lo / d2r);
    names.push_back(r.scode.name[s - 1]);
    obs.insert(obs.end(), {e, n});
    // The expected input of the fit in mm^2, with rows 2s - 1 for east and 2s for north. The up
    // variance of 9 has no place here, so any leak of it through a wrong rotation changes the
    // sigmas.
    cov_local[klib::packed_index(2 * s - 1, 2 * s - 1)] = 1.0;
    cov_local[klib::packed_index(2 * s, 2 * s)] = 4.0;
  }
  const auto o = net.calstr("2\n5\nS101 S102 S103 S104 S105\n", true, 2, 2007.25);
  std::ostringstream log;
  const auto f = kord::fit_strain(lat, lon, names, obs, cov_local, false, false, 0, 0, log);
  const auto s = lines(o.strain);
  // The title, file name and epoch lines, two column headers and the single record.
  ASSERT_EQ(s.size(), 6u) << o.strain;
  EXPECT_EQ(s[0], "* Strain estimated in whole network");
  EXPECT_EQ(s[1], "* file=sub2.qob");
  EXPECT_EQ(s[2], "* Reference epoch:  2007.2500");
  // Displacements give a plain strain, so the unit loses its "per year".
  EXPECT_EQ(s[4].substr(20, 10), "   ( 1  ) ");
  const std::string rec = klib::format("(6(1X,1P,E9.2),2(1X,0P,F9.4))",
                                       {f.eps1, f.sig_eps1, f.eps2, f.sig_eps2, f.spin, f.sig_spin, f.theta, f.sig_theta});
  // The first 20 characters hold the position. The rest is compared as printed text, so the two
  // fits must agree to the printed digits.
  EXPECT_EQ(s[5].substr(20, rec.size()), rec);
  const auto g = lines(o.gamma);
  ASSERT_GE(g.size(), 4u);
  EXPECT_EQ(g[0], "* Reference epoch:  2007.2500");
  EXPECT_EQ(g[2].substr(20, 10), "( 1e-6  ) ");
  EXPECT_NE(o.log.find("  Calculating averaged strain over the network\n"), std::string::npos);
}

TEST(Calstr, FixedCornerStops) {
  Net net(five_sites);
  // The vertical velocity slot stays set, so the site is not passed over as in
  // TooFewSitesAndNoMode. It enters the polygon and the missing position slot then stops the run.
  net.run->live.site_slot(2, 1) = 0;  // S102's X position is not estimated
  const std::string msg = testsupport::stop_message([&] { net.calstr("2\n3\nS101 S102 S103\n"); });
  EXPECT_EQ(msg, "calstr: fixed site!");
}

}  // namespace
