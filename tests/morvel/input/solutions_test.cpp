// Readers of SINEX files (type 49), global files (48) and h-files (45) on the
// small files of tests/morvel/fixtures/solutions, written with
// make_solution_fixtures.py, which stores beside each file what the reader
// should leave (site entries, values in slot order, every element of the
// packed covariance, Earth-orientation kinds and codes), computed with numpy
// from the data the files were written from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/sinex.hpp"
#include "lib/text.hpp"
#include "lib/sublist.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/input/sites.hpp"
#include "morvel/input/solutions.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/morvel/qob_reader.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

std::filesystem::path fixture(const std::string& name) {
  return testsupport::test_dir() / "morvel/fixtures/solutions" / name;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream is(p, std::ios::binary);
  std::ostringstream os;
  os << is.rdbuf();
  return os.str();
}

struct Expect {
  std::vector<int> sites, kinds, codes;
  std::vector<double> values, cov;
};

Expect read_expect(const std::string& name) {
  std::ifstream is(fixture(name + ".expect"));
  Expect e;
  std::string word;
  auto ints = [&](std::vector<int>& v) {
    int n = 0;
    is >> word >> n;
    v.resize(static_cast<std::size_t>(n));
    for (int& x : v) is >> x;
  };
  auto reals = [&](std::vector<double>& v) {
    int n = 0;
    is >> word >> n;
    v.resize(static_cast<std::size_t>(n));
    for (double& x : v) is >> x;
  };
  ints(e.sites);
  ints(e.kinds);
  ints(e.codes);
  reals(e.values);
  reals(e.cov);
  EXPECT_TRUE(is) << name;
  return e;
}

// Values to 1e-12 of their size; covariance elements to 1e-12 of the
// largest element (they come from 14- or 16-digit text, scaled by exact
// factors).
void expect_solution(const Expect& e, const morvel::QobRead& r, const morvel::Sltn& s, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), e.sites);
  ASSERT_EQ(s.obs.size(), e.values.size());
  for (std::size_t k = 0; k < e.values.size(); ++k)
    EXPECT_NEAR(s.obs[k], e.values[k], 1e-12 * std::max(1.0, std::abs(e.values[k]))) << "value " << k + 1;
  ASSERT_EQ(s.cov.size(), e.cov.size());
  EXPECT_EQ(s.n_cov, static_cast<long long>(e.cov.size()));
  double big = 0.0;
  for (double c : e.cov) big = std::max(big, std::abs(c));
  for (std::size_t k = 0; k < e.cov.size(); ++k) EXPECT_NEAR(s.cov[k], e.cov[k], 1e-12 * big) << "element " << k + 1;
}

// A run with listed sites and parameters, and one reader call.
struct Solutions {
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  Solutions(const std::vector<std::string>& sites, const std::vector<testsupport::HandParam>& params = {},
            int n_site_params = 0, int first_sat = 0, int n_sat = 0) {
    run->banks.sites = testsupport::hand_sites(sites);
    run->banks.sites.text.assign(sites.size(), std::string(128, ' '));
    run->glbp(morvel::gp::sites) = static_cast<int>(sites.size());
    run->banks.params = testsupport::hand_params(params);
    run->categ(morvel::cat::site) = n_site_params;
    run->categ_s(morvel::cat::site) = n_site_params > 0 ? 1 : 0;
    run->categ(morvel::cat::satellite) = n_sat;
    run->categ_s(morvel::cat::satellite) = first_sat;
    run->scode(1) = 2000.0;
    run->scode(2) = 10000.0;
    run->scode(3) = -10000.0;
    run->optnbank(morvel::opt::group) = 1;
    run->optnbank(morvel::opt::pmu_qob) = 1;
  }
  // index: the file's place in the qob list (0: none).
  morvel::QobRead read(int type, const std::filesystem::path& path, int pass, double r_fac = 1.0, int index = 0) {
    std::ifstream is(path, std::ios::binary);
    return testsupport::read_qob(*run, is, path.string(), type, pass, r_fac, index);
  }
  // The same on a text held in a file of the test's own directory.
  morvel::QobRead read_text(int type, const std::string& text, int pass, const std::string& name = "case.txt") {
    const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                    ("solutions_test_" + std::to_string(::getpid()) + "_" + name);
    std::ofstream(p, std::ios::binary) << text;
    struct Remove {
      std::filesystem::path p;
      ~Remove() { std::filesystem::remove(p); }
    } rm{p};
    return read(type, p, pass);
  }
};

// ------------------------------------------------------------ SINEX

const std::vector<std::string> snx_sites = {"7504_GPS", "AAAA_GPS", "BBBB_GP2", "BBBB_GPS", "CCCC_GPS"};
std::vector<testsupport::HandParam> hfile_params();

// Version 2.00, 1.00 and 0.05 column layouts, lower and upper triangles,
// "pmu_qob" 0, 1 and 2; r_fac 2 scales every element by 4. Site types other
// than STAX-STAZ, the site missing from the list and the pole rate are left
// out with their rows; a second solution of BBBB is a site entry of its own,
// BBBB_GP2;
// "7403" at 2002.0 is found as "7504"; with pmu_qob 1 UT is taken times 15
// (its variance times 225) and the later X pole line replaces the earlier.
TEST(Sinex, LayoutsTrianglesAndEarthOrientationModes) {
  struct Case {
    const char* file;
    int pmu;
    double r_fac;
  };
  for (const Case& c : {Case{"v200_L.snx", 1, 2.0}, Case{"v100_U.snx", 2, 1.0}, Case{"v005_L.snx", 0, 1.0},
                        Case{"v005_U.snx", 1, 1.0}}) {
    Solutions s(snx_sites);
    s.run->optnbank(morvel::opt::pmu_qob) = c.pmu;
    const Expect e = read_expect(c.file);
    CoutCapture cap;
    const morvel::QobRead r = s.read(49, fixture(c.file), 2, c.r_fac);
    expect_solution(e, r, s.run->sltn, c.file);
    EXPECT_EQ(s.run->erp.n_rec, static_cast<int>(e.kinds.size())) << c.file;
    for (std::size_t k = 0; k < e.kinds.size(); ++k) EXPECT_EQ(s.run->erp.kind[k], e.kinds[k]) << c.file;
    EXPECT_EQ(r.eop_codes, e.codes) << c.file;
    EXPECT_NEAR(r.epoch, 2.0, 1e-12) << c.file;  // the last site line's epoch, 02:001:00000
    EXPECT_EQ(r.itd, (std::array<int, 5>{2005, 4, 10, 12, 0})) << c.file;
    EXPECT_NE(cap.text().find("type VELX"), std::string::npos) << c.file;  // said once
    EXPECT_EQ(cap.text().find("type VELY"), std::string::npos) << c.file;
  }
}

