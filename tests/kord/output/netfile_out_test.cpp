// The modified network file: header, records of the hand-filled solution
// (moved epoch and sigmas against numpy, positions against CartConvert; see
// tests/kord/fixtures/output/expect.py), the limits on position and velocity
// sigmas, and a read-back through the net-file reader.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kord/output/report.hpp"
#include "lib/netfile.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using kordtest::output_run;

std::vector<std::string> net_lines(kord::Run& run) {
  std::ostringstream log, net;
  kord::OutputTables t = kord::output_tables(run);
  kord::cpsoln(t, log);
  kord::output(t, kord::OutputFiles{nullptr, &net, nullptr}, 2008.5, 2, kord::ConstraintResults{}, log);
  std::vector<std::string> out;
  std::istringstream in(net.str());
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

const std::vector<std::string> header = {
    std::string(125, '*'),
    "* Datum:  WGS84 ",
    "* Format:  V20",
    "*                        modified site coordinate and velocity list",
    "*  site    full-name      latitude        longitude         height       u       v       w    epoch      Sn      Se      Su"};

TEST(ModifiedNet, HeaderAndRecordsOfTheSolution) {
  auto run = output_run();
  const auto ls = net_lines(*run);
  ASSERT_EQ(ls.size(), 8u);
  for (std::size_t k = 0; k < header.size(); ++k) EXPECT_EQ(ls[k], header[k]);
  EXPECT_EQ(ls[2][12], '2');  // the version digit in column 13
  std::string recs;
  for (std::size_t k = 5; k < ls.size(); ++k) recs += ls[k] + "\n";
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "kord/fixtures/output/net_rows.txt"), recs);
}

// The records read back through the net-file reader as a V2 file.
TEST(ModifiedNet, ReadsBackAsVersion2) {
  auto run = output_run();
  const auto ls = net_lines(*run);
  const auto v = klib::net_version({ls.begin(), ls.begin() + 5}, "kord.net", klib::FormatLine::first);
  EXPECT_EQ(v.version, 2);
  klib::NetRecord r;
  ASSERT_TRUE(klib::is_net_record_line(ls[5]));
  ASSERT_TRUE(klib::read_net_record(ls[5], 2, r));
  EXPECT_EQ(r.name, "SITA    ");
  EXPECT_EQ(r.ns, 'N');
  EXPECT_EQ(r.lat_d, 39);
  EXPECT_EQ(r.lat_m, 57);
  EXPECT_DOUBLE_EQ(r.lat_s, 40.088947);
  EXPECT_EQ(r.lon_d, 254);
  EXPECT_DOUBLE_EQ(r.height, 2056.82643);
  EXPECT_DOUBLE_EQ(r.epoch, 2005.526);
  EXPECT_DOUBLE_EQ(r.extra[2], 0.0088);
  ASSERT_TRUE(klib::read_net_record(ls[7], 2, r));
  EXPECT_EQ(r.ns, 'S');
  EXPECT_EQ(r.lat_d, 33);
}

// Cases on SITA with its rotation set to the identity, so that the local
// sigmas are the Cartesian ones.
struct NetCase {
  const char* what;
  std::function<void(kord::Run&)> change;
  const char* want;  // SITA's record; "" when it is not written
};

void isolate(kord::Run& r, int p, double var) {
  for (int j = 1; j <= kordtest::out_n_live; ++j)
    if (j != p) r.snrm.cov[klib::packed_index_sym(p, j)] = 0.0;
  r.snrm.cov[klib::packed_index(p, p)] = var;
}

// Positions of SITA uncorrelated with everything, sigmas 0.01, 0.01 and
// sqrt(var_z) m.
void isolate_positions(kord::Run& r, double var_z) {
  isolate(r, 1, 1e-4);
  isolate(r, 2, 1e-4);
  isolate(r, 3, var_z);
}

TEST(ModifiedNet, SigmaLimitsAndUnmovedEpochs) {
  const NetCase cases[] = {
      // sigma_u of exactly 20 m is still good: the final position at the X
      // epoch (no position-velocity correlation left, so nothing moves).
      {"sigma_u 20.0", [](kord::Run& r) { isolate_positions(r, 400.0); },
       " SITA                N39 57 40.088831 E254 48 41.692468   2056.82737"},
      // 20.001 m keeps the apriori position at the solution epoch and the
      // apriori height.
      {"sigma_u 20.001", [](kord::Run& r) { isolate_positions(r, 20.001 * 20.001); },
       " SITA                N39 57 40.088795 E254 48 41.692513   2056.81957"},
      // Every w_k 0 (velocities not estimated): the epoch is the X epoch, the
      // final position unmoved.
      {"every w 0", [](kord::Run& r) { for (int c = 4; c <= 6; ++c) r.live.site_slot(1, c) = 0; },
       " SITA                N39 57 40.088831 E254 48 41.692468   2056.82737"},
  };
  for (const auto& c : cases) {
    auto run = output_run();
    run->pjac.r[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.change(*run);
    const auto ls = net_lines(*run);
    ASSERT_GE(ls.size(), 6u) << c.what;
    EXPECT_EQ(ls[5].substr(0, std::string(c.want).size()), c.want) << c.what;
  }
  {
    auto run = output_run();
    run->pjac.r[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    isolate_positions(*run, 400.0);
    const auto ls = net_lines(*run);
    EXPECT_EQ(ls[5].substr(92), " 2006.010  0.0100  0.0100 20.0000");
  }
  {
    auto run = output_run();
    run->pjac.r[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    isolate_positions(*run, 20.001 * 20.001);
    EXPECT_EQ(net_lines(*run)[5].substr(92), " 2006.010  0.0100  0.0100 20.0010");
  }
}

// A good site whose up velocity sigma is 1.5 m/yr is written with its
// apriori local velocities; a site that is not good as well is left out.
TEST(ModifiedNet, UncertainVelocity) {
  auto run = output_run();
  run->pjac.r[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  isolate(*run, 6, 2.25);
  auto ls = net_lines(*run);
  EXPECT_EQ(ls[5].substr(68, 24), " -0.0100  0.0020  0.0010");
  isolate(*run, 3, 30.0 * 30.0);
  ls = net_lines(*run);
  ASSERT_EQ(ls.size(), 7u);
  EXPECT_EQ(ls[5].substr(0, 5), " SITB");
}

// Geocentric and topocentric runs write the header only.
TEST(ModifiedNet, GeocentricModeWritesHeaderOnly) {
  for (int mode : {3, 4}) {
    auto run = output_run();
    run->coord.comode = mode;
    EXPECT_EQ(net_lines(*run), header) << mode;
  }
}

}  // namespace
