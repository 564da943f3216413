// Deconstraining: the list reader, deconst and deco_glb against solutions
// formed again with the looser constraints (inverses by LAPACK).
#include "convert/talvex/decon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "lib/matrix.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/packed.hpp"

extern "C" {
// Fortran LAPACK routines: arguments go by address, and the trailing size_t is the length of the
// character argument, which Fortran compilers pass out of sight. dpptrf factors a packed symmetric
// positive definite matrix by Cholesky, and dpptri turns that factor into the inverse in the same
// storage, so they must run in this order.
void dpptrf_(const char* uplo, const int* n, double* ap, int* info, size_t);
void dpptri_(const char* uplo, const int* n, double* ap, int* info, size_t);
}

namespace {

using Vec = std::vector<double>;
using testsupport::stop_message;

// Full n x n matrices by rows.
struct Full {
  int n;
  Vec a;
  explicit Full(int n_) : n(n_), a(static_cast<std::size_t>(n_) * n_, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(i) * n + j]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

// Inverts a symmetric positive definite matrix through packed storage and spreads the result back
// to both halves; a nonzero info, as for a matrix that is not positive definite, fails the test.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Full inverse(const Full& m) {
  Vec p = testsupport::pack(m.n, m.a);
  int info = 0;
  dpptrf_("U", &m.n, p.data(), &info, 1);
  EXPECT_EQ(info, 0);
  dpptri_("U", &m.n, p.data(), &info, 1);
  EXPECT_EQ(info, 0);
  Full r(m.n);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) r(i, j) = p[klib::packed_index_sym(i + 1, j + 1)];
  return r;
}

Vec times(const Full& m, const Vec& x) {
  Vec y(static_cast<std::size_t>(m.n), 0.0);
  for (int i = 0; i < m.n; ++i)
    for (int j = 0; j < m.n; ++j) y[static_cast<std::size_t>(i)] += m(i, j) * x[static_cast<std::size_t>(j)];
  return y;
}

// A normal matrix of n parameters: B'B + n I with B random, scaled.
Full normal_matrix(int n, unsigned seed, double scale) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Full b(n), m(n);
  for (double& v : b.a) v = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // B'B alone is positive semidefinite and might be singular; n on the diagonal keeps every
      // eigenvalue at n or more before scaling, so the matrix can be inverted.
      double s = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) s += b(k, i) * b(k, j);
      m(i, j) = s * scale;
    }
  return m;
}

// A solution: covariance (packed) and estimates from a normal matrix and
// right-hand side.
talvex::Solution solution(const Full& nm, const Vec& rhs, int nsites, int per_site) {
  const Full c = inverse(nm);
  const Vec x = times(c, rhs);
  talvex::Solution s;
  s.per_site = per_site;
  s.scov.d = nm.n;
  s.scov.c = testsupport::pack(nm.n, c.a);
  s.obsn.v.assign(static_cast<std::size_t>(nsites), {});
  s.aprs.s.assign(static_cast<std::size_t>(nsites), {});
  // Parameters stand site by site, per_site values each, with the Earth-orientation terms behind
  // them: for per_site 6, value 2 of the second site is x[6 * 1 + 1] = x[7].
  for (int k = 0; k < nsites; ++k)
    for (int j = 0; j < per_site; ++j)
      s.obsn.v[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(per_site * k + j)];
  for (int i = per_site * nsites; i < nm.n; ++i) s.erp.v.push_back(x[static_cast<std::size_t>(i)]);
  return s;
}

// Compares covariances to tol times the size of the first wanted element, and estimates to a fixed
// 1e-8. With tol 0 the covariances must be exactly equal. The size checks guard the indexing of
// `want`; as ASSERT they leave this function, not the calling test.
void expect_same_solution(const talvex::Solution& got, const talvex::Solution& want, double tol) {
  ASSERT_EQ(got.scov.c.size(), want.scov.c.size());
  for (std::size_t i = 0; i < got.scov.c.size(); ++i)
    EXPECT_NEAR(got.scov.c[i], want.scov.c[i], tol * std::abs(want.scov.c[0])) << "covariance element " << i;
  for (std::size_t s = 0; s < got.obsn.v.size(); ++s)
    for (int j = 0; j < got.per_site; ++j)
      EXPECT_NEAR(got.obsn.v[s][static_cast<std::size_t>(j)], want.obsn.v[s][static_cast<std::size_t>(j)], 1e-8)
          << "site " << s + 1 << " value " << j + 1;
  ASSERT_EQ(got.erp.v.size(), want.erp.v.size());
  for (std::size_t i = 0; i < got.erp.v.size(); ++i) EXPECT_NEAR(got.erp.v[i], want.erp.v[i], 1e-8) << "erp " << i;
}

