// tirvane: weighted polynomial fit of a baseline series.
#include <filesystem>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nettools/tirvane/tirvane.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// gj against numpy.linalg.inv of [[4,1,0.5],[1,3,0.2],[0.5,0.2,2]].
TEST(Tirvane, GaussJordanInverse) {
  std::vector<double> a = {4.0, 1.0, 3.0, 0.5, 0.2, 2.0}, work(3);
  ASSERT_EQ(tirvane::gj(a, work, 3), 1);
  const double want[] = {0.27994364, -0.08924378, 0.36402067, -0.06106153, -0.01409112, 0.5166745};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(a[k], want[k], 1e-8) << k;
  // Order 1, and a pivot that is not above 1e-15.
  std::vector<double> one = {4.0}, w1(1);
  ASSERT_EQ(tirvane::gj(one, w1, 1), 1);
  EXPECT_DOUBLE_EQ(one[0], 0.25);
  std::vector<double> sing = {1.0, 1.0, 1.0}, w2(2);
  EXPECT_EQ(tirvane::gj(sing, w2, 2), -1);
}

// polyft against numpy.polyfit(x - xmid, y, deg, w=sqrt(weight)) on the
// fixture's eight points (tmid = (2003.1 + 2003.9) / 2; sigma 0 or less
// weighs 1e6), rms = sqrt(sum res^2 / (n - 1)):
//   degree 1: rms 3.1160446713124568, 1001.2775752992454 3.975064245676899
//   degree 2: rms 1.2318983134374486, 1002.019035969615 5.528693647271662 0.7062244158842222
TEST(Tirvane, PolyftAgainstNumpy) {
  std::vector<double> t = {2003.1, 2001.25, 2002.0, 2004.7, 2001.9, 2005.3, 2002.8, 2003.9};
  const std::vector<double> y = {1002.257, 993.414, 995.315, 1008.159, 995.460, 1015.412, 998.495, 1005.463};
  const std::vector<double> s = {1.5, 2.0, 0.0, 1.0, 2.5, 1.2, -1.0, 1.8};
  const double tmid = (2003.1 + 2003.9) / 2.0;
  struct Case {
    int order;
    double rms;
    std::vector<double> c;
  };
  const Case cases[] = {{1, 3.1160446713124568, {1001.2775752992454, 3.975064245676899}},
                        {2, 1.2318983134374486, {1002.019035969615, 5.528693647271662, 0.7062244158842222}}};
  for (const Case& c : cases) {
    std::vector<double> w, yfit(8), res(8);
    for (double v : s) w.push_back(v > 0 ? 1.0 / (v * v) : 1e6);
    double rms = 0.0;
    int key = 2;
    const std::vector<double> t0 = t;
    tirvane::polyft(8, y, t, tmid, w, c.order, yfit, res, rms, key);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(t, t0);  // restored
    EXPECT_NEAR(rms, c.rms, 1e-7);  // normal equations against numpy's QR
    for (std::size_t k = 0; k < c.c.size(); ++k) EXPECT_NEAR(w[k], c.c[k], 1e-7) << c.order << " " << k;
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(res[i], y[i] - yfit[i], 1e-12);
  }
  // A point at tmid takes c1 as its fitted value; a singular fit returns -key.
  std::vector<double> x = {1.0, 2.0, 3.0}, yy = {1.0, 3.0, 2.0}, w = {1, 1, 1}, f(3), r(3);
  double rms = 0.0;
  int key = 1;
  tirvane::polyft(3, yy, x, 2.0, w, 1, f, r, rms, key);
  EXPECT_DOUBLE_EQ(f[1], w[0]);
  std::vector<double> xs = {5.0, 5.0, 5.0};
  w = {1, 1, 1};
  key = 3;
  tirvane::polyft(3, yy, xs, 5.0, w, 1, f, r, rms, key);
  EXPECT_EQ(key, -3);
  EXPECT_EQ(xs, (std::vector<double>{5.0, 5.0, 5.0}));
}

