// End-to-end runs of kord's start-up on the example network.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/mounts.hpp"
#include "tests/support/program_run.hpp"

namespace {

using testsupport::ProgramRun;

// The bundled example network is the fixture: its inputs come from examples/kord/,
// the expected outputs from tests/kord/fixtures/startup/.
const std::vector<std::string> fixture_files = {
    "kord.drv",    "sites.lst", "sites.net", "quake.lst",  "post.lst",     "phase.lst",
    "seasonal.lst", "reweig.lst", "offset.lst", "internal.lst", "abandon.lst", "atm.lst",
    "leap.tbl",    "utpm.tbl",  "otide.blq", "sub1.qob",   "sub2.qob.gz", "strain.lst",
    "quasi.lst"};

void copy_fixtures(ProgramRun& run) {
  for (const auto& f : fixture_files) run.copy_in(testsupport::test_dir() / "../examples/kord" / f);
}

using testsupport::lines_of;

// Standard output with the full-precision free-format numbers of the
// constraint lines (" cita:", "  ASSIGN:") cut to seven significant digits:
// their last digits differ between optimisation levels.
std::string screen_text(const std::string& text) {
  std::string outs;
  for (const auto& l : lines_of(text)) {
    if (l.rfind(" cita:", 0) != 0 && l.rfind("  ASSIGN:", 0) != 0) {
      outs += l + "\n";
      continue;
    }
    std::istringstream is(l);
    std::string w, line;
    while (is >> w) {
      char* end = nullptr;
      const double v = std::strtod(w.c_str(), &end);
      if (end != w.c_str() && *end == '\0' && w.find_first_of(".Ee") != std::string::npos) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.7g", v);
        w = buf;
      }
      line += (line.empty() ? "" : " ") + w;
    }
    outs += line + "\n";
  }
  return outs;
}

// A SINEX file with the creation time of its header line and the operator's
// name masked.
std::string snx_text(const std::string& text) {
  std::string outs;
  for (auto l : lines_of(text)) {
    if (l.rfind("%=SNX", 0) == 0 && l.size() >= 27) l.replace(15, 12, "YY:DDD:SSSSS");
    if (l.rfind(" CONTACT", 0) == 0) l = " CONTACT";
    outs += l + "\n";
  }
  return outs;
}

// The four-site example's network terms (the AUX lines) and the velocities
// tied to them are weakly determined: between BLAS kernels with and without
// fused multiply-add their free-format and fifteen-digit values differ by up
// to 4e-8 relative.
const testsupport::NumberTolerance example_tol{1e-7, 0.0};

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Last line of a text that is not empty, without trailing blanks.
std::string last_line(const std::string& text) {
  auto ls = lines_of(text);
  while (!ls.empty() && rtrim(ls.back()).empty()) ls.pop_back();
  return ls.empty() ? std::string() : rtrim(ls.back());
}

// The drive file with the line that starts with `key` replaced by `line`
// (removed when `line` is empty).
std::string edit_drive(const std::string& drive, const std::string& key, const std::string& line) {
  std::string out;
  for (const auto& l : lines_of(drive)) {
    if (l.rfind(key, 0) == 0) {
      if (!line.empty()) out += line + "\n";
    } else {
      out += l + "\n";
    }
  }
  return out;
}

TEST(KordStartup, NoArgumentPrintsUsage) {
  ProgramRun run;
  const auto r = run.run("kord");
  EXPECT_EQ(r.status, 1);  // usage: a required argument is missing
  EXPECT_SAME_TEXT(
      "  KORD: sequential combination of geodetic network solutions\n"
      "  current version: 1.33 08/28/2008 \n"
      "  \n"
      "  to run KORD, type:\n"
      "     kord <drive file>\n"
      "  to get help, type:\n"
      "     kord -h\n",
      r.out);
}

TEST(KordStartup, DashHPrintsHelpOnTwoCharacters) {
  for (const std::string arg : {"-h", "-help", "-hx"}) {
    ProgramRun run;
    const auto r = run.run("kord", {arg});
    EXPECT_EQ(r.status, 0) << arg;
    const auto ls = lines_of(r.out);
    ASSERT_FALSE(ls.empty());
    EXPECT_EQ(ls[0], "  KORD version: 1.33 08/28/2008") << arg;
    EXPECT_NE(r.out.find("  2. In strain subnetwork mode, output site names instead of \"SUBNET_01\". "),
              std::string::npos);
    EXPECT_EQ(r.out.find("drive file name"), std::string::npos);
  }
}

