// A job whose sites have no coordinate parameters and move only by two
// faults, a slip (from 2003 on) and a slip rate: the forward filter's state
// against the batch least-squares solution of the same observations, with the
// fault partials of an independent script (fixtures/faults/make_fault_job.py,
// which stores its values below).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/constants.hpp"
#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/forward.hpp"
#include "morvel/output/resi_model.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

using Xyz = std::array<double, 3>;

// Degrees, latitude first and west longitude negative. The site table takes them the other way
// round, longitude in row 1 and latitude in row 2, in radians.
const std::array<std::array<double, 2>, 3> kLatLon = {{{34.2, -118.3}, {33.9, -117.9}, {35.0, -116.8}}};
const std::array<Xyz, 3> kApr = {{{-2503574.8068579542, -4649642.9950980488, 3564816.9393675863},
                                  {-2479772.038182742, -4683474.3822938027, 3537245.3479052559},
                                  {-2358281.9904655288, -4668604.8220142014, 3637866.9093780951}}};
const std::array<const char*, 3> kNames = {"SITA_GPS", "SITB_GPS", "SITC_GPS"};
// Two epochs lie before the slip's start in 2003 and two after it, which separates the two faults.
// For the first X value the rate alone gives 0.00279 m per year. At 2004 the model is -0.00113 m,
// which is 4 x 0.00279 plus a slip part of -0.01229 m, and at 2005.5 the slip part is the same.
const std::array<double, 4> kEpochs = {2001.0, 2002.0, 2004.0, 2005.5};
// Observed minus a-priori X, Y, Z of the three sites, per file (metres).
const std::array<std::array<double, 9>, 4> kOffsets = {{
    {0.0011748252840920832, -0.0023156519892387753, -2.5811954407298731e-05, 0.0062919027780062595,
     -0.0011110363420079275, -0.0035873881283808311, -0.0018365925941481688, 0.0060409470254866532,
     0.0019015644491441142},
    {0.0022440197313209277, -0.0016527250978004406, 0.00038402280181747768, 0.0055703713598038657,
     0.005717849180930051, -0.00081262077330744521, -0.0035093017985382063, 0.0056117405610970955,
     0.0069269191930825735},
    {-0.0001757295241879011, -0.0023011397667529535, -0.022126451442076474, 0.016288738073757074,
     -0.004139671123741577, -0.0037063230593518716, -0.0015822753823606854, 0.0061735681375189111,
     0.012401540449606736},
    {0.0011260480832020331, 0.0015788462833429503, -0.013121826142290672, 0.011742324954843571,
     -0.0022959935082880216, -0.00063605023973011443, 0.0038455613797974439, -0.0013535551517097088,
     0.013878190347445031},
}};
// Variance of every observed coordinate in square metres, a sigma of about 3.2 mm. The expected
// covariance and chi-square hold for this value, so it cannot change without new expected numbers.
constexpr double kVar = 1e-5;
// The script's batch solution: slip (m), slip rate (m/yr), their packed
// covariance and the chi-square with the prior.
constexpr std::array<double, 2> kEstimate = {0.75061290467889374, 0.018646841867427915};
// Lower triangle by rows: slip variance, covariance, rate variance. With two parameters the
// variances sit at 0 and 2, which is why the test reads them as kCov[2 * k].
constexpr std::array<double, 3> kCov = {0.0069562628321414646, 4.3124224875021479e-05, 3.4751498252979013e-06};
constexpr double kChi2 = 36.185599288637206;
// The script's residuals y - A x of each file.
const std::array<std::array<double, 9>, 4> kResiduals = {{
    {-0.0016161271741163743, -0.0019908228684208783, 0.00023487080221574184, 0.004118391976958429,
     -0.0010301227614539503, -0.0034907185303341337, -0.0024791903513480085, 0.0056492206218371034,
     -0.00090446613573757161},
    {-0.0033378851850959872, -0.0010030668561646465, 0.00090538831506355882, 0.0012233497577082047,
     0.005879676342038005, -0.00061928157721405082, -0.0047944973129378857, 0.0048282877537979951,
     0.001314858023319202},
    {0.00095020867520755775, -0.0021650369059732157, -0.0044453626791294415, 0.0057510432519163341,
     -0.0047607665592455505, -0.0020712114611262486, -0.0034841691541779287, 0.0046746000650316217,
     0.0017931379352379255},
    {-0.001934442404715193, 0.0022021928253495335, 0.0049502867555909248, -0.002055636068568914,
     -0.0027957185729610293, 0.0011440657555655542, 0.00097977097218044078, -0.0034401128296713238,
     -0.00093925804424630985},
}};

