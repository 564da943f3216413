// Classic observation blocks: record reading, the three measurement rows of
// each record, the chi-square share, rejections and their lines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/classic.hpp"
#include "lib/stop.hpp"
#include "tests/kord/obs_fixture.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/capture.hpp"

namespace {

using obs_test::Fixture;

// Builds the text of one block in the order the reader takes it apart in read(): epoch, an empty
// site block, the type line, then the records. The type line holds the true number of records,
// whatever count read() later passes on.
std::string block_text(int type, const std::vector<std::string>& records) {
  std::ostringstream os;
  klib::write_qobs_epoch(os, 2004.5);
  klib::write_qobs_count_line(os, 0, 0);
  klib::write_qobs_type_line(os, type, static_cast<int>(records.size()), 0);
  for (const auto& r : records) os << r << '\n';
  return os.str();
}

// removed starts at -1 so that a checked 0 proves read_obs_block set it.
struct Block {
  double dt = 0.0;
  int removed = -1;
};

// Takes the reader past the epoch, site block and type line, since read_obs_block starts at the
// first record. The 10 is the number of observations already counted, so the first one here is
// reported as 11, and the 7 shows up as the experiment number in the summary line. A given nrec
// replaces the true record count, which lets a test ask for more records than the text holds.
Block read(kord::Run& run, int type, const std::vector<std::string>& records, int nrec = -1) {
  std::istringstream is(block_text(type, records));
  klib::QobsReader qr(is, "classic.qob");
  qr.read_epoch();
  qr.read_site_block();
  qr.read_type_line();
  Block b;
  kord::read_obs_block(run, qr, type, b.dt, 10, nrec < 0 ? static_cast<int>(records.size()) : nrec, 7, b.removed);
  return b;
}

// Row r (from 0) of the rows left in run.classic as (state index, coefficient).
std::vector<std::pair<int, double>> row(const kord::Run& run, int r) {
  // The elements of the rows lie one after another in col and coef, so row r starts at the sum of
  // the counts before it. With counts 2, 2, 2, row 2 starts at element 4.
  const auto& c = run.classic;
  std::size_t at = 0;
  for (int i = 0; i < r; ++i) at += static_cast<std::size_t>(c.count[i]);
  std::vector<std::pair<int, double>> out;
  for (int k = 0; k < c.count[r]; ++k) out.push_back({c.col[at + k], c.coef[at + k]});
  return out;
}

TEST(Classic, Type21RowsChiSquareAndCovariance) {
  Fixture f;
  // AAAA at (6371000, 0, 0) moving (0.01, -0.02, 0.005) m/yr; dt = 4.5.
  const Block b = read(*f.run, 21, {" 2004.5 6371000.050 2.0 -0.080 3.0 0.030 4.0 0.1 0.2 -0.3 AAAA0001"});
  EXPECT_NEAR(4.5, b.dt, 1e-12);
  EXPECT_EQ(0, b.removed);
  EXPECT_NEAR(22.41947965801887, f.run->sltn.chi2, 1e-4);  // l' C^-1 l, numpy
  const auto& c = f.run->classic;
  ASSERT_EQ(3, c.nrow);
  // Observed less apriori position carried to 2004.5. For X this is 6371000.050 - (6371000 + 4.5 x
  // 0.01) = 0.005, for Y -0.080 + 0.090 = 0.01, for Z 0.030 - 0.0225 = 0.0075 m. Differences of
  // numbers near 6.4e6 lose digits, hence the wider tolerance than for the coefficients.
  const double l[3] = {0.005, 0.01, 0.0075};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(l[i], c.omc[i], 1e-8);
    const auto r = row(*f.run, i);
    ASSERT_EQ(2u, r.size());
    // Each row has the position with coefficient 1 and then the velocity of the same axis with dt.
    EXPECT_EQ((std::pair<int, double>{1 + i, 1.0}), r[0]);
    EXPECT_EQ(4 + i, r[1].first);
    EXPECT_NEAR(4.5, r[1].second, 1e-12);
  }
  // The upper triangle packed by columns: (1,1), (1,2), (2,2), (1,3), (2,3), (3,3). The record
  // gives sigmas of 2, 3 and 4 mm and the correlations in the order 12, 13, 23, so element (1,2)
  // is 0.1 x 2 x 3 = 0.6 mm2, or 0.6e-6 m2.
  const std::vector<double> cov = {4e-6, 0.1 * 6e-6, 9e-6, 0.2 * 8e-6, -0.3 * 12e-6, 16e-6};
  ASSERT_EQ(6u, c.cov.size());
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(cov[k], c.cov[k], 1e-18);
}

