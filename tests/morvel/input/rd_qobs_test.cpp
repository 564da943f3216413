// The quasi-observation readers and their dispatcher, on small files built
// here and hand-set site, parameter, rename, abandoned and threshold tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/morvel/qob_reader.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

// A quasi-observation file, line by line; covariance rows in the writers'
// layouts.
struct QobText {
  std::string s;
  QobText& line(const std::string& l) {
    s += l + "\n";
    return *this;
  }
  QobText& cov(int type, const std::vector<double>& packed) {
    int n = 0;
    while (static_cast<std::size_t>(n * (n + 1) / 2) < packed.size()) ++n;
    std::ostringstream os;
    klib::write_qobs_cov(os, type, n, packed);
    s += os.str();
    return *this;
  }
};

// A packed covariance whose element (i, j) tells where it came from:
// 1e-7 i + 1e-9 j off the diagonal, diag(i) on it.
std::vector<double> marked_cov(const std::vector<double>& diag) {
  const int n = static_cast<int>(diag.size());
  std::vector<double> c(klib::packed_size(n));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) c[klib::packed_index(j, i)] = i == j ? diag[static_cast<std::size_t>(i - 1)] : 1e-7 * i + 1e-9 * j;
  return c;
}

using Reader = testsupport::QobReader;

// ------------------------------------------------------------ epochs

// Decimal years from Python's datetime: (date - Jan 1) / days of the year.
TEST(RdQobs, EpochValueOrTagDecides) {
  struct Case {
    const char* line;
    double by_value;  // type 33 and 34-37: the value decides
    double by_tag;    // types 31, 32: the tag decides; NAN: the epoch is refused;
                      // 0: a Julian date far from the value
  };
  const Case cases[] = {
      {"year:     2004.50000000", 2004.5, 2004.5},
      {"juld:  2453918.25000000", 2006.4979452054795, 2006.4979452054795},  // 2006-07-01 18:00
      {"year:  2453918.25000000", 2006.4979452054795, NAN},
      {"juld:     2004.50000000", 2004.5, 0.0},
      {"ymdh: 2004  2 29  6 30 36.0000", 2004.161943306011, 2004.161943306011},
  };
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS"});
    const std::string empty33 = std::string(c.line) + "\n    0    0\n   33    0    0\n";
    EXPECT_NEAR(r.read(33, empty33, 1).epoch, c.by_value - 2000.0, 1e-9) << c.line;
    const std::string empty34 = std::string(c.line) + "\n    0    0\n   34    0    0\n";
    EXPECT_NEAR(r.read(34, empty34, 2).epoch, c.by_value - 2000.0, 1e-9) << c.line;
    if (std::isnan(c.by_tag)) {
      EXPECT_NE(stop_message([&] { r.read(31, empty33, 1); }).find("test.qob"), std::string::npos) << c.line;
    } else if (c.by_tag == 0.0) {
      EXPECT_GT(std::abs(r.read(31, empty33, 1).epoch - (c.by_value - 2000.0)), 100.0) << c.line;
    } else {
      EXPECT_NEAR(r.read(32, empty33, 1).epoch, c.by_tag - 2000.0, 1e-9) << c.line;
    }
  }
}

// ------------------------------------------------------------ type 33

