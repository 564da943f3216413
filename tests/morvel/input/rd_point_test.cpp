// Readers of single-epoch position lists (type 23) and point-position files
// (types 41 and 43), on small files built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/eop.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "lib/stacov.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/input/sites.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/morvel/qob_reader.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

// The file is the first of the qob list.
struct Reader : testsupport::QobReader {
  explicit Reader(const std::vector<std::string>& sites) : QobReader(sites) {
    run->banks.qob.extra.assign(3, 0);
    // Identity rotations: east, north, up along X, Y, Z.
    for (std::size_t s = 0; s < sites.size(); ++s)
      for (int k = 0; k < 3; ++k) run->banks.sites.jac[9 * s + 4 * static_cast<std::size_t>(k)] = 1.0;
  }
  morvel::QobRead read(int type, const std::string& text, int pass, double r_fac = 1.0) {
    return QobReader::read(type, text, pass, r_fac, 1);
  }
  double cov(int i, int j) const { return run->sltn.cov[klib::packed_index_sym(i, j)]; }
};

// A file in the test's temporary directory, removed at the end.
struct TempFile {
  std::string path;
  TempFile(const std::string& name, const std::string& text) : path(::testing::TempDir() + "/" + name) {
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

// ------------------------------------------------------------ type 23

// epoch, c1, c2, s1, s2, r12, c3, s3, r13, r23, name
const std::string lines23 =
    "* epoch  e  n  se  sn  ren  u  su  reu  rnu  site\n"
    "2004.25 12.5 -3.0 2.0 1.0 0.5 7.0 2.0 -0.2 0.1 ABCD_GPS\n"
    "2004.50 1.0 2.0 1.0 4.0 0.0 3.0 1.0 0.0 -0.5 EFGH_GPS\n"
    "\n"
    "2004.75 -1.0 0.0 3.0 1.0 0.25 0.0 5.0 0.0 0.0 ABCD_GPS\n";

TEST(RdQob23, EntriesPerLineWithOwnBlocks) {
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  // A larger file first: its covariance must not leak into the next one.
  std::string big;
  for (int k = 0; k < 6; ++k) big += "2003.0 1 1 1 1 0.9 1 1 0.9 0.9 EFGH_GPS\n";
  r.read(23, big, 2);
  const morvel::QobRead out = r.read(23, lines23, 2, 2.0);
  EXPECT_EQ(out.n, 3);
  EXPECT_EQ(out.sites, (std::vector<int>{1, 2, 1}));
  EXPECT_DOUBLE_EQ(out.epoch, 4.75);
  EXPECT_EQ(out.r_fac, 1.0);
  const std::vector<double> want = {0.0125, -0.003, 0.007, 0.001, 0.002, 0.003, -0.001, 0.0, 0.0};
  ASSERT_EQ(r.run->sltn.obs.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(r.run->sltn.obs[k], want[k], 1e-15) << k;
  ASSERT_EQ(r.run->sltn.n_cov, 45);
  ASSERT_EQ(r.run->sltn.cov.size(), 45u);
  // Line 1: sigmas 0.02, 0.01, 0.2 (factors 0.01, 0.01, 0.1).
  EXPECT_NEAR(r.cov(1, 1), 0.0004, 1e-16);
  EXPECT_NEAR(r.cov(2, 1), 0.5 * 0.02 * 0.01, 1e-16);
  EXPECT_NEAR(r.cov(2, 2), 0.0001, 1e-16);
  EXPECT_NEAR(r.cov(3, 1), -0.2 * 0.02 * 0.2, 1e-16);
  EXPECT_NEAR(r.cov(3, 2), 0.1 * 0.01 * 0.2, 1e-16);
  EXPECT_NEAR(r.cov(3, 3), 0.04, 1e-16);
  EXPECT_NEAR(r.cov(6, 5), -0.5 * 0.04 * 0.1, 1e-16);
  EXPECT_NEAR(r.cov(9, 9), 0.25, 1e-16);
  // Nothing between the blocks, also between two entries of one site.
  for (int i = 1; i <= 9; ++i)
    for (int j = 1; j <= 9; ++j)
      if ((i - 1) / 3 != (j - 1) / 3) {
        EXPECT_EQ(r.cov(i, j), 0.0) << i << " " << j;
      }
}

TEST(RdQob23, PassOneReturnsTheSitesAndAbandonedLinesAreSkipped) {
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  auto& ab = r.run->banks.abandoned;
  ab.name = {klib::pad("ABCD_GPS", 8)};
  ab.window = {2004.6, 2004.9};
  ab.code = {0};
  r.run->categ(morvel::cat::abandoned) = 1;
  const morvel::QobRead one = r.read(23, lines23, 1);
  EXPECT_EQ(one.sites, (std::vector<int>{1, 2, -1}));
  const morvel::QobRead two = r.read(23, lines23, 2);
  EXPECT_EQ(two.sites, (std::vector<int>{1, 2}));
  EXPECT_EQ(r.run->sltn.obs.size(), 6u);

  // A line given twice (the same site at the same epoch) counts the
  // position twice: the first pass names it; another epoch of the site and
  // another site at the epoch are no such line.
  Reader d({"ABCD_GPS", "EFGH_GPS"});
  const std::string line = "2004.50 1.0 2.0 1.0 4.0 0.0 3.0 1.0 0.0 -0.5 EFGH_GPS";
  CoutCapture out;
  const morvel::QobRead doubled = d.read(23, lines23 + line + "\n", 1);
  EXPECT_EQ(doubled.sites, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_NE(out.text().find(" at line 6: the position of the site at this epoch is given again (first at line 3); "
                            "both are used: '" + line + "'"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(out.text().find("at line 5"), std::string::npos) << out.text();
}

TEST(RdQob23, OffsetsSubtractedComponentByComponent) {
  TempFile off("m49_offsets23.txt", "1\n2004.0 2004.6 0.001 0.002 0.003 0 ABCD_GPS\n");
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  r.run->iomod(morvel::io::offset) = 1;
  r.run->names.offset = off.path;
  r.read(23, lines23, 2);
  const std::vector<double>& v = r.run->sltn.obs;
  EXPECT_NEAR(v[0], 0.0125 - 0.001, 1e-15);
  EXPECT_NEAR(v[1], -0.003 - 0.002, 1e-15);
  EXPECT_NEAR(v[2], 0.007 - 0.003, 1e-15);
  EXPECT_NEAR(v[6], -0.001, 1e-15);  // 2004.75: outside the window
}

TEST(RdQob23, Stops) {
  std::string many;
  for (int k = 0; k < 4243; ++k) many += "2004.0 1 1 1 1 0 1 1 0 0 ABCD_GPS\n";
  struct Case {
    const char* what;
    std::string text;
    bool offset;
    std::vector<std::string> parts;
  } cases[] = {
      {"unknown site", "2004.0 1 1 1 1 0 1 1 0 0 WXYZ_GPS\n", false,
       {" mismatch site name at RD_QOBS: WXYZ_GPS", "test.qob at line 1"}},
      {"a line that does not read", lines23 + "2005.0 1 1 x 1 0 1 1 0 0 ABCD_GPS\n", false, {"test.qob at line 6"}},
      {"a line without its name", "2005.0 1 1 1 1 0 1 1 0 0\n", false, {"test.qob at line 1"}},
      {"an offset file that is not there", lines23, true, {}},
      {"covariance beyond scratch1", many, false, {"scratch1"}},
  };
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS", "EFGH_GPS"});
    if (c.offset) {
      r.run->iomod(morvel::io::offset) = 1;
      r.run->names.offset = ::testing::TempDir() + "/m49_no_such_offsets.txt";
    }
    CoutCapture cap;
    const std::string msg = stop_message([&] { r.read(23, c.text, 2); });
    for (const std::string& p : c.parts) EXPECT_NE(msg.find(p), std::string::npos) << c.what << ": " << msg;
    if (c.offset) {
      EXPECT_NE(cap.text().find(" can not open file: "), std::string::npos) << cap.text();
    }
  }
}

// ------------------------------------------------------------ types 41 and 43

// A point-position file in the stacov writer's layouts.
struct Stacov {

  int n = 0;
  std::string params, corrs, tail;
  Stacov& p(const std::string& code, const std::string& kind, double v, double s) {
    std::ostringstream l;
    klib::write_stacov_param(l, ++n, code, kind, v, s);
    params += l.str();
    return *this;
  }
  Stacov& c(int i, int k, double r) {
    std::ostringstream l;
    klib::write_stacov_corr(l, i, k, r);
    corrs += l.str();
    return *this;
  }
  std::string text(const std::string& date = "04JUL15") const {
    std::ostringstream h;
    h << "  " << n << " PARAMETERS ON " << date << ".\n";
    return h.str() + params + corrs + tail;
  }
};

// ABCD: X, Y, (a velocity line), Z; EFGH: X, Y, Z; an unknown site.
Stacov file41() {
  Stacov f;
  f.p("ABCD", "STA X", -2.7e6, 0.002).p("ABCD", "STA Y", -4.3e6, 0.003).p("ABCD", "VEL X", 0.01, 0.001);
  f.p("ABCD", "STA Z", 3.85e6, 0.004).p("EFGH", "STA X", 4.0e6, 0.005).p("EFGH", "STA Y", 3.0e5, 0.006);
  f.p("EFGH", "STA Z", 4.95e6, 0.007).p("WXYZ", "STA X", 1.0, 1.0).p("WXYZ", "STA Y", 2.0, 1.0);
  f.c(2, 1, 0.5).c(3, 1, 0.9).c(5, 4, -0.1).c(1, 6, 0.2).c(9, 8, 0.3);
  return f;
}

TEST(RdQob41, SlotsCovarianceAndInterleavedVelocities) {
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  const std::string text = file41().text();
  {
    CoutCapture cap;
    const morvel::QobRead one = r.read(41, text, 1);
    EXPECT_EQ(one.sites, (std::vector<int>{1, 2}));
    EXPECT_NE(cap.text().find(" Missing site for qob41: "), std::string::npos) << cap.text();
  }
  const morvel::QobRead out = r.read(41, text, 2, 2.0);
  EXPECT_EQ(out.n, 2);
  EXPECT_EQ(out.sites, (std::vector<int>{1, 2}));
  EXPECT_NEAR(out.epoch + 2000.0, 2004.5368852459017, 1e-9);  // 2004-07-15 12h, Python datetime
  EXPECT_EQ(out.itd, (std::array<int, 5>{2004, 7, 15, 12, 0}));
  EXPECT_EQ(r.run->sltn.obs, (std::vector<double>{-2.7e6, -4.3e6, 3.85e6, 4.0e6, 3.0e5, 4.95e6}));
  const double sig[6] = {0.002, 0.003, 0.004, 0.005, 0.006, 0.007};
  ASSERT_EQ(r.run->sltn.n_cov, 21);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= i; ++j) {
      double rho = i == j ? 1.0 : 0.0;
      if (i == 2 && j == 1) rho = 0.5;
      if (i == 4 && j == 3) rho = -0.1;  // lines 5 and 4
      if (i == 5 && j == 1) rho = 0.2;   // given as 1 6: the smaller number first
      EXPECT_NEAR(r.cov(i, j), rho * sig[i - 1] * sig[j - 1] * 4.0, 1e-18) << i << " " << j;
    }
  }
}

TEST(RdQob4143, DatesAndVelocities) {
  struct Case {
    const char* date;
    double year;  // Python datetime
    int month;
  } cases[] = {{"50DEC15", 2050.954794520548, 12}, {"51XYZ01", 1951.0013698630137 + 334.0 / 365.0, 12}};
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS"});
    Stacov f;
    f.p("ABCD", "STA X", 1.0, 0.1).p("ABCD", "STA Y", 2.0, 0.1).p("ABCD", "STA Z", 3.0, 0.1);
    const morvel::QobRead out = r.read(41, f.text(c.date), 1);
    EXPECT_NEAR(out.epoch + 2000.0, c.year, 1e-9) << c.date;
    EXPECT_EQ(out.itd[1], c.month) << c.date;
  }
  // Type 43: velocities from millimetres; positions first.
  Reader r({"ABCD_GPS"});
  Stacov f;
  f.p("ABCD", "STA X", 1.0, 0.1).p("ABCD", "STA Y", 2.0, 0.1).p("ABCD", "STA Z", 3.0, 0.1);
  f.p("ABCD", "VEL X", 12.0, 1.5).p("ABCD", "VEL Y", -3.0, 1.0).p("ABCD", "VEL Z", 0.5, 2.0);
  f.c(4, 1, 0.5);
  const morvel::QobRead out = r.read(43, f.text(), 2);
  EXPECT_EQ(out.sites, (std::vector<int>{1}));
  const std::vector<double> want = {1.0, 2.0, 3.0, 0.012, -0.003, 0.0005};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(r.run->sltn.obs[k], want[k], 1e-15) << k;
  EXPECT_NEAR(r.cov(4, 4), 0.0015 * 0.0015, 1e-18);
  EXPECT_NEAR(r.cov(4, 1), 0.5 * 0.1 * 0.0015, 1e-18);
}

TEST(RdQob41, OffsetsAndAntennaLines) {
  TempFile off("m49_offsets41.txt", "1\n2004.0 2005.0 0.01 0.0 0.0 0 ABCD_GPS\n");
  std::ostringstream ant;
  klib::write_rec(ant, "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)", {"ABCD", 2000, 1, 1, 0, 0, 0.0, 0.0, 0.1, 0.0, 0.0, 0.0});
  klib::write_rec(ant, "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)", {"EFGH", 2000, 1, 1, 0, 0, 0.0, 0.0, 0.2, 0.0, 0.0, 0.0});
  TempFile antenna("m49_antenna41.txt", ant.str());
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  r.run->iomod(morvel::io::offset) = 1;
  r.run->names.offset = off.path;
  r.run->iomod(morvel::io::antenna) = 1;
  r.run->names.antenna = antenna.path;
  r.run->optnbank(morvel::opt::bit1 + 3) = 1;  // bit value 8
  Stacov f = file41();
  // ABCD's file heights differ from the table by 0.05 m up; EFGH's agree.
  f.tail = " ABCD ANTENNA       0.0500      0.0000      0.0000\n"
           " EFGH ANTENNA       0.2000      0.0000      0.0000\n";
  r.read(41, f.text(), 2);
  const std::vector<double>& v = r.run->sltn.obs;
  EXPECT_NEAR(v[0], -2.7e6 - 0.01, 1e-8);
  EXPECT_NEAR(v[1], -4.3e6, 1e-8);
  EXPECT_NEAR(v[2], 3.85e6 - 0.05, 1e-8);
  EXPECT_NEAR(v[5], 4.95e6, 1e-8);
  // Without antenna lines, the table's correction itself is removed.
  f.tail.clear();
  r.read(41, f.text(), 2);
  EXPECT_NEAR(r.run->sltn.obs[2], 3.85e6 - 0.1, 1e-8);
  EXPECT_NEAR(r.run->sltn.obs[5], 4.95e6 - 0.2, 1e-8);
  // An antenna line off its columns (a tab in column 1, a blank more before
  // its code) would end the block and leave EFGH uncorrected: it stops.
  const struct {
    const char* what;
    const char* second;
    const char* message;
  } off_columns[] = {
      {"a tab in column 1", "\t EFGH ANTENNA       0.2000      0.0000      0.0000\n",
       "test.qob at line 17: a tab stands in column 1 before the word ANTENNA"},
      {"a blank more", "  EFGH ANTENNA       0.2000      0.0000      0.0000\n",
       "test.qob at line 17: an antenna line holds the word ANTENNA in columns 8-14, not in columns 7-13"},
      // A line doubled would take a site's heights out twice; a blank line
      // would end the lines and leave the sites after it uncorrected.
      {"a line doubled", " ABCD ANTENNA       0.0500      0.0000      0.0000\n",
       "test.qob at line 17: the antenna line of site code ABCD is given twice, here and on line 16"},
      {"a blank line before one more", "\n EFGH ANTENNA       0.2000      0.0000      0.0000\n",
       "test.qob at line 17: a blank line stands among the antenna lines: they would end there, and line 18 after "
       "it be passed over"},
  };
  for (const auto& c : off_columns) {
    f.tail = std::string(" ABCD ANTENNA       0.0500      0.0000      0.0000\n") + c.second;
    const std::string msg = stop_message([&] { r.read(41, f.text(), 2); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
  }
  // A line without its word ANTENNA ends the lines, EFGH uncorrected: named.
  // A code typed in another case matches no site: named too.
  f.tail = " ABCD ANTENNA       0.0500      0.0000      0.0000\n EFGH       0.2000      0.0000      0.0000\n";
  {
    CoutCapture out;
    r.read(41, f.text(), 2);
    EXPECT_NE(out.text().find("test.qob at line 17: a line after the antenna lines holds no word ANTENNA in columns "
                              "7-13: the antenna lines end before it: ' EFGH       0.2000      0.0000      0.0000'; "
                              "the line is passed over"),
              std::string::npos)
        << out.text();
  }
  f.tail = " ABCD ANTENNA       0.0500      0.0000      0.0000\n EfGH ANTENNA       0.2000      0.0000      0.0000\n";
  {
    CoutCapture out;
    r.read(41, f.text(), 2);
    EXPECT_NE(out.text().find(" warning reading test.qob at line 17: the site name differs from 'EFGH_GPS' of the "
                              "site list in the case of letters alone; it is another site: 'EfGH'"),
              std::string::npos)
        << out.text();
  }
}

TEST(RdQob4143, Stops) {
  Stacov order;
  order.p("ABCD", "STA Y", 1.0, 0.1).p("ABCD", "STA X", 2.0, 0.1).p("ABCD", "STA Z", 3.0, 0.1);
  Stacov apart;
  apart.p("ABCD", "STA X", 1.0, 0.1).p("EFGH", "STA X", 2.0, 0.1).p("ABCD", "STA Y", 3.0, 0.1);
  Stacov again;
  again.p("ABCD", "STA X", 1, 1).p("ABCD", "STA Y", 1, 1).p("ABCD", "STA Z", 1, 1).p("EFGH", "STA X", 1, 1);
  again.p("EFGH", "STA Y", 1, 1).p("EFGH", "STA Z", 1, 1).p("ABCD", "STA X", 1, 1);
  Stacov good;
  good.p("ABCD", "STA X", 1.0, 0.1).p("ABCD", "STA Y", 2.0, 0.1).p("ABCD", "STA Z", 3.0, 0.1);
  Stacov unknown = good;
  unknown.p("WXYZ", "STA X", 1.0, 0.1);
  struct Case {
    const char* what;
    int type;
    std::string text;
    std::string part;
  } cases[] = {
      {"components out of order", 41, order.text(), "test.qob at line 2"},
      {"a site's lines apart", 41, apart.text(), "test.qob at line 3"},
      {"a site's lines again later", 41, again.text(), "test.qob at line 8"},
      {"a correlation line of two words", 41, good.text() + "    2     1\n", "test.qob at line 5"},
      {"a correlation line of one word", 41, good.text() + "    2\n", "test.qob at line 5"},
      {"a parameter number beyond the file's", 41, good.text() + "    4     1  0.5\n", "test.qob at line 5"},
      {"an unreadable first line", 41, "PARAMETERS\n", "test.qob at line 1: the parameter count is not a whole number"},
      {"an unreadable date", 41, "  3 PARAMETERS ON 4JUL15.\n", " data format error in: "},
      {"a parameter line without its sigma", 41, "  1 PARAMETERS ON 04JUL15.\n    1  ABCD STA X 1.0\n",
       "test.qob at line 2: a stacov parameter line holds 5 words where its form holds 7: word 6, a value it reads, "
       "is missing"},
      {"an unknown site of type 43", 43, unknown.text(), " mismatch site name at RD_QOB43: WXYZ"},
  };
  for (const Case& c : cases) {
    Reader r({"ABCD_GPS", "EFGH_GPS"});
    CoutCapture cap;
    const std::string msg = stop_message([&] { r.read(c.type, c.text, 2); });
    EXPECT_NE(msg.find(c.part), std::string::npos) << c.what << ": " << msg;
  }
}

// ------------------------------------------------------------ coordinate files

// The coordinate readers' corrections with identity rotations: the antenna's
// up correction, the offsets, the pole tide (mean pole, no pole table) and
// the loads; type 37 takes the second site's offsets with the opposite sign.
TEST(ReaderCorrections, CoordinateAndDifferenceFiles) {
  TempFile off("m49_offsets33.txt", "2\n2004.0 2005.0 0.01 0.02 0.03 0 ABCD_GPS\n2004.0 2005.0 0.1 0 0 0 EFGH_GPS\n");
  std::ostringstream ant;
  klib::write_rec(ant, "(A4,1X,I4,4I3,17X,3F8.4,48X,3F8.4)", {"ABCD", 2000, 1, 1, 0, 0, 0.5, 0.5, 0.1, 0.0, 0.0, 0.2});
  TempFile antenna("m49_antenna33.txt", ant.str());
  const double deg = std::acos(-1.0) / 180.0;
  auto setup = [&](Reader& r) {
    r.run->iomod(morvel::io::offset) = 1;
    r.run->names.offset = off.path;
    r.run->iomod(morvel::io::antenna) = 1;
    r.run->names.antenna = antenna.path;
    auto& s = r.run->banks.sites;
    morvel::site_value(s.geo, s.room, 1, 1) = 30.0 * deg;  // longitude
    morvel::site_value(s.geo, s.room, 2, 1) = 30.0 * deg;  // latitude
  };
  const std::string head = "year:     2004.50000000\n    2    0\nABCD_GPS\nEFGH_GPS\n";
  const std::string file33 = head + "   33    2    0\n  1000.0 2000.0 3000.0 ABCD_GPS\n  4000.0 5000.0 6000.0 EFGH_GPS\n" +
                             [] {
                               std::ostringstream os;
                               std::vector<double> c(21, 0.0);
                               for (int i = 1; i <= 6; ++i) c[klib::packed_index(i, i)] = 1e-6;
                               klib::write_qobs_cov(os, 33, 6, c);
                               return os.str();
                             }();
  // Bits 1 (pole tide, mean pole) and 8 (antenna).
  Reader r({"ABCD_GPS", "EFGH_GPS"});
  setup(r);
  r.run->optnbank(morvel::opt::bit1) = 1;
  r.run->optnbank(morvel::opt::bit1 + 3) = 1;
  r.read(33, file33, 2);
  // Mean pole at 2004.5 (-54 - 0.83 dt, -357 - 3.95 dt mas, dt in years from
  // J2000) and the tide at 30 N, 30 E; the epoch's Julian date 2453188.5
  // (2004-07-02 00:00: day 0.5 x 366 + 1 = 184).
  const double tau = (2453188.5 - 2451544.5) / 365.25;
  const std::array<double, 3> tide = klib::pole_tide(30.0 * deg, 30.0 * deg, -54.0 - 0.83 * tau, -357.0 - 3.95 * tau);
  const std::vector<double>& v = r.run->sltn.obs;
  EXPECT_NEAR(v[0], 1000.0 - 0.01 + tide[0], 1e-10);
  EXPECT_NEAR(v[1], 2000.0 - 0.02 + tide[1], 1e-10);
  EXPECT_NEAR(v[2], 3000.0 - 0.3 - 0.03 + tide[2], 1e-10);  // antenna up 0.1 + 0.2
  // EFGH: no antenna record; its pole tide at latitude and longitude 0.
  const std::array<double, 3> tide0 = klib::pole_tide(0.0, 0.0, -54.0 - 0.83 * tau, -357.0 - 3.95 * tau);
  EXPECT_NEAR(v[3], 4000.0 - 0.1 + tide0[0], 1e-10);
  EXPECT_NEAR(v[5], 6000.0 + tide0[2], 1e-10);

  // Type 37: ABCD minus EFGH, offsets (0.01, 0.02, 0.03) and (0.1, 0, 0).
  Reader d({"ABCD_GPS", "EFGH_GPS"});
  setup(d);
  const std::string file37 = "year:     2004.50000000\n    0    0\n   37    1    0\n  1.0 2.0 3.0 ABCD_GPS EFGH_GPS\n"
                             "   1.  1.0000000000000000D-06\n   2.  0.0000000000000000D+00  1.0000000000000000D-06\n"
                             "   3.  0.0000000000000000D+00  0.0000000000000000D+00  1.0000000000000000D-06\n";
  d.read(37, file37, 2);
  const std::vector<double>& w = d.run->sltn.obs;
  EXPECT_NEAR(w[0], 1.0 - 0.01 + 0.1, 1e-12);
  EXPECT_NEAR(w[1], 2.0 - 0.02, 1e-12);
  EXPECT_NEAR(w[2], 3.0 - 0.03, 1e-12);
}

}  // namespace

namespace {

// A file of these types has no Earth-orientation values: after a file that
// had pole and UT entries, both the count and the kinds are cleared, so the
// design lets the rotation parameters enter the site rows again.
TEST(RdQob234143, EarthOrientationKindsOfThePreviousFileCleared) {
  Stacov f43;
  f43.p("ABCD", "STA X", 1.0, 0.1).p("ABCD", "STA Y", 2.0, 0.1).p("ABCD", "STA Z", 3.0, 0.1);
  f43.p("ABCD", "VEL X", 12.0, 1.5).p("ABCD", "VEL Y", -3.0, 1.0).p("ABCD", "VEL Z", 0.5, 2.0);
  const struct {
    int type;
    std::string text;
  } cases[] = {{41, file41().text()}, {43, f43.text()}, {23, lines23}};
  for (const auto& c : cases) {
    Reader r({"ABCD_GPS", "EFGH_GPS"});
    r.run->erp.n_rec = 3;
    r.run->erp.kind = {1, 2, 3, 0, 0, 0};
    CoutCapture quiet;
    r.read(c.type, c.text, 2);
    EXPECT_EQ(r.run->erp.n_rec, 0) << c.type;
    for (int k : r.run->erp.kind) EXPECT_EQ(k, 0) << c.type;
  }
}

}  // namespace