TEST(Sinex, PassOneGivesTheSitesAndNamesTheMissingOne) {
  Solutions s(snx_sites);
  CoutCapture cap;
  const morvel::QobRead r = s.read(49, fixture("v200_L.snx"), 1);
  EXPECT_EQ(r.n, 4);
  EXPECT_EQ(r.sites, (std::vector<int>{2, 4, 3, 1}));
  // One line per line of the missing site.
  std::size_t n = 0;
  for (std::size_t at = 0; (at = cap.text().find(" Missing site: ", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 3u);
  EXPECT_NE(cap.text().find("ZZZZ in "), std::string::npos);
  EXPECT_TRUE(s.run->sltn.obs.empty());
}

TEST(Sinex, AbandonedSiteLeavesItsTriples) {
  Solutions s(snx_sites);
  morvel::Run& run = *s.run;
  run.banks.abandoned.name = {"BBBB_GPS"};
  run.banks.abandoned.window = {1990.0, 2010.0};
  run.banks.abandoned.code = {0};
  run.categ(morvel::cat::abandoned) = 1;
  CoutCapture cap;
  const morvel::QobRead r = s.read(49, fixture("v100_U.snx"), 2);
  // BBBB's solution 2 is BBBB_GP2, a site of its own, not abandoned.
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(run.sltn.obs.size(), 9u + 3u);  // three sites and the X pole, Y pole, UT values of pmu_qob 1
}

// The station "7403" took new codes as it moved.
TEST(Sinex, SiteCode7403ByEpoch) {
  struct Case {
    double t;
    const char* code;
  };
  for (const Case& c : {Case{2001.0, "7403"}, Case{2001.478, "7403"}, Case{2001.4781, "7503"}, Case{2001.7288, "7503"},
                        Case{2002.0, "7504"}, Case{2002.2274, "7504"}, Case{2003.0, "7506"}, Case{2003.2247, "7506"},
                        Case{2003.3, "7507"}})
    EXPECT_EQ(morvel::sinex_site_code("7403", c.t), c.code) << c.t;
  EXPECT_EQ(morvel::sinex_site_code("7404", 2003.3), "7404");
}

// Replaces the first line that contains `from` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Files the reader refuses, each with a message naming the file and, where
// there is one, the line.
TEST(Sinex, RefusedFiles) {
  const std::string v2 = slurp(fixture("v200_L.snx"));
  std::string many = v2.substr(0, v2.find("+SOLUTION/ESTIMATE")) + "+SOLUTION/ESTIMATE\n";
  const std::size_t rbia = v2.rfind("\n", v2.find(" RBIA ")) + 1;
  const std::string bias = v2.substr(rbia, v2.find('\n', rbia) - rbia + 1);
  for (int k = 1; k <= 9001; ++k) many += bias;
  many += "-SOLUTION/ESTIMATE\n";
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"correlations", slurp(fixture("corr.snx")), "a matrix of type CORR is not read"},
      {"normal equations", slurp(fixture("info.snx")), "a matrix of type INFO is not read"},
      {"a missing STAY", replaced(v2, "     2 STAY   AAAA", "*    2 STAY   AAAA"),
       "line 9: SOLUTION/ESTIMATE has no line of INDEX 2 (INDEX runs to 25, this line holds INDEX 3)"},
      {"a missing STAZ", replaced(replaced(v2, " STAY   BBBB  A    1", " STAQ   BBBB  A    1"), " STAZ   BBBB  A    1",
                                  " STAY   BBBB  A    1"),
       "line 17: the STAX, STAY, STAZ lines of BBBB point A solution 1 begun here are incomplete: no STAZ line"},
      {"a repeated STAY", replaced(v2, " STAZ   AAAA  A    1", " STAY   AAAA  A    1"),
       "line 9: the STAY estimate of AAAA point A solution 1 stands also on line 8"},
      {"an unreadable estimate", replaced(v2, "3.00000025000000E+06", "3.00000025000xyzE+06"), "line 9: unreadable estimate line"},
      {"an unreadable matrix line", replaced(v2, "\n     3     1 ", "\n     3     x "), "unreadable matrix line"},
      {"a matrix row beyond the estimates", replaced(v2, "\n     3     1 ", "\n    26     1 "),
       "row 26 or column 1 outside the INDEX 1 to 25 of the estimates"},
      {"a column above the row of a lower triangle", replaced(v2, "\n     2     1 ", "\n     2     3 "),
       "the element lies outside the lower triangle"},
      {"9001 estimate lines", many, "9000"},
  };
  for (const Case& c : cases) {
    Solutions s(snx_sites);
    CoutCapture cap;
    const std::string msg = stop_message([&] { s.read_text(49, c.text, 2, "refused.snx"); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    if (std::string(c.what) != "9001 estimate lines") {
      EXPECT_NE(msg.find("refused.snx"), std::string::npos) << c.what;
    }
  }
}

// Points A and B of 7810 with interleaved lines (STAX A, STAX B, STAY A ...)
// are two site entries, 7810_GPS and 7810_GP2 (the order of their first
// lines), with their values and covariance taken from where the lines stand
// (checked against the matrix permuted with numpy). Point C (7810_GP3) is
// not listed and is left out with its rows; 7403 at 2004.0 is sought as 7507
// and the message names the file's code.
TEST(Sinex, InterleavedPointsOfOneSite) {
  const std::vector<std::string> sites = {"7810_GP2", "7810_GPS", "7839_GPS"};
  {
    Solutions s(sites);
    CoutCapture cap;
    const morvel::QobRead r = s.read(49, fixture("points.snx"), 2);
    expect_solution(read_expect("points.snx"), r, s.run->sltn, "points.snx");
    EXPECT_NEAR(r.epoch, 5.0 + 99.0 / 365.0, 1e-12);  // the last listed line's epoch, 05:100:00000
  }
  Solutions s(sites);
  CoutCapture cap;
  const morvel::QobRead r = s.read(49, fixture("points.snx"), 1);
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{2, 1, 3}));
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = cap.text().find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count(" 7810_GP3 (file code 7810, point C, solution 1) in "), 3u) << cap.text();
  EXPECT_EQ(count(" 7507 (file code 7403) in "), 3u) << cap.text();
  EXPECT_EQ(count(" Missing site: "), 6u);
}

TEST(Sinex, WithoutMatrixTheSigmasGiveTheDiagonal) {
  std::string v2 = slurp(fixture("v200_L.snx"));
  v2 = v2.substr(0, v2.find("+SOLUTION/MATRIX_ESTIMATE"));
  Solutions s(snx_sites);
  s.run->optnbank(morvel::opt::pmu_qob) = 0;
  CoutCapture cap;
  const morvel::QobRead r = s.read_text(49, v2, 2);
  ASSERT_EQ(r.n, 4);
  const morvel::Sltn& sl = s.run->sltn;
  ASSERT_EQ(sl.obs.size(), 12u);
  EXPECT_DOUBLE_EQ(sl.cov[klib::packed_index(1, 1)], 0.0031 * 0.0031);
  EXPECT_DOUBLE_EQ(sl.cov[klib::packed_index(12, 12)], 0.0013 * 0.0013);
  EXPECT_EQ(sl.cov[klib::packed_index(1, 2)], 0.0);
}

