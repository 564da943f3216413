// brisken: the filter, the links and the resolution against batch
// least-squares solutions worked out with numpy on the example network
// (fixtures/reference.txt), the drive file, the apriori reader, the site
// patterns, the quasi-observation site list and the whole program.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "tests/support/program_run.hpp"
#include "velcov/brisken/brisken.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

const fs::path example_dir() { return testsupport::test_dir() / ".." / "examples" / "velcov"; }
const std::string fx = "velcov/brisken/fixtures/";

// Works in a directory for the life of the object.
class InDir {
 public:
  explicit InDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

const char* const example_inputs[] = {"sites.net", "input.lst", "abandon.lst", "qsites.lst",
                                     "sub1.qob",  "sub2.qob",  "sub3.qob"};

// The example's inputs in the scratch directory.
void copy_example(ProgramRun& pr) {
  for (const char* f : example_inputs) pr.copy_in(example_dir() / f);
}

// The drive file of the reference cases: the general part, the apriori
// section of the example and the given command lines.
std::string drive_text(const std::vector<std::string>& cmds, const std::string& general_extra = "") {
  std::string t =
      " priori: sites.net\n in_list: input.lst\n abandon: abandon.lst\n output: brisken.out\n net_adj: xz\n" +
      general_extra +
      "end:\n apr_value: all 0.01 0.01 0.01\n apr_value: *CC* 0.005 0.005 0.02\n apr_trans: 0.001 0 0.002 0 0 0\n"
      "exit\ncommand:\n";
  for (const std::string& c : cmds) t += " " + c + "\n";
  return t + "exit\n";
}

// Runs the filter, the constraints and the resolution of a drive file in pr's directory.
std::string solve(ProgramRun& pr, brisken::Run& run, const std::string& drive) {
  pr.write_file("test.drv", drive);
  InDir in(pr.dir());
  run.files.drive = "test.drv";
  run.drive = klib::DriveFile::open("test.drv");
  std::ostringstream out;
  brisken::solve(run, out);
  return out.str();
}

// The message of the stop a call ends in ("" when it returns).
template <class F>
std::string stop_of(F&& f) {
  try {
    f();
  } catch (const klib::Stop& s) {
    return s.message.empty() ? std::string("<stop>") : s.message;
  }
  return "";
}

struct RefCase {
  std::string name;
  std::vector<std::string> cmds;
  std::map<std::string, std::vector<double>> v;
};

std::vector<RefCase> reference() {
  std::ifstream is(testsupport::test_dir() / (fx + "reference.txt"));
  std::vector<RefCase> cases;
  std::string line;
  while (std::getline(is, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "case") {
      cases.emplace_back();
      ls >> cases.back().name;
    } else if (key == "cmd") {
      cases.back().cmds.push_back(line.substr(4));
    } else if (key != "end") {
      double d;
      while (ls >> d) cases.back().v[key].push_back(d);
    }
  }
  return cases;
}

void expect_near_all(const std::vector<double>& want, const std::vector<double>& got, double tol,
                     const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

std::vector<double> diag(const std::vector<double>& p, int n) {
  std::vector<double> d;
  for (int i = 1; i <= n; ++i) d.push_back(p[klib::packed_index(i, i)]);
  return d;
}

// ------------------------------------------------------------ filter, links, resolution

TEST(Solution, AgreesWithBatchLeastSquares) {
  for (const RefCase& rc : reference()) {
    SCOPED_TRACE(rc.name);
    ProgramRun pr;
    copy_example(pr);
    brisken::Run run;
    const std::string out = solve(pr, run, drive_text(rc.cmds));
    const int np = run.live.n_par;
    ASSERT_EQ(np, 14);  // four effective sites and the network terms x and z
    // Adjustments in m/yr (a few 1e-5 mm/yr); variances of ~1e-7.
    expect_near_all(rc.v.at("x"), run.snrm.x, 1e-11, "x");
    expect_near_all(rc.v.at("pdiag"), diag(run.snrm.cov, np), 1e-15, "P diagonal");
    if (rc.v.count("p")) expect_near_all(rc.v.at("p"), run.snrm.cov, 1e-15, "P");
    EXPECT_NEAR(run.srms.chi2, rc.v.at("chi2")[0], 1e-7);
    expect_near_all(rc.v.at("d"), run.cov.d, 1e-8, "diag(P W)");
    expect_near_all(rc.v.at("res"), std::vector<double>(run.aprmx.res.begin(), run.aprmx.res.begin() + 12), 1e-8,
                    "local resolution");
    EXPECT_NEAR(run.srms.dim, rc.v.at("dim")[0], 1e-8);
    // Site lines: 9 + (1.5 + 3 [3.7 clamped] + 3 + 0.5) + (0 [-0.4 clamped] + 2 + 3).
    EXPECT_DOUBLE_EQ(run.srms.nobs, 22.0);
    // Three records of each sub-file reach the filter: the abandoned site's
    // record and the one without a name give no rows.
    EXPECT_EQ(run.n_obs, 27);
    // The last chi-square line printed is the final chi-square.
    if (!rc.cmds.empty()) {
      const std::size_t at = out.rfind("chi2, dchi2: ");
      ASSERT_NE(at, std::string::npos);
      const std::string tail = out.substr(at + 13);
      std::istringstream ls(tail.substr(tail.find_last_of('-') + 9));
      double chi = 0, dchi = 0;
      ls >> chi >> dchi;
      EXPECT_NEAR(chi, rc.v.at("chi2")[0], 1e-4);
    }
  }
}

TEST(Solution, ChiSquareLinesCarryTheIncrease) {
  ProgramRun pr;
  copy_example(pr);
  brisken::Run run;
  const std::string out =
      solve(pr, run, drive_text({"link_site: v 0.0005 tot AAAA CCCC DDDD", "link_site: u 0.001 AAAA XXXX",
                                 "link_gradient: x 50 dvxdy 30 #x BBBB CCCC DDDD"}));
  run.files.report.flush();
  // Two pairs from the three-site line, then the unknown name, named with
  // the drive file's line, and the links left short of their sites (a
  // comment word ends a link's words).
  EXPECT_NE(out.find(" LINK (site) chi2, dchi2: AAAA_GPS--CCCC_GPS"), std::string::npos);
  EXPECT_NE(out.find(" LINK (site) chi2, dchi2: AAAA_GPS--DDDD_GPS"), std::string::npos);
  EXPECT_NE(out.find(" PUT_LINK name mismatch: XXXX\n warning reading "), std::string::npos) << out;
  EXPECT_NE(out.find(": a link names no site of the input list: 'XXXX'; the link is made without it\n"),
            std::string::npos);
  EXPECT_NE(out.find(": a link holds 1 site of the input list where it needs 2 or more: 'u 0.001 AAAA XXXX'; the "
                     "link is not made\n"),
            std::string::npos);
  EXPECT_NE(out.find(": a link holds 0 sites of the input list where it needs 3: 'x 50 dvxdy 30 #x BBBB CCCC DDDD'; "
                     "the link is not made\n"),
            std::string::npos);
  EXPECT_EQ(out.find("PUT_LINK name mismatch: #x"), std::string::npos);
  // The report rows: chi2 after the pair and its increase, which add up.
  // The report as written so far, under its temporary name.
  std::istringstream rep(testsupport::slurp(run.files.set.writing_name((pr.dir() / "brisken.out").string())));
  std::string line;
  std::vector<std::pair<double, double>> rows;
  while (std::getline(rep, line))
    if (line.starts_with(" link site  ,v :")) rows.emplace_back(std::stod(line.substr(46, 18)), std::stod(line.substr(64)));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(rows[1].first - rows[0].first, rows[1].second, 2e-4);
}

TEST(Solution, LinkWithoutVarianceChangesNothing) {
  // A site tied to itself: c'Pc = 0 and the floor variance 1e-14 leave
  // S = 1e-14, not above 1e-8.
  const RefCase base = reference().front();
  ProgramRun pr;
  copy_example(pr);
  brisken::Run run;
  const std::string out = solve(pr, run, drive_text({"link_site: u 0 AAAA AAAA", "link_site: xyz 0.001 AAAA BBBB",
                                                     "link_gradient: x 0.001 dvxdx 0 AAAA BBBB"}));
  EXPECT_NE(out.find(" link_1: zero diag"), std::string::npos);
  // No letter u, v, w: the pair is printed, nothing changes.
  EXPECT_NE(out.find(" LINK (site) chi2, dchi2: AAAA_GPS--BBBB_GPS"), std::string::npos);
  // A gradient needs three sites.
  EXPECT_NE(out.find(" PUT_LINK: a gradient link needs three sites"), std::string::npos);
  expect_near_all(base.v.at("x"), run.snrm.x, 1e-11, "x");
  expect_near_all(base.v.at("pdiag"), diag(run.snrm.cov, 14), 1e-15, "P diagonal");
  EXPECT_NEAR(run.srms.chi2, base.v.at("chi2")[0], 1e-7);
  expect_near_all(base.v.at("d"), run.cov.d, 1e-8, "diag(P W)");
}

TEST(Solution, GradientOnASiteWithoutDataIsRefused) {
  ProgramRun pr;
  copy_example(pr);
  brisken::Run run;
  const std::string out = solve(pr, run, drive_text({"link_gradient: x 0.001 dvxdx 0 AAAA BBBB EEEE"}));
  EXPECT_NE(out.find(" PUT_LINK bad index: "), std::string::npos);
}

// ------------------------------------------------------------ apriori section

TEST(Apriori, NetworkTermsWithoutSigmaAndZeroSigma) {
  ProgramRun pr;
  copy_example(pr);
  {
    // No apr_trans line: the network terms leave the solution.
    brisken::Run run;
    std::string d = drive_text({});
    d.erase(d.find(" apr_trans"), d.find("exit") - d.find(" apr_trans"));
    solve(pr, run, d);
    EXPECT_EQ(run.live.n_par, 12);
    EXPECT_EQ(run.addp(2), 0);
  }
  {
    // A zero sigma: variance floored at 1e-10, information 1e10.
    brisken::Run run;
    std::string d = drive_text({});
    d.replace(d.find("0.001 0 0.002"), 13, "0 0 0.002");
    solve(pr, run, d);
    EXPECT_DOUBLE_EQ(run.snrm.cov[klib::packed_index(13, 13)], 1e-10);
    EXPECT_DOUBLE_EQ(run.cov.d[12], 1.0);  // P W on the term itself
  }
}

TEST(Apriori, AtMostAThousandLinesOfAKeyword) {
  // The section holds two apr_value lines; 998 more make 1000, 999 one too many.
  ProgramRun pr;
  copy_example(pr);
  std::string many;
  for (int i = 0; i < 998; ++i) many += " apr_value: all 0.01 0.01 0.01\n";
  std::string d = drive_text({});
  d.insert(d.find(" apr_trans"), many);
  brisken::Run run;
  EXPECT_EQ(stop_of([&] { solve(pr, run, d); }), "");
  d.insert(d.find(" apr_trans"), " apr_value: AAAA 1 1 1\n");
  brisken::Run r2;
  EXPECT_NE(stop_of([&] { solve(pr, r2, d); }).find("apr_value lines"), std::string::npos);
}

TEST(Apriori, SitePatterns) {
  brisken::Scode sc;
  sc.name = {"ABCD_GPS", "XABX_GPS", "QQQQ_AB ", "AB      ", "A*B_GPS ", "ZZAB_GPS"};
  struct Case {
    const char* pattern;
    std::vector<int> sites;
  } cases[] = {
      {"all", {1, 2, 3, 4, 5, 6}},
      {"allsites", {1, 2, 3, 4, 5, 6}},
      {"*AB*", {1, 2, 3, 4, 6}},
      {"AB*", {1, 4}},
      {"*AB", {}},          // the 8-column field of QQQQ_AB ends with a blank
      {"*_AB ", {}},        // trailing blanks are no part of a pattern
      {"*B_GPS", {6}},      // A*B_GPS is followed by a blank
      {"AB*CD", {}},        // a star in the middle: taken as a name
      {"A*B", {5}},         // ... which may begin a name
      {"XABX", {2}},
      {"AB", {1}},          // the first name that begins with the text
      {"NONE", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(brisken::pattern_sites(c.pattern, sc), c.sites) << c.pattern;
}

// ------------------------------------------------------------ drive file and header

TEST(DriveFile, KeywordsAndSettings) {
  struct Case {
    std::string extra;
    int net_adj, x, y, z, quasi;
  } cases[] = {
      {" net_adj: xz\n", 2, 1, 0, 1, 0},
      {" net_adj: XYZ\n", 0, 0, 0, 0, 0},
      {" net_adj: w,x\n", 1, 0, 0, 0, 0},
      {" quasi: qsites.lst q.qob vs\n", 0, 0, 0, 0, 38},
      {" quasi: qsites.lst q.qob VSx\n", 0, 0, 0, 0, 38},
      {" quasi: qsites.lst q.qob\n", 0, 0, 0, 0, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    ProgramRun pr;
    copy_example(pr);
    pr.write_file("d.drv", " priori: sites.net\n in_list: input.lst\n output: o.out\n" + c.extra +
                               " strain_list: qsites.lst\nend:\n");
    InDir in(pr.dir());
    brisken::Run run;
    run.files.drive = "d.drv";
    run.drive = klib::DriveFile::open("d.drv");
    std::ostringstream out;
    brisken::rd_drv(run, out);
    EXPECT_EQ(run.iomod(brisken::io::net_adj), c.net_adj);
    EXPECT_EQ(run.addp(4), c.x);
    EXPECT_EQ(run.addp(5), c.y);
    EXPECT_EQ(run.addp(6), c.z);
    EXPECT_EQ(run.iomod(brisken::io::quasi), c.quasi);
    // strain_list without strain_file is not looked for.
    EXPECT_EQ(run.iomod(brisken::io::strain_list), 0);
    EXPECT_TRUE(run.files.report.is_open());
  }
}

TEST(DriveFile, MissingFilesStop) {
  struct Case {
    std::string drive, message, printed;
  } cases[] = {
      {" in_list: input.lst\n output: o.out\n", "apriori file (keyword \"priori\")", ""},
      {" priori: sites.net\n output: o.out\n", " Missing in_list file.  Stop!", ""},
      {" priori: sites.net\n in_list: input.lst\n", "output file (keyword \"output\")", ""},
      {" priori: sites.net\n in_list: nothing.lst\n output: o.out\n", "<stop>", "suicide due to .. nothing.lst"},
      {" priori: sites.net\n in_list: input.lst\n output: sub2.qob\n",
       " the output of keyword \"output\" (sub2.qob) is the same file as a sub-file of the input list (sub2.qob)", ""},
      {" priori: sites.net\n in_list: input.lst\n output: o.out\n strain_file: s.out\n strain_list: no.lst 5\n",
       "<stop>", "suicide due to .. no.lst 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    ProgramRun pr;
    copy_example(pr);
    pr.write_file("d.drv", c.drive + "end:\n");
    InDir in(pr.dir());
    brisken::Run run;
    run.files.drive = "d.drv";
    run.drive = klib::DriveFile::open("d.drv");
    std::ostringstream out;
    EXPECT_NE(stop_of([&] { brisken::rd_drv(run, out); }).find(c.message), std::string::npos);
    EXPECT_NE(out.str().find(c.printed), std::string::npos) << out.str();
  }
  // The input sub-file is untouched.
  ProgramRun pr;
  copy_example(pr);
  EXPECT_EQ(pr.read_file("sub2.qob"), testsupport::slurp(example_dir() / "sub2.qob"));
}

TEST(DriveFile, HeaderAndStatistics) {
  ProgramRun pr;
  copy_example(pr);
  pr.write_file("d.drv",
                "* comment\n priori: sites.net\n in_list: input.lst\n output: o.out\nend:\n apr_value: all 1 1 1\n"
                "exit\ncommand:\n link_site: u 1 AAAA BBBB\nexit\n");
  InDir in(pr.dir());
  brisken::Run run;
  run.files.drive = "d.drv";
  run.drive = klib::DriveFile::open("d.drv");
  std::ostringstream os;
  brisken::wt_hd(os, run, 1, "1.0 beta test   ", "d.drv");
  std::vector<std::string> l = testsupport::lines_of(os.str());
  ASSERT_EQ(l.size(), 10u) << os.str();
  EXPECT_EQ(l[0], "  " + std::string(42, '='));
  EXPECT_EQ(l[1], "       brisken version:  1.0 beta test   ");
  EXPECT_TRUE(l[3].starts_with("  running time:  "));
  EXPECT_TRUE(l[4].starts_with("  operator:  "));
  EXPECT_EQ(l[5], "  driving file:      d.drv");
  EXPECT_EQ(l[6], " priori: sites.net");
  EXPECT_EQ(l[9], " apr_value: all 1 1 1");  // the "end" line left out

  // Statistics: f = 10 - (14 - 2.5) - 0 = -1.5: rms 99999.99.
  run.sltn.chi2 = 3.0;
  run.srms.nobs = 10.0;
  run.srms.dim = 2.5;
  run.live.n_par = 14;
  std::ostringstream st;
  brisken::wt_hd(st, run, 2, "", "");
  EXPECT_EQ(st.str(),
            "  experiment number:             0\n"
            "  total sites from data file:             0\n"
            "  total observation number:     10.000000000000000     \n"
            "  total estimate parameters:            14\n"
            "  Chi-squares:     3.0000000000000000     \n"
            "  constraints reduced parameter dimension:     2.5000000000000000     \n"
            "  number of freedom:      10.000 -   11.500 -    0.000 =   -1.500\n"
            "  normalized rms:     99999.990000000005     \n"
            " " + std::string(38, '=') + "\n");
}

// ------------------------------------------------------------ apriori values

TEST(Getpri, EpochsDuplicatesAndMissingSites) {
  ProgramRun pr;
  pr.write_file("l.lst", "3\nAAAA_GPS\nBBBB_GPS\nCCCC_GPS\n0\n");
  const std::string rec_a = " AAAA_GPS              N45  0  0.00000 E 10  0  0.00000     100.0000  0.0100  0.0000  0.0000";
  const std::string rec_b = " BBBB_GPS              S30  0  0.00000 W 20  0  0.00000       0.0000  0.0000  0.0200  0.0000";
  pr.write_file("n.net", "*\n*\n*\n" + rec_a + "    0.000\n" + rec_b + " 1990.000\n CCCC_GPS              N 0  0  0.00000 E  0  0  0.00000       0.0000  0.0000  0.0000  0.0000 2010.000\n" +
                             rec_b + " 1000.000\n");
  InDir in(pr.dir());
  brisken::Run run;
  run.gtable = klib::geotab("WGS84 ");
  run.scode.ref_epoch = 2000.0;
  std::ostringstream out;
  brisken::getpri("l.lst", "n.net", run, out);
  EXPECT_NE(out.str().find(" Duplicated site name in apr file: BBBB_GPS\n warning reading n.net at line 7: the site's "
                           "record is given again (first at line 5); the later values are used: 'BBBB_GPS'\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(run.expd.nsite, 3);
  // A: epoch 0, not moved: latitude 45 exactly back.
  EXPECT_NEAR(run.coord.v[0][0], M_PI / 4, 1e-12);
  EXPECT_NEAR(run.coord.v[0][2], 100.0, 1e-6);
  // B: the second record (epoch 1000) counts: 1000 years of 20 mm/yr north
  // move it 20 m (a degree of latitude at 30 S is 110852.4 m).
  EXPECT_NEAR(run.coord.v[1][0] * 180 / M_PI, -30.0 + 20.0 / 110852.4, 1e-7);
  EXPECT_NEAR(run.coord.v[1][1] * 180 / M_PI, 340.0, 1e-9);
  // C: at 0,0 moved by -10 years of nothing; velocities kept.
  EXPECT_DOUBLE_EQ(run.coord.v[1][4], 0.02);
  // Cartesian velocity of A: 10 mm/yr east at longitude 10 degrees.
  EXPECT_NEAR(run.sited.v[0][3], -0.01 * std::sin(10 * M_PI / 180), 1e-15);
  EXPECT_NEAR(run.sited.v[0][4], 0.01 * std::cos(10 * M_PI / 180), 1e-15);

  // The epochs the positions belong to: all carried to the reference epoch
  // (A's, without one of its own, taken as there).
  EXPECT_EQ(run.coord.epoch, (std::vector<double>{2000.0, 2000.0, 2000.0}));

  // Without a reference epoch nothing is carried: each position stays at
  // its record's epoch, A's without one.
  brisken::Run r2;
  r2.gtable = run.gtable;
  std::ostringstream o2;
  brisken::getpri("l.lst", "n.net", r2, o2);
  EXPECT_NEAR(r2.coord.v[1][0] * 180 / M_PI, -30.0, 1e-9);
  EXPECT_EQ(r2.coord.epoch, (std::vector<double>{0.0, 1000.0, 2010.0}));

  // A missing site.
  std::ofstream("m.lst") << "3\nAAAA_GPS\nDDDD_GPS\nCCCC_GPS\n0\n";
  brisken::Run r3;
  r3.gtable = run.gtable;
  std::ostringstream o3;
  EXPECT_EQ(stop_of([&] { brisken::getpri("m.lst", "n.net", r3, o3); }), "in GETPRI 1");
  EXPECT_NE(o3.str().find("GETPRI: missing a station. nfnd, nsit = "), std::string::npos);
  EXPECT_NE(o3.str().find(" Missing site: DDDD_GPS"), std::string::npos);

  // A record line that does not read ends the run with the line, its place
  // and why.
  pr.write_file("bad.net", "*\n*\n*\n" + rec_a + "    0.000\n BBBB_GPS              S3x  0  0.00000 W\n");
  brisken::Run r5;
  r5.gtable = run.gtable;
  std::ostringstream o5;
  EXPECT_EQ(stop_of([&] { brisken::getpri("l.lst", "bad.net", r5, o5); }),
            "at GETPRI\n error reading bad.net at line 5: a net-file record that does not read: the field of columns "
            "25-26 is not an integer: '3x'");
  EXPECT_NE(o5.str().find(" BBBB_GPS              S3x  0  0.00000 W"), std::string::npos) << o5.str();

  // More list sites than the table holds: refused before any name is kept.
  std::ofstream("big.lst") << "3001\nAAAA_GPS\n";
  brisken::Run r4;
  EXPECT_EQ(stop_of([&] { brisken::getpri("big.lst", "n.net", r4, o3); }), "<stop>");
  EXPECT_TRUE(r4.scode.name.empty());
}

// ------------------------------------------------------------ observations

TEST(Observations, RecordWithoutNameIsDroppedWithItsRowsAndColumns) {
  // Two records, the first without a name; its rows and columns go.
  const std::string file =
      "year:     2000.0\n    0    0\n   34    2    0\n"
      "  1.0 2.0 3.0\n  4.0 5.0 6.0  BBBB_GPS\n";
  std::string rows;
  int v = 0;
  for (int i = 1; i <= 6; ++i) {
    std::vector<double> row;
    for (int j = 1; j <= i; ++j) row.push_back(++v);
    std::ostringstream os;
    klib::write_qobs_cov_row(os, 34, i, row);
    rows += os.str();
  }
  std::istringstream is(file + rows);
  klib::QobsReader rd(is, "t.qob");
  rd.read_epoch();
  rd.read_site_block();
  const klib::QobsTypeLine head = rd.read_type_line();
  brisken::Scode sc;
  sc.name = {"AAAA_GPS", "BBBB_GPS"};
  brisken::ObsBlock blk;
  std::ostringstream out;
  brisken::rd_obs(rd, head.type, head.c, 2.0, 0, sc, blk, out);
  EXPECT_EQ(blk.site, (std::vector<int>{0, 2}));
  EXPECT_EQ(out.str(), " warning reading t.qob at line 4: an entry line of type 34 holds no site name after its 3 "
                       "values; the entry is left out\n");
  brisken::Live lv;
  lv.flag = {1, 2};
  std::vector<double> y, r, val;
  std::vector<int> num, idx;
  ASSERT_EQ(brisken::frm_dsn_mtx(blk, lv, y, r, num, idx, val, out), 3);
  EXPECT_EQ(y, (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(idx, (std::vector<int>{4, 5, 6}));
  // Rows and columns 4..6 of the triangle numbered 1..21 by rows, times
  // r_fac^2 = 4: (4,4) = 10, (5,4) = 14, (5,5) = 15, (6,4..6) = 19..21.
  EXPECT_EQ(r, (std::vector<double>{40, 56, 60, 76, 80, 84}));
  // A covariance shorter than its values address.
  brisken::ObsBlock cut = blk;
  cut.r.resize(20);
  EXPECT_EQ(stop_of([&] { brisken::frm_dsn_mtx(cut, lv, y, r, num, idx, val, out); }), "<stop>");
  EXPECT_NE(out.str().find("inconsistency:           6          20          21"), std::string::npos) << out.str();
  // A name not in the list stops the run.
  std::istringstream is2(file.substr(0, file.find("BBBB")) + "XXXX_GPS\n" + rows);
  klib::QobsReader rd2(is2, "t.qob");
  rd2.read_epoch();
  rd2.read_site_block();
  rd2.read_type_line();
  EXPECT_EQ(stop_of([&] { brisken::rd_obs(rd2, 34, 2, 1.0, 0, sc, blk, out); }),
            " error reading t.qob at line 5: the site of an entry line is no site of the input list: 'XXXX_GPS'");
  EXPECT_NE(out.str().find(" mismatch site name at RD_OBS: XXXX_GPS"), std::string::npos);
  // 2001 records hold 6003 values: refused before any is read.
  std::istringstream is3("year: 2000.0\n 0 0\n 34 2001 0\n");
  klib::QobsReader rd3(is3, "big.qob");
  rd3.read_epoch();
  rd3.read_site_block();
  rd3.read_type_line();
  EXPECT_NE(stop_of([&] { brisken::rd_obs(rd3, 34, 2001, 1.0, 1, sc, blk, out); }).find("observation values of one block"),
            std::string::npos);
}

// ------------------------------------------------------------ quasi-observation site list

TEST(QuasiSiteList, DuplicatesCountOnce) {
  brisken::Run run;
  run.scode.name = {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS", "DDDD_GPS"};
  run.live.flag = {1, 0, 2, 3};
  run.live.eff_site = {1, 3, 4};
  run.live.n_par = 9;
  std::istringstream is("3\nDDDD_GPS AAAA\nBBBB_GPS XXXX_GPS\nAAAA_GPS\n");
  std::vector<int> marks(9, 0), list;
  int extra = -1;
  std::ostringstream out;
  EXPECT_EQ(brisken::vs_indx(is, "q.lst", run, extra, marks, list, out), 2);
  EXPECT_EQ(extra, 0);
  EXPECT_EQ(list, (std::vector<int>{1, 3}));  // effective order
  EXPECT_EQ(marks, (std::vector<int>{1, 1, 1, 0, 0, 0, 1, 1, 1}));
  EXPECT_NE(out.str().find(" VS_INDX name mismatch:XXXX_GPS"), std::string::npos);
  EXPECT_NE(out.str().find(" output quasi-observation: "), std::string::npos);
  EXPECT_EQ(out.str().find("inconsistent"), std::string::npos);
}

// ------------------------------------------------------------ the program

// The report without the running time and the operator.
std::string masked(const std::string& text) {
  std::string r;
  for (const std::string& l : testsupport::lines_of(text)) {
    if (l.starts_with("  running time:")) r += "  running time: T\n";
    else if (l.starts_with("  operator:")) r += "  operator: U\n";
    else r += l + "\n";
  }
  return r;
}

TEST(Program, Example) {
  // The example as it stands, run from a copy of its folder.
  ProgramRun pr;
  copy_example(pr);
  pr.copy_in(example_dir() / "brisken.drv");
  const testsupport::RunResult r = pr.run("brisken", {"brisken.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The chi-square and the quasi-observation file's covariance print every
  // digit; the last ones depend on the order of the sums (BLAS kernel,
  // optimiser), so numbers agree to 1e-9.
  const testsupport::NumberTolerance tol;
  EXPECT_SAME_TEXT_WITHIN(testsupport::slurp(testsupport::test_dir() / (fx + "expected.stdout")), r.out, tol);
  EXPECT_SAME_TEXT_WITHIN(testsupport::slurp(testsupport::test_dir() / (fx + "expected.out")),
                          masked(pr.read_file("brisken.out")), tol);
  for (const char* f : {"brisken.map", "brisken.net", "brisken.qob"}) {
    SCOPED_TRACE(f);
    EXPECT_SAME_TEXT_WITHIN(testsupport::slurp(testsupport::test_dir() / (fx + "expected/" + f)), pr.read_file(f), tol);
  }
  // No scratch file is left behind.
  for (const auto& e : fs::directory_iterator(pr.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("brisken.scratch")) << e.path();

  // The solution file read back as a sub-file: four records, the epoch of
  // the last sub-file (given as "ymdh"), and a second run on it alone.
  std::istringstream qs(pr.read_file("brisken.qob"));
  const klib::QobsFile q = klib::read_qobs(qs, "brisken.qob");
  EXPECT_NEAR(q.epoch.year, 2007.0 + 90.0 / 365.0, 1e-8);
  ASSERT_EQ(q.block.entries.size(), 4u);
  EXPECT_EQ(q.block.entries[2].name1, "CCCC_GPS");
  pr.write_file("again.lst", "4\nAAAA_GPS\nBBBB_GPS\nCCCC_GPS\nDDDD_GPS\n1\nbrisken.qob\n");
  pr.write_file("again.drv", " priori: sites.net\n in_list: again.lst\n output: again.out\n modif: again.net\nend:\n"
                             " apr_value: all 1 1 1\nexit\n");
  const testsupport::RunResult r2 = pr.run("brisken", {"again.drv"});
  ASSERT_EQ(r2.status, 0) << r2.out;
  EXPECT_NE(r2.out.find(" total and effective sites:            4           4"), std::string::npos);
  // With loose apriori sigmas the velocities come back as written.
  const std::vector<std::string> a = testsupport::lines_of(pr.read_file("brisken.net"));
  const std::vector<std::string> b = testsupport::lines_of(pr.read_file("again.net"));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 2; i < a.size(); ++i) EXPECT_EQ(a[i].substr(0, 90), b[i].substr(0, 90));
}

// Edits of the example that change the solution are named: a sub-file's
// site line whose name differs from a listed site's in case alone (its
// observations and weights would drop from the resolution), and a
// non-breaking space pasted into a section's value (a pattern that matches
// no site, no apriori sigma set).
TEST(Program, ExampleEditsAreNamed) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    int status;
    const char* expect;
  } cases[] = {
      {"sub1.qob", "\nBBBB_GPS\n", "\nBBBB_GpS\n", 0,
       " warning reading sub1.qob at line 4: the site name differs from 'BBBB_GPS' of input.lst at line 3 in the "
       "case of letters alone; it is another site: 'BBBB_GpS'; the line is passed over\n"},
      {"sub1.qob", "\nBBBB_GPS\n", "\nQQQQ_GPS\n", 0,
       " warning reading sub1.qob at line 4: the site matches no site of the input list input.lst: 'QQQQ_GPS'; the "
       "line is passed over\n"},
      {"sub1.qob", "01321647   CCCC_GPS", "01321647   cCCC_GPS", 1,
       " error reading sub1.qob at line 10: the site of an entry line is no site of the input list (it differs from "
       "'CCCC_GPS' in the case of letters alone): 'cCCC_GPS'"},
      {"sites.net", " AAAA_GPS ", " AAAA_GPs ", 1,
       " warning reading sites.net at line 4: the site name differs from 'AAAA_GPS' of input.lst at line 2 in the "
       "case of letters alone; it is another site: 'AAAA_GPs'"},
      {"brisken.drv", "apr_value: all", "apr_value:\xC2\xA0" "all", 1,
       " error reading brisken.drv at line 13: keyword \"apr_value\": a byte outside printable ASCII (0xC2) stands in "
       "column 12 inside the value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ProgramRun pr;
    copy_example(pr);
    pr.copy_in(example_dir() / "brisken.drv");
    std::string text = pr.read_file(c.file);
    ASSERT_NE(text.find(c.from), std::string::npos);
    text.replace(text.find(c.from), std::string_view(c.from).size(), c.to);
    pr.write_file(c.file, text);
    const testsupport::RunResult r = pr.run("brisken", {"brisken.drv"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
}

// The example's apriori records (V1, no "Format" line) typed again as V2
// records: the same values in the V2 columns, with the C library.
std::string example_as_v2() {
  std::istringstream is(testsupport::slurp(example_dir() / "sites.net"));
  std::string line, out;
  while (std::getline(is, line)) {
    if (line.empty() || line[0] != ' ') continue;
    const auto num = [&](std::size_t from, std::size_t width) { return std::stod(line.substr(from - 1, width)); };
    char buf[200];
    std::snprintf(buf, sizeof buf, " %-8s %-10s %c%2d %2d %9.6f %c%3d %2d %9.6f%13.5f%8.4f%8.4f%8.4f%9.3f",
                  line.substr(1, 8).c_str(), "", line[23], static_cast<int>(num(25, 2)), static_cast<int>(num(28, 2)),
                  num(31, 8), line[39], static_cast<int>(num(41, 3)), static_cast<int>(num(45, 2)), num(48, 8),
                  num(56, 13), num(69, 8), num(77, 8), num(85, 8), num(93, 9));
    out += std::string(buf) + "\n";
  }
  return out;
}

TEST(Program, NetFileVersionFromTheFormatLine) {
  // The example's network as a V2 file with its "Format" line where writers
  // may put it (on any of the first ten lines, after a byte-order mark too),
  // and as the V1 file without one: every form gives the example's
  // velocities (AAAA_GPS -26.204 mm/yr east). Read as V1, the V2 records
  // put the latitudes and longitudes elsewhere.
  const std::string v2 = example_as_v2();
  const std::string bom = "\xEF\xBB\xBF";
  const std::string format = "* Format:  V20\n";
  const std::string rule = std::string(125, '*') + "\n";
  struct Case {
    const char* what;
    std::string net;
  };
  const Case cases[] = {
      {"Format line on line 1", format + "*\n*\n" + v2},
      {"Format line on line 2", rule + format + "*\n" + v2},
      {"Format line on line 3", rule + "* Datum:  WGS84\n" + format + v2},
      {"Format line on line 10", rule + "*\n*\n*\n*\n*\n*\n*\n*\n" + format + v2},
      {"byte-order mark before the Format line", bom + format + "*\n*\n" + v2},
      {"no Format line, V1", bom + testsupport::slurp(example_dir() / "sites.net")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun pr;
    copy_example(pr);
    pr.copy_in(example_dir() / "brisken.drv");
    pr.write_file("sites.net", c.net);
    const testsupport::RunResult r = pr.run("brisken", {"brisken.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_SAME_TEXT_WITHIN(testsupport::slurp(testsupport::test_dir() / (fx + "expected/brisken.map")),
                            pr.read_file("brisken.map"), testsupport::NumberTolerance{});
  }
}

TEST(Program, Usage) {
  ProgramRun pr;
  const testsupport::RunResult r = pr.run("brisken");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, " Runstring: brisken <drvfil>\n");
  const testsupport::RunResult r2 = pr.run("brisken", {"none.drv"});
  EXPECT_NE(r2.status, 0);
  EXPECT_NE(r2.out.find(" brisken: error opening drive file: none.drv"), std::string::npos);
  EXPECT_NE(r2.out.find("brisken: 1"), std::string::npos);
}

}  // namespace
