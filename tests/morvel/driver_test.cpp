// End-to-end runs of morvel's start-up: usage, help, the example and the stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/morvel/report_mask.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

const std::vector<std::string> example_files = {
    "morvel.drv", "qob.lst",    "param.lst",  "sites.lst", "sites.net", "sub1.qob",     "sub2.qob.gz", "sub3.qob",
    "sats.lst",   "jump.lst",   "offset.lst", "abandon.lst", "rename.lst", "infl.lst", "pert.lst",
    "internal.lst", "const.lst", "staid.lst", "sinex.hdr", "strain.lst"};

void copy_example(ProgramRun& run) {
  for (const auto& f : example_files) run.copy_in(testsupport::test_dir() / "../examples/morvel" / f);
}

std::string fixture(const std::string& name) {
  return testsupport::slurp(testsupport::test_dir() / "morvel/fixtures/startup" / name);
}

using testsupport::masked_report;

const std::string usage =
    "  morvel: spatio-temporal filtering software\n"
    "  current version: v2.10 06/18/2009\n"
    "  \n"
    "  to run morvel, type:\n"
    "     morvel <drive file>\n"
    "  to get help, type:\n"
    "     morvel -h\n";

const std::string help =
    "  The current morvel version is: v2.10 06/18/2009\n"
    "   The morvel program combines loosely constrined solutions to get combined sotuion.\n"
    "  To run the program, just type: \n"
    "        morvel morvel.drv\n"
    "  Where the morvel.drv file is the runtime command file.\n"
    "   \n"
    "  The new features of this version are:\n"
    "    1.  add logarithmic decay parameter, remove tau parameter (09/04/2006)\n"
    "    2.  modify gamma file output format (11/13/2006)\n"
    "    3.  add option of residual strain or cumulative strain (11/14/2006)\n";

