// What a morvel run that does not reach its normal stop leaves in its
// outputs. Each job writes its SINEX file anew; the report, warning file,
// map, residual file and strain and gamma maps only grow. A run of three jobs
// that stops in the third (a missing sub-file) or is ended there by a signal
// leaves every output as a complete run of the first two jobs writes it: the
// SINEX file is that run's own SINEX file, whether the second job's file is
// longer than the first's, of the same length or shorter. A SINEX file that
// is a named pipe receives each job's file; a job that finds no reader waits
// in its open, where SIGTERM still ends the run at once. A temporary file the
// run cannot remove is named in a line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/morvel/report_mask.hpp"
#include "tests/support/mounts.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::ProgramRun;

using Jobs = std::vector<std::vector<std::string>>;

const std::vector<std::string> kOutputs = {"j.out", "j.warn", "j.map", "j.res", "j.str", "j.gam", "j.snx"};

const char* const kDrive =
    " in_list: q.lst\n est_par: param.lst\n site_list: sites.lst\n priori: sites.net\n"
    " output: j.out\n warning_file: j.warn\n mapping: j.map v\n residual_file: j.res a\n"
    " strain_file: j.str\n strain_list: strain.lst\n gamma_file: j.gam\n sinex: j.snx sinex.hdr\n"
    " datum: WGS84\n rtime: geodetic 2005.0\n soluti: global\n filtering: forward\nexit\n";

// The example's files the runs read; sub1x.qob.gz is sub1.qob under the name
// of a compressed file, which the zcat of the test passes through.
void prepare(ProgramRun& pr, const Jobs& jobs, const std::string& drive = kDrive) {
  const fs::path ex = testsupport::test_dir() / ".." / "examples" / "morvel";
  for (const char* f : {"param.lst", "sites.lst", "sites.net", "sub1.qob", "sub3.qob", "sinex.hdr", "strain.lst"})
    pr.copy_in(ex / f);
  pr.copy_in(ex / "sub1.qob", "sub1x.qob.gz");
  std::string list;
  int n = 0;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    for (std::size_t k = 0; k < jobs[j].size(); ++k, ++n)
      list += jobs[j][k] + (k == 0 && j > 0 ? "    33  4  1.0  1\n" : "    33  0  1.0  1\n");
  }
  pr.write_file("q.lst", std::to_string(n) + "\n" + list);
  pr.write_file("j.drv", drive);
}

