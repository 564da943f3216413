// holmvik: its routines, and runs on small quasi-observation files whose
// eigenvalues were worked out independently (numpy.linalg.eigvalsh on the
// matrices as written).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/program_run.hpp"
#include "velcov/holmvik/holmvik.hpp"

namespace {

using testsupport::lines_of;
using testsupport::ProgramRun;

const std::string fx = "velcov/holmvik/fixtures/";

double dval(std::string w) {
  for (char& c : w)
    if (c == 'D') c = 'E';
  return std::stod(w);
}

struct ReportLine {
  double ratio = 0, vmax = 0, vmin = 0;
  int imax = 0, imin = 0, k = 0;
  std::string file;
};

ReportLine parse(const std::string& line) {
  std::istringstream is(line);
  std::string a, b, c;
  ReportLine r;
  is >> a >> b >> c >> r.imax >> r.imin >> r.k >> r.file;
  r.ratio = dval(a);
  r.vmax = dval(b);
  r.vmin = dval(c);
  return r;
}

std::vector<ReportLine> report_lines(const std::string& text) {
  std::vector<ReportLine> v;
  for (const std::string& l : lines_of(text))
    if (!l.starts_with(" eigenvalue:") && l.find("adding term:") == std::string::npos) v.push_back(parse(l));
  return v;
}

TEST(HolmvikRoutines, DnormDropsTinyEntriesAndHonoursStride) {
  const std::vector<double> x{3.0, 100.0, 4.0, 100.0, 1e-21};
  EXPECT_DOUBLE_EQ(holmvik::dnorm(3, x, 2), std::sqrt(9.0 + 16.0 + 1e-42));
  EXPECT_DOUBLE_EQ(holmvik::dnorm(2, x, 2), 5.0);
  EXPECT_DOUBLE_EQ(holmvik::dnorm(1, std::vector<double>{-7.0}, 1), 7.0);
  EXPECT_EQ(holmvik::dnorm(0, x, 1), 0.0);
  EXPECT_EQ(holmvik::dnorm(2, x, 0), 0.0);
  EXPECT_EQ(holmvik::dnorm(2, std::vector<double>{1e-21, -1e-22}, 1), 0.0);
  // Large entries do not overflow: 3e200, 4e200 -> 5e200.
  EXPECT_DOUBLE_EQ(holmvik::dnorm(2, std::vector<double>{3e200, 4e200}, 1), 5e200);
}

TEST(HolmvikRoutines, GetMxmiSignedAbsoluteAndPacked) {
  const std::vector<double> v{2.0, -5.0, 5.0, 1.0, -5.0};
  double mx = 0, mn = 0;
  int imx = 0, imn = 0;
  holmvik::get_mxmi(5, v, mx, mn, 0, imx, 0, imn);
  EXPECT_EQ(mx, 5.0);
  EXPECT_EQ(imx, 3);
  EXPECT_EQ(mn, -5.0);
  EXPECT_EQ(imn, 2);  // the first of equal values
  holmvik::get_mxmi(5, v, mx, mn, 0, imx, 1, imn);
  EXPECT_EQ(mx, 5.0);
  EXPECT_EQ(imx, 2);
  EXPECT_EQ(mn, 1.0);
  EXPECT_EQ(imn, 4);
  // Packed 3 x 3: diagonal at 1, 3, 6.
  const std::vector<double> p{4.0, 9.0, -2.0, 9.0, 9.0, 7.0};
  holmvik::get_mxmi(3, p, mx, mn, 1, imx, 0, imn);
  EXPECT_EQ(mx, 7.0);
  EXPECT_EQ(imx, 3);
  EXPECT_EQ(mn, -2.0);
  EXPECT_EQ(imn, 2);
}

TEST(HolmvikRoutines, CovOrderIsTheRowsTheFileHolds) {
  struct Case { int type, m, p, order; };
  for (const Case c : {Case{31, 2, 4, 6}, Case{33, 2, 4, 10}, Case{34, 2, 0, 6}, Case{35, 2, 3, 15},
                       Case{37, 3, 0, 9}, Case{36, 3, 0, -1}, Case{32, 3, 0, -1}}) {
    EXPECT_EQ(holmvik::cov_order(c.type, c.m, c.p), c.order) << c.type;
  }
}

TEST(HolmvikRoutines, CompactKeepsUnmarkedRowsAndColumns) {
  // 4 x 4 packed by rows: element (i, j) = 10 i + j.
  std::vector<double> a;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= i; ++j) a.push_back(10.0 * i + j);
  const std::vector<int> marks{0, 1, 0, 0};
  EXPECT_EQ(holmvik::compact(a, 4, marks), 3);
  EXPECT_EQ(a, (std::vector<double>{11, 31, 33, 41, 43, 44}));
}