talvex::Decon read_list(const std::string& text) {
  std::istringstream is(text);
  talvex::Decon d;
  talvex::get_decon_lst(is, "decon.lst", d);
  return d;
}

TEST(DeconList, TitleEntriesAndWeights) {
  testsupport::CoutCapture cap;
  const talvex::Decon d = read_list(
      "\n\n  loosen two sites\n"
      "0.01 0.02 0.01  1.0 2.0 0.5  100.0 200.0 300.0  SITA_GPS\n"
      "\n"
      "0.01 0.01 0.01  0.01 1 1  1 2 3  B\n"        // a one-character name: passed over
      "0.01 0.01 0.01  0.01 1 1  1 2 3\n"           // no name: passed over
      "0.03 0.03 0.03  0.03 1 1  1 2 3  SITB\n");   // X keeps its sigma
  ASSERT_EQ(d.entries.size(), 2u);
  // The two lines passed over are named.
  EXPECT_EQ(cap.text(),
            " warning reading decon.lst at line 6: a deconstraint line's site name 'B' is shorter than 2 "
            "characters: '0.01 0.01 0.01  0.01 1 1  1 2 3  B'; the line is passed over\n"
            " warning reading decon.lst at line 7: a deconstraint line holds 9 words where its form holds 10 "
            "(nine numbers and a name): '0.01 0.01 0.01  0.01 1 1  1 2 3'; the line is passed over\n");
  const auto& a = d.entries[0];
  EXPECT_EQ(a.name, "SITA_GPS");
  // g = sc^2 sn^2 / (sn^2 - sc^2), the inverse of 1/sc^2 - 1/sn^2.
  EXPECT_NEAR(a.g[0], 1.0 / (1.0 / 1e-4 - 1.0), 1e-15);
  EXPECT_NEAR(a.g[1], 1.0 / (1.0 / 4e-4 - 1.0 / 4.0), 1e-15);
  EXPECT_NEAR(a.g[2], 1.0 / (1.0 / 1e-4 - 1.0 / 0.25), 1e-15);
  EXPECT_DOUBLE_EQ(a.sn2[1], 4.0);
  EXPECT_DOUBLE_EQ(a.apr[2], 300.0);
  // Equal sigmas make the weight difference 0, which has no inverse, so the component is marked
  // unused while Y of the same entry stays in use.
  EXPECT_FALSE(d.entries[1].use[0]);
  EXPECT_TRUE(d.entries[1].use[1]);
  EXPECT_FALSE(talvex::decon_all(d));

  // For an entry named all, g holds the new weight itself, 1/0.5^2 = 4, and not the inverse of a
  // weight difference.
  const talvex::Decon all = read_list("title\n 0.01 0.01 0.01 0.5 0.7 0.9 0 0 0 all\n 1 1 1 2 2 2 0 0 0 XYZW\n");
  ASSERT_TRUE(talvex::decon_all(all));
  EXPECT_DOUBLE_EQ(all.entries[0].g[0], 4.0);  // 1/sn^2 of the first new sigma

  EXPECT_TRUE(read_list("").entries.empty());
  EXPECT_TRUE(read_list("only a title\n").entries.empty());
}

TEST(DeconList, BadLinesStopWithFileAndLine) {
  EXPECT_NE(stop_message([] { read_list("t\n0.01 x 0.01 1 1 1 0 0 0 SITA\n"); }).find("decon.lst at line 2"),
            std::string::npos);
  // The name has 9 characters. Too long a name stops the run, where one too short is passed over
  // with a warning.
  EXPECT_NE(stop_message([] { read_list("t\n1 1 1 2 2 2 0 0 0 SITENAME9\n"); }).find("longer than 8"),
            std::string::npos);
  std::string many = "title\n";
  for (int i = 0; i < 1501; ++i) many += "1 1 1 2 2 2 0 0 0 S" + std::to_string(i) + '\n';
  EXPECT_NE(stop_message([&] { read_list(many); }).find("deconstraint is full: it holds at most 1500"),
            std::string::npos);
}