TEST(MorvelRun, UsageAndHelp) {
  ProgramRun run;
  auto r = run.run("morvel");
  EXPECT_EQ(r.status, 1);  // usage for a missing argument is a failure
  EXPECT_SAME_TEXT(usage, r.out);
  for (const std::string arg : {"-h", "-hx", "-help me"}) {
    r = run.run("morvel", {arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_SAME_TEXT(help, r.out);
  }
}

TEST(MorvelRun, MissingDriveFile) {
  ProgramRun run;
  const auto r = run.run("morvel", {"nothere.drv"});
  EXPECT_EQ(r.status, 1);
  const auto lines = testsupport::lines_of(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[1], std::string(80, '-'));
  EXPECT_EQ(lines[2], std::string(17, ' ') + "morvel version:      v2.10 06/18/2009");
  EXPECT_EQ(lines[5], "  morvel: error opening drive file: nothere.drv" + std::string(53, ' '));
  EXPECT_EQ(lines[6].rfind(" No such file or directory", 0), 0u);
  EXPECT_EQ(lines[7], "morvel: 1");
}

// The example names every side list: their echo and count lines on standard
// output; the station identity count in the report and the warning file, the
// unknown identifier in the warning file.
TEST(MorvelRun, ExampleStartUp) {
  ProgramRun run;
  copy_example(run);
  const auto r = run.run("morvel", {"morvel.drv"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(fixture("stdout.txt"), r.out);
  EXPECT_SAME_TEXT(fixture("report.txt"), masked_report(run.read_file("morvel.out")));
  EXPECT_SAME_TEXT(fixture("warning.txt"), run.read_file("morvel.warn"));
  // The gzip file was read (by the pre-cleaning pass and the filter) through
  // copies that are gone again: the directory holds the inputs and the
  // outputs only.
  std::set<std::string> files(example_files.begin(), example_files.end());
  files.insert({"morvel.out", "morvel.warn", "morvel.map", "morvel.snx", "morvel.str", "morvel.gam"});
  std::set<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(run.dir())) found.insert(e.path().filename().string());
  EXPECT_EQ(found, files);
}

// The filter's lines of the example against a Kalman filter of the same
// model written apart (Python, plain matrices): job 1 is two files, sub1.qob
// at 2004.5 (ABCD's three coordinates and the east phase-centre offset) and
// sub3.qob at 2005.25 (ABCD and MNOP) after a propagation with ABCD's
// velocity, the annual up term and the z noise; job 2 has no effective
// observation; job 3 is sub1.qob again (weight 0.005 counts as 1).
TEST(MorvelRun, ExampleFilterLines) {
  ProgramRun run;
  copy_example(run);
  const auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  struct Line {
    int file;
    const char* name;
    int code, neff;
    double dchi, sum;
  };
  const Line expected[] = {
      {1, "sub1.qob", 0, 3, 0.013749, 0.013749},
      {2, "sub3.qob", 0, 6, 1.996065, 2.009814},
      {4, "sub1.qob", 4, 3, 0.013749, 0.013749},
  };
  const std::string chi_label = " d(chi) and sum(chi) = ";
  std::vector<std::string> chi_lines, subf_lines;
  for (const auto& l : testsupport::lines_of(r.out))
    if (l.rfind(chi_label, 0) == 0) chi_lines.push_back(l);
  for (const auto& l : testsupport::lines_of(run.read_file("morvel.out")))
    if (l.rfind("  subf:", 0) == 0) subf_lines.push_back(l);
  ASSERT_EQ(chi_lines.size(), std::size(expected)) << r.out;
  ASSERT_EQ(subf_lines.size(), std::size(expected));
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const Line& e = expected[k];
    // Printed with three decimals: half a unit of the last digit.
    std::istringstream chi(chi_lines[k].substr(chi_label.size()));
    double d = 0, s = 0, per = 0;
    chi >> d >> s >> per;
    EXPECT_NEAR(d, e.dchi, 0.0005) << chi_lines[k];
    EXPECT_NEAR(s, e.sum, 0.0005) << chi_lines[k];
    EXPECT_NEAR(per, e.dchi / e.neff, 0.0005) << chi_lines[k];
    EXPECT_EQ(chi_lines[k].size(), 23u + 3 * 15) << chi_lines[k];
    // "(2x,a5,i4,1x,a,f5.2,1x,i3,1x,i4,1x,'d,sum(chi):',f10.3,1x,f12.3,f9.3)"
    std::string head = "  subf:   ";
    head.append(std::to_string(e.file)).append(" ").append(e.name).append(" 1.00   ");
    head.append(std::to_string(e.code)).append("    ").append(std::to_string(e.neff)).append(" d,sum(chi):");
    EXPECT_EQ(subf_lines[k].substr(0, head.size()), head);
    std::istringstream sub(subf_lines[k].substr(head.size()));
    sub >> d >> s >> per;
    EXPECT_NEAR(d, e.dchi, 0.0005) << subf_lines[k];
    EXPECT_NEAR(s, e.sum, 0.0005) << subf_lines[k];
    EXPECT_EQ(subf_lines[k].size(), head.size() + 10 + 1 + 12 + 9) << subf_lines[k];
  }
  // Each file's process line, in free format, the epoch on the next line in
  // the global solution mode; the file of job 2 is skipped with its count.
  // That file is of type 34, read unweighted: the weight printed is the one
  // applied, 1, not the list's 1.5.
  const std::string process = "    Process sub-file <<< ";
  for (const char* f : {"sub1.qob   1.0000000000000000     \n   2004.5000000000000     \n",
                        "sub3.qob   1.0000000000000000     \n   2005.2500000000000     \n",
                        "sub2.qob.gz   1.0000000000000000     \n   2006.0000000000000     \n"
                        "  There are           6  observations\n"
                        "  no effective observation in file: sub2.qob.gz\n"
                        "  No effective obs, skip this job!\n"
                        "  no effective obs, job is done.\n"})
    EXPECT_NE(r.out.find(process + f), std::string::npos) << f;
}

// A site whose coordinates are not one triple (east beside x, y, z; x and y
// only) stops at its first file with a message naming it, rather than taking
// its position from other parameters' states.
TEST(MorvelRun, SiteCoordinatesNotOneTriple) {
  struct Case {
    const char* name;
    std::string drop, add;  // a line of param.lst dropped, one added
  };
  const Case cases[] = {
      {"east beside x, y, z", "", " all_site  4  1990.0  2020.0  0.0  0.05  0\n"},
      {"x and y only", " all_site  3  1990.0  2020.0  0.0  0.1   0", ""},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    copy_example(run);
    std::string params;
    for (const auto& l : testsupport::lines_of(run.read_file("param.lst")))
      if (c.drop.empty() || l != c.drop) params += l + "\n";
    ASSERT_EQ(params.size() == run.read_file("param.lst").size(), c.drop.empty()) << c.name;
    run.write_file("param.lst", params + c.add);
    const auto r = run.run("morvel", {"morvel.drv"});
    EXPECT_NE(r.status, 0) << c.name;
    const auto lines = testsupport::lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "  coordinate parameters of ABCD_GPS are not one x, y, z or e, n, u triple in the job")
        << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find(" d(chi)"), std::string::npos) << c.name;
  }
}

