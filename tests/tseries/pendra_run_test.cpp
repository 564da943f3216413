// End-to-end runs of pendra on the bundled example and on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/drive.hpp"
#include "lib/netfile.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"
#include "tseries/data.hpp"
#include "tseries/params.hpp"
#include "tseries/readers.hpp"
#include "tseries/site_setup.hpp"
#include "tseries/sites.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

const fs::path expected_dir = testsupport::test_dir() / "tseries/fixtures/example";

void copy_example(ProgramRun& run) { testsupport::copy_example("pendra", run.dir()); }

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::string usage =
    " \n"
    "  General single time series analysis\n"
    "  Current version: v1.15 10/28/2010\n"
    "  runstring: pendra <driver file>\n"
    "  To get help, type:\n"
    "    pendra -h\n"
    " \n";

TEST(PendraRun, UsageAndHelp) {
  ProgramRun run;
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"x"}}) {
    const auto r = run.run("pendra", args);
    EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
    EXPECT_EQ(r.out, usage);
  }
  for (const char* h : {"-h", "-hx"}) {
    const auto r = run.run("pendra", {h});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("  runstring: pendra <driver file>\n"
                                  "  Current version is: v1.15 10/28/2010\n"
                                  "  New developments of this version are:\n"
                                  "   1.  make jump apr estimate constraint factor a user option\n"
                                  "   2.  fix bug for lsq_coor output (02/01/2007)\n"
                                  " \n"
                                  "  For details, please look at\n"))
        << r.out;
  }
  EXPECT_TRUE(files_in(run.dir()).empty());
}

TEST(PendraRun, MissingDriveFileOrMandatoryKeyword) {
  {
    ProgramRun run;
    const auto r = run.run("pendra", {"none.drv"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("cannot open the driver file none.drv"), std::string::npos) << r.out;
  }
  for (const char* key : {"output", "apriori", "input", "sit_list", "est_param"}) {
    SCOPED_TRACE(key);
    ProgramRun run;
    copy_example(run);
    std::string drive;
    for (const auto& l : tstest::lines_of(run.read_file("pendra.drv")))
      if (l.find(std::string(" ") + key + ":") != 0) drive += l + "\n";
    run.write_file("pendra.drv", drive);
    const auto r = run.run("pendra", {"pendra.drv"});
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = tstest::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], " suicide due to .. ") << r.out;
  }
}

