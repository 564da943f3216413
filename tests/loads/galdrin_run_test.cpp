// galdrin run from its drive file on small fixtures made by the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loads/galdrin/galdrin.hpp"
#include "tests/loads/nc_fixture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// NCEP time coordinate (hours since 1-1-1) of a Julian date.
double ncep_hours(double jd) { return (jd - 1721423.5) * 24.0; }
constexpr double jd_2003 = 2452640.5;  // 2003-01-01 0 h

// Raw value of the NCEP pressure packing for a pressure in hPa.
float packed_pressure(double hpa) { return static_cast<float>((hpa * 100.0 - 367650.0) / 10.0); }

// A style-1 file whose pressure field is 1000 + a sin(latitude), a = amp[k].
void pressure_file(ProgramRun& run, const std::string& name, const std::vector<double>& jd,
                   const std::vector<double>& amp) {
  std::vector<double> t;
  for (double d : jd) t.push_back(ncep_hours(d));
  loadtest::write_grid((run.dir() / name).string(), "pres", 144, 73, t, [&](int k, int j, int) {
    const double lat = 90.0 - 2.5 * j;
    return packed_pressure(1000.0 + amp[static_cast<std::size_t>(k)] * std::sin(lat * 0.017453292519943295));
  });
}

std::string list_of(const std::vector<std::string>& files) {
  std::string s = "    " + std::to_string(files.size()) + "\n";
  for (const auto& f : files) s += f + "\n";
  return s;
}

std::string drive(int style, const std::string& extra, const std::string& start = "2003 1 1 0 0",
                  const std::string& final = "2003 12 31 18 0") {
  return " infile: in.lst\n in_style: " + std::to_string(style) + "\n out_file: out.coe\n start: " + start +
         "\n final: " + final + "\n" + extra + "end\n";
}

struct Record {
  double year = 0, mjd = 0;
  std::vector<double> v;  // the values between the MJD and the mass
  double mass = 0;
};

std::vector<std::string> data_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  std::string l;
  while (std::getline(is, l))
    if (!l.empty() && l[0] != '*') out.push_back(l);
  return out;
}

std::vector<Record> geocentre(const std::string& text) {
  std::vector<Record> out;
  for (std::string l : data_lines(text)) {
    for (char& c : l)
      if (c == 'D') c = 'E';
    std::istringstream is(l);
    Record r;
    is >> r.year >> r.mjd;
    std::vector<double> rest;
    double x;
    while (is >> x) rest.push_back(x);
    r.mass = rest.back();
    rest.pop_back();
    r.v = rest;
    out.push_back(r);
  }
  return out;
}

// C10 of a record (third value), proportional to the window's mean amplitude.
double c10(const Record& r) { return r.v.at(2); }

TEST(GaldrinRun, UsageWithoutArgument) {
  ProgramRun run;
  const auto r = run.run("galdrin");
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_SAME_TEXT("\n  Current version: v1.02 06/24/2009\n  The name of driving file is missing.\n"
                   "  runstring: galdrin <drvfil>\n\n",
                   r.out);
}