// The outlier screening job on v005_L.snx: "otl_resi" on, the file's
// positions as the sites' apriori ones but BBBB's, 120 m off in X.
Expect screening_job(morvel::Run& run) {
  run.optnbank(morvel::opt::pmu_qob) = 0;
  run.optnbank(morvel::opt::otl_resi) = 1;
  run.clibrary.c[4] = 206264806.24709636;  // milliarcseconds per radian
  const Expect e = read_expect("v005_L.snx");
  for (std::size_t i = 0; i < e.sites.size(); ++i)
    for (int c = 1; c <= 3; ++c)
      morvel::site_value(run.banks.sites.xyz, run.banks.sites.room, c, e.sites[i]) =
          e.values[3 * i + static_cast<std::size_t>(c - 1)] + ((e.sites[i] == 3 || e.sites[i] == 4) && c == 1 ? 120.0 : 0.0);
  return e;
}

// With "otl_resi" on, the two entries of BBBB, 120 m off its apriori
// position, leave the file with their values and covariance rows (the two
// entries left are too few for the frame fit); the job's outlier count
// grows by 3 per entry.
TEST(Sinex, OutlierScreening) {
  Solutions s(snx_sites);
  morvel::Run& run = *s.run;
  const Expect e = screening_job(run);
  CoutCapture cap;
  const morvel::QobRead r = s.read(49, fixture("v005_L.snx"), 2);
  EXPECT_NE(cap.text().find("outlier due to huge offset:"), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find(" no enough normal sites to estimate 6 net parameters"), std::string::npos);
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{2, 1}));
  EXPECT_EQ(run.glbp(morvel::gp::outliers), 6);
  const std::vector<int> kept = {1, 2, 3, 10, 11, 12};
  ASSERT_EQ(run.sltn.obs.size(), kept.size());
  ASSERT_EQ(run.sltn.n_cov, 21);
  for (int j = 1; j <= 6; ++j) {
    const int oj = kept[static_cast<std::size_t>(j - 1)];
    EXPECT_DOUBLE_EQ(run.sltn.obs[static_cast<std::size_t>(j - 1)], e.values[static_cast<std::size_t>(oj - 1)]);
    for (int i = 1; i <= j; ++i)
      EXPECT_DOUBLE_EQ(run.sltn.cov[klib::packed_index(i, j)], e.cov[klib::packed_index(kept[static_cast<std::size_t>(i - 1)], oj)])
          << i << " " << j;
  }
}

// The qob list's outlier status of a file: a file found without outliers
// (-1) is not screened again; one screened keeps its outlier count.
TEST(Sinex, OutlierStatusOfTheListedFile) {
  for (const int status : {0, -1}) {
    Solutions s(snx_sites);
    morvel::Run& run = *s.run;
    screening_job(run);
    run.banks.qob.extra.assign(2, 0);
    run.banks.qob.extra[1] = status;
    CoutCapture cap;
    const morvel::QobRead r = s.read(49, fixture("v005_L.snx"), 2, 1.0, 2);
    EXPECT_EQ(run.banks.qob.extra[1], status == 0 ? 2 : -1) << status;
    EXPECT_EQ(r.n, status == 0 ? 2 : 4) << status;
    EXPECT_EQ(run.glbp(morvel::gp::outliers), status == 0 ? 6 : 0) << status;
  }
}

// With "pre_rotation" the solution is conditioned after it is read: values
// and covariance change, the count of values stays.
TEST(Sinex, PreRotation) {
  Solutions s(snx_sites);
  morvel::Run& run = *s.run;
  run.optnbank(morvel::opt::pmu_qob) = 0;
  run.optnbank(morvel::opt::pre_rotation) = 1;
  run.clibrary.c[4] = 206264806.24709636;
  const Expect e = read_expect("v005_L.snx");
  CoutCapture cap;
  s.read(49, fixture("v005_L.snx"), 2);
  ASSERT_EQ(run.sltn.obs.size(), e.values.size());
  double moved = 0.0, cov_moved = 0.0;
  for (std::size_t k = 0; k < e.values.size(); ++k) moved += std::abs(run.sltn.obs[k] - e.values[k]);
  for (std::size_t k = 0; k < e.cov.size(); ++k) cov_moved += std::abs(run.sltn.cov[k] - e.cov[k]);
  EXPECT_GT(moved, 1.0);  // the apriori positions are zero: far from the file's
  EXPECT_GT(cov_moved, 0.0);
}

TEST(Sinex, NoEstimateBlockIsSaid) {
  Solutions s(snx_sites);
  CoutCapture cap;
  const morvel::QobRead r = s.read_text(49, "%=SNX 2.00 TST\n%ENDSNX\n", 2);
  EXPECT_EQ(r.n, 0);
  EXPECT_NE(cap.text().find("has no SOLUTION/ESTIMATE block"), std::string::npos);
}

// A small SINEX 2.00 file: SITE/ID lines (with the writers' note when
// `noted`), estimate lines and a lower-triangle covariance matrix given by
// INDEX (row r holds columns 1 .. r).
struct SnxLine {
  int index;
  const char* type;
  const char* code;
  const char* pt;
  int soln;
  double value, sigma;
};
std::string snx_with_matrix(const std::vector<std::array<std::string, 3>>& site_id, bool noted,
                            const std::vector<SnxLine>& est, const std::string& matrix_lines);
std::string small_snx(const std::vector<std::array<std::string, 3>>& site_id, bool noted,
                      const std::vector<SnxLine>& est, const std::vector<std::vector<double>>& lower) {
  std::ostringstream os;
  for (std::size_t r = 0; r < lower.size(); ++r) klib::write_sinex_matrix_row(os, static_cast<int>(r + 1), 1, lower[r]);
  return snx_with_matrix(site_id, noted, est, os.str());
}
// The same with the matrix block's lines as given.
std::string snx_with_matrix(const std::vector<std::array<std::string, 3>>& site_id, bool noted,
                            const std::vector<SnxLine>& est, const std::string& matrix_lines) {
  std::ostringstream os;
  os << "%=SNX 2.00 TST 05:101:00000 TST 05:100:00000 05:100:00000 P 00006 2 S E\n+SITE/ID\n"
     << "*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_\n";
  if (noted) os << klib::sinex_name_note << '\n';
  for (const auto& [code, pt, d] : site_id)
    os << ' ' << code << ' ' << pt << " --------- P " << klib::pad(d, 22) << " 252 11 45.2  45 57 20.9   201.0\n";
  os << "-SITE/ID\n+SOLUTION/ESTIMATE\n";
  for (const SnxLine& l : est) {
    const std::string soln = std::string(3, ' ') + std::to_string(l.soln);
    klib::write_sinex_estimate(os, {l.index, klib::pad(l.type, 6), l.code, l.pt, soln.substr(soln.size() - 4),
                                    {5, 100, 0}, "m   ", " 2", l.value, l.sigma});
  }
  os << "-SOLUTION/ESTIMATE\n+SOLUTION/MATRIX_ESTIMATE L COVA\n" << matrix_lines;
  os << "-SOLUTION/MATRIX_ESTIMATE L COVA\n%ENDSNX\n";
  return os.str();
}

// Two sites, AAAA (INDEX 1-3) and BBBB (4-6), and their covariance by INDEX
// (hand values; the variances are those of sigmas 0.005, 0.0707107, 0.003,
// 0.004, 0.002, 0.006).
const std::vector<std::vector<double>> index_cov = {
    {2.5e-5},
    {1.0e-6, 5.0e-3},
    {-2.0e-6, 3.0e-6, 9.0e-6},
    {4.0e-7, -5.0e-7, 6.0e-7, 1.6e-5},
    {7.0e-7, 8.0e-7, -9.0e-7, 1.1e-6, 4.0e-6},
    {-1.2e-6, 1.3e-6, 1.4e-6, -1.5e-6, 1.7e-6, 3.6e-5}};
