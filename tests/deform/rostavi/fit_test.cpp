// rostavi's fit: two rigid plates, v = w x r plus noise (and one outlier),
// against numpy's weighted least squares on the same file values; the poles
// and their sigmas against numpy's numerical first-order propagation; the
// robust refit against a numpy run of the same reweighting.
// (Reference values: fixtures/make_rostavi_fixtures.py.)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "deform/rostavi/rostavi.hpp"
#include "lib/mapfile.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::slurp;

std::string fixture(const std::string& name) {
  return slurp(testsupport::test_dir() / "deform/rostavi/fixtures" / name);
}

struct Fitted {
  rostavi::FitData d;
  rostavi::Solution ls, rob;
  bool have_robust = false;
  bool ok = false;
  std::string out;
};

// Reads the velocities of `text` in `format` (with the fixture net file when
// `net`), the fixture plate file, and fits.
Fitted fit_text(const std::string& text, int format, bool net, bool robust) {
  rostavi::Sites s;
  if (net) {
    std::istringstream ns(fixture("net.apr"));
    rostavi::getsit(ns, "net.apr", s);
  }
  std::istringstream vs(text);
  rostavi::Velocities v;
  std::ostringstream log;
  if (format == 1)
    rostavi::rd_modef1(vs, "vel.map", net, s, v, log);
  else
    rostavi::rd_modef2(vs, "vel.map", net, s, v, log);
  std::istringstream ps(fixture("plates.lst"));
  rostavi::Plates p;
  rostavi::read_plates(ps, "plates.lst", s, v, p);
  Fitted r;
  r.d = rostavi::gather(s, v, p);
  std::ostringstream out;
  r.ok = rostavi::fit_plate(r.d, robust, out, log, r.ls, r.rob, r.have_robust);
  r.out = out.str();
  return r;
}

struct Expected {
  const char* what;
  int format;
  bool net;
  double chi2;
  std::array<double, 6> w;       // rad/yr, both plates
  std::array<double, 6> cov0;    // packed, plate 1
  std::array<double, 6> cov1;    // packed, plate 2
};

const Expected cases[] = {
    {"format 1, positions from the rows", 1, false, 268.737365804,
     {2.587780090578e-10, -3.296114366995e-09, -6.776999597853e-11, -1.618288283926e-09, 5.412766628722e-09,
      -1.108200297295e-08},
     {1.453246992880e-21, 2.255964711333e-21, 1.252790455190e-20, -1.923460217080e-21, -1.032716761802e-20,
      1.093176872686e-20},
     {2.383342842868e-19, 3.937797657148e-19, 6.586148368558e-19, -3.183924599343e-19, -5.305598110878e-19,
      4.305586378437e-19}},
    {"format 2, net file, full block", 2, true, 268.251419028,
     {2.794411742302e-10, -3.300396759527e-09, -1.059202675412e-10, -1.609100022845e-09, 5.387793800472e-09,
      -1.110779003245e-08},
     {2.423213402318e-21, 2.040450034524e-21, 1.257450643972e-20, -3.705083152813e-21, -9.930250441048e-21,
      1.420247987748e-20},
     {2.385147371622e-19, 3.932434990468e-19, 6.599784763782e-19, -3.189191396386e-19, -5.290748857650e-19,
      4.320676320783e-19}},
};

TEST(RostaviFit, AgainstWeightedLeastSquares) {
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.what);
    const Fitted r = fit_text(fixture(e.format == 1 ? "vel1.map" : "vel2.map"), e.format, e.net, false);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.have_robust);
    EXPECT_NEAR(r.ls.chi2, e.chi2, 1e-7 * e.chi2);
    EXPECT_NEAR(r.ls.scatter, std::sqrt(e.chi2 / (22 - 6)), 1e-7);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.ls.x[k], e.w[k], 1e-7 * std::abs(e.w[k]) + 1e-16) << k;
    for (int k = 0; k < 2; ++k) {
      const std::array<double, 6>& c = k == 0 ? e.cov0 : e.cov1;
      int m = 0;
      for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= j; ++i, ++m)
          EXPECT_NEAR(r.ls.cov[klib::packed_index(3 * k + i, 3 * k + j)], c[m], 1e-7 * std::abs(c[0]))
              << k << " " << i << " " << j;
    }
    EXPECT_EQ(r.out, klib::format("(2X,A23,2X,A6,F13.3,2X,A6,F9.4)", {"least squares solution:", "chi2 =", e.chi2,
                                                                       "nrms =", std::sqrt(e.chi2 / 16)}) +
                         "\n");
  }
}