// End to end with the defaults; comment, blank and short lines are passed
// over, a short line that begins as a point does named in a warning; every
// row ends with the integer part of the first time.
TEST(Tirvane, EndToEnd) {
  ProgramRun pr;
  pr.copy_in("nettools/tirvane/series.dat");
  auto r = pr.run("tirvane", {"series.dat", "fit.out"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " warning reading series.dat at line 10: a series line holds fewer than a time and 2 numbers: "
                   "' 2003.5 1001.0'; the line is passed over\n");
  EXPECT_SAME_TEXT(
      " fit:               3.116            1001.278               3.975\n"
      "  2003.1000            1002.257               1.500   2003\n"
      "  2001.2500             993.414               2.000   2003\n"
      "  2002.0000             995.315               0.000   2003\n"
      "  2004.7000            1008.159               1.000   2003\n"
      "  2001.9000             995.460               2.500   2003\n"
      "  2005.3000            1015.412               1.200   2003\n"
      "  2002.8000             998.495              -1.000   2003\n"
      "  2003.9000            1005.463               1.800   2003\n",
      pr.read_file("fit.out"));
  // Value in the second and sigma in the third number: value 1.0 = sigma.
  pr.write_file("two.dat", " 2000.5 1.0 7.0 1.0\n 2001.5 2.0 7.0 0.0\n");
  ASSERT_EQ(pr.run("tirvane", {"two.dat", "two.out", "1", "3", "3"}).status, 0);
  // Two points: no fit, zeros.
  EXPECT_SAME_TEXT(
      " fit:               0.000               0.000               0.000\n"
      "  2000.5000               1.000               1.000   2000\n"
      "  2001.5000               0.000               0.000   2000\n",
      pr.read_file("two.out"));
  // A point behind a comment word, or behind a stray word, is passed over
  // with a warning line; a heading that holds numbers but reads as no point
  // passes without one.
  pr.write_file("hidden.dat",
                "* 2001 to 2003\n"
                " 2000.5 1.0 1.0\n"
                "#x 2001.5 2.0 1.0\n"
                " 2002.5 3.0 1.0\n"
                "x 2003.5 4.0 1.0 extra\n"
                "! 2004\n");
  r = pr.run("tirvane", {"hidden.dat", "hidden.out"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            " warning reading hidden.dat at line 3: a series point stands behind a first word that is no number: "
            "'#x 2001.5 2.0 1.0'; the line is passed over\n"
            " warning reading hidden.dat at line 5: a series point stands behind a first word that is no number: "
            "'x 2003.5 4.0 1.0 extra'; the line is passed over\n");
  EXPECT_SAME_TEXT(
      " fit:               0.000               0.000               0.000\n"
      "  2000.5000               1.000               1.000   2000\n"
      "  2002.5000               3.000               1.000   2000\n",
      pr.read_file("hidden.out"));
}

// Order 15: the fit record wraps, 12 numbers then 5.
TEST(Tirvane, Order15Wraps) {
  ProgramRun pr;
  std::string z;
  for (int k = 0; k < 20; ++k) {
    z += ' ';
    z += std::to_string(2000 + k * 0.5);
    z += " 0.0 1.0\n";
  }
  pr.write_file("z.dat", z);
  ASSERT_EQ(pr.run("tirvane", {"z.dat", "z.out", "15"}).status, 0);
  const auto lines = testsupport::lines_of(pr.read_file("z.out"));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0].substr(0, 5), " fit:");
  EXPECT_EQ(lines[0].size(), 5u + 12u * 20u);
  EXPECT_EQ(lines[1], "               0.000               0.000               0.000               0.000               0.000");
}

// A fit that cannot be inverted, and the failures around the files.
TEST(Tirvane, Failures) {
  ProgramRun pr;
  pr.write_file("s.dat", " 2000.5 1.0 1.0\n 2000.5 2.0 1.0\n 2000.5 3.0 1.0\n");
  auto r = pr.run("tirvane", {"s.dat", "s.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " tirvane: the normal equations of the fit cannot be inverted (order 1, 3 points); no fit is written\n");
  EXPECT_FALSE(std::filesystem::exists(pr.dir() / "s.out"));
  r = pr.run("tirvane", {"s.dat"});
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_EQ(r.out, " Runstring: tirvane <infile> <outfile> <poly order> <field1> <field2>\n");
  r = pr.run("tirvane", {"none.dat", "o"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " tirvane: cannot open the input: none.dat: No such file or directory\n");
  r = pr.run("tirvane", {"s.dat", "o", "x"});
  EXPECT_NE(r.status, 0);
  r = pr.run("tirvane", {"s.dat", "o", "1", "4", "3"});
  EXPECT_NE(r.status, 0);
  // A non-breaking space pasted before a point's time (its first word no
  // number, the point passed over as a heading) or among its numbers stops;
  // a heading keeps such bytes.
  for (const char* line : {"\xC2\xA0" "2001.5 2.0 1.0", " 2001.5\xC2\xA0" "2.0 1.0"}) {
    pr.write_file("nbsp.dat", std::string("* s\xC3\xA9rie\n 2000.5 1.0 1.0\n") + line + "\n 2002.5 3.0 1.0\n");
    r = pr.run("tirvane", {"nbsp.dat", "nbsp.out"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(" error reading nbsp.dat at line 3: a byte outside printable ASCII (0xC2) stands in column "),
              std::string::npos)
        << r.out;
  }
  pr.write_file("nbsp.dat", "* s\xC3\xA9rie\n 2000.5 1.0 1.0\n 2001.5 2.0 1.0\n 2002.5 3.0 1.0\n");
  EXPECT_EQ(pr.run("tirvane", {"nbsp.dat", "nbsp.out"}).status, 0);
}

}  // namespace
