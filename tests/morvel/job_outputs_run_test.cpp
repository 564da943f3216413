// What putting a job's outputs in place costs: a run of many one-file jobs
// (every line of the list starts a job) must move about the bytes its
// outputs hold, not a copy of every output per job. The run's own count of
// the bytes it wrote (the kernel's write accounting of the process, which
// also counts the copies made in the kernel) less what it printed and what
// the outputs hold is what it moved; it must stay below four times the
// outputs. A copy of every open output per job moves about half as many
// bytes per output as there are jobs. The outputs here are the ones open
// across the jobs (report, warning file, map, strain and gamma maps); a
// SINEX file is written anew by each job and renamed into place.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

struct Counted {
  int status = -1;
  std::int64_t written = -1;  // bytes the process wrote; -1: not known here
};

// Runs morvel on `drive` in `dir`, standard output to `log`; the count of
// bytes written is read from the finished process before it is reaped.
Counted run_counted(const fs::path& dir, const std::string& drive, const fs::path& log) {
  const std::string prog = (testsupport::bin_dir() / "morvel").string();
  const std::string cwd = dir.string(), out = log.string();
  std::string arg0 = "morvel", arg1 = drive;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  Counted c;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(fd, 1) < 0) ::_exit(127);
    ::execv(prog.c_str(), argv);
    ::_exit(127);
  }
  if (pid < 0) return c;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
      std::int64_t v = 0;
      io >> v;
      if (key == "wchar:") c.written = v;
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) c.status = WEXITSTATUS(status);
  return c;
}

TEST(MorvelJobOutputs, ManyJobsMoveAboutWhatTheirOutputsHold) {
  constexpr int kJobs = 320;
  ProgramRun pr;
  const fs::path ex = testsupport::example_dir("morvel");
  for (const char* f : {"param.lst", "sites.lst", "sites.net", "sub1.qob", "strain.lst"})
    pr.copy_in(ex / f);
  std::string list = std::to_string(kJobs) + "\n";
  for (int k = 0; k < kJobs; ++k) list += "sub1.qob    33  4  1.0  1\n";
  pr.write_file("qob.lst", list);
  pr.write_file("jobs.drv",
                " in_list: qob.lst\n est_par: param.lst\n site_list: sites.lst\n priori: sites.net\n"
                " output: jobs.out\n warning_file: jobs.warn\n mapping: jobs.map v\n"
                " strain_file: jobs.str\n strain_list: strain.lst\n"
                " gamma_file: jobs.gam\n datum: WGS84\n rtime: geodetic 2005.0\n soluti: global\n"
                " filtering: forward\nexit\n");
  const fs::path log = pr.dir().parent_path() / "jobs.log";
  const Counted c = run_counted(pr.dir(), "jobs.drv", log);
  ASSERT_EQ(c.status, 0) << testsupport::slurp(log).substr(0, 2000);
  if (c.written < 0) GTEST_SKIP() << "the process's write count cannot be read here";

  std::int64_t outputs = 0;
  for (const char* o : {"jobs.out", "jobs.warn", "jobs.map", "jobs.str", "jobs.gam"})
    outputs += static_cast<std::int64_t>(fs::file_size(pr.dir() / o));
  const auto printed = static_cast<std::int64_t>(fs::file_size(log));
  // Every job wrote its rows: the report grows with each.
  const std::string report = pr.read_file("jobs.out");
  std::size_t jobs_seen = 0;
  for (std::size_t at = report.find("subf:"); at != std::string::npos; at = report.find("subf:", at + 1)) ++jobs_seen;
  EXPECT_EQ(jobs_seen, static_cast<std::size_t>(kJobs));
  const std::int64_t moved = c.written - printed - outputs;
  EXPECT_GE(moved, 0);
  EXPECT_LT(moved, 4 * outputs) << "outputs " << outputs << " bytes, written " << c.written << ", printed "
                                << printed;
  std::cout << "[ bytes    ] " << kJobs << " jobs: outputs " << outputs << ", moved " << moved << " ("
            << static_cast<double>(moved) / static_cast<double>(outputs) << " times)\n";
}

}  // namespace
