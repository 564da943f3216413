// The drive file: defaults, corrections with their warnings, header lines and stops.
#include "tseries/driver.hpp"
#include "tseries/data.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "lib/calendar.hpp"
#include "lib/record.hpp"

#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

using tstest::stop_message;

// A scratch directory with the five mandatory input files.
struct DriveFixture {
  // Holds the scratch directory that p() builds its paths in. Each fixture owns its own directory,
  // so tests that create two fixtures can use the same file names in both without a clash.
  testsupport::ProgramRun dir;
  std::string p(const std::string& name) const { return (dir.dir() / name).string(); }
  DriveFixture() {
    for (const char* f : {"net.apr", "sites.lst", "params.lst", "omit.lst", "cme1", "cme2", "data1.ts"})
      dir.write_file(f, "1\n");
    // Overwrites the placeholder with a list that names data1.ts by its full path. That makes
    // data1.ts an input of the run once get_fileinfo has read the list, which the stop case with a
    // data file as output depends on.
    dir.write_file("data.lst", "1\n" + p("data1.ts") + "\n");
  }
  std::vector<std::string> mandatory() const {
    return {" output: " + p("run.out"), " priori: " + p("net.apr"), " input: " + p("data.lst"),
            " sit_list: " + p("sites.lst"), " est_param: " + p("params.lst")};
  }
  // Reads a drive file of the mandatory keywords and `extra` lines.
  // With `data_list`, the data list is read too (its files are inputs).
  // The outputs go into place as at the end of a run.
  std::unique_ptr<tseries::Run> read(const std::vector<std::string>& extra, std::string* log = nullptr,
                                     bool data_list = false) {
    auto run = tstest::make_run({});
    // The full path is what the header of run.out prints as the driver file, while the short name
    // given to DriveFile below is the one the warnings quote. The drive lines are passed in memory
    // and no x.drv is written.
    run->files.drive = p("x.drv");
    std::vector<std::string> lines = mandatory();
    lines.insert(lines.end(), extra.begin(), extra.end());
    // The closing line goes after the extra lines, so that they still belong to the keywords being
    // read.
    lines.push_back("end");
    klib::DriveFile drive(lines, "x.drv");
    std::ostringstream os;
    tseries::rd_driv(*run, drive, os);
    // Has to follow rd_driv, which supplies the name of the data list, and to precede the commit,
    // so that an output that is also a data file is refused before any output goes into place.
    if (data_list) tseries::get_fileinfo(*run);
    // A stop in rd_driv or get_fileinfo leaves this function before the commit is reached. The
    // stop test relies on that when it finds params.lst unchanged after naming it as an output.
    run->units.files.commit();
    if (log) *log = os.str();
    return run;
  }
};

