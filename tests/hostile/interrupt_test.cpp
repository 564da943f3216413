// Interrupted runs remove their temporary files and leave the outputs of an
// earlier run as they were: kord with the smoother
// (temp.forwardsln.*) on the example whose second sub-file is compressed
// (temp.compressubfil.*), stopped by SIGINT, SIGTERM or SIGHUP while both
// files exist. The stop is made certain by a zcat placed first on PATH that
// expands the first request (the pre-scan) and hangs on the second (the
// forward filter, the smoother's file open), after saying so in "ready".
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/files.hpp"
#include "lib/interrupt.hpp"
#include "lib/stop.hpp"
#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("temp.")) names.push_back(n);
  }
  return names;
}

bool has_prefix(const std::vector<std::string>& names, const std::string& prefix) {
  for (const auto& n : names)
    if (n.starts_with(prefix)) return true;
  return false;
}

// A zcat that hangs from its second call on.
const char* const kHangingZcat =
    "#!/bin/sh\n"
    "n=$(cat zcat.count 2>/dev/null || echo 0)\n"
    "n=$((n + 1))\n"
    "echo $n > zcat.count\n"
    "if [ $n -ge 2 ]; then : > ready; exec sleep 120; fi\n"
    "exec gzip -cd -- \"$@\"\n";

using testsupport::start_program;

// kord on kord.drv in dir, with dir/bin first on PATH.
pid_t start_kord(const fs::path& dir) {
  const char* path = std::getenv("PATH");
  return start_program(dir, "kord", "kord.drv",
                       {"PATH=" + (dir / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
}

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, KordRemovesItsTemporaryFiles) {
  const int sig = GetParam();
  testsupport::ProgramRun pr;
  testsupport::copy_example("kord", pr.dir());
  std::string drv = pr.read_file("kord.drv");
  const std::size_t at = drv.find(" resolu: n");
  ASSERT_NE(at, std::string::npos);
  drv.replace(at, 10, " resolu: s");
  pr.write_file("kord.drv", drv);
  // The outputs of an earlier run, which the interrupted run must leave as they were.
  const std::vector<std::string> outputs = {"kord.out", "kord.map", "kord.bas", "kord.net", "kord.def",
                                            "kord.str", "kord.gam", "kord.scr", "kord.snx"};
  for (const std::string& o : outputs) pr.write_file(o, "earlier " + o + "\n");
  fs::create_directory(pr.dir() / "bin");
  pr.write_file("bin/zcat", kHangingZcat);
  fs::permissions(pr.dir() / "bin" / "zcat", fs::perms::owner_all);

  const pid_t pid = start_kord(pr.dir());
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  int status = 0;
  bool ended = false;
  while (!fs::exists(pr.dir() / "ready") && std::chrono::steady_clock::now() < give_up) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended || !fs::exists(pr.dir() / "ready")) {
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    FAIL() << "kord never reached the second expansion\n" << pr.read_file("kord.log");
  }
  const std::vector<std::string> before = temporaries(pr.dir());
  EXPECT_TRUE(has_prefix(before, "temp.forwardsln.")) << "no smoother file while running";
  EXPECT_TRUE(has_prefix(before, "temp.compressubfil.")) << "no expanded sub-file while running";

  ASSERT_EQ(kill(-pid, sig), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The run ends by the signal itself, as it would without the clean-up.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
  const std::vector<std::string> after = temporaries(pr.dir());
  EXPECT_TRUE(after.empty()) << after.front();
  for (const std::string& o : outputs) EXPECT_EQ(pr.read_file(o), "earlier " + o + "\n") << o;
  // Nor the temporary names the outputs were being written under.
  for (const auto& e : fs::directory_iterator(pr.dir())) {
    const std::string n = e.path().filename().string();
    for (const std::string& o : outputs) EXPECT_FALSE(n.starts_with(o + ".")) << n << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGINT ? "sigint" : i.param == SIGTERM ? "sigterm" : "sighup");
                         });

// The threads of process `pid` other than its main thread that take `sig`
// now (it is not blocked in them).
std::vector<pid_t> threads_taking(pid_t pid, int sig) {
  std::vector<pid_t> tids;
  // Threads come and go meanwhile: errors end the listing, never throw.
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const pid_t tid = static_cast<pid_t>(std::stol(e.path().filename().string()));
    if (tid == pid) continue;
    std::ifstream status(e.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (!line.starts_with("SigBlk:")) continue;
      const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
      if ((blocked & (1ULL << (sig - 1))) == 0) tids.push_back(tid);
    }
  }
  return tids;
}