const SnxLine index_lines[6] = {
    {1, "STAX", "AAAA", " A", 1, -2100000.75, 0.005}, {2, "STAY", "AAAA", " A", 1, 5100000.125, 0.0707},
    {3, "STAZ", "AAAA", " A", 1, 3100000.0625, 0.003}, {4, "STAX", "BBBB", " A", 1, 4100000.5, 0.004},
    {5, "STAY", "BBBB", " A", 1, 1100000.25, 0.002},   {6, "STAZ", "BBBB", " A", 1, 4600000.125, 0.006}};

// The matrix is placed by the INDEX column: the estimate lines in site order
// and regrouped (all STAX, then STAY, then STAZ, INDEX kept) leave the same
// values and the same covariance, the matrix as written.
TEST(Sinex, MatrixIsPlacedByTheIndexColumn) {
  const auto& e = index_lines;
  const std::vector<std::vector<SnxLine>> orders = {{e[0], e[1], e[2], e[3], e[4], e[5]},
                                                    {e[0], e[3], e[1], e[4], e[2], e[5]},
                                                    {e[3], e[0], e[4], e[1], e[5], e[2]}};
  for (std::size_t o = 0; o < orders.size(); ++o) {
    Solutions s({"AAAA_GPS", "BBBB_GPS"});
    CoutCapture cap;
    const morvel::QobRead r = s.read_text(49, small_snx({{"AAAA", " A", "a"}, {"BBBB", " A", "b"}}, false, orders[o],
                                                        index_cov), 2);
    SCOPED_TRACE("order " + std::to_string(o));
    // Site entries in the order of their first line; each owns X, Y, Z.
    const std::vector<int> sites = o == 2 ? std::vector<int>{2, 1} : std::vector<int>{1, 2};
    ASSERT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), sites);
    std::vector<int> index_of_slot;  // INDEX of each slot
    for (const int site : sites)
      for (int c = 0; c < 3; ++c) index_of_slot.push_back(3 * (site - 1) + c + 1);
    const morvel::Sltn& sl = s.run->sltn;
    ASSERT_EQ(sl.obs.size(), 6u);
    for (int i = 1; i <= 6; ++i) {
      const int a = index_of_slot[static_cast<std::size_t>(i - 1)];
      EXPECT_NEAR(klib::at1(sl.obs, i), e[a - 1].value, 1e-6) << i;
      for (int j = 1; j <= i; ++j) {
        const int b = index_of_slot[static_cast<std::size_t>(j - 1)];
        const double want = index_cov[static_cast<std::size_t>(std::max(a, b) - 1)][static_cast<std::size_t>(std::min(a, b) - 1)];
        EXPECT_NEAR(sl.cov[klib::packed_index_sym(i, j)], want, 1e-12 * std::abs(want) + 1e-20) << i << " " << j;
      }
    }
    EXPECT_NEAR(std::sqrt(sl.cov[klib::packed_index(2, 2)]), o == 2 ? 0.002 : 0.07071067811865475, 1e-12);
  }
}