// Beside the suicide line a stop names the keyword and the file, and a data
// error names the user's data file and its line, not the temporary copy.
TEST(PendraRun, StopsNameTheKeywordAndTheUsersFile) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // written over the example's
    std::string last;                                        // the last line of the output
    std::string before;                                      // the line before it (empty: any)
  };
  std::string drive;
  {
    ProgramRun probe;
    copy_example(probe);
    drive = probe.read_file("pendra.drv");
  }
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string d = drive;
    d.replace(d.find(from), from.size(), to);
    return d;
  };
  std::string pent;
  {
    std::ifstream in(testsupport::example_dir("pendra") / "data/pent.ts");
    pent.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Line 4 of data/pent.ts with an unreadable north value.
  std::string bad_pent = pent;
  bad_pent.replace(bad_pent.find("0.02305"), 7, "0.02x05");
  // Line 22 of data/pent.ts doubled.
  std::string doubled_pent = pent;
  {
    const std::size_t at = doubled_pent.find(" 2003.3847");
    doubled_pent.insert(at, doubled_pent.substr(at, doubled_pent.find('\n', at) + 1 - at));
  }
  const Case cases[] = {
      {"an epoch given twice in a per-site data file",
       {{"data/pent.ts", doubled_pent}},
       " error reading data/pent.ts (data of site PENT_GPS) at line 23: the epoch is given again (first at line 22): "
       "a site's series gives each epoch once (a line doubled): '2003.3847'",
       ""},
      {"an epoch given twice in two files of a concatenated list",
       {{"data.lst", "2 1\nmap0.dat\nmap1.dat\n"},
        {"map0.dat", "2003.0 1 2 1 1 0 3 1 0 0 ALGO_GPS\n2004.0 1 2 1 1 0 3 1 0 0 DRAO_GPS\n"},
        {"map1.dat", "2004.0 1 2 1 1 0 3 1 0 0 PENT_GPS\n2003.0 1 3 1 1 0 3 1 0 0 ALGO_GPS\n"}},
       " error reading map1.dat (data of site ALGO_GPS) at line 2: the epoch is given again (first at line 1 of "
       "map0.dat): a site's series gives each epoch once (a line doubled): '2003'",
       ""},
      {"a misspelt required keyword",
       {{"pendra.drv", edited(" sit_list:", " site_lst:")}},
       " pendra: keyword \"sit_list\" (a required one) is not in the driver file pendra.drv",
       " suicide due to .. "},
      {"a required file that is missing",
       {{"pendra.drv", edited("sit_list: sites.lst", "sit_list: nosuch.lst")}},
       " pendra: keyword \"sit_list\": cannot open nosuch.lst: No such file or directory",
       " suicide due to .. nosuch.lst"},
      {"an optional file that is missing",
       {{"pendra.drv", edited("omitted_span: omit.lst", "omitted_span: gone.lst")}},
       " pendra: keyword \"omitted_span\": cannot open gone.lst: No such file or directory",
       " suicide due to .. gone.lst"},
      {"a bad record of a per-site data file",
       {{"data/pent.ts", bad_pent}},
       " error reading data/pent.ts (data of site PENT_GPS) at line 4: bad real number for item 3: '0.02x05'",
       ""},
      {"a bad record in the second file of a concatenated list",
       {{"data.lst", "2 1\nmap0.dat\nmap1.dat\n"},
        {"map0.dat", "2003.0 1 2 1 1 0 3 1 0 0 ALGO_GPS\n2004.0 1 2 1 1 0 3 1 0 0 DRAO_GPS\n"},
        {"map1.dat", "2004.0 1 2 1 1 0 3 1 0 0 DRAO_GPS\n2004.1 1 y 1 1 0 3 1 0 0 ALGO_GPS\n"}},
       " error reading map1.dat (data of site ALGO_GPS) at line 2: bad real number for item 3: 'y'",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run;
    copy_example(run);
    for (const auto& [name, text] : c.files) run.write_file(name, text);
    const auto r = run.run("pendra", {"pendra.drv"});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::vector<std::string> lines = tstest::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines.back(), c.last) << r.out;
    if (!c.before.empty()) {
      EXPECT_EQ(lines[lines.size() - 2], c.before) << r.out;
    }
    EXPECT_EQ(r.out.find("tmp.zzz"), std::string::npos) << r.out;
  }
}