TEST(GaldrinRun, DriveFileErrors) {
  struct Case {
    std::string drive, message;
  };
  const std::string base = " infile: in.lst\n out_file: out.coe\n";
  const Case cases[] = {
      {" out_file: out.coe\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n", " Cannot find input file!"},
      {" infile: in.lst\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n", " No output file."},
      {base + " sub_lat: 10 10\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n",
       " End_latidute less than start_latitude!"},
      {base + " sub_lon: 20 -10\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n",
       " End_longitude less than start_longitude!"},
      {base + " final: 2003 2 1 0 0\nend\n", " Missing start time."},
      {base + " start:\n final: 2003 2 1 0 0\nend\n", " Missing start time."},
      {base + " start: 2003 1\n final: 2003 2 1 0 0\nend\n",
       " error reading g.drv at line 3: keyword \"start\": the value holds 2 words where its form holds 5: word 3, "
       "a value it reads, is missing: '2003 1'"},
      {base + " start: 2003 1 1 0 0 0\n final: 2003 2 1 0 0\nend\n",
       " error reading g.drv at line 3: keyword \"start\": the value holds 6 words where its form holds 5: word 6 "
       "begins in column 22: '2003 1 1 0 0 0'"},
      {base + " start: 2003 1 1 0 0\nend\n", " Missing end time."},
      {base + " start: 2003 1 1 0 0\n final: 2003 2 1 0 0\n coeffi: 128\nend\n",
       " error reading g.drv at line 5: maximum degree above 127: the coefficient output buffer holds degrees "
       "0 to 127: '128'"},
      {base + " reffil: none.ref\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n",
       " Cannot open reference data file: none.ref"},
      {base + " ocean: none.ocn\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n", " Cannot open i/o file:\n none.ocn"},
      {base + " in_style: 14\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n",
       " error reading g.drv at line 3: input style outside 1 to 13: '14'"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.write_file("g.drv", c.drive);
    run.write_file("in.lst", "    0\n");
    const auto r = run.run("galdrin", {"g.drv"});
    EXPECT_NE(r.status, 0) << c.drive;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.drive << "\n--- output:\n" << r.out;
  }
}

TEST(GaldrinRun, DriveFileValuesAndHeader) {
  ProgramRun run;
  run.write_file("in.lst", "    1\nskipped.file\n");
  run.write_file("g.drv", drive(4, " average: 1\n sub_lat: -95 95\n sub_lon: -10 20\n out_type: x\n"
                                   " ocean: none.ocn\n ib_option: 0\n"));
  auto r = run.run("galdrin", {"g.drv"});
  // Style 4 has no reader: the header and no data record, and the run says so.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" galdrin: warning: no record written: style 4 has no reader, the files of in.lst are "
                       "skipped; out.coe holds the header alone\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   average interval :   1.0000000000000000E-002\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  latitude band :   -90.00   90.00\n"), std::string::npos);
  EXPECT_NE(r.out.find("  longitude band :   -10.00   20.00\n"), std::string::npos);
  EXPECT_NE(r.out.find(" ocean function file name: none.ocn           0\n"), std::string::npos) << r.out;
  const std::string coe4 = run.read_file("out.coe");
  EXPECT_EQ(coe4.find("output:"), std::string::npos);
  EXPECT_NE(coe4.find("*  region:   -90.00  90.00   0.00  20.00\n"), std::string::npos) << coe4;
  EXPECT_TRUE(data_lines(coe4).empty());
  // The same settings on a file style 1 reads: the header of the file written.
  run.copy_in(testsupport::test_dir() / "../examples/galdrin/pres.sfc.03.nc");
  run.write_file("in.lst", "    1\npres.sfc.03.nc\n");
  run.write_file("g.drv", drive(1, " average: 1\n sub_lat: -95 95\n sub_lon: -10 20\n out_type: x\n"
                                   " ocean: none.ocn\n ib_option: 0\n"));
  r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string coe = run.read_file("out.coe");
  EXPECT_EQ(coe.find("output:"), std::string::npos);
  EXPECT_NE(coe.find("*  region:   -90.00  90.00   0.00  20.00\n"), std::string::npos) << coe;
  EXPECT_FALSE(data_lines(coe).empty());

  run.write_file("g.drv", drive(2, " average: 1.\n ocean: o.ocn\n ib_option: 5\n coeffi: 3\n out_type: H\n"));
  std::string ocean;
  for (int row = 0; row < 74; ++row)
    for (int l = 0; l < 12; ++l) ocean += "     " + std::string(l < 11 ? 13 * 5 : 2 * 5, ' ') + "\n";
  run.write_file("o.ocn", ocean);
  run.write_file("in.lst", "    0\n");
  r = run.run("galdrin", {"g.drv"});
  // An empty list: the header alone, and the run says so.
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" galdrin: warning: no record written: in.lst names no file of style 2 with an averaging "
                       "window complete between \"start\" and \"final\"; out.coe holds the header alone\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("   average interval :   1.0000000000000000     \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" ocean function file name: o.ocn           1\n"), std::string::npos) << r.out;
  const std::vector<std::string> header = {
      "*  mass load:  from atmosphere pressure", "*  output:  Stokes coefficients",
      "*  region:   -90.00  90.00   0.00 360.00", "*  maximum harmonics degrees:    3", "*  ib option:    1"};
  const std::string coe0 = run.read_file("out.coe");
  for (const auto& h : header) EXPECT_NE(coe0.find(h + "\n"), std::string::npos) << h << "\n" << coe0;
  EXPECT_TRUE(data_lines(coe0).empty());
  // Windows of 0.01 day over the example file: the header of the file written.
  run.write_file("in.lst", "    1\npres.sfc.03.nc\n");
  run.write_file("g.drv", drive(2, " average: .01\n ocean: o.ocn\n ib_option: 5\n coeffi: 3\n out_type: H\n"));
  r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string coe2 = run.read_file("out.coe");
  for (const auto& h : header) EXPECT_NE(coe2.find(h + "\n"), std::string::npos) << h << "\n" << coe2;
}