TEST(KordStartup, MissingDriveFileStopsWithKord1) {
  ProgramRun run;
  const auto r = run.run("kord", {"nothere.drv"});
  EXPECT_NE(r.status, 0);
  const auto ls = lines_of(r.out);
  ASSERT_GE(ls.size(), 3u);
  EXPECT_EQ(ls.back(), "KORD: 1");
  // The name is shown padded to 64 characters, then the system's reason.
  EXPECT_EQ(ls[ls.size() - 3], "  KORD: error opening drive file: " + std::string("nothere.drv") +
                                   std::string(64 - 11, ' '));
  EXPECT_NE(ls[ls.size() - 2].find("No such file"), std::string::npos);
}

TEST(KordStartup, FullDriveFileEchoesEveryInputAndCounts) {
  ProgramRun run;
  copy_fixtures(run);
  const auto r = run.run("kord", {"kord.drv"});
  EXPECT_EQ(r.status, 0);
  // Free-format numbers print every digit: the last ones depend on the
  // order of the sums (BLAS kernel, optimiser).
  EXPECT_SAME_TEXT_WITHIN(screen_text(testsupport::slurp(testsupport::test_dir() / "kord/fixtures/startup/expected.out")),
                          screen_text(r.out), example_tol);

  // Report header: the running time and operator vary; the rest is fixed.
  std::string report;
  for (const auto& l : lines_of(run.read_file("kord.out"))) {
    if (l.rfind("  running time:", 0) == 0) report += "  running time: T\n";
    else if (l.rfind("  operator:", 0) == 0) report += "  operator: U\n";
    else report += l + "\n";
  }
  EXPECT_SAME_TEXT_WITHIN(
      testsupport::slurp(testsupport::test_dir() / "kord/fixtures/startup/expected_report.out"), report,
      testsupport::NumberTolerance{});
  // The mapping file (velocity rows and covariance), the modified network
  // file, the baseline file (every pair of this network is longer than
  // 500 km: the column header only) and the deformation file (the one
  // postseismic entry; the earthquake jumps are not estimated).
  // The strain-rate and gamma-rate files: the whole network (the unknown
  // name QRST_GPS gives a mismatch line, MNOP_GPS has no velocity estimated).
  for (const char* f : {"map", "net", "bas", "def", "str", "gam"})
    EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / ("kord/fixtures/startup/expected." + std::string(f))),
                     run.read_file("kord." + std::string(f)));
  // The SINEX file of the solution; the creation time in its header line
  // and the operator's name vary, and so do the last digits of its
  // fifteen-digit numbers between builds.
  EXPECT_SAME_TEXT_WITHIN(snx_text(testsupport::slurp(testsupport::test_dir() / "kord/fixtures/startup/expected.snx")),
                          snx_text(run.read_file("kord.snx")), example_tol);
  // The screening file: one heading, a line per sub-file and a record per
  // estimated site and postseismic entry.
  EXPECT_SAME_TEXT(testsupport::slurp(testsupport::test_dir() / "kord/fixtures/startup/expected.scr"),
                   run.read_file("kord.scr"));
  // The expanded copy of the compressed sub-file is gone.
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_NE(0u, e.path().filename().string().rfind("temp.compressubfil", 0)) << e.path();
}

