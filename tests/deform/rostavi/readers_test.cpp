// rostavi's readers: net file, gd file, the two mapping-file formats and the
// plate file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "deform/rostavi/rostavi.hpp"
#include "lib/mapfile.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::slurp;
using testsupport::stop_message;

constexpr double deg = 3.14159265358979323846 / 180.0;

std::string fixture(const std::string& name) {
  return slurp(testsupport::test_dir() / "deform/rostavi/fixtures" / name);
}

rostavi::Sites net_sites() {
  rostavi::Sites s;
  std::istringstream is(fixture("net.apr"));
  rostavi::getsit(is, "net.apr", s);
  return s;
}

double cov_at(const rostavi::Velocities& v, int i, int j) { return v.cov[klib::packed_index_sym(i, j)]; }

TEST(RostaviNet, VersionsLettersAndTooFewSites) {
  const rostavi::Sites s = net_sites();
  ASSERT_EQ(s.count(), 12);
  EXPECT_EQ(s.name[0], "S01_GPS ");
  EXPECT_NEAR(s.lat[0], 34.1 * deg, 1e-12);
  EXPECT_NEAR(s.lon[0], 242.3 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(s.hgt[0], 512.3);
  EXPECT_EQ(s.name[11], "NET_ONLY");

  // No "Format" line: V1; "W" 118.5 degrees is 241.5, "S" negative; the
  // position is kept as read whatever the epoch and velocity.
  const char* v1_layout = "(1X,A8,1X,A12,1X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3)";
  const std::string v1 =
      "* no format line\n" +
      klib::format(v1_layout, {"AAAA_GPS", "full name 12", "N", 34, 30, 0.0, "W", 118, 30, 0.0, 100.0, 0.01, 0.02, 0.0,
                               1990.0}) +
      "\n" + klib::format(v1_layout, {"BBBB_GPS", "", "S", 12, 15, 0.0, "E", 10, 0, 0.0, 5.0}) + "\n" +
      klib::format(v1_layout, {"CCCC_GPS", "", "N", 1, 0, 0.0, "E", 1, 0, 0.0, -3.0}) + "\n";
  rostavi::Sites t;
  std::istringstream is(v1);
  rostavi::getsit(is, "v1.apr", t);
  ASSERT_EQ(t.count(), 3);
  EXPECT_NEAR(t.lat[0], 34.5 * deg, 1e-12);
  EXPECT_NEAR(t.lon[0], 241.5 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(t.hgt[0], 100.0);
  EXPECT_NEAR(t.lat[1], -12.25 * deg, 1e-12);
  EXPECT_NEAR(t.lon[1], 10.0 * deg, 1e-12);

  testsupport::CoutCapture cap;
  std::istringstream two(v1.substr(0, v1.rfind(" CCCC")));
  rostavi::Sites u;
  EXPECT_EQ(stop_message([&] { rostavi::getsit(two, "two.apr", u); }), "in GETSIT 1");
  EXPECT_NE(cap.text().find(" No enough sites for strain rate: "), std::string::npos);
}

TEST(RostaviGd, ComponentLinesMakeSites) {
  // Site code, component, date, value; "RADV" and the rates are not
  // positions; a negative longitude is raised by 360.
  auto line = [](const char* code, const char* comp, double value) {
    return klib::format("(1x,a4,2x,a4,2x,a7,2x,f15.9,a6,f9.4)", {code, comp, "04JAN01", value, "  +-  ", 0.001}) + "\n";
  };
  const std::string gd = line("ABCD", "LAT ", 34.25) + line("ABCD", "LON ", -118.5) + line("ABCD", "RAD ", 250.5) +
                         line("ABCD", "RADV", 3.0) + line("ABCD", "LATV", 5.0) + "\n" + line("EFGH", "LAT ", -12.0) +
                         line("EFGH", "LON ", 20.0);
  std::istringstream is(gd);
  rostavi::Sites s;
  rostavi::rd_gd(is, "a.gd", s);
  ASSERT_EQ(s.count(), 2);
  EXPECT_EQ(s.name[0], "ABCD_GPS");
  EXPECT_NEAR(s.lat[0], 34.25 * deg, 1e-12);
  EXPECT_NEAR(s.lon[0], 241.5 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(s.hgt[0], 250.5);
  EXPECT_EQ(s.name[1], "EFGH_GPS");
  EXPECT_NEAR(s.lat[1], -12.0 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(s.hgt[1], 0.0);

  std::string bad_text = line("ABCD", "LAT ", 34.25);
  bad_text[30] = 'x';
  std::istringstream bad(bad_text);
  rostavi::Sites t;
  EXPECT_NE(stop_message([&] { rostavi::rd_gd(bad, "b.gd", t); }).find("b.gd at line 1"), std::string::npos);
}

TEST(RostaviMap, RowsWithoutNetFile) {
  std::istringstream is(fixture("vel1.map"));
  rostavi::Sites s;
  rostavi::Velocities v;
  rostavi::rd_modef1(is, "vel1.map", false, s, v, std::cout);
  ASSERT_EQ(v.n, 12);
  ASSERT_EQ(s.count(), 12);
  // S01: 242.3 34.1 -11.483 -12.046 0.531 0.408 -0.1214
  EXPECT_EQ(s.name[0], "S01_GPS ");
  EXPECT_NEAR(s.lon[0], 242.3 * deg, 1e-12);
  EXPECT_DOUBLE_EQ(s.hgt[0], 0.0);
  EXPECT_DOUBLE_EQ(v.ve[0], 0.001 * -11.483);
  EXPECT_DOUBLE_EQ(v.vn[0], 0.001 * -12.046);
  EXPECT_DOUBLE_EQ(cov_at(v, 1, 1), 0.000531 * 0.000531);
  EXPECT_DOUBLE_EQ(cov_at(v, 2, 2), 0.000408 * 0.000408);
  EXPECT_DOUBLE_EQ(cov_at(v, 1, 2), 0.000531 * 0.000408 * -0.1214);
  EXPECT_DOUBLE_EQ(cov_at(v, 2, 3), 0.0);  // no correlation between sites
}

TEST(RostaviMap, SiteTableHolds1500Sites) {
  std::string text;
  for (int i = 1; i <= 1501; ++i) {
    klib::MapRow m;
    m.lon = 200.0 + 0.01 * i;
    m.lat = 30.0;
    m.se = m.sn = 1.0;
    m.site = klib::format("(A1,I4.4,A3)", {"S", i, "_GP"});
    std::ostringstream os;
    klib::write_map_row(os, m);
    text += os.str();
  }
  const std::size_t cut = text.find_last_of('\n', text.size() - 2) + 1;  // after the 1500th row
  {
    std::istringstream is(text.substr(0, cut));
    rostavi::Sites s;
    rostavi::Velocities v;
    rostavi::rd_modef1(is, "full.map", false, s, v, std::cout);
    EXPECT_EQ(v.n, 1500);
  }
  std::istringstream is(text);
  rostavi::Sites s;
  rostavi::Velocities v;
  EXPECT_EQ(stop_message([&] { rostavi::rd_modef1(is, "over.map", false, s, v, std::cout); }),
            " table of sites is full: it holds at most 1500 sites");
  EXPECT_EQ(s.count(), 1500);
}

TEST(RostaviMap, RowSelectionAndNames) {
  // 14 words (a span after the name): the name is word 12; 10 words: no row;
  // "Full" ends the rows.
  const std::string map =
      "* header\n"
      "  10.0000  20.0000    1.000    2.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  AAAA_GPS  1990.0000 2020.0000\n"
      "  11.0000  21.0000    1.000    2.000    0.500    0.600  0.1000    0.000    1.000  0.0000\n"
      "  12.0000  22.0000    3.000    4.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  BBBB_GPS\n"
      " Full\n"
      "  13.0000  23.0000    3.000    4.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  CCCC_GPS\n";
  std::istringstream is(map);
  rostavi::Sites s;
  rostavi::Velocities v;
  rostavi::rd_modef1(is, "m.map", false, s, v, std::cout);
  ASSERT_EQ(v.n, 2);
  EXPECT_EQ(s.name[0], "AAAA_GPS");
  EXPECT_EQ(s.name[1], "BBBB_GPS");

  // A row of 10 words or fewer is no row of the format, but one whose first
  // word is a number (values after a comment word, a row cut short) is
  // named; one of 11 words lacks a value (its name is word 12), and stops.
  {
    std::istringstream shorter(
        "  10.0000  20.0000    1.000    2.000    0.500    0.600  0.1000    # 0.000  1.000  0.0000  0.0000  AAAA_GPS\n"
        "  12.0000  22.0000    3.000    4.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  BBBB_GPS\n");
    rostavi::Sites s2;
    rostavi::Velocities v2;
    testsupport::CoutCapture cap;
    rostavi::rd_modef1(shorter, "short.map", false, s2, v2, std::cout);
    EXPECT_EQ(v2.n, 1);
    EXPECT_NE(cap.text().find(" warning reading short.map at line 1: a mapping velocity row holds 7 words where its "
                              "form holds 12 or 14: a row of format 1 holds its site name in word 12: "),
              std::string::npos)
        << cap.text();
    std::istringstream eleven(
        "  10.0000  20.0000    1.000    2.000    0.500    0.1000    0.000    1.000  0.0000  0.0000  AAAA_GPS\n");
    EXPECT_NE(stop_message([&] { rostavi::rd_modef1(eleven, "e.map", false, s2, v2, std::cout); })
                  .find("e.map at line 1: a mapping velocity row holds 11 words where its form holds 12 or 14: word "
                        "12, a value it reads, is missing"),
              std::string::npos);
  }
  std::istringstream bad(
      "  10.0000  20.0000    1.0x0    2.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  AAAA_GPS\n");
  rostavi::Velocities w;
  rostavi::Sites t;
  EXPECT_NE(stop_message([&] { rostavi::rd_modef1(bad, "bad.map", false, t, w, std::cout); }).find("bad.map at line 1"),
            std::string::npos);
}

TEST(RostaviMap, NetFileMatchingOrdersTheSites) {
  // With the net file the rows take the net positions; ODD_GPS is not in it.
  rostavi::Sites s = net_sites();
  std::istringstream is(fixture("vel1.map"));
  rostavi::Velocities v;
  std::ostringstream log;
  rostavi::rd_modef1(is, "vel1.map", true, s, v, log);
  ASSERT_EQ(v.n, 11);
  EXPECT_NE(log.str().find(" RD_MODEF1 name mismatch:ODD_GPS"), std::string::npos);
  const char* order[] = {"S01_GPS ", "P01_GPS ", "S02_GPS ", "S03_GPS ", "P02_GPS ", "S04_GPS ",
                         "P03_GPS ", "S05_GPS ", "P04_GPS ", "S06_GPS ", "P05_GPS "};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(s.name[i], order[i]) << i;
  EXPECT_EQ(s.name[11], "NET_ONLY");
  EXPECT_DOUBLE_EQ(s.hgt[3], 250.1);  // S03 from the net file
  EXPECT_DOUBLE_EQ(v.ve[3], 0.001 * -8.635);

  // A second row of a site already taken is reported and skipped.
  rostavi::Sites t = net_sites();
  std::istringstream twice(
      "  242.3000  34.1000  -11.483  -12.046    0.531    0.408 -0.1214    0.500    1.062  0.0000  0.0000  S01_GPS\n"
      "  242.3000  34.1000   99.000   99.000    0.531    0.408 -0.1214    0.500    1.062  0.0000  0.0000  S01_GPS\n"
      "  240.6000  33.2000  -45.272   25.840    0.486    0.649  0.1197    0.500    0.973  0.0000  0.0000  P01_GPS\n");
  rostavi::Velocities w;
  std::ostringstream log2;
  rostavi::rd_modef1(twice, "twice.map", true, t, w, log2);
  ASSERT_EQ(w.n, 2);
  EXPECT_EQ(t.name[1], "P01_GPS ");
  EXPECT_DOUBLE_EQ(w.ve[0], 0.001 * -11.483);
  EXPECT_NE(log2.str().find("S01_GPS"), std::string::npos);
}

TEST(RostaviMap, FullBlockSelectedAndUnscaled) {
  rostavi::Sites s = net_sites();
  std::istringstream is(fixture("vel2.map"));
  rostavi::Velocities v;
  std::ostringstream log;
  rostavi::rd_modef2(is, "vel2.map", true, s, v, log);
  ASSERT_EQ(v.n, 11);
  EXPECT_NE(log.str().find(" RD_MODEF2 name mismatch:XTRA_GPS"), std::string::npos);
  EXPECT_NE(log.str().find(" RD_MODEF2 name mismatch:ODD_GPS"), std::string::npos);
  ASSERT_EQ(v.cov.size(), klib::packed_size(22));
  // Block values as written ((m/yr)^2): S01 east, S01 east-north, S01 east
  // with P01 north (block rows 1 and 5), P02 east with S04 east (file rows
  // 5 and 7: XTRA's rows 16-18 between them are dropped).
  EXPECT_DOUBLE_EQ(cov_at(v, 1, 1), 3.71961000E-07);
  EXPECT_DOUBLE_EQ(cov_at(v, 1, 2), 3.36989328E-08);
  EXPECT_DOUBLE_EQ(cov_at(v, 1, 4), 6.00000000E-08);
  EXPECT_DOUBLE_EQ(cov_at(v, 2, 4), 4.00000000E-08);
  EXPECT_DOUBLE_EQ(cov_at(v, 9, 11), 9.00000000E-08);
  EXPECT_NEAR(cov_at(v, 11, 11), 3.07156e-07, 1e-20);
}

// A row with its span after the name (14 words, as hesket writes it) reads
// as the same row without it, in both formats: format 2 took the span's end
// for the name ("RD_MODEF2 name mismatch:2020.0000") and lost every such row.
TEST(RostaviMap, RowsWithTheirSpanReadAsRowsWithout) {
  const auto with_span = [](const std::string& text) {
    std::string out;
    std::istringstream is(text);
    for (std::string line; std::getline(is, line);) {
      if (line.find("_GPS") != std::string::npos && line[0] == ' ')
        line = line.substr(0, line.find_last_not_of(' ') + 1) + "  1990.0000 2020.0000";
      out += line + "\n";
    }
    return out;
  };
  for (const int format : {1, 2}) {
    SCOPED_TRACE(format);
    const std::string plain = fixture(format == 1 ? "vel1.map" : "vel2.map");
    const std::string spanned = with_span(plain);
    ASSERT_NE(spanned, plain);
    rostavi::Sites a = net_sites(), b = net_sites();
    rostavi::Velocities va, vb;
    std::ostringstream la, lb;
    std::istringstream ia(plain), ib(spanned);
    if (format == 1) {
      rostavi::rd_modef1(ia, "vel.map", true, a, va, la);
      rostavi::rd_modef1(ib, "vel.map", true, b, vb, lb);
    } else {
      rostavi::rd_modef2(ia, "vel.map", true, a, va, la);
      rostavi::rd_modef2(ib, "vel.map", true, b, vb, lb);
    }
    ASSERT_EQ(vb.n, 11) << lb.str();
    EXPECT_EQ(lb.str(), la.str());
    EXPECT_EQ(b.name, a.name);
    EXPECT_EQ(vb.ve, va.ve);
    EXPECT_EQ(vb.vn, va.vn);
    EXPECT_EQ(vb.cov, va.cov);
  }
}

TEST(RostaviMap, FullBlockFaults) {
  const std::string rows =
      "  10.0000  20.0000    1.000    2.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  AAAA_GPS\n"
      "  12.0000  22.0000    3.000    4.000    0.500    0.600  0.1000    0.000    1.000  0.0000  0.0000  BBBB_GPS\n";
  {
    std::istringstream is(rows);
    rostavi::Sites s;
    rostavi::Velocities v;
    EXPECT_NE(stop_message([&] { rostavi::rd_modef2(is, "nofull.map", false, s, v, std::cout); }).find("Full"),
              std::string::npos);
  }
  {
    // The block ends after 3 of its 6 rows.
    std::istringstream is(rows + " Full\n 1.0E-07\n 0.0E+00 1.0E-07\n 0.0E+00 0.0E+00 1.0E-06\n");
    rostavi::Sites s;
    rostavi::Velocities v;
    const std::string m = stop_message([&] { rostavi::rd_modef2(is, "short.map", false, s, v, std::cout); });
    EXPECT_EQ(m, klib::format_free({" Index error:", 2, 21L, 6L}));
  }
}

TEST(RostaviPlates, HeadersSitesAndOrder) {
  rostavi::Sites s = net_sites();
  std::istringstream vs(fixture("vel1.map"));
  rostavi::Velocities v;
  std::ostringstream log;
  rostavi::rd_modef1(vs, "vel1.map", true, s, v, log);

  std::istringstream is(fixture("plates.lst"));
  rostavi::Plates p;
  rostavi::read_plates(is, "plates.lst", s, v, p);
  ASSERT_EQ(p.nplates(), 2);
  EXPECT_EQ(p.name[0], "NAM");
  EXPECT_EQ(p.name[1], "PAC");
  EXPECT_EQ(p.count[0], 6);  // NOPE_GPS is not among the velocities
  EXPECT_EQ(p.count[1], 5);
  // Sorted by velocity site: S01 P01 S02 S03 P02 S04 P03 S05 P04 S06 P05.
  EXPECT_EQ(p.site, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(p.plate, (std::vector<int>{0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1}));

  // Names compare over 8 characters; a site that is no velocity site is
  // named on the streams given.
  std::istringstream two("2\nPAC 2\nP01_GPS\nP01_\nEUR 1\nS01_GPS\n");
  rostavi::Plates q;
  std::ostringstream report;
  std::ostream* const notes[] = {&report};
  rostavi::read_plates(two, "two.lst", s, v, q, notes);
  ASSERT_EQ(q.nplates(), 2);
  EXPECT_EQ(q.count[0], 1);
  EXPECT_EQ(q.plate, (std::vector<int>{1, 0}));
  EXPECT_EQ(report.str(), " warning reading two.lst at line 4: a plate's site names no site of the velocities; it "
                          "is passed over: 'P01_'\n");

  // A header line of one word (a name glued to its count) and a file
  // shorter than its counts stop, naming the file and the line.
  std::istringstream one("1\nPAC2\nP01_GPS\nP02_GPS\n");
  EXPECT_NE(stop_message([&] { rostavi::read_plates(one, "one.lst", s, v, q); })
                .find("one.lst at line 2: a plate line holds 1 word where its form holds 2 or more"),
            std::string::npos);
  std::istringstream shortfile("3\nPAC 3\nP01_GPS\nP02_GPS\n");
  rostavi::Plates r;
  EXPECT_NE(stop_message([&] { rostavi::read_plates(shortfile, "short.lst", s, v, r); })
                .find("short.lst at line 4: the file ends after 2 of the 3 sites of plate PAC its count announces"),
            std::string::npos);

  // A blank line after a plate's sites is taken for the next plate's line:
  // the plate after it is never read, and its lines are named; so is a site
  // listed twice.
  std::istringstream blank("2\nPAC 2\nP01_GPS\nP01_GPS\n\nEUR 1\nS01_GPS\n");
  rostavi::Plates bl;
  std::ostringstream report2;
  std::ostream* const notes2[] = {&report2};
  {
    testsupport::CoutCapture cap;
    rostavi::read_plates(blank, "blank.lst", s, v, bl, notes2);
  }
  EXPECT_EQ(bl.nplates(), 1);
  EXPECT_EQ(report2.str(),
            " warning reading blank.lst at line 4: the site is listed twice, first at line 3: 'P01_GPS'\n"
            " warning reading blank.lst at line 6: a line after the 2 plates its count announces is not read: 'EUR 1'\n"
            " warning reading blank.lst at line 7: a line after the 2 plates its count announces is not read: "
            "'S01_GPS'\n");

  std::istringstream badcount("1\nPAC x\nP01_GPS\n");
  rostavi::Plates b;
  EXPECT_NE(stop_message([&] { rostavi::read_plates(badcount, "bad.lst", s, v, b); }).find("bad.lst at line 2"),
            std::string::npos);
}

}  // namespace
