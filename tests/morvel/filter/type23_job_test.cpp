// A type-23 file through the forward filter: one site without coordinate
// parameters, three lines after the start of its east and north jumps; the
// jumps come out as the weighted means with the prior (by hand), the up rows
// (no parameter reaches them) are dropped; the residual model then leaves
// each line's east and north value minus the jump and the up value as read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "morvel/filter/forward.hpp"
#include "morvel/output/resi_model.hpp"
#include "tests/morvel/hand_tables.hpp"

namespace {

TEST(Type23Job, JumpsFromAPositionList) {
  std::string leaf = "morvel-type23-";
  leaf += std::to_string(::getpid());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / leaf;
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "list.t23").string();
  {
    std::ofstream os(name);
    os << "* epoch  east north sig_e sig_n corr  up sig_u corr corr site\n"
          "2004.0  3.0  10.0  1.0  1.0  0.0  7.0  1.0  0.0  0.0  ABCD_GPS\n"
          "2004.1  5.0  12.0  1.0  1.0  0.0  8.0  1.0  0.0  0.0  ABCD_GPS\n"
          "2004.2  4.0  14.0  1.0  1.0  0.0  9.0  1.0  0.0  0.0  ABCD_GPS\n";
  }
  morvel::Run run;
  morvel::set_constant(run.clibrary, run.glbp, run.categ);
  run.scode(1) = 2000.0;
  morvel::Banks& b = run.banks;
  b.sites = testsupport::hand_sites({"ABCD_GPS"});
  b.sites.jac = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  b.params = testsupport::hand_params(
      {{"ABCD_GPS_jump__e", 30, 1, 2003.0, 2100.0}, {"ABCD_GPS_jump__n", 31, 1, 2003.0, 2100.0}});
  run.glbp(morvel::gp::sites) = 1;
  run.glbp(morvel::gp::room) = b.sites.room;
  run.glbp(morvel::gp::params) = 2;
  run.glbp(morvel::gp::active) = 2;
  run.categ_s(morvel::cat::site) = 1;
  run.categ(morvel::cat::jump) = 2;
  run.categ_s(morvel::cat::jump) = 1;
  b.active.param = {1, 2};
  b.active.index = {1, 2};
  b.active.touched = {0, 0};
  b.active.perturbed = {0, 0};
  b.active.x = {0.0, 0.0};
  b.active.cov = {1.0, 0.0, 1.0};
  b.qob.name = {name};
  b.qob.type = {23};
  b.qob.code = {0};
  b.qob.group = {1};
  b.qob.extra = {0};
  b.qob.weight = {1.0};
  b.qob.epoch = {2004.2};
  run.glbp(morvel::gp::files) = 1;

  std::ostringstream out;
  try {
    morvel::forward_filt(run, 1, 1, out);
  } catch (const klib::Stop& s) {
    std::filesystem::remove_all(dir);
    FAIL() << s.message << "\n" << out.str();
  }
  std::filesystem::remove_all(dir);

  // East and north sigmas 0.01 m (sigma 1 x 0.01): weight 1e4 per line,
  // prior weight 1: x = sum(y) 1e4 / (1 + 3e4).
  EXPECT_EQ(run.categ(morvel::cat::effective), 6);
  const double w = 1.0 + 3e4;
  EXPECT_NEAR(b.active.x[0], 0.012e4 / w, 1e-12);
  EXPECT_NEAR(b.active.x[1], 0.036e4 / w, 1e-12);
  EXPECT_NEAR(b.active.cov[0], 1.0 / w, 1e-15);
  EXPECT_NEAR(b.active.cov[1], 0.0, 1e-15);
  EXPECT_NEAR(b.active.cov[2], 1.0 / w, 1e-15);
  double chi = 0.0;
  for (double y : {0.003, 0.005, 0.004}) chi += (y - b.active.x[0]) * (y - b.active.x[0]) * 1e4;
  for (double y : {0.010, 0.012, 0.014}) chi += (y - b.active.x[1]) * (y - b.active.x[1]) * 1e4;
  chi += b.active.x[0] * b.active.x[0] + b.active.x[1] * b.active.x[1];
  EXPECT_NEAR(run.srms.chi2, chi, 1e-9 * chi);

  const morvel::ResiTables rt = morvel::resi_tables(run, {});
  morvel::ResiFile f;
  f.type = 23;
  f.nobs = 3;
  f.t = 2004.2;
  f.sites = {1, 1, 1};
  morvel::Sltn s;
  s.obs = {0.003, 0.010, 0.007, 0.005, 0.012, 0.008, 0.004, 0.014, 0.009};
  const std::vector<double> read = s.obs;
  int flag = -1;
  EXPECT_EQ(morvel::resi_calc(rt, f, 2004.2, s, flag), 9);
  for (std::size_t k = 0; k < 9; ++k)
    EXPECT_NEAR(s.obs[k], read[k] - (k % 3 == 2 ? 0.0 : b.active.x[k % 3]), 1e-15) << k;
}

}  // namespace