TEST(HolmvikRoutines, EigenvaluesOfDefiniteAndIndefiniteMatrices) {
  std::ostringstream out;
  // diag(2, 1, 5) plus a coupling: eigenvalues of [[2,1],[1,2]] are 1 and 3.
  std::vector<double> a{2.0, 1.0, 2.0, 0.0, 0.0, 5.0};
  std::vector<double> ev = holmvik::eigenvalues(a, 3, out);
  std::sort(ev.begin(), ev.end());
  EXPECT_NEAR(ev[0], 1.0, 1e-14);
  EXPECT_NEAR(ev[1], 3.0, 1e-14);
  EXPECT_NEAR(ev[2], 5.0, 1e-14);
  EXPECT_EQ(out.str(), "");
  // Eigenvalues -1, 3, 3: the positive definite solver fails, and the true
  // eigenvalues stand in place of its factor pivots.
  std::vector<double> b{1.0, 2.0, 1.0, 0.0, 0.0, 3.0};
  ev = holmvik::eigenvalues(b, 3, out);
  std::sort(ev.begin(), ev.end());
  EXPECT_NEAR(ev[0], -1.0, 1e-14);
  EXPECT_NEAR(ev[1], 3.0, 1e-14);
  EXPECT_NEAR(ev[2], 3.0, 1e-14);
  EXPECT_NE(out.str().find(" trouble in dpttrf of dpteqr:"), std::string::npos);
  EXPECT_NE(out.str().find("problem in dpteqr\n"), std::string::npos);
  EXPECT_NE(out.str().find("-th term is not positive defined"), std::string::npos);
}

TEST(HolmvikRoutines, ReadCovEndOfFileKeepsRowsReadAndZeroRest) {
  std::istringstream is(
      "   -1.0 2.0 3.0 SITE_GPS\n"
      "   1.   2.0000000000000000D+00\n"
      "   2.   1.0000000000000000D+00  3.0000000000000000D+00\n");
  klib::RecordReader rr(is, "short.qob");
  std::vector<double> cov(6, 99.0);  // stale rows of an earlier file
  EXPECT_EQ(holmvik::read_cov(rr, 37, 1, cov, 0), 2);
  EXPECT_EQ(cov, (std::vector<double>{2.0, 1.0, 3.0, 0.0, 0.0, 0.0}));
}

