// kord on hostile inputs: a small network (two sites, one sub-file) run end to
// end with one file at a time made wrong. Each case checks the message (file
// and line where the fault has one), the exit status and that no input was
// changed or removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lib/exec.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::RunResult;

const std::vector<std::string> base_files = {"run.drv", "sites.lst", "sites.net", "sub1.qob", "leap.tbl"};

// The fixture network in a scratch directory.
class SmallNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : base_files) run_.copy_in("kord/fixtures/hostile/" + f);
  }

  // The drive file with the line that starts with `key` replaced by `line`
  // (added before "exit" when no line starts so; removed when `line` is empty).
  void edit_drive(const std::string& key, const std::string& line) {
    std::istringstream is(run_.read_file("run.drv"));
    std::string out, l;
    bool done = false;
    while (std::getline(is, l)) {
      if (l.rfind(key, 0) == 0) {
        if (!line.empty()) out += line + "\n";
        done = true;
      } else {
        if (l == "exit" && !done && !line.empty()) out += line + "\n";
        out += l + "\n";
      }
    }
    run_.write_file("run.drv", out);
  }

  RunResult kord() { return run_.run("kord", {"run.drv"}); }

  // Texts of the given files, to check later that the run left them alone.
  std::vector<std::string> texts(const std::vector<std::string>& files) const {
    std::vector<std::string> t;
    for (const auto& f : files) t.push_back(run_.read_file(f));
    return t;
  }

  bool exists(const std::string& f) const { return fs::exists(run_.dir() / f); }

  // The scratch directory's entries whose name starts with `stem`.
  std::vector<std::string> entries_starting(const std::string& stem) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(run_.dir()))
      if (e.path().filename().string().rfind(stem, 0) == 0) out.push_back(e.path().filename().string());
    return out;
  }

  ProgramRun run_;
};

TEST_F(SmallNetwork, TheFixtureRunsToTheNormalStop) {
  const RunResult r = kord();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Normal stop. Congratulations!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  total and effective sites:            2           2"), std::string::npos) << r.out;
}

// An output that resolves to an input of the run (by device and inode, so
// also through another name) is refused before any output is opened.
TEST_F(SmallNetwork, AnOutputNeverOverwritesAnInput) {
  struct Case {
    std::string key, line;  // drive-file line replaced or added
    std::string message;
  } cases[] = {
      {" output:", " output: run.drv",
       " the output of keyword \"output\" (run.drv) is the same file as the drive file (run.drv): refused, "
       "nothing was written"},
      {" output:", " output: ./sites.net",
       " the output of keyword \"output\" (./sites.net) is the same file as the input of keyword \"priori\" "
       "(sites.net): refused, nothing was written"},
      {" output:", " output: net.link",
       " the output of keyword \"output\" (net.link) is the same file as the input of keyword \"priori\" "
       "(sites.net): refused, nothing was written"},
      {" quasi:", " quasi: sub1.qob sites.lst xv",
       " the output of keyword \"quasi\" (sites.lst) is the same file as the input of keyword \"in_list\" "
       "(sites.lst): refused, nothing was written"},
      {" mapping:", " mapping: sub1.qob 2v",
       " the output of keyword \"mapping\" (sub1.qob) is the same file as a sub-file of the input list of "
       "keyword \"in_list\" (sub1.qob): refused, nothing was written"},
      {" screen:", " screen: leap.tbl",
       " the output of keyword \"screen\" (leap.tbl) is the same file as the input of keyword \"leap\" "
       "(leap.tbl): refused, nothing was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();  // fresh copies of the inputs
    fs::remove(run_.dir() / "net.link");
    fs::create_symlink("sites.net", run_.dir() / "net.link");
    edit_drive(c.key, c.line);
    const auto before = texts(base_files);
    const RunResult r = kord();
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.message + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(texts(base_files), before);
    EXPECT_FALSE(exists("kord.out"));  // no output was created either
  }
}

}  // namespace