// The example run with the backward filter and with the smoother: both end
// normally, the sub-files are combined last first, the smoother writes its
// lines to the report and the screening file, and no temporary file is left.
TEST(KordStartup, BackwardFilterAndSmootherRunTheExample) {
  struct Case {
    const char* key;
    const char* line;
    std::vector<std::string> out, report, screen;
  };
  const Case cases[] = {
      {" filtering:", " filtering: b",
       {"    backward filtering <<< sub2.qob.gz   1.5", "    backward filtering <<< sub1.qob   1.0"},
       {"  subf:   1 sub2.qob.gz 1.50", "  subf:   2 sub1.qob 1.00"},
       {"     2 subfile:   sub2.qob.gz    1.5", "     1 subfile:   sub1.qob    1.0"}},
      {" resolu:", " resolu: s",
       {"    Begin to process <<< sub1.qob", "    backward filtering <<< sub2.qob.gz\n",
        "    backward filtering <<< sub1.qob\n"},
       {"  subfile:  2  sub2.qob.gz     6  d(chi):", "  subfile:  1  sub1.qob     9  d(chi):"},
       {"    2 backfile:   sub2.qob.gz\n ABCD_GPS  2 ", "    1 backfile:   sub1.qob\n ABCD_GPS  1 "}},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    copy_fixtures(run);
    run.write_file("kord.drv", edit_drive(run.read_file("kord.drv"), c.key, c.line));
    const auto r = run.run("kord", {"kord.drv"});
    EXPECT_EQ(r.status, 0) << c.line << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Normal stop. Congratulations!")) << c.line;
    std::size_t at = 0;
    for (const auto& want : c.out) {
      const auto p = r.out.find(want, at);
      EXPECT_NE(std::string::npos, p) << c.line << ": " << want << "\n" << r.out;
      if (p != std::string::npos) at = p;
    }
    const std::string report = run.read_file("kord.out"), screen = run.read_file("kord.scr");
    for (const auto& want : c.report) EXPECT_NE(std::string::npos, report.find(want)) << c.line << ": " << want << "\n" << report;
    for (const auto& want : c.screen) EXPECT_NE(std::string::npos, screen.find(want)) << c.line << ": " << want << "\n" << screen;
    EXPECT_EQ(std::string::npos, r.out.find("smo_sln")) << r.out;
    for (const auto& e : std::filesystem::directory_iterator(run.dir()))
      EXPECT_FALSE(e.path().filename().string().starts_with("temp.")) << e.path();
  }
}

// A file size limit (as a full disk would) on the smoother's file of forward
// solutions: the apriori covariance (5048 bytes for the example's 34
// parameters) fits under 5 KiB, the first sub-file's slot (5344 bytes) does
// not. The run stops with a clear message and leaves no temporary file.
TEST(KordStartup, SmootherStopsWhenItsFileCannotBeWritten) {
  ProgramRun run;
  copy_fixtures(run);
  run.write_file("kord.drv", edit_drive(run.read_file("kord.drv"), " resolu:", " resolu: s"));
  // Standard output goes through a pipe, which the limit does not touch.
  const std::string kord = (testsupport::bin_dir() / "kord").string();
  const auto r = run.run("/bin/bash", {"-c", "set -o pipefail; trap '' XFSZ; (ulimit -f 5; exec '" + kord +
                                                 "' kord.drv) | cat"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(std::string::npos, r.out.find(" cannot write the forward solution of sub-file 1 to temp.forwardsln.")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("(is the disk full? the smoother keeps 629 values per sub-file)")) << r.out;
  for (const auto& e : std::filesystem::directory_iterator(run.dir()))
    EXPECT_FALSE(e.path().filename().string().starts_with("temp.")) << e.path();
}

struct MissingCase {
  const char* name;
  const char* key;    // drive-file line to replace
  const char* line;   // replacement ("" removes the line)
  const char* last;   // last line printed
};

TEST(KordStartup, MissingInputsStopWithAMessage) {
  const MissingCase cases[] = {
      {"no input list", " in_list:", "",
       " KORD: the drive file names no input list (keyword \"in_list\")"},
      {"no net file", " priori:", "", " KORD: the drive file names no net file (keyword \"priori\")"},
      {"no output file", " output:", "",
       " KORD: the drive file names no solution output file (keyword \"output\")"},
      {"no leap table", " leap:", "", "  missing leap-second file, stop"},
      {"net file absent", " priori:", " priori: none.net", " suicide due to .. none.net"},
      {"reweighting file absent", " reweig:", " reweig: none.lst", " suicide due to .. none.lst"},
      {"offset file absent", " offset:", " offset: none.lst", " suicide due to .. none.lst"},
      {"load list absent", " atm_load:", " atm_load: none.lst", " suicide due to .. none.lst"},
      {"first quasi file absent", " modif:", " quasi: none.qob out.qob xv",
       " suicide due to .. none.qob out.qob xv"},
      {"strain list absent", " modif:", " strain_file: s.out\n strain_list: none.lst",
       " suicide due to .. none.lst"},
  };
  for (const auto& c : cases) {
    ProgramRun run;
    copy_fixtures(run);
    std::string drive = edit_drive(run.read_file("kord.drv"), c.key, c.line);
    // Keywords are found anywhere in a line: without an "in_list" line the
    // reader would take the one of "strain_list" for it.
    if (std::string_view(c.key) == " in_list:") drive = edit_drive(drive, " strain_list:", "");
    run.write_file("kord.drv", drive);
    const auto r = run.run("kord", {"kord.drv"});
    EXPECT_NE(r.status, 0) << c.name;
    // A file that cannot be opened: the suicide line, then the reason.
    const bool suicide = std::string_view(c.last).starts_with(" suicide due to .. ");
    const std::string out = suicide ? r.out.substr(0, r.out.rfind("\n No such file or directory")) : r.out;
    EXPECT_EQ(last_line(out), c.last) << c.name;
    if (suicide) {
      EXPECT_EQ(last_line(r.out), " No such file or directory") << c.name;
    }
    // An input that is missing is never created.
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "none.lst")) << c.name;
    EXPECT_EQ(r.out.find("Normal stop"), std::string::npos) << c.name;
  }
}