TEST(GaldrinRun, OutputNeverOverwritesAnInput) {
  ProgramRun run;
  run.write_file("in.lst", "    0\n");
  run.write_file("g.drv", " infile: in.lst\n out_file: in.lst\n start: 2003 1 1 0 0\n final: 2003 2 1 0 0\nend\n");
  const auto r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(run.read_file("in.lst"), "    0\n");
}

// Every record of the interval 0.01 (the default) is its own window, written
// when the next accepted record arrives and the last one at the end of its
// file; a second file goes on without an empty window between them.
TEST(GaldrinRun, DefaultIntervalWritesEveryRecordOneBehind) {
  ProgramRun run;
  pressure_file(run, "a.03.nc", {jd_2003, jd_2003 + 0.25, jd_2003 + 0.5}, {10, 20, 30});
  pressure_file(run, "b.03.nc", {jd_2003 + 0.75, jd_2003 + 1.0}, {40, 50});
  run.write_file("in.lst", list_of({"a.03.nc", "b.03.nc"}));
  run.write_file("g.drv", drive(1, ""));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 5u) << run.read_file("out.coe");
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(recs[k].mjd, 52640.0 + 0.25 * k, 1e-9);
    EXPECT_NEAR(c10(recs[k]) / c10(recs[0]), (k + 1.0), 1e-3);
    ASSERT_EQ(recs[k].v.size(), 6u);
  }
  EXPECT_NEAR(recs[0].year, 2003.0, 1e-9);
}

