// Ocean tide and load corrections: the tide sum against a Python transcription
// of the argument routine, the load series readers, the nearest-epoch look-up
// and the two epoch conversions.
#include "tseries/correctn.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "lib/calendar.hpp"
#include "lib/oload.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PendraIbtree, EndsTiesAndOutside) {
  const std::vector<double> e{2000.0, 2000.1, 2000.2, 2000.3, 2000.4};
  struct Case {
    double t;
    int want;
  };
  const Case cases[] = {
      {2000.0, 1},     {2000.4, 5},    {2000.4000001, 0}, {1999.9999999, 0},
      {2000.05, 2},    // halfway: the later epoch
      {2000.349, 4},   {2000.351, 5},  {2000.2, 3},       {2000.1999, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(tseries::ibtree(5, e, c.t, 1), c.want) << c.t;
  const std::vector<double> one{2001.0};
  EXPECT_EQ(tseries::ibtree(1, one, 2001.0, 1), 1);
  EXPECT_EQ(tseries::ibtree(0, one, 2001.0, 1), 0);
}

TEST(PendraOtide, SumAgainstTranscribedArguments) {
  auto run = tstest::make_run({"AAAA_GPS"});
  klib::OloadTable& tbl = run->oload;
  tbl.nsite = 1;
  tbl.name.assign(1, "AAAA_GPS");
  for (int k = 1; k <= 11; ++k)
    for (int c = 1; c <= 3; ++c) {
      tbl.amplitude(1, k, c) = 0.5 + 0.1 * k + 0.03 * c;
      tbl.phase(1, k, c) = 0.2 * k - 0.1 * c;
    }
  run->opt.otide_select = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1};
  double e = 1.0, n = 2.0, u = 3.0;
  tseries::get_correctn(*run, e, n, u, 2005.5, "AAAA_GPS");
  // Python (the routine's own constants for pi/180 and 2 pi): the arguments
  // at year 2005, day (t - 2005) * 365 + 1.
  EXPECT_NEAR(e, 1.0 - 2.440566776598273, 1e-9);
  EXPECT_NEAR(n, 2.0 - 2.582815327902352, 1e-9);
  EXPECT_NEAR(u, 3.0 - 2.701631672842630, 1e-9);
  // A site missing from the table, or no constituent selected: nothing.
  e = n = u = 0.0;
  tseries::get_correctn(*run, e, n, u, 2005.5, "BBBB_GPS");
  EXPECT_EQ(e, 0.0);
  run->opt.otide_select.fill(0);
  tseries::get_correctn(*run, e, n, u, 2005.5, "AAAA_GPS");
  EXPECT_EQ(u, 0.0);
}

TEST(PendraOtide, DayOfTheArgumentsStartsAtOne) {
  // 1 January 0h is day 1.0; the year has 365 days (366 when divisible by 4).
  int year = 0;
  double day = 0.0;
  klib::tide_day(2005.0, year, day);
  EXPECT_EQ(year, 2005);
  EXPECT_DOUBLE_EQ(day, 1.0);
  klib::tide_day(2005.5, year, day);
  EXPECT_DOUBLE_EQ(day, 183.5);
  klib::tide_day(2004.5, year, day);
  EXPECT_DOUBLE_EQ(day, 184.0);
}

// A scratch directory with load lists and series files.
class PendraLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pendra_loads_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    run_ = tstest::make_run({"AAAA_GPS", "CCCC_GPS"});
    run_->scode.t_start = 2005.0;
    run_->scode.t_end = 2005.1;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    tstest::write(p, text);
    return p.string();
  }
  // A list naming the series files.
  std::string list(const std::string& name, const std::vector<std::string>& files) {
    std::string text = std::to_string(files.size()) + "\n";
    for (const auto& f : files) text += f + "\n";
    return file(name, text);
  }
  fs::path dir_;
  std::unique_ptr<tseries::Run> run_;
};

// Records of 2005 day d (MJD 53370 + d) with up, north, east = u, 2u, 3u.
std::string record(int doy, double u) {
  return "2005 1 " + std::to_string(doy) + " 0 " + std::to_string(53370 + doy) + ".0 " +
         std::to_string(u) + " " + std::to_string(2 * u) + " " + std::to_string(3 * u) + " 9.9\n";
}