// Five listed sites; a rename chain MNOP -> IJKL -> EFGH, QRST abandoned at
// the epoch, an X threshold of 0.01 m; satellite parameters of PRN 05 (type
// 103) and PRN 12 (type 110).
struct Type33 : Reader {
  Type33() : Reader({"ABCD_GPS", "EFGH_GPS", "IJKL_GPS", "MNOP_GPS", "QRST_GPS"}) {
    morvel::Run& r = *run;
    r.banks.params = testsupport::hand_params({{"PRN_05__orbit_x_", 103}, {"PRN_12__orbit_z_", 110}});
    r.categ(morvel::cat::satellite) = 2;
    r.categ_s(morvel::cat::satellite) = 1;
    r.banks.renames.code = {4, 3, 0, 3, 2, 0, 1, 5, 2};  // the third only for group 2
    r.banks.renames.window = {2004.0, 2005.0, 1900.0, 2200.0, 1900.0, 2200.0};
    r.categ(morvel::cat::renamed) = 3;
    r.banks.abandoned.name = {"QRST_GPS"};
    r.banks.abandoned.window = {2004.4, 2004.6};
    r.banks.abandoned.code = {0};
    r.categ(morvel::cat::abandoned) = 1;
    r.bad_sig.v[0] = 0.01 * 0.01;
  }
  // Records ABCD (X variance 0.0001: kept), an unknown site, MNOP (renamed
  // twice; X variance 0.0002: dropped), QRST; satellites 05/03, 12/09, 12/12;
  // two Earth-orientation entries.
  static std::string file() {
    std::vector<double> diag(17, 0.00005);
    diag[0] = 0.0001;
    diag[6] = 0.0002;
    QobText q;
    q.line("year:     2004.50000000").line("    4    2    3                {network site number");
    for (const char* n : {" ABCD_GPS", " XXXX_GPS", " MNOP_GPS", " QRST_GPS", " SAT_0503", " SAT_1209", " SAT_1212", " X-Pole__",
                          " UT1-Rate"})
      q.line(n);
    q.line("   33    4    2    3          {obs. type, number")
        .line("   1000.0  2000.0  3000.0  ABCD_GPS")
        .line("   1100.0  2100.0  3100.0  XXXX_GPS")
        .line("   1200.0  2200.0  3200.0  MNOP_GPS")
        .line("   1300.0  2300.0  3300.0  QRST_GPS")
        .line("   0.5  SAT_0503")
        .line("   0.6  SAT_1209")
        .line("   0.7  SAT_1212")
        .line("   0.001  X-Pole__")
        .line("   0.002  UT1-Rate")
        .cov(33, marked_cov(diag));
    return q.s;
  }
};

TEST(RdQob3133, PassOneSitesRenamesAbandonedAndSatellites) {
  Type33 r;
  const morvel::QobRead out = r.read(33, Type33::file(), 1);
  EXPECT_NEAR(out.epoch, 4.5, 1e-12);
  EXPECT_EQ(out.n, 4);
  EXPECT_EQ(out.nsat, 3);
  // ABCD; unknown; MNOP -> IJKL -> EFGH (group 2's rename not applied); QRST
  // abandoned; satellites 05/03 matched, code 09 never, 12/12 matched.
  EXPECT_EQ(out.sites, (std::vector<int>{1, 0, 2, -5, 1, 0, 1}));
  EXPECT_EQ(out.sat_params, (std::vector<int>{1, 2}));

  // An entry whose name is a listed site's typed in another case matches
  // nothing and is named with its line (the first pass); a name no listed
  // site has in any case passes as before.
  std::string twin = Type33::file();
  twin.replace(twin.find("  ABCD_GPS\n"), 11, "  AbCD_GPS\n");
  CoutCapture printed;
  const morvel::QobRead tw = r.read(33, twin, 1);
  EXPECT_EQ(tw.sites[0], 0);
  EXPECT_NE(printed.text().find(" at line 13: the site name differs from 'ABCD_GPS' of the site list in the case of "
                                "letters alone; it is another site: 'AbCD_GPS'"),
            std::string::npos)
      << printed.text();
  EXPECT_EQ(printed.text().find("XXXX_GPS"), std::string::npos) << printed.text();
}