TEST(PendraDrive, MandatoryKeywordsOnlyGiveTheDefaults) {
  DriveFixture fx;
  std::string log;
  auto run = fx.read({}, &log);
  const tseries::Options& o = run->opt;
  const tseries::Thresholds& s = run->scode;
  EXPECT_EQ(o.res_switch, 0);
  EXPECT_EQ(o.res2_switch, 0);
  EXPECT_EQ(o.term_option, 0);
  EXPECT_EQ(o.n_mdl2, 0);
  EXPECT_TRUE(o.enu_corr);
  EXPECT_FALSE(o.jump_day);
  EXPECT_EQ(o.cme_ncomp, 0);
  EXPECT_FALSE(o.atmos || o.ocean || o.snow || o.moisture);
  EXPECT_EQ(run->oload.nsite, 0);
  EXPECT_EQ(o.out_level, 1);
  EXPECT_EQ(o.apr_format, 1);
  EXPECT_DOUBLE_EQ(s.t_start, 1900.0);
  EXPECT_DOUBLE_EQ(s.t_end, 2200.0);
  EXPECT_DOUBLE_EQ(s.t_ref, 2000.0);
  EXPECT_DOUBLE_EQ(s.cutoff, 0.001);
  EXPECT_DOUBLE_EQ(s.jump_span, 0.1);
  EXPECT_DOUBLE_EQ(s.jump_factor, 0.1);
  // The three limits are a ladder with a factor of 100 between the steps: 300 to 30000 to 3000000
  // for the first two components, and 500 to 50000 to 5000000 for the third.
  EXPECT_EQ(s.weak, (std::array<double, 3>{300, 300, 500}));
  EXPECT_EQ(s.outlier, (std::array<double, 3>{30000, 30000, 50000}));
  EXPECT_EQ(s.bad, (std::array<double, 3>{3000000, 3000000, 5000000}));

  const auto out = tstest::lines_of(fx.dir.read_file("run.out"));
  // The operator line follows only when the user name is known.
  ASSERT_EQ(out.size(), klib::nblen(klib::getusr()) > 0 ? 10u : 9u);
  EXPECT_EQ(out[0], "*");
  EXPECT_EQ(out[1], "* Time series analysis by pendra version v1.15 10/28/2010");
  EXPECT_EQ(out[2], "* driver file: " + fx.p("x.drv"));
  EXPECT_EQ(out[3], "* output file: " + fx.p("run.out"));
  EXPECT_EQ(out[4], "* network file: " + fx.p("net.apr"));
  EXPECT_EQ(out[5], "* input data list file: " + fx.p("data.lst"));
  EXPECT_EQ(out[6], "* site list file: " + fx.p("sites.lst"));
  EXPECT_EQ(out[7], "* parameter list file: " + fx.p("params.lst"));
  // The time itself changes from run to run, so the check covers the fixed text, the leading 2 of
  // the year and, on the next line, the total length of 38 characters.
  EXPECT_TRUE(out[8].starts_with("* Running time:  2")) << out[8];
  EXPECT_EQ(out[8].size(), 38u);
  if (out.size() == 10) {
    EXPECT_EQ(out[9], "* Operator: " + std::string(klib::trim_right(klib::getusr())));
  }
}

// One drive line with the log and the settings it must lead to. The line is added to the mandatory
// ones, so a case sees the defaults for everything it does not set.
struct WarnCase {
  std::string line;
  // Each entry is compared with the start of a log line, so a long warning may be given in part.
  // An empty list is a check of its own: the log must then hold no warning.
  std::vector<std::string> expect_log;  // lines the log holds, in order
  // May be null for a case that is about the log alone; the loop tests it before the call.
  std::function<void(const tseries::Run&)> check;
};

