// The coordinate Jacobian: modes 1 to 4 against central finite differences of
// the forward conversions (numpy; the geodetic ones on WGS84), the rotations
// against each other and their fixed point at lon = lat = 0.
#include "lib/getjac.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double d2r = std::numbers::pi / 180.0;
// Longitude and latitude in radians of the point the tests share; its x and y are negative and its
// z is positive, so a lost sign shows.
const double lon = -117.25 * d2r, lat = 34.1 * d2r;

// The tolerance is relative to the largest wanted entry of each row, because rows differ in unit.
// In mode 1 the first row peaks near 1.7e-7, giving a tolerance near 1.7e-13, while the third row
// is of order one.
void expect_close(const std::array<double, 9>& got, const std::array<double, 9>& want) {
  for (int i = 0; i < 3; ++i) {
    double scale = 0.0;
    for (int j = 0; j < 3; ++j) scale = std::max(scale, std::abs(want[3 * i + j]));
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(got[3 * i + j], want[3 * i + j], 1e-6 * scale) << "row " << i + 1 << " col " << j + 1;
  }
}

TEST(Getjac, ModesOneToFourMatchFiniteDifferences) {
  // Odd modes take longitude, latitude and radius (1) or height (3) and want their derivatives by
  // x, y, z; even modes take x, y, z and want the inverse matrix. Entries are stored row by row.
  struct Case {
    int mode;
    double a1, a2, a3;
    std::array<double, 9> want;
  };
  const Case cases[] = {
      {1, lon, lat, 6371512.3,
       {1.685022210589625e-07, -8.678434503188749e-08, -9.301076484016204e-16,
        4.028901727381002e-08, 7.822596091684359e-08, 1.299629192835969e-07,
        -3.791472311081256e-01, -7.361598393136709e-01, 5.606389999131122e-01}},
      {2, -2415741.2226775638, -4690451.4222119097, 3572118.2497193278,
       {4.690451412461698e+06, 1.635579767171293e+06, -3.791472176089883e-01,
        -2.415741216391325e+06, 3.175674350932240e+06, -7.361598312854767e-01, 0.0,
        5.275996604468673e+06, 5.606389837339520e-01}},
      {3, lon, lat, 512.3,
       {1.681365279720964e-07, -8.659600073625690e-08, -9.506005322883674e-16,
        4.038734290823201e-08, 7.841687191398343e-08, 1.302800946911496e-07,
        -3.791472309857712e-01, -7.361598388957803e-01, 5.606390005445784e-01}},
      {4, -2420995.4035487799, -4700653.0447651064, 3555924.3190033920,
       {4.700653036125004e+06, 1.631597843952477e+06, -3.791472176089883e-01,
        -2.420995398424566e+06, 3.167942967265844e+06, -7.361598312854767e-01, 0.0,
        5.263151843100786e+06, 5.606389837339520e-01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Starting from zeros, a mode that wrote nothing would fail the comparison.
    std::array<double, 9> jac{};
    klib::getjac(c.a1, c.a2, c.a3, jac, c.mode);
    expect_close(jac, c.want);
  }
}

TEST(Getjac, ModeThreeInvertsModeFour) {
  std::array<double, 9> j3{}, j4{};
  klib::getjac(lon, lat, 512.3, j3, 3);
  // These coordinates are the same point as the line above, without which the product would not be
  // the identity.
  klib::getjac(-2420995.4035487799, -4700653.0447651064, 3555924.3190033920, j4, 4);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      // For i = k = 0 the sum is about 0.790 + 0.210 + 0 = 1.
      for (int j = 0; j < 3; ++j) s += j3[3 * i + j] * j4[3 * j + k];
      EXPECT_NEAR(s, i == k ? 1.0 : 0.0, 1e-6);  // terms up to 5e6 m
    }
}

TEST(Getjac, RotationsAreTransposesAndInverses) {
  std::array<double, 9> r{}, rt{};
  klib::getjac(lon, lat, 0.0, r, 5);
  klib::getjac(lon, lat, 0.0, rt, 6);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      // Checks the transpose entry by entry; the product below then shows that it is also the
      // inverse.
      EXPECT_DOUBLE_EQ(rt[3 * i + k], r[3 * k + i]);
      double s = 0.0;
      for (int j = 0; j < 3; ++j) s += r[3 * i + j] * rt[3 * j + k];
      EXPECT_NEAR(s, i == k ? 1.0 : 0.0, 1e-15);
    }
  // At lon = lat = 0: east is +y, north is +z, up is +x.
  klib::getjac(0.0, 0.0, 0.0, r, 5);
  const std::array<double, 9> want{0, 1, 0, 0, 0, 1, 1, 0, 0};
  // Adding 0.0 turns a negative zero into plain zero.
  for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(r[k] + 0.0, want[k]) << k;
}

TEST(Getjac, OtherModesLeaveJacAlone) {
  for (int mode : {0, 7, -1}) {
    // Distinct nonzero entries reveal any write, even one that only clears the matrix.
    std::array<double, 9> jac{1, 2, 3, 4, 5, 6, 7, 8, 9};
    klib::getjac(lon, lat, 100.0, jac, mode);
    EXPECT_EQ(jac, (std::array<double, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
}

}  // namespace