// A repeated, missing or unknown INDEX stops, naming the file and the line.
TEST(Sinex, RepeatedOrMissingIndexIsRefused) {
  const auto& e = index_lines;
  auto with = [&](int line, int index) {
    std::vector<SnxLine> v(std::begin(e), std::end(e));
    v[static_cast<std::size_t>(line)].index = index;
    return v;
  };
  const std::vector<std::array<std::string, 3>> ids = {{"AAAA", " A", "a"}, {"BBBB", " A", "b"}};
  std::vector<std::vector<double>> beyond = index_cov;
  beyond.push_back({1e-6});
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      // Lines: 1 header, 2-3 SITE/ID, 4-5 the two sites, 6 "-SITE/ID", 7 "+SOLUTION/ESTIMATE", 8-13 estimates,
      // 15 the matrix header, 16-24 rows 1 to 6 (rows 4 to 6 on two lines each).
      {"a repeated INDEX", small_snx(ids, false, with(4, 2), index_cov), "idx.snx line 12: INDEX 2 stands also on line 9"},
      {"a blank INDEX", small_snx(ids, false, with(2, 0), index_cov),
       "idx.snx line 10: the INDEX of the estimate line (columns 2-6) is blank or below 1"},
      {"an INDEX no estimate has", small_snx(ids, false, with(5, 7), index_cov),
       "idx.snx line 13: SOLUTION/ESTIMATE has no line of INDEX 6 (INDEX runs to 7, this line holds INDEX 7): the "
       "matrix blocks name their rows and columns by INDEX"},
      {"an INDEX gap before an element of the rows after it", small_snx(ids, false, with(1, 7), index_cov),
       "idx.snx line 10: SOLUTION/ESTIMATE has no line of INDEX 2 (INDEX runs to 7, this line holds INDEX 3)"},
      {"a matrix row beyond the INDEX", small_snx(ids, false, {std::begin(e), std::end(e)}, beyond),
       "idx.snx line 25: row 7 or column 1 outside the INDEX 1 to 6 of the estimates"},
  };
  for (const auto& c : cases) {
    Solutions s({"AAAA_GPS", "BBBB_GPS"});
    CoutCapture cap;
    const std::string msg = stop_message([&] { s.read_text(49, c.text, 2, "idx.snx"); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
  }
}

// The matrix as the published format allows it. Written one element a line,
// rows and columns descending (the other value fields blank), or with an
// element given again with its value, it gives the covariance as written
// (the hand matrix index_cov); rows 4 and 5 absent, an element given twice
// with two values or a field cut short stop, naming the file, the line and
// what is wrong.
TEST(Sinex, MatrixOfSingleElementsRepeatsAndMissingRows) {
  const std::vector<SnxLine> est(std::begin(index_lines), std::end(index_lines));
  const std::vector<std::array<std::string, 3>> ids = {{"AAAA", " A", "a"}, {"BBBB", " A", "b"}};
  std::ostringstream single;  // lines 16 .. 36
  for (int r = 6; r >= 1; --r)
    for (int c = r; c >= 1; --c)
      klib::write_sinex_matrix_row(single, r, c, std::vector<double>{index_cov[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]});
  std::ostringstream rows, rows_4_5_absent;
  for (int r = 1; r <= 6; ++r) {
    klib::write_sinex_matrix_row(rows, r, 1, index_cov[static_cast<std::size_t>(r - 1)]);
    if (r != 4 && r != 5) klib::write_sinex_matrix_row(rows_4_5_absent, r, 1, index_cov[static_cast<std::size_t>(r - 1)]);
  }
  std::string again_other = single.str(), cut = rows.str();
  again_other += "     5     4  1.20000000000000E-06\n";                 // line 37; (5, 4) is on line 23
  cut.replace(0, cut.find('\n'), "     1     1  2.500000");                  // line 16 ends inside its field
  struct Case {
    const char* what;
    std::string matrix;
    std::string message;  // empty: read as index_cov
  };
  const Case cases[] = {
      {"one element a line, descending", single.str(), ""},
      {"an element given again with its value", single.str() + "     5     4  1.10000000000000E-06\n", ""},
      {"rows 4 and 5 absent", rows_4_5_absent.str(),
       "mx.snx line 15: SOLUTION/MATRIX_ESTIMATE gives no element of INDEX 4, 4: the row of INDEX 4 is missing"},
      {"an element given twice with two values", again_other,
       "mx.snx line 37: the element of INDEX 5, 4 of SOLUTION/MATRIX_ESTIMATE is given twice with two values: "
       "1.2e-06 here and 1.1e-06 on line 23"},
      {"a value field cut short", cut, "mx.snx line 16: unreadable matrix line (value field 1 (columns 13-34) is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Solutions s({"AAAA_GPS", "BBBB_GPS"});
    CoutCapture cap;
    const std::string text = snx_with_matrix(ids, false, est, c.matrix);
    if (!c.message.empty()) {
      const std::string msg = stop_message([&] { s.read_text(49, text, 2, "mx.snx"); });
      EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
      continue;
    }
    s.read_text(49, text, 2, "mx.snx");
    const morvel::Sltn& sl = s.run->sltn;
    ASSERT_EQ(sl.obs.size(), 6u);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= i; ++j) {
        const double want = index_cov[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
        EXPECT_NEAR(sl.cov[klib::packed_index_sym(i, j)], want, 1e-12 * 5.0e-3) << i << " " << j;
      }
  }
}

// Where the writers' note stands it is a promise: a description that is no
// name stops (the rule itself is tested with lib's SINEX layer). morvel
// looks the descriptions up by the code SITE/ID gives (7403) before its
// renaming by epoch: its own file, points B and A of 7403 in that order,
// reads back as 7504_GP2 and 7504_GPS at 2002.0. Without the note, a station
// solution without a SITE/ID line is named by its order, in a line.
TEST(Sinex, WritersNotePromiseAndTheCodeOfSiteId) {
  std::vector<SnxLine> est(std::begin(index_lines), std::end(index_lines));
  for (SnxLine& l : est) {
    l.code = "7403";
    l.pt = l.index <= 3 ? " B" : " A";
  }
  std::vector<std::vector<double>> cov = index_cov;
  // Epoch 05:100 is after 2003.2247: 7403 is 7507 there.
  {
    Solutions s({"7507_GP2", "7507_GPS"});
    CoutCapture cap;
    const morvel::QobRead r =
        s.read_text(49, small_snx({{"7403", " A", "7403_GPS"}, {"7403", " B", "7403_GP2"}}, true, est, cov), 2);
    EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{1, 2})) << cap.text();
  }
  // A blank inside the name of point B; a tab there moves every column
  // after it and stops as a tab does in any field.
  for (const auto& [description, fault] : std::vector<std::pair<std::string, std::string>>{
           {"7403 GP2", "note.snx line 6: the description's first 8 characters \"7403 GP2\" are not a site name "
                        "beginning with the code \"7403\"; the note line"},
           {"7403\tGP2", "note.snx at line 6: a tab stands in column 26, among the characters of the field of "
                         "columns 22-29"}}) {
    Solutions s({"7507_GP2", "7507_GPS"});
    CoutCapture cap;
    const std::string msg = stop_message([&] {
      s.read_text(49, small_snx({{"7403", " A", "7403_GPS"}, {"7403", " B", description}}, true, est, cov), 2,
                  "note.snx");
    });
    EXPECT_NE(msg.find(fault), std::string::npos) << msg;
  }
  {
    Solutions s({"7507_GPS", "7507_GP2"});
    CoutCapture cap;
    const morvel::QobRead r = s.read_text(49, small_snx({{"7403", " A", "x"}}, false, est, cov), 1, "order.snx");
    EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{1, 2}));
    EXPECT_NE(cap.text().find("order.snx line 7: 7403 point B solution 1 has no SITE/ID line; it is "
                              "named 7403_GPS by its order"),
              std::string::npos)
        << cap.text();
  }
}

// Site names by station solution, as the converter gives them: by the
// writers' SITE/ID descriptions when the file carries the note (points out
// of order, a lone point named with a gap), else by the order of the first
// position line over (code, point, solution).
TEST(Sinex, SitesAreNamedByCodePointAndSolution) {
  const std::vector<std::string> listed = {"7090_GPS", "7090_GP2", "7307_GPS", "7307_GP4", "7810_GPS", "7810_GP2"};
  auto lines = [](const std::vector<std::array<const char*, 2>>& pts, const std::vector<int>& solns) {
    std::vector<SnxLine> v;
    int k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i)
      for (const char* t : {"STAX", "STAY", "STAZ"}) {
        ++k;
        v.push_back({k, t, pts[i][0], pts[i][1], solns[i], 1.0e6 * k, 0.001});
      }
    return v;
  };
  std::vector<std::vector<double>> diag;
  for (int r = 1; r <= 12; ++r) {
    diag.emplace_back(static_cast<std::size_t>(r), 0.0);
    diag.back().back() = 1e-6;
  }
  const struct {
    const char* what;
    std::string text;
    std::vector<int> sites;  // listed site of each entry, in file order
  } cases[] = {
      {"the writers' names",
       small_snx({{"7810", " A", "7810_GPS"}, {"7810", " B", "7810_GP2"}, {"7307", " A", "7307_GP4"},
                  {"7090", " A", "7090_GP2"}},
                 true, lines({{"7810", " B"}, {"7307", " A"}, {"7810", " A"}, {"7090", " A"}}, {1, 1, 1, 1}), diag),
       {6, 4, 5, 2}},
      {"published: solutions of one point, a lone point D",
       small_snx({{"7090", " A", "Yarragadee"}, {"7307", " D", "BRUSSELS"}, {"7810", " A", "Zimmerwald"}}, false,
                 lines({{"7090", " A"}, {"7307", " D"}, {"7090", " A"}, {"7810", " A"}}, {2, 1, 1, 1}), diag),
       {1, 3, 2, 5}},
  };
  for (const auto& c : cases) {
    Solutions s(listed);
    CoutCapture cap;
    const morvel::QobRead r = s.read_text(49, c.text, 2);
    EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), c.sites) << c.what << "\n" << cap.text();
    // Each entry holds its own lines' values: entry k is lines 3k-2 .. 3k.
    const morvel::Sltn& sl = s.run->sltn;
    ASSERT_EQ(sl.obs.size(), 12u) << c.what;
    for (int i = 1; i <= 12; ++i) EXPECT_NEAR(klib::at1(sl.obs, i), 1.0e6 * i, 1e-3) << c.what << " " << i;
  }
}

// The offset file is opened in passes 2 and 3 (for type 48 only opened: no
// offset applies to it); one that cannot be opened stops the run.
TEST(Solutions, UnopenableOffsetFileStopsPassesTwoAndThree) {
  for (int type : {45, 48, 49}) {
    Solutions s(type == 48 ? std::vector<std::string>{"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"} : snx_sites);
    s.run->iomod(morvel::io::offset) = 1;
    s.run->names.offset = "no/such/offset.file";
    const std::string file = type == 49 ? "v200_L.snx" : type == 48 ? "nine.glf" : "six.hfile";
    CoutCapture cap;
    EXPECT_NO_THROW(s.read(type, fixture(file), 1));
    EXPECT_EQ(stop_message([&] { s.read(type, fixture(file), 2); }), "");
    EXPECT_NE(cap.text().find(" can not open file: no/such/offset.file"), std::string::npos) << type;
  }
}