TEST(PendraDrive, CorrectionsAndWarnings) {
  const std::vector<WarnCase> cases = {
      {" t_interv: 2005 2003",
       {" warning reading x.drv at line 6: keyword \"t_interv\" gives 2 of its 3 epochs (start, end, reference "
        "epoch); the reference epoch is taken as 2000.0: '2005 2003'",
        "  Warning: start epoch must earlier than end epoch", "  We reverse the order for you",
        " warning reading x.drv at line 6: keyword \"t_interv\": the start epoch is not before the end epoch; the "
        "two are exchanged: '2005 2003'"},
       [](const tseries::Run& r) {
         // The two epochs arrive as 2005 and 2003 and are stored exchanged. The reference epoch
         // was left out, so it comes from the default 2000.0 and takes no part in the exchange.
         EXPECT_DOUBLE_EQ(r.scode.t_start, 2003.0);
         EXPECT_DOUBLE_EQ(r.scode.t_end, 2005.0);
         EXPECT_DOUBLE_EQ(r.scode.t_ref, 2000.0);
       }},
      {" t_interv: 2005 2005 2004.5",
       {"  Warning: start epoch must earlier than end epoch"},
       [](const tseries::Run& r) {
         // Equal epochs count as wrongly ordered, since the start has to be before the end, and so
         // they raise the warning. The third number, 2004.5, is still taken as the reference epoch
         // although it lies outside the interval.
         EXPECT_DOUBLE_EQ(r.scode.t_start, 2005.0);
         EXPECT_DOUBLE_EQ(r.scode.t_ref, 2004.5);
       }},
      {" t_interv: 1800 1850",
       {" warning reading x.drv at line 6: keyword \"t_interv\" gives 2 of its 3 epochs",
        "  Warning: are you sure to use data earlier than 1900.0?"},
       nullptr},
      {" t_interv: 1800 2010 2000", {}, nullptr},
      {" t_interv: 2150 2300 2200", {"  Warning: are you sure to use data start from 2100.0?"}, nullptr},
      {" t_interv: 1 2 3 4", {}, [](const tseries::Run& r) { EXPECT_DOUBLE_EQ(r.scode.t_end, 2200.0); }},
      // Epochs left out take their defaults, named with the line.
      {" t_interv: 2003.0",
       {" warning reading x.drv at line 6: keyword \"t_interv\" gives 1 of its 3 epochs (start, end, reference "
        "epoch); the end is taken as 2200.0 and the reference epoch as 2000.0: '2003.0'"},
       [](const tseries::Run& r) { EXPECT_DOUBLE_EQ(r.scode.t_end, 2200.0); }},
      {" t_interv: 2003.0 2007.0 2005.0", {}, nullptr},
      {" cutoff: 0.0005",
       {"  Warning: you set very small cutoff span", "  We reset cutoff = 0.00001 year for you."},
       [](const tseries::Run& r) { EXPECT_DOUBLE_EQ(r.scode.cutoff, 0.00001); }},
      {" cutoff: 0.001", {}, [](const tseries::Run& r) { EXPECT_DOUBLE_EQ(r.scode.cutoff, 0.001); }},
      {" est_jump_span: 0.01 0.001",
       {"  Warning: you set very small span for jump estimation", "  We reset span = 0.1 year for you."},
       [](const tseries::Run& r) {
         // Both numbers are below their lower limits and are raised separately: the span from 0.01
         // to 0.1 and the factor from 0.001 to 0.01. The expected log lines name the span.
         EXPECT_DOUBLE_EQ(r.scode.jump_span, 0.1);
         EXPECT_DOUBLE_EQ(r.scode.jump_factor, 0.01);
       }},
      {" weak_obs: 0.5 2 700", {},
       [](const tseries::Run& r) { EXPECT_EQ(r.scode.weak, (std::array<double, 3>{1, 2, 700})); }},
      {" outlier: 0 5,6", {},
       [](const tseries::Run& r) { EXPECT_EQ(r.scode.outlier, (std::array<double, 3>{1, 5, 6})); }},
      {" bad_obs: 50 100 1000", {},
       [](const tseries::Run& r) { EXPECT_EQ(r.scode.bad, (std::array<double, 3>{100, 100, 1000})); }},
      {" cme_corr: onlyone", {"  perform common mode error correction:           0"},
       [](const tseries::Run& r) { EXPECT_EQ(r.opt.cme_ncomp, 0); }},
      {" cme_corr: a b 3", {"  perform common mode error correction:           3"},
       [](const tseries::Run& r) {
         // Three words are read as two file names and a count. The case before it gives a single
         // word and ends with a count of 0, so the correction is off.
         EXPECT_EQ(r.opt.cme_ncomp, 3);
         EXPECT_EQ(r.files.cme1, "a");
         EXPECT_EQ(r.files.cme2, "b");
       }},
      {" enu_corr: No", {}, [](const tseries::Run& r) { EXPECT_FALSE(r.opt.enu_corr); }},
      {" jump_day: yes", {}, [](const tseries::Run& r) { EXPECT_TRUE(r.opt.jump_day); }},
      {"jump_day: yes", {}, [](const tseries::Run& r) { EXPECT_FALSE(r.opt.jump_day); }},
      // A tab after the colon is read as a blank; a word that is neither y
      // nor n is named with the file, the line and what it is taken for.
      {" jump_day:\tyes", {}, [](const tseries::Run& r) { EXPECT_TRUE(r.opt.jump_day); }},
      {" enu_corr: false",
       {" warning reading x.drv at line 6: keyword \"enu_corr\": the word is none of y and n; it is taken for y "
        "(the correlations used): 'false'"},
       [](const tseries::Run& r) { EXPECT_TRUE(r.opt.enu_corr); }},
      {" apr_format: xyz",
       {" warning reading x.drv at line 6: keyword \"apr_format\": the word is none of grid, geoc, rel and net; it "
        "is taken for a net file: 'xyz'"},
       [](const tseries::Run& r) { EXPECT_EQ(r.opt.apr_format, 1); }},
      {" apr_format: relative", {}, [](const tseries::Run& r) { EXPECT_EQ(r.opt.apr_format, 4); }},
      {" apr_format: grid", {}, [](const tseries::Run& r) { EXPECT_EQ(r.opt.apr_format, 2); }},
      {" apr_format: geocentre", {}, [](const tseries::Run& r) { EXPECT_EQ(r.opt.apr_format, 3); }},
      {" apr_format: netfile", {}, [](const tseries::Run& r) { EXPECT_EQ(r.opt.apr_format, 1); }},
      {" color_noise: 2 7", {"  perform color noise analysis"},
       [](const tseries::Run& r) {
         // The first number is kept as 2, while the second, 7, is not accepted as a mode and gives
         // 0. The header test below gives "3 2" and gets mode 2.
         EXPECT_EQ(r.opt.color_noise, 2);
         EXPECT_EQ(r.opt.color_mode, 0);
       }},
      {" otide_select: 1 0 1 0 0 0 0 0 0 0 1", {},
       [](const tseries::Run& r) {
         // Eleven switches are stored by position, so here the first, third and last are on.
         EXPECT_EQ(r.opt.otide_select, (std::array<int, 11>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}));
       }},
      {" atmos_load: atm.lst", {"  atmospheric load file name: atm.lst"},
       [](const tseries::Run& r) {
         // The file name is recorded and the switch set although the fixture writes no atm.lst. A
         // missing file of omitted_span or otide_load, in contrast, stops the run in the test of
         // the stops.
         EXPECT_TRUE(r.opt.atmos);
         EXPECT_FALSE(r.opt.snow);
         EXPECT_EQ(r.files.atmos, "atm.lst");
       }},
  };
  for (const WarnCase& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh fixture for each case keeps the outputs and settings of one line away from the next.
    DriveFixture fx;
    std::string log;
    auto run = fx.read({c.line}, &log);
    const auto lines = tstest::lines_of(log);
    // Position in the log from which the next expected line is sought. It does not go back, so the
    // expected lines have to appear in the listed order, while other log lines may stand between
    // them.
    std::size_t at = 0;
    for (const auto& want : c.expect_log) {
      while (at < lines.size() && !lines[at].starts_with(want)) ++at;
      // The search has run off the end when the position equals the number of lines; the whole log
      // is then printed to show what was written instead.
      EXPECT_LT(at, lines.size()) << "missing log line: " << want << "\n" << log;
    }
    if (c.expect_log.empty()) {
      // Two spellings are looked for because the log has two kinds of warning: the indented
      // "Warning:" text and the " warning reading" line that names the file and the line number.
      EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
      EXPECT_EQ(log.find(" warning reading"), std::string::npos) << log;
    }
    if (c.check) c.check(*run);
  }
}

