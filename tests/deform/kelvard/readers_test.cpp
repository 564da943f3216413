// kelvard's readers: drive file, site list, net file, reference data and
// source model.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "deform/kelvard/kelvard.hpp"
#include "lib/datum.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/program_run.hpp"

namespace {

using KRun = kelvard::Run;
using testsupport::CoutCapture;
using testsupport::ProgramRun;

// A drive file of the given keyword lines, with names of files in `scratch`
// written as "@name".
klib::DriveFile drive(const ProgramRun& scratch, std::vector<std::string> lines) {
  for (auto& l : lines) {
    const auto at = l.find('@');
    if (at != std::string::npos) l = l.substr(0, at) + (scratch.dir() / l.substr(at + 1)).string();
  }
  lines.push_back("end");
  return klib::DriveFile(lines, "k.drv");
}

struct DriveCase {
  std::vector<std::string> keys;  // beyond the base set
  int mode;
  bool mode_line;
  double poisson;  // -1: not given
  std::string warning = {};  // a warning line the value gets
};

TEST(Kelvard, DriveFileKeywords) {
  ProgramRun s;
  s.write_file("sites", "1\n0\n");
  s.write_file("model", "0\n0\n");
  const std::vector<std::string> base = {" s_model: @model", " site_list: @sites", " outfil: @out"};
  const DriveCase cases[] = {
      {{}, 1, false, -1},
      {{" modeling: x"}, 1, true, -1,
       " warning reading k.drv at line 1: keyword \"modeling\": the word is none of forward, inverse and simulate; "
       "it is taken for forward: 'x'\n"},
      {{" modeling: Forward"}, 1, true, -1},
      {{" modeling: inverse"}, 2, true, -1},
      {{" Poisson: 0"}, 1, false, 0.25},
      {{" Poisson: 0.5"}, 1, false, 0.25},
      {{" Poisson: 0.3"}, 1, false, 0.3},
      {{" Poisson: -1"}, 1, false, 0.25},
  };
  for (const DriveCase& c : cases) {
    std::vector<std::string> lines = c.keys;
    lines.insert(lines.end(), base.begin(), base.end());
    auto d = drive(s, lines);
    KRun run;
    CoutCapture cap;
    kelvard::rd_driv(d, run);
    EXPECT_EQ(run.modes.mode, c.mode) << c.keys.size();
    if (c.warning.empty()) EXPECT_EQ(cap.text().find(" warning"), std::string::npos) << cap.text();
    else EXPECT_NE(cap.text().find(c.warning), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("model of this running") != std::string::npos, c.mode_line);
    EXPECT_EQ(run.modes.poisson_given, c.poisson >= 0 ? 1 : 0);
    if (c.poisson >= 0) {
      EXPECT_EQ(run.poisson, c.poisson);
      EXPECT_NE(cap.text().find(" Poisson ratio is assigned to "), std::string::npos);
    }
    EXPECT_EQ(run.modes.source_kind, 1);
    EXPECT_EQ(run.modes.medium, 1);
  }
}

// Simulation reads no further keyword: nothing else is needed.
TEST(Kelvard, SimulationNeedsNothingElse) {
  ProgramRun s;
  auto d = drive(s, {" modeling: s", " site_list: @missing"});
  KRun run;
  CoutCapture cap;
  kelvard::rd_driv(d, run);
  EXPECT_EQ(run.modes.mode, 3);
  EXPECT_NE(cap.text().find(" simulating"), std::string::npos);
  EXPECT_TRUE(run.files.site_list.empty());
}

TEST(Kelvard, DriveFileRtimeFrameStyleAndMedium) {
  ProgramRun s;
  s.write_file("sites", "1\n0\n");
  s.write_file("net", "\n");
  s.write_file("model", "0\n0\n");
  auto d = drive(s, {" netfil: @net", " net_style: kord", " comode: carte", " s_model: @model",
                     " m_model: elastic", " site_list: @sites", " outfil: @out", " frame: NAD83x",
                     " rtime: 2000 1"});
  KRun run;
  CoutCapture cap;
  kelvard::rd_driv(d, run);
  // 1900 plus the day number of 2000-01-01 (36525) over 365.2422.
  EXPECT_NEAR(run.sta.ref_epoch, 2000.0021355692, 1e-9);
  EXPECT_EQ(run.modes.style, 3);
  EXPECT_EQ(run.modes.comode, 3);
  EXPECT_EQ(run.modes.net_given, 1);
  EXPECT_EQ(run.modes.medium, 0);
  EXPECT_EQ(run.sta.frame, "NAD83x");
  EXPECT_NE(cap.text().find(" medium model:   half-space"), std::string::npos);
  EXPECT_NE(cap.text().find(" warning reading k.drv at line 5: keyword \"m_model\": the word is none of half-space; "
                            "it is taken for another medium: nothing is modelled: 'elastic'\n"),
            std::string::npos)
      << cap.text();
}

TEST(Kelvard, DriveFileStops) {
  ProgramRun s;
  s.write_file("sites", "1\n0\n");
  s.write_file("model", "0\n0\n");
  struct Case {
    std::vector<std::string> lines;
    std::string message, printed;
  };
  const Case cases[] = {
      {{" site_list: @sites", " outfil: @out"}, " stop at RD_DRIV.",
       "suicide due to ..  No input file. No net file. What do you want?"},
      {{" s_model: @model", " outfil: @out"}, " must provide site list file name.", ""},
      {{" s_model: @model", " site_list: @sites"}, " stop at RD_DRIV.",
       "suicide due to ..  No output file."},
      {{" s_model: @nothere", " site_list: @sites", " outfil: @out"}, " stop at RD_DRIV.",
       "suicide due to .. "},
      {{" s_model: @model", " site_list: @sites", " outfil: @model"},
       "model) is the same file as the input of keyword \"s_model\"", ""},
  };
  for (const Case& c : cases) {
    auto d = drive(s, c.lines);
    KRun run;
    CoutCapture cap;
    const std::string m = testsupport::stop_message([&] { kelvard::rd_driv(d, run); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
    EXPECT_NE(cap.text().find(c.printed), std::string::npos) << cap.text();
  }
  EXPECT_EQ(s.read_file("model"), "0\n0\n");  // the input was not overwritten
}

TEST(Kelvard, SiteList) {
  ProgramRun s;
  s.write_file("st", "4\n2\nAAAA_GPS\nBB\n");
  s.write_file("grid", "5\n 239.0 0.5 3\n 35.0 0.25 4\n");
  s.write_file("big", "2\n0 1 50\n0 1 41\n");
  s.write_file("short", "1\n3\nAAAA_GPS\n");
  {
    KRun run;
    run.files.site_list = (s.dir() / "st").string();
    kelvard::get_site(run);
    EXPECT_EQ(run.sta.count, 2);
    EXPECT_EQ(run.sta.names[1], "BB      ");
    EXPECT_EQ(run.modes.output_form, 3);
  }
  {
    KRun run;
    run.files.site_list = (s.dir() / "grid").string();
    kelvard::get_site(run);
    EXPECT_EQ(run.sta.count, 12);
    EXPECT_EQ(run.grid.nlon, 3);
    EXPECT_EQ(run.grid.dlat, 0.25);
    EXPECT_EQ(run.modes.output_form, 4);
  }
  {
    KRun run;
    run.files.site_list = (s.dir() / "big").string();
    EXPECT_NE(testsupport::stop_message([&] { kelvard::get_site(run); }).find("grid"),
              std::string::npos);
  }
  {
    std::string text = "1\n2001\n";
    for (int i = 0; i < 2001; ++i) {
      text += 'S';
      text += std::to_string(i);
      text += '\n';
    }
    s.write_file("many", text);
    KRun run;
    run.files.site_list = (s.dir() / "many").string();
    EXPECT_EQ(testsupport::stop_message([&] { kelvard::get_site(run); }),
              " table stations is full: it holds at most 2000 stations");
  }
  {
    KRun run;
    run.files.site_list = (s.dir() / "short").string();
    EXPECT_NE(testsupport::stop_message([&] { kelvard::get_site(run); })
                  .find("short at line 3: the file ends after 1 of the 3 station names its count announces"),
              std::string::npos);
  }
}

// Net records of every version with epochs 999 (not moved) and 3000 (moved to
// the reference epoch 2000.00214). Expected positions worked out with an
// independent script of the ellipsoid formulas (WGS84).
TEST(Kelvard, NetRecordsAndPropagation) {
  const std::string v1_999 = " STA1     full         N35 30  0.00000 W120 15  0.00000     100.0000  0.0100  0.0200  0.0030  999.000  0.0000  0.0000  0.0000";
  const std::string v2_999 = " STA1     full       N35 30  0.000000 W120 15  0.000000    100.00000  0.0100  0.0200  0.0030  999.000  0.0000  0.0000  0.0000";
  const std::string v3_999 = " STA1     full       N35 30  0.000000 W120 15  0.000000    100.00000  0.0100  0.0200  0.0030  999.0000 1900.0000 2500.0000";
  const std::string v1_3000 = " STA1     full         N35 30  0.00000 W120 15  0.00000     100.0000  0.0100  0.0200  0.0030 3000.000  0.0000  0.0000  0.0000";
  const std::string v2_3000 = " STA1     full       N35 30  0.000000 W120 15  0.000000    100.00000  0.0100  0.0200  0.0030 3000.000  0.0000  0.0000  0.0000";
  const std::string v3_3000 = " STA1     full       N35 30  0.000000 W120 15  0.000000    100.00000  0.0100  0.0200  0.0030 3000.0000 1900.0000 2500.0000";
  const double X999[3] = {-2618865.300457, -4490642.496363, 3683226.048838};
  const double X3000[3] = {-2618878.559254, -4490645.381468, 3683208.024458};
  struct Case {
    std::string head;
    std::string record;
    const double* expect;
  };
  const Case cases[] = {
      {"* no format line", v1_999, X999},        {"* Format:  V10", v1_3000, X3000},
      {"* Format:  V20", v2_999, X999},          {"* Format:  V20", v2_3000, X3000},
      {"* Format:  V30", v3_999, X999},          {"* Format:  V30", v3_3000, X3000},
  };
  for (const Case& c : cases) {
    KRun run;
    run.sta.resize(2);
    run.sta.count = 2;
    run.sta.names = {"STA1    ", "OTHER   "};
    run.sta.ref_epoch = 2000.0021355692;
    run.modes.comode = 2;
    // An unreadable line and a station not in the list are skipped; OTHER is
    // given by its own record.
    std::istringstream is(c.head + "\n" + c.record + "\n NOTLISTED garbage\n" + c.record.substr(0, 1) +
                          "OTHER   " + c.record.substr(9) + "\n");
    CoutCapture cap;
    kelvard::rd_kord_net(is, "net", run);
    for (int k = 0; k < 3; ++k) {
      const double got[3] = {run.sta.x[0], run.sta.y[0], run.sta.z[0]};
      EXPECT_NEAR(got[k], c.expect[k], 1e-4) << c.head << " " << c.record.substr(90);
    }
    // The stored geodetic position and local velocity are those at the
    // reference epoch (1000 years of motion move the station by about 22 m).
    const double tol = c.expect == X999 ? 1e-9 : 1e-3;
    EXPECT_NEAR(run.sta.lat[0] * 180 / M_PI, 35.5, tol);
    EXPECT_NEAR(run.sta.lon[0] * 180 / M_PI, 360 - 120.25, tol);
    EXPECT_NEAR(run.sta.ve[0], 0.01, tol * 1e-3);
    EXPECT_NEAR(run.sta.vn[0], 0.02, tol * 1e-3);
    EXPECT_NEAR(run.sta.vu[0], 0.003, tol * 1e-3);
    EXPECT_EQ(run.sta.x[1], run.sta.x[0]);
  }
}

TEST(Kelvard, NetCartesianAndSphericalModes) {
  KRun run;
  run.sta.resize(1);
  run.sta.count = 1;
  run.sta.names = {"CHK1    "};
  run.modes.comode = 3;
  std::istringstream is(
      " CHK1         -2617237.91988-4527189.05272 3639505.2135  0.00000  0.00000  0.00000    0.000  0.0000  0.0000  0.0000\n");
  kelvard::rd_kord_net(is, "net", run);
  EXPECT_EQ(run.sta.x[0], -2617237.91988);
  EXPECT_EQ(run.sta.z[0], 3639505.2135);

  KRun sph;
  sph.sta.resize(1);
  sph.sta.count = 1;
  sph.sta.names = {"STA1    "};
  sph.modes.comode = 1;
  std::istringstream is2(
      "* Format:  V30\n STA1     full       N35 30  0.000000 W120 15  0.0000006371000.00000  0.0000  0.0000  0.0000    0.0000 1900.0000 2500.0000\n");
  kelvard::rd_kord_net(is2, "net", sph);
  EXPECT_NEAR(sph.sta.x[0], -2612939.583563, 1e-5);
  EXPECT_NEAR(sph.sta.y[0], -4480481.501789, 1e-5);
  EXPECT_NEAR(sph.sta.z[0], 3699658.530834, 1e-5);
}

// Only the kord style is read: any other style leaves the positions zero.
TEST(Kelvard, NetOfAnotherStyleIsNotRead) {
  ProgramRun s;
  s.write_file("net", "* Format:  V30\n garbage that no reader takes\n");
  KRun run;
  run.files.net = (s.dir() / "net").string();
  run.sta.resize(1);
  run.sta.count = 1;
  run.modes.style = 2;
  CoutCapture cap;
  kelvard::rd_net(run);
  EXPECT_NE(cap.text().find(" Begin to read net_file ...  style:"), std::string::npos);
  EXPECT_EQ(run.sta.x[0], 0.0);
  EXPECT_EQ(run.sta.lat[0], 0.0);
}

TEST(Kelvard, NetStops) {
  const std::string rec = " STA1     full       N35 30  0.000000 W120 15  0.000000    100.00000  0.0100  0.0200  0.0030 3000.0000 1900.0000 2500.0000";
  {
    KRun run;
    run.sta.resize(1);
    run.sta.count = 1;
    run.sta.names = {"STA1    "};
    std::istringstream is("* header\n* Format:  V40\n" + rec + "\n");
    const std::string msg = testsupport::stop_message([&] { kelvard::rd_kord_net(is, "my.net", run); });
    EXPECT_NE(msg.find("my.net at line 2"), std::string::npos) << msg;
    EXPECT_NE(msg.find("'4'"), std::string::npos) << msg;
  }
  {
    KRun run;
    run.sta.resize(2);
    run.sta.count = 2;
    run.sta.names = {"STA1    ", "STA2    "};
    std::istringstream is("* Format:  V30\n" + rec + "\n");
    CoutCapture cap;
    EXPECT_EQ(testsupport::stop_message([&] { kelvard::rd_kord_net(is, "net", run); }),
              "in RD_KORD_NET 1");
    EXPECT_NE(cap.text().find("RD_KORD_NET: missing a station. nfnd, nsit = "), std::string::npos);
    EXPECT_NE(cap.text().find(" Missing site: STA2"), std::string::npos) << cap.text();
  }
  {
    // A station's record doubled counts twice: the stop names the line.
    KRun run;
    run.sta.resize(1);
    run.sta.count = 1;
    run.sta.names = {"STA1    "};
    std::istringstream is("* Format:  V30\n" + rec + "\n" + rec + "\n");
    CoutCapture cap;
    EXPECT_EQ(testsupport::stop_message([&] { kelvard::rd_kord_net(is, "net", run); }), "in RD_KORD_NET 1");
    EXPECT_NE(cap.text().find(" warning reading net at line 3: the site's record is given again (first at line 2); "
                              "the later values are used: 'STA1'"),
              std::string::npos)
        << cap.text();
  }
  {
    KRun run;
    run.sta.resize(1);
    run.sta.count = 1;
    run.sta.names = {"STA1    "};
    run.modes.comode = 7;
    std::istringstream is("* Format:  V30\n" + rec + "\n");
    CoutCapture cap;
    EXPECT_EQ(testsupport::stop_message([&] { kelvard::rd_kord_net(is, "net", run); }),
              "in RD_KORD_NET 1");
    EXPECT_NE(cap.text().find("RD_KORD_NET: unknown comode = "), std::string::npos);
  }
}

TEST(Kelvard, ReferenceData) {
  ProgramRun s;
  const std::string a = "  239.5  35.9  10.0  -5.0  1.0  2.0  0.1  3.0  4.0  0.0  0.0  AAAA_GPS\n";
  const std::string b = "  239.5  35.9  1 2 3 4 0 5 6 0 0 BBBB_GPS\n";
  const std::string x = "  239.5  35.9  1 2 3 4 0 5 6 0 0 XXXX_GPS\n";
  struct Case {
    std::string text;
    bool covered;
  };
  const Case cases[] = {
      {"* comment\nshort\n" + a + x + b, true},  // extra names accepted
      {a + a, true},                             // a duplicate counts twice
      {a, false},
  };
  for (const Case& c : cases) {
    s.write_file("ref", c.text);
    KRun run;
    run.files.ref_dat = (s.dir() / "ref").string();
    run.sta.resize(2);
    run.sta.count = 2;
    run.sta.names = {"AAAA_GPS", "BBBB_GPS"};
    if (c.covered) {
      kelvard::get_refdat(run);
      EXPECT_DOUBLE_EQ(run.sta.ref_e[0], 0.010);
      EXPECT_DOUBLE_EQ(run.sta.ref_n[0], -0.005);
      EXPECT_DOUBLE_EQ(run.sta.ref_u[0], 0.003);
      EXPECT_DOUBLE_EQ(run.sta.ref_se[0], 0.003);
      EXPECT_DOUBLE_EQ(run.sta.ref_sn[0], 0.006);
      EXPECT_DOUBLE_EQ(run.sta.ref_su[0], 0.012);
    } else {
      CoutCapture cap;
      EXPECT_EQ(testsupport::stop_message([&] { kelvard::get_refdat(run); }),
                " reference data do not cover all stations");
      EXPECT_NE(cap.text().find(" nsit:"), std::string::npos);
    }
  }
  s.write_file("ref", "  239.5  35.9  1 2 3 4 0 5 six 0 0 BBBB_GPS\n");
  KRun run;
  run.files.ref_dat = (s.dir() / "ref").string();
  run.sta.resize(1);
  run.sta.count = 1;
  run.sta.names = {"BBBB_GPS"};
  EXPECT_NE(testsupport::stop_message([&] { kelvard::get_refdat(run); }).find("at line 1"),
            std::string::npos);
}

TEST(Kelvard, SourceModelWithTwoEarthquakes) {
  ProgramRun s;
  s.write_file("m",
               "2\n1999.5 AA\n2003.25 BB\n3\n"
               "tl s1\n35 -120 1 30 12 320 90 0.25 180 0 1 0\n"
               "br s2\n35.1 -120.1 2 10 5 300 45 1.0 90 0.5 3 7\n"
               "xx s3\n35.2 -120.2 3 0.05 0.04 0 60 0.1 0 0 1 0\n");
  KRun run;
  run.files.s_model = (s.dir() / "m").string();
  CoutCapture cap;
  kelvard::get_f_model(run);
  ASSERT_EQ(run.model.quakes.size(), 2u);
  EXPECT_EQ(run.model.quakes[0].nseg, 0);
  EXPECT_EQ(run.model.quakes[1].nseg, 3);
  EXPECT_EQ(run.model.quakes[1].id, "BB");
  EXPECT_EQ(run.model.quakes[1].epoch, 2003.25);
  ASSERT_EQ(run.model.segments.size(), 3u);
  EXPECT_EQ(run.model.segments[0].origin, 1);
  EXPECT_EQ(run.model.segments[1].origin, 9);
  EXPECT_EQ(run.model.segments[2].origin, 0);
  EXPECT_EQ(run.model.segments[1].scan, 3);
  EXPECT_EQ(run.model.segments[1].tensile, 0.5);
  EXPECT_NE(cap.text().find(" fault number:"), std::string::npos);

  const char* codes[] = {"tl", "tc", "tr", "cl", "cc", "cr", "bl", "bc", "br"};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(kelvard::origin_code(codes[k]), k + 1);
  EXPECT_EQ(kelvard::origin_code("TL"), 0);

  s.write_file("m", "151\n");
  EXPECT_NE(testsupport::stop_message([&] { kelvard::get_f_model(run); }).find("150"),
            std::string::npos);
}

// A source model line holds its own values: a line doubled, a word left out
// or a comment word would move the values of the lines after it.
TEST(Kelvard, SourceModelLinesHoldTheirValues) {
  const std::string quake = "2004.7438  PK\n", code = "tl seg1\n",
                    values = "35.95 -120.55 1.0 30.0 12.0 320.0 90.0 0.25 180.0 0.0 1 0\n";
  struct Case {
    std::string text, stop;
  };
  const Case cases[] = {
      {"1\n1\n" + quake + "1\n" + code + values,
       "at line 2: an earthquake line holds fewer than its 2 values: the read went on to line 3"},
      {"1\n" + quake + "1\n1\n" + code + values,
       "at line 4: a segment's origin code line holds fewer than its 2 values: the read went on to line 5"},
      {"1\n2004.7438  #x PK\n1\n" + code + values, "at line 2: an earthquake line holds more than the 2 values"},
      {"1\n" + quake + "1\n" + code + "35.95 -120.55 1.0 30.0 12.0 320.0 90.0 0.25 180.0 0.0 1\n1 0\n",
       "at line 5: a segment's line of values holds fewer than its 12 values: the read went on to line 6"},
      {"1\n" + quake + "1\n" + code + values + values,
       "at line 6: a line after the 1 fault segments its count announces is not read"},  // a warning
  };
  for (const Case& c : cases) {
    ProgramRun s;
    s.write_file("m", c.text);
    KRun run;
    run.files.s_model = (s.dir() / "m").string();
    CoutCapture cap;
    if (c.stop.find("not read") != std::string::npos) {
      kelvard::get_f_model(run);
      EXPECT_EQ(run.model.segments.size(), 1u);
      EXPECT_NE(cap.text().find(c.stop), std::string::npos) << cap.text();
    } else {
      EXPECT_NE(testsupport::stop_message([&] { kelvard::get_f_model(run); }).find(c.stop), std::string::npos)
          << c.text;
    }
  }
  // A code that is none of the nine is stored as 0, and named.
  ProgramRun s;
  s.write_file("m", "1\n" + quake + "1\n#x " + code + values);
  KRun run;
  run.files.s_model = (s.dir() / "m").string();
  CoutCapture cap;
  kelvard::get_f_model(run);
  EXPECT_EQ(run.model.segments.at(0).origin, 0);
  EXPECT_NE(cap.text().find(" warning reading " + run.files.s_model +
                            " at line 4: the origin code is none of tl, tc, tr, cl, cc, cr, bl, bc, br; it is stored "
                            "as 0, which places the fault plane as tl does: '#x'"),
            std::string::npos);
}

}  // namespace
