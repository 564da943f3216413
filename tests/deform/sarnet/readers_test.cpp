// sarnet's readers: net file, gd file, reference positions and the seven
// velocity formats, one small fixture file each.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include "deform/sarnet/sarnet.hpp"
#include "lib/matrix.hpp"
#include "lib/record.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using sarnet::deg2rad;

std::string fixture(const std::string& name) { return (testsupport::test_dir() / "deform/sarnet/fixtures" / name).string(); }

// A run whose site table holds the five sites of fixtures/net.apr (style 11),
// or an empty table without a net file (style 20).
sarnet::Run net_run(bool with_net) {
  sarnet::Run run;
  run.reftime = 2000.0;
  if (with_net) {
    std::ifstream is(fixture("net.apr"));
    run.style = 11;
    sarnet::getsit(is, "net.apr", run);
  } else {
    run.style = 20;
  }
  run.net_count = run.sites.count;
  return run;
}

std::string read_format(int fmt, const std::string& file, sarnet::Run& run) {
  std::ifstream is(fixture(file));
  klib::RecordReader rr(is, file);
  const double f = (fmt == 3 || fmt == 4) ? 1.0 : 0.001;
  testsupport::CoutCapture cap;
  switch (fmt) {
    case 1: sarnet::rd_modef1(rr, run, f); break;
    case 2: sarnet::rd_modef2(rr, run, f); break;
    case 3: sarnet::rd_modef3(rr, run, f); break;
    case 4: sarnet::rd_modef4(rr, run, f); break;
    case 6: sarnet::rd_modef6(rr, run, f); break;
    default: break;
  }
  return cap.text();
}

TEST(SarnetReaders, NetFileWithoutVersionLineReadsAsV1) {
  const sarnet::Run run = net_run(true);
  ASSERT_EQ(run.sites.count, 5);
  const sarnet::Site& a = run.sites.at(1);
  EXPECT_EQ(a.name, "AAAA_GPS");
  EXPECT_NEAR(a.lat, 34.0 * deg2rad, 1e-12);
  EXPECT_NEAR(a.lon, 241.5 * deg2rad, 1e-12);  // W118 30 is 241.5 degrees
  EXPECT_DOUBLE_EQ(a.h, 100.0);
  // DDDD moves with its velocity over its epoch 2010 minus the run's 2000.
  const sarnet::Site& d = run.sites.at(4);
  EXPECT_NEAR(d.lat, -33.5 * deg2rad + 0.03 * 10.0 / 6378137.0, 1e-14);
  EXPECT_NEAR(d.lon, 10.0 * deg2rad, 1e-14);
  EXPECT_NEAR(d.h, 400.1, 1e-9);
  EXPECT_DOUBLE_EQ(d.vn, 0.03);

  std::ifstream two;
  std::istringstream is(" AAAA_GPS test site    N34  0  0.00000 W118 30  0.00000     100.0000\n");
  sarnet::Run r2;
  testsupport::CoutCapture cap;
  EXPECT_EQ(testsupport::stop_message([&] { sarnet::getsit(is, "two.apr", r2); }), "in GETSIT 1");
  EXPECT_NE(cap.text().find(" No enough sites for strain rate: "), std::string::npos);
}

// A record given again is a second site of the name, which no velocity
// record reaches: named with both lines.
TEST(SarnetReaders, NetRecordGivenAgainNamed) {
  const std::string rec = " AAAA_GPS test site    N34  0  0.00000 W118 30  0.00000     100.0000\n";
  std::istringstream is(rec + " BBBB_GPS test site    N35  0  0.00000 W118 30  0.00000     100.0000\n" + rec);
  sarnet::Run run;
  testsupport::CoutCapture cap;
  sarnet::getsit(is, "twice.apr", run);
  EXPECT_EQ(run.sites.count, 3);
  EXPECT_NE(cap.text().find(" warning reading twice.apr at line 3: the site's record is given again (first at line "
                            "1); a velocity record is tied to the first: 'AAAA_GPS'"),
            std::string::npos)
      << cap.text();
}