// Sets many output options at once and compares the header of run.out line by line. Options are
// sums of powers of two and are printed as fifteen flags with the lowest first: 5 = 1 + 4 becomes
// 1 0 1 followed by zeros.
TEST(PendraDrive, OutputOptionsAndTheirHeaderLines) {
  DriveFixture fx;
  std::string log;
  auto run = fx.read({" residual: " + fx.p("res.out") + " XYZ", " res_option: 5",
                      " resi_file2: " + fx.p("res2.out"), " res2_option: 1 0 5 7",
                      " term_out: " + fx.p("term.out") + " neu", " term_option: 3",
                      " mdl2_out: " + fx.p("mdl.out"), " mdl2_option: 4",
                      " omitted_span: " + fx.p("omit.lst"), " adjust_allsite: y",
                      " oneline_netformat: Y", " t_interv: 2003 2007.5", " cutoff: 0.5",
                      " est_jump_span: 0.2 0.5", " weak_obs: 10 20 30", " outlier: 5 5 9",
                      " bad_obs: 1000 1000 2000", " color_noise: 3 2"},
                     &log);
  const tseries::Options& o = run->opt;
  // The word XYZ after the file name leads to switch 2. The second residual file is given without
  // such a word and its switch is 1.
  EXPECT_EQ(o.res_switch, 2);
  EXPECT_EQ(o.res_option, 5);
  EXPECT_EQ(o.res2_switch, 1);
  EXPECT_EQ(o.n_res2, 3);
  // Four numbers are given, 1 0 5 7. Three fit, so the 7 is dropped with the "Sorry" message
  // checked below, and the 0 is replaced by 1.
  EXPECT_EQ(o.res2_option, (std::array<int, 3>{1, 1, 5}));
  // The option 3 gains 16384, which is 2 to the power 14, so the header shows the first, second
  // and fifteenth flags set.
  EXPECT_EQ(o.term_option, 3 + 16384);
  EXPECT_EQ(o.n_mdl2, 1);
  EXPECT_TRUE(o.omitted && o.adjust_allsite && o.oneline_net);
  EXPECT_EQ(o.color_mode, 2);
  EXPECT_NE(log.find("  Sorry, current we only accept maximum 3 options"), std::string::npos);
  const auto out = tstest::lines_of(fx.dir.read_file("run.out"));
  // The order is that of the header, not of the drive lines: color_noise comes last in the drive
  // file but is printed ahead of the adjust_allsite line.
  const std::vector<std::string> want = {
      "* residual file: " + fx.p("res.out"),
      "* residual output option:  1 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
      "* second residual file: " + fx.p("res2.out"),
      "* 1 additional residual output option:  1 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
      "* 2 additional residual output option:  1 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
      "* 3 additional residual output option:  1 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
      "* specific out_term file: " + fx.p("term.out") + " neu",
      "* specific term output option:  1 1 0 0 0 0 0 0 0 0 0 0 0 0 1",
      "* second model file: " + fx.p("mdl.out"),
      "* 1 additional model output option:  0 0 1 0 0 0 0 0 0 0 0 0 0 0 0",
      "* Omitted site data span file: " + fx.p("omit.lst"),
      "* perform color noise analysis   3",
      "* Adjust all sites including that not shown in apriroi file",
      "* output one line netfile format",
      "* data time range from  2003.0000 to  2007.5000",
      "* cutoff span (year):    0.500",
      "* est jump span (year) and constraining sigma factor:   0.2000  0.5000",
      "* weak_obs criteria:    10.00    20.00    30.00",
      "* outlier criteria:      5.0      5.0      9.0",
      "* very bad obs criteria:      1000.0      1000.0      2000.0",
  };
  ASSERT_GE(out.size(), 8 + want.size());
  // The first eight lines, 0 to 7, are the blank star line, the version and the six file names
  // already compared in the test of the defaults. The option lines come between them and the
  // running time.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[8 + i], want[i]);
  EXPECT_TRUE(out[8 + want.size()].starts_with("* Running time: "));
}