// One day of 6-hourly records per window, labelled with the date of the first
// record at hour 12; a window open at the end of a file goes on in the next.
TEST(GaldrinRun, OneDayWindowsAcrossFiles) {
  ProgramRun run;
  pressure_file(run, "a.03.nc", {jd_2003, jd_2003 + 0.25, jd_2003 + 0.5}, {10, 20, 30});
  pressure_file(run, "b.03.nc",
                {jd_2003 + 0.75, jd_2003 + 1.0, jd_2003 + 1.25, jd_2003 + 1.5, jd_2003 + 1.75, jd_2003 + 2.0},
                {40, 50, 60, 70, 80, 90});
  run.write_file("in.lst", list_of({"a.03.nc", "b.03.nc"}));
  run.write_file("g.drv", drive(1, " average: 1.\n"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 2u) << run.read_file("out.coe");
  EXPECT_NEAR(recs[0].mjd, 52640.5, 1e-9);
  EXPECT_NEAR(recs[1].mjd, 52641.5, 1e-9);
  EXPECT_NEAR(c10(recs[1]) / c10(recs[0]), 65.0 / 25.0, 1e-3);
}

// A file that cannot be read adds no record: the windows are those of the
// files that were read, and the run ends non-zero naming the first one left out.
TEST(GaldrinRun, FailedFileAddsNoRecord) {
  ProgramRun run;
  pressure_file(run, "a.03.nc", {jd_2003, jd_2003 + 0.25}, {10, 20});
  pressure_file(run, "b.03.nc", {jd_2003 + 0.5, jd_2003 + 0.75}, {30, 40});
  run.write_file("c.03.nc", "not a netCDF file\n");
  run.write_file("in.lst", list_of({"a.03.nc", "missing.03.nc", "c.03.nc", "b.03.nc"}));
  run.write_file("g.drv", drive(1, ""));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(r.out.ends_with(" galdrin: 2 inputs left out, the first missing.03.nc (see the messages above)\n"))
      << r.out;
  EXPECT_NE(r.out.find("readnetcdf: Fail to open file:\n missing.03.nc\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("readnetcdf: Fail to open file:\n c.03.nc\n"), std::string::npos) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(c10(recs[k]) / c10(recs[0]), k + 1.0, 1e-3);
}

// A field value that is no surface load (NaN, or beyond 1e20 in the unit of
// its file) stops the run naming the file, the time record and the grid
// point; no output is put in place.
TEST(GaldrinRun, FieldValuesThatAreNoLoadStop) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int style;
    std::string file;
    std::string var;
    int nlon, nrow;
    std::vector<double> times;
    float bad;
    std::string message;
  };
  const std::vector<Case> cases = {
      {1, "a.03.nc", "pres", 144, 73, {ncep_hours(jd_2003), ncep_hours(jd_2003 + 0.25)}, nan,
       " galdrin: a.03.nc, time record 2, grid row 3, longitude 5: the field value is not a surface-load value "
       "from -1e+20 to 1e+20: nan"},
      // 2003-01-01 6 h and 18 h, in hours since 1970
      {9, "vora00001_00024_obp.cdf", "OBP", 360, 224, {289302.0, 289314.0}, 1e30f,
       " galdrin: vora00001_00024_obp.cdf, time record 2, grid row 3, longitude 5: the field value is not a "
       "surface-load value from -1e+20 to 1e+20: 1.00000001504747e+30"},  // 1e30 as a float
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramRun run;
    loadtest::write_grid((run.dir() / c.file).string(), c.var, c.nlon, c.nrow, c.times,
                         [&](int k, int j, int i) { return k == 1 && j == 2 && i == 4 ? c.bad : 0.0f; });
    run.write_file("in.lst", list_of({c.file}));
    run.write_file("g.drv", drive(c.style, ""));
    const auto r = run.run("galdrin", {"g.drv"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "out.coe"));
  }
}

// Records before the start epoch are skipped, a record after the end epoch
// ends the file; the mass grid holds one record per point.
TEST(GaldrinRun, EpochSpanAndMassGrid) {
  ProgramRun run;
  pressure_file(run, "a.03.nc", {jd_2003, jd_2003 + 0.25, jd_2003 + 0.5, jd_2003 + 0.75}, {10, 20, 30, 40});
  run.write_file("in.lst", list_of({"a.03.nc"}));
  run.write_file("g.drv", drive(1, " out_type: mass\n", "2003 1 1 6 0", "2003 1 1 12 0"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = data_lines(run.read_file("out.coe"));
  ASSERT_EQ(lines.size(), 2u * 10512u);
  // row 1 (colatitude 0), longitude 0, record 2 (amplitude 20): 1020 hPa times
  // the unit factor 10.197838058331634; row 2, longitude 2.5, record 3:
  // 1000 + 30 sin(87.5) = 1029.97145 hPa
  EXPECT_EQ(lines[0], " 2003  1  1  6     0.000   0.000       10401.7948");
  EXPECT_EQ(lines[10512 + 145], " 2003  1  1 12     2.500   2.500       10503.4824");
}

// A style-9 file whose first records repeat the last epochs of the previous
// file skips them.
TEST(GaldrinRun, OceanFileRepeatsAreSkipped) {
  ProgramRun run;
  // hours since 1970-01-01; 2003-01-01 is 289296 hours later
  const double h0 = 289296.0;
  auto vora = [&](const std::string& name, const std::vector<double>& hours) {
    loadtest::write_grid((run.dir() / name).string(), "OBP", 360, 224, hours,
                         [&](int k, int, int) {
                           return static_cast<float>(100.0 * (hours[static_cast<std::size_t>(k)] - h0 + 6.0) / 12.0);
                         });
  };
  vora("vora00001_00024_obp.cdf", {h0 + 6, h0 + 18});
  vora("vora00025_00048_obp.cdf", {h0 + 6, h0 + 18, h0 + 30, h0 + 42});
  run.write_file("in.lst", list_of({"vora00001_00024_obp.cdf", "vora00025_00048_obp.cdf"}));
  run.write_file("g.drv", drive(9, ""));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" process subfile: vora00001_00024_obp.cdf           1          24\n"), std::string::npos)
      << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 4u) << run.read_file("out.coe");
  // 6 h before the time coordinate: 0 h and 12 h of each day
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(recs[k].mjd, 52640.0 + 0.5 * k, 1e-9);
    EXPECT_NEAR(recs[k].mass / recs[0].mass, k + 1.0, 1e-3);
  }
}