// Types 33 (narrow rows), 34 (wide rows), 37 compressed, and an order-60
// matrix; option 2 lists every eigenvalue. Reference values: numpy eigvalsh.
TEST(HolmvikRun, EigenvaluesAgreeWithNumpy) {
  ProgramRun run;
  for (const char* f : {"good.lst", "a.qob", "b.qob", "c.qob.gz", "d.qob"}) run.copy_in(fx + f);
  const auto r = run.run("holmvik", {"good.lst", "g.out", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   Begin to check <<< c.qob.gz"), std::string::npos);
  const std::string rep = run.read_file("g.out");
  const auto lines = report_lines(rep);
  ASSERT_EQ(lines.size(), 4u);
  struct Want { const char* file; int k; double vmin, vmax; };
  const Want want[] = {{"a.qob", 3, 1.1917404551e-01, 8.2709962558e-01},
                       {"b.qob", 15, 1.0017507449e-01, 2.8731408105e+00},
                       {"c.qob.gz", 9, 1.0132244254e-01, 3.2453934329e+00},
                       {"d.qob", 60, 1.0032438778e-01, 4.1726666641e+00}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].file, want[i].file);
    EXPECT_EQ(lines[i].k, want[i].k);
    EXPECT_NEAR(lines[i].vmin, want[i].vmin, 1e-6 * want[i].vmin);
    EXPECT_NEAR(lines[i].vmax, want[i].vmax, 1e-6 * want[i].vmax);
    EXPECT_NEAR(lines[i].ratio, want[i].vmax / want[i].vmin, 1e-5 * lines[i].ratio);
  }
  // Every eigenvalue of b.qob, in the solver's (descending) order.
  const double all_b[] = {1.0017507449e-01, 1.1170316878e-01, 1.5728186196e-01, 2.5182873553e-01,
                          3.0356479879e-01, 3.1330898581e-01, 4.2195211016e-01, 5.6552006893e-01,
                          9.3238313773e-01, 1.0294871885e+00, 1.2408361204e+00, 1.7706481955e+00,
                          2.0208320398e+00, 2.4392957634e+00, 2.8731408105e+00};
  std::vector<double> listed;
  bool in_b = false;
  for (const std::string& l : lines_of(rep)) {
    if (l.find("b.qob") != std::string::npos) in_b = true;
    else if (l.find(".qob") != std::string::npos) in_b = false;
    else if (in_b && l.starts_with(" eigenvalue:")) listed.push_back(dval(l.substr(16)));
  }
  ASSERT_EQ(listed.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(listed[static_cast<std::size_t>(i)], all_b[14 - i], 1e-6 * all_b[14 - i]);
  EXPECT_EQ(lines_of(rep)[1], " eigenvalue:   1    8.270996D-01");
}

// Eigenvalues -2e-6, 1, 2: two added terms (1e-6, 4e-6) make it pass. The
// indefinite matrix (-1, 3, 3) is tried twelve times and its true eigenvalues
// are reported every time.
TEST(HolmvikRun, RetryWalkAndIndefiniteMatrix) {
  ProgramRun run;
  for (const char* f : {"bad.lst", "walk.qob", "indef.qob"}) run.copy_in(fx + f);
  const auto r = run.run("holmvik", {"bad.lst", "b.out", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rep = lines_of(run.read_file("b.out"));
  ASSERT_GE(rep.size(), 6u);
  EXPECT_EQ(rep[1], "   adding term:  0.1000D-05");
  EXPECT_EQ(rep[3], "   adding term:  0.4000D-05");
  EXPECT_NEAR(parse(rep[0]).vmin, -2e-6, 1e-12);
  EXPECT_NEAR(parse(rep[2]).vmin, -1e-6, 1e-12);
  EXPECT_NEAR(parse(rep[4]).vmin, 2e-6, 1e-12);
  EXPECT_NEAR(parse(rep[4]).vmax, 2.000004, 1e-6);
  // Option 2 lists nothing for a file that has not passed; after walk.qob
  // passed, its three eigenvalues.
  EXPECT_TRUE(rep[5].starts_with(" eigenvalue:   1"));
  const auto all = report_lines(run.read_file("b.out"));
  int tries = 0;
  for (const auto& l : all) {
    if (l.file != "indef.qob") continue;
    EXPECT_NEAR(l.vmin, -1.0 + tries * tries * 1e-6, 1e-9);
    EXPECT_NEAR(l.vmax, 3.0 + tries * tries * 1e-6, 1e-9);
    EXPECT_EQ(l.imax, 3);
    EXPECT_EQ(l.imin, 1);
    ++tries;
  }
  EXPECT_EQ(tries, 12);
  EXPECT_EQ(rep.back(), "    -3.000484D+00  3.000121D+00 -9.998790D-01    3    1    3   indef.qob");
  EXPECT_NE(r.out.find("problem in dpteqr"), std::string::npos);
}

// Type-34 rows written without an exponent read as written: the layout's 1P
// scale factor would read them ten times too small. [[2, 1], [1, 2]] and 5,
// times 1e-6, have the eigenvalues 1e-6, 3e-6 and 5e-6 (by hand).
TEST(HolmvikRun, WideRowValuesWithoutAnExponentReadAsWritten) {
  ProgramRun run;
  run.write_file("v.lst", "    0  {number of sites\n    1  {number of subfiles\nv.qob\n");
  run.write_file("v.qob",
                 "year:    2005.000000\n"
                 "    1    0                    {network site number\n"
                 "S001_GPS\n"
                 "   34    1    0               {obs. type, number\n"
                 "         0.0100000          0.0200000          0.0030000  S001_GPS\n"
                 "    1.         0.00000200000000\n"
                 "    2.         0.00000100000000        0.00000200000000\n"
                 "    3.         0.00000000000000        0.00000000000000        0.00000500000000\n");
  const auto r = run.run("holmvik", {"v.lst", "v.out", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rep = lines_of(run.read_file("v.out"));
  ASSERT_EQ(rep.size(), 4u);
  const ReportLine l = parse(rep[0]);
  EXPECT_EQ(l.k, 3);
  EXPECT_NEAR(l.vmin, 1e-6, 1e-12);
  EXPECT_NEAR(l.vmax, 5e-6, 1e-12);
  EXPECT_NEAR(dval(rep[2].substr(16)), 3e-6, 1e-12);
}

// Leaving out the second of three sites analyses the 6 x 6 matrix of sites 1
// and 3 (numpy: eigvalsh of the submatrix).
TEST(HolmvikRun, UnusedSiteLeavesItsRowsOut) {
  ProgramRun run;
  for (const char* f : {"unused.lst", "unused.qob", "unuse.txt"}) run.copy_in(fx + f);
  ASSERT_EQ(run.run("holmvik", {"unused.lst", "u.out", "1", "unuse.txt"}).status, 0);
  const auto l = parse(lines_of(run.read_file("u.out")).at(0));
  EXPECT_EQ(l.k, 6);
  EXPECT_NEAR(l.vmin, 1.8800711025e-01, 1e-6);
  EXPECT_NEAR(l.vmax, 2.4736759461e+00, 1e-5);
  ASSERT_EQ(run.run("holmvik", {"unused.lst", "u2.out", "7"}).status, 0);  // option 7 is 1
  const auto all = lines_of(run.read_file("u2.out"));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(parse(all[0]).k, 9);
  EXPECT_NEAR(parse(all[0]).vmin, 1.0017873188e-01, 1e-6);
}

// Type 35 carries six rows a site (X, Y, Z, VX, VY, VZ): leaving out the
// fourth of five sites takes out rows 19-24, not 10-12 (numpy: eigvalsh of
// the 24 x 24 submatrix; with rows 10-12 out instead, 27 rows and extremes
// 5.53e-02 and 1.54e+01).
TEST(HolmvikRun, UnusedSiteOfTypeThirtyFiveLeavesItsSixRowsOut) {
  ProgramRun run;
  for (const char* f : {"pv.lst", "pv.qob", "unuse_pv.txt"}) run.copy_in(fx + f);
  ASSERT_EQ(run.run("holmvik", {"pv.lst", "pv.out", "1", "unuse_pv.txt"}).status, 0);
  const auto lines = lines_of(run.read_file("pv.out"));
  ASSERT_EQ(lines.size(), 1u);
  const auto l = parse(lines[0]);
  EXPECT_EQ(l.k, 24);
  EXPECT_NEAR(l.vmin, 6.4103367347e-02, 1e-6 * 6.4103367347e-02);
  EXPECT_NEAR(l.vmax, 7.2799177878e+00, 1e-6 * 7.2799177878e+00);
}

TEST(HolmvikRun, UsageAndInputFaults) {
  ProgramRun run;
  auto r = run.run("holmvik", {"only.lst"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(lines_of(r.out).at(0), " Runstring: holmvik <infile> <outfile> <option> <unuse file>");
  EXPECT_EQ(lines_of(r.out).at(2), "          2=output all eigenvalues");
  r = run.run("holmvik", {"missing.lst", "x.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("can not open: missing.lst"), std::string::npos);
  // The list promises two files but names one; the second file is missing.
  run.copy_in(fx + "a.qob");
  run.write_file("short.lst", "0\n3\na.qob\nnothere.qob\n");
  r = run.run("holmvik", {"short.lst", "s.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("can not open: nothere.qob"), std::string::npos);
  run.write_file("short2.lst", "0\n2\na.qob\n");
  r = run.run("holmvik", {"short2.lst", "s.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("can not open: a.qob"), std::string::npos);
  // No observations, and a type whose covariance is not read.
  run.write_file("empty.qob", "ymdh: 2005  1 12 12  0  0.0000\n    0    0\n   33    0    0\n");
  run.write_file("t32.qob", "ymdh: 2005  1 12 12  0  0.0000\n    0    0\n   32    2    0\n");
  run.write_file("e.lst", "0\n2\nempty.qob\nt32.qob\n");
  r = run.run("holmvik", {"e.lst", "e.out"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" no observation in file: empty.qob"), std::string::npos);
  EXPECT_NE(r.out.find("t32.qob"), std::string::npos);
  // A covariance row that does not read.
  run.write_file("bad.qob",
                 "ymdh: 2005  1 12 12  0  0.0000\n    1    0\nA_GPS\n   33    1    0\n 1 2 3 A_GPS\n"
                 "   1.   1.0D+00\n   2.   xx\n");
  run.write_file("b.lst", "0\n1\nbad.qob\n");
  r = run.run("holmvik", {"b.lst", "b.out"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" data format error in:"), std::string::npos);
  // Capacity of the unused-site list.
  run.write_file("many.txt", "3001\n");
  r = run.run("holmvik", {"e.lst", "m.out", "1", "many.txt"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("3000"), std::string::npos);
}

}  // namespace
