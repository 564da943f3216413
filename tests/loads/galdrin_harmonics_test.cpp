// galdrin's Legendre functions, grid tables and harmonic integration.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "lib/stop.hpp"
#include "loads/galdrin/galdrin.hpp"

namespace {

using galdrin::Galdrin;
using galdrin::nm;

// Factor carried by the row weights: weight = cos(lat) * row height * longitude step * K with the
// angles in radians, so a field of 1 over the whole sphere sums to about 4 pi K.
constexpr double K = 0.06795744211089429;

// Fully normalised P_nm(x) without the Condon-Shortley phase, from
// scipy.special.lpmv(m, n, x) * (-1)^m * sqrt((2 - d_m0)(2n + 1)(n - m)!/(n + m)!).
struct PlmCase {
  double x;
  int n, m;
  double value;
};
// The cases take in order 0, n = m and orders between, on both sides of the equator and near the
// pole. One value by hand: at x = 0.30, P_20 = sqrt(5) * (3 * 0.09 - 1) / 2 = -0.816165.
const PlmCase plm_cases[] = {
    {0.30, 2, 0, -0.81616481178742373},  {0.30, 2, 1, 1.1083771921146703},
    {0.30, 2, 2, 1.7622074225243747},    {0.30, 5, 3, -0.28604941858198873},
    {0.30, 7, 0, -0.86783092471629675},  {0.30, 10, 10, 1.697582641466125},
    {0.30, 13, 6, 0.88270556155513147},  {0.30, 20, 0, 1.154401080564184},
    {0.30, 20, 1, 0.069833238919798923}, {0.30, 20, 17, 0.56086980626012051},
    {0.30, 20, 20, 1.2485871278750125},  {-0.77, 2, 0, 0.87061306703954322},
    {-0.77, 2, 1, -1.9027726742835049},  {-0.77, 2, 2, 0.78834576012051982},
    {-0.77, 5, 3, 1.9533331607670807},   {-0.77, 7, 0, 0.4536430876832514},
    {-0.77, 10, 10, 0.030417917385110113}, {-0.77, 13, 6, -1.5492393591767559},
    {-0.77, 20, 0, 0.95719192575139844}, {-0.77, 20, 1, -1.5095475349326366},
    {-0.77, 20, 17, -0.060948605882689633}, {-0.77, 20, 20, 0.0004008814438277228},
    {0.99, 2, 0, 2.1693213483714215},    {0.99, 2, 1, 0.54088801983405055},
    {0.99, 2, 2, 0.038536184294763846},  {0.99, 5, 3, 0.038076912629779303},
    {0.99, 7, 0, 2.8597418357819926},    {0.99, 10, 10, 8.4896414002308133e-09},
    {0.99, 13, 6, 0.005580536941324636}, {0.99, 20, 0, -1.4431399032953121},
    {0.99, 20, 1, 3.4030956502166183},   {0.99, 20, 17, 9.8865001881077399e-13},
    {0.99, 20, 20, 3.1227390503350184e-17},
};

TEST(GaldrinPlmbar, FullyNormalisedAgainstScipy) {
  std::vector<double> p, dp;
  for (const PlmCase& c : plm_cases) {
    galdrin::plmbar(p, dp, c.x, 20, 2);
    // The tolerance is relative above 1 and absolute below, so tiny values near the pole, such as
    // 3.1e-17, are held only to 1e-12.
    EXPECT_NEAR(p[nm(c.n, c.m)], c.value, 1e-12 * std::max(1.0, std::fabs(c.value)))
        << "x " << c.x << " n " << c.n << " m " << c.m;
  }
}

// By the addition theorem the squares of one degree add up to 2n + 1 at any x, so no reference
// table is needed. At x = 1 the sum rests on order 0 alone, as the other orders carry a power of
// sin(theta) = 0.
TEST(GaldrinPlmbar, SumOverOrdersIsTwoNPlusOneUpToDegree127) {
  std::vector<double> p, dp;
  for (double x : {-0.999, -0.5, 0.0, 0.123, 0.87, 1.0}) {
    galdrin::plmbar(p, dp, x, 127, 2);
    for (int n = 0; n <= 127; ++n) {
      double s = 0.0;
      for (int m = 0; m <= n; ++m) s += p[nm(n, m)] * p[nm(n, m)];
      ASSERT_NEAR(s, 2.0 * n + 1.0, 1e-9 * (2.0 * n + 1.0)) << "x " << x << " n " << n;
    }
  }
}

// The last argument picks the normalisation: 1 differs from the full one (2) by sqrt(2n + 1), and
// 3 gives the plain functions without the Condon-Shortley sign.
TEST(GaldrinPlmbar, SchmidtUnnormalisedAndDerivatives) {
  std::vector<double> full, dfull, p, dp;
  const double x = 0.42, s = std::sqrt(1.0 - x * x);
  galdrin::plmbar(full, dfull, x, 8, 2);
  galdrin::plmbar(p, dp, x, 8, 1);
  for (int n = 0; n <= 8; ++n)
    for (int m = 0; m <= n; ++m) EXPECT_NEAR(p[nm(n, m)], full[nm(n, m)] / std::sqrt(2.0 * n + 1.0), 1e-14);
  galdrin::plmbar(p, dp, x, 8, 3);
  EXPECT_NEAR(p[nm(2, 0)], 0.5 * (3 * x * x - 1), 1e-14);
  EXPECT_NEAR(p[nm(2, 1)], 3 * x * s, 1e-14);
  EXPECT_NEAR(p[nm(3, 3)], 15 * s * s * s, 1e-13);
  // d/dtheta by central differences of the fully normalised values.
  const double theta = std::acos(x), h = 1e-6;
  std::vector<double> a, b, d1, d2;
  // The step is taken in theta, not in x, because dp is the derivative by colatitude. Dividing by
  // 2e-6 magnifies rounding errors, hence the looser 1e-7.
  galdrin::plmbar(a, d1, std::cos(theta + h), 8, 2);
  galdrin::plmbar(b, d2, std::cos(theta - h), 8, 2);
  for (int n = 1; n <= 8; ++n)
    for (int m = 0; m <= n; ++m)
      EXPECT_NEAR(dfull[nm(n, m)], (a[nm(n, m)] - b[nm(n, m)]) / (2 * h), 1e-7) << n << " " << m;
}

TEST(GaldrinPlmbar, BadNormalisationOrArgumentsStop) {
  std::vector<double> p, dp;
  EXPECT_THROW(galdrin::plmbar(p, dp, 0.5, 4, 4), klib::Stop);
  EXPECT_THROW(galdrin::plmbar(p, dp, 1.5, 4, 2), klib::Stop);
  EXPECT_THROW(galdrin::plmbar(p, dp, 0.5, -1, 2), klib::Stop);
}

// A Galdrin set up for a style's grid with maximum degree n.
std::unique_ptr<Galdrin> setup(int style, int n, int out_type = 2) {
  // Style, type and degree are set before initn, and the ocean table is sized last, from
  // grid.npts. Its zeros mean no land for atm_coef until a test sets points to 1.
  auto g = std::make_unique<Galdrin>();
  g->opt.style = style;
  g->opt.out_type = out_type;
  g->band.n = n;
  galdrin::initn(*g);
  galdrin::row_latitudes(*g);
  galdrin::calc_lamda(*g);
  galdrin::get_plm(*g);
  galdrin::calc_fac(*g);
  g->ocean.assign(static_cast<std::size_t>(g->grid.npts), 0);
  return g;
}

TEST(GaldrinGrid, GaussianRowsAndTheirWeights) {
  const std::vector<double> lat = galdrin::gaussian_latitudes(94);
  ASSERT_EQ(lat.size(), 94u);
  EXPECT_DOUBLE_EQ(lat[0], 88.542);
  EXPECT_DOUBLE_EQ(lat[1], 86.653);
  EXPECT_DOUBLE_EQ(lat[2], 84.753);
  EXPECT_DOUBLE_EQ(lat[93], -88.542);
  for (std::size_t j = 0; j < 47; ++j) EXPECT_DOUBLE_EQ(lat[j], -lat[93 - j]);
  auto g = setup(6, 2);
  double sum = 0.0;
  for (double w : g->h.weight) sum += w;
  // sum of cos(phi) dphi over the rows is close to 2
  EXPECT_NEAR(sum / (1.875 * galdrin::deg * K), 2.0, 2e-3);
}

TEST(GaldrinGrid, OceanModelRows) {
  const std::vector<double> lat = galdrin::ocean_model_latitudes();
  ASSERT_EQ(lat.size(), 224u);
  EXPECT_DOUBLE_EQ(lat.front(), -79.5);
  EXPECT_DOUBLE_EQ(lat.back(), 78.5);
  int zero = 0;
  for (std::size_t j = 1; j < lat.size(); ++j) {
    const double gap = lat[j] - lat[j - 1];
    EXPECT_GT(gap, 0.299) << j;
    EXPECT_LT(gap, 1.0 + 1e-9) << j;
    if (lat[j] == 0.0) ++zero;
  }
  // The one equator row has index 112. The mirror rule below pairs j with 224 - j: row 1 (-78.5)
  // goes with row 223 and row 112 with itself, while row 0 at -79.5 has no partner.
  EXPECT_EQ(zero, 1);
  // symmetric about the equator but for the southernmost row
  for (std::size_t j = 1; j < lat.size(); ++j) EXPECT_NEAR(lat[j], -lat[lat.size() - j], 1e-12);
  // 0.3-degree rows near the equator
  EXPECT_NEAR(lat[112 + 1], 0.3, 1e-12);
  EXPECT_NEAR(lat[112 + 40], 12.0, 1e-12);
  // a style-9 row is as wide as the distance to the next row north; the
  // northernmost takes the distance to the one south of it
  auto g = setup(9, 1);
  const double unit = 1.0 * galdrin::deg * K;
  EXPECT_NEAR(g->h.weight[0], std::cos(-79.5 * galdrin::deg) * galdrin::deg * unit, 1e-15);
  EXPECT_NEAR(g->h.weight[223], std::cos(78.5 * galdrin::deg) * galdrin::deg * unit, 1e-15);
  EXPECT_NEAR(g->h.weight[112], 0.3 * galdrin::deg * unit, 1e-15);
}

// g = P_nm(cos theta) cos(m lambda) on the 1-degree grid integrates to
// C_nm = 4 pi K, every other term close to 0.
TEST(GaldrinIntegration, OneHarmonicOnTheOneDegreeGrid) {
  const int N = 6;
  auto g = setup(8, N);
  const int n0 = 4, m0 = 3;
  std::vector<double> p, dp;
  for (int j = 1; j <= g->grid.nrow; ++j) {
    galdrin::plmbar(p, dp, std::cos(g->grid.colat[static_cast<std::size_t>(j - 1)] * galdrin::deg), N, 2);
    for (int i = 1; i <= g->grid.nlon; ++i)
      g->win.sum[g->grid.at(j, i)] = p[nm(n0, m0)] * std::cos(m0 * (i - 1) * galdrin::deg);
  }
  galdrin::ocean_coef(*g);
  for (int n = 0; n <= N; ++n) {
    for (int m = 0; m <= n; ++m) {
      // The square of a fully normalised harmonic integrates to 4 pi over the sphere, and the
      // weights add the factor K. The sum over rows only approximates the integral, hence the wide
      // 2e-4.
      const double expect = (n == n0 && m == m0) ? 4.0 * std::numbers::pi * K : 0.0;
      // Degree 0 is stored with degree0_factor on top; it is taken out here to compare on the same
      // scale.
      const double c = n == 0 ? g->h.c1[nm(n, m)] / galdrin::degree0_factor : g->h.c1[nm(n, m)];
      EXPECT_NEAR(c, expect, 2e-4) << n << " " << m;
      EXPECT_NEAR(g->h.s1[nm(n, m)], 0.0, 2e-4) << n << " " << m;
    }
  }
}

// Plain P_n(x) by the three-term recurrence, independent of plmbar. p0 and p1 hold the two degrees
// below k; for n = 1 the loop does not run and x comes back, and for n = 2 it gives (3 * x * x -
// 1) / 2.
double legendre(int n, double x) {
  double p0 = 1.0, p1 = x;
  if (n == 0) return p0;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

// A uniform polar cap whose edge lies midway between two rows:
// C_n0 = 2 pi K (P_(n-1)(cos a) - P_(n+1)(cos a)) / sqrt(2n + 1).
TEST(GaldrinIntegration, UniformPolarCap) {
  const int N = 10;
  auto g = setup(3, N);
  // Rows lie on whole degrees, so colatitude 30 is inside and 31 is out; each row stands for half
  // a degree on either side, which puts the edge at 30.5.
  const double alpha = 30.5;
  for (int j = 1; j <= g->grid.nrow; ++j)
    for (int i = 1; i <= g->grid.nlon; ++i)
      g->win.sum[g->grid.at(j, i)] = g->grid.colat[static_cast<std::size_t>(j - 1)] < alpha ? 1.0 : 0.0;
  galdrin::ocean_coef(*g);
  const double ca = std::cos(alpha * galdrin::deg);
  for (int n = 1; n <= N; ++n) {
    // The integral of P_n from ca to 1 is (P_(n-1) - P_(n+1)) / (2n + 1); the normalisation
    // multiplies it by sqrt(2n + 1), which leaves one root below the line. Degree 0 would need
    // P_(-1), so it is checked on its own.
    const double expect = 2.0 * std::numbers::pi * K * (legendre(n - 1, ca) - legendre(n + 1, ca)) / std::sqrt(2.0 * n + 1.0);
    EXPECT_NEAR(g->h.c1[nm(n, 0)], expect, 1e-3) << n;
    for (int m = 1; m <= n; ++m) EXPECT_NEAR(g->h.c1[nm(n, m)], 0.0, 1e-12) << n << " " << m;
  }
  // degree 0: the cap's area times a^2 = K * 5.972803e14 (kg for 1 kg/m^2)
  EXPECT_NEAR(g->h.c1[nm(0, 0)] / (2.0 * std::numbers::pi * (1.0 - ca) * K * galdrin::degree0_factor), 1.0, 2e-3);
}

// The region of the drive file: rows start <= lat < end, longitudes start <=
// lon < end; the geocentre type scales degree 1 by 1/3.
TEST(GaldrinIntegration, RegionAndGeocentreScaling) {
  auto g = setup(3, 1, 2);
  std::fill(g->win.sum.begin(), g->win.sum.end(), 1.0);
  g->band.lat0 = 0.0;
  g->band.lat1 = 10.0;
  g->band.lon0 = 20.0;
  g->band.lon1 = 22.0;
  galdrin::ocean_coef(*g);
  // rows 0..9 degrees, longitudes 20 and 21
  double c10 = 0.0, c11 = 0.0, s11 = 0.0;
  // The 10 rows and 2 columns are summed directly; latitude 10 and longitude 22, the ends, stay
  // out. As cos(colatitude) = sin(lat), P_10 = sqrt(3) sin(lat) and P_11 = sqrt(3) cos(lat).
  for (int lat = 0; lat <= 9; ++lat) {
    const double w = std::cos(lat * galdrin::deg) * galdrin::deg * galdrin::deg * K;
    for (int lon = 20; lon <= 21; ++lon) {
      c10 += w * std::sqrt(3.0) * std::sin(lat * galdrin::deg);
      c11 += w * std::sqrt(3.0) * std::cos(lat * galdrin::deg) * std::cos(lon * galdrin::deg);
      s11 += w * std::sqrt(3.0) * std::cos(lat * galdrin::deg) * std::sin(lon * galdrin::deg);
    }
  }
  EXPECT_NEAR(g->h.c1[nm(1, 0)], c10, 1e-15);
  EXPECT_NEAR(g->h.c1[nm(1, 1)], c11, 1e-15);
  EXPECT_NEAR(g->h.s1[nm(1, 1)], s11, 1e-15);
  g->opt.out_type = 1;
  // The second call must start its sums afresh: adding to the first would give 4/3 of c11 instead
  // of 1/3.
  galdrin::ocean_coef(*g);
  EXPECT_NEAR(g->h.c1[nm(1, 1)], c11 / 3.0, 1e-15);
}

TEST(GaldrinIntegration, AtmosphereSecondBankHoldsLandOnly) {
  auto g = setup(1, 2);
  std::fill(g->win.sum.begin(), g->win.sum.end(), 2.0);
  galdrin::atm_coef(*g);
  for (double v : g->h.c2) EXPECT_EQ(v, 0.0);  // no land without an ocean function
  // Rows count from 1, so the weight and colatitude of row 10 are at index 9. A full ring of 144
  // points of value 2.0 gives w * P_20 * 288, and order 1 cancels round the ring.
  for (int i = 1; i <= 144; ++i) g->ocean[g->grid.at(10, i)] = 1;
  galdrin::atm_coef(*g);
  const double w = g->h.weight[9];
  std::vector<double> p, dp;
  galdrin::plmbar(p, dp, std::cos(g->grid.colat[9] * galdrin::deg), 2, 2);
  EXPECT_NEAR(g->h.c2[nm(2, 0)], w * p[nm(2, 0)] * 2.0 * 144, 1e-13);
  EXPECT_NEAR(g->h.c2[nm(2, 1)], 0.0, 1e-13);
}

TEST(GaldrinIntegration, GlacierPointMasses) {
  auto g = setup(10, 2, 2);
  galdrin::Glacier gl;
  gl.lat = {60.0, -70.0};
  gl.lon = {300.0, 10.0};
  gl.mass = {1e12, 5e11};
  std::vector<double> p, dp;
  // plm holds one block of 6 values per location (n = 0 to 2, m up to n), in the order of lat, lon
  // and mass; the k * 6 below relies on it.
  for (std::size_t k = 0; k < 2; ++k) {
    galdrin::plmbar(p, dp, std::cos((90.0 - gl.lat[k]) * galdrin::deg), 2, 2);
    gl.plm.insert(gl.plm.end(), p.begin(), p.end());
  }
  g->band.lon0 = 0.0;
  g->band.lon1 = 360.0;
  galdrin::glacier_coef(*g, gl);
  EXPECT_DOUBLE_EQ(g->h.c1[nm(0, 0)], 1.5e12);
  const double c = 1.6742558060785581e-15;
  double c21 = 0.0;
  for (std::size_t k = 0; k < 2; ++k)
    c21 += c * gl.plm[k * 6 + nm(2, 1)] * gl.mass[k] * std::cos(gl.lon[k] * galdrin::deg);
  EXPECT_NEAR(g->h.c1[nm(2, 1)], c21, 1e-18);
  // a location on the end longitude is outside the region
  g->band.lon1 = 300.0;
  // The mass at 300 degrees drops out and the one at 10 degrees stays, which leaves 5e11.
  galdrin::glacier_coef(*g, gl);
  EXPECT_DOUBLE_EQ(g->h.c1[nm(0, 0)], 5e11);
}

}  // namespace
