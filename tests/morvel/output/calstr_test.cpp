// calstr: the cells of each mode, their names and header lines, the weight
// matrix taken from the state covariance turned to east and north, the
// cumulative option, and the site lists that give no output.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/datum.hpp"
#include "lib/local3.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "morvel/output/strain.hpp"
#include "tests/morvel/output/result_world.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::HandParam;
using testsupport::ResultWorld;
constexpr double d2r = 0.017453292519943295;

// Sites (sorted names) around 34 N, 118 W; each has an X, Y, Z triple whose
// local covariance is L = [[4, 1.2, 0], [1.2, 9, 0], [0, 0, 25]] mm^2 (east,
// north correlated), held in the state as R' L R. The displacement of a site
// is a uniform gradient (ppm) on its offsets from 34 N, 118 W.
struct Net {
  std::vector<std::string> names = {"ALFA_GPS", "BRAV_GPS", "CHAR_GPS", "DELT_GPS", "ECHO_GPS", "FOXT_GPS"};
  std::vector<std::array<double, 3>> geo = {{34.0, -118.0, 10.0}, {34.3, -118.1, 20.0}, {34.1, -117.6, 30.0},
                                            {33.8, -117.9, 40.0}, {33.9, -118.4, 50.0}, {34.05, -118.05, 60.0}};
  ResultWorld w;
  double dt = 5.5;

  explicit Net(double gradient = 0.1, double vel = 0.0) {
    std::vector<HandParam> pl;
    std::vector<double> apr;
    for (std::size_t i = 0; i < names.size(); ++i)
      for (int k = 1; k <= 3; ++k) {
        pl.push_back({names[i] + " " + std::string(1, static_cast<char>('W' + k)), k});
        apr.push_back(5.0 * k + static_cast<double>(i));
      }
    w.set_sites(names, geo);
    w.set_params(pl, apr, {});
    w.ref_epoch = 2000.0;
    w.qob.name = {"first.qob", "second.qob"};
    const klib::M3 l{{{4e-6, 1.2e-6, 0.0}, {1.2e-6, 9e-6, 0.0}, {0.0, 0.0, 25e-6}}};  // m^2
    for (int s = 1; s <= static_cast<int>(names.size()); ++s) {
      const auto& g = klib::at1(geo, s);
      const double lat = g[0] * d2r, lon = g[1] * d2r;
      // Offsets (km) on a local plane, enough for a field the fit sees.
      const double x = (g[1] + 118.0) * 111.0 * std::cos(34.0 * d2r), y = (g[0] - 34.0) * 111.0;
      const double e = gradient * x, n = -0.5 * gradient * y;  // mm
      klib::V3 d{};
      klib::sph_ca(lat, lon, e / 1000.0, n / 1000.0, 0.0, d[0], d[1], d[2], 1);
      klib::M3 r{};  // rows east, north, up
      for (std::size_t c = 0; c < 3; ++c) {
        double u[3] = {0, 0, 0};
        u[c] = 1.0;
        double a = 0, b = 0, z = 0;
        klib::sph_ca(lat, lon, u[0], u[1], u[2], a, b, z, 2);
        r[0][c] = a;
        r[1][c] = b;
        r[2][c] = z;
      }
      klib::M3 rt{};
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) rt[i][j] = r[j][i];
      const klib::M3 p = klib::abct(rt, l, rt);
      for (int k = 1; k <= 3; ++k) {
        morvel::site_value(w.sites.vel_xyz, w.sites.room, k, s) = vel * k;
        const int q = 3 * (s - 1) + k;
        klib::at1(w.active.x, q) = klib::at1(w.params.apr, q) + dt * vel * k + d[static_cast<std::size_t>(k - 1)];
        for (int j = 1; j <= 3; ++j)
          w.cov(q, 3 * (s - 1) + j) = p[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(j - 1)];
      }
    }
  }

  struct Out {
    std::string strain, gamma, log;
  };
  Out run(const std::string& list, bool gamma = true) const {
    std::istringstream is(list);
    const std::string name = "strain.lst";
    std::ostringstream st, ga, log;
    morvel::StrainFiles f{is, name, st, gamma ? &ga : nullptr};
    testsupport::CoutCapture quiet;
    morvel::calstr(w.tables(), f, dt, 1, 2, 2005.5, log);
    return {st.str(), ga.str(), log.str()};
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l)) v.push_back(l);
  return v;
}