// Snow: a jump of 20000 kg/m^2 from the first value is left out, a jump of
// 40000 resets the point's baseline; ocean points add nothing.
TEST(GaldrinRun, SnowJumps) {
  ProgramRun run;
  const std::vector<double> w = {100, 105, 20100, 40100, 40110};
  std::vector<double> t;
  for (std::size_t k = 0; k < w.size(); ++k) t.push_back((jd_2003 + k - 2378496.5) * 24.0);
  loadtest::write_grid((run.dir() / "weasd.2003.nc").string(), "weasd", 192, 94, t,
                       [&](int k, int, int) { return static_cast<float>(w[static_cast<std::size_t>(k)] - 32765.0); });
  // every point is land
  std::string ocean;
  for (int row = 0; row < 94; ++row)
    for (int l = 0; l < 12; ++l) {
      std::string s;
      for (int i = 0; i < 16; ++i) s += " 1";
      ocean += s + "\n";
    }
  run.write_file("o.ocn", ocean);
  run.write_file("in.lst", list_of({"weasd.2003.nc"}));
  run.write_file("g.drv", drive(7, " ocean: o.ocn\n"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 5u) << run.read_file("out.coe");
  EXPECT_GT(recs[0].mass, 0.0);
  EXPECT_NEAR(recs[1].mass / recs[0].mass, 1.05, 1e-3);
  EXPECT_EQ(recs[2].mass, 0.0);
  EXPECT_EQ(recs[3].mass, 0.0);
  EXPECT_EQ(recs[4].mass, 0.0);

  // without an ocean-function file every point counts as ocean
  run.write_file("g.drv", drive(7, ""));
  ASSERT_EQ(run.run("galdrin", {"g.drv"}).status, 0);
  for (const auto& rec : geocentre(run.read_file("out.coe"))) EXPECT_EQ(rec.mass, 0.0);
}

// TERLA grids: months from the start epoch on, each a window of its own
// labelled on the 15th.
TEST(GaldrinRun, TerlaMonths) {
  ProgramRun run;
  {
    std::ofstream os(run.dir() / "snow2003");
    for (int m = 1; m <= 12; ++m)
      for (int k = 0; k < 150 * 360; ++k) os << m << ".0\n";
  }
  run.write_file("in.lst", list_of({"snow2003"}));
  run.write_file("g.drv", drive(11, "", "2003 6 1 0 0", "2003 12 31 0 0"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" subfil: snow2003\n"), std::string::npos) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 7u);
  const double mjd[] = {52805, 52835, 52866, 52897, 52927, 52958, 52988};  // the 15th, June to December
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_NEAR(recs[k].mjd, mjd[k], 1e-9);
    EXPECT_NEAR(recs[k].mass / recs[0].mass, (6.0 + k) / 6.0, 1e-3);
  }
}

// Glacier series: kind 2 takes each value as the mass, kind 1 adds the rates
// over the time since the previous record.
TEST(GaldrinRun, GlacierKinds) {
  ProgramRun run;
  const std::string locations = "60.0 -60.0\n-70.0 10.0\n";
  const std::string records = "2003.0 1.0 2.0\n2003.5 3.0 4.0\n2004.0 5.0 6.0\n0.0 0.0 0.0\n2005.0 9 9\n";
  run.write_file("g2.txt", "2 2 1e12\n" + locations + records);
  run.write_file("g1.txt", "2 1 1e12\n" + locations + records);
  run.write_file("in.lst", list_of({"g2.txt", "g1.txt"}));
  run.write_file("g.drv", drive(10, "", "2003 1 1 0 0", "2010 1 1 0 0"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto recs = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(recs.size(), 6u) << run.read_file("out.coe");
  const double kind2[] = {3e12, 7e12, 11e12};
  const double kind1[] = {3e12, 3e12 + 0.5 * 7e12, 3e12 + 0.5 * 7e12 + 0.5 * 11e12};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(recs[static_cast<std::size_t>(k)].mass / kind2[k], 1.0, 1e-3);
    EXPECT_NEAR(recs[static_cast<std::size_t>(k + 3)].mass / kind1[k], 1.0, 1e-3);
  }
  EXPECT_NEAR(recs[1].mjd, 52822.5, 1e-9);  // 2003.5: day 183.5 -> 2 July, 12 h
}

TEST(GaldrinRun, GlacierCapacities) {
  ProgramRun run;
  std::string many = "301 2 1.0\n";
  for (int k = 0; k < 301; ++k) many += "10 10\n";
  run.write_file("g.txt", many);
  run.write_file("in.lst", list_of({"g.txt"}));
  run.write_file("g.drv", drive(10, ""));
  auto r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("glacier locations of g.txt is full: it holds at most 300 locations"), std::string::npos)
      << r.out;
  run.write_file("in.lst", list_of({"absent.txt"}));
  r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" absent.txt\nCan not open sub-file"), std::string::npos) << r.out;
}