TEST(PendraRun, BundledExample) {
  ProgramRun run;
  copy_example(run);
  const auto before = files_in(run.dir());
  const auto r = run.run("pendra", {"pendra.drv"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_SAME_TEXT(testsupport::slurp(expected_dir / "pendra.stdout"), r.out);
  std::string header;
  std::string running;
  for (const auto& l : tstest::lines_of(run.read_file("pendra.out"))) {
    if (l.starts_with("* Running time: ")) running = l;
    else if (!l.starts_with("* Operator: ")) header += l + "\n";
  }
  EXPECT_SAME_TEXT(testsupport::slurp(expected_dir / "pendra.out"), header);
  EXPECT_EQ(running.size(), 38u) << running;

  // The one-line records: without their title a V3 net-file record, and the
  // position in X, Y, Z as GeographicLib's CartConvert gives it from the
  // latitude, longitude and height written.
  const std::vector<std::array<double, 3>> cart = {{918126.95849, -4346071.79847, 4561977.82005},
                                                   {-2059166.72363, -3621109.16425, 4814430.97411},
                                                   {-2059126.50860, -3621185.52471, 4814468.01423}};
  std::size_t ncoor = 0, nxyz = 0;
  for (const auto& l : tstest::lines_of(header)) {
    if (l.starts_with("lsq_coor")) {
      klib::NetRecord r;
      ASSERT_TRUE(klib::read_net_record(l.substr(8), 3, r)) << l;
      EXPECT_EQ(r.name, std::string(ncoor == 0 ? "ALGO_GPS" : ncoor == 1 ? "DRAO_GPS" : "PENT_GPS"));
      EXPECT_EQ(r.ns, 'N');
      EXPECT_EQ(r.ew, 'E');
      EXPECT_DOUBLE_EQ(r.epoch, 2005.0);
      EXPECT_DOUBLE_EQ(r.extra[0], 2003.0014);
      ++ncoor;
    }
    if (l.starts_with("coor_xyz")) {
      std::istringstream is(l.substr(18));
      std::array<double, 3> xyz{};
      is >> xyz[0] >> xyz[1] >> xyz[2];
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], cart.at(nxyz)[k], 2e-5) << l;
      ++nxyz;
    }
  }
  EXPECT_EQ(ncoor, 3u);
  EXPECT_EQ(nxyz, 3u);
  // The residual file (full residuals) and the model of biases, velocities
  // and annual terms. Hand-checked at ALGO_GPS 2003.0014: east model 0.080 +
  // 10.108 (2003.0014 - 2005) + 0.271 sin + 0.670 cos of the annual phase =
  // -19.45, residual -19.37 - (-19.45) = 0.08; up -1.49 and -0.99 likewise.
  // The noise-model velocity sigmas of pendra.out agree with
  // fixtures/example/noise_check.py (numpy, from the rows of pendra.res) to
  // the rounding of those rows.
  EXPECT_SAME_TEXT(testsupport::slurp(expected_dir / "pendra.res"), run.read_file("pendra.res"));
  EXPECT_SAME_TEXT(testsupport::slurp(expected_dir / "pendra.trm"), run.read_file("pendra.trm"));
  // Only the output files are new: no temporary file is left behind.
  auto after = files_in(run.dir());
  for (const char* f : {"pendra.out", "pendra.res", "pendra.trm"}) after.erase(std::find(after.begin(), after.end(), f));
  EXPECT_EQ(after, before);
}