// An output that cannot be made stops the run: the suicide line with the
// keyword's value, then the reason. A read-only directory is run as the
// user nobody when the test runs as root (root passes every permission).
TEST(KordStartup, OutputsThatCannotBeMadeSayWhy) {
  struct Case {
    const char* key;
    const char* line;
    const char* value;
    const char* reason;
    bool read_only = false;
  };
  const Case cases[] = {
      {" output:", " output: nodir/kord.out", "nodir/kord.out", " No such file or directory"},
      {" output:", " output: adir", "adir", " Is a directory"},
      {" mapping:", " mapping: ro/kord.map 2v", "ro/kord.map 2v", " Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ProgramRun run;
    copy_fixtures(run);
    run.write_file("kord.drv", edit_drive(run.read_file("kord.drv"), c.key, c.line));
    std::filesystem::create_directory(run.dir() / "adir");
    std::filesystem::create_directory(run.dir() / "ro");
    std::string out;
    if (!c.read_only) {
      const auto r = run.run("kord", {"kord.drv"});
      EXPECT_NE(r.status, 0);
      out = r.out;
    } else {
      int as_user = -1;
      if (::geteuid() == 0) {
        as_user = 65534;
        for (const auto& e : std::filesystem::recursive_directory_iterator(run.dir()))
          if (::chown(e.path().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the files to user 65534";
        if (::chown(run.dir().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the directory to user 65534";
      }
      std::filesystem::permissions(run.dir() / "ro", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
      const pid_t pid = testsupport::start_program(run.dir(), "kord", "kord.drv", {}, as_user);
      ASSERT_GT(pid, 0);
      const std::optional<int> status = testsupport::wait_within(pid, std::chrono::seconds(60));
      std::filesystem::permissions(run.dir() / "ro", std::filesystem::perms::owner_all);
      ASSERT_TRUE(status.has_value());
      // 125: the user could not be taken; 126, 127: the scratch directory or
      // the program is out of that user's reach.
      if (as_user >= 0 && WIFEXITED(*status) && WEXITSTATUS(*status) >= 125 && WEXITSTATUS(*status) <= 127)
        GTEST_SKIP() << "cannot run kord as user 65534 here (status " << WEXITSTATUS(*status) << ")";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;
      out = run.read_file("kord.log");
    }
    auto ls = lines_of(out);
    while (!ls.empty() && rtrim(ls.back()).empty()) ls.pop_back();
    ASSERT_GE(ls.size(), 2u) << out;
    EXPECT_EQ(rtrim(ls[ls.size() - 2]), std::string(" suicide due to .. ") + c.value) << out;
    EXPECT_EQ(ls.back(), c.reason) << out;
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "kord.out"));
    EXPECT_EQ(out.find("Normal stop"), std::string::npos);
  }
}

// The scratch matrix file goes into $TMPDIR (else /tmp): a folder where it
// cannot be made stops the run naming the folder and the reason, and no
// output is written. A folder without a free inode is a tmpfs of one inode,
// mounted only by a test run as root.
TEST(KordStartup, ScratchFileThatCannotBeMadeSaysWhere) {
  struct Case {
    const char* what;
    std::string tmpdir;
    const char* reason;
  };
  ProgramRun run;
  copy_fixtures(run);
  const std::filesystem::path no_inode = run.dir() / "no_inode";
  const testsupport::SmallFileSystem full(no_inode, 1 << 20, 1);
  const std::vector<Case> cases = {
      {"a folder that does not exist", "/nonexistent", "No such file or directory"},
      {"a file, no folder", (run.dir() / "kord.drv").string(), "Not a directory"},
      {"a folder without a free inode", no_inode.string(), "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tmpdir == no_inode.string() && !full.mounted()) {
      std::cout << "  (" << c.what << ": passed over, " << full.why_not() << ")\n";
      continue;
    }
    const pid_t pid = testsupport::start_program(run.dir(), "kord", "kord.drv", {"TMPDIR=" + c.tmpdir});
    ASSERT_GT(pid, 0);
    const std::optional<int> status = testsupport::wait_within(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    const std::string out = run.read_file("kord.log");
    EXPECT_EQ(last_line(out), " kord: cannot make the scratch matrix file in " + c.tmpdir + ": " + c.reason) << out;
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "kord.out"));
  }
}

// A folder without a free byte (a tmpfs filled to its last page) but with
// inodes left: the scratch file is made, a run that never writes it (no
// resolution, the example) ends normally, and one that writes it (the
// smoother's resolution, or the resolution matrix) stops at the first write
// naming the folder and the reason. Mounted only by a test run as root.
TEST(KordStartup, ScratchFileWithoutAFreeByteStopsAtItsFirstWrite) {
  ProgramRun run;
  copy_fixtures(run);
  const std::filesystem::path no_byte = run.dir() / "no_byte";
  const testsupport::SmallFileSystem full(no_byte, 4096);
  if (!full.mounted()) GTEST_SKIP() << full.why_not();
  {
    std::ofstream fill(no_byte / "fill", std::ios::binary);
    fill << std::string(4096, '\0');
  }
  ASSERT_EQ(std::filesystem::file_size(no_byte / "fill"), 4096u) << "the volume is larger than one page";
  const std::string drive = run.read_file("kord.drv");
  for (const char* resolu : {" resolu: n", " resolu: s 0.1 0.1", " resolu: r 0.1 0.1"}) {
    SCOPED_TRACE(resolu);
    run.write_file("kord.drv", edit_drive(drive, " resolu:", resolu));
    std::filesystem::remove(run.dir() / "kord.out");
    const pid_t pid = testsupport::start_program(run.dir(), "kord", "kord.drv", {"TMPDIR=" + no_byte.string()});
    ASSERT_GT(pid, 0);
    const std::optional<int> status = testsupport::wait_within(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    const std::string out = run.read_file("kord.log");
    if (std::string(resolu) == " resolu: n") {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << out;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
    EXPECT_EQ(last_line(out),
              " scratch matrix file in " + no_byte.string() + ": write failed: No space left on device")
        << out;
    EXPECT_FALSE(std::filesystem::exists(run.dir() / "kord.out"));
  }
}

TEST(KordStartup, SiteMissingFromNetFileStops) {
  ProgramRun run;
  copy_fixtures(run);
  run.write_file("sites.lst", "3\nABCD_GPS\nZZZZ_GPS\nIJKL_GPS\n1\nsub1.qob\n");
  const auto r = run.run("kord", {"kord.drv"});
  EXPECT_NE(r.status, 0);
  const auto ls = lines_of(r.out);
  ASSERT_GE(ls.size(), 3u);
  EXPECT_EQ(ls[ls.size() - 3], " GETPRI: missing a station. nfnd, nsit =            2           3");
  EXPECT_EQ(ls[ls.size() - 2], "  Missing site: ZZZZ_GPS");
  EXPECT_EQ(ls.back(), "in GETPRI 1: 1 of the 3 listed sites have no usable record in sites.net");
}

}  // namespace