TEST(SarnetReaders, GdFileSitesAndCount) {
  sarnet::Run run;
  std::ifstream is(fixture("sites.gd"));
  testsupport::CoutCapture cap;
  sarnet::rd_gd(is, "sites.gd", run);
  ASSERT_EQ(run.sites.count, 2);
  EXPECT_EQ(run.sites.at(1).name, "ABCD_GPS");
  EXPECT_NEAR(run.sites.at(1).lat, 34.5 * deg2rad, 1e-12);
  EXPECT_NEAR(run.sites.at(1).lon, 241.75 * deg2rad, 1e-12);
  EXPECT_DOUBLE_EQ(run.sites.at(1).h, 6371000.0);  // the RADV line is not a height
  EXPECT_EQ(run.sites.at(2).name, "XYZW_GPS");
  EXPECT_NEAR(run.sites.at(2).lon, 242.0 * deg2rad, 1e-12);
  EXPECT_DOUBLE_EQ(run.sites.at(2).h, 100.0);
  EXPECT_NE(cap.text().find(" total network sites: "), std::string::npos);
}

struct SiteExpect {
  const char* name;
  double lat, lon;  // degrees
  double e, n;      // m/yr
  double ee, nn, en;
};

struct FormatCase {
  int fmt;
  const char* file;
  bool with_net;
  std::vector<SiteExpect> sites;
  const char* printed;  // a line the reader prints, or ""
};

TEST(SarnetReaders, VelocityFormatsAsATable) {
  const std::vector<FormatCase> cases = {
      // mapping rows: word 12 names the site (a row with a span has 14 words),
      // a shorter row its last word; "Full" ends the rows
      {1, "f1.map", true,
       {{"BBBB_GPS", 34.5, 242.0, 0.010, 0.020, 1e-6, 4e-6, 1e-6},
        {"AAAA_GPS", 34.0, 241.5, -0.005, 0.007, 9e-6, 16e-6, -3e-6},
        {"CCCC_GPS", 35.0, 242.5, 0.002, -0.003, 0.25e-6, 0.25e-6, 0.0}},
       " RD_MODEF1 name mismatch:XXXX_GPS"},
      // without a net file the rows make the sites, mismatch or not
      {1, "f1.map", false,
       {{"BBBB_GPS", 34.0, 241.5, 0.010, 0.020, 1e-6, 4e-6, 1e-6},
        {"XXXX_GPS", 34.0, 241.5, 0.001, 0.001, 1e-6, 1e-6, 0.0},
        {"AAAA_GPS", 34.0, 241.5, -0.005, 0.007, 9e-6, 16e-6, -3e-6},
        {"CCCC    ", 35.0, 242.5, 0.002, -0.003, 0.25e-6, 0.25e-6, 0.0}},
       ""},
      // lat lon first, a negative longitude raised by 360, no correlation
      {2, "f2.txt", false,
       {{"AAAA_GPS", 34.0, 241.5, 0.001, 0.002, 0.25e-6, 0.36e-6, 0.0},
        {"ZZZZ_GPS", 35.0, 242.0, -0.001, -0.002, 1e-6, 1e-6, 0.0}},
       ""},
      // fixed sigmas of 1 mm (times the unit factor); names grid0001.. or
      // the last word's first four characters and "_GPS"
      {6, "f6.txt", false,
       {{"grid0001", 34.0, 241.8, 0.001, 0.002, 1e-12, 1e-12, 0.0},
        {"grid0002", 35.0, 242.0, 0.001, 0.002, 1e-12, 1e-12, 0.0},
        {"abcd_GPS", 35.5, 243.0, 0.001, 0.002, 1e-12, 1e-12, 0.0}},
       ""},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " format " + std::to_string(c.fmt));
    sarnet::Run run = net_run(c.with_net);
    if (c.fmt == 2 || c.fmt == 6) run.style = 20;
    const std::string out = read_format(c.fmt, c.file, run);
    ASSERT_EQ(run.obs.n, static_cast<int>(c.sites.size())) << out;
    for (int k = 1; k <= run.obs.n; ++k) {
      const SiteExpect& s = c.sites[static_cast<std::size_t>(k - 1)];
      const sarnet::Site& st = run.sites.at(k);
      EXPECT_EQ(st.name, s.name) << k;
      EXPECT_NEAR(st.lat, s.lat * deg2rad, 1e-12) << k;
      EXPECT_NEAR(st.lon, s.lon * deg2rad, 1e-12) << k;
      // the whole entry moves with its name (heights 100, 200, 300 m in net.apr)
      if (c.with_net) {
        EXPECT_DOUBLE_EQ(st.h, 100.0 * (st.name[0] - 'A' + 1)) << k;
      }
      EXPECT_NEAR(run.obs.e[k - 1], s.e, 1e-15) << k;
      EXPECT_NEAR(run.obs.nth[k - 1], s.n, 1e-15) << k;
      const int i = 3 * k - 2;
      EXPECT_NEAR(run.obs.get(i, i), s.ee, 1e-18) << k;
      EXPECT_NEAR(run.obs.get(i + 1, i + 1), s.nn, 1e-18) << k;
      EXPECT_NEAR(run.obs.get(i + 1, i), s.en, 1e-18) << k;
      if (k > 1) {
        EXPECT_EQ(run.obs.get(i, i - 3), 0.0);
      }
    }
    if (*c.printed) {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
  }
}

