// Outputs put in place when two steps fail at once, on a volume that can
// neither exchange two names nor link a file (exFAT, FAT): the rename that
// puts an output in place fails, and so does the rename that gives a file
// back, or the run is killed between two renames. The faults are injected:
// rename, renameat2, link and fsync below stand in for the C library's own
// in this test program (a definition in the program comes before the
// library's), pass every call on to the system, and fail the calls a test
// names. Without a test's faults they are the system's.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/run_files.hpp"
#include "lib/stop.hpp"

namespace {

namespace fs = std::filesystem;

// The faults of a test: the volume's (no exchange, no link) and renames
// that fail, each named by the file renamed to and its count among the
// renames to that file (1: the first).
// The status of a run ended by Faults::kill_at.
constexpr int kKilled = 77;

struct Faults {
  struct Fail {
    std::string to;
    int nth;
    int err;
  };
  std::vector<Fail> fails;
  int signal = 0;  // raised in the run as the first fault is given
  int kill_at = 0;  // the run ends at once (as a kill would) before this rename of all (1: the first)
  int renames = 0;
  int fail_fsync = 0;  // this call of fsync fails (1: the first)
  int fsyncs = 0;
  std::map<std::string, int> renames_to;

  // -1 with errno set for a rename that is to fail; 0 otherwise.
  int rename_fault(const char* to) {
    if (++renames == kill_at) std::_Exit(kKilled);
    const std::string name = fs::path(to).filename().string();
    const int nth = ++renames_to[name];
    for (const Fail& f : fails) {
      if (f.to != name || f.nth != nth) continue;
      if (signal != 0) {
        ::kill(::getpid(), signal);
        signal = 0;
      }
      errno = f.err;
      return -1;
    }
    return 0;
  }
};

Faults* g_faults = nullptr;  // the faults in force in this test program, if any

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (g_faults != nullptr && g_faults->rename_fault(to) != 0) return -1;
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept {
  if (g_faults != nullptr && (flags & RENAME_EXCHANGE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" int fsync(int fd) noexcept {
  if (g_faults != nullptr && ++g_faults->fsyncs == g_faults->fail_fsync) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (g_faults != nullptr) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace {

// A scratch folder. A death test's child (a new process of this program)
// takes its parent's, named in the environment.
struct Folder {
  fs::path old = fs::current_path();
  fs::path dir;
  Folder() {
    const char* given = std::getenv("KORD_PLACEMENT_FOLDER");
    dir = given != nullptr ? fs::path(given)
                           : fs::temp_directory_path() / ("kord_placement_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  ~Folder() {
    fs::current_path(old);
    if (std::getenv("KORD_PLACEMENT_FOLDER") == nullptr) fs::remove_all(dir);
  }
};

std::string text(const fs::path& name) {
  std::ifstream is(name);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = text(e.path());
  return files;
}

const char* const kOutputs[] = {"a.out", "s.out", "z.out"};

void write_previous() {
  for (const char* o : kOutputs) std::ofstream(o) << "previous " << o << '\n';
}

// A run of three outputs that puts them in place under the faults given.
void run_three(Faults& faults) {
  std::ofstream a, s, z;  // outlive the set
  klib::RunFileSet set;
  std::ofstream* streams[] = {&a, &s, &z};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(set.open(*streams[k], klib::output_of(kOutputs[k]), kOutputs[k]), "");
    *streams[k] << "new " << kOutputs[k] << '\n';
  }
  g_faults = &faults;
  struct Off {
    ~Off() { g_faults = nullptr; }
  } off;
  set.commit();
}

struct TwoFaults {
  const char* what;
  std::vector<Faults::Fail> fails;
  std::string message;  // the stop, up to the name of the previous text
  const char* kept_in;  // the output whose previous text is left under a second name (none: the whole stop)
  std::map<std::string, std::string> after;  // the outputs then
};

const TwoFaults kRows[] = {
    {"the last output is not renamed into place, nor the first given back",
     {{"z.out", 1, EIO}, {"a.out", 2, EACCES}},
     " cannot put z.out in place: Input/output error; a.out could not be given back: Permission denied; "
     "its previous text is in ",
     "a.out",
     {{"a.out", "new a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}}},
    // The file it replaces was only copied: nothing is to be given back,
    // and the name keeps its previous text.
    {"the last output is not renamed into place, and would not be renamed back",
     {{"z.out", 1, EIO}, {"z.out", 2, EACCES}},
     " cannot put z.out in place: Input/output error",
     nullptr,
     {{"a.out", "previous a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}}},
};

// What the folder holds after such a run: the outputs as the row says, the
// previous text of one under the name the message gives, and nothing else
// (besides `also`).
void expect_after(const TwoFaults& row, const fs::path& dir, const std::string& message,
                  const std::set<std::string>& also = {}) {
  if (row.kept_in == nullptr) {
    EXPECT_EQ(message, row.message);
    std::map<std::string, std::string> found = files_in(dir);
    for (const std::string& a : also) found.erase(a);
    EXPECT_EQ(found, row.after);
    return;
  }
  ASSERT_EQ(message.substr(0, row.message.size()), row.message) << message;
  const fs::path left = message.substr(row.message.size());
  EXPECT_EQ(left.parent_path(), fs::canonical(dir));
  EXPECT_TRUE(std::regex_match(left.filename().string(), std::regex(std::string(row.kept_in) + "\\.\\w{6}")))
      << left;
  std::map<std::string, std::string> expected = row.after;
  expected[left.filename().string()] = std::string("previous ") + row.kept_in + "\n";
  std::map<std::string, std::string> found = files_in(dir);
  for (const std::string& a : also) found.erase(a);
  EXPECT_EQ(found, expected);
}

// Each output given back in one rename of its second name over it: where
// that rename fails the output keeps its new text (its name never stands
// for no file), and the message gives each failed step's own reason and
// the name the previous text is left under.
TEST(PlacementFaults, TwoRenamesFailOnAVolumeWithoutExchangeOrLinks) {
  for (const TwoFaults& row : kRows) {
    SCOPED_TRACE(row.what);
    const Folder folder;
    write_previous();
    Faults faults;
    faults.fails = row.fails;
    std::string message = "(no stop)";
    try {
      run_three(faults);
    } catch (const klib::Stop& s) {
      message = s.message;
    }
    expect_after(row, folder.dir, message);
  }
}

// The copy of the file an output replaces is written out to the volume
// before anything else happens to that output: where that fails (here the
// copy beside the second output), the outputs already in place are given
// back and the stop names the step.
TEST(PlacementFaults, ACopyThatCannotBeWrittenOutGivesEverythingBack) {
  const Folder folder;
  write_previous();
  Faults faults;
  faults.fail_fsync = 3;  // a.out's copy and new file, then s.out's copy
  std::string message = "(no stop)";
  try {
    run_three(faults);
  } catch (const klib::Stop& s) {
    message = s.message;
  }
  EXPECT_EQ(message, " cannot put s.out in place: cannot copy the file it replaces: Input/output error");
  const std::map<std::string, std::string> previous = {
      {"a.out", "previous a.out\n"}, {"s.out", "previous s.out\n"}, {"z.out", "previous z.out\n"}};
  EXPECT_EQ(files_in(folder.dir), previous);
}

// A run killed (SIGKILL, a power cut) before each rename of a placement in
// turn, and one whose last output fails so that the others are given back:
// every output's name holds a whole file, its previous text or its new one.
TEST(PlacementFaults, AKillAtEachRenameLeavesEveryOutputWhole) {
  struct Case {
    const char* what;
    std::vector<Faults::Fail> fails;
  };
  const Case cases[] = {{"every output goes into place", {}},
                        {"the last output fails, the others are given back", {{"z.out", 1, EIO}}}};
  for (const Case& c : cases) {
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.what) + ": killed before rename " + std::to_string(k));
      ASSERT_LT(k, 20);
      const Folder folder;
      write_previous();
      std::fflush(stdout);
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        Faults faults;
        faults.fails = c.fails;
        faults.kill_at = k;
        try {
          run_three(faults);
        } catch (const klib::Stop&) {
        }
        std::_Exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      for (const std::string o : kOutputs) {
        const std::string t = fs::is_regular_file(o) ? text(o) : "(no file)";
        EXPECT_TRUE(t == "previous " + o + "\n" || t == "new " + o + "\n") << o << " holds " << t;
      }
      if (WEXITSTATUS(status) != kKilled) break;  // past the last rename
    }
  }
}

// A signal that comes while the outputs are put in place ends the run when
// they stand as the message says, and the message, which names the file
// the previous text is left under, is written before the run ends.
TEST(PlacementFaultsDeathTest, ASignalEndsTheRunAfterTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the clean-up of a signal runs on a thread of its own
  const TwoFaults& row = kRows[0];
  const Folder folder;
  ::setenv("KORD_PLACEMENT_FOLDER", folder.dir.c_str(), 1);
  write_previous();
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        ::dup2(2, 1);  // the run's standard output where the death test reads
        Faults faults;
        faults.fails = row.fails;
        faults.signal = SIGTERM;
        std::_Exit(klib::run_main([&] {
          run_three(faults);
          return 0;
        }));
      },
      ::testing::KilledBySignal(SIGTERM), "cannot put z.out in place: .*its previous text is in ");
  ::unsetenv("KORD_PLACEMENT_FOLDER");
  // The message, as the other test gives it, names the file left.
  std::string message;
  for (const auto& [name, body] : files_in(folder.dir)) {
    if (name.starts_with("a.out.")) message = row.message + (fs::canonical(folder.dir) / name).string();
  }
  expect_after(row, folder.dir, message);
}

}  // namespace