// Offsets of a site (east, north, up) leave its values: SINEX X, Y, Z by the
// site's rotation (set by hand here), h-files latitude, longitude, radius
// by the lengths over the radius. The file's other values stay.
TEST(Solutions, OffsetsAreTakenOut) {
  const std::filesystem::path off = std::filesystem::temp_directory_path() /
                                    ("solutions_offsets_" + std::to_string(::getpid()) + ".lst");
  std::ofstream(off) << "* offsets\n1\n2000.0 2010.0  0.01 0.02 0.03 0 AAAA_GPS\n";
  struct Remove {
    std::filesystem::path p;
    ~Remove() { std::filesystem::remove(p); }
  } rm{off};
  {
    Solutions s(snx_sites);
    s.run->iomod(morvel::io::offset) = 1;
    s.run->names.offset = off.string();
    const std::array<double, 9> m = {0.1, 0.2, 0.3, -0.4, 0.5, 0.6, 0.7, -0.8, 0.9};  // rows X, Y, Z
    std::copy(m.begin(), m.end(), s.run->banks.sites.jac.begin() + 9);                 // AAAA_GPS, site 2
    const Expect e = read_expect("v100_U.snx");
    s.run->optnbank(morvel::opt::pmu_qob) = 2;
    CoutCapture cap;
    s.read(49, fixture("v100_U.snx"), 2);
    const std::array<double, 3> d = {0.01, 0.02, 0.03};
    for (std::size_t r = 0; r < 3; ++r)
      EXPECT_NEAR(s.run->sltn.obs[r], e.values[r] - (m[3 * r] * d[0] + m[3 * r + 1] * d[1] + m[3 * r + 2] * d[2]), 1e-9);
    for (std::size_t k = 3; k < e.values.size(); ++k) EXPECT_EQ(s.run->sltn.obs[k], e.values[k]) << k;
  }
  {
    Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
    s.run->banks.active.index.assign(12, 1);
    s.run->iomod(morvel::io::offset) = 1;
    s.run->names.offset = off.string();
    const Expect e = read_expect("six.hfile");
    CoutCapture cap;
    s.read(45, fixture("six.hfile"), 2, 1.5);
    const double lat = e.values[0], r = e.values[2];
    EXPECT_NEAR(s.run->sltn.obs[0], lat - 0.02 / r, 1e-15);
    EXPECT_NEAR(s.run->sltn.obs[1], e.values[1] - 0.01 / (r * std::cos(lat)), 1e-15);
    EXPECT_NEAR(s.run->sltn.obs[2], r - 0.03, 1e-8);
    for (std::size_t k = 3; k < e.values.size(); ++k) EXPECT_EQ(s.run->sltn.obs[k], e.values[k]) << k;
  }
}

// ------------------------------------------------------------ global files

// Satellite parameters: PRN 05 element 3 (type 103), PRN 12 element 10
// (type 109), and PRN 05 element 1 (type 101), which the file does not hold.
std::vector<testsupport::HandParam> glf_params() {
  return {{"PN05            ", 101}, {"PN05            ", 103}, {"PN12            ", 109}};
}

