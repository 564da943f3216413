/*
 * Runs built programs in throwaway directories and compares the text they leave. A ProgramRun
 * makes a base directory with work inside it: work is the program's current directory, and the
 * files that hold its streams lie beside it, apart from what the program writes there. run and
 * run_on_pipe block until the program ends, whereas start_program returns at once and leaves the
 * process to wait_within. Both comparisons share one line walker and differ in the test they hand
 * it for a pair of lines.
 */
#include "tests/support/program_run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "lib/exec.hpp"

namespace fs = std::filesystem;

namespace testsupport {

fs::path bin_dir() { return fs::path(KORD_BIN_DIR); }
fs::path test_dir() { return fs::path(KORD_TEST_DIR); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
std::atomic<int> counter{0};
}

ProgramRun::ProgramRun() {
  fs::path base = fs::temp_directory_path() /
                  ("kord-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Process ids are used again, so a directory of this name may remain from a killed run; it goes
  // first so that work starts empty.
  fs::remove_all(base);
  fs::create_directories(base / "work");
  dir_ = base / "work";
}

ProgramRun::~ProgramRun() {
  // With an error code remove_all does not throw on a file it cannot delete, which in a destructor
  // would end the test process.
  std::error_code ec;
  fs::remove_all(dir_.parent_path(), ec);
}

void ProgramRun::copy_in(const fs::path& fixture, const std::string& as) {
  fs::path src = fixture.is_absolute() ? fixture : test_dir() / fixture;
  fs::path dst = dir_ / (as.empty() ? src.filename().string() : as);
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
}

void ProgramRun::write_file(const std::string& name, const std::string& text) {
  std::ofstream out(dir_ / name, std::ios::binary);
  out << text;
}

std::string ProgramRun::read_file(const std::string& name) const { return slurp(dir_ / name); }

RunResult ProgramRun::run(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input) {
  fs::path side = dir_.parent_path();
  {
    // The inner block closes the stream, which flushes the input before the program opens the
    // file.
    std::ofstream in(side / "stdin", std::ios::binary);
    in << input;
  }
  klib::Redirect r;
  r.kind = klib::Redirect::Kind::out;
  r.file = (side / "stdout").string();
  r.err_file = (side / "stderr").string();
  r.in_file = (side / "stdin").string();
  std::vector<std::string> argv{(bin_dir() / program).string()};
  argv.insert(argv.end(), args.begin(), args.end());

  // The current directory belongs to the whole process, so no other thread may rely on it during
  // the call. The program's path is resolved after the change, so bin_dir has to be absolute.
  fs::path old = fs::current_path();
  fs::current_path(dir_);
  RunResult res;
  res.status = klib::run_command(argv, r);
  fs::current_path(old);
  res.out = slurp(side / "stdout");
  res.err = slurp(side / "stderr");
  return res;
}

RunResult ProgramRun::run_on_pipe(const std::string& program, const std::vector<std::string>& args) {
  const std::string err_file = (dir_.parent_path() / "stderr").string();
  std::vector<std::string> words{(bin_dir() / program).string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  fs::current_path(old);
  // The parent's write end is closed before the read loop: while it stays open, read would wait
  // for more and never return 0.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);

  RunResult res;
  if (spawned == 0) {
    char buf[4096];
    // The pipe is drained before waitpid, since a program that fills it blocks until someone reads
    // and so would never end.
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) {
        res.out.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  ::close(fds[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and gives -1.
  res.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  res.err = slurp(dir_.parent_path() / "stderr");
  return res;
}

pid_t start_program(const fs::path& dir, const std::string& program, const std::string& arg,
                    const std::vector<std::string>& env, int as_user) {
  // All strings and pointer arrays are built before the fork: in a process with several threads
  // the child may inherit a locked allocator, so it must not allocate before execve.
  const std::string prog = (bin_dir() / program).string();
  const std::string cwd = dir.string();
  const std::string log = (dir / (program + ".log")).string();
  std::vector<std::string> env_text = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // The name is compared with its '=': PATH=/bin gives PATH=, which matches an override PATH=/x
    // but not PATHS=/y.
    const auto same_name = [&](const std::string& x) {
      return v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1);
    };
    if (std::none_of(env.begin(), env.end(), same_name)) env_text.emplace_back(v);
  }
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = program, arg1 = arg;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (as_user >= 0) {
      const auto id = static_cast<uid_t>(as_user);
      // The order matters: once setuid has given up root, the groups can no longer be changed.
      // Exit status 125 marks a failure here, 126 a failed chdir and 127 a failed execve.
      if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(id)) != 0 || ::setuid(id) != 0) ::_exit(125);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Opened after the change of user, so that user must be able to write in dir. If it fails, the
    // program still runs, on the streams it inherited.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execve(prog.c_str(), argv, envp.data());
    ::_exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first and the kill of -pid in
  // wait_within reaches it. This call may fail once the child has called execve, but the child has
  // then made the group itself.
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

std::optional<int> wait_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Polled before the clock is read, so a process that has already ended is reported even with a
    // limit of 0.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Reaps the killed process so that no zombie stays. The result is nullopt even if it ended by
  // itself just before the kill.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return std::nullopt;
}

namespace {

// The first line where `same_line` fails, described; empty when none does.
template <class SameLine>
std::string first_line_difference(const std::string& expected, const std::string& actual,
                                  SameLine same_line) {
  std::istringstream e(expected), a(actual);
  std::string le, la;
  for (long n = 1;; ++n) {
    // A final newline makes no difference to getline, so "a" and "a\n" agree; a text that has run
    // out differs even from an empty line.
    bool he = static_cast<bool>(std::getline(e, le));
    bool ha = static_cast<bool>(std::getline(a, la));
    if (!he && !ha) return {};
    if (he != ha || !same_line(le, la)) {
      std::ostringstream msg;
      msg << "first difference at line " << n << "\n  expected: "
          << (he ? "\"" + le + "\"" : "<end of text>") << "\n  actual:   "
          << (ha ? "\"" + la + "\"" : "<end of text>");
      return msg.str();
    }
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Length of the number starting at line[i] ([sign] digits [. digits]
// [exponent e, E, d or D]), 0 when none starts there or it is part of a word
// such as a site name (R001_GPS).
std::size_t number_at(const std::string& line, std::size_t i) {
  if (i > 0 && (is_word(line[i - 1]) || line[i - 1] == '.')) return 0;
  std::size_t j = i;
  if (j < line.size() && (line[j] == '-' || line[j] == '+')) ++j;
  std::size_t digits = 0;
  while (j < line.size() && is_digit(line[j])) ++j, ++digits;
  if (j < line.size() && line[j] == '.') {
    ++j;
    while (j < line.size() && is_digit(line[j])) ++j, ++digits;
  }
  if (digits == 0) return 0;
  // The exponent counts only when a digit follows: 1.5D-03 is taken whole, 7 characters, while in
  // 2em the scan stops after the 2 and the word test below rejects it.
  if (j < line.size() && std::string_view("eEdD").find(line[j]) != std::string_view::npos) {
    std::size_t k = j + 1;
    if (k < line.size() && (line[k] == '-' || line[k] == '+')) ++k;
    if (k < line.size() && is_digit(line[k])) {
      while (k < line.size() && is_digit(line[k])) ++k;
      j = k;
    }
  }
  if (j < line.size() && is_word(line[j])) return 0;
  return j - i;
}

double number_value(std::string text) {
  // stod does not know Fortran's D exponent: 1.5D-03 becomes 1.5e-03.
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  return std::stod(text);
}

bool same_within(const std::string& e, const std::string& a, const NumberTolerance& tol) {
  if (e == a) return true;
  std::size_t i = 0, j = 0;
  while (i < e.size() && j < a.size()) {
    const std::size_t ne = number_at(e, i), na = number_at(a, j);
    // Numbers may be written in different widths, so each index moves by its own length. With rel
    // 1e-9, 100.0 and 100.00000005 agree: they differ by 5e-8, and about 1e-7 is allowed.
    if (ne != 0 && na != 0) {
      const double x = number_value(e.substr(i, ne)), y = number_value(a.substr(j, na));
      if (std::fabs(x - y) > tol.rel * std::max(std::fabs(x), std::fabs(y)) + tol.abs) return false;
      i += ne;
      j += na;
    } else if (ne != 0 || na != 0 || e[i] != a[j]) {
      return false;
    } else {
      ++i, ++j;
    }
  }
  return i == e.size() && j == a.size();
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
  return first_line_difference(expected, actual,
                               [](const std::string& e, const std::string& a) { return e == a; });
}

std::string first_difference(const std::string& expected, const std::string& actual,
                             const NumberTolerance& tol) {
  return first_line_difference(expected, actual, [&](const std::string& e, const std::string& a) {
    return same_within(e, a, tol);
  });
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);) out.push_back(l);
  return out;
}

}  // namespace testsupport