TEST(Calstr, NetworkLineEqualsTheFitWithTheLocalCovariance) {
  const Net net;
  const auto out = net.run("2 0\n5\nALFA_GPS BRAV_GPS CHAR_GPS\nDELT_GPS ECHO_GPS\n");
  const auto s = lines(out.strain), g = lines(out.gamma);
  ASSERT_EQ(s.size(), 5u) << out.strain;
  EXPECT_EQ(s[0], "* Strain estimated in whole network    5    1 2005.50000000");
  EXPECT_EQ(s[1], "* Combine   2 files starting from first.qob");
  EXPECT_EQ(s[2].substr(0, 30), "*     LAT       LON      EPS1 ");
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[0], "* Gamma estimated in whole network    5    1 2005.50000000");
  EXPECT_EQ(out.log, "  Calculating averaged strain over the network\n  Number of stations  =            5\n"
                     "  Number of polygons  =            1\n");

  // The same cell fitted directly with the local east-north covariance.
  std::vector<morvel::StrainSite> cell;
  std::vector<double> lat, lon;
  for (int s5 = 1; s5 <= 5; ++s5) {
    morvel::StrainSite ss;
    ASSERT_TRUE(morvel::strain_site(net.w.tables(), s5, ss));
    cell.push_back(ss);
    lat.push_back(ss.lat);
    lon.push_back(ss.lon);
  }
  double clat = 0, clon = 0;
  std::ostringstream log;
  morvel::centroid(lat, lon, clat, clon, 5, log);
  std::vector<double> w(klib::packed_size(10), 0.0);
  for (int i = 0; i < 5; ++i) {
    w[klib::packed_index(2 * i + 1, 2 * i + 1)] = 4.0;
    w[klib::packed_index(2 * i + 1, 2 * i + 2)] = 1.2;
    w[klib::packed_index(2 * i + 2, 2 * i + 2)] = 9.0;
  }
  const klib::StrainFit f = morvel::strain_cor(net.w.tables(), cell, w, net.dt, 2, clon, clat, log);
  ASSERT_EQ(f.error, 0);
  EXPECT_EQ(s[4], klib::format("(2(1X,F9.4),6(1X,1P,E9.2),2(1X,0P,F9.4),1X,A)",
                               {clat, clon, f.eps1, f.sig_eps1, f.eps2, f.sig_eps2, f.spin, f.sig_spin, f.theta,
                                f.sig_theta, "NETWORK"}));
  EXPECT_EQ(g[4], klib::format("(2(1X,F9.4),7(1X,1P,E9.2),1X,0P,F9.4,4(1X,1P,E9.2),1X,A)",
                               {clon, clat, f.gamma1, f.sig_gamma1, f.gamma2, f.sig_gamma2, f.cov_gamma12, f.gmax,
                                f.sig_gmax, f.psi, f.sig_psi, f.cov_gmax_psi, f.dilatation, f.sig_dilatation,
                                "NETWORK"}));
  // The field: e = 0.1 x, n = -0.05 y: principal strains 0.1 and -0.05 ppm.
  EXPECT_NEAR(f.eps1, 0.1e-6, 2e-9);
  EXPECT_NEAR(f.eps2, -0.05e-6, 2e-9);
}