TEST(Classic, VelocityRecordMatchingApriori) {
  Fixture f;
  // 1000 times AAAA's velocity: no o - c, no chi-square.
  read(*f.run, 22, {" 2004.5 10.0 1.0 -20.0 1.0 5.0 1.0 0 0 0 AAAA0001"});
  EXPECT_NEAR(0.0, f.run->sltn.chi2, 1e-20);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(0.0, f.run->classic.omc[i], 1e-15);
    // A velocity row has no position element, and its coefficient is 1 rather than dt.
    EXPECT_EQ((std::vector<std::pair<int, double>>{{4 + i, 1.0}}), row(*f.run, i));
  }
}

TEST(Classic, Type24LocalVelocityOnTheRotatedVelocityParameters) {
  Fixture f;
  // AAAA at latitude 0, longitude 0 (east = Y, north = Z, up = X) moving
  // (0.01, -0.02, 0.005) m/yr: local velocity (-20, 5, 10) mm/yr. The record
  // exceeds it by (1, 2, 3) mm/yr with sigmas of 1 mm/yr, no correlations:
  // l = (0.001, 0.002, 0.003) m/yr and chi2 = 1 + 4 + 9.
  read(*f.run, 24, {" 2004.5 -19.0 1.0 7.0 1.0 13.0 1.0 0 0 0 AAAA0001"});
  EXPECT_NEAR(14.0, f.run->sltn.chi2, 1e-9);
  const double l[3] = {0.001, 0.002, 0.003};
  // The rows come in the order east, north, up. For this site these axes are Y, Z and X, so the
  // one element left in each row falls on velocity parameter 5, 6 and 4. The zero elements of the
  // rotation are not stored.
  const int param[3] = {5, 6, 4};  // VY, VZ, VX
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(l[i], f.run->classic.omc[i], 1e-12);
    const auto r = row(*f.run, i);
    ASSERT_EQ(1u, r.size()) << i;
    EXPECT_EQ(param[i], r[0].first);
    EXPECT_NEAR(1.0, r[0].second, 1e-15);
  }
}

// A baseline record BBBB -> CCCC in a pass where AAAA is not estimated, so
// that state indices differ from the fixed numbering.
Fixture baseline_fixture() {
  Fixture f;
  auto& live = f.run->live;
  // Index 0 marks a parameter that is not estimated. BBBB then takes state indices 1 to 6 and CCCC
  // 7 to 12, so a row built with the fixed numbers, where BBBB starts at 7, would fail the checks.
  live.idx.fill(0);
  for (int s = 2; s <= 3; ++s)
    for (int c = 1; c <= 6; ++c) live.site_slot(s, c) = 6 * (s - 2) + c;
  return f;
}

std::string baseline_line(const Fixture& f, int type, std::array<double, 3> add) {
  const auto& sd = f.run->sited;
  const double dt = 4.5;
  // The apriori baseline at 2004.5, second site less first. Arrays count from 0, so [2] is CCCC
  // and [1] is BBBB.
  double d[3] = {(sd.x[2] + dt * sd.vx[2]) - (sd.x[1] + dt * sd.vx[1]), (sd.y[2] + dt * sd.vy[2]) - (sd.y[1] + dt * sd.vy[1]),
                 (sd.z[2] + dt * sd.vz[2]) - (sd.z[1] + dt * sd.vz[1])};
  std::ostringstream os;
  // 17 digits carry a double through text unchanged, so the o - c values found by the reader are
  // those in add, up to rounding.
  os.precision(17);
  os << " 2004.5 " << d[0] + add[0] << " 0.001 " << d[1] + add[1] << " 0.002 " << d[2] + add[2] << " 0.003 0 0 0 BBBB0002 CCCC0003";
  (void)type;
  return os.str();
}

