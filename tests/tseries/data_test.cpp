// Data list, data assembly through argument vectors, omitted spans and the
// common-mode correction.
#include "tseries/data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "lib/exec.hpp"
#include "lib/record.hpp"
#include "tests/support/program_run.hpp"
#include "tests/tseries/tseries_test_util.hpp"

namespace {

namespace fs = std::filesystem;
using tstest::stop_message;

// Each test, and each refused case in a loop, builds a Fixture of its own, so that neither files
// nor a half-read run carry over. The run is declared after the directory and so is destroyed
// before it, with the units a test opened.
struct Fixture {
  testsupport::ProgramRun dir;
  std::unique_ptr<tseries::Run> run;
  explicit Fixture(const std::vector<std::string>& names = {"ABCD_GPS"}) : run(tstest::make_run(names)) {}
  std::string p(const std::string& name) const { return (dir.dir() / name).string(); }
  // Writes the list under one fixed name and reads it into the same run, so a second call must
  // replace the count, type and names of the first. A stop in get_fileinfo passes out through this
  // call, which is how the tests of refused lists catch it.
  void data_list(const std::string& text) {
    dir.write_file("data.lst", text);
    run->files.input = p("data.lst");
    tseries::get_fileinfo(*run);
  }
};

TEST(PendraDataList, CountTypeAndNames) {
  Fixture fx;
  // A count alone on the first line leaves the type at 1. Blanks inside and before a name belong
  // to it, while those after it are dropped: "  second;x  " is kept as "  second;x".
  fx.data_list("2\nfirst file.dat\n  second;x  \n");
  EXPECT_EQ(fx.run->opt.data_type, 1);
  EXPECT_EQ(fx.run->glbp.nfile, 2);
  EXPECT_EQ(fx.run->files.data, (std::vector<std::string>{"first file.dat", "  second;x"}));
  fx.data_list("1 14\na\n");
  EXPECT_EQ(fx.run->opt.data_type, 14);
  // A negative type falls back to 1. The list before it set 14, so the 1 seen here is set by this
  // reading and not left over.
  fx.data_list("1 -5\na\n");
  EXPECT_EQ(fx.run->opt.data_type, 1);
  // A comment after the words; a tab after a name is no part of it.
  fx.data_list("1 14 # fourteen\na\t\n");
  EXPECT_EQ(fx.run->opt.data_type, 14);
  EXPECT_EQ(fx.run->files.data, (std::vector<std::string>{"a"}));

  struct Case {
    std::string text, message;
  };
  // The message is only a part of the whole stop text, so the empty first line can stand here
  // twice, once for each part of its message. In the case "3 2" two names follow a count of three,
  // and 30001 is one more than the 30000 its message must show.
  for (const Case& c : std::vector<Case>{
           {"\n", " Please specify file number"},
           {"0 2\n", " Error: input data file number is zero"},
           {"1 3\na\n", "data type 3 has no reader"},
           {"1 17\na\n", "data type 17 has no reader"},
           {"30001 2\n", "30000"},
           {"3 2\na\nb\n", "fewer data file names than the count"},
           {"x 2\n", "data.lst at line 1"},
           {"\n", "data.lst at line 1: the first line holds no count of data files"},
           // The type cut off by a comment word, a word more, a comment
           // where a name is due.
           {"1 #x 2\na\n", "data.lst at line 1: the data list's first line holds 1 word where its form holds 2: "
                            "word 2, a value it reads, is missing (a comment begins before it)"},
           {"1 2 3\na\n", "data.lst at line 1: the data list's first line holds 3 words where its form holds 2"},
           {"2\n#x a\nb\n", "data.lst at line 2: a data file name line expected, the line is a comment"}}) {
    SCOPED_TRACE(c.text);
    Fixture f;
    const std::string m = stop_message([&] { f.data_list(c.text); });
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
  // A list gone, or a directory in its place, since the drive file was read:
  // the suicide line, then the keyword, the file and the reason.
  for (const auto& [name, why] : std::vector<std::pair<std::string, std::string>>{
           {"gone.lst", "No such file or directory"}, {"adir", "is a directory"}}) {
    Fixture f;
    fs::create_directory(f.dir.dir() / "adir");
    // The name is set directly because data_list would write the file, and the case needs it
    // absent or a directory.
    f.run->files.input = f.p(name);
    EXPECT_EQ(stop_message([&] { tseries::get_fileinfo(*f.run); }),
              " suicide due to .. " + f.p(name) + "\n pendra: keyword \"input\": cannot open " + f.p(name) + ": " + why);
  }
}

TEST(PendraDataList, ConcatenationKeepsOrderAndNamesReachTheCommandsUnchanged) {
  Fixture fx;
  // Names with a blank, with characters a shell would act on, with a leading dash and with the two
  // compressed endings. Had a shell expanded the second name, its touch would leave a file
  // "pwned", which the checks below look for both in the fixture's directory and in the working
  // one.
  const std::vector<std::string> names = {"a b.dat", "semi;colon $(touch pwned).dat", "-dash.dat",
                                          "c.Z", "d.gz"};
  // The text holds the file's place in the list, so the joined file shows the order. The last two
  // files are written over below with compressed text.
  for (std::size_t i = 0; i < names.size(); ++i) {
    fx.dir.write_file(names[i], "line " + std::to_string(i) + "\n");
  }
  for (const char* z : {"c.Z", "d.gz"}) {
    fx.dir.write_file("plain", std::string("compressed ") + z + "\n");
    // Both files are made by gzip, so c.Z holds gzip data under its .Z ending, and both must come
    // out as plain text in the joined file.
    ASSERT_EQ(klib::run_command({"gzip", "-c", fx.p("plain")},
                                klib::Redirect{klib::Redirect::Kind::out, fx.p(z), {}, {}}),
              0);
  }
  std::string list = std::to_string(names.size()) + " 1\n";
  for (const auto& n : names) list += fx.p(n) + "\n";
  fx.data_list(list);
  const std::string into = fx.p("map_tmp.sct");
  // The target exists beforehand, to show that joining replaces its contents and does not append
  // to them.
  fx.dir.write_file("map_tmp.sct", "old contents\n");
  // With 1 and site 0 every file of the list is joined; the per-site test below passes 2 and a
  // site number counted from 1.
  tseries::combine_data(*fx.run, 1, 0, into);
  EXPECT_EQ(fx.dir.read_file("map_tmp.sct"),
            "line 0\nline 1\nline 2\ncompressed c.Z\ncompressed d.gz\n");
  EXPECT_FALSE(fs::exists(fx.p("pwned")));
  EXPECT_FALSE(fs::exists("pwned"));
  // A relative name beginning with "-" is a file, not an option.
  fs::path old = fs::current_path();
  // Names made by p() start with the directory, so a name that really begins with "-" needs a
  // change of the working directory. That is state of the whole process and is put back before the
  // result is read.
  fs::current_path(fx.dir.dir());
  fx.data_list("1 1\n-dash.dat\n");
  tseries::combine_data(*fx.run, 1, 0, "joined");
  fs::current_path(old);
  EXPECT_EQ(fx.dir.read_file("joined"), "line 2\n");
}

TEST(PendraDataList, FilesOfOneSite) {
  Fixture fx({"ABCD_GPS", "abcd_gps", "WXYZ_GPS"});
  // The match is made on the base name, so a file twelve folders down is found like one at the
  // top.
  fs::create_directories(fx.dir.dir() / "a/b/c/d/e/f/g/h/i/j/k/l");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"abcd.dat", "1\n"},           {"xabcd.dat", "no\n"},
      {"a/b/c/d/e/f/g/h/i/j/k/l/ABCd.deep", "2\n"},  {"ts_ABCD.neu", "ts\n"},
      {"wxyz-1.dat", "w\n"}};
  std::string list = std::to_string(files.size()) + " 2\n";
  for (const auto& [n, text] : files) {
    fx.dir.write_file(n, text);
    list += fx.p(n) + "\n";
  }
  list += "";
  fx.data_list(list);
  const std::string tmp = fx.p("tmp.zzz");
  // Type 2 takes files whose base name begins with the site's code, in either case: abcd.dat and
  // ABCd.deep, but neither xabcd.dat nor ts_ABCD.neu. The returned 2 is no count of files, since
  // the single file of site 3 and the four files under type 14 give 2 as well; no match gives 0.
  EXPECT_EQ(tseries::combine_data(*fx.run, 2, 1, tmp), 2);
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "1\n2\n");
  // A site listed in lower case matches no file.
  EXPECT_EQ(tseries::combine_data(*fx.run, 2, 2, tmp), 0);
  EXPECT_EQ(tseries::combine_data(*fx.run, 2, 3, tmp), 2);
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "w\n");
  // Type 14: the code anywhere in the base name.
  fx.run->opt.data_type = 14;
  EXPECT_EQ(tseries::combine_data(*fx.run, 2, 1, tmp), 2);
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "1\nno\n2\nts\n");
  // The name of the concatenated file is empty because type 14 gathers the site's own files from
  // the list.
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 1, "", tmp));
  fx.run->opt.data_type = 13;
  EXPECT_FALSE(tseries::assemble_site(*fx.run, 2, "", tmp));

  // A file that belongs to no site, and a site that no file belongs to, each
  // get a warning line: type 2 reads neither xabcd.dat nor ts_ABCD.neu;
  // type 14 reads both for ABCD_GPS.
  const std::string warn = "  Warning: data file ";
  const std::string none = " belongs to no site of the site list: it is not read\n";
  fx.run->opt.data_type = 2;
  std::ostringstream log;
  tseries::warn_files_of_no_site(*fx.run, log);
  EXPECT_EQ(log.str(), warn + fx.p("xabcd.dat") + none + warn + fx.p("ts_ABCD.neu") + none);
  fx.run->opt.data_type = 14;
  // The stream gathers text over calls, so it is emptied before each new check.
  log.str("");
  tseries::warn_files_of_no_site(*fx.run, log);
  EXPECT_EQ(log.str(), "");
  tseries::warn_site_without_data(*fx.run, 2, log);
  EXPECT_EQ(log.str(), "  Warning: no data file of the data list " + fx.p("data.lst") +
                           " belongs to site abcd_gps: the site is skipped\n");
  // The concatenated types read every file for every site.
  fx.run->opt.data_type = 1;
  log.str("");
  tseries::warn_files_of_no_site(*fx.run, log);
  EXPECT_EQ(log.str(), "");
}