TEST(RdQob3133, FilterPassKeepsValuesAndCovarianceOfEffectiveEntries) {
  Type33 r;
  const morvel::QobRead out = r.read(33, Type33::file(), 2, 2.0);
  EXPECT_EQ(out.n, 1);  // MNOP's X variance 0.0002 exceeds 0.0001: dropped whole
  EXPECT_EQ(out.nsat, 2);
  EXPECT_EQ(out.sites, (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(r.run->sltn.obs, (std::vector<double>{1000.0, 2000.0, 3000.0, 0.5, 0.7, 0.001, 0.002}));
  EXPECT_EQ(r.run->erp.n_rec, 2);
  EXPECT_EQ(r.run->erp.kind[0], 1);
  EXPECT_EQ(r.run->erp.kind[1], 6);
  // The kept rows and columns of the file's values, times r_fac squared.
  std::vector<double> diag(17, 0.00005);
  diag[0] = 0.0001;
  diag[6] = 0.0002;
  const std::vector<double> c = marked_cov(diag);
  const int kept[] = {1, 2, 3, 13, 15, 16, 17};
  ASSERT_EQ(r.run->sltn.n_cov, 28);
  ASSERT_EQ(r.run->sltn.cov.size(), 28u);
  for (int a = 1; a <= 7; ++a)
    for (int b = 1; b <= a; ++b)
      EXPECT_NEAR(r.run->sltn.cov[klib::packed_index(b, a)], 4.0 * c[klib::packed_index_sym(kept[a - 1], kept[b - 1])],
                  1e-18)
          << a << "," << b;
}

TEST(RdQob3133, CountsWithoutSatellitesAndAThresholdMet) {
  Type33 r;
  // Two numbers before the "{" on both count lines: no satellite entry; an X
  // variance equal to the threshold stays.
  QobText q;
  q.line("year:     2004.50000000").line("    1    0  {network site number").line(" ABCD_GPS");
  q.line("   33    1    0  {obs. type, number").line("   1.0  2.0  3.0  ABCD_GPS").cov(33, marked_cov({0.0001, 1.0, 1.0}));
  const morvel::QobRead out = r.read(33, q.s, 2);
  EXPECT_EQ(out.n, 1);
  EXPECT_EQ(out.nsat, 0);
  EXPECT_EQ(r.run->sltn.obs, (std::vector<double>{1.0, 2.0, 3.0}));
}

// ------------------------------------------------------------ types 31, 32

// Spherical records (31 on the type line) through the reader of qob-list
// types 31 and 32, against numpy: X, Y, Z and J C J^T, J C for the extra.
TEST(RdQob3132, SphericalRecordsBecomeCartesian) {
  Reader r({"ABCD_GPS", "ABCD_XYZ", "EFGH_GPS"});
  r.run->banks.renames.code = {3, 1, 0};  // no rename step for these types
  r.run->banks.renames.window = {1900.0, 2200.0};
  r.run->categ(morvel::cat::renamed) = 1;
  const std::vector<double> c = {
      1.0000000000000001E-16, 2.0000000000000001E-17, 1.4799999999999999E-16, 1.0000000000000000E-14,
      -2.1999999999999998E-14, 1.0000000500000000E-04, 3.0000000000000001E-17, 1.8000000000000000E-17,
      2.0000001000000001E-08, 4.0000909999999999E-12, 0.0, 4.8000000000000003E-17, -1.0000007999999999E-08,
      -1.9999869999999997E-12, 1.0001379999999999E-12, 2.0000000000000000E-14, 4.0000000000000003E-15,
      3.0000002000000003E-05, 6.0000150000000006E-09, -2.9999990000000001E-09, 4.0900000500000000E-04,
      1.0000000000000002E-13, 2.6000000000000000E-13, 9.9996999999999997E-07, 1.9996000000000000E-10,
      -9.9599999999999997E-11, 4.3000100000000002E-06, 2.5000005149999999E-01};
  QobText q;
  q.line("juld:  2453918.25000000").line("    2    1").line(" ABCD").line(" EFGH_GPS").line(" X-Pole__");
  q.line("   31    2    1").line("  0.3  -1.2  6371000.0  ABCD").line("  -0.7  2.1  6378000.0  EFGH_GPS");
  q.line("  0.25  X-Pole__").cov(31, c);
  const morvel::QobRead out = r.read(32, q.s, 2);
  EXPECT_EQ(out.sites, (std::vector<int>{1, 3, 1}));  // "ABCD": the first site beginning with it
  const std::vector<double> xyz = {2205471.90983867,   -5672808.150445564, 1882759.2366393947,
                                   -2462721.825683483, 4210876.399780381,  -4108820.409201993, 0.25};
  ASSERT_EQ(r.run->sltn.obs.size(), 7u);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR(r.run->sltn.obs[k], xyz[k], 1e-6) << k;
  const std::vector<std::vector<double>> cx = {
      {0.004666380991416622},
      {0.001870225295515384, 0.0012619671360489754},
      {0.0002855201646508039, 0.0013101462388381605, 0.003713255058748062},
      {-0.0011045250550777612, -0.001181178160084969, -0.00019830910393085915, 0.006855308653665486},
      {0.03270712519135825, -0.08504086143186457, 0.028894255982493233, 0.5842927891436017, 91.36201491234937},
      {0.034165402961258196, -0.08640376475381188, 0.029716849941507358, 0.5946521088198075, 93.23615819176844,
       95.15053931645176},
      {1.7528700779565945e-06, -1.4148101942789784e-07, 9.041562182770635e-07, 2.96151414356756e-06,
       0.0009573386236122944, 0.0009726674250639747, 0.2500000515}};
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= i; ++j) {
      const double e = cx[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
      EXPECT_NEAR(r.run->sltn.cov[klib::packed_index(j, i)], e, 1e-9 * std::max(1.0, std::abs(e))) << i << "," << j;
    }
}

// ------------------------------------------------------------ types 34 to 37

TEST(RdQob34to37, RecordsDroppedWithoutNamesAndScaling) {
  struct Case {
    int type;
    std::string body;          // from the type line on, covariance aside
    std::vector<double> diag;  // the file's variances
    std::vector<int> sites;    // filter pass
    std::vector<double> obs;
    std::vector<int> kept;     // file value positions kept
    double scale;              // applied to the covariance
  };
  const std::vector<Case> cases = {
      {34, "   34    2    0\n  -0.012 -0.002 -0.005  ABCD_GPS\n  0.1 0.2 0.3\n", {1e-6, 2e-6, 3e-6, 4e-6, 5e-6, 6e-6},
       {1}, {-0.012, -0.002, -0.005}, {1, 2, 3}, 1.0},
      {35, "   35    2    1\n  1 2 3 0.1 0.2 0.3\n  4 5 6 0.4 0.5 0.6 EFGH_GPS\n  0.75\n",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, {2, 1}, {4, 5, 6, 0.4, 0.5, 0.6, 0.75},
       {7, 8, 9, 10, 11, 12, 13}, 4.0},
      {36, "   36    3    0\n  0.5 ABCD_GPS EFGH_GPS\n  0.6 ABCD_GPS\n  0.7 EFGH_GPS ABCD_GPS\n", {1, 2, 3},
       {1, 2, 2, 1}, {0.5, 0.7}, {1, 3}, 1.0},
      {37, "   37    2    1\n  1 2 3 ABCD_GPS\n  4 5 6 EFGH_GPS ABCD_GPS\n  0.25\n", {1, 2, 3, 4, 5, 6, 7},
       {2, 1, 1}, {4, 5, 6, 0.25}, {4, 5, 6, 7}, 1.0},
  };
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS", "EFGH_GPS"});
    QobText q;
    q.line("year:     2004.50000000").line("    0    0").s += c.body;
    q.cov(c.type, marked_cov(c.diag));
    const morvel::QobRead out = r.read(c.type, q.s, 2, 2.0);
    EXPECT_EQ(out.sites, c.sites) << c.type;
    EXPECT_EQ(r.run->sltn.obs, c.obs) << c.type;
    EXPECT_DOUBLE_EQ(out.r_fac, c.type == 35 ? 2.0 : 1.0) << c.type;
    EXPECT_NEAR(out.epoch, 4.5, 1e-12) << c.type;
    const std::vector<double> full = marked_cov(c.diag);
    const int n = static_cast<int>(c.kept.size());
    ASSERT_EQ(r.run->sltn.n_cov, n * (n + 1) / 2) << c.type;
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= a; ++b)
        EXPECT_NEAR(r.run->sltn.cov[klib::packed_index(b, a)],
                    c.scale * full[klib::packed_index_sym(c.kept[static_cast<std::size_t>(a - 1)],
                                                          c.kept[static_cast<std::size_t>(b - 1)])],
                    1e-15)
            << c.type << " " << a << "," << b;
    // Pass 1: one entry (or pair) per record, as in the file.
    Reader r1({"ABCD_GPS", "EFGH_GPS"});
    const morvel::QobRead p1 = r1.read(c.type, q.s, 1);
    EXPECT_EQ(p1.n, c.type == 35 || c.type == 34 || c.type == 37 ? 2 : 3) << c.type;
  }
}