TEST(Classic, Type25BaselineWithEarthquakeJumpWithinTolerance) {
  struct Case { double quake_epoch; bool jump; };
  // The observation is at 2004.5. An earthquake 0.001 years after it still adds its jump, one
  // 0.002 years after it does not.
  for (const Case q : {Case{2004.501, true}, Case{2004.502, false}}) {
    Fixture f = baseline_fixture();
    auto& r = *f.run;
    r.iomod(kord::io::co_seis) = 1;
    obs_test::add_quake(r, q.quake_epoch, 2);  // BBBB
    // The pseudo-site of the earthquake is number 4, after the three real sites. Its jump takes
    // state indices 13 to 15, behind the 12 parameters of BBBB and CCCC.
    for (int c = 1; c <= 3; ++c) r.live.site_slot(3 + 1, c) = 12 + c;  // its pseudo-site's jump
    read(r, 25, {baseline_line(f, 25, {0.001, 0.002, -0.003})});
    // Sigmas scaled by sqrt(1 + 1e-10 L^2), no correlations: chi2 = sum (l/s)^2.
    const double len = kord::baslen(r.sited, 2, 3, 4.5);
    // The factor on the variances grows with the square of the length in metres: at L = 1e5 m it
    // is 1 + 1e-10 x 1e10 = 2. Each o - c equals its unscaled sigma in size, so each axis adds 1 /
    // scale to chi-square.
    const double scale = 1.0 + 1e-10 * len * len;
    EXPECT_NEAR((1.0 + 1.0 + 1.0) / scale, r.sltn.chi2, 1e-6);
    for (int i = 0; i < 3; ++i) {
      // The first site enters with minus signs, the second with plus. The jump belongs to BBBB,
      // the first site, and so gets -1 as well.
      std::vector<std::pair<int, double>> expect = {{1 + i, -1.0}, {4 + i, -4.5}, {7 + i, 1.0}, {10 + i, 4.5}};
      if (q.jump) expect.push_back({13 + i, -1.0});
      const auto got = row(r, i);
      ASSERT_EQ(expect.size(), got.size()) << q.quake_epoch;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(expect[k].first, got[k].first);
        EXPECT_NEAR(expect[k].second, got[k].second, 1e-12);
      }
    }
  }
}

TEST(Classic, Type27UsesLocalFrameOfFirstSite) {
  // AAAA lies at latitude 0, longitude 0: east = Y, north = Z, up = X.
  Fixture f;
  const auto& sd = f.run->sited;
  const double dt = 4.5;
  const double d[3] = {(sd.x[1] + dt * sd.vx[1]) - (sd.x[0] + dt * sd.vx[0]), (sd.y[1] + dt * sd.vy[1]) - (sd.y[0] + dt * sd.vy[0]),
                       (sd.z[1] + dt * sd.vz[1]) - (sd.z[0] + dt * sd.vz[0])};
  std::ostringstream os;
  os.precision(17);
  // The record order is east, north, up, which is Y, Z, X here. The 4 mm are added to the east
  // value alone, so a mix-up of axes would show in the other two rows.
  os << " 2004.5 " << d[1] + 0.004 << " 1 " << d[2] << " 1 " << d[0] << " 1 0 0 0 AAAA0001 BBBB0002";
  read(*f.run, 27, {os.str()});
  EXPECT_NEAR(4.0, f.run->classic.omc[0] * 1000.0, 1e-5);
  EXPECT_NEAR(0.0, f.run->classic.omc[1], 1e-8);
  EXPECT_NEAR(0.0, f.run->classic.omc[2], 1e-8);
  const auto r0 = row(*f.run, 0);  // east row: the Y parameters
  ASSERT_EQ(4u, r0.size());
  // Elements 0 and 2 are the Y positions of AAAA and BBBB, parameters 2 and 6 + 2 = 8. The
  // velocity elements lie between and after them.
  EXPECT_EQ(2, r0[0].first);
  EXPECT_NEAR(-1.0, r0[0].second, 1e-15);
  EXPECT_EQ(8, r0[2].first);
  EXPECT_NEAR(1.0, r0[2].second, 1e-15);
}