TEST(PendraDataList, RowsOfTheConcatenatedFileBySiteName) {
  // The names try a blank inside a name and a leading dash, which must be matched as text and not
  // be taken for an option.
  Fixture fx({"ABCD_GPS", "AB CD", "-e"});
  fx.dir.write_file("map", "1 abcd_gps\n2 ABCD_xyz\n3 ab cd\n4 -e x\n5 ABCD_GPS\n");
  const std::string tmp = fx.p("tmp.zzz");
  fx.run->opt.data_type = 1;
  // The whole name is compared without regard to case: row 1 in lower case is taken, while row 2
  // shares only the first four characters and is left.
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 1, fx.p("map"), tmp));
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "1 abcd_gps\n5 ABCD_GPS\n");
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 2, fx.p("map"), tmp));
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "3 ab cd\n");
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 3, fx.p("map"), tmp));
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "4 -e x\n");
  fx.run->opt.data_type = 8;  // the 4-character code
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 1, fx.p("map"), tmp));
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), "1 abcd_gps\n2 ABCD_xyz\n5 ABCD_GPS\n");
  fx.run->opt.data_type = 41;  // the whole file
  EXPECT_TRUE(tseries::assemble_site(*fx.run, 2, fx.p("map"), tmp));
  EXPECT_EQ(fx.dir.read_file("tmp.zzz"), fx.dir.read_file("map"));
}