// The bundled example: its records were checked against a numpy evaluation
// of the area-weighted sums on the 2.5-degree grid.
TEST(GaldrinRun, BundledExample) {
  ProgramRun run;
  for (const char* f : {"galdrin.drv", "galdrin.lst", "pres.sfc.03.nc"})
    run.copy_in(testsupport::test_dir() / "../examples/galdrin" / f);
  const auto r = run.run("galdrin", {"galdrin.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = data_lines(run.read_file("galdrin.coe"));
  const std::vector<std::string> expect = {
      "  2003.0000   52640.0000     0.0000    -7.5557     5.6622    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0007   52640.2500     0.0000    -7.5564     1.8854    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0014   52640.5000     0.0000    -7.5564    -1.8854    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0021   52640.7500     0.0000    -7.5557    -5.6622    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr"};
  EXPECT_EQ(lines, expect);

  // Stokes coefficients to degree 2 of the first window (numpy: 5.25274488e18,
  // C10 -15.0763421, C20 -42.0331469, S11 20.1180151, S21 -2.76810015e-3,
  // C22 2.79547469e-3).
  std::string d = run.read_file("galdrin.drv");
  d.replace(d.find(" out_type: geocenter"), 20, " out_type: harmonics\n coeffi: 2");
  run.write_file("galdrin.drv", d);
  ASSERT_EQ(run.run("galdrin", {"galdrin.drv"}).status, 0);
  const auto st = data_lines(run.read_file("galdrin.coe"));
  ASSERT_GE(st.size(), 3u);
  EXPECT_EQ(st[0], " 2003  1  1  0");
  std::istringstream is(st[1] + " " + st[2]);
  std::vector<double> v;
  double x;
  while (is >> x) v.push_back(x);
  ASSERT_EQ(v.size(), 9u);
  const double numpy[] = {5.25274488e18, -15.0763421, -42.0331469, 0.0, 20.1180151, 0.0, -2.76810015e-3,
                          2.79547469e-3, 0.0};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(v[static_cast<std::size_t>(k)], numpy[k], 1e-8 * std::fabs(numpy[k]) + 1e-12);
}


// The bundled example's grid cut short. The library reads the bytes missing
// from a classic file as zeros without a fault, and a cut header fails to
// open: either way the file adds no record, a warning line names it with
// netCDF's reason, and it counts among the inputs left out.
TEST(GaldrinRun, CutGridIsLeftOutNamed) {
  const std::string example = testsupport::slurp(testsupport::test_dir() / "../examples/galdrin/pres.sfc.03.nc");
  const std::vector<std::string> good = {
      "  2003.0000   52640.0000     0.0000    -7.5557     5.6622    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0007   52640.2500     0.0000    -7.5564     1.8854    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0014   52640.5000     0.0000    -7.5564    -1.8854    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr",
      "  2003.0021   52640.7500     0.0000    -7.5557    -5.6622    -0.0000    -0.0000    -0.0000   0.5253D+19 geocentr"};
  struct Case {
    std::size_t bytes;
    bool second;  // listed after the whole file
    const char* reason;
  };
  for (const Case& c : {Case{3000, false, "NetCDF: File likely truncated or possibly corrupted"},
                        Case{3000, true, "NetCDF: File likely truncated or possibly corrupted"},
                        Case{85347, true, "NetCDF: File likely truncated or possibly corrupted"},
                        Case{100, true, "NetCDF: "}}) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.second ? " second" : " alone"));
    ProgramRun run;
    run.write_file("pres.sfc.03.nc", example);
    run.write_file("cut.03.nc", example.substr(0, c.bytes));
    run.write_file("in.lst", list_of(c.second ? std::vector<std::string>{"pres.sfc.03.nc", "cut.03.nc"}
                                               : std::vector<std::string>{"cut.03.nc"}));
    run.write_file("g.drv", drive(1, " out_type: geocenter\n"));
    const auto r = run.run("galdrin", {"g.drv"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string(" galdrin: warning: cut.03.nc is left out: ") + c.reason), std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with(" galdrin: 1 input left out, the first cut.03.nc (see the messages above)\n"))
        << r.out;
    if (c.second) {
      EXPECT_EQ(data_lines(run.read_file("out.coe")), good);
    }
  }
}
}  // namespace