TEST_F(PendraLoads, SeriesReadersAndLookUp) {
  // t_end 2005.1 lies on day 37.5 of 2005; t_end + 0.003 on day 38.6.
  const std::string body = record(1, 1.0) + record(2, 2.0) + record(2, 2.5) + record(3, 3.0) +
                           record(38, 38.0) + record(40, 40.0);
  const std::string a = file("AAAA_GPS.atm", "site AAAA_GPS\n" + body);
  const std::string other = file("CCCC_GPS.atm", "site XXXX_GPS\n" + body);
  const std::string short_name = file("ABCD.atm", "site ABCD\n" + body);
  run_->opt.atmos = run_->opt.snow = run_->opt.ocean = true;
  run_->files.atmos = list("atm.lst", {short_name, a, other});
  run_->files.snow = list("snw.lst", {a});
  run_->files.ocean = list("ont.lst", {a});
  tseries::load_massloading(*run_, 1);
  const auto& atm = run_->loads[tseries::atmos_series];
  const auto& snw = run_->loads[tseries::snow_series];
  const auto& ont = run_->loads[tseries::ocean_series];
  // The MJD of 1 January 2005 0h is the epoch 2005.0 exactly.
  ASSERT_EQ(atm.size(), 5);
  EXPECT_NEAR(atm.t[0], 2005.0, 1e-12);
  EXPECT_DOUBLE_EQ(atm.e[0], 3.0);
  EXPECT_DOUBLE_EQ(atm.n[0], 2.0);
  EXPECT_DOUBLE_EQ(atm.u[0], 1.0);
  EXPECT_NEAR(atm.t[4], 2005.0 + 37.0 / 365.0, 1e-12);  // after t_end, within 0.003
  EXPECT_EQ(snw.size(), 4);                               // the snow series stops at t_end
  EXPECT_EQ(ont.size(), 3);                               // the repeated epoch is dropped
  EXPECT_DOUBLE_EQ(ont.u[1], 2.0);
  EXPECT_EQ(run_->loads[tseries::moisture_series].size(), 0);

  // Nearest epoch, no interpolation; the loads are subtracted.
  double e = 0.0, n = 0.0, u = 0.0;
  tseries::get_correctn(*run_, e, n, u, 2005.0 + 1.6 / 365.0, "AAAA_GPS");
  EXPECT_DOUBLE_EQ(u, -(3.0 + 3.0 + 3.0));  // atmosphere, ocean, snow: day 3
  EXPECT_DOUBLE_EQ(e, -3.0 * 9.0);
  // Beyond the last epoch of every series: nothing.
  e = n = u = 0.0;
  tseries::get_correctn(*run_, e, n, u, 2005.2, "AAAA_GPS");
  EXPECT_EQ(u, 0.0);

  // The site whose series file names another site gets nothing, named
  // with the file's first line (a name that differs in case alone is
  // another site, named as such).
  testing::internal::CaptureStdout();
  tseries::load_massloading(*run_, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " warning reading " + other + " at line 1: the first line names another site than CCCC_GPS, the site "
            "the load list " + run_->files.atmos + " gives the file for: 'XXXX_GPS'; the load series is passed over\n");
  EXPECT_EQ(run_->loads[tseries::atmos_series].size(), 0);
  EXPECT_EQ(run_->loads[tseries::snow_series].size(), 0);
  file("CCCC_GPS.atm", "site CCcC_GPS\n" + body);
  testing::internal::CaptureStdout();
  tseries::load_massloading(*run_, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " warning reading " + other + " at line 1: the site name differs from 'CCCC_GPS' of the site list in the "
            "case of letters alone; it is another site: 'CCcC_GPS'; the load series is passed over\n");
  EXPECT_EQ(run_->loads[tseries::atmos_series].size(), 0);
}

TEST(PendraLoadEpochs, ModifiedJulianDateToYear) {
  // 53371 is 2005-01-01 0h; jd2yr reads a small value as JD - 2400000.
  int iyr = 0, imon = 0;
  double t = 0.0;
  klib::jd2yr(53371.0 + 0.5, iyr, imon, t, 3);
  EXPECT_NEAR(t, 2005.0, 1e-12);
  klib::jd2yr(53371.0, iyr, imon, t, 3);
  EXPECT_NEAR(t, 2004.998634, 1e-6);
}

}  // namespace
