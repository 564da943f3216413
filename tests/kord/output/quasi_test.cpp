// The quasi-observation writers of the hand-filled solution, read back
// through kord's own block reader.
//
// Expected values: the apriori position carried to the solution epoch plus
// the state value, x_i = 0.3 s_i cos(2.1 i) (output_fixture.hpp), worked out
// by hand in Python; the covariance is compared with the fixture's packed
// state covariance at the written parameters' state indices.
#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/rd_qobs.hpp"
#include "kord/output/quasi.hpp"
#include "lib/index.hpp"
#include "lib/matrix.hpp"
#include "lib/qobs.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;
using testsupport::lines_of;

constexpr double epoch = 2006.0;  // one year after the reference epoch

// Final values of the fixture (Python: sited + (epoch - rtime) v + x).
constexpr std::array<double, 3> sita_xyz{-1283000.0165145383, -4726000.003470783, 4075999.997999576};
constexpr std::array<double, 3> sitb_xyz{-1240000.015600753, -4700000.002382036, 4119999.996996184};
constexpr std::array<double, 3> sita_v{-0.01531157319247001, -0.0022853221567975955, -0.0044003392486993975};
constexpr std::array<double, 3> sitb_v{-0.014328637556134562, -0.0012674140002665998, -0.005401356611165322};
constexpr std::array<double, 3> sitc_v{-0.03133703156552869, -0.005258345242865976, 0.037597880744534275};
// The coseismic entry at SITA: apriori jump + x(16..18); rate change: SITA's
// apriori velocity + x(19..21).
constexpr std::array<double, 3> jump{0.00654669713079194, -0.022492034442296343, 0.01096949063065204};
constexpr std::array<double, 3> rate{-0.015530297061054554, -0.002359986783489516, -0.004106227088241216};

struct Written {
  std::string text;  // the file
  std::string log;   // standard output
  int type = 0;      // type after the call
};

// Runs the writer of `type` (as the driver chooses it) on the site list.
Written write(kord::Run& run, int type, const std::string& list) {
  std::istringstream ls(list);
  std::ostringstream os, log;
  const kord::QuasiTables t = kord::quasi_tables(run);
  if (type == 33) kord::wrt_cqsi(t, ls, "quasi.lst", os, type, epoch, log);
  else if (type == 35) kord::wrt_cvqob(t, ls, "quasi.lst", os, type, epoch, log);
  else kord::wrt_vqsi(t, ls, "quasi.lst", os, type, log);
  return {os.str(), log.str(), type};
}

struct ReadBack {
  klib::QobsEpoch ep;
  int type = 0;
  int n = 0;
  std::vector<int> sites;
};

// Reads a written file with the filter's block reader (mode 2).
ReadBack read_back(kord::Run& run, const std::string& text) {
  std::istringstream is(text);
  klib::QobsReader qr(is, "written.qob");
  ReadBack r;
  r.ep = qr.read_epoch();
  qr.read_site_block();
  const klib::QobsTypeLine head = qr.read_type_line();
  r.type = head.type;
  r.n = head.c;
  double dt = 0.0;
  std::array<int, 5> itd = r.ep.itd;
  kord::rd_qobs(run, qr, head, dt, r.n, r.sites, 1.0, 2, 0.0, itd, r.ep.secd, 0.0);
  return r;
}

std::unique_ptr<kord::Run> fixture_run() {
  auto run = output_run();
  run->bad_sig.v.fill(9.9e16);
  run->quake2.tag[0] = "q1";
  run->live.n_eff_cos = 1;
  for (int k = 1; k <= 12; ++k) klib::at1(run->strad.w, k) = 100.0 * k;
  return run;
}

// The read-back covariance equals the state covariance at `params`.
void expect_cov(const kord::Run& run, const std::vector<int>& params) {
  for (std::size_t r = 1; r <= params.size(); ++r)
    for (std::size_t c = 1; c <= r; ++c)
      EXPECT_EQ(run.sltn.cov[klib::packed_index(static_cast<int>(c), static_cast<int>(r))],
                run.snrm.cov[klib::packed_index_sym(params[r - 1], params[c - 1])])
          << r << "," << c;
}

void expect_values(const kord::Run& run, int first, const std::array<double, 3>& v, double tol) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(klib::at1(run.sltn.obs, first + k), v[static_cast<std::size_t>(k)], tol) << first + k;
}