// Writes one observation file in the order epoch, site count, site names, observation type with
// its count, coordinates, covariance. The coordinates are a-priori plus offset, so the file holds
// full geocentric values and not the small differences.
void write_file(const std::filesystem::path& p, double epoch, const std::array<double, 9>& offsets) {
  std::ofstream os(p);
  klib::write_qobs_epoch(os, epoch);
  klib::write_qobs_count_line(os, 3, 0);
  for (const char* n : kNames) os << ' ' << n << '\n';
  klib::write_qobs_type_line(os, 33, 3, 0);
  // The default six digits would round coordinates of 4.6e6 m to 10 m and bury offsets of a few
  // millimetres. Seventeen digits bring each double back unchanged.
  os.precision(17);
  for (std::size_t s = 0; s < 3; ++s)
    os << "   " << kApr[s][0] + offsets[3 * s] << "  " << kApr[s][1] + offsets[3 * s + 1] << "  "
       << kApr[s][2] + offsets[3 * s + 2] << "  " << kNames[s] << '\n';
  // Nine coordinates need 9 x 10 / 2 = 45 packed elements.
  std::vector<double> cov(45, 0.0);
  // Row i of the packed triangle ends on its diagonal, at zero-based i(i + 1)/2 - 1: 0, 2, 5 and
  // so on up to 44. The elements between stay zero, so the coordinates are uncorrelated.
  for (int i = 1; i <= 9; ++i) cov[static_cast<std::size_t>(i * (i + 1) / 2 - 1)] = kVar;
  klib::write_qobs_cov(os, 33, 9, cov);
}

