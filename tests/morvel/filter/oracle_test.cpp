// The forward filter of a whole job against an independent batch
// least-squares solution of the same data (tests/morvel/fixtures/oracle,
// made by make_oracle.py with numpy; this test only reads its values).
//
// The job: eight sites with x, y, z positions and velocities, one of them
// first seen in the third file (its prior is the a-priori model at that
// epoch), a jump crossed by a step, a periodic pair of the up component, three
// sets of translations (two groups and a window that opens after the start),
// seven type-33 files at six epochs (two at one epoch, one compressed, one
// with weight factor 2), no process noise. The state and covariance at the
// last epoch and the chi-square sum must equal the batch solution's, in both
// forms of the update.
//
// Beside it a table of small noise-free jobs, one for each term of a site
// (velocity, jump, periodic, exponential and logarithmic decay), listed in
// the x, y, z or the e, n, u frame on a site whose positions are in either,
// where the batch solution is the truth the observations were made from
// (below).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/datum.hpp"
#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/forward.hpp"
#include "morvel/filter/initial.hpp"
#include "morvel/input/sites.hpp"
#include "tests/support/program_run.hpp"

namespace {

const std::filesystem::path& fixture_dir() {
  static const std::filesystem::path dir = testsupport::test_dir() / "morvel/fixtures/oracle";
  return dir;
}

// Category of a parameter type as the ordered list counts them.
int category_of(int ty) {
  if (ty <= 12) return morvel::cat::site;
  if (ty <= 26) return morvel::cat::network;
  if (ty <= 32) return morvel::cat::jump;
  if (ty <= 44) return morvel::cat::periodic;
  if (ty <= 50) return morvel::cat::expo;
  return morvel::cat::loga;
}

// A job: reference epoch, sites, listed parameters (in listed order) and
// files.
struct JobSite {
  std::string name;
  double v[18];  // X, Y, Z, velocity X, Y, Z, longitude, latitude, height, rotation by rows
};
struct JobParam {
  std::string name;
  int type = 0;
  double t1 = 0, t2 = 0, apr = 0, sig = 0;
  int group = 0;
};
struct JobFile {
  std::string path;
  int type = 33, code = 0, group = 0;
  double weight = 1.0, epoch = 0.0;
};
struct Job {
  double ref = 0.0;
  std::vector<JobSite> sites;
  std::vector<JobParam> params;
  std::vector<JobFile> files;
};

// The job of job.txt.
void read_job_text(Job& job) {
  std::ifstream in(fixture_dir() / "job.txt");
  ASSERT_TRUE(in) << "job.txt";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "ref") {
      ls >> job.ref;
    } else if (kind == "site") {
      JobSite s;
      ls >> s.name;
      for (double& v : s.v) ls >> v;
      job.sites.push_back(s);
    } else if (kind == "param") {
      JobParam p;
      ls >> p.name >> p.type >> p.t1 >> p.t2 >> p.apr >> p.sig >> p.group;
      job.params.push_back(p);
    } else if (kind == "file") {
      JobFile f;
      std::string name;
      ls >> name >> f.type >> f.code >> f.group >> f.weight >> f.epoch;
      f.path = (fixture_dir() / name).string();
      job.files.push_back(f);
    }
    ASSERT_FALSE(ls.fail()) << line;
  }
}