// Types 34 to 37 look the file's epoch up in the pole table in the filter
// pass, as type 33 does, so that type 35's pole tide with correction bit 32
// takes the file's own pole, not the one the previous file left. The
// example's table is linear in the day (x 120.0 mas + 1.1 mas/day, y 310.0
// mas - 1.5 mas/day from 2004-07-08 0 h), so at 2004-07-15 12 h (7.5 days)
// the pole is 128.25, 298.75 mas; an epoch the table does not cover gives
// zeros and the table's warning.
TEST(RdQob34to37, PoleOfTheFileEpochFromTheTable) {
  struct Body {
    int type;
    std::string records;
    int values;
  };
  const Body bodies[] = {
      {34, "   34    1    0\n  -0.012 -0.002 -0.005  ABCD_GPS\n", 3},
      {35, "   35    1    0\n  1 2 3 0.1 0.2 0.3 ABCD_GPS\n", 6},
      {36, "   36    1    0\n  0.5 ABCD_GPS EFGH_GPS\n", 1},
      {37, "   37    1    0\n  1 2 3 ABCD_GPS EFGH_GPS\n", 3},
  };
  struct Epoch {
    const char* line;
    double x, y;  // mas
    bool warned;
  };
  const Epoch epochs[] = {
      {"ymdh: 2004  7 15 12  0  0.0000", 128.25, 298.75, false},
      {"year:     2010.50000000", 0.0, 0.0, true},
  };
  const std::string dir = testsupport::test_dir().string() + "/../examples/morvel/";
  for (const Body& b : bodies) {
    for (const Epoch& e : epochs) {
      Reader r({"ABCD_GPS", "EFGH_GPS"});
      morvel::Run& run = *r.run;
      run.iomod(morvel::io::utpm) = 1;
      run.files.utpm.open(dir + "utpm.tbl");
      run.files.leap.open(dir + "leap.tbl");
      ASSERT_TRUE(run.files.utpm && run.files.leap);
      run.pole.utpm_name = "utpm.tbl";
      run.pole.leap_name = "leap.tbl";
      run.pole.eop = {9.0, 9.0, 9.0, 9.0, 9.0, 9.0};  // the previous file's pole
      QobText q;
      q.line(e.line).line("    0    0").s += b.records;
      q.cov(b.type, marked_cov(std::vector<double>(static_cast<std::size_t>(b.values), 1e-6)));
      CoutCapture cap;
      r.read(b.type, q.s, 2);
      EXPECT_NEAR(run.pole.eop[0], e.x, 1e-9) << b.type << " " << e.line;
      EXPECT_NEAR(run.pole.eop[1], e.y, 1e-9) << b.type << " " << e.line;
      EXPECT_EQ(cap.text().find("exceeds pmu table") != std::string::npos, e.warned) << b.type << " " << cap.text();
    }
  }
}