namespace {

// A reference field is subtracted point by point; exclusion boxes leave their
// points out; with an ocean function and inverted-barometer option 1 the ocean
// points take the window's weighted ocean mean.
TEST(GaldrinRun, ReferenceExclusionAndOceanMean) {
  ProgramRun run;
  pressure_file(run, "a.03.nc", {jd_2003, jd_2003 + 0.25}, {40, 40});
  run.write_file("in.lst", list_of({"a.03.nc"}));
  run.write_file("g.drv", drive(1, ""));
  ASSERT_EQ(run.run("galdrin", {"g.drv"}).status, 0);
  const auto plain = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(plain.size(), 2u);

  std::string ref;
  for (int p = 0; p < 10512; ++p) ref += "0 0 1000.0\n";
  run.write_file("r.ref", ref);
  run.write_file("g.drv", drive(1, " reffil: r.ref\n"));
  ASSERT_EQ(run.run("galdrin", {"g.drv"}).status, 0);
  const auto referenced = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(referenced.size(), 2u);
  EXPECT_NEAR(c10(referenced[0]), c10(plain[0]), 1e-3);
  EXPECT_LT(std::fabs(referenced[0].mass), 1e-4 * plain[0].mass);

  run.write_file("r.ref", ref.substr(0, ref.size() / 2));
  auto r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading r.ref at line 5256: unexpected end of file: the reference field needs 10512 "
                       "records, one per grid point"),
            std::string::npos)
      << r.out;

  run.write_file("x.exc", "1\n0 360 -90 90\n");
  run.write_file("g.drv", drive(1, " exclud: x.exc\n"));
  ASSERT_EQ(run.run("galdrin", {"g.drv"}).status, 0);
  const std::string coe = run.read_file("out.coe");
  EXPECT_NE(coe.find("*  exclude file: x.exc                   \n"), std::string::npos) << coe;
  for (const auto& rec : geocentre(coe)) EXPECT_EQ(rec.mass, 0.0);
  std::string boxes = "51\n";
  for (int k = 0; k < 51; ++k) boxes += "0 1 0 1\n";
  run.write_file("x.exc", boxes);
  r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.out.find(" table exclusion boxes of x.exc is full: it holds at most 50 boxes"), std::string::npos) << r.out;

  // every point ocean (blank fields read as 0): the field becomes its
  // area-weighted mean, 1000 hPa
  std::string ocean;
  for (int row = 0; row < 74; ++row)
    for (int l = 0; l < 12; ++l) ocean += std::string(l < 11 ? 70 : 15, ' ') + "\n";
  run.write_file("o.ocn", ocean);
  run.write_file("g.drv", drive(1, " ocean: o.ocn\n ib_option: 1\n"));
  ASSERT_EQ(run.run("galdrin", {"g.drv"}).status, 0);
  const auto ib = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(ib.size(), 2u);
  EXPECT_NEAR(c10(ib[0]), 0.0, 1e-4);
  EXPECT_NEAR(ib[0].mass / plain[0].mass, 1.0, 1e-3);
  EXPECT_EQ(ib[0].v[3], 0.0);  // no land: the second bank is empty
}

// Soil moisture from two layer files of a year, mass grid on Gaussian rows.
TEST(GaldrinRun, SoilMoistureTwoLayers) {
  ProgramRun run;
  const double t0 = (jd_2003 - 2378496.5) * 24.0;
  const std::vector<double> t = {t0, t0 + 24.0};
  loadtest::write_grid((run.dir() / "soilw.0-10cm.2003.nc").string(), "soilw", 192, 94, t,
                       [](int k, int, int i) { return i == 1 ? 32766.0f : static_cast<float>(1000 * k); }, true);
  loadtest::write_grid((run.dir() / "soilw.10-200cm.2003.nc").string(), "soilw", 192, 94, t,
                       [](int, int, int) { return 0.0f; }, true);
  run.write_file("in.lst", "    1\nsoilw.0-10cm.2003.nc soilw.10-200cm.2003.nc\n");
  run.write_file("g.drv", drive(6, " out_type: m\n"));
  const auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" process subfile: soilw.0-10cm.2003.nc soilw.10-200cm.2003.nc\n"), std::string::npos) << r.out;
  const auto lines = data_lines(run.read_file("out.coe"));
  ASSERT_EQ(lines.size(), 2u * 18048u);
  // 0.1 (3.2765 + 0.0001 L1) + 1.9 (3.2765 + 0.0001 L2) metres of water, times 1000
  EXPECT_EQ(lines[0], " 2003  1  1  0    88.542   0.000        6553.0000");
  EXPECT_EQ(lines[1], " 2003  1  1  0    88.542   1.875           0.0000");  // fill value skipped
  EXPECT_EQ(lines[18048 + 192 * 93], " 2003  1  2  0   -88.542   0.000        6563.0000");
  // A tab after the names, and a comment after them, are not read: the
  // run reads as without them.
  run.write_file("in.lst", "    1\nsoilw.0-10cm.2003.nc soilw.10-200cm.2003.nc # both layers\t\n");
  const auto again = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(data_lines(run.read_file("out.coe")), lines);
}