TEST(Classic, Type28ComparesNorthFirst) {
  Fixture f;
  auto& cd = f.run->coord;
  const double dvn = cd.vn[1] - cd.vn[0], dve = cd.ve[1] - cd.ve[0], dvu = cd.vu[1] - cd.vu[0];
  std::ostringstream os;
  os.precision(17);
  // North comes before east in this type, unlike types 24 and 27. The 0.001 added to the record
  // comes back as 0.001 in o - c, so there is no factor of 1000 as in types 22 and 24.
  os << " 2004.5 " << dvn + 0.001 << " 1 " << dve << " 1 " << dvu << " 1 0 0 0 AAAA0001 BBBB0002";
  read(*f.run, 28, {os.str()});
  EXPECT_NEAR(0.001, f.run->classic.omc[0], 1e-12);
  EXPECT_NEAR(0.0, f.run->classic.omc[1], 1e-12);
  // Row 1: north axis of AAAA (0, 0, 1) on the velocities.
  EXPECT_EQ((std::vector<std::pair<int, double>>{{6, -1.0}, {12, 1.0}}), row(*f.run, 0));
}

TEST(Classic, UnhandledTypeRejectsWithDeformationLines) {
  testsupport::ProgramRun scratch;
  Fixture f;
  auto& r = *f.run;
  r.iomod(kord::io::deform) = 1;
  r.files.deform.s.open(scratch.dir() / "deform.out");
  const std::string rec = " 2004.5 1.0 1.0 2.0 1.0 3.0 1.0 0 0 0 AAAA0001";
  const Block b = read(r, 23, {rec, rec});
  // Closing writes out what is still buffered before the file is read, and frees the stream for
  // the second open below, which would fail on an open one.
  r.files.deform.s.close();
  // A rejected record counts as three observations, one per component: 2 x 3 = 6. The lines in the
  // deformation file are numbered from 1 within the block, not from the 10 passed in.
  EXPECT_EQ(6, b.removed);
  EXPECT_EQ(0, r.classic.nrow);
  std::string expect;
  for (int k = 1; k <= 6; ++k)
    expect += "     " + std::to_string(k) + "  2004.500 23     AAAA0001" + std::string(9, ' ') + "   big o-c       0.000\n";
  expect += "      6 obs. have been removed from exp.     7\n";
  EXPECT_SAME_TEXT(expect, scratch.read_file("deform.out"));

  // No records: the summary line alone.
  r.files.deform.s.open(scratch.dir() / "deform.out");
  EXPECT_EQ(0, read(r, 23, {}).removed);
  r.files.deform.s.close();
  EXPECT_SAME_TEXT("      0 obs. have been removed from exp.     7\n", scratch.read_file("deform.out"));
}

TEST(Classic, UnhandledTypeWithoutDeformationFileReportsOnStandardOutput) {
  Fixture f;
  testsupport::CoutCapture capture;
  const Block b = read(*f.run, 26, {" 2004.5 1.0 1.0 2.0 1.0 3.0 1.0 0 0 0 AAAA0001 BBBB0002"});
  const std::string out = capture.text();
  // All three components count as removed, but the expected text is a single line, with the first
  // value of the record and number 10 + 1 = 11.
  EXPECT_EQ(3, b.removed);
  EXPECT_SAME_TEXT(" FILLN: outlier at obs. #   11 type  26 AAAA0001(   1) to BBBB0002(   2) obs =               1.0000 omc =    0.000    \n",
                   out);
}

TEST(Classic, RecordsLeftOutAddNothing) {
  struct Case { const char* line; const char* message; };
  // The first record names a site that is not in the run. The second has a sigma of 0, which puts
  // a zero on the diagonal of the covariance, so it cannot be positive definite.
  const Case cases[] = {
      {" 2004.5 1.0 1.0 2.0 1.0 3.0 1.0 0 0 0 ZZZZ", " mismatch site name at RD_IT2124: ZZZZ"},
      {" 2004.5 1.0 0.0 2.0 1.0 3.0 1.0 0 0 0 AAAA0001", "not positive definite"},
  };
  for (const Case& c : cases) {
    Fixture f;
    testsupport::CoutCapture capture;
    const Block b = read(*f.run, 21, {c.line});
    const std::string out = capture.text();
    EXPECT_NE(std::string::npos, out.find(c.message)) << out;
    EXPECT_EQ(3, b.removed);
    EXPECT_EQ(0, f.run->classic.nrow);
    EXPECT_EQ(0.0, f.run->sltn.chi2);
  }
}