// Words that are not numbers fall back to 0 for res_option and to 1 for an entry of res2_option.
// The bad word still takes its place in the list: "x 6" counts as two options, 1 and 6, and the
// unused third stays 0.
TEST(PendraDrive, OptionNumbersThatAreNotNumbersTakeTheirFallBack) {
  DriveFixture fx;
  auto run = fx.read({" residual: " + fx.p("res.out"), " res_option: none",
                      " resi_file2: " + fx.p("res2.out"), " res2_option: x 6"});
  EXPECT_EQ(run->opt.res_option, 0);
  EXPECT_EQ(run->opt.n_res2, 2);
  EXPECT_EQ(run->opt.res2_option, (std::array<int, 3>{1, 6, 0}));
}

TEST(PendraDrive, OceanTideTableHoldsFifteenHundredStations) {
  DriveFixture fx;
  fx.dir.copy_in(testsupport::test_dir() / "../examples/kord/otide.blq");
  auto run = fx.read({" otide_load: " + fx.p("otide.blq")});
  EXPECT_EQ(run->oload.capacity(), 1500);
  EXPECT_GT(run->oload.nsite, 0);
  EXPECT_NE(fx.dir.read_file("run.out").find("* ocean tide load file: " + fx.p("otide.blq")),
            std::string::npos);

  // More stations than the filters' table holds.
  DriveFixture big;
  std::string blq;
  // Writes 1200 stations of 23 lines each: a name, then an amplitude and a phase line for eleven
  // numbers. The zero-filled number gives names from 0000_GPS to 1199_GPS, all different and all
  // eight characters long.
  for (int i = 0; i < 1200; ++i) {
    blq += klib::format("(I4.4,A)", {i, "_GPS"}) + "\n";
    for (int k = 1; k <= 11; ++k) {
      blq += klib::format("(10X,A3,1X,I3,8X,3F14.8)", {"Amp", k, 0.001, 0.001, 0.001}) + "\n";
      blq += klib::format("(10X,A3,1X,I3,8X,3F14.8)", {"Phs", k, 10.0, 20.0, 30.0}) + "\n";
    }
  }
  big.dir.write_file("big.blq", blq);
  auto run2 = big.read({" otide_load: " + big.p("big.blq")});
  // The full 1200 must be held, which fits the capacity of 1500 checked above.
  EXPECT_EQ(run2->oload.nsite, 1200);
}