// The job in the tables of a run: every listed parameter active.
void load_job(morvel::Run& run, const Job& job) {
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  run.gtable = klib::geotab("WGS84");
  run.clibrary.c[5] = run.gtable.e2();
  run.scode(1) = job.ref;
  morvel::Banks& b = run.banks;
  for (const JobParam& p : job.params) {
    b.params.name.push_back(klib::pad(p.name, 16));
    b.params.type.push_back(p.type);
    b.params.status.push_back(1);
    b.params.group.push_back(p.group);
    b.params.t1.push_back(p.t1);
    b.params.t2.push_back(p.t2);
    b.params.apr.push_back(p.apr);
    b.params.sig.push_back(p.sig);
    for (auto* v : {&b.params.pert, &b.params.pert_t0, &b.params.pert_t1}) v->push_back(0.0);
    b.params.pert_mode.push_back(0);
  }
  for (const JobFile& f : job.files) {
    b.qob.name.push_back(f.path);
    b.qob.type.push_back(f.type);
    b.qob.code.push_back(f.code);
    b.qob.group.push_back(f.group);
    b.qob.extra.push_back(0);
    b.qob.weight.push_back(f.weight);
    b.qob.epoch.push_back(f.epoch);
  }
  morvel::Sites& s = b.sites;
  const int ns = static_cast<int>(job.sites.size());
  s.room = ns + morvel::site_room_extra;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * static_cast<std::size_t>(s.room), 0.0);
  for (int k = 1; k <= ns; ++k) {
    const JobSite& l = job.sites[static_cast<std::size_t>(k - 1)];
    s.name.push_back(klib::pad(l.name, 8));
    for (int m = 1; m <= 3; ++m) {
      morvel::site_value(s.xyz, s.room, m, k) = l.v[m - 1];
      morvel::site_value(s.vel_xyz, s.room, m, k) = l.v[m + 2];
      morvel::site_value(s.geo, s.room, m, k) = l.v[m + 5];
    }
    morvel::site_value(s.epochs, s.room, 1, k) = run.scode(1);
    morvel::site_value(s.epochs, s.room, 2, k) = 1900.0;
    morvel::site_value(s.epochs, s.room, 3, k) = 2500.0;
    for (int e = 0; e < 9; ++e) s.jac.push_back(l.v[9 + e]);
    // The east, north and up velocity: the X, Y, Z one turned by the
    // transposed rotation.
    for (int m = 1; m <= 3; ++m)
      for (int i = 1; i <= 3; ++i)
        morvel::site_value(s.vel_enu, s.room, m, k) += l.v[9 + 3 * (i - 1) + (m - 1)] * l.v[i + 2];
  }
  const int np = static_cast<int>(b.params.name.size());
  for (int p = 1; p <= np; ++p) {
    const int c = category_of(klib::at1(b.params.type, p));
    if (run.categ(c)++ == 0) run.categ_s(c) = p;
  }
  run.glbp(morvel::gp::sites) = ns;
  run.glbp(morvel::gp::room) = s.room;
  run.glbp(morvel::gp::params) = np;
  run.glbp(morvel::gp::active) = np;
  run.glbp(morvel::gp::files) = b.qob.size();
  morvel::Active& a = b.active;
  for (int p = 1; p <= np; ++p) {
    a.param.push_back(p);
    a.index.push_back(p);
  }
  a.touched.assign(static_cast<std::size_t>(np), 0);
  a.perturbed.assign(static_cast<std::size_t>(np), 0);
  a.x.assign(static_cast<std::size_t>(np), 0.0);
  a.cov.assign(static_cast<std::size_t>(np) * (np + 1) / 2, 0.0);
}

struct Expected {
  double chi = 0.0;
  std::vector<double> large, small;  // state: exact large part, small part
  std::vector<double> cov;           // packed
};

Expected read_expected() {
  Expected e;
  std::ifstream in(fixture_dir() / "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "chi") {
      ls >> e.chi;
    } else if (kind == "x") {
      int k = 0;
      double large = 0, small = 0;
      ls >> k >> large >> small;
      e.large.push_back(large);
      e.small.push_back(small);
    } else if (kind == "p") {
      int i = 0, j = 0;
      double v = 0;
      ls >> i >> j >> v;
      e.cov.push_back(v);
    }
  }
  return e;
}

// A fresh working directory for the run (an expanded copy goes there),
// given back and removed at the end.
class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    std::string leaf = "morvel-oracle-";
    leaf += std::to_string(::getpid());
    dir_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool empty() const { return std::filesystem::is_empty(dir_); }

 private:
  std::filesystem::path old_, dir_;
};

struct UpdateForm {
  const char* name;
  long long no_gain_above;  // 0: every update without the gain matrix
};

class ForwardOracle : public ::testing::TestWithParam<UpdateForm> {};