TEST(Calstr, CellsOfEachMode) {
  const Net net;
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> names;  // cell names, in order
    std::string title;
  };
  const Case cases[] = {
      {"triangles of a square-ish net, corners sorted",
       "1 0\n4\nDELT_GPS ALFA_GPS\nCHAR_GPS BRAV_GPS\n",
       {},
       "* Strain estimated in Delaunay triangles    4"},
      {"two sub-networks", "3 0\n2\n4\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS\n4\nBRAV_GPS CHAR_GPS DELT_GPS ECHO_GPS\n",
       {"SUBNET_01", "SUBNET_02"},
       "* Strain estimated in subnetwork    8    2 2005.5000"},
      {"grid: one node with 3 sites, one with 2",
       "4 0\n2 1 -118.0 0.25 34.0 1.0 25.0\n6\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS ECHO_GPS FOXT_GPS\n",
       {"grid_00001_sit_0003 "},
       "* Strain estimated in grid     6     1 2005.50000000"},
  };
  for (const Case& c : cases) {
    const auto out = net.run(c.list);
    const auto s = lines(out.strain);
    ASSERT_GE(s.size(), 4u) << c.what << out.log;
    EXPECT_EQ(s[0].substr(0, c.title.size()), c.title) << c.what;
    if (c.names.empty()) {
      // Every triangle's name is its corners in ascending order.
      ASSERT_GE(s.size(), 6u) << c.what;
      for (std::size_t k = 4; k < s.size(); ++k) {
        const std::string n = s[k].substr(s[k].size() - 27);
        EXPECT_EQ(n.size(), 27u);
        EXPECT_LT(n.substr(0, 8), n.substr(9, 8)) << n;
        EXPECT_LT(n.substr(9, 8), n.substr(18, 8)) << n;
        EXPECT_EQ(n[26], ' ');
      }
      continue;
    }
    ASSERT_EQ(s.size(), 4 + c.names.size()) << c.what << out.strain;
    for (std::size_t k = 0; k < c.names.size(); ++k)
      EXPECT_EQ(s[4 + k].substr(s[4 + k].size() - c.names[k].size()), c.names[k]) << c.what;
  }
}

TEST(Calstr, ListsThatGiveNoOutput) {
  const Net net;
  const char* lists[] = {
      "2 0\n3\nALFA_GPS BRAV_GPS NOPE_GPS\n",  // two known sites
      "5 0\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n",  // no such mode
      "2 0\n2\nALFA_GPS BRAV_GPS\n",           // fewer than 3 listed
      "4 0\n0 3 -118.0 0.5 34.0 1.0 40.0\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n",  // no grid nodes
      "3 0\n2\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n2\nALFA_GPS BRAV_GPS\n",      // a sub-network list of 2
  };
  for (const char* l : lists) {
    const auto out = net.run(l);
    EXPECT_EQ(out.strain, "") << l;
    EXPECT_EQ(out.gamma, "") << l;
  }
  // The screen line, and the warning line that names the list's line.
  EXPECT_EQ(net.run(lists[0]).log,
            "  CALSTR name mismatch:NOPE_GPS\n"
            " warning reading strain.lst at line 3: a strain site list names no site of the site list: 'NOPE_GPS'\n");
  // A name given again (its line doubled, where the count reads on to the
  // next line) adds nothing: the site is taken once, and the name named.
  const auto doubled = net.run("2 0\n4\nALFA_GPS BRAV_GPS NOPE_GPS\nALFA_GPS BRAV_GPS NOPE_GPS\n");
  EXPECT_EQ(doubled.strain, "");
  EXPECT_NE(doubled.log.find(" warning reading strain.lst at line 4: the site is listed twice, first at line 3: "
                             "'ALFA_GPS'"),
            std::string::npos)
      << doubled.log;
}