// The constrained solution: N0 plus diagonal weights on the listed position
// components towards the apriori values.
struct Problem {
  int nsites, per_site, m;
  Full n0;
  Vec b0;
  Vec apr;  // apriori value of every parameter (0 beyond the positions)
  Problem(int ns, int ps, int m_, unsigned seed)
      : nsites(ns), per_site(ps), m(m_), n0(normal_matrix(ns * ps + m_, seed, 1e4)) {
    std::mt19937 rng(seed + 1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int d = ns * ps + m_;
    b0.resize(static_cast<std::size_t>(d));
    apr.assign(static_cast<std::size_t>(d), 0.0);
    for (int i = 0; i < d; ++i) b0[static_cast<std::size_t>(i)] = 1e4 * u(rng);
    // entry prints these with the stream's default of six significant digits. The longest, such as
    // 2002.25 for s = 1 and j = 2, fit exactly, so the list and the solution hold the same apriori
    // values; a longer number would be rounded in the list and the comparison would be off.
    for (int s = 0; s < ns; ++s)
      for (int j = 0; j < 3; ++j) apr[static_cast<std::size_t>(ps * s + j)] = 1000.0 * (s + 1) + j + 0.25 * s;  // short decimals
  }
  // Weight w[s][j] on position j of site s (0: none).
  talvex::Solution constrained(const std::vector<std::array<double, 3>>& w) const {
    Full nm = n0;
    Vec b = b0;
    for (int s = 0; s < nsites; ++s)
      for (int j = 0; j < 3; ++j) {
        const int i = per_site * s + j;
        // A weighted constraint towards apr adds w to the diagonal and w * apr to the right-hand
        // side; both must change together, or the estimate is pulled to another value.
        nm(i, i) += w[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
        b[static_cast<std::size_t>(i)] += w[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)] * apr[static_cast<std::size_t>(i)];
      }
    talvex::Solution sol = solution(nm, b, nsites, per_site);
    for (int s = 0; s < nsites; ++s) {
      for (int j = 0; j < 3; ++j) sol.aprs.s[static_cast<std::size_t>(s)].pos[static_cast<std::size_t>(j)] = apr[static_cast<std::size_t>(per_site * s + j)];
      // Mode 2 of deconst passes over an entry whose site has no apriori position, so the flag
      // must be set for the listed sites to count.
      sol.aprs.s[static_cast<std::size_t>(s)].found = true;
    }
    return sol;
  }
};

// Builds one list line in the reader's order: current sigmas, new sigmas, apriori position, name.
// base is the index of the site's X in apr, that is per_site times the site number from 0.
std::string entry(const std::array<double, 3>& sc, const std::array<double, 3>& sn, const Vec& apr, int base,
                  const std::string& name) {
  std::ostringstream os;
  for (double v : sc) os << v << ' ';
  for (double v : sn) os << v << ' ';
  for (int j = 0; j < 3; ++j) os << apr[static_cast<std::size_t>(base + j)] << ' ';
  os << name << '\n';
  return os.str();
}

// Both solutions come from the same n0 and b0 and differ in the weights alone, so replacing the
// old sigmas by the new ones in the tight solution must reproduce the loose one. The third site is
// unconstrained in both and not listed.
TEST(Deconst, LoosenedSolutionEqualsTheOneBuiltWithTheNewSigmas) {
  // Two sites (3 parameters each) and one Earth-orientation term; site 1 and
  // site 2 listed (site 2 under another suffix: the first 4 characters match).
  for (int per_site : {3, 6}) {
    SCOPED_TRACE(per_site);
    const Problem p(3, per_site, 1, 11);
    const std::array<double, 3> sc1{0.01, 0.02, 0.015}, sn1{1.0, 2.0, 0.5};
    const std::array<double, 3> sc2{0.05, 0.05, 0.05}, sn2{0.5, 0.5, 3.0};
    auto w = [](const std::array<double, 3>& s) {
      return std::array<double, 3>{1 / (s[0] * s[0]), 1 / (s[1] * s[1]), 1 / (s[2] * s[2])};
    };
    const talvex::Solution tight = p.constrained({w(sc1), w(sc2), {0, 0, 0}});
    const talvex::Solution loose = p.constrained({w(sn1), w(sn2), {0, 0, 0}});
    const talvex::Decon d = read_list("list\n" + entry(sc1, sn1, p.apr, 0, "SITA_GPS") +
                                      entry(sc2, sn2, p.apr, per_site, "SITB_XYZ"));
    const std::vector<std::string> names{"SITA_GPS", "SITB_GPS", "SITC_GPS"};
    for (int mode : {0, 2}) {
      talvex::Solution s = tight;
      std::ostringstream log;
      // Two listed sites with three position components each make 6, also when per_site is 6,
      // since the other three values of a site carry no constraint.
      EXPECT_EQ(talvex::deconst(s, names, 3, 1, mode, d, log), 6);
      expect_same_solution(s, loose, 1e-9);
    }
  }
}

TEST(Deconst, EntriesThatChangeNothingOrCannotBeTakenOut) {
  const Problem p(2, 3, 0, 5);
  const talvex::Solution tight = p.constrained({{1e4, 1e4, 1e4}, {0, 0, 0}});
  const std::vector<std::string> names{"SITA_GPS", "SITB_GPS"};
  struct Case {
    const char* what;
    std::string list;
    int k;
  };
  const Case cases[] = {
      {"no site matches", "t\n" + entry({0.01, 0.01, 0.01}, {1, 1, 1}, p.apr, 0, "ZZZZ_GPS"), 0},
      {"new sigma equal to the current one", "t\n" + entry({0.01, 0.01, 0.01}, {0.01, 0.01, 0.01}, p.apr, 0, "SITA"), 0},
      // A new sigma below the current one gives a negative weight difference
      // larger than the covariance: the update matrix is not positive definite.
      {"tighter new sigma", "t\n" + entry({0.01, 0.01, 0.01}, {0.001, 0.001, 0.001}, p.apr, 0, "SITA"), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    talvex::Solution s = tight;
    std::ostringstream log;
    testsupport::CoutCapture cap;
    // In the last case the three components are picked and counted, with a weight difference of
    // 1e4 - 1e6 = -990000 each, yet the solution stays as it was. The return value alone thus does
    // not tell whether the solution changed; the comparison with tolerance 0 does.
    EXPECT_EQ(talvex::deconst(s, names, 2, 0, 0, read_list(c.list), log), c.k);
    expect_same_solution(s, tight, 0.0);
  }
}

TEST(Deconst, MoreComponentsThanItsWorkAreasHoldStop) {
  // 45 sites listed once: 135 parameters times 101 components pass the
  // 13500 values of H. One site listed 45 times: 135 components pass the 133
  // of T.
  struct Case {
    int sites, times;
    const char* table;
  };
  // 100 components of 135 parameters fill H exactly with 13500 values. In the second case H needs
  // just 3 * 135 = 405, so the limit of T is met first.
  for (const Case c : {Case{45, 1, "H of deconst is full"}, Case{1, 45, "T of deconst is full"}}) {
    talvex::Solution s;
    s.per_site = 3;
    s.scov.d = 3 * c.sites;
    s.scov.c.assign(klib::packed_size(3 * c.sites), 0.0);
    for (int i = 1; i <= 3 * c.sites; ++i) s.scov.c[klib::packed_index(i, i)] = 1.0;
    s.obsn.v.assign(static_cast<std::size_t>(c.sites), {});
    s.aprs.s.assign(static_cast<std::size_t>(c.sites), {});
    std::vector<std::string> names;
    std::string list = "t\n";
    for (int i = 0; i < c.sites; ++i) {
      // Codes run from S100 to S144: always four characters and all different, so matching on the
      // first four keeps the sites apart.
      const std::string code = 'S' + std::to_string(100 + i);
      names.push_back(code + "_GPS");
      for (int t = 0; t < c.times; ++t) list += "0.01 0.01 0.01 1 1 1 0 0 0 " + code + "\n";
    }
    const talvex::Decon d = read_list(list);
    std::ostringstream log;
    EXPECT_NE(stop_message([&] { talvex::deconst(s, names, c.sites, 0, 0, d, log); }).find(c.table),
              std::string::npos)
        << c.table;
  }
}

TEST(DecoGlb, AllSitesLoosenedEqualTheSolutionRebuiltWithTheNewWeight) {
  // Three sites with full 3 x 3 apriori blocks and one Earth-orientation
  // term; the apriori weight is taken out and 1/sn^2 put on every position.
  const int ns = 3, m = 1;
  Problem p(ns, 3, m, 21);
  const int d = 3 * ns + m;
  std::vector<Full> apr_cov;
  Full nm = p.n0;
  Vec b = p.b0;
  for (int s = 0; s < ns; ++s) {
    // Full blocks, not diagonal ones, so the coupling between X, Y and Z is tested; each site has
    // a seed of its own.
    Full a = normal_matrix(3, 40 + s, 1e-4);  // apriori covariance, centimetres
    apr_cov.push_back(a);
    const Full wgt = inverse(a);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        nm(3 * s + i, 3 * s + j) += wgt(i, j);
        b[static_cast<std::size_t>(3 * s + i)] += wgt(i, j) * p.apr[static_cast<std::size_t>(3 * s + j)];
      }
  }
  talvex::Solution sol = solution(nm, b, ns, 3);
  for (int s = 0; s < ns; ++s) {
    auto& a = sol.aprs.s[static_cast<std::size_t>(s)];
    for (int j = 0; j < 3; ++j) a.pos[static_cast<std::size_t>(j)] = p.apr[static_cast<std::size_t>(3 * s + j)];
    const Vec pk = testsupport::pack(3, apr_cov[static_cast<std::size_t>(s)].a);
    std::copy(pk.begin(), pk.end(), a.pos_cov.begin());
  }
  const double sn = 0.7, w = 1.0 / (sn * sn);
  Full nw = p.n0;
  Vec bw = p.b0;
  // The loop stops before the Earth-orientation term, which gets no new weight.
  for (int i = 0; i < 3 * ns; ++i) {
    nw(i, i) += w;
    bw[static_cast<std::size_t>(i)] += w * p.apr[static_cast<std::size_t>(i)];
  }
  const talvex::Solution want = solution(nw, bw, ns, 3);
  // The new sigma 0.7 applies to all three components: the 9s would give other weights and must
  // have no effect. The old weight comes from the apriori blocks, so the current sigmas of 0.01
  // must not enter either.
  const talvex::Decon dl = read_list("t\n0.01 0.01 0.01 0.7 9 9 0 0 0 all\n");
  std::ostringstream log;
  talvex::deco_glb(sol, ns, m, dl, log);
  expect_same_solution(sol, want, 1e-9);
  EXPECT_NE(log.str().find(" enter deco_glb"), std::string::npos);
  EXPECT_NE(log.str().find(" first inverse ok"), std::string::npos);
  EXPECT_NE(log.str().find(" second inverse ok"), std::string::npos);
  (void)d;
}

TEST(DecoGlb, ASiteWithoutAprioriBlockKeepsItsWeight) {
  // Site 1 has no apriori block (zeros) and no constraint: it gets no new
  // weight either (its apriori position of 0 would pull it to the centre of
  // the Earth). Site 2 is loosened from 100 to 4.
  const Problem p(2, 3, 0, 31);
  talvex::Solution sol = p.constrained({{0, 0, 0}, {100, 100, 100}});
  sol.aprs.s[0].pos = {0, 0, 0};
  // Packed 3 x 3 block: elements 0, 2 and 5 are the diagonal. A variance of 0.01 is the inverse of
  // the weight 100 given to this site above.
  sol.aprs.s[1].pos_cov = {0.01, 0, 0.01, 0, 0, 0.01};
  const talvex::Solution want = p.constrained({{0, 0, 0}, {4, 4, 4}});
  std::ostringstream log;
  testsupport::CoutCapture cap;
  talvex::deco_glb(sol, 2, 0, read_list("t\n1 1 1 0.5 0.5 0.5 0 0 0 all\n"), log);
  expect_same_solution(sol, want, 1e-9);
  EXPECT_NE(log.str().find(" deco_glb: the apriori block of site           1 cannot be inverted"), std::string::npos)
      << log.str();
}

TEST(Deconst, AnEntryWithoutAprioriPositionIsPassedOverInMode2) {
  const Problem p(2, 3, 0, 41);
  talvex::Solution tight = p.constrained({{1e4, 1e4, 1e4}, {0, 0, 0}});
  talvex::Solution s = tight;
  for (auto& a : s.aprs.s) a.found = false;  // no apriori values in the file
  const std::vector<std::string> names{"SITA_GPS", "SITB_GPS"};
  std::ostringstream log;
  // The list line does hold a position, but mode 2 goes by the flag in the solution: nothing is
  // picked, and the solution must come back unchanged.
  EXPECT_EQ(talvex::deconst(s, names, 2, 0, 2, read_list("t\n" + entry({0.01, 0.01, 0.01}, {1, 1, 1}, p.apr, 0, "SITA")), log), 0);
  expect_same_solution(s, tight, 0.0);
  EXPECT_NE(log.str().find("no apriori position of site SITA_GPS"), std::string::npos);
}

}  // namespace
