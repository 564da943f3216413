// The modified network file: header, records of the hand-filled solution
// (moved epoch and sigmas against numpy, positions against CartConvert; see
// tests/kord/fixtures/output/expect.py), the limits on position and velocity
// sigmas, a read-back through the net-file reader, and whole runs on sites of
// constant velocity whose records must hold the true position at their epoch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kord/input/events.hpp"
#include "kord/input/getsit.hpp"
#include "kord/output/report.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/netfile.hpp"
#include "lib/qobs.hpp"
#include "tests/kord/output/output_fixture.hpp"
#include "tests/kord/run_builder.hpp"
#include "tests/support/capture.hpp"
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
  EXPECT_DOUBLE_EQ(r.epoch, 2008.016);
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
      // sigma_u of exactly 20 m is still good: the final position at the
      // solution epoch (no position-velocity correlation left, so nothing
      // moves).
      {"sigma_u 20.0", [](kord::Run& r) { isolate_positions(r, 400.0); },
       " SITA                N39 57 40.088831 E254 48 41.692468   2056.82737"},
      // 20.001 m keeps the apriori position, carried to the solution epoch
      // (its height too: 2056.81957 m at the reference epoch).
      {"sigma_u 20.001", [](kord::Run& r) { isolate_positions(r, 20.001 * 20.001); },
       " SITA                N39 57 40.088795 E254 48 41.692513   2056.82405"},
      // Every w_k 0 (velocities not estimated): the epoch is the solution
      // epoch, the final position unmoved.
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
    EXPECT_EQ(ls[5].substr(92), " 2008.500  0.0100  0.0100 20.0000");
  }
  {
    auto run = output_run();
    run->pjac.r[0] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    isolate_positions(*run, 20.001 * 20.001);
    EXPECT_EQ(net_lines(*run)[5].substr(92), " 2008.500  0.0100  0.0100 20.0010");
  }
}