TEST_P(ForwardOracle, StateCovarianceAndChiSquareMatchTheBatchSolution) {
  auto run_ptr = std::make_unique<morvel::Run>();
  morvel::Run& run = *run_ptr;
  Job job;
  read_job_text(job);
  if (HasFatalFailure()) return;
  load_job(run, job);
  const Expected e = read_expected();
  const int np = run.glbp(morvel::gp::active);
  ASSERT_EQ(static_cast<int>(e.small.size()), np);
  ASSERT_EQ(e.cov.size(), run.banks.active.cov.size());

  const ScratchDir scratch;
  std::ostringstream out;
  double t = 0.0;
  morvel::ForwardOptions opt;
  opt.no_gain_above = GetParam().no_gain_above;
  try {
    const morvel::InitialTables it = morvel::initial_tables(run);
    double chi = 0.0;
    morvel::initn(it, chi);
    morvel::load_ini_st(it, klib::at1(run.banks.qob.epoch, 1));
    t = morvel::forward_filt(run, 1, run.banks.qob.size(), out, {}, opt);
  } catch (const klib::Stop& s) {
    FAIL() << s.message << "\n" << out.str();
  }
  EXPECT_TRUE(scratch.empty()) << "an expanded copy was left behind";
  EXPECT_NEAR(t, 2007.2, 1e-9);
  EXPECT_EQ(run.categ(morvel::cat::effective), 3 * (7 + 6 + 7 + 5 + 8 + 6 + 8));

  // Rounding floor: positions are 4e6 m coordinates, rounded to about 5e-10
  // m at each update and propagation; the residuals against them, and all
  // that is estimated from the residuals, carry about 1e-9 m (observed: 1.4e-9
  // m on positions, 1e-9 on rates, jumps and translations, 1.2e-8 relative on
  // the chi-square, in either form). Positions are compared on the part beyond
  // their exact large value. The covariance involves no such magnitudes
  // (observed: 3e-13 of the scale of its row and column).
  constexpr double floor = 5e-9;  // m, m/yr
  const morvel::Active& a = run.banks.active;
  for (int k = 0; k < np; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    EXPECT_NEAR(a.x[uk] - e.large[uk], e.small[uk], 1e-8 * std::abs(e.small[uk]) + floor)
        << klib::at1(run.banks.params.name, k + 1);
  }
  for (int j = 1; j <= np; ++j)
    for (int i = 1; i <= j; ++i) {
      const std::size_t ij = static_cast<std::size_t>(j) * (j - 1) / 2 + static_cast<std::size_t>(i) - 1;
      const std::size_t ii = static_cast<std::size_t>(i) * (i + 1) / 2 - 1, jj = static_cast<std::size_t>(j) * (j + 1) / 2 - 1;
      const double scale = std::sqrt(e.cov[ii] * e.cov[jj]);
      EXPECT_NEAR(a.cov[ij], e.cov[ij], 1e-10 * scale) << i << " " << j;
    }
  // chi-square: 2 sqrt(chi) 1e-9 m / 3 mm (the smallest sigma) ~ 6e-6, 7e-8
  // relative at most.
  EXPECT_NEAR(run.srms.chi2, e.chi, 7e-8 * e.chi);

  // One chi-square line and one sub-file line per file; the jump and the
  // periodic pair need no message.
  const std::string text = out.str();
  std::size_t lines = 0;
  for (std::size_t p = text.find(" d(chi) and sum(chi) = "); p != std::string::npos;
       p = text.find(" d(chi) and sum(chi) = ", p + 1))
    ++lines;
  EXPECT_EQ(lines, 7u) << text;
}