// The Cartesian example: weekly positions of one site with an ocean tide and
// an atmospheric load built in. numpy, from the positions as printed rotated
// to east, north, up less the tide and load, fits bias and velocity with the
// apriori constraints: E 1.5005 11.9976, N -1.9956 -3.0009, U 3.9982 1.0048
// (sigmas 0.2927, 0.5044), and the scatter about the fit 0.212, 0.213, 0.425.
TEST(PendraRun, CartesianExampleWithTideAndLoad) {
  ProgramRun run;
  copy_example(run);
  const auto r = run.run("pendra", {"xyz.drv"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct Want {
    const char* title;
    double tot, sig;
  };
  const Want want[] = {{"EST_BIAS", 1.5005, 0.2927}, {"NOR_BIAS", -1.9956, 0.2927},
                       {"VER_BIAS", 3.9982, 0.2927}, {"EST_VELO", 11.9976, 0.5044},
                       {"NOR_VELO", -3.0009, 0.5044}, {"VER_VELO", 1.0048, 0.5044}};
  int found = 0;
  std::string wrms;
  for (const auto& l : tstest::lines_of(run.read_file("xyz.out"))) {
    if (l.starts_with("* enu nrms")) wrms = l;
    for (const Want& w : want) {
      if (!l.starts_with(w.title)) continue;
      std::istringstream is(l.substr(8));
      double lon = 0, lat = 0, apr = 0, adj = 0, tot = 0, sig = 0;
      is >> lon >> lat >> apr >> adj >> tot >> sig;
      EXPECT_NEAR(tot, w.tot, 0.0011) << l;
      EXPECT_NEAR(sig, w.sig, 0.0011) << l;
      ++found;
    }
  }
  EXPECT_EQ(found, 6);
  std::istringstream is(wrms.substr(wrms.find(':') + 1));
  double v[6] = {};
  for (double& x : v) is >> x;
  EXPECT_NEAR(v[3], 0.212, 0.0011) << wrms;
  EXPECT_NEAR(v[4], 0.213, 0.0011) << wrms;
  EXPECT_NEAR(v[5], 0.425, 0.0011) << wrms;
}

// The example's series as the readers see them, site by site.
TEST(PendraRun, ExampleSeriesAreReadWithTheOmittedSpan) {
  ProgramRun dir;
  copy_example(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir.dir());
  auto run = tstest::make_run({});
  run->files.drive = "pendra.drv";
  auto drive = klib::DriveFile::open("pendra.drv");
  ASSERT_TRUE(drive);
  std::ostringstream log;
  tseries::rd_driv(*run, *drive, log);
  tseries::get_st_lst(*run, log);
  tseries::get_par_lst(*run, log);
  tseries::get_omitspan(*run);
  tseries::get_fileinfo(*run);
  std::vector<int> counts;
  for (int site = 1; site <= run->glbp.neff; ++site) {
    const std::string tmp = "tmp.test";
    ASSERT_TRUE(tseries::assemble_site(*run, site, "", tmp));
    std::ifstream unit(tmp);
    std::vector<tseries::ParEntry> work;
    int njump = 0;
    const int n = static_cast<int>(run->par[static_cast<std::size_t>(site - 1)].size());
    tseries::cp_par_site(*run, n, site, work, njump);
    const auto [m, status] = tseries::rd_data({*run, unit, site, n, njump, work, log});
    EXPECT_EQ(status, 0);
    counts.push_back(m);
    if (site == 2) {
      // The gzip-compressed file: values in millimetres, first epoch as written.
      EXPECT_DOUBLE_EQ(run->rawdata.t.front(), 2003.0014);
      EXPECT_DOUBLE_EQ(run->par_cst[8], 2003.0014);
      EXPECT_DOUBLE_EQ(run->par_cst[7], 2006.9877);
    }
    if (site == 3) {
      EXPECT_EQ(njump, 1);
    }
  }
  fs::current_path(old);
  // 209 weekly epochs; DRAO loses the 5 in its omitted span 2004.5-2004.6.
  EXPECT_EQ(counts, (std::vector<int>{209, 204, 209}));
}

// A data file that belongs to no listed site (dat.ts, where the site is
// ALGO_GPS) and a listed site without a data file (DRAO_GPS) each get a
// warning line; the run goes on as before: the same outputs as the run of
// the files that belong to sites, and status 0.
TEST(PendraRun, FileOfNoSiteAndSiteWithoutDataAreNamed) {
  auto timeless = [](const std::string& text) {
    std::string kept;
    for (const auto& l : tstest::lines_of(text))
      if (!l.starts_with("* Running time: ") && !l.starts_with("* Operator: ")) kept += l + "\n";
    return kept;
  };
  ProgramRun plain;
  copy_example(plain);
  plain.write_file("data.lst", "2 12\ndata/algo.ts\ndata/pent.ts\n");
  const auto p = plain.run("pendra", {"pendra.drv"});
  ASSERT_EQ(p.status, 0) << p.out << p.err;

  ProgramRun run;
  copy_example(run);
  run.write_file("data/dat.ts", run.read_file("data/algo.ts"));
  run.write_file("data.lst", "3 12\ndata/algo.ts\ndata/dat.ts\ndata/pent.ts\n");
  const auto r = run.run("pendra", {"pendra.drv"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string file_line =
      "  Warning: data file data/dat.ts belongs to no site of the site list: it is not read\n";
  const std::string site_line =
      "  Warning: no data file of the data list data.lst belongs to site DRAO_GPS: the site is skipped\n";
  // The file's line after the run's counts, the site's in the site's place.
  EXPECT_NE(r.out.find(" 12\n" + file_line + "  process time seriesALGO_GPS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(site_line + "  process time seriesPENT_GPS"), std::string::npos) << r.out;
  // Without the file's line the log is the other run's.
  std::string out = r.out;
  const std::size_t at = out.find(file_line);
  ASSERT_NE(at, std::string::npos) << r.out;
  out.erase(at, file_line.size());
  EXPECT_EQ(out, p.out);
  for (const char* f : {"pendra.out", "pendra.res", "pendra.trm"}) {
    SCOPED_TRACE(f);
    EXPECT_SAME_TEXT(timeless(plain.read_file(f)), timeless(run.read_file(f)));
  }
}

TEST(PendraRun, TemporaryFilesAreRemovedWhenTheRunStops) {
  ProgramRun run;
  copy_example(run);
  // Type 1 rows: a concatenated file, then a row that cannot be read.
  run.write_file("data.lst", "1 1\nmap.dat\n");
  run.write_file("map.dat", "2004.0 1 2 1 1 0 3 1 0 0 ALGO_GPS\n2004.1 1 x 1 1 0 3 1 0 0 ALGO_GPS\n");
  const auto before = files_in(run.dir());
  const auto r = run.run("pendra", {"pendra.drv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("map.dat (data of site ALGO_GPS) at line 2"), std::string::npos) << r.out;
  // Nothing is new: the outputs of a run that stops are not put in place.
  EXPECT_EQ(files_in(run.dir()), before);
}

}  // namespace

namespace {

// The example's drive file without the keywords given, with `extra` lines
// added before its end line.
std::string example_drive(ProgramRun& run, const std::vector<std::string>& drop, const std::string& extra) {
  std::string drive;
  for (const auto& l : tstest::lines_of(run.read_file("pendra.drv"))) {
    bool skip = false;
    for (const auto& k : drop) skip = skip || l.starts_with(" " + k + ":");
    if (skip) continue;
    if (l == "end") drive += extra;
    drive += l + "\n";
  }
  return drive;
}

TEST(PendraRun, ObservationsWrittenAsResidualsReadBackAsTheSameSolution) {
  ProgramRun run;
  copy_example(run);
  const std::vector<std::string> drop{"residual", "res_option", "term_out", "term_option", "color_noise"};
  run.write_file("pendra.drv", example_drive(run, drop, " residual: obs.res\n res_option: 0\n"));
  auto r = run.run("pendra", {"pendra.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The rows carry the observations (data type 1 layout), sigmas and correlations.
  const auto rows = tstest::lines_of(run.read_file("obs.res"));
  ASSERT_GT(rows.size(), 600u);
  EXPECT_EQ(rows[2], " 2003.00140000   -19.37     8.77     1.50     1.60  0.0500    -2.48     5.00 -0.1000  0.0200  ALGO_GPS  281.9286  45.9558");

  run.write_file("obs.lst", "1 1\nobs.res\n");
  std::string again = example_drive(run, {"residual", "res_option", "omitted_span"}, "");
  again.replace(again.find(" input: data.lst"), 16, " input: obs.lst");
  again.replace(again.find(" output: pendra.out"), 19, " output: again.out");
  run.write_file("again.drv", again);
  r = run.run("pendra", {"again.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto solution = [&](const std::string& f) {
    std::string s;
    for (const auto& l : tstest::lines_of(run.read_file(f)))
      if (!l.starts_with("*")) s += l + "\n";
    return s;
  };
  EXPECT_SAME_TEXT(solution("pendra.out"), solution("again.out"));
}

}  // namespace

namespace {

// Three additional residual options: the second statistics pass gives the
// second and third sets; the full-residual set equals the residual file's.
TEST(PendraRun, SecondResidualAndModelFilesFromTheSecondStatisticsPass) {
  ProgramRun run;
  copy_example(run);
  run.write_file("pendra.drv", example_drive(run, {"color_noise"},
                                             " resi_file2: r2.res\n res2_option: 3 8191 2\n"
                                             " mdl2_out: m2.trm\n mdl2_option: 4 16386\n"));
  const auto r = run.run("pendra", {"pendra.drv"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> full, second;
  for (const auto& l : tstest::lines_of(run.read_file("pendra.res")))
    if (!l.starts_with("*")) full.push_back(l.substr(0, 14) + l.substr(14, 18) + l.substr(58, 9));
  for (const auto& l : tstest::lines_of(run.read_file("r2.res"))) {
    if (l.starts_with("*")) continue;
    ASSERT_EQ(l.size(), 14u + 9 * 9 + 10 + 10 + 9 + 0u) << l;
    second.push_back(l.substr(0, 14) + l.substr(14 + 27, 27));
  }
  ASSERT_EQ(full.size(), second.size());
  EXPECT_EQ(full, second);
  const auto model = tstest::lines_of(run.read_file("m2.trm"));
  EXPECT_EQ(model[0], "* 1  model option for site  ALGO_GPS    0  0  1  0  0  0  0  0  0  0  0  0  0  0  0");
  EXPECT_EQ(model[3], "  2003.00140000      0.000      0.673      2.105 ALGO_GPS");  // north, east, up annual terms
}

}  // namespace
