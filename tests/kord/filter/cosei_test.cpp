// The coseismic displacement constraint and the block link update, against
// numpy conditioning of the same state.
#include "kord/filter/cosei.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "tests/kord/obs_fixture.hpp"

namespace {

using klib::at1;

// P(i, j) = s (1 + 0.1 i)(1 + 0.1 j) 0.5^|i-j| (1 + 0.2 sin(i + j) off the
// diagonal), x(i) = 0.001 sin(1.3 i): the state of the numpy scripts.
void fill_state(kord::Run& r, int n, double s) {
  r.live.n_live = n;
  for (int j = 1; j <= n; ++j) {
    at1(r.snrm.x, j) = 0.001 * std::sin(1.3 * j);
    for (int i = 1; i <= j; ++i) {
      const double v = s * (1 + 0.1 * i) * (1 + 0.1 * j) * std::pow(0.5, j - i);
      r.snrm.cov[klib::packed_index(i, j)] = i == j ? v : v * (1 + 0.2 * std::sin(i + j));
    }
  }
  r.cstr_w.w.assign(klib::packed_size(n), 0.0);
}

int count_of(const std::string& text, const std::string& what) {
  int c = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++c;
  return c;
}

// Site 1 at 40 N 105 W; three earthquake entries of it (pseudo-sites 2-4):
// entry 1 mode 3 (jump, parameters 7-9), entry 2 mode 1, entry 3 mode 2
// (rate, parameters 10-12). The jump covariance of entry 1 is, in local
// east, north, up, diag(1e-6, 4e-6, 0).
struct CoseiFixture : obs_test::Fixture {
  std::ostringstream out, report;
  CoseiFixture() {
    auto& r = *run;
    r.live = kord::Live{};
    r.glbp.w[0] = 1;
    set_site(1, "AAAA0001", 40.0, -105.0, {0, 0, 0});
    for (int b = 1; b <= 3; ++b) {
      set_site(1 + b, "AAAA_Eq" + std::to_string(b), 40.0, -105.0, {0, 0, 0});
      obs_test::add_quake(r, 2004.0 + b, 1);
      r.live.eff(1 + b) = 1 + b;
    }
    r.live.eff(1) = 1;
    for (int c = 1; c <= 6; ++c) r.live.site_slot(1, c) = c;
    for (int c = 1; c <= 3; ++c) {
      r.live.site_slot(2, c) = 6 + c;
      r.live.site_slot(4, 3 + c) = 9 + c;
    }
    at1(r.quake2.mode, 1) = 3;
    at1(r.quake2.mode, 2) = 1;
    at1(r.quake2.mode, 3) = 2;
    at1(r.iom.cov, 1) = {1.0437228536212856e-06, 1.631759111665348e-07, 1.6089807910448534e-06,
                         5.097740044883577e-07,  1.9025024851283952e-06, 2.3472963553338605e-06};
    at1(r.iom.jump, 1) = {0.01, -0.02, 0.005};
    fill_state(r, 12, 1e-4);
  }
  kord::CoseiTables tables() {
    kord::CoseiTables t = kord::cosei_tables(*run, out);
    t.report = &report;
    return t;
  }
};

TEST(CstrCosei, ConstrainsTheJumpComponentsAgainstNumpy) {
  CoseiFixture f;
  kord::CoseiTables t = f.tables();
  double chi2 = 1.5;
  kord::cstr_cosei(t, chi2);
  const auto& x = f.run->snrm.x;
  // Batch conditioning of H x = 0 (H the local rows on 7-9) with variances
  // 1e-6, 4e-6 and 1e-12 (the zero variance raised).
  EXPECT_NEAR(at1(x, 7), 2.6664062121688464e-06, 1e-12);
  EXPECT_NEAR(at1(x, 8), -8.4082617311988933e-06, 1e-12);
  EXPECT_NEAR(at1(x, 9), -8.8566821557768639e-06, 1e-12);
  EXPECT_NEAR(at1(x, 1), 0.00095778251357925618, 1e-12);
  EXPECT_NEAR(chi2 - 1.5, 0.0055804450388662712, 1e-9);
  // Weights w r r' in the constraint matrix: 1e12 along the local up axis.
  const auto& w = f.run->cstr_w.w;
  EXPECT_NEAR(w[klib::packed_index(7, 7)], 39310700107.600502, 1e-3);
  EXPECT_NEAR(w[klib::packed_index(7, 8)], 146705798031.86078, 1e-3);
  EXPECT_NEAR(w[klib::packed_index(9, 9)], 413176057872.55695, 1e-3);
  // Modes 1 and 2 print their "ib,is:" line only.
  const std::string o = f.out.str();
  EXPECT_EQ(count_of(o, "ib,is:"), 3);
  EXPECT_EQ(count_of(o, "ib,id_sit:"), 3);
  EXPECT_EQ(count_of(o, " Constrain coseismic (site) chi2, dchi2: AAAA_Eq1"), 1) << o;
  EXPECT_NE(o.find("1.6030111369568195E-002   9.9999999999999998E-013"), std::string::npos) << o;  // local up jump, raised variance
  EXPECT_EQ(f.report.str().rfind(" Constrain coseismic disp:  AAAA_Eq1", 0), 0u) << f.report.str();
}

TEST(CstrCosei, TightVariancesEndAtTheListJump) {
  CoseiFixture f;
  at1(f.run->iom.cov, 1) = {1e-14, 0, 1e-14, 0, 0, 0};
  kord::CoseiTables t = f.tables();
  double chi2 = 0.0;
  kord::cstr_cosei(t, chi2);
  // The state holds the jump less the list value: the total is the list jump.
  for (int c = 1; c <= 3; ++c) EXPECT_NEAR(at1(f.run->snrm.x, 6 + c), 0.0, 1e-9) << c;
}

TEST(CstrCosei, SiteNotEffectiveStops) {
  CoseiFixture f;
  f.run->live.eff(1) = 0;
  kord::CoseiTables t = f.tables();
  double chi2 = 0.0;
  EXPECT_THROW(kord::cstr_cosei(t, chi2), klib::Stop);
  EXPECT_NE(f.out.str().find(" index wrong: AAAA0001"), std::string::npos) << f.out.str();
}

// Two rows on parameters 2, 5, 6 of a six-parameter state:
// x2 - x5 = 0.002 and 0.5 x5 + 2 x6 = -0.001, no observation variance.
struct Block {
  std::vector<int> nnz{2, 2}, ip{2, 5, 6}, col{1, 2, 2, 3};
  std::vector<double> a{1.0, -1.0, 0.5, 2.0}, o{0.002, -0.001};
};

TEST(ExertLink, ConditionsLikeNumpy) {
  auto run = kordtest::make_run();
  fill_state(*run, 6, 0.01);
  Block b;
  double chi2 = 2.0;
  kord::exert_link(run->live, run->snrm, 2, 3, b.nnz, b.ip, b.col, b.a, b.o, chi2);
  const double x[6] = {0.0011688173802470634, 0.00092417094285293026, -0.0008068539228175812,
                       -0.0014326361649333701, -0.00107582905714707, -0.0002310427357132324};
  const double p[21] = {0.010632571447193827,   0.003755367788533854,   0.0081371735131453571, 0.0023953458833880963,
                        0.0049496016685050747,  0.016136751712120964,   0.0023164699785583596, 0.0054607584520389371,
                        0.0095954289887910955,  0.017014615547311981,   0.0037553677885338562, 0.008137173513145364,
                        0.0049496016685050747,  0.0054607584520389371,  0.0081371735131453588, -0.00093884194713346361,
                        -0.0020342933782863393, -0.0012374004171262685, -0.0013651896130097317,
                        -0.0020342933782863375, 0.00050857334457158482};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(run->snrm.x[static_cast<std::size_t>(i)], x[i], 1e-15) << i;
  for (int i = 0; i < 21; ++i) EXPECT_NEAR(run->snrm.cov[static_cast<std::size_t>(i)], p[i], 1e-15) << i;
  EXPECT_NEAR(chi2 - 2.0, 0.00011819022958609636, 1e-15);
}

TEST(ExertLink, SingularBlockLeftAloneAndRowLimit) {
  auto run = kordtest::make_run();
  fill_state(*run, 6, 0.01);
  const std::vector<double> x0(run->snrm.x.begin(), run->snrm.x.begin() + 6);
  const std::vector<double> p0(run->snrm.cov.begin(), run->snrm.cov.begin() + 21);
  // The same row twice: A P A' is singular.
  const std::vector<int> nnz{2, 2}, ip{2, 5}, col{1, 2, 1, 2};
  const std::vector<double> a{1.0, -1.0, 1.0, -1.0}, o{0.002, 0.003};
  double chi2 = 2.0;
  kord::exert_link(run->live, run->snrm, 2, 2, nnz, ip, col, a, o, chi2);
  EXPECT_EQ(chi2, 2.0);
  EXPECT_EQ(std::vector<double>(run->snrm.x.begin(), run->snrm.x.begin() + 6), x0);
  EXPECT_EQ(std::vector<double>(run->snrm.cov.begin(), run->snrm.cov.begin() + 21), p0);
  // At most six rows in one block.
  const std::vector<int> nnz7(7, 1), ip7{1}, col7(7, 1);
  const std::vector<double> a7(7, 1.0), o7(7, 0.0);
  EXPECT_THROW(kord::exert_link(run->live, run->snrm, 7, 1, nnz7, ip7, col7, a7, o7, chi2), klib::Stop);
}

}  // namespace