TEST(PendraOmittedSpans, SitesDefaultsAndAllSites) {
  Fixture fx({"ALGO_GPS", "DRAO_GPS"});
  fx.dir.write_file("omit", "5\nDRAO_GPS 2001.5 2001.6\nALG\nall_site 2003\nNONE 1 2\nDRAO_GPS 1990.0 1991.0\n");
  fx.run->files.omitted = fx.p("omit");
  // get_omitspan reads from the unit and not from the file name, so the unit must be open before
  // the call.
  fx.run->units.omitted.open(fx.run->files.omitted);
  fx.run->units.output.open(fx.p("report"));
  tseries::get_omitspan(*fx.run);
  // The report is closed first so that all its text is in the file when it is read back.
  fx.run->units.output.close();
  // A start without its end (an epoch left out of the line's middle reads
  // so too) runs to 2200.0, named in the report as on the screen.
  EXPECT_EQ(fx.dir.read_file("report"),
            " warning reading " + fx.p("omit") + " at line 4: an omitted span line gives its start alone; the span "
            "runs to 2200.0: 'all_site 2003'\n"
            " warning reading " + fx.p("omit") + " at line 5: an omitted span's site is no site of the site list: "
            "'NONE'\n");
  // Five lines give four spans: the one for NONE is warned about and dropped, and the others keep
  // the order of the file, so the DRAO_GPS span of 1990 comes last.
  ASSERT_EQ(fx.run->glbp.nspan, 4);
  const auto& s = fx.run->spans;
  EXPECT_EQ(s[0].site, 2);
  EXPECT_DOUBLE_EQ(s[0].end, 2001.6);
  EXPECT_EQ(s[1].site, 1);  // "ALG" begins the name ALGO_GPS
  EXPECT_DOUBLE_EQ(s[1].start, 1900.0);
  EXPECT_DOUBLE_EQ(s[1].end, 2200.0);
  // 9999 in place of a site number marks a span that holds for all sites.
  EXPECT_EQ(s[2].site, 9999);
  EXPECT_DOUBLE_EQ(s[2].start, 2003.0);
  EXPECT_EQ(s[3].site, 2);

  Fixture bad({"ALGO_GPS"});
  bad.dir.write_file("omit", "1\nALGO_GPS 2001 x\n");
  bad.run->files.omitted = bad.p("omit");
  bad.run->units.omitted.open(bad.run->files.omitted);
  const std::string m = stop_message([&] { tseries::get_omitspan(*bad.run); });
  EXPECT_NE(m.find("omit at line 2"), std::string::npos) << m;
}