TEST(Classic, MalformedBlockStopsNamingFileAndLine) {
  struct Case { std::vector<std::string> lines; int nrec; const char* message; };
  // A record needs the epoch, three pairs of value and sigma and three correlations, ten numbers
  // in all; the first case has six. The second asks for two records where the text holds one.
  const Case cases[] = {
      {{" 2004.5 1.0 1.0 2.0 1.0 3.0 AAAA0001"}, 1, "ten numbers"},
      {{" 2004.5 1.0 1.0 2.0 1.0 3.0 1.0 0 0 0 AAAA0001"}, 2, "end of file"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::string msg = testsupport::stop_message([&] { read(*f.run, 21, c.lines, c.nrec); });
    EXPECT_NE(std::string::npos, msg.find(c.message)) << msg;
    EXPECT_NE(std::string::npos, msg.find("classic.qob")) << msg;
  }
}

TEST(Classic, BaselineLengthAndEarthquakeLookup) {
  Fixture f;
  EXPECT_EQ(0.0, kord::baslen(f.run->sited, 2, 2, 3.0));
  // AAAA to a copy of itself moved 3, 4, 0 m: length 5 at dt 0, 5 + 0 at any dt
  // when both move alike.
  f.run->sited.x[2] = f.run->sited.x[0] + 3.0;
  f.run->sited.y[2] = f.run->sited.y[0] + 4.0;
  f.run->sited.z[2] = f.run->sited.z[0];
  f.run->sited.vx[2] = f.run->sited.vx[0];
  f.run->sited.vy[2] = f.run->sited.vy[0];
  f.run->sited.vz[2] = f.run->sited.vz[0];
  EXPECT_NEAR(5.0, kord::baslen(f.run->sited, 1, 3, 7.0), 1e-9);

  // Earthquake 1 owns entries 1 and 2, for sites 1 and 2; earthquake 2 starts at entry 3, for site
  // 1. Entry and site numbers count from 1, though the arrays that hold them count from 0.
  auto& q = f.run->quake;
  q.n_quake = 2;
  q.n_entry = 3;
  q.first_entry[0] = 1;
  q.first_entry[1] = 3;
  q.entry_site = {};
  q.entry_site[0] = 1;
  q.entry_site[1] = 2;
  q.entry_site[2] = 1;
  f.run->quake2.epoch[0] = 2003.0;
  f.run->quake2.epoch[1] = 2005.0;
  std::vector<int> ent;
  std::vector<double> fac;
  kord::chk_quake_list(kord::event_tables(*f.run), 1, 4.0, ent, fac);  // 2004.0: only the first earthquake
  EXPECT_EQ((std::vector<int>{1}), ent);
  kord::chk_quake_list(kord::event_tables(*f.run), 1, 4.999, ent, fac);  // 0.001 yr before the second
  EXPECT_EQ((std::vector<int>{1, 3}), ent);
  EXPECT_EQ((std::vector<double>{1.0, 1.0}), fac);
  std::vector<int> idx;
  std::vector<double> cf;
  kord::add_quake_c(kord::event_tables(*f.run), 2, 1, 4.0, idx, cf);  // site 2's entry 2 (-1), then site 1's entry 1 (+1)
  // Jump parameters follow the 3 x 6 = 18 site parameters, three to an entry, so entry 2 starts at
  // 18 + 3 + 1 = 22 and entry 1 at 19. The earthquake of 2005.0 is still ahead at 2004.0, so entry
  // 3 is absent.
  EXPECT_EQ((std::vector<int>{22, 23, 24, 19, 20, 21}), idx);
  EXPECT_EQ((std::vector<double>{-1, -1, -1, 1, 1, 1}), cf);
}

}  // namespace
