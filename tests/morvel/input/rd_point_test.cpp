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

#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "morvel/input/rd_qobs.hpp"
#include "morvel/input/sites.hpp"
#include "tests/morvel/hand_tables.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::CoutCapture;
using testsupport::stop_message;

struct Reader {
  std::unique_ptr<morvel::Run> run = std::make_unique<morvel::Run>();
  explicit Reader(const std::vector<std::string>& sites) {
    run->banks.sites = testsupport::hand_sites(sites);
    run->glbp(morvel::gp::sites) = static_cast<int>(sites.size());
    run->scode(1) = 2000.0;
    run->optnbank(morvel::opt::group) = 1;
    run->banks.qob.extra.assign(3, 0);
    // Identity rotations: east, north, up along X, Y, Z.
    for (std::size_t s = 0; s < sites.size(); ++s)
      for (int k = 0; k < 3; ++k) run->banks.sites.jac[9 * s + 4 * static_cast<std::size_t>(k)] = 1.0;
  }
  morvel::QobRead read(int type, const std::string& text, int pass, double r_fac = 1.0) {
    std::istringstream is(text);
    klib::QobsReader qr(is, "test.qob");
    morvel::ReaderTables t = morvel::reader_tables(*run);
    morvel::QobCall call;
    call.pass = pass;
    call.r_fac = r_fac;
    call.index = 1;
    morvel::QobRead out;
    morvel::rd_qobs(t, qr, type, call, out);
    return out;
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

}  // namespace