TEST(SarnetReaders, Format4TakesTheFullBlockOfTheMatchedRows) {
  sarnet::Run run = net_run(true);
  const std::string out = read_format(4, "f4.map", run);
  EXPECT_NE(out.find(" RD_MODEF4 name mismatch:XXXX_GPS"), std::string::npos);
  ASSERT_EQ(run.obs.n, 3);
  EXPECT_EQ(run.sites.at(2).name, "AAAA_GPS");
  EXPECT_DOUBLE_EQ(run.obs.e[1], 0.030);  // mm/yr times 0.001 whatever the unit factor
  EXPECT_DOUBLE_EQ(run.obs.nth[2], -0.008);
  // The file's element (r, c) is (100 r + c) 1e-8; the matched rows are the
  // file's rows 1-3, 7-9 and 10-12 (the second row did not match).
  const int file_row[9] = {1, 2, 3, 7, 8, 9, 10, 11, 12};
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= i; ++j)
      EXPECT_NEAR(run.obs.get(i, j), (100.0 * file_row[i - 1] + file_row[j - 1]) * 1e-8, 1e-20) << i << "," << j;

  // A row with its span after the name (14 words, as hesket writes it)
  // reads as without it; the span's end was taken for the name and the row
  // lost ("RD_MODEF4 name mismatch:2020.0000").
  {
    std::string text = testsupport::slurp(fixture("f4.map"));
    text.insert(text.find("AAAA_GPS") + 8, "  1990.0000 2020.0000");
    std::istringstream is(text);
    klib::RecordReader rr(is, "f4span.map");
    sarnet::Run span = net_run(true);
    testsupport::CoutCapture cap;
    sarnet::rd_modef4(rr, span, 1.0);
    EXPECT_EQ(cap.text().find("2020.0000"), std::string::npos) << cap.text();
    ASSERT_EQ(span.obs.n, 3);
    EXPECT_EQ(span.sites.at(2).name, "AAAA_GPS");
    EXPECT_EQ(span.obs.e, run.obs.e);
    for (int i = 1; i <= 9; ++i)
      for (int j = 1; j <= i; ++j) EXPECT_EQ(span.obs.get(i, j), run.obs.get(i, j)) << i << "," << j;
  }

  sarnet::Run shrt = net_run(true);
  std::string msg;
  testsupport::CoutCapture cap;
  msg = testsupport::stop_message([&] {
    std::ifstream is(fixture("f4short.map"));
    klib::RecordReader rr(is, "f4short.map");
    sarnet::rd_modef4(rr, shrt, 1.0);
  });
  EXPECT_NE(cap.text().find(" Index error:           3          45          28"), std::string::npos) << cap.text();
}