// The fixture's records move back from the solution epoch 2008.5 to
// 2008.016 (SITA) and 2007.988 (SITB); an event of the site's own stops them
// 0.002 yr short of it, or holds them at the solution epoch.
TEST(ModifiedNet, NotMovedAcrossAnEvent) {
  struct EventCase {
    const char* what;
    std::function<void(kord::Run&)> change;
    std::size_t line;   // 5 SITA, 6 SITB
    const char* epoch;  // the epoch column
  };
  const auto quake = [](double t, int mode) {
    return [t, mode](kord::Run& r) {
      r.quake2.epoch[0] = t;
      r.quake2.mode[0] = mode;
    };
  };
  const auto decay = [](double t) { return [t](kord::Run& r) { r.posts2.epoch[0] = t; }; };
  const EventCase cases[] = {
      {"earthquake before the moved epoch", quake(2007.9, 3), 5, " 2008.016"},
      {"earthquake between", quake(2008.2, 3), 5, " 2008.202"},
      {"earthquake 0.001 yr before the solution epoch", quake(2008.499, 3), 5, " 2008.500"},
      {"earthquake 0.001 yr after the solution epoch", quake(2008.501, 3), 5, " 2008.500"},
      {"velocity carried with the earthquake's change",
       [](kord::Run& r) {
         r.quake2.epoch[0] = 2008.2;
         r.maps.vel_of(1) = 4;
       },
       5, " 2008.500"},
      {"decay begun before the moved epoch", decay(2007.0), 6, " 2008.500"},
      {"decay begun between", decay(2008.2), 6, " 2008.500"},
      {"decay beginning after the solution epoch", decay(2008.6), 6, " 2007.988"},
  };
  for (const auto& c : cases) {
    auto run = output_run();
    c.change(*run);
    const auto ls = net_lines(*run);
    ASSERT_EQ(ls.size(), 8u) << c.what;
    EXPECT_EQ(ls[c.line].substr(92, 9), c.epoch) << c.what;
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

// Whole runs on sites that move with constant velocities, observed without
// noise: every record's position must be the true position at the record's
// epoch, truth(t) = X0 + v (t - t0) (+ J from the earthquake on), and the
// chi-square stays near zero.
// AAAA is observed up to the solution epoch 2009.45; BBBB only by the
// sub-files up to the reference epoch 2005.0, CCCC by those up to 2005.29,
// so their position and velocity errors are least correlated about the
// middle of their data; DDDD is observed with sigmas of 1000 m, too loose to
// be determined, and is written at its apriori position (its apriori
// velocity being its truth). EEEE is held by the sub-file of 2007.5 alone,
// with an apriori velocity sigma of 1 m/yr: its velocity is not determined,
// and its record goes back (or forward) to the epoch of its data with the
// velocity the filter carried it with. FFFF and GGGG jump at the earthquake
// of 2007.0 (jumps estimated, known to 0.1 mm): a record stays on the
// solution epoch's side of it. HHHH moves with annual and semi-annual terms
// besides its velocity, its apriori amplitudes a few millimetres off: the
// position a net file holds moves with its velocity alone, so that the
// record holds HHHH's position without its terms, which the seasonal list
// adds again where a run takes the record as apriori. IIII is held by the
// sub-files up to 2005.29 and jumps at the earthquake after them: the
// filter carries it across the earthquake with its jump (estimated, known to
// 0.1 mm), and its record, which the forward filter cannot move back past
// the earthquake, holds the jump. JJJJ, held by the same sub-files, drifts
// by a linear decay from 2005.1 on (its rate known to 0.1 mm/yr): the
// forward filter carries the decay on to the solution epoch, where the
// record stays. A sub-file at the
// reference epoch is one like any other: what it shows is carried on to the
// next sub-files. The backward filter runs over the same sub-files from the
// last to the first.
struct TrueSite {
  const char* name;
  double lat, lon, h;          // at t0 (degrees, m)
  std::array<double, 3> v;     // true east, north, up velocity (m/yr)
  std::array<double, 3> d;     // apriori velocity minus the true one (m/yr)
  std::array<double, 3> dx;    // apriori position minus the true one at t0 (m)
  double first, last;          // first and last sub-file that hold the site
  double sigma;                // observation sigma (m)
  double vsig;                 // apriori velocity sigma (m/yr)
  std::array<double, 3> jump;  // east, north, up jump at the earthquake (m)
};

constexpr double quake_epoch = 2007.0;
constexpr double decay_epoch = 2005.1;  // a linear postseismic decay

struct Truth {
  std::array<double, 3> x0{}, v{}, jump{}, decay{};  // decay: m/yr from decay_epoch on
  std::array<double, 3> at(double t) const {
    const double j = t >= quake_epoch ? 1.0 : 0.0, d = std::max(t - decay_epoch, 0.0);
    return {x0[0] + v[0] * (t - 2005.0) + j * jump[0] + d * decay[0],
            x0[1] + v[1] * (t - 2005.0) + j * jump[1] + d * decay[1],
            x0[2] + v[2] * (t - 2005.0) + j * jump[2] + d * decay[2]};
  }
};

// A seasonal term of a site: east, north and up amplitude (m) and phase
// (degrees), the local displacement at t being a sin(f 2 pi (t - floor(t)) + phase),
// f 1 (annual) or 2 (semi-annual); the apriori amplitudes are `off` larger.
struct TrueTerm {
  std::size_t site;
  const char* kind;
  double f;
  std::array<double, 6> a_phase;
  std::array<double, 3> off;
};

TEST(ModifiedNet, EachPositionAtItsEpoch) {
  const std::array<double, 3> none{};
  const TrueSite sites[] = {
      {"AAAA_GPS", 40.25, 254.66, 1650.0, {-0.015, -0.008, 0.001}, {0.0, 0.0, 0.0}, {0.03, -0.02, 0.05}, 2004.1,
       2009.45, 0.001, 0.1, none},
      {"BBBB_GPS", 46.52, 7.44, 950.0, {0.021, 0.016, -0.003}, {0.012, -0.020, 0.006}, {0.02, 0.03, -0.01}, 2004.1,
       2005.0, 0.001, 0.1, none},
      {"CCCC_GPS", 34.08, 241.83, 120.0, {0.0, -0.005, 0.002}, {-0.030, 0.025, -0.004}, {-0.04, 0.01, 0.02}, 2004.1,
       2005.29, 0.001, 0.1, none},
      {"DDDD_GPS", -33.5, 151.2, 45.0, {0.020, 0.045, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2004.1, 2005.29, 1000.0,
       0.1, none},
      {"EEEE_GPS", 60.02, 10.76, 200.0, {0.012, 0.014, 0.003}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2007.5, 2007.5, 0.001,
       1.0, none},
      {"FFFF_GPS", 38.30, 141.50, 30.0, {-0.009, 0.011, -0.002}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2004.1, 2009.45,
       0.001, 0.1, {0.0134, -0.0078, 0.0035}},
      {"GGGG_GPS", 37.70, 140.90, 80.0, {-0.006, 0.013, 0.001}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2006.5, 2009.45,
       0.001, 0.1, {-0.0102, 0.0051, -0.0066}},
      {"HHHH_GPS", 52.38, 13.06, 150.0, {0.018, 0.012, -0.001}, {0.0, 0.0, 0.0}, {0.01, -0.02, 0.03}, 2004.1,
       2009.45, 0.001, 0.1, none},
      {"IIII_GPS", 36.10, 140.10, 60.0, {-0.004, 0.009, 0.002}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2004.1, 2005.29,
       0.001, 0.1, {0.0087, -0.0065, 0.0042}},
      {"JJJJ_GPS", 35.60, 139.70, 40.0, {-0.003, 0.008, 0.001}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 2004.1, 2005.29,
       0.001, 0.1, none},
  };
  // JJJJ's decay rate, east, north, up (m/yr).
  const std::size_t decaying = 9;
  const std::array<double, 3> decay_rate = {0.0021, -0.0017, 0.0012};
  const TrueTerm terms[] = {
      {7, "annual", 1.0, {0.006, 30.0, 0.004, 120.0, 0.010, -60.0}, {0.003, -0.002, 0.003}},
      {7, "semi", 2.0, {0.003, 45.0, 0.002, -135.0, 0.005, 150.0}, {-0.002, 0.002, 0.003}},
  };
  // The terms' displacement of site k at t (X, Y, Z).
  const auto seasonal_at = [&](std::size_t k, double t) {
    std::array<double, 3> x{};
    for (const auto& st : terms) {
      if (st.site != k) continue;
      const double w = st.f * 2.0 * std::numbers::pi * (t - std::floor(t));
      std::array<double, 3> loc{}, d{};
      for (std::size_t c = 0; c < 3; ++c) loc[c] = st.a_phase[2 * c] * std::sin(w + st.a_phase[2 * c + 1] * klib::deg2rad);
      klib::sph_ca(sites[k].lat * klib::deg2rad, sites[k].lon * klib::deg2rad, loc[0], loc[1], loc[2], d[0], d[1], d[2], 1);
      for (std::size_t c = 0; c < 3; ++c) x[c] += d[c];
    }
    return x;
  };
  // One sub-file at the reference epoch 2005.0.
  const double epochs[] = {2004.1, 2004.5, 2004.9, 2005.0, 2005.29, 2006.5, 2007.5, 2008.5, 2009.45};
  const klib::Datum g = klib::geotab("WGS84");
  struct Pass {
    const char* mode;
    const char* filtering;
    double solution;  // the solution epoch
  };
  for (const Pass pass : {Pass{"geod", "forward", 2009.45}, Pass{"sphe", "forward", 2009.45},
                          Pass{"geod", "backward", 2004.1}}) {
    const char* mode = pass.mode;
    SCOPED_TRACE(std::string(mode) + " " + pass.filtering);
    const bool sph = std::string(mode) == "sphe";
    testsupport::ProgramRun pr;
    pr.copy_in(testsupport::test_dir() / "../examples/kord/leap.tbl");
    // Truth and the apriori net file, in the coordinates of the mode.
    std::vector<Truth> truth;
    std::ostringstream net;
    net << "* apriori\n* Format:  V20\n";
    for (const auto& s : sites) {
      Truth t;
      double lat = s.lat * klib::deg2rad, lon = s.lon * klib::deg2rad, h = s.h, rnh = 0.0;
      klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, t.x0[0], t.x0[1], t.x0[2], 1, rnh);
      klib::sph_ca(lat, lon, s.v[0], s.v[1], s.v[2], t.v[0], t.v[1], t.v[2], 1);
      klib::sph_ca(lat, lon, s.jump[0], s.jump[1], s.jump[2], t.jump[0], t.jump[1], t.jump[2], 1);
      if (&s == &sites[decaying])
        klib::sph_ca(lat, lon, decay_rate[0], decay_rate[1], decay_rate[2], t.decay[0], t.decay[1], t.decay[2], 1);
      truth.push_back(t);
      std::array<double, 3> xa{t.x0[0] + s.dx[0], t.x0[1] + s.dx[1], t.x0[2] + s.dx[2]};
      double alat = 0.0, alon = 0.0, ah = 0.0;
      if (sph)
        klib::sphxyz(alat, alon, ah, xa[0], xa[1], xa[2], 2);
      else
        klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, alat, alon, ah, xa[0], xa[1], xa[2], 2, rnh);
      klib::NetRecord r;
      r.name = s.name;
      klib::set_net_position(r, alat * klib::rad2deg, alon * klib::rad2deg);
      r.height = ah;
      r.vel = {s.v[0] + s.d[0], s.v[1] + s.d[1], s.v[2] + s.d[2]};
      r.epoch = 2005.0;
      klib::write_net_record(net, r, 2);
    }
    pr.write_file("sites.net", net.str());
    // Sub-files of type 33, the true positions at their epochs.
    std::string lst = std::to_string(std::size(sites)) + "\n";
    for (const auto& s : sites) lst += std::string(s.name) + "\n";
    lst += std::to_string(std::size(epochs)) + "\n";
    for (std::size_t f = 0; f < std::size(epochs); ++f) {
      const double t = epochs[f];
      std::vector<std::size_t> held;
      for (std::size_t k = 0; k < std::size(sites); ++k)
        if (t >= sites[k].first - 1e-9 && t <= sites[k].last + 1e-9) held.push_back(k);
      std::ostringstream os;
      klib::write_qobs_epoch(os, t);
      klib::write_qobs_count_line(os, static_cast<int>(held.size()), 0);
      for (std::size_t k : held) os << " " << sites[k].name << "\n";
      klib::write_qobs_type_line(os, 33, static_cast<int>(held.size()), 0);
      for (std::size_t k : held) {
        const auto sea = seasonal_at(k, t);
        const auto lin = truth[k].at(t);
        for (std::size_t c = 0; c < 3; ++c) {
          const double x = lin[c] + sea[c];
          char buf[40];
          std::snprintf(buf, sizeof buf, " %.16E", x);
          os << buf;
        }
        os << "  " << sites[k].name << "\n";
      }
      const int n = 3 * static_cast<int>(held.size());
      std::vector<double> packed;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) {
          const double sg = sites[held[static_cast<std::size_t>(j / 3)]].sigma;
          packed.push_back(i == j ? sg * sg : 0.0);
        }
      klib::write_qobs_cov(os, 33, n, packed);
      const std::string name = "s" + std::to_string(f + 1) + ".qob";
      pr.write_file(name, os.str());
      lst += name + "\n";
    }
    pr.write_file("sites.lst", lst);
    // The jumps are estimated (mode 3) from their true values, with sigmas
    // of 0.1 mm.
    std::string quakes;
    int n_jumps = 0;
    for (const auto& s : sites) {
      if (s.jump == none) continue;
      ++n_jumps;
      char buf[120];
      std::snprintf(buf, sizeof buf, "%s 0.0001 0.0001 0.0001 %.4f %.4f %.4f 3\n", s.name, s.jump[0], s.jump[1],
                    s.jump[2]);
      quakes += buf;
    }
    pr.write_file("quake.lst", "1\n2007.0 " + std::to_string(n_jumps) + " q1\n" + quakes);
    // The seasonal list: apriori amplitudes and phases, with sigmas of 5 cm
    // and 20 degrees.
    std::string seasons = std::to_string(std::size(terms)) + "\n";
    for (const auto& st : terms) {
      char buf[200];
      const auto& v = st.a_phase;
      std::snprintf(buf, sizeof buf, "%s %s\n%.4f %.1f %.4f %.1f %.4f %.1f\n0.05 20 0.05 20 0.05 20\n",
                    sites[st.site].name, st.kind, v[0] + st.off[0], v[1], v[2] + st.off[1], v[3], v[4] + st.off[2], v[5]);
      seasons += buf;
    }
    pr.write_file("seasonal.lst", seasons);
    {
      char buf[160];
      std::snprintf(buf, sizeof buf, "1\n%.1f 1 pa v 1.0\n%s 0.0001 0.0001 0.0001 %.4f %.4f %.4f\n", decay_epoch,
                    sites[decaying].name, decay_rate[0], decay_rate[1], decay_rate[2]);
      pr.write_file("post.lst", buf);
    }
    pr.write_file("kord.drv", std::string(" priori: sites.net\n in_list: sites.lst\n co_seis: quake.lst\n seasonal: seasonal.lst\n"
                                          " post_seis: post.lst\n"
                                          " output: kord.out\n"
                                          " modif: kord.net\n leap: leap.tbl\n frame: ITRF08\n rtime: 2005.0 ") +
                                  mode +
                                  "\n soluti: global\n filtering: " + pass.filtering + "\nexit\napriori section end:\n"
                                  " apr_frame: xyz\n apr_value: all 1 1 1 0.1 0.1 0.1\n"
                                  " apr_value: DDDD_GPS 1000 1000 1000 0.1 0.1 0.1\n"
                                  " apr_value: EEEE_GPS 1 1 1 1 1 1\nexit\n");
    const auto res = pr.run("kord", {"kord.drv"});
    ASSERT_EQ(res.status, 0) << res.out;
    std::vector<std::string> recs;
    for (const auto& l : testsupport::lines_of(pr.read_file("kord.net")))
      if (klib::is_net_record_line(l)) recs.push_back(l);
    ASSERT_EQ(recs.size(), std::size(sites));
    for (std::size_t k = 0; k < std::size(sites); ++k) {
      SCOPED_TRACE(sites[k].name);
      klib::NetRecord r;
      ASSERT_TRUE(klib::read_net_record(recs[k], 2, r));
      double lat = klib::net_latitude(r) * klib::deg2rad, lon = klib::net_east_longitude(r) * klib::deg2rad,
             h = r.height, rnh = 0.0;
      std::array<double, 3> x{};
      if (sph)
        klib::sphxyz(lat, lon, h, x[0], x[1], x[2], 1);
      else
        klib::geoxyz(g.semi, g.finv, g.dx, g.dy, g.dz, lat, lon, h, x[0], x[1], x[2], 1, rnh);
      // AAAA, CCCC, EEEE, FFFF, GGGG and IIII are determined to well below a
      // millimetre; DDDD's apriori position and velocity are its true ones.
      const std::array<double, 3> want = truth[k].at(r.epoch);
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(x[c], want[c], 1e-3) << c;
    }
    // Read back as the apriori file of a run with the same earthquake list
    // and reference epoch, the records give every site its true position at
    // 2005.0: the reader moves a record across the earthquake only when it
    // lies between the record's epoch and the reference epoch.
    {
      std::vector<std::string> names;
      for (const auto& s : sites) names.push_back(s.name);
      auto back = kordtest::make_run(names, 2005.0);
      back->coord.comode = sph ? 1 : 2;
      std::istringstream net_in(pr.read_file("kord.net")), quake_in(pr.read_file("quake.lst"));
      testsupport::CoutCapture quiet;
      kord::getpri(kord::site_tables(*back), net_in, "kord.net");
      kord::get_quake_list(*back, quake_in, "quake.lst");
      kord::align_rtim(*back);
      // A reader of net files knows no decays: JJJJ's record holds its
      // decay at the record's epoch.
      for (std::size_t k = 0; k < std::size(sites); ++k) {
        if (k == decaying) continue;
        const std::array<double, 3> want = truth[k].at(2005.0);
        EXPECT_NEAR(back->sited.x[k], want[0], 1e-3) << sites[k].name << " read back";
        EXPECT_NEAR(back->sited.y[k], want[1], 1e-3) << sites[k].name << " read back";
        EXPECT_NEAR(back->sited.z[k], want[2], 1e-3) << sites[k].name << " read back";
      }
    }
    // BBBB and CCCC are written inside the spans of their data; AAAA, held
    // to the end, inside its own; DDDD at the solution epoch; EEEE at the
    // epoch of its one sub-file, with that sub-file's sigmas. FFFF's data
    // are least correlated with its velocity before the earthquake, GGGG's
    // after it: the forward filter, whose solution epoch follows it, writes
    // FFFF just after it, the backward one GGGG just before it.
    std::vector<klib::NetRecord> r(std::size(sites));
    for (std::size_t k = 0; k < std::size(sites); ++k) ASSERT_TRUE(klib::read_net_record(recs[k], 2, r[k]));
    const bool forward = std::string(pass.filtering) == "forward";
    EXPECT_GT(r[0].epoch, 2004.0);
    EXPECT_LT(r[0].epoch, 2009.45);
    EXPECT_GT(r[1].epoch, 2004.0);
    EXPECT_LT(r[1].epoch, 2005.0);
    EXPECT_GT(r[2].epoch, 2004.0);
    EXPECT_LT(r[2].epoch, 2005.29);
    EXPECT_DOUBLE_EQ(r[3].epoch, pass.solution);
    EXPECT_DOUBLE_EQ(r[4].epoch, 2007.5);
    for (double sg : r[4].extra) EXPECT_NEAR(sg, 0.001, 0.0001);
    if (forward) {
      EXPECT_DOUBLE_EQ(r[5].epoch, quake_epoch + 0.002);
      EXPECT_GT(r[6].epoch, quake_epoch);
      EXPECT_DOUBLE_EQ(r[8].epoch, quake_epoch + 0.002);
      EXPECT_DOUBLE_EQ(r[9].epoch, pass.solution);
    } else {
      EXPECT_LT(r[5].epoch, quake_epoch);
      EXPECT_DOUBLE_EQ(r[6].epoch, quake_epoch - 0.002);
      EXPECT_LT(r[8].epoch, 2005.29);
      EXPECT_LT(r[9].epoch, decay_epoch);
    }
    // Without noise the chi-square is the misfit of the apriori values the
    // data overrule: BBBB's and CCCC's apriori velocities, off by |d| =
    // 2.41 and 3.93 cm/yr against sigmas of 0.1 m/yr, give 0.058 + 0.154,
    // the apriori positions, off by a few cm against 1 m, 0.007 more, and
    // HHHH's apriori seasonal amplitudes, off by 2 or 3 mm against 5 cm (the
    // variance of each cosine and sine term by its amplitude's and phase's
    // sigmas), 0.031 more.
    const std::string report = pr.read_file("kord.out");
    const auto at = report.find("Chi-squares:");
    ASSERT_NE(std::string::npos, at);
    const double chi = std::stod(report.substr(at + 12, 40));
    EXPECT_NEAR(chi, 0.250, 0.005);
  }
}

}  // namespace