// A signal may land on any thread of the run: on a worker of the linear
// algebra, say, while the main thread starts zcat or rm (every signal is
// blocked in it meanwhile) and goes on creating the next expanded copy.
// SIGTERM sent to a worker of a morvel job of many compressed sub-files, at
// random moments, must each time leave nothing behind: no expanded copy, no
// output under its temporary name; and end the run by the signal.
TEST(InterruptRace, NoFileSurvivesAnInterruptOnAnyThread) {
  testsupport::ProgramRun pr;
  const fs::path ex = testsupport::test_dir() / ".." / "examples" / "morvel";
  for (const char* f : {"param.lst", "sites.lst", "sites.net", "sub2.qob.gz"}) pr.copy_in(ex / f);
  constexpr int kSubfiles = 600;
  std::string list = std::to_string(kSubfiles) + "\n";
  for (int k = 0; k < kSubfiles; ++k) list += "sub2.qob.gz 34  5  1.5  1\n";
  pr.write_file("qob.lst", list);
  pr.write_file("job.drv",
                " in_list: qob.lst\n est_par: param.lst\n site_list: sites.lst\n priori: sites.net\n"
                " output: job.out\n datum: WGS84\n rtime: geodetic 2005.0\n soluti: global\n"
                " filtering: forward\nexit\n");
  std::vector<std::string> fixture = {"morvel.log"};
  for (const auto& e : fs::directory_iterator(pr.dir())) fixture.push_back(e.path().filename().string());
  const auto left_over = [&] {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(pr.dir())) {
      const std::string n = e.path().filename().string();
      // The report holds the jobs that finished before the signal (every
      // file here starts a job); anything else new is left behind.
      if (n == "job.out") continue;
      if (std::find(fixture.begin(), fixture.end(), n) == fixture.end()) extra.push_back(n);
    }
    return extra;
  };

  // Workers for the signal to land on, however many cores the machine has.
  const auto start = [&] { return start_program(pr.dir(), "morvel", "job.drv", {"OPENBLAS_NUM_THREADS=4"}); };

  // The end of the run's log; none when the signal came before the run
  // opened it (a loaded machine may not schedule the new process at once).
  const auto log_tail = [&] {
    if (!fs::exists(pr.dir() / "morvel.log")) return std::string("(no log)");
    const std::string text = pr.read_file("morvel.log");
    return text.substr(text.size() - std::min<std::size_t>(text.size(), 2000));
  };

  // Up to 40 interrupts, as many as 30 seconds allow (the code before the
  // clean-up thread left a file behind in about one of five). The moment is
  // taken from when the workers are there, however long a loaded machine
  // takes to start the run; a run that shows none within a second is
  // interrupted as it stands.
  std::mt19937 random(60);
  std::uniform_int_distribution<int> when_ms(10, 90);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int trials = 0, on_worker = 0;
  std::vector<std::string> failures;
  while (trials < 40 && std::chrono::steady_clock::now() < give_up) {
    ++trials;
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    const auto started = std::chrono::steady_clock::now();
    while (threads_taking(pid, SIGTERM).empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(when_ms(random)));
    const std::vector<pid_t> workers = threads_taking(pid, SIGTERM);
    if (!workers.empty()) {
      ++on_worker;
      syscall(SYS_tgkill, pid, workers[random() % workers.size()], SIGTERM);
    } else {
      kill(pid, SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "trial " << trials << ": status " << status << "\n" << log_tail();
    for (const std::string& n : left_over()) {
      failures.push_back("trial " + std::to_string(trials) + ": " + n);
      fs::remove(pr.dir() / n);
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " files left behind in " << trials << " interrupts, first "
                                << failures.front();
  // A loaded machine may run the whole job before any thread but the main
  // one exists to take a signal: the race was then not met.
  if (on_worker == 0) GTEST_SKIP() << "no thread besides the main one was there to take a signal";
}

// The registry itself, in this process: a slot per live temporary file, given
// back when it is removed or moved from, and refused past its capacity.
TEST(InterruptRegistry, SlotsFollowTheTemporaryFiles) {
  testsupport::ProgramRun pr;
  struct InDir {
    fs::path old = fs::current_path();
    explicit InDir(const fs::path& d) { fs::current_path(d); }
    ~InDir() { fs::current_path(old); }
  } in_dir(pr.dir());
  {
    std::vector<klib::TempFile> held;
    for (int i = 0; i < klib::kMaxTempFiles; ++i) held.emplace_back("temp.registry");
    try {
      klib::TempFile extra("temp.registry");
      ADD_FAILURE() << "a slot past the capacity";
    } catch (const klib::Stop& s) {
      EXPECT_NE(s.message.find("of temporary files is full"), std::string::npos) << s.message;
    }
    held.pop_back();
    klib::TempFile again("temp.registry");  // the freed slot
    klib::TempFile moved(std::move(again));
    EXPECT_TRUE(fs::exists(moved.name()));
  }
  EXPECT_TRUE(temporaries(pr.dir()).empty());
  klib::TempFile after("temp.registry");  // every slot back
  after.remove();
}

}  // namespace
