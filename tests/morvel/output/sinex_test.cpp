// morvel's SINEX 2.00 file read back through a reader of the published
// columns and lib's SINEX file layer: blocks, widths, epochs (checked with
// Python's datetime), the numbering of the written parameters, estimates,
// apriori values at the solution epoch and both matrices; the header file.
#include "morvel/output/sinex.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/drive.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tests/morvel/output/result_world.hpp"
#include "tests/morvel/qob_reader.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::HandParam;
using testsupport::ResultWorld;

using testsupport::lines_of;

// AAAA at 0 N 0 E with X, Y, Z (equal apriori sigmas) and VX, VY, VZ
// (sigmas 1, 2, 3 mm/yr); CCCC (45 N) with east, north, up; BBBB (45 N 10 E)
// with X, Y, Z; a network parameter last. The state covariance is
// 1e-6 (0.3^|i-j| + 0.1 i on the diagonal).
ResultWorld world() {
  ResultWorld w;
  w.set_sites({"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, {{0.0, 0.0, 12.5}, {45.0, 10.0, 300.0}, {45.0, 0.0, 0.0}});
  w.set_params({{"AAAA_GPS X", 1}, {"AAAA_GPS Y", 2}, {"AAAA_GPS Z", 3},
                {"AAAA_GPS VX", 7}, {"AAAA_GPS VY", 8}, {"AAAA_GPS VZ", 9},
                {"CCCC_GPS E", 4}, {"CCCC_GPS N", 5}, {"CCCC_GPS U", 6},
                {"BBBB_GPS X", 1}, {"BBBB_GPS Y", 2}, {"BBBB_GPS Z", 3},
                {"NET RX", 13}},
               {6378137.5, 0.25, -0.75, 0.001, 0.002, 0.003, 0.0, 0.785, 10.0, 4.4e6, 7.8e5, 4.5e6, 0.0},
               {0.1, 0.1, 0.1, 0.001, 0.002, 0.003, 1.0, 1.0, 1.0, 0.5, 0.5, 0.5, 1.0});
  for (int k = 1; k <= 3; ++k) morvel::site_value(w.sites.vel_xyz, w.sites.room, k, 1) = 0.01 * k;
  const int n = w.n_active();
  for (int i = 1; i <= n; ++i) {
    klib::at1(w.active.x, i) = klib::at1(w.params.apr, i) + 0.001 * i;
    for (int j = 1; j <= i; ++j) w.cov(j, i) = 1e-6 * (std::pow(0.3, i - j) + (i == j ? 0.1 * i : 0.0));
  }
  w.ref_epoch = 2000.0;
  w.n_effective = 120;
  w.chi2 = 88.0;
  return w;
}

morvel::SinexContext context() {
  morvel::SinexContext c;
  c.stamp.created = {26, 349, 30000};
  c.stamp.user = "tester";
  c.machine = "Linux";
  c.version = "v2.10 06/18/2009";
  return c;
}

std::string write(const ResultWorld& w, double epoch, const morvel::SinexHeader& h = {}) {
  std::ostringstream os, log;
  morvel::write_sinex(w.tables(), os, h, context(), 33, epoch, log);
  return os.str();
}

// The SOLUTION/ESTIMATE or SOLUTION/APRIORI lines as the reader sees them.
std::vector<klib::SinexEstimate> estimates(const klib::SinexFile& f, const std::string& block) {
  std::vector<klib::SinexEstimate> v;
  const long b = f.find(0, "+" + block, 100000);
  EXPECT_GE(b, 0) << block;
  for (std::size_t i = static_cast<std::size_t>(b) + 1; i < f.size() && f.line(i)[0] != '-'; ++i) {
    if (!klib::sinex_data_line(f.line(i))) continue;
    klib::SinexEstimate e;
    EXPECT_TRUE(klib::read_sinex_estimate(f.line(i), 2.00, e).ok()) << f.line(i);
    v.push_back(e);
  }
  return v;
}

// A lower-triangle matrix block as a map (row, column) -> value.
std::map<std::pair<int, int>, double> matrix(const klib::SinexFile& f, const std::string& block) {
  std::map<std::pair<int, int>, double> m;
  const long b = f.find(0, "+" + block, 100000);
  EXPECT_GE(b, 0) << block;
  for (std::size_t i = static_cast<std::size_t>(b) + 1; i < f.size() && f.line(i)[0] != '-'; ++i) {
    if (!klib::sinex_data_line(f.line(i))) continue;
    klib::SinexMatrixLine l;
    EXPECT_TRUE(klib::read_sinex_matrix_line(f.line(i), 2.00, l).ok()) << f.line(i);
    const int nv = std::min(3, l.row - l.col + 1);
    for (int k = 0; k < nv; ++k) m[{l.row, l.col + k}] = l.v[static_cast<std::size_t>(k)];
  }
  return m;
}

TEST(WrtSinex, BlocksWidthsAndCounts) {
  const ResultWorld w = world();
  const auto l = lines_of(write(w, 2004.5));
  ASSERT_GT(l.size(), 20u);
  EXPECT_EQ(l[0].size(), 75u);
  EXPECT_EQ(l[0].substr(0, 15), "%=SNX 2.00 DRX ");
  EXPECT_EQ(l[0].substr(15, 12), "26:349:30000");
  EXPECT_EQ(l[0].substr(27, 5), " VEK ");
  EXPECT_EQ(l[0].substr(57, 18), " P 00009 2 X   E O");
  for (const std::string& s : l) EXPECT_LE(s.size(), 80u) << s;
  EXPECT_EQ(l.back(), "%ENDSNX");
  // The blocks, in order, each closed.
  std::size_t at = 0;
  for (const char* b : {"FILE/REFERENCE", "FILE/COMMENT", "INPUT/ACKNOWLEDGMENTS", "INPUT/HISTORY", "INPUT/FILES",
                        "SITE/ID", "SITE/RECEIVER", "SITE/ANTENNA", "SITE/GPS_PHASE_CENTER", "SITE/ECCENTRICITY",
                        "SOLUTION/EPOCHS", "SOLUTION/STATISTICS", "SOLUTION/ESTIMATE", "SOLUTION/APRIORI",
                        "SOLUTION/MATRIX_ESTIMATE L COVA", "SOLUTION/MATRIX_APRIORI L COVA"}) {
    const std::string open = std::string("+") + b, close = std::string("-") + b;
    std::size_t i = at;
    while (i < l.size() && l[i] != open) ++i;
    ASSERT_LT(i, l.size()) << b;
    std::size_t j = i;
    while (j < l.size() && l[j] != close) ++j;
    ASSERT_LT(j, l.size()) << b;
    at = j;
  }
  // rms of unit weight = sqrt(88 / (120 - 13)).
  EXPECT_NE(std::find(l.begin(), l.end(), "*   RMS OF UNIT WEIGHT:  0.9069  # OBS:        120  # UNKNOWNS:       13"),
            l.end());
  // The sites with an x or e coordinate, in list order.
  const klib::SinexFile f("job.snx", l);
  const long id = f.find(0, "+SITE/ID", 1000);
  EXPECT_EQ(f.line(static_cast<std::size_t>(id) + 2), klib::sinex_name_note);
  EXPECT_EQ(f.line(static_cast<std::size_t>(id) + 3),
            " AAAA  A --------- P AAAA_GPS ------------    0  0  0.0   0  0  0.0    12.5");
  EXPECT_EQ(f.line(static_cast<std::size_t>(id) + 4).substr(0, 6), " BBBB ");
  EXPECT_EQ(f.line(static_cast<std::size_t>(id) + 5).substr(0, 6), " CCCC ");
}

TEST(WrtSinex, EstimatesAprioriAndMatricesReadBack) {
  const ResultWorld w = world();
  const double epoch = 2004.5;
  const klib::SinexFile f("job.snx", lines_of(write(w, epoch)));
  const auto est = estimates(f, "SOLUTION/ESTIMATE");
  const auto apr = estimates(f, "SOLUTION/APRIORI");
  // Written: X, Y, Z and VX, VY, VZ of AAAA, X, Y, Z of BBBB (state 1-6,
  // 10-12), numbered 1..9.
  const int state[9] = {1, 2, 3, 4, 5, 6, 10, 11, 12};
  const char* types[9] = {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ", "STAX", "STAY", "STAZ"};
  ASSERT_EQ(est.size(), 9u);
  ASSERT_EQ(apr.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    const auto& e = est[static_cast<std::size_t>(i)];
    const int k = state[i];
    EXPECT_EQ(e.index, i + 1);
    EXPECT_EQ(e.type, types[i]);
    EXPECT_EQ(e.code, i < 6 ? "AAAA" : "BBBB");
    EXPECT_EQ(e.soln, 1);
    EXPECT_EQ(e.yy, 4);
    EXPECT_EQ(e.doy, 184);  // 2004.5: 0.5 x 366 = 183 days after 1 January
    EXPECT_EQ(e.sod, 0);
    const double x = klib::at1(w.active.x, k);
    EXPECT_NEAR(e.value, x, 1e-13 * std::abs(x) + 1e-20) << i;
    EXPECT_NEAR(e.sigma, std::sqrt(1e-6 * (1.0 + 0.1 * k)), 1e-5 * std::sqrt(1e-6 * (1.0 + 0.1 * k))) << i;
    // Apriori at the solution epoch: coordinates moved 4.5 years by the
    // site's apriori velocity (AAAA: 10, 20, 30 mm/yr; BBBB: none).
    const auto& a = apr[static_cast<std::size_t>(i)];
    const double moved = klib::at1(w.params.apr, k) + (i < 3 ? 4.5 * 0.01 * (i + 1) : 0.0);
    EXPECT_EQ(a.index, i + 1);
    EXPECT_NEAR(a.value, moved, 1e-13 * std::abs(moved) + 1e-20) << i;
    EXPECT_DOUBLE_EQ(a.sigma, 100.0);
  }
  // Estimated covariance over exactly the written parameters.
  const auto m = matrix(f, "SOLUTION/MATRIX_ESTIMATE L COVA");
  EXPECT_EQ(m.size(), 45u);
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= i; ++j) {
      const int a = state[i - 1], b = state[j - 1];
      const double want = 1e-6 * (std::pow(0.3, a - b) + (a == b ? 0.1 * a : 0.0));
      ASSERT_TRUE(m.count({i, j})) << i << " " << j;
      EXPECT_NEAR(m.at({i, j}), want, 1e-12 * want) << i << " " << j;
    }
  // Apriori blocks per triple: equal sigmas (AAAA X, Y, Z: 0.1 m) give the
  // diagonal; sigmas 1, 2, 3 mm/yr as east, north, up at 0 N 0 E are
  // Y, Z, X: diag(9, 1, 4) mm^2/yr^2 on X, Y, Z.
  const auto pa = matrix(f, "SOLUTION/MATRIX_APRIORI L COVA");
  EXPECT_EQ(pa.size(), 18u);
  const double tol = 1e-18;
  EXPECT_NEAR(pa.at({1, 1}), 0.01, tol);
  EXPECT_NEAR(pa.at({2, 1}), 0.0, tol);
  EXPECT_NEAR(pa.at({3, 3}), 0.01, tol);
  EXPECT_NEAR(pa.at({4, 4}), 9e-6, 1e-18);
  EXPECT_NEAR(pa.at({5, 5}), 1e-6, 1e-18);
  EXPECT_NEAR(pa.at({6, 6}), 4e-6, 1e-18);
  EXPECT_NEAR(pa.at({6, 4}), 0.0, 1e-18);
  EXPECT_NEAR(pa.at({9, 9}), 0.25, 1e-15);
  EXPECT_NEAR(pa.at({8, 7}), 0.0, 1e-15);
}

TEST(WrtSinex, EpochFields) {
  // Expected fields from Python's datetime: 1 January 2000 + 0 days;
  // 2004 + 0.999 x 366 days = 2004-12-31 15:12:57.6; 2003 + 0.8 x 365 days =
  // 2003-10-20 00:00; 2004 + 0.3 x 366 days = 2004-04-19 19:12; the span from
  // 2003.8 to 2004.3 has its mean (2004.05) in 2004, not in its start's year.
  struct Case {
    double epoch, start, end;
    std::string est, start_f, end_f;
    double mean;
  };
  const Case cases[] = {
      {2000.0, 0.0, 0.0, "00:001:00000", "00:001:00000", "00:001:00000", 2000.0},
      {2004.999, 0.0, 0.0, "04:366:54777", "04:366:54777", "04:366:54777", 2004.999},
      {2004.0, 2003.8, 2004.3, "04:001:00000", "03:293:00000", "04:110:69120", 2004.05},
  };
  for (const Case& c : cases) {
    ResultWorld w = world();
    w.data_start = c.start;
    w.data_end = c.end;
    const klib::SinexFile f("job.snx", lines_of(write(w, c.epoch)));
    const auto est = estimates(f, "SOLUTION/ESTIMATE");
    ASSERT_FALSE(est.empty());
    EXPECT_EQ(klib::format_sinex_time({est[0].yy, est[0].doy, est[0].sod}), c.est) << c.epoch;
    EXPECT_EQ(f.line(0).substr(32, 12), c.start_f) << c.epoch;
    EXPECT_EQ(f.line(0).substr(45, 12), c.end_f) << c.epoch;
    const long e = f.find(0, "+SOLUTION/EPOCHS", 1000);
    const std::string row = f.line(static_cast<std::size_t>(e) + 2);
    EXPECT_EQ(row.substr(16, 12), c.start_f);
    EXPECT_EQ(row.substr(29, 12), c.end_f);
    const int yy = std::stoi(row.substr(42, 2)), doy = std::stoi(row.substr(45, 3)), sod = std::stoi(row.substr(49, 5));
    EXPECT_NEAR(klib::sinex_decimal_year(yy, doy, sod), c.mean, 1.0 / (366 * 86400.0)) << row;
  }
}

TEST(WrtSinex, HeaderFileEntries) {
  const std::vector<std::string> text = {
      " AGENCY: ABCDEFG",       " PROGRAM: filter of the test", " DESCRIP: a test centre", " INPUT: two files",
      " COMMENT:",              "  first remark",              "",                        "  second remark",
      " CONTACT: nobody",       "  not copied"};
  klib::DriveFile df(text);
  const morvel::SinexHeader h = morvel::read_sinex_header(df);
  EXPECT_EQ(h.agency, "ABC");
  EXPECT_EQ(h.program, "filter of the test");
  ASSERT_EQ(h.comments.size(), 2u);
  EXPECT_EQ(h.comments[1], "  second remark");
  const auto l = lines_of(write(world(), 2004.5, h));
  EXPECT_EQ(l[0].substr(11, 3), "ABC");
  auto has = [&](const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); };
  EXPECT_TRUE(has("* - File created by program filter of the test"));
  EXPECT_TRUE(has(" DESCRIPTION        a test centre"));
  EXPECT_TRUE(has(" INPUT              two files"));
  EXPECT_TRUE(has("*   first remark"));
  EXPECT_TRUE(has("*   second remark"));
  EXPECT_FALSE(has("*   not copied"));
}

// FILE/REFERENCE as the published format lays it out: the information type
// in columns 2-19 (one of the types the format defines), column 20 blank,
// the value from column 21 (at most 60 characters); a longer value goes on
// over further lines of its type.
TEST(WrtSinex, FileReferenceColumns) {
  const std::string long_text(70, 'd');
  morvel::SinexHeader h;
  h.description = long_text.substr(0, 60) + "0123456789";
  const auto l = lines_of(write(world(), 2004.5, h));
  const auto from = std::find(l.begin(), l.end(), "+FILE/REFERENCE");
  const auto to = std::find(l.begin(), l.end(), "-FILE/REFERENCE");
  ASSERT_LT(from, to);
  const std::vector<std::string> block(from + 1, to);
  const std::vector<std::string> expect = {
      " DESCRIPTION        " + long_text.substr(0, 60),
      " DESCRIPTION        0123456789",
      " OUTPUT",
      " CONTACT            tester",
      " SOFTWARE           morvel  v2.10 06/18/2009",
      " HARDWARE           Linux",
      " INPUT              qob from GAMIT and PRAWL",
  };
  EXPECT_EQ(block, expect);
  const std::vector<std::string> types = {"DESCRIPTION", "OUTPUT", "CONTACT", "SOFTWARE", "HARDWARE", "INPUT"};
  for (const std::string& line : block) {
    ASSERT_GE(line.size(), 2u);
    EXPECT_EQ(line[0], ' ') << line;
    const std::string type = klib::pad(line.substr(1, 18), 18);
    EXPECT_NE(std::find(types.begin(), types.end(), std::string(klib::trim_right(type))), types.end()) << line;
    EXPECT_LE(line.size(), 80u) << line;
    if (line.size() > 19) {
      EXPECT_EQ(line[19], ' ') << line;
      EXPECT_NE(line[20], ' ') << line;
    }
  }
}

// A site with velocities and no coordinates has estimate rows, so it gets
// its SITE/ID line (apriori position) and its lines in the other site blocks
// and SOLUTION/EPOCHS.
TEST(WrtSinex, VelocityOnlySiteHasItsSiteLines) {
  ResultWorld w;
  w.set_sites({"AAAA_GPS", "DDDD_GPS"}, {{0.0, 0.0, 12.5}, {-33.5, 151.25, 40.0}});
  w.set_params({{"AAAA_GPS X", 1}, {"AAAA_GPS Y", 2}, {"AAAA_GPS Z", 3},
                {"DDDD_GPS VX", 7}, {"DDDD_GPS VY", 8}, {"DDDD_GPS VZ", 9}},
               {6378137.5, 0.25, -0.75, 0.001, 0.002, 0.003}, {0.1, 0.1, 0.1, 0.001, 0.001, 0.001});
  for (int i = 1; i <= w.n_active(); ++i) w.cov(i, i) = 1e-6;
  w.ref_epoch = 2000.0;
  const auto l = lines_of(write(w, 2004.5));
  const klib::SinexFile f("job.snx", l);
  const std::vector<klib::SinexEstimate> est = estimates(f, "SOLUTION/ESTIMATE");
  ASSERT_EQ(est.size(), 6u);
  EXPECT_EQ(est[3].code, "DDDD");
  for (const char* b : {"SITE/ID", "SITE/RECEIVER", "SITE/ANTENNA", "SOLUTION/EPOCHS"}) {
    const long at = f.find(0, std::string("+") + b, 1000);
    ASSERT_GE(at, 0) << b;
    std::vector<std::string> codes;
    for (auto i = static_cast<std::size_t>(at) + 1; f.line(i)[0] != '-'; ++i)
      if (klib::sinex_data_line(f.line(i))) codes.push_back(f.line(i).substr(1, 4));
    EXPECT_EQ(codes, (std::vector<std::string>{"AAAA", "DDDD"})) << b;
  }
  // Columns of SITE/ID: code 2-5, point 7-8, DOMES 10-18, technique 20,
  // description 22-43, longitude 45-55, latitude 57-67, height 69-75. The
  // longitude 151.25 E is 151 15 0.0; the latitude -33.5 is -33 30 0.0.
  const long id = f.find(0, "+SITE/ID", 1000);
  const std::string& d = f.line(static_cast<std::size_t>(id) + 4);
  ASSERT_EQ(d.size(), 75u) << d;
  EXPECT_EQ(d.substr(1, 4), "DDDD");
  EXPECT_EQ(d.substr(6, 2), " A");
  EXPECT_EQ(d.substr(9, 9), "---------");
  EXPECT_EQ(d.substr(19, 1), "P");
  EXPECT_EQ(d.substr(21, 22), "DDDD_GPS ------------ ");
  EXPECT_EQ(d.substr(44, 11), "151 15  0.0");
  EXPECT_EQ(d.substr(56, 11), "-33 30  0.0");
  EXPECT_EQ(d.substr(68, 7), "   40.0");
}

// Sites whose names share their first 4 characters are points A, B, C of
// one site code, lettered by their names' suffix and written in that order
// in the places the code's sites hold (not the list's order, nor the
// state's), alike in every block that names a site, so that a reader naming
// them by their order gives these names. morvel's own SINEX reader gives the
// two positioned points back as ABCD_GPS and ABCD_GP2 with their values.
TEST(WrtSinex, SitesSharingTheirCodeAreTwoPoints) {
  ResultWorld w;
  w.set_sites({"ABCD_GP2", "ABCD_GP3", "ABCD_GPS", "EFGH_GPS"},
              {{-33.5, 151.25, 40.0}, {10.0, 20.0, 1.0}, {0.0, 0.0, 12.5}, {45.0, 10.0, 300.0}});
  w.set_params({{"ABCD_GP3 VX", 7}, {"ABCD_GP3 VY", 8}, {"ABCD_GP3 VZ", 9},
                {"ABCD_GPS X", 1}, {"ABCD_GPS Y", 2}, {"ABCD_GPS Z", 3},
                {"EFGH_GPS X", 1}, {"EFGH_GPS Y", 2}, {"EFGH_GPS Z", 3},
                {"ABCD_GP2 X", 1}, {"ABCD_GP2 Y", 2}, {"ABCD_GP2 Z", 3}},
               {0.0, 0.0, 0.0, 6378000.0, 100.0, 200.0, 4400000.0, 780000.0, 4500000.0, -4650000.0, 2550000.0,
                -3500000.0},
               std::vector<double>(12, 0.1));
  for (int i = 1; i <= w.n_active(); ++i) {
    klib::at1(w.active.x, i) = klib::at1(w.params.apr, i) + 0.25 * i;
    w.cov(i, i) = 1e-6 * i;
  }
  w.ref_epoch = 2000.0;
  const std::string text = write(w, 2004.5);
  const klib::SinexFile f("job.snx", lines_of(text));
  auto rows = [&](const std::string& block) {
    std::vector<std::string> v;
    const long at = f.find(0, "+" + block, 1000);
    EXPECT_GE(at, 0) << block;
    for (auto i = static_cast<std::size_t>(at) + 1; at >= 0 && f.line(i)[0] != '-'; ++i)
      if (klib::sinex_data_line(f.line(i))) v.push_back(f.line(i));
    return v;
  };
  const std::string start = "04:184:00000";  // 2004.5: no data span set, so the solution epoch
  // SITE/ID: the names' note, and each site's name ahead of its description.
  EXPECT_NE(text.find("*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_\n"
                      "* Site names: the first 8 characters of each description\n"),
            std::string::npos);
  EXPECT_EQ(rows("SITE/ID"),
            (std::vector<std::string>{
                " ABCD  A --------- P ABCD_GPS ------------    0  0  0.0   0  0  0.0    12.5",
                " ABCD  B --------- P ABCD_GP2 ------------  151 15  0.0 -33 30  0.0    40.0",
                " ABCD  C --------- P ABCD_GP3 ------------   20  0  0.0  10  0  0.0     1.0",
                " EFGH  A --------- P EFGH_GPS ------------   10  0  0.0  45  0  0.0   300.0"}));
  const char* points[4] = {" ABCD  A", " ABCD  B", " ABCD  C", " EFGH  A"};
  const std::vector<std::string> receiver = rows("SITE/RECEIVER"), antenna = rows("SITE/ANTENNA"),
                                 epochs = rows("SOLUTION/EPOCHS");
  ASSERT_EQ(receiver.size(), 4u);
  ASSERT_EQ(antenna.size(), 4u);
  ASSERT_EQ(epochs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(receiver[i].substr(0, 41), std::string(points[i]) + "    1 P " + start + " " + start);
    EXPECT_EQ(antenna[i].substr(0, 41), std::string(points[i]) + "    1 P " + start + " " + start);
    EXPECT_EQ(epochs[i], std::string(points[i]) + "    1 P " + start + " " + start + " " + start);
  }
  // Estimates and apriori values: type, code, point and solution of each.
  const char* named[12] = {"STAX   ABCD  A    1", "STAY   ABCD  A    1", "STAZ   ABCD  A    1",
                           "STAX   ABCD  B    1", "STAY   ABCD  B    1", "STAZ   ABCD  B    1",
                           "STAX   EFGH  A    1", "STAY   EFGH  A    1", "STAZ   EFGH  A    1",
                           "VELX   ABCD  C    1", "VELY   ABCD  C    1", "VELZ   ABCD  C    1"};
  for (const char* block : {"SOLUTION/ESTIMATE", "SOLUTION/APRIORI"}) {
    const std::vector<std::string> est = rows(block);
    ASSERT_EQ(est.size(), 12u) << block;
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(est[i].substr(7, 19), named[i]) << block << " " << i + 1;
  }

  // Read back as a type 49 solution of a run listing the four sites.
  testsupport::QobReader reader({"ABCD_GP2", "ABCD_GP3", "ABCD_GPS", "EFGH_GPS"});
  testsupport::CoutCapture cap;
  const morvel::QobRead r = reader.read(49, text, 2);
  // Site entries in file order: ABCD_GPS (listed 3), ABCD_GP2 (1), EFGH_GPS (4),
  // holding the state values of parameters 4-6, 10-12 and 7-9.
  ASSERT_EQ(r.n, 3);
  EXPECT_EQ(std::vector<int>(r.sites.begin(), r.sites.begin() + r.n), (std::vector<int>{3, 1, 4}));
  const std::vector<double>& obs = reader.run->sltn.obs;
  ASSERT_EQ(obs.size(), 9u);
  const int param_of_value[9] = {4, 5, 6, 10, 11, 12, 7, 8, 9};
  for (int i = 1; i <= 9; ++i) {
    const int p = param_of_value[i - 1];
    const double x = klib::at1(w.params.apr, p) + 0.25 * p;
    EXPECT_NEAR(klib::at1(obs, i), x, 1e-12 * std::abs(x)) << i;
  }
}

// A header file or a SINEX file that cannot be opened stops the run with
// the suicide line and the reason; the SINEX file is not made.
TEST(WrtSinex, FilesThatCannotBeOpenedStopWithTheReason) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("m48_snx_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "adir");
  const std::string snx = (dir / "job.snx").string(), hdr = (dir / "none.hdr").string(),
                    adir = (dir / "adir").string(), lost = (dir / "nodir" / "job.snx").string();
  const ResultWorld w = world();
  struct Case {
    std::string sinex, header;
    int mode;
    std::string message;
  };
  const Case cases[] = {
      {snx, hdr, 2, " suicide due to .. " + hdr + "\n No such file or directory"},
      {snx, adir, 2, " suicide due to .. " + adir + "\n is a directory"},
      {lost, "", 1, " suicide due to .. " + lost + "\n No such file or directory"},
      {adir, "", 1, " suicide due to .. " + adir + "\n Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string message;
    try {
      klib::RunFileSet set;
      std::ofstream os;
      std::ostringstream log;
      morvel::wrt_sinex(w.tables(), set, os, c.sinex, c.header, c.mode, 33, 2004.5, context(), log);
    } catch (const klib::Stop& s) {
      message = s.message;
    }
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(std::filesystem::exists(snx));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