TEST(RostaviFit, DiagonalFullBlockGivesTheChiSquareOfTheRows) {
  // The rows of vel1.map without their correlations, once as format 1 and
  // once as format 2 with a diagonal block holding (0.001 Se)^2, (0.001 Sn)^2
  // and (0.001 Su)^2: one chi-square, numpy's.
  std::string rows, block;
  int nrec = 0;
  std::istringstream in(fixture("vel1.map"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '*') continue;
    klib::MapRow m;
    ASSERT_TRUE(klib::read_map_row(line, m).ok());
    m.ren = 0.0;
    std::ostringstream os;
    klib::write_map_row(os, m);
    rows += os.str();
    const double var[3] = {std::pow(0.001 * m.se, 2), std::pow(0.001 * m.sn, 2), std::pow(0.001 * m.su, 2)};
    for (int c = 0; c < 3; ++c) {
      const int r = 3 * nrec + c + 1;
      for (int k = 1; k <= r; ++k) {
        block += klib::format("(1X,1PE15.8)", {k == r ? var[c] : 0.0});
        if (k % 6 == 0 || k == r) block += "\n";
      }
    }
    ++nrec;
  }
  const Fitted f1 = fit_text(rows, 1, false, false);
  const Fitted f2 = fit_text(rows + " Full\n" + block, 2, false, false);
  ASSERT_TRUE(f1.ok && f2.ok);
  EXPECT_NEAR(f1.ls.chi2, 262.091247469, 1e-6);
  EXPECT_NEAR(f2.ls.chi2, f1.ls.chi2, 1e-9 * f1.ls.chi2);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(f2.ls.x[k], f1.ls.x[k], 1e-9 * std::abs(f1.ls.x[k])) << k;
}

TEST(RostaviFit, PolesAndSigmas) {
  const Fitted r = fit_text(fixture("vel1.map"), 1, false, false);
  ASSERT_TRUE(r.ok);
  struct P {
    double lat, slat, lon, slon, corr, omega, somega;
  };
  const P want[2] = {{-1.1742556525490144, 1.8456700832238833, 274.48908467122806, 0.7500195772735215,
                      -0.6048529263554865, 3.3069515797235273e-09, 1.0812857082427302e-10},
                     {-62.987926445939536, 1.262122189808466, 106.64541199069714, 7.091681843285639,
                      -0.9834959801429201, 1.2438958535154549e-08, 8.737659134350093e-10}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::array<double, 3> w = {r.ls.x[3 * k], r.ls.x[3 * k + 1], r.ls.x[3 * k + 2]};
    std::array<double, 6> c{};
    int m = 0;
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= j; ++i) c[m++] = r.ls.cov[klib::packed_index(3 * k + i, 3 * k + j)];
    const rostavi::Pole p = rostavi::pole_of(w, c);
    EXPECT_NEAR(p.lat, want[k].lat, 1e-6);
    EXPECT_NEAR(p.slat, want[k].slat, 1e-6);
    EXPECT_NEAR(p.lon, want[k].lon, 1e-6);
    EXPECT_NEAR(p.slon, want[k].slon, 1e-6);
    EXPECT_NEAR(p.corr, want[k].corr, 1e-6);
    EXPECT_NEAR(p.omega, want[k].omega, 1e-7 * want[k].omega);
    EXPECT_NEAR(p.somega, want[k].somega, 1e-6 * want[k].somega);
  }

  // Longitudes from 0 to 360: a vector in the third quadrant of x, y.
  const rostavi::Pole q = rostavi::pole_of({-1e-9, -1e-9, 0.0}, {1e-20, 0.0, 1e-20, 0.0, 0.0, 1e-20});
  EXPECT_NEAR(q.lon, 225.0, 1e-12);
  EXPECT_NEAR(q.lat, 0.0, 1e-12);
}

TEST(RostaviFit, RobustRefitRejectsTheOutlier) {
  const Fitted r = fit_text(fixture("vel1.map"), 1, false, true);
  ASSERT_TRUE(r.ok && r.have_robust);
  EXPECT_EQ(r.rob.rejected, 2);
  EXPECT_NEAR(r.rob.chi2, 373.632849518, 1e-6);
  EXPECT_NEAR(r.rob.scatter, 5.166049, 1e-6);
  const double w[6] = {1.735926311793e-10, -3.712669413795e-09, -1.907953709240e-10,
                       -1.864872746244e-09, 4.991192831182e-09,  -1.071423104265e-08};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.rob.x[k], w[k], 1e-7 * std::abs(w[k])) << k;
  EXPECT_NEAR(r.rob.cov[klib::packed_index(1, 1)], 1.658830437307e-21, 1e-28);
  EXPECT_NEAR(r.rob.cov[klib::packed_index(6, 6)], 5.149044122313e-19, 1e-26);
  // The least-squares solution is kept beside it.
  EXPECT_NEAR(r.ls.chi2, 268.737365804, 1e-6);
  EXPECT_NE(r.out.find(klib::format("(2X,A20,5X,A6,F13.3,2X,A6,F9.4,2X,A5,I4)",
                                    {"robust fit solution:", "chi2 =", 373.632849518, "nrms =", 5.166049, "rej =", 2})),
            std::string::npos);
}

TEST(RostaviFit, SingularCovarianceFails) {
  // A site whose velocity has no variance: the weight matrix cannot be formed.
  std::string text = fixture("vel1.map");
  const std::size_t at = text.find("    0.531    0.408");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 18, "    0.000    0.408");
  testsupport::CoutCapture cap;
  std::ostringstream log;
  rostavi::Sites s;
  std::istringstream vs(text);
  rostavi::Velocities v;
  rostavi::rd_modef1(vs, "vel.map", false, s, v, log);
  std::istringstream ps(fixture("plates.lst"));
  rostavi::Plates p;
  rostavi::read_plates(ps, "plates.lst", s, v, p);
  const rostavi::FitData d = rostavi::gather(s, v, p);
  rostavi::Solution ls, rob;
  bool have = false;
  std::ostringstream out;
  EXPECT_FALSE(rostavi::fit_plate(d, false, out, log, ls, rob, have));
  EXPECT_NE(log.str().find(" error in fit_plate subroutine"), std::string::npos);
}

}  // namespace
