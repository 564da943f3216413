// murvane: epoch search, the three corrections, the series layout and the
// checks on its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "loads/murvane/murvane.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

TEST(MurvaneIbtree, BracketingIndex) {
  const std::vector<double> e = {1, 2, 3, 4, 5};
  struct Case {
    int n;
    double t;
    int k;
  };
  const Case cases[] = {{5, 0.5, 0}, {5, 1.0, 2}, {5, 1.5, 2}, {5, 2.0, 3}, {5, 3.5, 4}, {5, 4.99, 5},
                        {5, 5.0, 0}, {5, 6.0, 0}, {2, 1.0, 2}, {2, 1.99, 2}, {1, 1.0, 0}, {0, 1.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(murvane::ibtree(c.n, e, c.t, 1), c.k) << c.n << " " << c.t;
  std::vector<double> big(10000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = 2000.0 + 0.001 * static_cast<double>(i);
  EXPECT_EQ(murvane::ibtree(10000, big, 2000.0 + 0.001 * 4321 + 1e-7, 1), 4323);
}

// The fixture: site ABCD_GPS at 30 E, 60 N; a pole table of three days; M2
// and O1 selected (S2 present, not selected); an atmospheric series of four
// 6-hourly records.
std::string ocean_tide_file() {
  std::string s = "! ocean tide loading\nABCD_GPS  test site\n";
  auto line = [](const char* tag, int k, double a, double b, double c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "          %3s %3d        %14.8f%14.8f%14.8f\n", tag, k, a, b, c);
    return std::string(buf);
  };
  for (int k = 1; k <= 11; ++k) {
    double amp[3] = {0, 0, 0}, phs[3] = {0, 0, 0};
    if (k == 1) {
      amp[0] = 0.001, amp[1] = 0.0005, amp[2] = 0.002;
      phs[0] = 0.1, phs[1] = 0.2, phs[2] = 0.3;
    } else if (k == 6) {
      amp[0] = 0.0006, amp[1] = 0.0003, amp[2] = 0.0012;
      phs[0] = 0.6, phs[1] = 1.2, phs[2] = 1.8;
    } else if (k == 2) {
      amp[0] = amp[1] = amp[2] = 0.005;
      phs[0] = phs[1] = phs[2] = 1.0;
    }
    s += line("Amp", k, amp[0], amp[1], amp[2]);
    s += line("Phs", k, phs[0], phs[1], phs[2]);
  }
  return s;
}

const char* pole_table =
    "* yr mo dy hr mi  x sig y sig ut1 sig\n"
    "2004  6  1  0  0  0.10 0.0001 0.30 0.0001 -0.40 0.00001\n"
    "2004  6  2  0  0  0.13 0.0001 0.28 0.0001 -0.40 0.00001\n"
    "2004  6  3  0  0  0.19 0.0001 0.25 0.0001 -0.40 0.00001\n";

const char* atm_series =
    "* atmospheric load\n"
    "2004 6 1  0 53157.00 1.0 2.0 3.0 0 0\n"
    "2004 6 1  6 53157.25 2.0 3.0\n"
    "   4.0 0 0\n"
    "2004 6 1 12 53157.50 3.0 4.0 5.0 0 0\n"
    "2004 6 1 18 53157.75 4.0 5.0 6.0 0 0\n";

std::string drive_text(const std::string& extra) {
  return " log: m.log\n priori: sites.net\n input: series.lst\n pmu_file: pole.tbl\n otide_load: otide.blq\n"
         " otide_select: 1 0 0 0 0 1 0 0 0 0 0\n atm_load: atm.lst\n" +
         extra + "end\n";
}

// Epochs of the series (decimal years of 366-day 2004) and the expected
// corrected east, north, up of the values 1, 2, 3, from an independent
// evaluation of the pole tide, of the ocean-loading argument formula (day of
// year from 1) and of the load look-up.
struct Expect {
  double t;
  double e, n, u;
};
const Expect expected[] = {
    {2004.4139344262296, 0.030016122026813585, 1.3855048712816571, 0.44498372702639255},   // before the pole table
    {2004.4153005464482, -1.649478876152437, 2.1894078593405299, 0.5422124216236841},      // on its first epoch
    {2004.4155737704918, -0.80195142272637199, 2.6657887677025456, 2.9409642496030912},    // interpolated
    {2004.4173511418048, -5.332241537994955, -1.459860489569012, -0.022453109265304416},   // on a load epoch
    {2004.4180327868853, -6.750446733888372, -2.0910150751919794, -2.1282527494509664},    // on a pole epoch
    {2004.4207650273224, 0.58167056855951438, 1.7014001310409426, 1.1991450637732886},     // on the last pole epoch
    {2004.4234972677596, 0.58342926680659191, 1.6676755243874624, 1.086333466602434},      // after everything
};

void write_fixture(ProgramRun& run, const std::string& drive, int copies = 1) {
  run.write_file("m.drv", drive);
  run.write_file("sites.net", "apriori network file\n");
  run.write_file("pole.tbl", pole_table);
  run.write_file("otide.blq", ocean_tide_file());
  run.write_file("atm.lst", "1\nload/ABCD.2004.atm\n");
  std::filesystem::create_directory(run.dir() / "load");
  run.write_file("load/ABCD.2004.atm", atm_series);
  std::string series = "ABCD_GPS   30.0000000  60.0000000   100.0000\n1 0 2\nheader one   \nheader two\n0 0 0\n";
  for (int c = 0; c < copies; ++c) {
    series += "* a comment line\n\n";
    for (const Expect& x : expected) {
      char buf[160];
      std::snprintf(buf, sizeof buf, "%.17g 1.0 2.0 3.0 0.5 0.6 0.7\n", x.t);
      series += buf;
    }
  }
  run.write_file("abcd.pos", series);
  run.write_file("series.lst", "    1\nabcd.pos abcd.cor\n");
}

std::vector<std::vector<double>> numbers_of(const std::vector<std::string>& lines) {
  std::vector<std::vector<double>> out;
  for (const auto& l : lines) {
    std::istringstream is(l);
    std::vector<double> v;
    double x;
    while (is >> x) v.push_back(x);
    out.push_back(v);
  }
  return out;
}

using testsupport::lines_of;

TEST(MurvaneRun, CorrectionsAgainstIndependentValues) {
  ProgramRun run;
  write_fixture(run, drive_text(""));
  const auto r = run.run("murvane", {"m.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto out = lines_of(run.read_file("abcd.cor"));
  ASSERT_EQ(out.size(), 5u + 7u);
  // site record rewritten, flag records and their header lines copied, cut
  EXPECT_EQ(out[0], "ABCD_GPS   30.0000000  60.0000000   100.0000");
  EXPECT_EQ(out[1], "1 0 2");
  EXPECT_EQ(out[2], "header one");
  EXPECT_EQ(out[3], "header two");
  EXPECT_EQ(out[4], "0 0 0");
  EXPECT_EQ(out[5].size(), 69u);
  const auto v = numbers_of(std::vector<std::string>(out.begin() + 5, out.end()));
  for (std::size_t k = 0; k < 7; ++k) {
    ASSERT_EQ(v[k].size(), 7u);
    EXPECT_NEAR(v[k][0], expected[k].t, 6e-6);
    EXPECT_NEAR(v[k][1], expected[k].e, 6e-5) << k;
    EXPECT_NEAR(v[k][2], expected[k].n, 6e-5) << k;
    EXPECT_NEAR(v[k][3], expected[k].u, 6e-5) << k;
    EXPECT_EQ(v[k][4], 0.5);
    EXPECT_EQ(v[k][6], 0.7);
  }
  EXPECT_EQ(out[5], "2004.41393     0.0300    1.3855    0.4450    0.5000   0.6000   0.7000");
  EXPECT_NE(r.out.find(" process time series for ABCD_GPS\n"), std::string::npos) << r.out;
  const std::string log = run.read_file("m.log");
  EXPECT_EQ(log,
            "* driver file: m.drv\n* log file: m.log\n* network file: sites.net\n* input file: series.lst\n"
            "* PMU file: pole.tbl\n* ocean tide load file: otide.blq\n* atmospheric load file: atm.lst\n"
            "* aload record for ABCD_GPS        4\n");
}

// "cm" divides the pole and ocean tides by 10.
TEST(MurvaneRun, UnitCentimetres) {
  ProgramRun run;
  write_fixture(run, drive_text(" unit: cm\n"));
  ASSERT_EQ(run.run("murvane", {"m.drv"}).status, 0);
  const auto v = numbers_of({lines_of(run.read_file("abcd.cor"))[7]});
  EXPECT_NEAR(v[0][1], 0.81980485772736278, 6e-5);
  EXPECT_NEAR(v[0][2], 2.0665788767702544, 6e-5);
  EXPECT_NEAR(v[0][3], 2.994096424960309, 6e-5);
}

// The load series are millimetres: the load is scaled to the series' unit
// like the tides. The two data lines that take the load record (5.0 east,
// 4.0 north, 3.0 up) in each unit; the expected values are the tide
// corrections of the millimetre run divided by the unit's factor, less the
// load so divided.
TEST(MurvaneRun, AtmosphericLoadInTheSeriesUnit) {
  struct Case {
    const char* unit;
    double row[2][3];
  };
  const Case cases[] = {
      {"", {{-5.332241537994955, -1.459860489569012, -0.022453109265304416},
            {-6.750446733888372, -2.0910150751919794, -2.1282527494509664}}},
      {" unit: cm\n", {{0.3667758462005044, 1.654013951043099, 2.6977546890734696},
                       {0.2249553266111628, 1.590898492480802, 2.4871747250549037}}},
      {" unit: me\n", {{0.9936677584620051, 1.9965401395104312, 2.9969775468907347},
                       {0.9922495532661116, 1.995908984924808, 2.994871747250549}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    ProgramRun run;
    write_fixture(run, drive_text(c.unit));
    ASSERT_EQ(run.run("murvane", {"m.drv"}).status, 0);
    const auto lines = lines_of(run.read_file("abcd.cor"));
    ASSERT_EQ(lines.size(), 12u);
    const auto v = numbers_of({lines[8], lines[9]});
    for (std::size_t r = 0; r < 2; ++r)
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[r][k + 1], c.row[r][k], 6e-5) << r << k;
  }
}

// A load series whose name gives no listed site's code (4 characters from the
// 13th last, case as written) is applied nowhere: a warning line names it,
// the run ends normally and the series that matched is still applied.
TEST(MurvaneRun, LoadSeriesThatReachNoSite) {
  struct Case {
    const char* what;
    std::string list;           // after the matching load/ABCD.2004.atm
    std::string unmatched;      // the file named in the warning
    std::string reason;
  };
  const Case cases[] = {
      {"code in lower case", "load/abcd.2004.atm\n", "load/abcd.2004.atm",
       "no site of the series list begins with \"abcd\", the code its name gives"},
      {"code not 13 characters from the end", "load/ABCD.2004.atml\n", "load/ABCD.2004.atml",
       "no site of the series list begins with \"BCD.\", the code its name gives"},
      {"name shorter than 13 characters", "ABCD.atm\n", "ABCD.atm",
       "its name is shorter than 13 characters, so it gives no site code"},
      {"a second series of the same code", "load/ABCD.2005.atm\n", "load/ABCD.2005.atm",
       "the site of code \"ABCD\" took load/ABCD.2004.atm, listed before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    write_fixture(run, drive_text(""));
    run.write_file("atm.lst", "2\nload/ABCD.2004.atm\n" + c.list);
    const testsupport::RunResult r = run.run("murvane", {"m.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string warning = " warning: the load series " + c.unmatched + " of atm.lst was applied to no site: " +
                                c.reason + "\n";
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    // Exactly one warning: the matching series is not named.
    EXPECT_EQ(r.out.find(" warning:"), r.out.rfind(" warning:")) << r.out;
    EXPECT_NE(run.read_file("m.log").find("* aload record for ABCD_GPS        4\n"), std::string::npos);
    // The load of load/ABCD.2004.atm is removed (the rows on a load and a pole epoch).
    const auto lines = lines_of(run.read_file("abcd.cor"));
    ASSERT_EQ(lines.size(), 12u);
    const auto v = numbers_of({lines[8]});
    EXPECT_NEAR(v[0][1], -5.332241537994955, 6e-5);
    EXPECT_NEAR(v[0][2], -1.459860489569012, 6e-5);
    EXPECT_NEAR(v[0][3], -0.022453109265304416, 6e-5);
  }
  // Every listed series taken: no warning.
  ProgramRun run;
  write_fixture(run, drive_text(""));
  const testsupport::RunResult r = run.run("murvane", {"m.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
}

// Without corrections the data are rewritten in the output layout; every line
// of a long series is processed; comment and short lines are dropped.
TEST(MurvaneRun, NoCorrectionsAndLongSeries) {
  ProgramRun run;
  write_fixture(run, " log: m.log\n priori: sites.net\n input: series.lst\n otide_load: otide.blq\nend\n", 4300);
  ASSERT_EQ(run.run("murvane", {"m.drv"}).status, 0);
  const auto out = lines_of(run.read_file("abcd.cor"));
  ASSERT_EQ(out.size(), 5u + 7u * 4300u);  // more than 30000 data lines, all written
  EXPECT_EQ(out.back(), "2004.42350     1.0000    2.0000    3.0000    0.5000   0.6000   0.7000");
  EXPECT_EQ(out[5], "2004.41393     1.0000    2.0000    3.0000    0.5000   0.6000   0.7000");
}

// An ocean-tide file that does not hold the series' station says so; one in
// the layout of 11 amplitude and phase columns per station (written here from
// that layout's definition, "$$" header lines) is refused by name.
TEST(MurvaneRun, OceanTideFilesWithoutTheStationOrInAnotherLayout) {
  ProgramRun run;
  write_fixture(run, drive_text(""));
  std::string other = ocean_tide_file();
  other.replace(other.find("ABCD_GPS"), 8, "WXYZ_GPS");
  run.write_file("otide.blq", other);
  auto r = run.run("murvane", {"m.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" no ocean tide loading of station ABCD_GPS in otide.blq\n"
                       " warning reading abcd.pos at line 1: the site matches no site of otide.blq: 'ABCD_GPS'; the "
                       "ocean tide correction is passed over\n"),
            std::string::npos)
      << r.out;

  run.write_file("otide.blq",
                 "$$ Ocean loading displacement\n"
                 "$$\n"
                 "  ABCD\n"
                 "$$ ABCD,                              RADI TANG  lon/lat:  -105.0000   40.0000    1650.000\n"
                 "  .00352 .00123 .00071 .00034 .00301 .00201 .00099 .00026 .00050 .00027 .00023\n"
                 "  .00077 .00024 .00015 .00007 .00069 .00045 .00022 .00006 .00009 .00005 .00004\n"
                 "  .00053 .00019 .00011 .00005 .00049 .00034 .00016 .00004 .00011 .00006 .00005\n"
                 "   -35.1  -12.0  -56.9  -14.2   44.8  -12.3   42.6  -33.8    1.8    0.5    0.1\n"
                 "    83.0  114.9   66.4  112.3  -86.1 -152.0  -87.9 -171.0  179.3  178.7  179.9\n"
                 "   -60.5  -32.2  -75.2  -35.4  109.2   51.3  107.6   31.1    0.4    0.3    0.1\n"
                 "$$ END TABLE\n");
  r = run.run("murvane", {"m.drv"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("no station line (a name with \"_GPS\" in columns 5-8) in the ocean tide loading file "
                       "otide.blq; its \"$$\" header lines belong to the layout of 11 amplitudes and phases per "
                       "station, which is not read"),
            std::string::npos)
      << r.out;
}

// Site names are matched as written: a series' site whose name differs
// from an ocean tide station's, or whose code differs from a load series',
// in the case of letters alone is another site, named with both places. A
// data line doubled gives its epoch twice: named, and written again.
TEST(MurvaneRun, NamesInAnotherCaseAndEpochsGivenTwice) {
  ProgramRun run;
  write_fixture(run, drive_text(""));
  std::string series = run.read_file("abcd.pos");
  series.replace(0, 8, "ABCd_GPS");
  const std::size_t third = series.find("2004.4155737704918");
  const std::string doubled = series.substr(third, series.find('\n', third) + 1 - third);
  series.insert(third, doubled);
  run.write_file("abcd.pos", series);
  const auto r = run.run("murvane", {"m.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" warning reading otide.blq at line 2: the site name differs from 'ABCd_GPS' of abcd.pos at "
                       "line 1 in the case of letters alone; it is another site: 'ABCD_GPS'; the ocean tide "
                       "correction is passed over\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" warning reading abcd.pos at line 1: the site's code \"ABCd\" differs from \"ABCD\", the code "
                       "of the load series load/ABCD.2004.atm of atm.lst, in the case of letters alone; it is another "
                       "site, and the atmospheric load correction is passed over: 'ABCd_GPS'\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" warning reading abcd.pos at line 11: the epoch is given again (first at line 10): a series "
                       "gives each epoch once (a line doubled); the line is corrected and written again: '" +
                       doubled.substr(0, doubled.find(' ')) + "'\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(lines_of(run.read_file("abcd.cor")).size(), 13u);
}

TEST(MurvaneRun, UsageForNoOrOneCharacterArgument) {
  ProgramRun run;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"x"}}) {
    const auto r = run.run("murvane", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_SAME_TEXT("\n  add unmodeled correction\n  runstring: murvane <driver file>\n\n", r.out);
  }
}

// The drive file with the log named `log`.
std::string drive_with_log(const std::string& log) {
  std::string d = drive_text("");
  return d.replace(d.find("m.log"), 5, log);
}

// Inputs must exist; an output must be creatable and never replaces an input; tables past their
// capacity and short lines are refused with the file and the line.
TEST(MurvaneRun, RefusedInputs) {
  struct Case {
    std::string what;
    std::function<void(ProgramRun&)> change;
    std::string message;
  };
  const std::string suicide_blank = "suicide due to .. " + std::string(120, ' ');
  const Case cases[] = {
      {"missing atm list", [](ProgramRun& r) { std::filesystem::remove(r.dir() / "atm.lst"); }, "suicide due to .. atm.lst"},
      {"atm list is a directory",
       [](ProgramRun& r) {
         std::filesystem::remove(r.dir() / "atm.lst");
         std::filesystem::create_directory(r.dir() / "atm.lst");
       },
       "suicide due to .. atm.lst" + std::string(120 - 7, ' ') + "\n is a directory\n"},
      // An output that cannot be made: the suicide line, then the reason.
      {"log in a missing directory",
       [](ProgramRun& r) { r.write_file("m.drv", drive_with_log("nodir/m.log")); },
       "suicide due to .. nodir/m.log" + std::string(120 - 11, ' ') + "\n No such file or directory\n"},
      {"log a directory",
       [](ProgramRun& r) {
         std::filesystem::create_directory(r.dir() / "adir");
         r.write_file("m.drv", drive_with_log("adir"));
       },
       "suicide due to .. adir" + std::string(120 - 4, ' ') + "\n Is a directory\n"},
      {"missing antenna file",
       [](ProgramRun& r) { r.write_file("m.drv", drive_text(" antenna: ant.dat\n")); }, "suicide due to .. ant.dat"},
      {"no input keyword",
       [](ProgramRun& r) { r.write_file("m.drv", " log: m.log\n priori: sites.net\nend\n"); }, "suicide due to .. "},
      {"output is the input",
       [](ProgramRun& r) { r.write_file("series.lst", "    1\nabcd.pos abcd.pos\n"); },
       " the output series of line 2 of series.lst (abcd.pos) is the same file as the input series of line 2 of "
       "series.lst (abcd.pos): refused, nothing was written"},
      {"output is the input of another entry",
       [](ProgramRun& r) {
         r.write_file("b.pos", "");
         r.write_file("series.lst", "    2\nb.pos abcd.pos\nabcd.pos b.cor\n");
       },
       " the output series of line 2 of series.lst (abcd.pos) is the same file as the input series of line 3 of "
       "series.lst (abcd.pos): refused, nothing was written"},
      {"two entries write one series",
       [](ProgramRun& r) { r.write_file("series.lst", "    2\nabcd.pos x.cor\nabcd.pos ./x.cor\n"); },
       " the output series of line 2 of series.lst and the output series of line 3 of series.lst are one file "
       "(./x.cor): refused, nothing was written"},
      {"an entry writes the log",
       [](ProgramRun& r) { r.write_file("series.lst", "    1\nabcd.pos m.log\n"); },
       " the output of keyword \"log\" and the output series of line 2 of series.lst are one file (m.log)"},
      {"output is a load series",
       [](ProgramRun& r) { r.write_file("series.lst", "    1\nabcd.pos load/ABCD.2004.atm\n"); },
       " the output series of line 2 of series.lst (load/ABCD.2004.atm) is the same file as the load series "
       "(load/ABCD.2004.atm): refused, nothing was written"},
      {"one name on a list line", [](ProgramRun& r) { r.write_file("series.lst", "    1\nabcd.pos\n"); },
       " error reading series.lst at line 2: a series list entry holds 1 word where its form holds 2 or more"},
      {"short data line",
       [](ProgramRun& r) {
         r.write_file("abcd.pos", "ABCD_GPS   30.0000000  60.0000000   100.0000\n0 0 0\n0 0 0\n2004.5 1 2 3\n");
       },
       " error reading abcd.pos at line 4: a data line holds 4 words where its form holds 7"},
      {"short flag record",
       [](ProgramRun& r) { r.write_file("abcd.pos", "ABCD_GPS   30.0000000  60.0000000   100.0000\n0 0\n"); },
       " error reading abcd.pos at line 2: a flag record holds 2 words where its form holds 3"},
      {"pole table past capacity",
       [](ProgramRun& r) {
         std::string t;
         // A record a minute, in time order.
         for (int k = 0; k < 10001; ++k)
           t += "2004 6 " + std::to_string(1 + k / 1440) + " " + std::to_string(k / 60 % 24) + " " +
                std::to_string(k % 60) + " 0.1 0 0.3 0 -0.4 0\n";
         r.write_file("pole.tbl", t);
       },
       " table pole-motion table (pole.tbl) is full: it holds at most 10000 entries"},
      {"series list past capacity", [](ProgramRun& r) { r.write_file("series.lst", " 1001\nabcd.pos abcd.cor\n"); },
       " table series list (series.lst) is full: it holds at most 1000 entries"},
      {"file name longer than a value",
       [](ProgramRun& r) { r.write_file("m.drv", " log: " + std::string(121, 'x') + "\nend\n"); },
       " error reading m.drv at line 1: a value longer than 120 characters"},
      {"missing input series", [](ProgramRun& r) { r.write_file("series.lst", "    1\nnone.pos abcd.cor\n"); },
       "  can not open file:           21 none.pos abcd.cor\n"},
      // The load look-up needs ascending epochs: a record doubled (its
      // second copy ends on line 6) or two records swapped stop the run.
      {"load record doubled",
       [](ProgramRun& r) {
         r.write_file("load/ABCD.2004.atm", std::string(atm_series) + "2004 6 1 18 53157.75 4.0 5.0 6.0 0 0\n");
       },
       " error reading load/ABCD.2004.atm at line 7: the record's epoch is not after the one of the record before "
       "it: a load series is in time order (a record doubled or out of order): '2004 6 1 18'"},
      {"load records out of order",
       [](ProgramRun& r) {
         r.write_file("load/ABCD.2004.atm", "* atmospheric load\n2004 6 1  6 53157.25 2.0 3.0 4.0 0 0\n"
                                            "2004 6 1  0 53157.00 1.0 2.0 3.0 0 0\n");
       },
       " error reading load/ABCD.2004.atm at line 3: the record's epoch is not after the one of the record before "
       "it: a load series is in time order (a record doubled or out of order): '2004 6 1 0'"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    write_fixture(run, drive_text(""));
    c.change(run);
    const std::string before = run.read_file("abcd.pos");
    const auto r = run.run("murvane", {"m.drv"});
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n--- output:\n" << r.out;
    EXPECT_EQ(run.read_file("abcd.pos"), before) << c.what;
  }
}

}  // namespace

namespace {

// The bundled example writes the log and the corrected series kept with the
// tests.
TEST(MurvaneRun, BundledExample) {
  ProgramRun run;
  for (const char* f : {"murvane.drv", "series.lst", "abcd.pos", "pole.tbl", "otide.blq", "atm.lst",
                        "ABCD.2004.atm", "sites.net"})
    run.copy_in(testsupport::test_dir() / "../examples/murvane" / f);
  const auto r = run.run("murvane", {"murvane.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "loads/fixtures/murvane/abcd.cor"),
                   run.read_file("abcd.cor"));
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "loads/fixtures/murvane/murvane.log"),
                   run.read_file("murvane.log"));
}

}  // namespace