TEST(GaldrinRun, UnreadableInputsStopWithFileAndLine) {
  ProgramRun run;
  auto r = run.run("galdrin", {"absent.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" galdrin: cannot open drive file absent.drv: No such file or directory"), std::string::npos)
      << r.out;
  run.write_file("in.lst", list_of({"snow2003"}));
  run.write_file("g.drv", drive(13, ""));
  r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" galdrin: cannot open snow2003"), std::string::npos) << r.out;
  run.write_file("snow2003", "1.0\n2.0\nx\n");
  r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading snow2003 at line 3:"), std::string::npos) << r.out;
  // A comment word before a file name would be read as the name.
  run.write_file("in.lst", "    1\n#x snow2003\n");
  r = run.run("galdrin", {"g.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading in.lst at line 2: a file line of the input list holds 2 words where its form "
                       "holds 1: '#x snow2003'"),
            std::string::npos)
      << r.out;
}

// readnetcdf: dimensions given fastest first from 1; a count of 0 takes the
// rest, a start beyond the length the last value; a blank variable name takes
// the first variable of more than one dimension.
TEST(GaldrinReadnetcdf, StartCountStride) {
  ProgramRun run;
  const std::string f = (run.dir() / "g.nc").string();
  loadtest::write_grid(f, "v", 4, 3, {10, 20, 30}, [](int k, int j, int i) { return 100.0f * k + 10.0f * j + i; });
  galdrin::NcBlock b;
  ASSERT_TRUE(galdrin::readnetcdf(f, "v", {2, 1, 2}, {0, 2, 5}, {2, 2, 1}, b));
  EXPECT_EQ(b.count, (std::vector<std::size_t>{2, 2, 2}));
  EXPECT_EQ(b.time, (std::vector<float>{20, 30}));
  EXPECT_EQ(b.data, (std::vector<float>{101, 103, 121, 123, 201, 203, 221, 223}));
  ASSERT_TRUE(galdrin::readnetcdf(f, "", {9, 1, 1}, {0, 1, 1}, {1, 1, 1}, b));
  EXPECT_EQ(b.count, (std::vector<std::size_t>{1, 1, 1}));
  EXPECT_EQ(b.data, (std::vector<float>{3}));
  EXPECT_FALSE(galdrin::readnetcdf(f, "w", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, b));
  EXPECT_TRUE(b.data.empty());
}

}  // namespace

namespace {

// Soil moisture of several TERLA layers sums the layers: two layers of 1 and
// 2 give the mass of a canopy grid of 3.
TEST(GaldrinRun, TerlaSoilLayers) {
  ProgramRun run;
  {
    std::ofstream soil(run.dir() / "soil2003"), canopy(run.dir() / "canopy2003");
    for (int m = 1; m <= 12; ++m) {
      for (int l = 1; l <= 2; ++l)
        for (int k = 0; k < 150 * 360; ++k) soil << l << "\n";
      for (int k = 0; k < 150 * 360; ++k) canopy << "3\n";
    }
  }
  run.write_file("in.lst", list_of({"soil2003"}));
  run.write_file("g.drv", " infile: in.lst\n in_style: 12 2\n out_file: out.coe\n start: 2003 12 1 0 0\n"
                          " final: 2003 12 31 0 0\nend\n");
  auto r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" subfil: soil2003           2\n"), std::string::npos) << r.out;
  const auto soil = geocentre(run.read_file("out.coe"));
  EXPECT_NE(run.read_file("out.coe").find("*  mass load:  from soil moisture\n"), std::string::npos);
  run.write_file("in.lst", list_of({"canopy2003"}));
  run.write_file("g.drv", drive(13, "", "2003 12 1 0 0", "2003 12 31 0 0"));
  r = run.run("galdrin", {"g.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto canopy = geocentre(run.read_file("out.coe"));
  ASSERT_EQ(soil.size(), 1u);
  ASSERT_EQ(canopy.size(), 1u);
  EXPECT_EQ(soil[0].mjd, 52988.0);
  EXPECT_NEAR(soil[0].mass / canopy[0].mass, 1.0, 1e-9);
  EXPECT_NEAR(c10(soil[0]), c10(canopy[0]), 1e-9);
}

}  // namespace