TEST(PendraCommonMode, MbRealMatchesWithinTheTolerance) {
  const double t = 2001.0;
  const std::vector<double> e{t, t + 0.1, t + 0.2};
  struct Case {
    double q;
    int pos, found;
  };
  // The position counts from 1 and is that of the matching epoch or, without a match, the place
  // where the value would be inserted. So t + 0.15 gives 3, a value before the first epoch gives 1
  // and one past the last gives 4. With the tolerance 0.0001, t + 0.10005 still matches epoch 2,
  // but t + 0.2002 is past epoch 3.
  for (const Case& c : std::vector<Case>{{t + 0.10005, 2, 1}, {t + 0.15, 3, 0}, {t - 0.5, 1, 0},
                                         {t + 1.0, 4, 0}, {t, 1, 1}, {t + 0.2, 3, 1},
                                         {t + 0.05, 2, 0}, {t + 0.2002, 4, 0}}) {
    // Starts at a value the function does not return, so that a call which leaves it unset fails
    // the check.
    int found = -1;
    EXPECT_EQ(tseries::mb_real(3, e, c.q, 0.0001, 1, found), c.pos) << c.q;
    EXPECT_EQ(found, c.found) << c.q;
  }
  int found = -1;
  const std::vector<double> one{t};
  EXPECT_EQ(tseries::mb_real(1, one, t, 0.0001, 1, found), 1);
  EXPECT_EQ(found, 1);
}

// Response file: per component a count line, two skipped lines, the averages
// and one line per site.
std::string responses() {
  std::string s;
  for (int c = 0; c < 3; ++c) {
    s += klib::format("(25X,I5)", {2}) + "\nheader\nheader\n";
    // The first average differs by component, 0.5, 1.5 and 2.5, so a mix-up of components shows in
    // the results.
    s += klib::format("(27X,2(2X,F8.5))", {0.5 + c, -0.25}) + "\n";
    s += klib::format("(20X,A8,2F10.6)", {"ALGO_GPS", 0.1 * (c + 1), 0.2}) + "\n";
    // A site outside the run's list, with values large enough to show if they were used for
    // another site.
    s += klib::format("(20X,A8,2F10.6)", {"NONE_GPS", 9.0, 9.0}) + "\n";
  }
  return s;
}

// Series file: per component a count line, one skipped line, then rows of an epoch and the values
// of the two modes. The east rows give the same epochs as the others: 732 / 366 = 2, which is
// 2002.0.
std::string series() {
  std::string s;
  for (int c = 0; c < 3; ++c) {
    s += klib::format("(30X,I10)", {3}) + "\nheader\n";
    // Day counts from 2000.0 (366 per year) for the east block, years for the others.
    s += c == 0 ? "366.0 0.001 0.004\n732.0 0.002 0.005\n1098.0 0.003 0.006\n"
                : "2001.0 0.001 0.004\n2002.0 0.002 0.005\n2003.0 0.003 0.006\n";
  }
  return s;
}