// Lines of the list that do not hold what their form holds stop the run
// naming the list and the line: a number line a value short (it would take
// the next line's number) or a word long, and a list whose lines end before
// the names its count announces (a name deleted, behind a comment word, or
// glued to the one before it).
TEST(Calstr, ListLinesThatDoNotReadStop) {
  const Net net;
  struct Case {
    const char* list;
    const char* message;
  };
  const Case cases[] = {
      {"10\n5\nALFA_GPS BRAV_GPS CHAR_GPS\n",
       " error reading strain.lst at line 1: the mode line holds 1 word where its form holds 2: word 2, a value "
       "it reads, is missing"},
      {"2 0 1\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n",
       " error reading strain.lst at line 1: the mode line holds 3 words where its form holds 2"},
      {"4 0\n2 1 -118.0 0.25 34.0 1.0\n6\nALFA_GPS BRAV_GPS CHAR_GPS\n",
       " error reading strain.lst at line 2: the grid line holds 6 words where its form holds 7"},
      {"2 0\n5 sites\nALFA_GPS BRAV_GPS CHAR_GPS\n",
       " error reading strain.lst at line 2: a site count line holds 2 words where its form holds 1"},
      {"2 0\n5\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS\n",
       " error reading strain.lst at line 3: the file ends after 4 of the 5 site names its count announces"},
      {"2 0\n5\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS #x ECHO_GPS\n",
       " error reading strain.lst at line 3: the file ends after 4 of the 5 site names its count announces"},
      {"2 0\n5\nALFA_GPS BRAV_GPS\nCHAR_GPSDELT_GPS ECHO_GPS\n",
       " error reading strain.lst at line 4: the file ends after 4 of the 5 site names its count announces"},
      {"3 0\n2\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n3\nALFA_GPS BRAV_GPS\n",
       " error reading strain.lst at line 6: the file ends after 2 of the 3 site names its count announces"},
  };
  for (const Case& c : cases) {
    const std::string msg = testsupport::stop_message([&] { net.run(c.list); });
    EXPECT_EQ(msg.rfind(c.message, 0), 0u) << c.list << "\n" << msg;
  }
  // A count met with names that are not found (the sub-network lists count
  // them without a word) reads to its end.
  EXPECT_EQ(net.run("3 0\n1\n3\nALFA_GPS BRAV_GPS NOPE_GPS\n").log, "");
  // A line of names is read whole, however long: the names past column
  // 128 read as those before it.
  const std::string wide = "ALFA_GPS" + std::string(60, ' ') + "BRAV_GPS" + std::string(60, ' ') + "CHAR_GPS";
  const std::string narrow = net.run("2 0\n3\nALFA_GPS BRAV_GPS CHAR_GPS\n").strain;
  EXPECT_NE(narrow, "");
  EXPECT_EQ(net.run("2 0\n3\n" + wide + "\n").strain, narrow);
}

TEST(Calstr, ResidualAndCumulativeStrain) {
  // No displacement beyond the apriori velocity (uniform in X, Y, Z): the
  // residual strain is zero; the cumulative strain (option 16) sees the
  // motion since the reference epoch, which is uniform too: zero strain,
  // but its offsets are not zero.
  const Net net(0.0, 0.02);
  const auto res = lines(net.run("2 0\n4\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS\n").strain);
  const auto cum = lines(net.run("2 16\n4\nALFA_GPS BRAV_GPS CHAR_GPS DELT_GPS\n").strain);
  ASSERT_EQ(res.size(), 5u);
  ASSERT_EQ(cum.size(), 5u);
  std::istringstream a(res[4]), b(cum[4]);
  double v[8], u[8];
  for (double& x : v) a >> x;
  for (double& x : u) b >> x;
  for (int k = 2; k < 8; k += 2) EXPECT_LT(std::abs(v[k]), 1e-12) << res[4];
  // Over 100 km a uniform X, Y, Z motion of 0.11 m differs between the
  // sites' local axes by about 0.11 m x 1.6e-2 rad: a strain of order 1e-8.
  EXPECT_GT(std::abs(u[2]) + std::abs(u[4]) + std::abs(u[6]), 1e-10) << cum[4];
}

}  // namespace