TEST(GlobalFile, SolutionCovarianceKindsAndSatellites) {
  Solutions s({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, glf_params(), 0, 1, 3);
  const Expect e = read_expect("sol.glf");
  const morvel::QobRead r = s.read(48, fixture("sol_le.glf"), 2, 3.0);  // the weight factor stays unapplied
  expect_solution(e, r, s.run->sltn, "sol_le.glf");
  EXPECT_EQ(r.sat_params, (std::vector<int>{2, 3}));
  EXPECT_EQ(r.nsat, 2);
  EXPECT_EQ(s.run->erp.n_rec, 3);
  for (std::size_t k = 0; k < e.kinds.size(); ++k) EXPECT_EQ(s.run->erp.kind[k], e.kinds[k]);
  // JD 2453470.75: 2005-04-10 06:00 (Python's datetime), 2005 + 99.25 / 365.
  EXPECT_EQ(r.itd, (std::array<int, 5>{2005, 4, 10, 6, 0}));
  EXPECT_NEAR(r.epoch + 2000.0, 2005.0 + 99.25 / 365.0, 1e-9);

  // Pass 1: the sites and the satellite parameters, no values.
  Solutions p1({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, glf_params(), 0, 1, 3);
  const morvel::QobRead q = p1.read(48, fixture("sol_le.glf"), 1);
  EXPECT_EQ(q.sites, (std::vector<int>{2, 1, 3, 1}));
  EXPECT_EQ(q.sat_params, (std::vector<int>{2, 3}));
  EXPECT_TRUE(p1.run->sltn.obs.empty());
}

// With the correction bit of value 1 the pole tide of the site (east, north,
// up, from the pole service) is added to each site's X, Y, Z through
// d(X, Y, Z)/d(east, north, up) of the position.
TEST(GlobalFile, PoleTideAfterEachSite) {
  Solutions s({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
  morvel::Run& run = *s.run;
  run.optnbank(morvel::opt::bit1) = 1;
  for (int k = 1; k <= 3; ++k) {
    morvel::site_value(run.banks.sites.geo, run.banks.sites.room, 1, k) = 0.3 * k;  // longitude
    morvel::site_value(run.banks.sites.geo, run.banks.sites.room, 2, k) = 0.5;      // latitude
  }
  const Expect e = read_expect("nine.glf");
  const morvel::QobRead r = s.read(48, fixture("nine.glf"), 2);
  morvel::Corrections corr = morvel::corrections(run);
  std::array<int, 5> date = r.itd;
  std::array<double, 3> c{};
  morvel::mean_pole_corr(corr.pole, 0, date, 0.0, c, 1.0, 1);
  for (int k = 1; k <= 3; ++k) {
    morvel::mean_pole_corr(corr.pole, k, date, 0.0, c, 1.0, 2);
    EXPECT_GT(std::abs(c[0]) + std::abs(c[1]) + std::abs(c[2]), 1e-5);
    std::array<double, 9> j{};
    const auto x = static_cast<std::size_t>(3 * k - 3);
    morvel::getjac_st(e.values[x], e.values[x + 1], e.values[x + 2], j, 10, run.gtable);
    for (std::size_t m = 0; m < 3; ++m)
      EXPECT_NEAR(run.sltn.obs[x + m], e.values[x + m] + j[3 * m] * c[0] + j[3 * m + 1] * c[1] + j[3 * m + 2] * c[2],
                  1e-8)
          << k << " " << m;
  }
}

// Nine parameters: the solution starts at place 18 of the second stream record.
TEST(GlobalFile, NineParametersSolutionStart) {
  Solutions s({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
  const Expect e = read_expect("nine.glf");
  const morvel::QobRead r = s.read(48, fixture("nine.glf"), 2);
  expect_solution(e, r, s.run->sltn, "nine.glf");
  EXPECT_EQ(s.run->erp.n_rec, 0);
}

TEST(GlobalFile, RefusedFiles) {
  {  // the other byte order: the header counts do not read
    Solutions s({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, glf_params(), 0, 1, 3);
    const std::string msg = stop_message([&] { s.read(48, fixture("sol_be.glf"), 1); });
    EXPECT_NE(msg.find("sol_be.glf: header record count"), std::string::npos) << msg;
  }
  {  // a site of the file missing from the run's list
    Solutions s({"AAAA_GPS", "CCCC_GPS"});
    EXPECT_EQ(stop_message([&] { s.read(48, fixture("nine.glf"), 1); }), " Can not find site: BBBB_GPS");
  }
  {  // a site's X, Y, Z codes apart: the file's codes moved
    std::string bytes = slurp(fixture("nine.glf"));
    // Name record 2, code record 3: exchange the codes of parameters 2 and 4.
    char* codes = bytes.data() + 2 * 512;
    std::swap_ranges(codes + 4, codes + 8, codes + 12);
    Solutions s({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"});
    const std::string msg = stop_message([&] { s.read_text(48, bytes, 1, "moved.glf"); });
    EXPECT_NE(msg.find("moved.glf, parameter 2: the X, Y, Z codes of file site 1 (7-9) begun at parameter 1 are "
                       "incomplete"),
              std::string::npos)
        << msg;
  }
}

// ------------------------------------------------------------ h-files

// Sites AAAA_GPS and BBBB_GPS with X, Y, Z parameters; rotations about X
// and Z and their rates (13, 15, 16, 18) but none about Y; PRN 05 position
// and velocity X (101, 104).
std::vector<testsupport::HandParam> hfile_params() {
  return {{"AAAA_GPS        ", 1}, {"AAAA_GPS        ", 2}, {"AAAA_GPS        ", 3},
          {"BBBB_GPS        ", 1}, {"BBBB_GPS        ", 2}, {"BBBB_GPS        ", 3},
          {"NET             ", 13}, {"NET             ", 15}, {"NET             ", 16},
          {"NET             ", 18}, {"PN05            ", 101}, {"PN05            ", 104}};
}

// six.hfile: six "track" lines, the header list's heading (no block) and
// five blocks; the fourth is read. Units D C D
// (radius, pole and satellite position x 1000, UT1 x 15000, satellite
// velocity x 1e6), r_fac 1.5; the X-pole rate of 0.3 arcsec a day, nearly
// two days from the EOP epoch, adds its ~600 mas; the Y pole (no rotation
// about Y), the zenith delay, the unknown site and the unlisted satellite
// are left out with their rows. two.hfile: two "track" lines, no "End"
// (the session ends where it starts) and no "EOP" (no rate move).
TEST(Hfile, BlocksUnitsRatesAndLeftOutTerms) {
  struct Case {
    const char* file;
    double r_fac;
    bool end_and_eop;
  };
  for (const Case& c : {Case{"six.hfile", 1.5, true}, Case{"two.hfile", 1.0, false}}) {
    Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
    s.run->banks.active.index.assign(12, 1);
    const Expect e = read_expect(c.file);
    CoutCapture cap;
    const morvel::QobRead r = s.read(45, fixture(c.file), 2, c.r_fac);
    expect_solution(e, r, s.run->sltn, c.file);
    EXPECT_EQ(r.sat_params, (std::vector<int>{11, 12})) << c.file;
    EXPECT_EQ(s.run->erp.n_rec, 4) << c.file;
    for (std::size_t k = 0; k < e.kinds.size(); ++k) EXPECT_EQ(s.run->erp.kind[k], e.kinds[k]) << c.file;
    // t1 2005-04-10 0h; t2 23:59:30 (or t1); the epoch is their middle.
    const double t1 = 2005.0 + 99.0 / 365.0, t2 = c.end_and_eop ? 2005.0 + (99.0 + 86370.0 / 86400.0) / 365.0 : t1;
    EXPECT_NEAR(r.epoch + 2000.0, 0.5 * (t1 + t2), 1e-12) << c.file;
    EXPECT_DOUBLE_EQ(s.run->scode(2), t1);
    EXPECT_DOUBLE_EQ(s.run->scode(3), t2);
    EXPECT_EQ(cap.text().find("Can not get the session end time.") != std::string::npos, !c.end_and_eop) << c.file;
    EXPECT_EQ(cap.text().find("Can not get the EOP time.") != std::string::npos, !c.end_and_eop) << c.file;
  }
}

// A compressed h-file is read through its expanded copy, which is gone
// afterwards; the values are those of the file itself.
TEST(Hfile, CompressedFile) {
  Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
  s.run->banks.active.index.assign(12, 1);
  const Expect e = read_expect("six.hfile");
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("solutions_gz_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    klib::SubfileInput sub("temp.compressubfil");
    ASSERT_TRUE(sub.open(fixture("six.hfile.gz").string())) << sub.fault();
    EXPECT_TRUE(sub.expanded());
    klib::QobsReader qr(sub.stream(), fixture("six.hfile.gz").string());
    morvel::ReaderTables t = morvel::reader_tables(*s.run);
    morvel::QobCall call;
    call.pass = 2;
    call.r_fac = 1.5;
    morvel::QobRead r;
    CoutCapture cap;
    morvel::rd_qobs(t, qr, 45, call, r);
    expect_solution(e, r, s.run->sltn, "six.hfile.gz");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::current_path(here);
  std::filesystem::remove_all(dir);
}

TEST(Hfile, PassOneReadsTheStationListAndNamesMissingSites) {
  Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
  CoutCapture cap;
  const morvel::QobRead r = s.read(45, fixture("six.hfile"), 1);
  EXPECT_EQ(r.sites, (std::vector<int>{1, 2}));
  EXPECT_EQ(s.run->banks.sites.text[0], klib::pad("first station of the header list", 128));
  EXPECT_EQ(s.run->banks.sites.text[1], klib::pad("second station", 128));
  EXPECT_NE(cap.text().find(" Site list misses this site: ZZZZ "), std::string::npos);
  EXPECT_TRUE(s.run->sltn.obs.empty());
}

// A header station list whose heading holds "track", then four blocks of
// one site (block k: latitude 0.6k, longitude 2.1k, radius 637k km; the
// variances k e-18, k e-18, k e-12): the heading begins no block, so the
// reader takes the fourth, as talvex does by default
// (tests/convert/talvex2_test.cpp).
TEST(Hfile, HeaderHeadingIsNoBlock) {
  Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
  s.run->banks.active.index.assign(12, 1);
  CoutCapture cap;
  s.read(45, testsupport::test_dir() / "convert/fixtures/gamit/heading_four.hfile", 2);
  const std::vector<double> values = {0.64, 2.14, 6374000.0};
  ASSERT_EQ(s.run->sltn.obs.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) EXPECT_NEAR(s.run->sltn.obs[k], values[k], 1e-12 * values[k]) << k;
  const std::vector<double> cov = {4e-18, 0.0, 4e-18, 0.0, 0.0, 4e-12 * 1e6};
  ASSERT_EQ(s.run->sltn.cov.size(), cov.size());
  for (std::size_t k = 0; k < cov.size(); ++k) EXPECT_NEAR(s.run->sltn.cov[k], cov[k], 1e-12 * cov[k]) << k;
}

TEST(Hfile, RefusedFiles) {
  const std::string six = slurp(fixture("six.hfile"));
  std::string no_track = six;
  for (std::size_t at; (at = no_track.find("track")) != std::string::npos;) no_track.replace(at, 5, "trail");
  const std::string cut = six.substr(0, six.find("lower triangle") + 400);
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"no track line", no_track, " Open file error in rd_qob45."},
      {"no Start line", replaced(six, " Start time:", " Begin time:"), " Can not get the observation time."},
      {"a cut covariance", cut, "refused.hfile at line 48: element 5 of covariance row 5 (columns 104-126) is cut short"},
      {"latitude then radius", replaced(six, "   2*AAAA GEOC LONG", "   2 AAAA GEOC LONG"),
       "a site's latitude, longitude, radius lines do not come together and in order"},
      // Value fields blank or cut short are no values (they read as 0 or as
      // a shortened number); the covariance names the file's own line and
      // shows a NUL as ^@.
      {"a blank apriori field", replaced(six, "        0.6100000000000000      1.5", "                              1.5"),
       "refused.hfile at line 23: the apriori value field (columns 28-50) is blank"},
      {"a parameter line cut at column 40",
       replaced(six, "   1*AAAA GEOC LAT  rad        0.6100000000000000      1.500000000000000E-09",
                "   1*AAAA GEOC LAT  rad        0.6100000"),
       "refused.hfile at line 23: the apriori value field (columns 28-50) is cut short: the line ends in column 41: "
       "'0.6100000'"},
      {"a blank adjustment field",
       replaced(six, "   1*AAAA GEOC LAT  rad        0.6100000000000000      1.500000000000000E-09",
                "   1*AAAA GEOC LAT  rad        0.6100000000000000"),
       "refused.hfile at line 23: the adjustment field (columns 55-77) is blank"},
      {"a NUL in a covariance element", replaced(six, "4.285126996750035E-08", std::string("4.2851269967\0\0", 14) + "035E-08"),
       "refused.hfile at line 45: covariance row 2 does not read"},
      // A line of the matrix doubled: the row's last line holds a value
      // after its elements.
      {"a covariance line doubled",
       replaced(six, "        -3.108965113964660E-08   1.325954792121496E-08  -3.312794843648458E-08   6.719330134077143E-09   7.285204886424616E-08\n",
                "        -3.108965113964660E-08   1.325954792121496E-08  -3.312794843648458E-08   6.719330134077143E-09   7.285204886424616E-08\n"
                "        -3.108965113964660E-08   1.325954792121496E-08  -3.312794843648458E-08   6.719330134077143E-09   7.285204886424616E-08\n"),
       "refused.hfile at line 50: the last line of covariance row 6 holds a value after its 1 element (from column 34): "
       "a line of the matrix doubled, put in or left out: '1.325954792121496E-08"},
      // The parameter lines carry their numbers: a line doubled, and a blank
      // line put in that would end the list early, stop.
      {"a parameter line doubled",
       replaced(six, "    2*AAAA GEOC LONG", "    1*AAAA GEOC LAT  rad        0.6100000000000000      1.500000000000000E-09\n    2*AAAA GEOC LONG"),
       "refused.hfile at line 24: a parameter line gives number 1 where parameter 2 is due"},
      {"a blank line among the parameter lines", replaced(six, "    4 BBBB GEOC LAT", "\n    4 BBBB GEOC LAT"),
       "refused.hfile at line 26: the line ends the parameter list after 3 parameters, and parameter 4 follows at "
       "line 27"},
      {"a covariance row cut short", replaced(six, "   2.033378349982771E-07", "   2.0333783"),
       "refused.hfile at line 45: element 2 of covariance row 2 (columns 32-54) is cut short: the line ends in "
       "column 42: '2.0333783'"},
  };
  for (const Case& c : cases) {
    Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
    s.run->banks.active.index.assign(12, 1);
    CoutCapture cap;
    const std::string msg = stop_message([&] { s.read_text(45, c.text, 2, "refused.hfile"); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
    EXPECT_EQ(msg.find('\0'), std::string::npos) << c.what;
    if (std::string(c.what).starts_with("a NUL")) {
      EXPECT_NE(msg.find("4.2851269967^@^@035E-08"), std::string::npos) << msg;
    }
    if (std::string(c.what) == "a cut covariance") {
      EXPECT_NE(cap.text().find(" Corrupted covariance matrix at"), std::string::npos);
    }
  }
}

// The converter's example h-file names its sections without a ":" ("Prefit
// and postfit of the parameters", "Covariance matrix of ..."): read as the
// converter reads it, the last of its two blocks.
TEST(Hfile, SectionLinesWithoutColon) {
  Solutions s({"AAAA_GPS", "BBBB_GPS"}, hfile_params(), 6, 11, 2);
  s.run->banks.active.index.assign(12, 1);
  CoutCapture cap;
  const morvel::QobRead r = s.read(45, testsupport::test_dir() / "../examples/talvex/sample.hfile", 2);
  ASSERT_EQ(r.n, 2);
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + 2), (std::vector<int>{1, 2}));
  // apriori + adjustment of block 2; radii from km to m.
  const double expect[6] = {0.602 + 1.5e-9, 2.1 - 2.5e-9, (6371.2 + 6.5e-6) * 1000.0,
                            0.612 + 3.0e-9, 2.12 - 5.0e-9, (6372.434567 + 9.75e-6) * 1000.0};
  ASSERT_GE(s.run->sltn.obs.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_NEAR(s.run->sltn.obs[k], expect[k], 1e-12 * std::max(1.0, std::abs(expect[k]))) << k;
  // Covariance (1, 1) of block 2, and (3, 3) with the radius factor 1000 twice.
  EXPECT_NEAR(s.run->sltn.cov[klib::packed_index_sym(1, 1)], 2.004462016330392e-07, 1e-20);
  EXPECT_NEAR(s.run->sltn.cov[klib::packed_index_sym(3, 3)], 2.357905080529155e-07 * 1e6, 1e-14);
}

TEST(Hfile, SatelliteLabels) {
  struct Case {
    const char* part1;
    const char* part2;
    int type;
    double factor;
  };
  for (const Case& c : {Case{"ORBI", "T X         PN05", 101, 1000.0}, Case{"ORBI", "T Z         PN05", 103, 1000.0},
                        Case{"ORBI", "T Ydot      PN05", 105, 1e6}, Case{"RAD ", "IATION      PN05", 107, 1.0},
                        Case{"Y AX", "IS          PN05", 108, 1.0}, Case{"B AX", "IS          PN05", 109, 1.0},
                        Case{"COS ", "D           PN05", 110, 1.0}, Case{"SIN ", "Y           PN05", 113, 1.0},
                        Case{"COS ", "B           PN05", 114, 1.0}, Case{"SIN ", "Q           PN05", 0, 1.0}}) {
    double f = 0.0;
    EXPECT_EQ(morvel::hfile_satellite_type(c.part1, c.part2, f), c.type) << c.part1 << c.part2;
    EXPECT_EQ(f, c.factor) << c.part1 << c.part2;
  }
}

}  // namespace