// dir/bin/zcat with the text of a shell script.
void put_zcat(ProgramRun& pr, const std::string& script) {
  fs::create_directory(pr.dir() / "bin");
  pr.write_file("bin/zcat", "#!/bin/sh\n" + script);
  fs::permissions(pr.dir() / "bin" / "zcat", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

std::vector<std::string> with_bin_on_path(const ProgramRun& pr) {
  const char* path = std::getenv("PATH");
  return {"PATH=" + (pr.dir() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
}

// The creation time of a SINEX file's header line changes from run to run.
std::string masked_snx(std::string text) {
  if (text.size() > 27) text.replace(15, 12, "YY:DDD:SSSSS");
  return text;
}

// The outputs of a complete run of `jobs`, each as its file holds it.
std::vector<std::string> complete_run(const Jobs& jobs) {
  ProgramRun pr;
  prepare(pr, jobs);
  const auto r = pr.run("morvel", {"j.drv"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> texts;
  for (const std::string& o : kOutputs) texts.push_back(pr.read_file(o));
  return texts;
}

// The report's line that counts the files of the list.
std::string files_line(int n) {
  std::string t = std::to_string(n);
  return "  quasi-observation file:" + std::string(14 - t.size(), ' ') + t + "\n";
}

// A complete run's report (masked) as a run of a list of files_all files
// writes it: the report counts the files of the whole list (header and job
// summaries).
std::string report_for_list(const std::string& report, int files_want, int files_all) {
  std::string want = testsupport::masked_report(report);
  const std::string from = files_line(files_want), to = files_line(files_all);
  for (auto at = want.find(from); at != std::string::npos; at = want.find(from, at + to.size()))
    want.replace(at, from.size(), to);
  return want;
}

// Every output of `pr` as a complete run of the first two jobs wrote it.
void expect_outputs_of_two_jobs(const ProgramRun& pr, const std::vector<std::string>& two, int files_two,
                                int files_all) {
  for (std::size_t k = 0; k < kOutputs.size(); ++k) {
    const std::string& o = kOutputs[k];
    SCOPED_TRACE(o);
    const std::string got = pr.read_file(o);
    if (o == "j.snx") {
      EXPECT_GT(two[k].size(), 1000u);
      EXPECT_SAME_TEXT(masked_snx(two[k]), masked_snx(got));
    } else if (o == "j.out") {
      ASSERT_NE(testsupport::masked_report(two[k]).find(files_line(files_two)), std::string::npos);
      EXPECT_SAME_TEXT(report_for_list(two[k], files_two, files_all), testsupport::masked_report(got));
    } else {
      EXPECT_SAME_TEXT(two[k], got);
    }
  }
}

// Files of the run's directory that are neither fixtures nor outputs: the
// temporary names it wrote under.
std::vector<std::string> left_behind(const fs::path& dir, const std::set<std::string>& known) {
  std::vector<std::string> extra;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (!known.contains(n)) extra.push_back(n);
  }
  return extra;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct StopCase {
  const char* name;
  Jobs jobs;  // the first two jobs
};

// The second job's SINEX file longer than the first's (it added bytes past
// the first file's end), of the same length, and shorter.
const StopCase kStopCases[] = {
    {"second SINEX longer", {{"sub3.qob"}, {"sub1.qob"}}},
    {"second SINEX of the same length", {{"sub1.qob"}, {"sub1.qob", "sub1.qob"}}},
    {"second SINEX shorter", {{"sub1.qob"}, {"sub3.qob"}}},
};

TEST(MorvelSinexCommit, StopInTheThirdJobLeavesTheSecondJobsFiles) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> two = complete_run(c.jobs);
    // The first job's SINEX file differs from the second's: the case tells
    // which job's file is left.
    const std::vector<std::string> one = complete_run({c.jobs[0]});
    EXPECT_NE(masked_snx(one.back()), masked_snx(two.back()));

    ProgramRun pr;
    Jobs three = c.jobs;
    three.push_back({"gone.qob"});
    prepare(pr, three);
    for (const std::string& o : kOutputs) pr.write_file(o, "an earlier run\n");
    const std::set<std::string> known = names_in(pr.dir());
    const auto r = pr.run("morvel", {"j.drv"});
    EXPECT_NE(r.status, 0);
    const auto lines = testsupport::lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Can not open sub-file") << r.out;
    const int files_two = static_cast<int>(c.jobs[0].size() + c.jobs[1].size());
    expect_outputs_of_two_jobs(pr, two, files_two, files_two + 1);
    EXPECT_EQ(left_behind(pr.dir(), known), std::vector<std::string>{});
  }
}

// Ended by a signal in the third job: its compressed sub-file's zcat hangs.
class MorvelSinexSignal : public ::testing::TestWithParam<int> {};

TEST_P(MorvelSinexSignal, SignalInTheThirdJobLeavesTheSecondJobsFiles) {
  const int sig = GetParam();
  const Jobs jobs = {{"sub3.qob"}, {"sub1.qob"}};
  const std::vector<std::string> two = complete_run(jobs);

  ProgramRun pr;
  prepare(pr, {jobs[0], jobs[1], {"sub1x.qob.gz"}});
  put_zcat(pr, ": > ready\nexec sleep 120\n");
  for (const std::string& o : kOutputs) pr.write_file(o, "an earlier run\n");
  const std::set<std::string> known = names_in(pr.dir());
  const pid_t pid = testsupport::start_program(pr.dir(), "morvel", "j.drv", with_bin_on_path(pr));
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + seconds(120);
  while (!fs::exists(pr.dir() / "ready") && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ended before the third job\n" << pr.read_file("morvel.log");
    std::this_thread::sleep_for(milliseconds(20));
  }
  if (!fs::exists(pr.dir() / "ready")) {
    testsupport::wait_within(pid, milliseconds(0));
    FAIL() << "never reached the third job\n" << pr.read_file("morvel.log");
  }
  ASSERT_EQ(::kill(-pid, sig), 0);
  const std::optional<int> status = testsupport::wait_within(pid, seconds(30));
  ASSERT_TRUE(status.has_value()) << "the signal did not end the run";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << "status " << *status;
  expect_outputs_of_two_jobs(pr, two, 2, 3);
  std::set<std::string> after_run = known;
  for (const char* n : {"morvel.log", "ready"}) after_run.insert(n);
  EXPECT_EQ(left_behind(pr.dir(), after_run), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, MorvelSinexSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGTERM ? "sigterm" : "sigint");
                         });

// How many times `text` holds `part`.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The SINEX file a named pipe: the test reads the first two jobs' files
// from it and goes; the third job waits in its open for a reader that never
// comes, and SIGTERM ends the run within seconds, by the signal.
TEST(MorvelSinexFifo, EachJobsFileGoesDownThePipeAndSigtermEndsTheRun) {
  const Jobs jobs = {{"sub3.qob"}, {"sub1.qob"}};
  const std::string one = complete_run({jobs[0]}).back();
  const std::string two = complete_run(jobs).back();

  ProgramRun pr;
  prepare(pr, {jobs[0], jobs[1], {"sub1x.qob.gz"}});
  // The third job goes on once the test has read two files and closed the pipe.
  put_zcat(pr, "while [ ! -e go ]; do sleep 0.02; done\nexec cat -- \"$@\"\n");
  const fs::path fifo = pr.dir() / "j.snx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const pid_t pid = testsupport::start_program(pr.dir(), "morvel", "j.drv", with_bin_on_path(pr));
  ASSERT_GT(pid, 0);

  const std::string end = "%ENDSNX\n";
  std::string received;
  bool ended = false;
  const auto give_up = std::chrono::steady_clock::now() + seconds(120);
  while (count_of(received, end) < 2 && std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      received.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) std::this_thread::sleep_for(milliseconds(5));  // no writer at the moment
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
  }
  ::close(fd);
  pr.write_file("go", "");
  if (ended || count_of(received, end) < 2) {
    if (!ended) testsupport::wait_within(pid, milliseconds(0));
    FAIL() << "two SINEX files did not come down the pipe\n" << pr.read_file("morvel.log");
  }

  // The third job reaches its SINEX file (its line is printed before the open).
  const std::string writing = "Writing solution to a SINEX file";
  while (count_of(pr.read_file("morvel.log"), writing) < 3 && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "ended before its third SINEX file\n" << pr.read_file("morvel.log");
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const std::optional<int> status = testsupport::wait_within(pid, seconds(10));
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the run waiting on the pipe\n" << pr.read_file("morvel.log");
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;

  const std::size_t cut = received.find(end) + end.size();
  EXPECT_SAME_TEXT(masked_snx(one), masked_snx(received.substr(0, cut)));
  EXPECT_SAME_TEXT(masked_snx(two), masked_snx(received.substr(cut)));
  for (const auto& e : fs::directory_iterator(pr.dir())) {
    const std::string n = e.path().filename().string();
    EXPECT_FALSE(n.starts_with("temp.") || n.find(".snx.") != std::string::npos ||
                 (n.starts_with("j.") && n.size() > 6 && n[5] == '.'))
        << n << " left behind";
  }
}

// Runs morvel on a two-job list with the output `name` a named pipe of one
// page, whose reader goes as soon as the first bytes came: the run ends by
// SIGPIPE, as a signal ends it (lib/interrupt.hpp), never with a stop of its
// own for the write that the signal made fail, and leaves no temporary file
// of its outputs behind. Returns the bytes read.
std::string run_until_the_reader_goes(const std::string& name) {
  ProgramRun pr;
  prepare(pr, {{"sub3.qob"}, {"sub1.qob"}});
  const fs::path fifo = pr.dir() / name;
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::set<std::string> known = names_in(pr.dir());
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  EXPECT_GE(::fcntl(fd, F_SETPIPE_SZ, 4096), 0);
  const pid_t pid = testsupport::start_program(pr.dir(), "morvel", "j.drv");
  EXPECT_GT(pid, 0);
  std::string received;
  const auto give_up = std::chrono::steady_clock::now() + seconds(120);
  while (pid > 0 && received.empty() && std::chrono::steady_clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
    char buf[100];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (pid <= 0) return {};
  const std::optional<int> status = testsupport::wait_within(pid, seconds(30));
  EXPECT_FALSE(received.empty()) << pr.read_file("morvel.log");
  EXPECT_TRUE(status.has_value()) << "the run did not end once the reader had gone";
  if (status.has_value()) {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGPIPE)
        << "status " << *status << "\n" << pr.read_file("morvel.log");
  }
  std::set<std::string> after_run = known;
  after_run.insert("morvel.log");
  EXPECT_EQ(left_behind(pr.dir(), after_run), std::vector<std::string>{});
  return received;
}

// A reader that goes while the first job's SINEX file is still being
// written (the pipe holds less than the file): the run ends at once, not as
// a normal stop, and leaves no temporary file of its outputs behind.
TEST(MorvelSinexFifo, ReaderThatGoesMidFileLeavesNoTemporaryFile) {
  EXPECT_EQ(run_until_the_reader_goes("j.snx").substr(0, 10), "%=SNX 2.00");
}

// The report on a pipe whose reader quits after its first bytes: the same,
// every time.
TEST(MorvelReportFifo, AReaderThatQuitsEndsTheRunBySigpipe) {
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("run " + std::to_string(k + 1));
    run_until_the_reader_goes("j.out");
  }
}

// The working directory made read-only in the third job (by its zcat): the
// expanded copy and the outputs' temporary files cannot be removed, and
// each that is left is named in a line. Run as an unprivileged user (a
// test run as root takes the user nobody), for whom permissions hold.
TEST(MorvelSinexCommit, TemporaryFileThatCannotBeRemovedIsNamed) {
  ProgramRun pr;
  prepare(pr, {{"sub3.qob"}, {"sub1.qob"}, {"sub1x.qob.gz"}});
  put_zcat(pr, "chmod a-w .\nexec cat -- \"$@\"\n");
  int as_user = -1;
  if (::geteuid() == 0) {
    as_user = 65534;
    for (const auto& e : fs::recursive_directory_iterator(pr.dir()))
      if (::chown(e.path().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the files to user 65534";
    if (::chown(pr.dir().c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the directory to user 65534";
  }
  const std::set<std::string> known = names_in(pr.dir());
  const pid_t pid = testsupport::start_program(pr.dir(), "morvel", "j.drv", with_bin_on_path(pr), as_user);
  ASSERT_GT(pid, 0);
  const std::optional<int> status = testsupport::wait_within(pid, seconds(120));
  fs::permissions(pr.dir(), fs::perms::owner_all);
  ASSERT_TRUE(status.has_value()) << pr.read_file("morvel.log");
  // 125: the user could not be taken; 126, 127: the scratch directory or the
  // program is out of that user's reach (a checkout below a private folder).
  if (as_user >= 0 && WIFEXITED(*status) && WEXITSTATUS(*status) >= 125 && WEXITSTATUS(*status) <= 127)
    GTEST_SKIP() << "cannot run morvel as user 65534 here (status " << WEXITSTATUS(*status) << ")";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << "status " << *status;

  const std::string log = pr.read_file("morvel.log");
  std::set<std::string> after_run = known;
  for (const std::string& o : kOutputs) after_run.insert(o);  // the second job's, in place
  after_run.insert("morvel.log");
  const std::vector<std::string> left = left_behind(pr.dir(), after_run);
  // The expanded copy of the third job's sub-file and the temporary files of
  // the outputs that only grow.
  EXPECT_GE(left.size(), 2u) << log;
  const std::string prefix = " cannot remove the temporary file ";
  for (const std::string& n : left) {
    SCOPED_TRACE(n);
    bool named = false;
    for (const std::string& l : testsupport::lines_of(log)) {
      if (!l.starts_with(prefix)) continue;
      const std::string rest = l.substr(prefix.size());
      const std::string name = rest.substr(0, rest.find(": "));
      named = named || fs::path(name).filename().string() == n;
    }
    EXPECT_TRUE(named) << log;
  }
}

// The outputs in a folder of their own.
std::string drive_with_outputs_in(const std::string& folder) {
  std::string d = kDrive;
  for (const std::string& o : kOutputs) d.replace(d.find(" " + o), o.size() + 1, " " + folder + "/" + o);
  return d;
}

// Whether every output of the folder is as `want` (a complete run of jobs
// whose list held files_want files) holds it.
bool outputs_are(const ProgramRun& pr, const std::string& folder, const std::vector<std::string>& want,
                 int files_want, int files_all) {
  for (std::size_t k = 0; k < kOutputs.size(); ++k) {
    const std::string& o = kOutputs[k];
    const std::string got = pr.read_file(folder + "/" + o);
    if (o == "j.snx") {
      if (masked_snx(want[k]) != masked_snx(got)) return false;
    } else if (o == "j.out") {
      if (report_for_list(want[k], files_want, files_all) != testsupport::masked_report(got)) return false;
    } else if (want[k] != got) {
      return false;
    }
  }
  return true;
}

// Outputs on a file system that fills up, of sizes from a few of its
// outputs' blocks to more than a whole run takes: wherever the disk fills
// (while a job writes, while its outputs go into place), a run that stops
// leaves every output as a complete run of the jobs before writes it (the
// files of an earlier run when it stops in the first job), and no file of
// its own behind; a run that ends normally, the whole run's outputs.
TEST(MorvelFullDisk, EveryOutputStandsAsTheFinishedJobsWroteIt) {
  const Jobs jobs = {{"sub3.qob"}, {"sub1.qob"}, {"sub3.qob"}, {"sub1.qob"}};
  const std::string drive = drive_with_outputs_in("out");
  // The outputs of the first k jobs, k = 0 (an earlier run's) to 4.
  std::vector<std::vector<std::string>> after(jobs.size() + 1);
  after[0].assign(kOutputs.size(), "an earlier run\n");
  std::size_t whole = 0;
  for (std::size_t k = 1; k <= jobs.size(); ++k) {
    ProgramRun pr;
    prepare(pr, Jobs(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(k)), drive);
    fs::create_directory(pr.dir() / "out");
    const auto r = pr.run("morvel", {"j.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& o : kOutputs) {
      after[k].push_back(pr.read_file("out/" + o));
      if (k == jobs.size()) whole += after[k].back().size();
    }
  }
  // Pages of 4096 bytes; an output takes at least one, its temporary copies more.
  int stopped_later = 0, in_place = 0;
  for (std::size_t bytes = 8 * 4096; bytes <= 2 * whole + 64 * 4096; bytes += 4096) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    ProgramRun pr;
    prepare(pr, jobs, drive);
    const testsupport::SmallFileSystem small(pr.dir() / "out", bytes);
    if (!small.mounted()) GTEST_SKIP() << small.why_not();
    for (const std::string& o : kOutputs) pr.write_file("out/" + o, "an earlier run\n");
    const auto r = pr.run("morvel", {"j.drv"});
    std::size_t k = 0;
    while (k < after.size() && !outputs_are(pr, "out", after[k], static_cast<int>(k), static_cast<int>(jobs.size())))
      ++k;
    ASSERT_LT(k, after.size()) << "outputs of no whole number of jobs\n" << r.out;
    if (r.status == 0) {
      EXPECT_EQ(k, jobs.size()) << r.out;
    } else {
      EXPECT_LT(k, jobs.size()) << r.out;
      const std::string last = testsupport::lines_of(r.out).back();
      EXPECT_TRUE(last.find("No space left on device") != std::string::npos) << r.out;
      if (k > 0) ++stopped_later;
      if (last.starts_with(" cannot put ")) ++in_place;
    }
    std::set<std::string> outputs(kOutputs.begin(), kOutputs.end());
    EXPECT_EQ(left_behind(pr.dir() / "out", outputs), std::vector<std::string>{});
  }
  // The sizes reach the jobs after the first, and the step that puts the
  // outputs in place.
  EXPECT_GT(stopped_later, 0);
  EXPECT_GT(in_place, 0);
}

// On an exFAT volume (no exchange of two names, no hard links) each job's
// outputs replace the last job's, and a second run replaces the first run's.
TEST(MorvelExfat, EachJobReplacesTheOutputsOfTheLast) {
  const Jobs jobs = {{"sub3.qob"}, {"sub1.qob"}, {"sub3.qob"}};
  const std::string drive = drive_with_outputs_in("out");
  std::vector<std::string> want;
  {
    ProgramRun pr;
    prepare(pr, jobs, drive);
    fs::create_directory(pr.dir() / "out");
    const auto r = pr.run("morvel", {"j.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const std::string& o : kOutputs) want.push_back(pr.read_file("out/" + o));
  }
  ProgramRun pr;
  prepare(pr, jobs, drive);
  const testsupport::ExfatFileSystem stick(pr.dir() / "out");
  if (!stick.mounted()) GTEST_SKIP() << stick.why_not();
  const std::set<std::string> outputs(kOutputs.begin(), kOutputs.end());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const auto r = pr.run("morvel", {"j.drv"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(outputs_are(pr, "out", want, static_cast<int>(jobs.size()), static_cast<int>(jobs.size())));
    EXPECT_EQ(left_behind(pr.dir() / "out", outputs), std::vector<std::string>{});
  }
}

// An output on a device that refuses every write (/dev/full): the first job
// that writes to it stops the run, naming the device and the reason, and
// every other output stays as the earlier run left it (nothing of that job
// goes into place).
TEST(MorvelFullDisk, ADeviceThatRefusesAWriteStopsTheJobThatWroteIt) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ProgramRun pr;
  std::string drive = kDrive;
  drive.replace(drive.find("j.map v"), 5, "/dev/full");
  prepare(pr, {{"sub3.qob"}, {"sub1.qob"}, {"sub3.qob"}}, drive);
  for (const std::string& o : kOutputs) {
    if (o != "j.map") pr.write_file(o, "an earlier run\n");
  }
  const std::set<std::string> known = names_in(pr.dir());
  const auto r = pr.run("morvel", {"j.drv"});
  EXPECT_NE(r.status, 0);
  const auto lines = testsupport::lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " error writing /dev/full: No space left on device") << r.out;
  EXPECT_EQ(count_of(r.out, "write mapping file"), 1u) << r.out;
  for (const std::string& o : kOutputs) {
    if (o == "j.map") continue;
    EXPECT_EQ(pr.read_file(o), "an earlier run\n") << o;
  }
  EXPECT_EQ(left_behind(pr.dir(), known), std::vector<std::string>{});
}

}  // namespace