// A jump of a site whose positions are held fixed (sigma 0: switched off)
// has no position to move: each job names it on standard output and in the
// report, the e, n, u jump with the type-23 rows that alone would take it,
// and the run goes on.
TEST(MorvelRun, TermOfASiteWithoutPositionsIsNamed) {
  ProgramRun run;
  copy_example(run);
  run.write_file("param.lst", run.read_file("param.lst") +
                                  " ABCD_GPS_coor__x  1  1990.0  2020.0  0.0  0.0  -1\n"
                                  " ABCD_GPS_coor__y  2  1990.0  2020.0  0.0  0.0  -1\n"
                                  " ABCD_GPS_coor__z  3  1990.0  2020.0  0.0  0.0  -1\n"
                                  " ABCD_GPS_jump__x 27  2005.0  2100.0  0.0  0.01  0\n"
                                  " ABCD_GPS_jump__e 30  2005.0  2100.0  0.0  0.01  0\n");
  const auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string x = " Warning: ABCD_GPS_jump__x acts on nothing: its site ABCD_GPS has no active position "
                        "parameter (types 1-3 or 4-6) in this job";
  const std::string e = " Warning: ABCD_GPS_jump__e acts on nothing: its site ABCD_GPS has no active position "
                        "parameter (types 1-3 or 4-6) in this job nor type-23 files, whose rows alone take such a "
                        "site's e, n, u jumps";
  const std::string report = run.read_file("morvel.out");
  for (const std::string& line : {x, e}) {
    // Once: the last job of the list (one file before the jump epoch) does
    // not estimate the jumps.
    const auto count = [&](const std::string& text) {
      int n = 0;
      for (std::size_t at = text.find(" " + line + "\n"); at != std::string::npos; at = text.find(" " + line + "\n", at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count(r.out), 1) << line << "\n" << r.out;
    EXPECT_EQ(count(report), 1) << line << "\n" << report;
  }
  // The jumps keep their apriori value and sigma.
  EXPECT_NE(report.find("ABCD_GPS_jump__x meter          0.00000    0.00000    0.0100"), std::string::npos) << report;
}

// The files each job writes: the velocity map of the two jobs with
// effective observations (checked by hand: MNOP keeps its apriori east,
// north, up velocity 12, 14, 3 mm/yr and sigma 10 mm/yr, ABCD in the last
// job its apriori -15, -8, 1 mm/yr), the SINEX file of the last job with the
// header file's agency and texts, and the strain and gamma files, empty:
// no job holds three sites with coordinates.
TEST(MorvelRun, ExampleJobFiles) {
  ProgramRun run;
  copy_example(run);
  const auto r = run.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_SAME_TEXT(fixture("morvel.map"), run.read_file("morvel.map"));
  const auto snx = testsupport::lines_of(run.read_file("morvel.snx"));
  ASSERT_GT(snx.size(), 60u);
  EXPECT_EQ(snx[0].size(), 75u);
  EXPECT_EQ(snx[0].substr(0, 15), "%=SNX 2.00 EXA ");
  EXPECT_EQ(snx[0].substr(27), " VEK 04:184:00000 04:184:00000 P 00006 2 X   E O");
  EXPECT_EQ(snx.back(), "%ENDSNX");
  const auto has = [&](const std::string& l) { return std::find(snx.begin(), snx.end(), l) != snx.end(); };
  EXPECT_TRUE(has(" DESCRIPTION        example network of the suite"));
  EXPECT_TRUE(has(" INPUT              three quasi-observation files"));
  EXPECT_TRUE(has("*   positions and velocities of four sites, one job"));
  const auto velz = std::find_if(snx.begin(), snx.end(), [](const std::string& l) { return l.rfind("     6 VELZ", 0) == 0; });
  ASSERT_NE(velz, snx.end());
  EXPECT_EQ(velz->substr(0, 58), "     6 VELZ   ABCD  A    1 04:184:00000 m/y  2 -5.45886936");
  EXPECT_TRUE(has(" ABCD  A --------- P ABCD_GPS ------------  254 39 49.5  40 15 30.1  1650.1"));
  EXPECT_EQ(run.read_file("morvel.str"), "");
  EXPECT_EQ(run.read_file("morvel.gam"), "");
}

// The same run without a warning file: the unknown identifiers go to the report.
TEST(MorvelRun, ExampleWithoutWarningFile) {
  ProgramRun run;
  copy_example(run);
  std::string drive;
  for (const auto& l : testsupport::lines_of(run.read_file("morvel.drv")))
    if (l.find("warning_file") == std::string::npos) drive += l + "\n";
  run.write_file("morvel.drv", drive);
  const auto r = run.run("morvel", {"morvel.drv"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string out;
  for (const auto& l : testsupport::lines_of(fixture("stdout.txt")))
    if (l.find("warning file name") == std::string::npos) out += l + "\n";
  EXPECT_SAME_TEXT(out, r.out);
  EXPECT_FALSE(std::filesystem::exists(run.dir() / "morvel.warn"));
  // Each job's check stands before the job's filter lines (its rule of "="):
  // jobs 1 and 2 (group 1) lack EFGH (abandoned, and the target of IJKL's
  // rename, in job 1; not in the velocity file of job 2); job 3's file has
  // no group.
  std::string check(1, '\n');
  check.append(100, '-').append("\n  Check if data files contain all listed local stations\n");
  const std::string missing = "  data subgroup  1 misses the following    1 stations:\n  EFGH\n";
  const std::string job_checks[] = {check + missing, check + missing, check};
  const std::string rule(80, '=');
  std::string report;
  int job = 0;
  bool filter_lines = false;
  for (const auto& l : testsupport::lines_of(fixture("report.txt"))) {
    if (l.find("warning_file") != std::string::npos) continue;
    if (l == rule && filter_lines) {
      // The blank line before the rule is the job's own: the check goes in front of it.
      report.erase(report.size() - 1);
      report += job_checks[job++] + "\n";
    }
    report += l + "\n";
    if (l.find("local stations listed in the sta_id file") != std::string::npos) {
      report += "      1  listed stations are missing in apriori or site list files:\n  QRST\n";
      filter_lines = true;
    }
  }
  EXPECT_EQ(job, 3);
  EXPECT_SAME_TEXT(report, masked_report(run.read_file("morvel.out")));
}

// The soluti word is searched for global, separa and backa as they stand: a
// word holding none of them (kord's "backward", a capital) runs the global
// mode with a warning line naming the drive file, its line and the keyword,
// on standard output and in the warning file (the report without one); backa runs one backward job, and the filtering line
// names it whatever the filtering word says.
TEST(MorvelRun, SolutiWordSaysTheModeItRuns) {
  const std::string warning = "  warning reading morvel.drv at line ";
  const struct {
    std::string word;
    bool warned, warning_file;
    std::string mode, filtering;
  } cases[] = {
      {"backward", true, true, "  solution combination mode:           1", "  filtering mode: forward"},
      {"Backa", true, false, "  solution combination mode:           1", "  filtering mode: forward"},
      {"backa", false, true, "  solution combination mode:           3", "  filtering mode: backward"},
      {"global", false, true, "  solution combination mode:           1", "  filtering mode: forward"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ProgramRun run;
    copy_example(run);
    std::string drive = run.read_file("morvel.drv");
    drive.replace(drive.find(" soluti: global"), 15, " soluti: " + c.word);
    if (!c.warning_file) drive.erase(drive.find(" warning_file: morvel.warn\n"), 27);
    run.write_file("morvel.drv", drive);
    const auto r = run.run("morvel", {"morvel.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto at = std::count(drive.begin(), drive.begin() + static_cast<long>(drive.find(" soluti:")), '\n') + 1;
    const std::string line = warning + std::to_string(at) +
                             ": keyword \"soluti\": the word is none of global, separa and backa (held within the "
                             "word, lower case); it is taken for global: '" + c.word + "'\n";
    EXPECT_EQ(r.out.find(line) != std::string::npos, c.warned) << r.out;
    EXPECT_EQ(r.out.find(warning), c.warned ? r.out.find(line) : std::string::npos);
    const std::string kept = run.read_file(c.warning_file ? "morvel.warn" : "morvel.out");
    EXPECT_EQ(kept.find(line) != std::string::npos, c.warned) << kept.substr(0, 2000);
    EXPECT_NE(r.out.find(c.mode + "\n" + c.filtering + "\n"), std::string::npos) << r.out;
  }
}

TEST(MorvelRun, EmptyQobListRunsNoJob) {
  ProgramRun run;
  run.write_file("q.lst", "0\n");
  run.write_file("p.lst", " tran__x__tran__x 19 1990.0 2020.0 0.0 1.0 0\n");
  run.write_file("m.drv", " in_list: q.lst\n est_par: p.lst\n");
  const auto r = run.run("morvel", {"m.drv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  get qob file list\n  get parameter setting list\n  Normal stop. Congratulations!\n"), std::string::npos) << r.out;
}

TEST(MorvelRun, Stops) {
  struct Case {
    const char* name;
    std::string drive;
    std::string last_line;  // the stop message
  };
  std::string many = "6001\n";
  for (int k = 0; k < 6001; ++k) many += "sub1.qob\n";
  const Case cases[] = {
      {"no qob list", " est_par: p.lst\n", "  No input qob data list file!"},
      {"no parameter list", " in_list: q.lst\n", "  No estimate parameter list file!"},
      {"utpm without leap", " in_list: q.lst\n est_par: p.lst\n utpm: p.lst\n", "  missing leap-second file, stop"},
      {"missing input", " in_list: q.lst\n est_par: p.lst\n param_infl: none.lst\n",
       " suicide due to .. none.lst" + std::string(112, ' ')},
      {"non-numeric otl_sigma", " in_list: q.lst\n est_par: p.lst\n otl_sigma: 1.0 ten 1.0\n",
       " error reading m.drv at line 3: keyword \"otl_sigma\": 3 numbers are needed: '1.0 ten 1.0'"},
      {"6,001 qob files", " in_list: many.lst\n est_par: p.lst\n",
       " table qobfil_c (files of the qob list) is full: it holds at most 6000 files"},
      {"report over the parameter list", " in_list: q.lst\n est_par: p.lst\n output: p.lst\n",
       " morvel: the output p.lst would overwrite the input p.lst"},
      {"rename list value", " in_list: q.lst\n est_par: p.lst\n rename_file: bad.lst\n",
       " error reading bad.lst at line 1: "},
      {"missing rename list", " in_list: q.lst\n est_par: p.lst\n rename_file: none.lst\n",
       "Open file error for the rename file"},
      {"missing jump file", " in_list: q.lst\n est_par: p.lst\n priori: p.lst\n jump_apr: none.lst\n",
       "Open file error for the coseismic jump file"},
      // A directory is no empty list: it is refused as the other inputs are.
      {"jump file a directory", " in_list: q.lst\n est_par: p.lst\n priori: p.lst\n jump_apr: dir\n",
       "Open file error for the coseismic jump file: dir: is a directory"},
      {"rename list a directory", " in_list: q.lst\n est_par: p.lst\n rename_file: dir\n",
       "Open file error for the rename file: dir: is a directory"},
      {"internal list without line 2", " in_list: q.lst\n est_par: p.lst\n internal: bad.lst\n",
       " error reading bad.lst at line 2: unexpected end of file"},
      // Paths the first job would meet only after its filter: checked at
      // start-up, before the pre-cleaning of the first job.
      {"SINEX file in a missing directory", " in_list: q.lst\n est_par: p.lst\n sinex: nodir/m.snx\n",
       " suicide due to .. nodir/m.snx"},
      {"missing SINEX header", " in_list: q.lst\n est_par: p.lst\n sinex: m.snx none.hdr\n",
       " suicide due to .. m.snx none.hdr"},
      {"missing offset file", " in_list: q.lst\n est_par: p.lst\n offset: none.lst\n", " suicide due to .. none.lst"},
      {"missing antenna file", " in_list: q.lst\n est_par: p.lst\n antenna: none.lst\n",
       " suicide due to .. none.lst"},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.write_file("q.lst", "1\nsub1.qob\n");
    run.write_file("p.lst", " tran__x__tran__x 19 1990.0 2020.0 0.0 1.0 0\n");
    run.write_file("many.lst", many);
    run.write_file("bad.lst", "two\n");
    std::filesystem::create_directory(run.dir() / "dir");
    run.write_file("m.drv", c.drive);
    const auto r = run.run("morvel", {"m.drv"});
    EXPECT_NE(r.status, 0) << c.name;
    const auto lines = testsupport::lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << c.name;
    // A file that cannot be opened: the suicide line, then the reason.
    const bool suicide = c.last_line.starts_with(" suicide due to .. ");
    ASSERT_GE(lines.size(), 2u) << c.name;
    const std::string& last = suicide ? lines[lines.size() - 2] : lines.back();
    EXPECT_EQ(last.substr(0, c.last_line.size()), c.last_line) << c.name;
    if (suicide) {
      EXPECT_EQ(lines.back(), " No such file or directory") << c.name << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("Normal stop"), std::string::npos) << c.name;
    EXPECT_EQ(r.out.find("pre-cleaning"), std::string::npos) << c.name;
  }
}

// The example's last job (sub1.qob again) names a sub-file that is missing:
// the run stops in that job's pre-cleaning, and the outputs hold what the two
// finished jobs wrote, file for file what a run of those two jobs alone
// writes (the report and warning file, the map, the SINEX file of job 1, the
// empty strain and gamma maps). The outputs of an earlier run are replaced;
// no temporary file is left.
TEST(MorvelRun, ExampleOutputsOfFinishedJobsKeptWhenALaterJobStops) {
  const std::vector<std::string> outputs = {"morvel.out", "morvel.warn", "morvel.map",
                                            "morvel.snx", "morvel.str",  "morvel.gam"};
  ProgramRun two;
  copy_example(two);
  const auto list = testsupport::lines_of(two.read_file("qob.lst"));
  ASSERT_EQ(list.size(), 5u);
  two.write_file("qob.lst", "3\n" + list[1] + "\n" + list[2] + "\n" + list[3] + "\n");
  const auto r2 = two.run("morvel", {"morvel.drv"});
  ASSERT_EQ(r2.status, 0) << r2.out;

  ProgramRun stopped;
  copy_example(stopped);
  stopped.write_file("qob.lst", "4\n" + list[1] + "\n" + list[2] + "\n" + list[3] + "\ngone.qob    33  4  0.005\n");
  for (const auto& o : outputs) stopped.write_file(o, "an earlier run\n");
  const auto r = stopped.run("morvel", {"morvel.drv"});
  EXPECT_NE(r.status, 0);
  const auto lines = testsupport::lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Can not open sub-file") << r.out;
  const auto masked_snx = [](std::string text) {
    if (text.size() > 27) text.replace(15, 12, "YY:DDD:SSSSS");  // the creation time
    return text;
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o);
    const std::string want = two.read_file(o), got = stopped.read_file(o);
    if (o == "morvel.out") {
      // The report's header counts the files of the list: 3 and 4.
      const std::string three = "  quasi-observation file:             3\n";
      std::string four = masked_report(want);
      ASSERT_NE(four.find(three), std::string::npos);
      four.replace(four.find(three), three.size(), "  quasi-observation file:             4\n");
      EXPECT_SAME_TEXT(four, masked_report(got));
    } else if (o == "morvel.snx") {
      EXPECT_GT(want.size(), 1000u);
      EXPECT_SAME_TEXT(masked_snx(want), masked_snx(got));
    } else {
      EXPECT_SAME_TEXT(want, got);
    }
  }
  std::set<std::string> files(example_files.begin(), example_files.end());
  files.insert(outputs.begin(), outputs.end());
  std::set<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(stopped.dir())) found.insert(e.path().filename().string());
  EXPECT_EQ(found, files);
}

}  // namespace
