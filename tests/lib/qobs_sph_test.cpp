// The coordinate reader's satellite counts, the Earth-orientation kinds, the
// spherical records' Jacobian and covariance transform, and the frame
// partials.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lib/frame.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "tests/support/capture.hpp"

namespace {

// Passing true makes the reader take a third number as a satellite count. The text is built to
// match each count line, so a wrong number of lines taken from the site block would leave the type
// line misread.
TEST(QobsReader, SatelliteCounts) {
  struct Case {
    const char* count_line;
    const char* type_line;
    int nsat_sites, nsat_type, extra_lines;
  };
  // In the first case the name lines after the sites are 1 + 3 = 4. In the others no third number
  // stands before the end of the line or the brace, and digits after the brace belong to the
  // comment, so the count is 0 and one line remains.
  const Case cases[] = {
      {"    2    1    3   {network site number", "   33    2    1    3  {obs", 3, 3, 4},
      {"    2    1   {network site number", "   33    2    1  {obs", 0, 0, 1},
      {"    2    1", "   33    2    1", 0, 0, 1},
      {"    2    1 {3", "   33    2    1 {3 4", 0, 0, 1},
  };
  for (const Case& c : cases) {
    std::string text = std::string(c.count_line) + "\n A\n B\n";
    for (int k = 0; k < c.extra_lines; ++k) text += " extra\n";
    text += std::string(c.type_line) + "\n";
    std::istringstream is(text);
    klib::QobsReader qr(is, "q.qob");
    const klib::QobsSiteBlock sb = qr.read_site_block(true);
    EXPECT_EQ(sb.nsat, c.nsat_sites) << c.count_line;
    EXPECT_EQ(static_cast<int>(sb.extras.size()), c.extra_lines) << c.count_line;
    const klib::QobsTypeLine tl = qr.read_type_line(true);
    EXPECT_EQ(tl.nsat, c.nsat_type) << c.type_line;
    EXPECT_EQ(tl.c, 2);
    EXPECT_EQ(tl.e, 1);
  }
  // Without satellite counts a third number is no count.
  std::istringstream is("    1    0    3\n A\n   33    1    0    3\n");
  // The flag is left at its default here, so the 3 is passed over and no extra line is taken.
  klib::QobsReader qr(is, "q.qob");
  EXPECT_EQ(qr.read_site_block().extras.size(), 0u);
  // A third word that is neither a number nor a comment stops, naming the file.
  std::istringstream bad("    1    0   x\n");
  // The text ends after the count line, so the stop has to come from that line itself and not from
  // the end of the file.
  klib::QobsReader qb(bad, "bad.qob");
  const std::string msg = testsupport::stop_message([&] { qb.read_site_block(true); });
  EXPECT_NE(msg.find("bad.qob at line 1"), std::string::npos) << msg;
}

TEST(QobsExtra, Kinds) {
  // The name must match with its padding: "X-Pole" without the two underscores gives 0, as a name
  // outside the six does.
  const std::pair<const char*, int> cases[] = {{"X-Pole__", 1}, {"Y-Pole__", 2}, {"UT1_____", 3}, {"XP-Rate_", 4},
                                               {"YP-Rate_", 5}, {"UT1-Rate", 6}, {"X-Pole", 0},   {"LOD_____", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(klib::extra_kind(name), kind) << name;
}

TEST(SphToXyz, PointsAndJacobianByDifferences) {
  const double r = 6378137.0, half_pi = std::acos(0.0);
  struct Case {
    double lat, lon;
    std::array<double, 3> xyz;
  };
  // The points lie on the x, y and z axes. At the pole the longitude has no effect, so 0.3 is
  // arbitrary. The cosine of the rounded half_pi is about 6e-17, which times r leaves some 4e-10,
  // well inside the tolerance.
  const Case cases[] = {{0.0, 0.0, {r, 0.0, 0.0}}, {0.0, half_pi, {0.0, r, 0.0}}, {half_pi, 0.3, {0.0, 0.0, r}}};
  for (const Case& c : cases) {
    std::array<double, 3> x{};
    klib::Jac3 j{};
    klib::sph_to_xyz(c.lat, c.lon, r, x, j);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[static_cast<std::size_t>(k)], c.xyz[static_cast<std::size_t>(k)], 1e-6);
  }
  // The Jacobian's columns against central differences.
  const double v[3] = {0.6, -2.0, 6371000.0}, h[3] = {1e-7, 1e-7, 1.0};
  std::array<double, 3> x{};
  klib::Jac3 j{};
  klib::sph_to_xyz(v[0], v[1], v[2], x, j);
  for (int c = 0; c < 3; ++c) {
    // Both points start again from v for each column, so only argument c differs between them.
    double p[3] = {v[0], v[1], v[2]}, m[3] = {v[0], v[1], v[2]};
    p[c] += h[c];
    m[c] -= h[c];
    std::array<double, 3> xp{}, xm{};
    klib::Jac3 dummy{};
    klib::sph_to_xyz(p[0], p[1], p[2], xp, dummy);
    klib::sph_to_xyz(m[0], m[1], m[2], xm, dummy);
    for (int i = 0; i < 3; ++i) {
      const double d = (xp[static_cast<std::size_t>(i)] - xm[static_cast<std::size_t>(i)]) / (2.0 * h[c]);
      // The Jacobian is stored by columns: element 3 * c + i is the derivative of coordinate i by
      // argument c. The angle columns reach millions and the radius column stays within 1, so the
      // tolerance is relative above 1 and absolute below.
      EXPECT_NEAR(j[static_cast<std::size_t>(3 * c + i)], d, 1e-4 * std::max(1.0, std::abs(d))) << c << i;
    }
  }
}

// Blocks of records not kept stay as they stand; the kept ones become
// J C J^T (one record against numpy: lat 0.3, lon -1.2, r 6371000).
TEST(SphCovToXyz, KeptBlocksOnly) {
  // The order is (1,1), (1,2), (2,2), (1,3), (2,3), (3,3), the upper triangle column by column.
  const double c3[6] = {1.0000000000000001E-16, 2.0000000000000001E-17, 1.4799999999999999E-16,
                        1.0000000000000000E-14, -2.1999999999999998E-14, 1.0000000500000000E-04};
  // Seven parameters are two records of three and one extra value, 28 packed elements.
  std::vector<double> cov(klib::packed_size(7), 0.0);
  for (int k = 0; k < 6; ++k) cov[static_cast<std::size_t>(k)] = c3[k];  // record 1's block leads the packing
  for (int i = 4; i <= 7; ++i) cov[klib::packed_index(i, i)] = 1.0 + i;
  // This ties the second value of record 1 to the extra value, to show that covariances outside
  // the 3 x 3 block are transformed too.
  cov[klib::packed_index(2, 7)] = 0.5;
  std::vector<klib::Jac3> jac(2);
  std::array<double, 3> x{};
  klib::sph_to_xyz(0.3, -1.2, 6371000.0, x, jac[0]);
  klib::sph_to_xyz(0.1, 0.1, 6371000.0, x, jac[1]);
  const std::vector<char> keep = {1, 0};
  std::vector<double> out = cov;
  // The transform works in place, so it gets a copy and cov stays as the reference; the final 1 is
  // the number of extra values after the records.
  klib::sph_cov_to_xyz(out, jac, keep, 1);
  const double e[6] = {0.004666380991416622,  0.001870225295515384, 0.0012619671360489754,
                       0.0002855201646508039, 0.0013101462388381605, 0.003713255058748062};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[static_cast<std::size_t>(k)], e[k], 1e-12) << k;
  // Record 2 is not kept, so its diagonal must be equal to the last bit, without a tolerance.
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(out[klib::packed_index(i, i)], cov[klib::packed_index(i, i)]);
  // J C for the extra value: column 7 of record 1 is J (0, 0.5, 0)^T.
  for (int p = 0; p < 3; ++p) EXPECT_NEAR(out[klib::packed_index(p + 1, 7)], jac[0][static_cast<std::size_t>(3 + p)] * 0.5, 1e-9);
}

// Terms 1 to 3 are the cross product of an axis with the position, divided by rho: term 1 is (0,
// -z, y) / rho. Terms 4 to 6 are unit shifts. Term 7 is the position times the last argument, 1000
// * 1e-9 = 1e-6 in x.
TEST(FramePartials, Terms) {
  // The components differ in size and sign, so a swapped axis or a wrong sign shows.
  const std::array<double, 3> pos{1000.0, -2000.0, 3000.0};
  const double rho = 206264806.24709636;
  struct Case {
    int term;
    std::array<double, 3> d;
  };
  const Case cases[] = {{1, {0.0, -3000.0 / rho, -2000.0 / rho}}, {2, {3000.0 / rho, 0.0, -1000.0 / rho}},
                        {3, {2000.0 / rho, 1000.0 / rho, 0.0}},   {4, {1, 0, 0}}, {5, {0, 1, 0}}, {6, {0, 0, 1}},
                        {7, {1e-6, -2e-6, 3e-6}}};
  for (const Case& c : cases) {
    const std::array<double, 3> d = klib::frame_partials(c.term, pos, rho, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(d[static_cast<std::size_t>(k)], c.d[static_cast<std::size_t>(k)]) << c.term;
  }
}

}  // namespace