// A type-33 file of seven Earth-orientation entries.
std::string seven_erp() {
  QobText q;
  q.line("year:     2004.50000000").line("    0    7");
  for (int k = 0; k < 7; ++k) q.line(" X-Pole__");
  q.line("   33    0    7");
  for (int k = 0; k < 7; ++k) q.line("  0.1  X-Pole__");
  return q.cov(33, marked_cov(std::vector<double>(7, 1.0))).s;
}

TEST(RdQobs, Stops) {
  struct Case {
    const char* what;
    int type;
    std::string text;
    std::vector<std::string> parts;  // in the stop message
  };
  const std::string head = "year:     2004.50000000\n    0    0\n";
  const std::vector<Case> cases = {
      {"type line not the list's type", 34, head + "   33    1    0\n", {" data format error in:", "33", "test.qob"}},
      {"unknown site", 35, head + "   35    1    0\n  1 2 3 4 5 6 WXYZ_GPS\n",
       {" mismatch site name at RD_QOBS: WXYZ_GPS", "test.qob at line 4"}},
      {"malformed covariance row", 33,
       head + "   33    1    0\n  1 2 3 ABCD_GPS\n   1.  1.0000000000000000D+00\n   2.  x\n",
       {" data format error in:", "2", "test.qob"}},
      {"malformed record", 33, head + "   33    1    0\n  1 2 ABCD_GPS\n", {"test.qob at line 4"}},
      // Capacities, checked before anything of the file is kept.
      {"more entries than the site list holds", 33, head + "   33 5999    2\n", {"site list", "6000"}},
      {"more than six Earth-orientation entries", 33, seven_erp(), {"erp", "6"}},
  };
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS"});
    const std::string msg = stop_message([&] { r.read(c.type, c.text, 2); });
    for (const std::string& p : c.parts) EXPECT_NE(msg.find(p), std::string::npos) << c.what << ": " << msg;
  }
}