// A keyword value is kept in 120 characters: a longer one is refused (it
// would be cut to the name of another, existing file).
TEST_F(SmallNetwork, AValueBeyond120CharactersIsRefused) {
  const std::string long_name = std::string(120, 'a') + "b";  // cut: 120 'a', an existing file
  run_.write_file(std::string(120, 'a'), "stale\n");
  edit_drive(" output:", " output: " + long_name);
  const RunResult r = kord();
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find(" error reading run.drv at line 3: the value of the keyword is longer than 120 "
                       "characters: 'output'\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(run_.read_file(std::string(120, 'a')), "stale\n");
  // 120 characters are taken.
  SetUp();
  edit_drive(" output:", " output: " + std::string(120, 'c'));
  EXPECT_EQ(kord().status, 0);
  EXPECT_TRUE(exists(std::string(120, 'c')));
}

// The expanded copy of a compressed sub-file has a name of its own: an input
// named "temp.compressubfil" survives, and no copy is left, errors included.
TEST_F(SmallNetwork, TheExpandedCopyOfACompressedSubFileIsPrivate) {
  fs::copy_file(run_.dir() / "sub1.qob", run_.dir() / "temp.compressubfil");
  ASSERT_EQ(0, klib::run_command({"gzip", "-n", (run_.dir() / "sub1.qob").string()}));
  run_.write_file("sites.lst", "2\nAAAA_GPS\nBBBB_GPS\n2\nsub1.qob.gz\ntemp.compressubfil\n");
  const std::string input = run_.read_file("temp.compressubfil");
  RunResult r = kord();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(run_.read_file("temp.compressubfil"), input);
  EXPECT_EQ(entries_starting("temp.compressubfil"), std::vector<std::string>{"temp.compressubfil"});

  // A compressed sub-file that stops the run half way, and one that does not
  // expand at all.
  run_.write_file("bad.qob", "year:     2004.50000000\n    2    0\n AAAA_GPS\n");
  ASSERT_EQ(0, klib::run_command({"gzip", "-n", (run_.dir() / "bad.qob").string()}));
  run_.write_file("not.gz", "plain text\n");
  for (const std::string sub : {"bad.qob.gz", "not.gz"}) {
    SCOPED_TRACE(sub);
    run_.write_file("sites.lst", "2\nAAAA_GPS\nBBBB_GPS\n1\n" + sub + "\n");
    r = kord();
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(entries_starting("temp.compressubfil"), std::vector<std::string>{"temp.compressubfil"}) << r.out;
    EXPECT_TRUE(exists(sub));
  }
}

// Faults found deep inside a routine still say in which file and on which
// line they stand; the routine's own message line is kept.
TEST_F(SmallNetwork, FaultsNameTheFileAndTheLine) {
  const std::string sub = run_.read_file("sub1.qob");
  const std::string rest_of_sub = sub.substr(sub.find('\n') + 1);
  // The fixture's net file, line by line.
  const std::string head = "* net\n";
  const std::string aaaa = " AAAA_GPS      -1289481.9823 -4701862.4633 4100986.8777  0.00000  0.00000  0.00000 2005.000";
  const std::string bbbb = " BBBB_GPS      -2496599.5671 -4661550.1944 3554428.8150  0.00000  0.00000  0.00000 2005.000";
  ASSERT_EQ(run_.read_file("sites.net"), head + aaaa + "\n" + bbbb + "\n");
  // AAAA's record with a NUL byte at `at`: the file's text and the record as shown.
  auto with_nul = [&](std::size_t at) {
    std::string l = aaaa;
    l[at] = '\0';
    return std::pair<std::string, std::string>(head + l + "\n" + bbbb + "\n",
                                               aaaa.substr(0, at) + "^@" + aaaa.substr(at + 1));
  };
  const auto nul_in_name = with_nul(4);
  const auto nul_in_number = with_nul(30);
  const std::string after_count = rest_of_sub.substr(rest_of_sub.find('\n') + 1);
  struct Case {
    std::string file, text;
    std::string expected;  // the last lines printed
  } cases[] = {
      // A site count far beyond the file: no room is taken for it.
      {"sub1.qob", "year:     2004.50000000\n 2147483647    0\n" + after_count,
       " error reading sub1.qob at line 14: end of file before the end of the site lines\n"},
      {"sub1.qob", "year:     5.0\n" + rest_of_sub,
       " GET_JULDAY: invalid month =            0\n"
       " error reading sub1.qob at line 1: an epoch below 100 is not a decimal year or a Julian date: "
       "'year:     5.0'\n"},
      {"sub1.qob", "ymdh  2004 13  1  0  0  0.0000\n" + rest_of_sub,
       " GET_JULDAY: invalid month =           13\n"
       " error reading sub1.qob at line 1: the month of the epoch is not 1 to 12: "
       "'ymdh  2004 13  1  0  0  0.0000'\n"},
      {"sites.net", nul_in_name.first,
       "  Missing site: AAAA_GPS\n"
       " error reading sites.net at line 2: a record that holds a NUL byte: '" + nul_in_name.second + "'\n"
       "in GETPRI 1: 1 of the 2 listed sites have no usable record in sites.net\n"},
      // The record of a listed site that does not read stops the run at once.
      {"sites.net", nul_in_number.first,
       " error reading sites.net at line 2: a record that holds a NUL byte: '" + nul_in_number.second + "'\n"},
      {"sites.net", head + aaaa + "\n BBBB_GPS       -24965x9.5671\n",
       " error reading sites.net at line 3: the field of columns 15-28 is not a number: '  -24965x9.567'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    SetUp();
    run_.write_file(c.file, c.text);
    const RunResult r = kord();
    EXPECT_NE(r.status, 0);
    ASSERT_GE(r.out.size(), c.expected.size());
    EXPECT_SAME_TEXT(c.expected, r.out.substr(r.out.size() - c.expected.size()));
  }
}

// The stated capacity of 3000 listed sites and pseudo-sites is reachable:
// 3000 listed sites (the 14 network slots are reserved all the same), and
// 2999 with the network pseudo-site and all 14 network parameters.
TEST_F(SmallNetwork, TheSiteCapacityIsReachableWithEveryNetworkSlot) {
  struct Case {
    int sites;
    std::string net_adj;
    std::string counts;  // the report's parameter line
  } cases[] = {
      {3000, "", "  total and effective parameters:        18000          12\n"},
      {2999, " net_adj: xyzuvwsXYZUVWS", "  total and effective parameters:        18008          26\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sites);
    SetUp();
    std::string list = std::to_string(c.sites) + "\nAAAA_GPS\nBBBB_GPS\n";
    std::string net = run_.read_file("sites.net");
    for (int i = 3; i <= c.sites; ++i) {
      char name[16], rec[128];
      std::snprintf(name, sizeof name, "S%04d___", i);
      std::snprintf(rec, sizeof rec, " %-8s%5s%14.4f%14.4f%13.4f%9.5f%9.5f%9.5f%9.3f\n", name, "",
                    -1289481.9823 + i, -4701862.4633, 4100986.8777, 0.0, 0.0, 0.0, 2005.0);
      list += std::string(name) + "\n";
      net += rec;
    }
    run_.write_file("sites.lst", list + "1\nsub1.qob\n");
    run_.write_file("sites.net", net);
    if (!c.net_adj.empty()) edit_drive(" net_adj:", c.net_adj);
    const RunResult r = kord();
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_NE(r.out.find("  total and effective sites:         " + std::to_string(c.sites) + "           2\n"),
              std::string::npos);
    EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
  }
}

// Type 31 carries at most 6 Earth-orientation extra entries; the pre-scan
// refuses a seventh before anything is stored.
TEST_F(SmallNetwork, ASeventhEarthOrientationEntryStopsThePreScan) {
  std::string sub =
      "year:     2004.50000000\n    2    0\n AAAA_GPS\n BBBB_GPS\n   31    2    7\n"
      "   0.7  -1.3  6370000.0  AAAA_GPS\n   0.6  -2.0  6370000.0  BBBB_GPS\n";
  for (const char* x : {"X-Pole__", "Y-Pole__", "UT1_____", "XP-Rate_", "YP-Rate_", "UT1-Rate", "X-Pole__"})
    sub += "   0.1  " + std::string(x) + "\n";
  run_.write_file("sub1.qob", sub);
  const RunResult r = kord();
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(" table erp is full: it holds at most 6 Earth-orientation extra entries of one block\n"))
      << r.out;
}

// A sub-file's scale factor must be a positive finite number.
TEST_F(SmallNetwork, NonsenseScaleFactorsAreRefused) {
  for (const std::string f : {"nan", "inf", "-inf", "1e400", "-1", "0", "0.0"}) {
    SCOPED_TRACE(f);
    run_.write_file("sites.lst", "2\nAAAA_GPS\nBBBB_GPS\n1\nsub1.qob " + f + "\n");
    const RunResult r = kord();
    EXPECT_NE(r.status, 0);
    // Words that are not finite numbers do not read as numbers at all.
    const bool finite = f == "-1" || f[0] == '0';
    const std::string not_positive =
        " error reading sites.lst at line 5: the scale factor after the sub-file name is not a " +
        std::string(finite ? "positive finite number" : "number") + ": 'sub1.qob " + f +
        "'\nCan not read list file\n";
    EXPECT_TRUE(r.out.ends_with(not_positive)) << r.out;
  }
  for (const std::string f : {"2.5", "1e-3", "1.0D0"}) {
    SCOPED_TRACE(f);
    run_.write_file("sites.lst", "2\nAAAA_GPS\nBBBB_GPS\n1\nsub1.qob " + f + "\n");
    EXPECT_EQ(kord().status, 0);
  }
}

// A directory or a device named as an input says so, instead of reading as
// an empty file.
TEST_F(SmallNetwork, AnInputThatIsNoFileSaysWhy) {
  struct Case {
    std::string key, line;        // drive-file line replaced or added (empty: none)
    std::string list;             // input list (empty: the fixture's)
    std::string expected;         // the last lines printed
    std::string reason = {};      // the line after them
  } cases[] = {
      {" in_list:", " in_list: adir", "", " suicide due to .. adir ", "\n is a directory\n"},
      {" co_seis:", " co_seis: adir", "", " suicide due to .. adir ", "\n is a directory\n"},
      {" atm_load:", " atm_load: adir", "", " suicide due to .. adir ", "\n is a directory\n"},
      {" abandon:", " abandon: /dev/null", "", " suicide due to .. /dev/null ", "\n is not a regular file\n"},
      {"", "", "2\nAAAA_GPS\nBBBB_GPS\n1\nadir\n",
       " adir: is a directory\nCan not open sub-file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    SetUp();
    fs::create_directory(run_.dir() / "adir");
    if (!c.key.empty()) edit_drive(c.key, c.line);
    if (!c.list.empty()) run_.write_file("sites.lst", c.list);
    const RunResult r = kord();
    EXPECT_NE(r.status, 0);
    const std::size_t at = r.out.find(c.expected);
    EXPECT_NE(at, std::string::npos) << r.out;
    if (!c.reason.empty()) {
      EXPECT_NE(r.out.find(c.reason, at), std::string::npos) << r.out;
    }
  }
}

// A drive file whose line never ends (a device) stops with the file and the
// line instead of exhausting memory.
TEST_F(SmallNetwork, ADriveFileLineWithoutEndStops) {
  const RunResult r = run_.run("kord", {"/dev/zero"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(" error reading /dev/zero at line 1: a line longer than 65536 characters: "
                              "'^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@'\n"))
      << r.out;
}

// A mapping or baseline value of one mode word alone is the mode with the
// file name before it left out: refused, rather than write an output named
// after the mode word.
TEST_F(SmallNetwork, AModeWordAloneIsNoOutputName) {
  for (const std::string& line : {std::string(" mapping: v"), std::string(" baseline: v")}) {
    SCOPED_TRACE(line);
    SetUp();
    edit_drive(line.substr(0, line.find(':') + 1), line);
    const RunResult r = kord();
    EXPECT_NE(r.status, 0);
    const std::string key = line.substr(1, line.find(':') - 1);
    EXPECT_NE(r.out.find("keyword \"" + key + "\": the value is the mode word 'v' alone: the file name before it is "
                         "left out: 'v'\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" error reading run.drv at line "), std::string::npos) << r.out;
    EXPECT_FALSE(exists("v"));
  }
  // A file name with the mode word after it is as before.
  SetUp();
  edit_drive(" baseline:", " baseline: b.out v");
  EXPECT_EQ(kord().status, 0);
  EXPECT_TRUE(exists("b.out"));
}