// An option of exactly 1 is stored as 0, which leaves the header without its term option line. The
// term file is still created, because the keyword term_out named it.
TEST(PendraDrive, TermOptionOfOneSwitchesTermOutputOff) {
  DriveFixture fx;
  auto run = fx.read({" term_out: " + fx.p("term.out"), " term_option: 1"});
  EXPECT_EQ(run->opt.term_option, 0);
  EXPECT_TRUE(std::filesystem::exists(fx.p("term.out")));
  EXPECT_EQ(fx.dir.read_file("run.out").find("term output option"), std::string::npos);
}

TEST(PendraDrive, StopsNamingTheProblem) {
  // A set of drive lines that must stop the run, and a piece of the message that has to name the
  // cause. With data_list set, the stop is sought after the data list has been read as well.
  struct Case {
    std::vector<std::string> extra;
    std::string message_part;
    bool data_list = false;
  };
  // Serves only to spell the paths in the table. Each case runs in a directory of its own, so
  // these paths are rewritten below before use.
  DriveFixture base;
  // The groups are: a missing or unreadable term_option, too few of the three limits, inputs that
  // cannot be opened (a directory among them), and an output that coincides with an input or with
  // another output.
  const std::vector<Case> cases = {
      {{" term_out: " + base.p("t.out")}, "\"term_option\""},
      {{" term_out: " + base.p("t.out"), " term_option: x"}, "\"term_option\""},
      {{" weak_obs: 1 2"}, "\"weak_obs\""},
      {{" outlier: 1"}, "\"outlier\""},
      {{" bad_obs: 1 2"}, "\"bad_obs\""},
      {{" omitted_span: " + base.p("no-such-file")}, "suicide due to .. " + base.p("no-such-file")},
      {{" otide_load: " + base.p("missing.blq")},
       "suicide due to .. " + base.p("missing.blq") + "\n pendra: keyword \"otide_load\": cannot open " +
           base.p("missing.blq") + ": "},
      {{" omitted_span: " + base.dir.dir().string()}, "suicide due to .. " + base.dir.dir().string()},
      {{" residual: " + base.p("params.lst")}, "is the same file as the input of keyword \"est_param\""},
      {{" term_out: " + base.p("data1.ts"), " term_option: 1"}, "is the same file as a data file of the data list",
       true},
      {{" residual: " + base.p("r.out"), " term_out: " + base.p("r.out"), " term_option: 1"},
       "the output of keyword \"residual\" and the output of keyword \"term_out\" are one file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_part);
    DriveFixture fx;
    std::vector<std::string> extra;
    for (std::string e : c.extra) {
      const auto at = e.find(base.dir.dir().string());
      // One replacement is enough here, as a drive line of the table holds at most one path.
      if (at != std::string::npos) e.replace(at, base.dir.dir().string().size(), fx.dir.dir().string());
      extra.push_back(e);
    }
    std::string msg = stop_message([&] { fx.read(extra, nullptr, c.data_list); });
    std::string want = c.message_part;
    // The otide_load message holds its path twice, so each occurrence has to be replaced. The
    // search goes on behind the inserted text, so a path just written is not examined again.
    for (auto at = want.find(base.dir.dir().string()); at != std::string::npos;
         at = want.find(base.dir.dir().string(), at + fx.dir.dir().string().size()))
      want.replace(at, base.dir.dir().string().size(), fx.dir.dir().string());
    EXPECT_NE(msg.find(want), std::string::npos) << msg;
  }
  // The parameter file is left as it was.
  DriveFixture fx;
  // Repeats the refused case in a fixture that stays in reach, so that the content of the input
  // can be read back after the stop.
  stop_message([&] { fx.read({" residual: " + fx.p("params.lst")}); });
  EXPECT_EQ(fx.dir.read_file("params.lst"), "1\n");
}

}  // namespace