TEST(QuasiWriters, CoordinatesAreTheFinalValuesAtTheSolutionEpoch) {
  auto run = fixture_run();
  // Three names on one line; SITC has no position parameters and is left out.
  const Written w = write(*run, 33, "1\nSITA SITB SITC\n");
  const auto ls = lines_of(w.text);
  ASSERT_GE(ls.size(), 6u);
  EXPECT_EQ(ls[0], "year:     2006.00000000");
  EXPECT_EQ(ls[1], "    2    0                    {network site number          ");
  EXPECT_EQ(ls[2], "SITA       3.000");  // no resolution computed
  EXPECT_EQ(ls[4], "   33    2    0               {obs. type, number            ");
  EXPECT_EQ(ls[5], "  -1283000.0165145   -4726000.0034708    4075999.9979996  SITA    ");
  EXPECT_NE(w.log.find(" output quasi-observation:           2           0           1"), std::string::npos) << w.log;

  run->sltn.cov.assign(run->sltn.cov.size(), 0.0);
  const ReadBack r = read_back(*run, w.text);
  EXPECT_DOUBLE_EQ(r.ep.year, epoch);
  EXPECT_EQ(r.n, 2);
  EXPECT_EQ(r.sites, (std::vector<int>{1, 2}));
  // F17.7 keeps seven decimals of the positions.
  expect_values(*run, 1, sita_xyz, 5e-8);
  expect_values(*run, 4, sitb_xyz, 5e-8);
  expect_cov(*run, {1, 2, 3, 7, 8, 9});
}

TEST(QuasiWriters, CoordinateSiteLinesCarryTheResolutionWhenComputed) {
  auto run = fixture_run();
  run->iomod(kord::io::resolu) = 1;
  klib::at1(run->aprmx.res, 1) = 0.9;
  klib::at1(run->aprmx.res, 2) = 0.8;
  klib::at1(run->aprmx.res, 3) = 0.7;
  const Written w = write(*run, 33, "1\nSITA\n");
  EXPECT_EQ(lines_of(w.text).at(2), "SITA       2.400");
}

TEST(QuasiWriters, CoordinatesAndVelocities) {
  auto run = fixture_run();
  const Written w = write(*run, 35, "2\nSITB\nSITA SITC\n");
  const auto ls = lines_of(w.text);
  ASSERT_GE(ls.size(), 7u);
  EXPECT_EQ(ls[2], "SITA    ");  // effective order, not list order
  EXPECT_EQ(ls[3], "SITB    ");
  EXPECT_EQ(ls[4], "   35    2    0               {obs. type, number            ");
  const ReadBack r = read_back(*run, w.text);
  EXPECT_EQ(r.n, 2);
  expect_values(*run, 1, sita_xyz, 5e-8);
  expect_values(*run, 4, sita_v, 5e-6);  // F9.5
  expect_values(*run, 7, sitb_xyz, 5e-8);
  expect_values(*run, 10, sitb_v, 5e-6);
  std::vector<int> params;
  for (int p = 1; p <= 12; ++p) params.push_back(p);
  expect_cov(*run, params);
}

TEST(QuasiWriters, VelocitiesOfTypeThirtyFour) {
  // Type 34, and type 38 without a coseismic entry selected (SITB has none).
  for (int type : {34, 38}) {
    auto run = fixture_run();
    const Written w = write(*run, type, "1\nSITB SITC NOPE\n");
    EXPECT_EQ(w.type, 34) << type;
    EXPECT_NE(w.log.find(" VS_INDX name mismatch:NOPE"), std::string::npos) << w.log;
    const auto ls = lines_of(w.text);
    ASSERT_GE(ls.size(), 5u);
    EXPECT_EQ(ls[0], "year:     2005.00000000");  // the reference epoch
    EXPECT_EQ(ls[2], "SITB       3.000  4.000000D+02  5.000000D+02  6.000000D+02");
    EXPECT_EQ(ls[3], "SITC       3.000  7.000000D+02  8.000000D+02  9.000000D+02");
    EXPECT_EQ(ls[4], "   34    2    0               {obs. type, number            ");
    const ReadBack r = read_back(*run, w.text);
    EXPECT_EQ(r.type, 34);
    EXPECT_EQ(r.sites, (std::vector<int>{2, 3}));
    expect_values(*run, 1, sitb_v, 5e-6);  // F15.5
    expect_values(*run, 4, sitc_v, 5e-6);
    expect_cov(*run, {10, 11, 12, 13, 14, 15});
  }
}

// A type-38 file: kord does not read it, so entries and rows are read here.
struct Type38 {
  int n = 0, e = 0;
  std::vector<std::string> extra_names, value_names;
  std::vector<std::array<double, 3>> values;
  std::vector<double> cov;  // packed lower triangle by rows
};