TEST(PendraCommonMode, ResponsesSeriesAndCorrection) {
  for (int ncomp : {1, 2}) {
    Fixture fx({"ALGO_GPS", "DRAO_GPS"});
    fx.dir.write_file("cme1", responses());
    fx.dir.write_file("cme2", series());
    fx.run->files.cme1 = fx.p("cme1");
    fx.run->files.cme2 = fx.p("cme2");
    fx.run->opt.cme_ncomp = ncomp;
    tseries::get_cmevalue(*fx.run);
    const tseries::CommonMode& cm = fx.run->cme;
    EXPECT_EQ(fx.run->glbp.ncme, 3);
    EXPECT_EQ(cm.epochs, (std::vector<double>{2001.0, 2002.0, 2003.0}));
    // Indexed by component and then site, both from 0: north of ALGO_GPS is 0.1 * 2.
    EXPECT_DOUBLE_EQ(cm.r1[1][0], 0.2);
    EXPECT_DOUBLE_EQ(cm.r1[2][1], 2.5);   // the average for a site not listed
    EXPECT_DOUBLE_EQ(cm.r2[0][1], -0.25);

    tseries::RawData& d = fx.run->rawdata;
    // The first and fourth epochs have no partner in the series and must stay unchanged;
    // 2002.00005 is near enough to take the values of 2002.0.
    d.t = {2000.9, 2001.0, 2002.00005, 2002.5, 2003.0};
    d.e = {10, 10, 10, 10, 10};
    d.n = d.e;
    d.u = d.e;
    // The site number counts from 1, so 2 is DRAO_GPS, which sits at index 1 in the response
    // arrays.
    tseries::correct_cme(*fx.run, 2);
    // By hand: value - 1000 r1 s1 (- 1000 r2 s2); DRAO has the averages.
    const double r2 = ncomp == 2 ? -0.25 : 0.0;
    EXPECT_DOUBLE_EQ(d.e[0], 10.0);
    // With one mode 10 - 0.5 = 9.5; the second mode has a negative response and adds 1, giving
    // 10.5.
    EXPECT_NEAR(d.e[1], 10.0 - 1000 * 0.5 * 0.001 - 1000 * r2 * 0.004, 1e-12);
    EXPECT_NEAR(d.n[2], 10.0 - 1000 * 1.5 * 0.002 - 1000 * r2 * 0.005, 1e-12);
    EXPECT_DOUBLE_EQ(d.u[3], 10.0);
    EXPECT_NEAR(d.u[4], 10.0 - 1000 * 2.5 * 0.003 - 1000 * r2 * 0.006, 1e-12);
  }
}

TEST(PendraCommonMode, Stops) {
  struct Case {
    std::string cme1, cme2, message;
  };
  const std::string zero_sites = klib::format("(25X,I5)", {0}) + "\n";
  const std::string zero_epochs = klib::format("(30X,I10)", {0}) + "\n";
  for (const Case& c : std::vector<Case>{{"", "", " error of opening file in get_cmevalue"},
                                         {zero_sites, series(), "  error in get_cmevalue site number"},
                                         {responses(), zero_epochs, "  error in get_cmevalue epoch number"}}) {
    Fixture fx;
    // An empty text means that the file is not written at all, so the case meets a failed opening
    // and not an empty file. With both files absent, the message names cme1, the first one needed.
    if (!c.cme1.empty()) fx.dir.write_file("cme1", c.cme1);
    if (!c.cme2.empty()) fx.dir.write_file("cme2", c.cme2);
    fx.run->files.cme1 = fx.p("cme1");
    fx.run->files.cme2 = fx.p("cme2");
    // A file that cannot be opened is named with its keyword.
    const std::string named = c.cme1.empty() ? "\n pendra: keyword \"cme_corr\": cannot open " + fx.p("cme1") +
                                                   ": No such file or directory"
                                             : "";
    EXPECT_EQ(stop_message([&] { tseries::get_cmevalue(*fx.run); }), c.message + named);
  }
}

}  // namespace