TEST(SarnetReaders, SiteGivenTwiceIsSkippedAndKeepsTheTable) {
  // The net file holds five sites. A record naming a site already given must
  // neither move that site away from its velocities nor, once every site is
  // given, run past the table.
  auto row = [](int fmt, const char* name, double ve) {
    if (fmt == 5) return klib::format("(F10.4,5F6.1,1X,A)", {2004.0, ve, 1.0, 1.0, 1.0, 0.0, name});
    return klib::format("(2F10.4,7F9.3,2F8.4,2X,A)", {241.5, 34.0, ve, 1.0, 1.0, 1.0, 0.0, 3.0, 1.0, 0.0, 0.0, name});
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> rows;
    std::vector<std::string> names;
    std::vector<double> east;  // m/yr
  };
  const Case cases[] = {
      {"repeat in the middle",
       {{"AAAA_GPS", 1}, {"BBBB_GPS", 2}, {"AAAA_GPS", 9}, {"CCCC_GPS", 3}},
       {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"},
       {0.001, 0.002, 0.003}},
      {"repeat after every site",
       {{"AAAA_GPS", 1}, {"BBBB_GPS", 2}, {"CCCC_GPS", 3}, {"DDDD_GPS", 4}, {"EEEE_GPS", 5}, {"BBBB_GPS", 9}},
       {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS", "DDDD_GPS", "EEEE_GPS"},
       {0.001, 0.002, 0.003, 0.004, 0.005}},
  };
  for (const Case& c : cases)
    for (int fmt : {1, 4, 5}) {
      SCOPED_TRACE(std::string(c.what) + " format " + std::to_string(fmt));
      std::string text;
      for (const auto& [name, ve] : c.rows) text += row(fmt, name, ve) + "\n";
      sarnet::Run run = net_run(true);
      std::istringstream is(text);
      klib::RecordReader rr(is, "twice.map");
      testsupport::CoutCapture cap;
      double epoch = 0.0;
      bool end = false;
      if (fmt == 1)
        sarnet::rd_modef1(rr, run, 0.001);
      else if (fmt == 4)
        sarnet::rd_modef4(rr, run, 1.0);
      else
        sarnet::rd_modef5(rr, run, 0.001, epoch, end);
      const std::string out = cap.text();
      EXPECT_NE(out.find(" RD_MODEF" + std::to_string(fmt) + " site given twice, record skipped:"), std::string::npos)
          << out;
      ASSERT_EQ(run.obs.n, static_cast<int>(c.names.size()));
      ASSERT_EQ(run.sites.count, 5);
      for (int k = 1; k <= run.obs.n; ++k) {
        EXPECT_EQ(run.sites.at(k).name, c.names[static_cast<std::size_t>(k - 1)]) << k;
        EXPECT_NEAR(run.sites.at(k).h, 100.0 * k, 0.5) << k;  // the entry moved with its name
        EXPECT_DOUBLE_EQ(run.obs.e[static_cast<std::size_t>(k - 1)], c.east[static_cast<std::size_t>(k - 1)]) << k;
      }
    }
}

TEST(SarnetReaders, Format3RotatesTheStacovVelocitiesAndCovariance) {
  sarnet::Run run = net_run(true);
  const std::string out = read_format(3, "f3.stacov", run);
  EXPECT_NE(out.find(" RD_MODEF3 name mismatch:XXXX"), std::string::npos) << out;
  ASSERT_EQ(run.obs.n, 2);
  EXPECT_EQ(run.sites.at(1).name, "AAAA_GPS");
  EXPECT_EQ(run.sites.at(2).name, "BBBB_GPS");
  EXPECT_NEAR(run.stacov_epoch, 2004.0, 1e-9);
  // numpy: R v and R C R' with R the east, north, up rotation at each site;
  // the correlation line naming line 12 of 10 is skipped.
  const double obs[6] = {-1.833134633181183e-02, 1.130551579409894e-02, -7.819658195378399e-03,
                         -2.235366748503745e-02, -3.613666944172956e-03, -1.804151098154290e-03};
  const double cov[6][6] = {
      {1.179839106710205e-06, -7.393046966574901e-07, 6.245898957749355e-07, 2.327848362564344e-07,
       7.010630495535157e-08, -1.020053066769003e-07},
      {-7.393046966574899e-07, 2.608259965396466e-06, -6.742898693554075e-07, 7.067742760911105e-08,
       1.032732531657643e-07, 2.537810364968626e-08},
      {6.245898957749354e-07, -6.742898693554073e-07, 3.461900927893329e-06, -1.047835955281527e-07,
       2.374446356136383e-08, 8.392335935223260e-08},
      {2.327848362564344e-07, 7.067742760911103e-08, -1.047835955281527e-07, 1.279874224321870e-06,
       9.580919190855456e-08, -1.394032392567578e-07},
      {7.010630495535156e-08, 1.032732531657643e-07, 2.374446356136382e-08, 9.580919190855456e-08,
       2.178269280832582e-06, 5.554216429102194e-07},
      {-1.020053066769003e-07, 2.537810364968626e-08, 8.392335935223258e-08, -1.394032392567579e-07,
       5.554216429102195e-07, 1.751856494845548e-06}};
  EXPECT_NEAR(run.obs.e[0], obs[0], 1e-15);
  EXPECT_NEAR(run.obs.nth[0], obs[1], 1e-15);
  EXPECT_NEAR(run.obs.e[1], obs[3], 1e-15);
  EXPECT_NEAR(run.obs.nth[1], obs[4], 1e-15);
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(run.obs.get(i, j), cov[i - 1][j - 1], 1e-19) << i << "," << j;
}

// The count of a stacov file's first line is no proof of its lines: a file
// that ends before them stops naming its last line, and a count far beyond
// the file takes no room ahead of the lines (it once reserved 8 GB).
TEST(SarnetReaders, Format3CountBeyondTheFileStopsWhereTheListEnds) {
  const std::string stacov = testsupport::slurp(fixture("f3.stacov"));
  const std::string params = stacov.substr(0, stacov.find("    3     2 "));  // first line and 10 parameter lines
  const struct {
    std::string count;
    std::string message;
  } cases[] = {
      {"   11", "f.stacov at line 11: the file ends after 10 of the 11 parameter lines its first line announces"},
      {"2147483647", "f.stacov at line 11: the file ends after 10 of the 2147483647 parameter lines its first line "
                     "announces"},
  };
  for (const auto& c : cases) {
    sarnet::Run run = net_run(true);
    std::istringstream is(std::string(params).replace(0, 5, c.count));
    klib::RecordReader rr(is, "f.stacov");
    testsupport::CoutCapture cap;
    const std::string msg = testsupport::stop_message([&] { sarnet::rd_modef3(rr, run, 1.0); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.count << ": " << msg;
  }
}

TEST(SarnetReaders, Format3CoordinateRunShortensTheSpanByOneDayForOption2) {
  // STA lines of DDDD: the offsets differ between options 2 and 3 only by
  // the site's north velocity over one day of 1/365.25 year.
  const std::string text =
      "    3 PARAMETERS ON 04JAN01.\n"
      "    1  DDDD STA X         5.0e+06  +-  1.0e-03\n"
      "    2  DDDD STA Y         9.0e+05  +-  1.0e-03\n"
      "    3  DDDD STA Z        -3.5e+06  +-  1.0e-03\n";
  double north[2] = {};
  for (int opt : {2, 3}) {
    sarnet::Run run = net_run(true);
    run.opt.var_optn = 1;
    run.opt.ref_posi = opt;
    std::istringstream is(text);
    klib::RecordReader rr(is, "d.stacov");
    testsupport::CoutCapture cap;
    sarnet::rd_modef3(rr, run, 1.0);
    ASSERT_EQ(run.obs.n, 1);
    north[opt - 2] = run.obs.nth[0];
  }
  EXPECT_NEAR(north[0] - north[1], 0.03 * 0.0027378507871321, 1e-9);
}

TEST(SarnetReaders, Format5GroupsEpochsWithinAThousandthOfAYear) {
  sarnet::Run run = net_run(true);
  std::ifstream is(fixture("f5.txt"));
  klib::RecordReader rr(is, "f5.txt");
  double epoch = 0.0;
  bool end = false;
  struct Call {
    double epoch;
    std::vector<std::string> names;
    bool end;
  };
  const std::vector<Call> calls = {{2004.0, {"AAAA_GPS", "BBBB_GPS", "CCCC_GPS"}, false},
                                   {2004.5, {"AAAA_GPS", "DDDD_GPS"}, false},  // ended by "* file="
                                   {2004.5, {"EEEE_GPS"}, true}};
  testsupport::CoutCapture cap;
  for (const Call& c : calls) {
    run.sites.count = run.net_count;
    sarnet::rd_modef5(rr, run, 0.001, epoch, end);
    EXPECT_DOUBLE_EQ(epoch, c.epoch);
    EXPECT_EQ(end, c.end);
    ASSERT_EQ(run.obs.n, static_cast<int>(c.names.size()));
    for (int k = 1; k <= run.obs.n; ++k) EXPECT_EQ(run.sites.at(k).name, c.names[k - 1]);
  }
  EXPECT_DOUBLE_EQ(run.obs.e[0], 0.002);
  EXPECT_NE(cap.text().find(" RD_MODEF5 name mismatch:XXXX_GPS           1           5"), std::string::npos)
      << cap.text();
}

TEST(SarnetReaders, Format5FullLineEndsTheData) {
  sarnet::Run run = net_run(true);
  std::istringstream is(
      " 2004.0 1.0 2.0 0.5 0.5 0.1 AAAA_GPS\n"
      " 2004.0 1.0 2.0 0.5 0.5 0.1 BBBB_GPS\n"
      " Full covariance\n"
      "  1.00000000E-06\n");
  klib::RecordReader rr(is, "f5full.txt");
  double epoch = 0.0;
  bool end = false;
  sarnet::rd_modef5(rr, run, 0.001, epoch, end);
  EXPECT_EQ(run.obs.n, 2);
  EXPECT_TRUE(end);
}

TEST(SarnetReaders, Format7WindowAndReferenceDifferences) {
  sarnet::Run run = net_run(true);
  run.opt.t_start = 2003.5;
  run.opt.t_end = 2006.5;
  run.opt.ref_posi = 4;
  run.opt.ref.format = 7;
  run.opt.ref.epoch = 2004.0;
  {
    std::ifstream ref(fixture("ref7.txt"));
    testsupport::CoutCapture cap;
    sarnet::rd_refpos(ref, "ref7.txt", run);
    EXPECT_NE(cap.text().find(" RD_MODEF7 name mismatch:XXXX_GPS           2           5"), std::string::npos)
        << cap.text();
  }
  ASSERT_EQ(run.opt.ref.entries.size(), 2u);  // CCCC lies 0.001 year away
  EXPECT_EQ(run.opt.ref.entries[1].name, "BBBB_GPS");
  EXPECT_DOUBLE_EQ(run.opt.ref.entries[1].e, 290.0);

  std::ifstream is(fixture("f7.txt"));
  klib::RecordReader rr(is, "f7.txt");
  double epoch = 0.0;
  bool end = false;
  testsupport::CoutCapture cap;
  // 2003 is before the window, 2004 is the reference epoch, EEEE has no reference.
  sarnet::rd_modef7(rr, run, 0.001, epoch, end);
  EXPECT_DOUBLE_EQ(epoch, 2005.0);
  EXPECT_FALSE(end);
  ASSERT_EQ(run.obs.n, 2);
  EXPECT_EQ(run.sites.at(1).name, "AAAA_GPS");
  EXPECT_NEAR(run.obs.e[0], 0.010, 1e-15);
  EXPECT_NEAR(run.obs.nth[0], 0.030, 1e-15);
  EXPECT_NEAR(run.obs.e[1], 0.010, 1e-15);
  EXPECT_NEAR(run.obs.nth[1], 0.010, 1e-15);
  EXPECT_NEAR(run.obs.get(2, 1), 1e-6 * 1.0 * 2.0 * 0.5, 1e-20);
  // 2007 lies after the window: the 2006 epoch comes with the end of the data.
  run.sites.count = run.net_count;
  sarnet::rd_modef7(rr, run, 0.001, epoch, end);
  EXPECT_DOUBLE_EQ(epoch, 2006.0);
  EXPECT_TRUE(end);
  ASSERT_EQ(run.obs.n, 1);
  EXPECT_NEAR(run.obs.e[0], 0.020, 1e-15);

  // Another reference format leaves the table empty.
  run.opt.ref.format = 1;
  std::ifstream ref(fixture("ref7.txt"));
  sarnet::rd_refpos(ref, "ref7.txt", run);
  EXPECT_TRUE(run.opt.ref.entries.empty());
}

TEST(SarnetReaders, RecordThatDoesNotReadStopsNamingTheLine) {
  sarnet::Run run = net_run(true);
  std::istringstream is(" 241.5 34.0 1.x 2.0 1.0 1.0 0.0 AAAA_GPS\n");
  klib::RecordReader rr(is, "bad.map");
  const std::string msg = testsupport::stop_message([&] { sarnet::rd_modef1(rr, run, 0.001); });
  EXPECT_NE(msg.find("bad.map at line 1"), std::string::npos) << msg;
}

// A row or line read as words with a number split by a blank holds a word
// more than its form: it stops naming the file and the line, where the same
// text without the split reads. Time-series rows (formats 5 and 7, the
// reference positions) hold 11 words, or 13 with the site's longitude and
// latitude; a stacov parameter line 7 and a correlation line 3.
TEST(SarnetReaders, LineWithAWordMoreStops) {
  struct Case {
    std::string what;
    std::string good, bad;  // the file's text: bad has the split
    std::function<void(std::istream&, sarnet::Run&)> read;
    std::string message;
  };
  const std::string series =
      " 2004.00000000     1.00     2.00     0.50     0.50  0.1000     0.00     1.00  0.0000  0.0000  AAAA_GPS  241.5000  34.0000\n";
  const std::string short_series = series.substr(0, series.find("  241.5000")) + "\n";
  const std::string stacov = testsupport::slurp(fixture("f3.stacov"));
  auto epoch = [](std::istream& is, sarnet::Run& run) {
    klib::RecordReader rr(is, "f.txt");
    double t = 0.0;
    bool end = false;
    sarnet::rd_modef5(rr, run, 0.001, t, end);
  };
  auto refpos = [](std::istream& is, sarnet::Run& run) {
    run.opt.ref.format = 7;
    run.opt.ref.epoch = 2004.0;
    sarnet::rd_refpos(is, "f.txt", run);
  };
  auto format3 = [](std::istream& is, sarnet::Run& run) {
    klib::RecordReader rr(is, "f.txt");
    sarnet::rd_modef3(rr, run, 1.0);
  };
  const std::string split = "     1.00     2.0 0     0.50";
  const std::vector<Case> cases = {
      {"format 5", series, std::string(series).replace(series.find("     1.00     2.00     0.50"), 27, split), epoch,
       "f.txt at line 1: a time-series row holds 14 words where its form holds 11 or 13"},
      {"format 5, a row without longitude and latitude", short_series,
       std::string(short_series).replace(short_series.find("     1.00     2.00     0.50"), 27, split), epoch,
       "f.txt at line 1: a time-series row holds 12 words where its form holds 11 or 13"},
      {"reference positions", series, std::string(series).replace(series.find("     1.00     2.00     0.50"), 27, split),
       refpos, "f.txt at line 1: a time-series row holds 14 words where its form holds 11 or 13"},
      {"stacov parameter", stacov,
       std::string(stacov).replace(stacov.find("-2.400000000000000E+06"), 22, "- 2.400000000000000E+06"), format3,
       "f.txt at line 2: a stacov parameter line holds 8 words where its form holds 7"},
      {"stacov correlation", stacov,
       std::string(stacov).replace(stacov.find("   3.000000000000000E-01"), 6, "   3. 0"), format3,
       "f.txt at line 12: a stacov correlation line holds 4 words where its form holds 3"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.good, c.bad) << c.what;
    {
      sarnet::Run run = net_run(true);
      std::istringstream is(c.good);
      testsupport::CoutCapture cap;
      EXPECT_NO_THROW(c.read(is, run)) << c.what;
    }
    sarnet::Run run = net_run(true);
    std::istringstream is(c.bad);
    testsupport::CoutCapture cap;
    const std::string msg = testsupport::stop_message([&] { c.read(is, run); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
  }
}

}  // namespace

namespace {

// Capacities are checked before the entry that does not fit is written.
TEST(SarnetReaders, CapacitiesStopNamingTheTable) {
  struct Case {
    std::string what;
    std::function<void()> run;
    std::string message;
  };
  auto rows = [](int n, const char* form) {
    std::string t;
    char buf[96];
    for (int k = 0; k < n; ++k) {
      std::snprintf(buf, sizeof buf, form, k);
      t += buf;
    }
    return t;
  };
  const std::string vel = rows(5001, " 34.0 242.0 1.0 2.0 3.0 0.5 0.5 0.5 S%07d\n");
  const std::string net = rows(20001, " S%07d test site    N34  0  0.00000 W118 30  0.00000     100.0000\n");
  const std::vector<Case> cases = {
      {"velocity sites",
       [&] {
         sarnet::Run run;
         run.style = 20;
         std::istringstream is(vel);
         klib::RecordReader rr(is, "big.txt");
         sarnet::rd_modef2(rr, run, 0.001);
       },
       " table of velocity sites is full: it holds at most 5000 sites"},
      {"sites",
       [&] {
         sarnet::Run run;
         std::istringstream is(net);
         sarnet::getsit(is, "big.apr", run);
       },
       " table of sites is full: it holds at most 20000 sites"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::CoutCapture cap;
    EXPECT_EQ(testsupport::stop_message(c.run), c.message);
  }
  // 5000 velocity sites fit
  sarnet::Run run;
  run.style = 20;
  std::istringstream is(rows(5000, " 34.0 242.0 1.0 2.0 3.0 0.5 0.5 0.5 S%07d\n"));
  klib::RecordReader rr(is, "full.txt");
  sarnet::rd_modef2(rr, run, 0.001);
  EXPECT_EQ(run.obs.n, 5000);
}

}  // namespace