INSTANTIATE_TEST_SUITE_P(BothUpdateForms, ForwardOracle,
                         ::testing::Values(UpdateForm{"with_gain", 20'252'249}, UpdateForm{"without_gain", 0}),
                         [](const ::testing::TestParamInfo<UpdateForm>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ the terms of a site
//
// Noise-free jobs of two sites, ALBA in every file and BRAN carrying one
// term beside its velocity, over nine type-33 files 0.4 year apart: an event
// (jump epoch, decay start) between two files, BRAN missing from some files
// (the two around the event and the list's last), the list forward in time
// or from the latest epoch back. The term is listed in the x, y, z or the
// e, n, u frame, and BRAN's positions and velocities are estimated as x, y, z
// or as e, n, u, so that every term meets a position of either frame. The
// observations are the true positions, so the filter must end at the truth,
// the chi-square near 0.

constexpr double term_ref = 2004.0;     // reference epoch of the job
constexpr double term_event = 2005.0;   // jump epoch, decay start
constexpr int term_files = 9;           // at 2004.1, 2004.5, ... 2007.3
constexpr double obs_sigma = 0.001;     // m, each component
constexpr double pos_sigma = 10.0;      // apriori sigmas: positions and terms (m),
constexpr double vel_sigma = 1.0;       // velocities (m/yr)
constexpr double wgs_a = 6378137.0, wgs_e2 = 2.0 / 298.257223563 - 1.0 / (298.257223563 * 298.257223563);

double file_epoch(int k) { return 2004.1 + 0.4 * k; }  // k = 0 .. term_files - 1

enum class Term { velocity, jump, periodic, expo, loga };
enum class Frame { xyz, enu };

struct TermCase {
  const char* name;
  Term term;
  Frame term_frame;   // the frame BRAN's term is listed in
  Frame site_frame;   // the frame of BRAN's position and velocity parameters
  bool gap;           // BRAN not in the files at 2004.9 and 2005.3, nor in the list's last file
  bool latest_first;  // the list runs from 2007.3 back to 2004.1
  double bran_lat = 35.70;  // BRAN's latitude (degrees)
};

struct TermSite {
  const char* name;
  double lat, lon, h;                      // degrees, m
  std::array<double, 3> vel;               // apriori velocity east, north, up (m/yr)
  std::array<double, 3> dpos, dvel;        // truth minus apriori (east, north, up)
};
const TermSite term_sites[] = {
    {"ALBA_GPS", 34.10, -117.30, 410.0, {-0.0301, 0.0224, 0.0012}, {0.012, -0.008, 0.021}, {0.0021, -0.0013, 0.0030}},
    {"BRAN_GPS", 35.70, -118.90, 820.0, {-0.0187, 0.0150, -0.0021}, {-0.015, 0.011, 0.034}, {-0.0017, 0.0024, -0.0041}},
};

// The true terms of BRAN, components in the frame they are listed in (the
// same numbers for either frame).
constexpr std::array<double, 3> jump_true = {0.0213, -0.0174, 0.0089};  // m, at term_event
constexpr double expo_tau = 0.5;                                         // years
constexpr std::array<double, 3> expo_true = {0.0120, -0.0085, 0.0150};  // m
constexpr double loga_tau = 0.3;
constexpr std::array<double, 3> loga_true = {-0.0090, 0.0140, 0.0060};
// Periodic terms A sin(2 pi (t - t_ref) 365.25 / P + phase), P in days:
// the up term of the e, n, u frame; each component of the x, y, z frame.
constexpr double peri_days = 365.25, peri_apr_amp = 0.004, peri_apr_phase = 30.0;  // apriori 4 mm, 30 degrees
struct PeriodicComp {
  int comp;  // 1-3 within the frame
  double amp, phase;  // m, degrees
};
const PeriodicComp peri_enu[] = {{3, 0.0062, 47.0}};
const PeriodicComp peri_xyz[] = {{1, 0.0062, 47.0}, {2, 0.0041, 120.0}, {3, 0.0053, -35.0}};
std::span<const PeriodicComp> periodic_comps(Frame f) {
  return f == Frame::enu ? std::span<const PeriodicComp>(peri_enu) : std::span<const PeriodicComp>(peri_xyz);
}

// WGS84 geodetic position and the rotation d(X, Y, Z)/d(east, north, up),
// rows X, Y, Z.
std::array<double, 3> geodetic_xyz(double lat, double lon, double h) {
  const double n = wgs_a / std::sqrt(1 - wgs_e2 * std::sin(lat) * std::sin(lat));
  return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
          (n * (1 - wgs_e2) + h) * std::sin(lat)};
}
std::array<double, 9> enu_rotation(double lat, double lon) {
  const double sl = std::sin(lon), cl = std::cos(lon), sp = std::sin(lat), cp = std::cos(lat);
  return {-sl, -sp * cl, cp * cl, cl, -sp * sl, cp * sl, 0.0, cp, sp};
}
std::array<double, 3> rotate(const std::array<double, 9>& r, const std::array<double, 3>& enu) {
  return {r[0] * enu[0] + r[1] * enu[1] + r[2] * enu[2], r[3] * enu[0] + r[4] * enu[1] + r[5] * enu[2],
          r[6] * enu[0] + r[7] * enu[1] + r[8] * enu[2]};
}
std::array<double, 3> rotate_back(const std::array<double, 9>& r, const std::array<double, 3>& xyz) {
  return {r[0] * xyz[0] + r[3] * xyz[1] + r[6] * xyz[2], r[1] * xyz[0] + r[4] * xyz[1] + r[7] * xyz[2],
          r[2] * xyz[0] + r[5] * xyz[1] + r[8] * xyz[2]};
}

// A site's apriori and true model. With X, Y, Z positions the site moves on
// a straight line in X, Y, Z; with east, north, up positions its longitude,
// latitude and height move linearly, east and north metres taken as arcs of
// the parallel, radius (N + h) cos(latitude), and of the meridian, radius
// M + h (N and M the prime-vertical and the meridian radius, h the height,
// at the apriori position): the same motion to first order.
struct SiteModel {
  double lat = 0, lon = 0, h = 0, n = 0, m = 0;  // apriori geodetic position, N + h, M + h
  std::array<double, 9> r{};
  std::array<double, 3> apr{}, apr_vel{}, pos0{}, vel{};  // X, Y, Z: apriori and true position at term_ref, velocities
  std::array<double, 3> geo0{}, vel_enu{};  // e, n, u sites: true longitude, latitude, height at term_ref; velocity
};
SiteModel site_model(const TermSite& s) {
  SiteModel m;
  m.lat = s.lat * std::numbers::pi / 180.0;
  m.lon = s.lon * std::numbers::pi / 180.0;
  m.h = s.h;
  const double w = 1 - wgs_e2 * std::sin(m.lat) * std::sin(m.lat);
  m.n = wgs_a / std::sqrt(w) + s.h;
  m.m = wgs_a * (1 - wgs_e2) / (w * std::sqrt(w)) + s.h;
  m.r = enu_rotation(m.lat, m.lon);
  m.apr = geodetic_xyz(m.lat, m.lon, s.h);
  m.apr_vel = rotate(m.r, s.vel);
  const std::array<double, 3> dp = rotate(m.r, s.dpos), dv = rotate(m.r, s.dvel);
  for (std::size_t i = 0; i < 3; ++i) {
    m.pos0[i] = m.apr[i] + dp[i];
    m.vel[i] = m.apr_vel[i] + dv[i];
    m.vel_enu[i] = s.vel[i] + s.dvel[i];
  }
  m.geo0 = {m.lon + s.dpos[0] / (m.n * std::cos(m.lat)), m.lat + s.dpos[1] / m.m, m.h + s.dpos[2]};
  return m;
}

// BRAN's term at t, in the frame it is listed in.
std::array<double, 3> term_value(const TermCase& c, double t) {
  const double since = t - term_event;
  std::array<double, 3> d{};
  switch (c.term) {
    case Term::velocity: break;
    case Term::jump:
      if (since >= 0) d = jump_true;
      break;
    case Term::periodic:
      for (const PeriodicComp& p : periodic_comps(c.term_frame)) {
        const double w = 2 * std::numbers::pi * 365.25 / peri_days * (t - term_ref);
        d[static_cast<std::size_t>(p.comp - 1)] = p.amp * std::sin(w + p.phase * std::numbers::pi / 180.0);
      }
      break;
    case Term::expo:
      if (since > 0)
        for (std::size_t i = 0; i < 3; ++i) d[i] = expo_true[i] * (1 - std::exp(-since / expo_tau));
      break;
    case Term::loga:
      if (since > 0)
        for (std::size_t i = 0; i < 3; ++i) d[i] = loga_true[i] * std::log(1 + since / loga_tau);
      break;
  }
  return d;
}

// Where a site is at t: X, Y, Z, and for BRAN with e, n, u positions the
// longitude, latitude and height its state holds.
struct TruePosition {
  std::array<double, 3> xyz{}, geo{};
};
TruePosition true_position(const SiteModel& m, bool bran, const TermCase& c, double t) {
  TruePosition p;
  const std::array<double, 3> d = bran ? term_value(c, t) : std::array<double, 3>{};
  if (bran && c.site_frame == Frame::enu) {
    const std::array<double, 3> loc = c.term_frame == Frame::enu ? d : rotate_back(m.r, d);
    const double dt = t - term_ref;
    p.geo = {m.geo0[0] + (m.vel_enu[0] * dt + loc[0]) / (m.n * std::cos(m.lat)),
             m.geo0[1] + (m.vel_enu[1] * dt + loc[1]) / m.m, m.geo0[2] + m.vel_enu[2] * dt + loc[2]};
    p.xyz = geodetic_xyz(p.geo[1], p.geo[0], p.geo[2]);
    return p;
  }
  const std::array<double, 3> dx = c.term_frame == Frame::enu ? rotate(m.r, d) : d;
  for (std::size_t i = 0; i < 3; ++i) p.xyz[i] = m.pos0[i] + m.vel[i] * (t - term_ref) + dx[i];
  return p;
}

// The job of a case, its files written in the working directory; want: the
// true value of each listed parameter at the epoch of the list's last file,
// t_end.
void term_job(const TermCase& c, Job& job, std::vector<double>& want, double& t_end) {
  job.ref = term_ref;
  std::vector<SiteModel> models;
  std::array<TermSite, 2> sites = {term_sites[0], term_sites[1]};
  sites[1].lat = c.bran_lat;
  for (const TermSite& s : sites) {
    const SiteModel m = site_model(s);
    models.push_back(m);
    JobSite js;
    js.name = s.name;
    for (int i = 0; i < 3; ++i) {
      js.v[i] = m.apr[static_cast<std::size_t>(i)];
      js.v[3 + i] = m.apr_vel[static_cast<std::size_t>(i)];
    }
    js.v[6] = m.lon;
    js.v[7] = m.lat;
    js.v[8] = s.h;
    for (int e = 0; e < 9; ++e) js.v[9 + e] = m.r[static_cast<std::size_t>(e)];
    job.sites.push_back(js);
  }
  std::vector<int> order(term_files);
  for (int k = 0; k < term_files; ++k) order[static_cast<std::size_t>(k)] = c.latest_first ? term_files - 1 - k : k;
  t_end = file_epoch(order.back());

  const auto param = [&](const std::string& name, int type, double t1, double t2, double apr, double sig, double v) {
    job.params.push_back({name, type, t1, t2, apr, sig, 0});
    want.push_back(v);
  };
  for (std::size_t s = 0; s < models.size(); ++s) {
    const SiteModel& m = models[s];
    const bool bran = s == 1;
    const TruePosition end = true_position(m, bran, c, t_end);
    const std::string site = term_sites[s].name;
    if (bran && c.site_frame == Frame::enu) {
      // Longitude and latitude in radians (the state holds them times a).
      const std::array<double, 3> apr = {m.lon, m.lat, m.h};
      const std::array<double, 3> fin = {wgs_a * end.geo[0], wgs_a * end.geo[1], end.geo[2]};
      for (std::size_t i = 0; i < 3; ++i)
        param(site + "_coor__" + "enu"[i], 4 + static_cast<int>(i), 1990.0, 2100.0, apr[i], pos_sigma, fin[i]);
      for (std::size_t i = 0; i < 3; ++i)
        param(site + "_velo__" + "enu"[i], 10 + static_cast<int>(i), 1990.0, 2100.0, term_sites[s].vel[i], vel_sigma,
              m.vel_enu[i]);
      continue;
    }
    for (int i = 0; i < 3; ++i)
      param(site + "_coor__" + "xyz"[i], 1 + i, 1990.0, 2100.0, m.apr[static_cast<std::size_t>(i)], pos_sigma,
            end.xyz[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 3; ++i)
      param(site + "_velo__" + "xyz"[i], 7 + i, 1990.0, 2100.0, m.apr_vel[static_cast<std::size_t>(i)], vel_sigma,
            m.vel[static_cast<std::size_t>(i)]);
  }
  // A triple of types first .. first + 2 (x, y, z), or + 3 (e, n, u).
  const bool local = c.term_frame == Frame::enu;
  const char* comps = local ? "enu" : "xyz";
  const auto triple = [&](const char* kind, int first, double t2, const std::array<double, 3>& v) {
    for (int i = 0; i < 3; ++i)
      param(std::string("BRAN_GPS_") + kind + "__" + comps[i], first + (local ? 3 : 0) + i, term_event, t2, 0.0,
            pos_sigma, v[static_cast<std::size_t>(i)]);
  };
  switch (c.term) {
    case Term::velocity: break;
    case Term::jump: triple("jump", 27, 2100.0, jump_true); break;
    case Term::periodic: {
      // The amplitudes, then their phases; the state holds A cos(phase) and
      // A sin(phase).
      const int amp_type = local ? 36 : 33;
      for (const PeriodicComp& p : periodic_comps(c.term_frame))
        param(std::string("BRAN_GPS_a1yr__") + comps[p.comp - 1], amp_type + p.comp - 1, term_ref, peri_days,
              peri_apr_amp, pos_sigma, p.amp * std::cos(p.phase * std::numbers::pi / 180.0));
      for (const PeriodicComp& p : periodic_comps(c.term_frame))
        param(std::string("BRAN_GPS_p1yr__") + comps[p.comp - 1], amp_type + 6 + p.comp - 1, term_ref, peri_days,
              peri_apr_phase, 20.0, p.amp * std::sin(p.phase * std::numbers::pi / 180.0));
      break;
    }
    case Term::expo: triple("expo", 45, expo_tau, expo_true); break;
    case Term::loga: triple("loga", 51, loga_tau, loga_true); break;
  }

  for (std::size_t j = 0; j < order.size(); ++j) {
    const int k = order[j];
    const double t = file_epoch(k);
    const bool bran_missing = c.gap && (k == 2 || k == 3 || j + 1 == order.size());
    const std::size_t ns = bran_missing ? 1 : 2;
    std::ostringstream os;
    klib::write_qobs_epoch(os, t);
    klib::write_qobs_count_line(os, static_cast<int>(ns), 0);
    for (std::size_t s = 0; s < ns; ++s) os << " " << term_sites[s].name << "\n";
    klib::write_qobs_type_line(os, 33, static_cast<int>(ns), 0);
    for (std::size_t s = 0; s < ns; ++s) {
      const std::array<double, 3> x = true_position(models[s], s == 1, c, t).xyz;
      std::ostringstream line;
      line << std::fixed << std::setprecision(10) << "  " << x[0] << "  " << x[1] << "  " << x[2] << "  "
           << term_sites[s].name << "\n";
      os << line.str();
    }
    const int n = static_cast<int>(3 * ns);
    std::vector<double> cov(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0);
    for (int i = 1; i <= n; ++i) cov[static_cast<std::size_t>(i) * (i + 1) / 2 - 1] = obs_sigma * obs_sigma;
    klib::write_qobs_cov(os, 33, n, cov);
    const std::string name = "t" + std::to_string(j + 1) + ".qob";
    std::ofstream(name) << os.str();
    JobFile f;
    f.path = (std::filesystem::current_path() / name).string();
    f.epoch = t;
    job.files.push_back(f);
  }
}

// Runs the forward filter over the job of a case (in a scratch directory of
// its own); t: the epoch it ends at.
void run_term_job(const TermCase& c, morvel::Run& run, std::vector<double>& want, double& t_end, double& t) {
  const ScratchDir scratch;
  Job job;
  term_job(c, job, want, t_end);
  load_job(run, job);
  std::ostringstream out;
  try {
    const morvel::InitialTables it = morvel::initial_tables(run);
    double chi = 0.0;
    morvel::initn(it, chi);
    morvel::load_ini_st(it, job.files.front().epoch);
    t = morvel::forward_filt(run, 1, run.banks.qob.size(), out);
  } catch (const klib::Stop& s) {
    FAIL() << s.message << "\n" << out.str();
  }
}

class TermOracle : public ::testing::TestWithParam<TermCase> {};

TEST_P(TermOracle, EstimatesAreTheTruthAndChiSquareNearZero) {
  const TermCase& c = GetParam();
  std::vector<double> want;
  double t_end = 0.0, t = 0.0;
  auto run_ptr = std::make_unique<morvel::Run>();
  morvel::Run& run = *run_ptr;
  ASSERT_NO_FATAL_FAILURE(run_term_job(c, run, want, t_end, t));
  EXPECT_NEAR(t, t_end, 1e-9);
  const int bran_files = c.gap ? term_files - 3 : term_files;
  EXPECT_EQ(run.categ(morvel::cat::effective), 3 * (term_files + bran_files));

  // The estimates part from the truth by the pull of the apriori values
  // alone (their misfit over sigmas of 10 m and 1 m/yr; observed: 5.5e-8 m at
  // most, on the terms and positions of the rows with the gap) and by
  // rounding on 4e6 m positions (2e-9 m; 1.3e7 m for the east arc of an
  // e, n, u site). A term off by 0.1 mm at one step shows 1e-5 and more.
  const morvel::Active& a = run.banks.active;
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(a.x[k], want[k], 2e-7) << klib::at1(run.banks.params.name, static_cast<int>(k) + 1);
  // The chi-square holds the apriori misfit, the sum of (truth - apriori)^2 /
  // sigma^2 (6e-5 to 1.1e-4 here); residuals of 0.1 mm at 1 mm sigmas add 1e-2.
  EXPECT_LT(run.srms.chi2, 2e-4);
}

void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

constexpr Frame xyz = Frame::xyz, enu = Frame::enu;
const TermCase term_cases[] = {
    // name, term, its frame, BRAN's positions, gap, latest first
    {"velocity_gap", Term::velocity, xyz, xyz, true, false},
    {"jump_between_files", Term::jump, xyz, xyz, false, false},
    {"jump_in_gap", Term::jump, xyz, xyz, true, false},
    {"periodic_gap", Term::periodic, enu, xyz, true, false},
    {"expo_between_files", Term::expo, enu, xyz, false, false},
    {"expo_in_gap", Term::expo, enu, xyz, true, false},
    {"loga_between_files", Term::loga, xyz, xyz, false, false},
    {"loga_in_gap", Term::loga, xyz, xyz, true, false},
    {"velocity_gap_latest_first", Term::velocity, xyz, xyz, true, true},
    {"jump_between_files_latest_first", Term::jump, xyz, xyz, false, true},
    {"jump_in_gap_latest_first", Term::jump, xyz, xyz, true, true},
    {"periodic_gap_latest_first", Term::periodic, enu, xyz, true, true},
    {"expo_between_files_latest_first", Term::expo, enu, xyz, false, true},
    {"expo_in_gap_latest_first", Term::expo, enu, xyz, true, true},
    {"loga_between_files_latest_first", Term::loga, xyz, xyz, false, true},
    {"loga_in_gap_latest_first", Term::loga, xyz, xyz, true, true},
    // A term listed in the other frame than the site's positions, and the
    // x, y, z periodic terms.
    {"enu_jump_on_xyz_site", Term::jump, enu, xyz, true, false},
    {"enu_jump_on_xyz_site_latest_first", Term::jump, enu, xyz, false, true},
    {"xyz_periodic_on_xyz_site", Term::periodic, xyz, xyz, true, false},
    {"xyz_periodic_on_xyz_site_latest_first", Term::periodic, xyz, xyz, true, true},
    {"velocity_enu_site", Term::velocity, xyz, enu, true, false},
    {"xyz_jump_on_enu_site", Term::jump, xyz, enu, true, false},
    {"xyz_jump_on_enu_site_latest_first", Term::jump, xyz, enu, false, true},
    {"xyz_expo_on_enu_site", Term::expo, xyz, enu, false, false},
    {"xyz_expo_on_enu_site_latest_first", Term::expo, xyz, enu, true, true},
    {"xyz_loga_on_enu_site", Term::loga, xyz, enu, true, false},
    {"xyz_loga_on_enu_site_latest_first", Term::loga, xyz, enu, false, true},
    {"enu_jump_on_enu_site", Term::jump, enu, enu, true, false},
    {"xyz_periodic_on_enu_site", Term::periodic, xyz, enu, true, false},
    // Near the equator, where the meridian and the prime-vertical radius
    // differ most (0.67 %): the north arc of an e, n, u site.
    {"velocity_xyz_site_lat04", Term::velocity, xyz, xyz, false, false, 0.4},
    {"velocity_enu_site_lat04", Term::velocity, xyz, enu, false, false, 0.4},
    {"enu_jump_on_enu_site_lat04", Term::jump, enu, enu, false, false, 0.4},
    {"enu_expo_on_enu_site_lat04", Term::expo, enu, enu, true, false, 0.4},
    {"enu_expo_on_enu_site_latest_first", Term::expo, enu, enu, false, true},
    {"enu_periodic_on_enu_site_lat04", Term::periodic, enu, enu, false, false, 0.4},
};

INSTANTIATE_TEST_SUITE_P(Terms, TermOracle, ::testing::ValuesIn(term_cases),
                         [](const ::testing::TestParamInfo<TermCase>& i) { return std::string(i.param.name); });

// The estimate of a listed parameter by name.
double estimate(const morvel::Run& run, const std::string& name) {
  const morvel::Params& pr = run.banks.params;
  for (int p = 1; p <= static_cast<int>(pr.name.size()); ++p)
    if (klib::trim_right(klib::at1(pr.name, p)) == name) {
      const int a = morvel::active_index(run.banks.active, p);
      return a >= 1 ? klib::at1(run.banks.active.x, a) : std::nan("");
    }
  return std::nan("");
}

// The same noise-free data of BRAN (its east, north, up term beside its
// velocity) on x, y, z and on e, n, u positions give the same north
// velocity and the same term, at two latitudes: each a metre north on the
// meridian. The estimates part from the truth by 5.5e-8 at most (the
// oracle above); taking the north arc on the prime-vertical radius moves
// the north velocity of the e, n, u site by 0.67 % near the equator (1e-4
// m/yr here) and its north term by as much (1e-4 m).
TEST(TermOracleFrames, EitherFrameOfPositionsGivesTheSameNorthVelocityAndTerm) {
  for (const double lat : {0.4, 35.7})
    for (const Term term : {Term::jump, Term::expo}) {
      std::array<double, 2> vn{};
      std::array<std::array<double, 3>, 2> terms{};
      for (const Frame site : {Frame::xyz, Frame::enu}) {
        const TermCase c{"frames", term, Frame::enu, site, false, false, lat};
        std::vector<double> want;
        double t_end = 0.0, t = 0.0;
        auto run = std::make_unique<morvel::Run>();
        ASSERT_NO_FATAL_FAILURE(run_term_job(c, *run, want, t_end, t));
        const auto k = static_cast<std::size_t>(site == Frame::enu);
        if (site == Frame::enu) {
          vn[k] = estimate(*run, "BRAN_GPS_velo__n");
        } else {
          const SiteModel m = site_model({"BRAN_GPS", lat, term_sites[1].lon, term_sites[1].h, {}, {}, {}});
          const std::array<double, 3> v = {estimate(*run, "BRAN_GPS_velo__x"), estimate(*run, "BRAN_GPS_velo__y"),
                                           estimate(*run, "BRAN_GPS_velo__z")};
          vn[k] = rotate_back(m.r, v)[1];
        }
        const char* kind = term == Term::jump ? "jump" : "expo";
        for (std::size_t i = 0; i < 3; ++i)
          terms[k][i] = estimate(*run, std::string("BRAN_GPS_") + kind + "__" + "enu"[i]);
      }
      const std::string what = std::string(term == Term::jump ? "jump" : "expo") + " at " + std::to_string(lat);
      EXPECT_NEAR(vn[1], vn[0], 2e-7) << what;
      EXPECT_NEAR(vn[0], term_sites[1].vel[1] + term_sites[1].dvel[1], 2e-7) << what;
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(terms[1][i], terms[0][i], 2e-7) << what << " component " << i;
    }
}

}  // namespace
