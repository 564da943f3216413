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
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/datum.hpp"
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
  return morvel::cat::periodic;
}

// The job of job.txt in the tables of a run: every listed parameter active.
void load_job(morvel::Run& run) {
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  run.gtable = klib::geotab("WGS84");
  run.clibrary.c[5] = run.gtable.e2();
  std::ifstream in(fixture_dir() / "job.txt");
  ASSERT_TRUE(in) << "job.txt";
  morvel::Banks& b = run.banks;
  struct SiteLine {
    std::string name;
    double v[18];  // X, Y, Z, velocity X, Y, Z, longitude, latitude, height, rotation by rows
  };
  std::vector<SiteLine> sites;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    if (kind == "ref") {
      ls >> run.scode(1);
    } else if (kind == "site") {
      SiteLine s;
      ls >> s.name;
      for (double& v : s.v) ls >> v;
      sites.push_back(s);
    } else if (kind == "param") {
      std::string name;
      int type = 0, group = 0;
      double t1 = 0, t2 = 0, apr = 0, sig = 0;
      ls >> name >> type >> t1 >> t2 >> apr >> sig >> group;
      b.params.name.push_back(klib::pad(name, 16));
      b.params.type.push_back(type);
      b.params.status.push_back(1);
      b.params.group.push_back(group);
      b.params.t1.push_back(t1);
      b.params.t2.push_back(t2);
      b.params.apr.push_back(apr);
      b.params.sig.push_back(sig);
      for (auto* v : {&b.params.pert, &b.params.pert_t0, &b.params.pert_t1}) v->push_back(0.0);
      b.params.pert_mode.push_back(0);
    } else if (kind == "file") {
      std::string name;
      int type = 0, code = 0, group = 0;
      double weight = 0, epoch = 0;
      ls >> name >> type >> code >> group >> weight >> epoch;
      b.qob.name.push_back((fixture_dir() / name).string());
      b.qob.type.push_back(type);
      b.qob.code.push_back(code);
      b.qob.group.push_back(group);
      b.qob.extra.push_back(0);
      b.qob.weight.push_back(weight);
      b.qob.epoch.push_back(epoch);
    }
    ASSERT_FALSE(ls.fail()) << line;
  }
  morvel::Sites& s = b.sites;
  const int ns = static_cast<int>(sites.size());
  s.room = ns + morvel::site_room_extra;
  for (auto* v : {&s.xyz, &s.geo, &s.vel_xyz, &s.vel_enu, &s.epochs}) v->assign(3 * static_cast<std::size_t>(s.room), 0.0);
  for (int k = 1; k <= ns; ++k) {
    const SiteLine& l = sites[static_cast<std::size_t>(k - 1)];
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
  load_job(run);
  if (HasFatalFailure()) return;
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

}  // namespace