TEST(FaultJob, ForwardFilterMatchesTheBatchSolution) {
  std::string stem = "morvel-faultjob-";
  stem += std::to_string(::getpid());
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / stem;
  std::filesystem::create_directories(dir);

  morvel::Run run;
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  // The expected values count the rate from 2000: the modelled part of the first X value is
  // 0.00279 m at 2001 and twice that at 2002.
  run.scode(1) = 2000.0;
  morvel::Banks& b = run.banks;
  b.sites = testsupport::hand_sites({kNames[0], kNames[1], kNames[2]});
  for (int s = 1; s <= 3; ++s) {
    const auto k = static_cast<std::size_t>(s - 1);
    for (int m = 1; m <= 3; ++m) morvel::site_value(b.sites.xyz, b.sites.room, m, s) = kApr[k][static_cast<std::size_t>(m - 1)];
    // Longitudes are stored as positive east angles, so -118.3 becomes 241.7 degrees before the
    // change to radians.
    morvel::site_value(b.sites.geo, b.sites.room, 1, s) = (kLatLon[k][1] + 360.0) * klib::deg2rad;
    morvel::site_value(b.sites.geo, b.sites.room, 2, s) = kLatLon[k][0] * klib::deg2rad;
  }
  // Each site owns nine consecutive elements of jac. Setting 0, 4 and 8 of each block gives it a
  // unit diagonal; for the second site these are elements 9, 13 and 17.
  for (int s = 0; s < 3; ++s)
    for (int k : {0, 4, 8}) b.sites.jac[static_cast<std::size_t>(9 * s + k)] = 1.0;
  // A slip fault by its reference point (upper-edge start) and a slip-rate
  // fault by its two end points with a locking depth of 15 km.
  b.params = testsupport::hand_params({{"FAULT_A _slip__1", 74, 1, 2003.0, 2100.0},
                                       {"FAULT_B _rate__1", 80, 1, 1990.0, 2100.0}});
  // One code per fault, in parameter order. It goes with the layout of that fault's geometry, so
  // the two must be changed together.
  b.params.fault = {0, -8};
  // Ten values per fault, in parameter order. The first block starts with the reference point and
  // has length and width (30 and 15 km) in places four and five; the second starts with the
  // latitude and longitude of both end points, followed by the locking depth.
  b.faults.geometry = {34.0, -118.5, 2.0, 30.0, 15.0, 290.0, 40.0, 100.0, 0, 0,
                       34.5, -117.0, 35.5, -116.0, 15.0, 90.0, 0, 0, 180.0, 0};
  run.glbp(morvel::gp::sites) = 3;
  run.glbp(morvel::gp::room) = b.sites.room;
  run.glbp(morvel::gp::params) = 2;
  run.glbp(morvel::gp::active) = 2;
  // categ holds the number of parameters of a kind and categ_s the index of the first one. With no
  // site parameters the faults also start at 1.
  run.categ(morvel::cat::site) = 0;
  run.categ_s(morvel::cat::site) = 1;
  run.categ(morvel::cat::faults) = 2;
  run.categ_s(morvel::cat::faults) = 1;
  // param leads from the state position to the parameter and index leads back. A zero in index
  // would mark a dead parameter, and the fault terms stop on one.
  b.active.param = {1, 2};
  b.active.index = {1, 2};
  b.active.touched = {0, 0};
  b.active.perturbed = {0, 0};
  b.active.x = {0.0, 0.0};
  // Packed prior with a sigma of 1 m for the slip and 0.1 m/yr for the rate, around zero. It is
  // part of the expected solution, so a change here moves the estimates, their covariance and the
  // chi-square.
  b.active.cov = {1.0, 0.0, 0.01};
  // The file list is a set of parallel arrays, so every pass adds one entry to each of them. Type
  // and epoch repeat what write_file puts into the file.
  for (std::size_t k = 0; k < kEpochs.size(); ++k) {
    std::string leaf = "f";
    leaf += std::to_string(k);
    leaf += ".qob";
    const std::string name = (dir / leaf).string();
    write_file(name, kEpochs[k], kOffsets[k]);
    b.qob.name.push_back(name);
    b.qob.type.push_back(33);
    b.qob.code.push_back(0);
    b.qob.group.push_back(1);
    b.qob.extra.push_back(0);
    b.qob.weight.push_back(1.0);
    b.qob.epoch.push_back(kEpochs[k]);
  }
  run.glbp(morvel::gp::files) = static_cast<int>(kEpochs.size());

  std::ostringstream out;
  try {
    morvel::forward_filt(run, 1, static_cast<int>(kEpochs.size()), out);
  } catch (const klib::Stop& s) {
    // FAIL leaves the test at once, so the directory has to be removed before it.
    std::filesystem::remove_all(dir);
    FAIL() << s.message << "\n" << out.str();
  }
  std::filesystem::remove_all(dir);

  // Four files of nine coordinates each; the prior is not counted as data.
  EXPECT_EQ(run.categ(morvel::cat::effective), 36);
  for (std::size_t k = 0; k < 2; ++k)
    EXPECT_NEAR(b.active.x[k], kEstimate[k], 1e-6 * std::sqrt(kCov[2 * k])) << "parameter " << k + 1;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(b.active.cov[k], kCov[k], 1e-9 * kCov[0]) << "element " << k + 1;
  // The prior takes part in this sum: 0.7506^2 / 1 + 0.01865^2 / 0.01 is about 0.60, and the
  // residuals give the other 35.59.
  EXPECT_NEAR(run.srms.chi2, kChi2, 1e-6 * kChi2);

  // The residual model of each file on the final state: y - A x.
  const morvel::ResiTables rt = morvel::resi_tables(run, {});
  for (std::size_t k = 0; k < kEpochs.size(); ++k) {
    // resi_calc replaces the observations in sltn by their residuals, so each file starts from a
    // fresh one. The values are rebuilt from the tables because the files are already deleted.
    morvel::Sltn sltn;
    for (std::size_t s = 0; s < 3; ++s)
      for (std::size_t m = 0; m < 3; ++m) sltn.obs.push_back(kApr[s][m] + kOffsets[k][3 * s + m]);
    morvel::ResiFile f;
    // This counts observed sites, not coordinates: three sites stand for the nine values in
    // sltn.obs.
    f.nobs = 3;
    f.t = kEpochs[k];
    f.sites = {1, 2, 3};
    // Starting from -1 shows that the call itself sets the flag to 0.
    int flag = -1;
    EXPECT_EQ(morvel::resi_calc(rt, f, kEpochs.back(), sltn, flag), 0);
    EXPECT_EQ(flag, 0);
    // Coordinates of 4e6 m carry about 1e-9 m of rounding.
    for (std::size_t j = 0; j < 9; ++j)
      EXPECT_NEAR(sltn.obs[j], kResiduals[k][j], 1e-8) << "file " << k + 1 << " value " << j + 1;
  }
}

}  // namespace