Type38 read38(const std::string& text) {
  std::istringstream is(text);
  klib::QobsReader qr(is, "v38.qob");
  qr.read_epoch();
  const klib::QobsSiteBlock sb = qr.read_site_block();
  const klib::QobsTypeLine head = qr.read_type_line();
  EXPECT_EQ(head.type, 38);
  Type38 t;
  t.n = head.c;
  t.e = head.e;
  t.extra_names = sb.extras;
  for (int k = 0; k < t.n + t.e; ++k) {
    std::string line;
    EXPECT_TRUE(qr.records().getline(line));
    std::array<double, 3> v{};
    std::string name;
    std::istringstream ws(line);
    ws >> v[0] >> v[1] >> v[2] >> name;
    t.values.push_back(v);
    t.value_names.push_back(name);
  }
  const int rows = 3 * (t.n + t.e);
  for (int r = 1; r <= rows; ++r) {
    std::vector<double> row(static_cast<std::size_t>(r));
    qr.read_cov_row(38, r, row);
    t.cov.insert(t.cov.end(), row.begin(), row.end());
  }
  return t;
}

TEST(QuasiWriters, TypeThirtyEightAddsTheJumpsOfTheSelectedSites) {
  struct Case {
    const char* what;
    const char* list;
    std::vector<std::string> names;  // value lines
    std::vector<int> params;         // state indices of the values, in file order
  } cases[] = {
      {"sites only", "1\nSITA SITB SITC\n", {"SITA", "SITB", "SITC", "SITA_Gq1"},
       {4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      // The pseudo-site's velocity change stands among the sites; its rows
      // follow the value lines, not the state order (19-21 before 16-18).
      {"with the coseismic pseudo-site", "1\nSITA SITA_c01\n", {"SITA", "SITA_c01", "SITA_Gq1"},
       {4, 5, 6, 19, 20, 21, 16, 17, 18}},
  };
  for (const auto& c : cases) {
    auto run = fixture_run();
    const Written w = write(*run, 38, c.list);
    EXPECT_EQ(w.type, 38) << c.what;
    const Type38 t = read38(w.text);
    EXPECT_EQ(t.e, 1) << c.what;
    EXPECT_EQ(t.extra_names, (std::vector<std::string>{"SITA_Gq1"})) << c.what;
    EXPECT_EQ(t.value_names, c.names) << c.what;
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      const std::string& nm = c.names[k];
      const std::array<double, 3>& want = nm == "SITA" ? sita_v : nm == "SITB" ? sitb_v : nm == "SITC" ? sitc_v
                                          : nm == "SITA_c01" ? rate : jump;
      for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(t.values[k][j], want[j], 5e-6) << c.what << " " << nm;
    }
    ASSERT_EQ(t.cov.size(), c.params.size() * (c.params.size() + 1) / 2) << c.what;
    std::size_t at = 0;
    for (std::size_t r = 0; r < c.params.size(); ++r)
      for (std::size_t q = 0; q <= r; ++q)
        EXPECT_EQ(t.cov[at++], run->snrm.cov[klib::packed_index_sym(c.params[r], c.params[q])]) << c.what;
  }
}

TEST(QuasiWriters, SiteListFaults) {
  auto run = fixture_run();
  // An unknown name is reported and skipped; a name given twice is counted
  // twice by the selection and written once.
  const Written w = write(*run, 33, "2\nSITA XXXX\nSITA\n");
  EXPECT_NE(w.log.find(" CO_INDX name mismatch:XXXX"), std::string::npos) << w.log;
  EXPECT_NE(w.log.find(" output quasi-observation:           2           0           2"), std::string::npos);
  EXPECT_NE(w.log.find(" inconsistent :           1           2"), std::string::npos) << w.log;
  EXPECT_EQ(lines_of(w.text).at(1), "    1    0                    {network site number          ");
  // A word longer than a site name (two names glued, the blank between them
  // lost) is no name: it is named with its line, not read as its first
  // eight characters (SITA_c01, the coseismic entry, written alone).
  const Written g = write(*run, 38, "1\nSITB SITA_c01SITA\n");
  EXPECT_NE(g.log.find(" VS_INDX name mismatch:SITA_c01SITA\n"), std::string::npos) << g.log;
  EXPECT_NE(g.log.find(" warning reading quasi.lst at line 2: a site word names no site of the solution; it is passed "
                       "over: 'SITA_c01SITA'\n"),
            std::string::npos)
      << g.log;
  EXPECT_NE(g.log.find(" output quasi-observation:           1           0           1"), std::string::npos) << g.log;
  // A site list whose count line is not a number stops with the file and line.
  const std::string msg = testsupport::stop_message([&] { write(*run, 34, "SITA\n"); });
  EXPECT_NE(msg.find("quasi.lst at line 1"), std::string::npos) << msg;
}

}  // namespace