// With several threads the filter reads the next file's covariance rows
// ahead (lib/qobs.hpp); the readers take them where they are the file's and
// begin where the reader stands. The rows handed here have every element
// off the diagonal raised by 1e-12, so that taken rows show in the kept
// covariance (times the file's scale) while the diagonal, which the
// thresholds test, stays as in the file.
TEST(RdQobs, RowsReadAheadAreTakenWhereTheyAreTheFiles) {
  struct Case {
    const char* what;
    int type;
    std::string text;
    double scale;  // of the kept covariance (r_fac 2)
  };
  QobText q33;
  q33.line("year:     2004.50000000").line("    3    1").line(" ABCD_GPS").line(" XXXX_GPS").line(" EFGH_GPS");
  q33.line(" X-Pole__").line("   33    3    1").line("   1000.0  2000.0  3000.0  ABCD_GPS");
  q33.line("   1100.0  2100.0  3100.0  XXXX_GPS").line("   1200.0  2200.0  3200.0  EFGH_GPS").line("   0.001  X-Pole__");
  q33.cov(33, marked_cov(std::vector<double>(10, 0.00005)));
  QobText q35;
  q35.line("year:     2004.50000000").line("    0    0").s +=
      "   35    2    1\n  1 2 3 0.1 0.2 0.3\n  4 5 6 0.4 0.5 0.6 EFGH_GPS\n  0.75\n";
  q35.cov(35, marked_cov({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  const std::vector<Case> cases = {{"type 33, an unknown site left out", 33, q33.s, 4.0},
                                   {"type 35, a record without its name", 35, q35.s, 4.0}};
  for (const Case& c : cases) {
    testsupport::ProgramRun dir;
    dir.write_file("a.qob", c.text);
    const std::string path = (dir.dir() / "a.qob").string();
    klib::QobsRowsAhead ahead = klib::read_rows_ahead(path);
    ASSERT_GT(ahead.rows, 0) << c.what;
    for (int i = 1; i <= ahead.rows; ++i)
      for (int j = 1; j < i; ++j) ahead.cov[klib::packed_size(i - 1) + static_cast<std::size_t>(j - 1)] += 1e-12;
    Type33 plain, with;
    std::ifstream is1(path), is2(path);
    const morvel::QobRead p = testsupport::read_qob(*plain.run, is1, path, c.type, 2, 2.0);
    const morvel::QobRead a = testsupport::read_qob(*with.run, is2, path, c.type, 2, 2.0, 0, &ahead);
    EXPECT_EQ(a.sites, p.sites) << c.what;
    EXPECT_EQ(with.run->sltn.obs, plain.run->sltn.obs) << c.what;
    const std::vector<double>& cp = plain.run->sltn.cov;
    const std::vector<double>& ca = with.run->sltn.cov;
    ASSERT_EQ(ca.size(), cp.size()) << c.what;
    ASSERT_GT(cp.size(), 3u) << c.what;
    int n = 0;
    while (klib::packed_size(n) < cp.size()) ++n;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        const std::size_t e = klib::packed_index(j, i);
        const double raised = j < i ? c.scale * 1e-12 : 0.0;
        EXPECT_NEAR(ca[e] - cp[e], raised, 1e-3 * c.scale * 1e-12) << c.what << " " << j << "," << i;
      }
  }
}

TEST(RdQobs, TypeWithoutReaderWarnsAndGivesNothing) {
  Reader r({"ABCD_GPS"});
  CoutCapture cap;
  const morvel::QobRead out = r.read(99, "anything\n", 1);
  EXPECT_EQ(out.n, 0);
  EXPECT_TRUE(out.sites.empty());
  EXPECT_NE(cap.text().find("99"), std::string::npos);
  EXPECT_NE(cap.text().find("test.qob"), std::string::npos);
}

TEST(RdQobs, SatelliteTypes) {
  const int codes[][2] = {{1, 101}, {8, 108}, {9, 0}, {10, 109}, {11, 0}, {12, 110}, {13, 111}, {17, 115}, {0, 0}};
  for (const auto& c : codes) EXPECT_EQ(morvel::satellite_type(c[0]), c[1]) << c[0];
}

}  // namespace
