#include "lib/exec.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "lib/interrupt.hpp"

extern char** environ;

namespace klib {

namespace {

// The descriptors a child gets in place of its standard streams, opened by
// the parent (never by the child, between its start and its program): a run
// interrupted meanwhile removes its temporary files, and no late open may
// bring one back (lib/interrupt.hpp). Closed when the object goes.
class Streams {
 public:
  Streams() = default;
  ~Streams() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  // Opens `file`; -1 when it cannot be opened. An open that creates runs
  // inside a FileCreation and must not wait there: `nonblocking` opens
  // without waiting (a named pipe without a reader fails) and then clears
  // the flag for the child.
  int open(const std::string& file, int flags, bool nonblocking = false) {
    const int fd = ::open(file.c_str(), flags | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0), 0644);
    if (fd < 0) return fd;
    fds_.push_back(fd);
    if (nonblocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

// Reads what the descriptor gives until its end, then closes it.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Runs the command; with `errors`, its standard error goes into a pipe read
// into that text (the redirection's own standard error is then not used).
int spawn_and_wait(const std::vector<std::string>& argv, const Redirect& redirect, std::string* errors = nullptr) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Streams streams;
  int in = -1, out = -1, err = -1;
  // The input creates nothing: opened outside the lock, where it may wait.
  if (!redirect.in_file.empty() && (in = streams.open(redirect.in_file, O_RDONLY)) < 0) return -1;
  {
    const FileCreation creating;
    const int out_flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (redirect.kind != Redirect::Kind::none) {
      const int flags =
          redirect.kind == Redirect::Kind::append ? (O_WRONLY | O_CREAT | O_APPEND) : out_flags;
      if ((out = streams.open(redirect.file, flags, true)) < 0) return -1;
      if (redirect.kind == Redirect::Kind::out_and_err) {
        err = out;
      } else if (!redirect.err_file.empty() && (err = streams.open(redirect.err_file, out_flags, true)) < 0) {
        return -1;
      }
    }
  }

  int pipe_fds[2] = {-1, -1};
  if (errors != nullptr) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    err = pipe_fds[1];
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  bool ok = true;
  if (in >= 0) ok = ok && posix_spawn_file_actions_adddup2(&fa, in, STDIN_FILENO) == 0;
  if (out >= 0) ok = ok && posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO) == 0;
  if (err >= 0) ok = ok && posix_spawn_file_actions_adddup2(&fa, err, STDERR_FILENO) == 0;
  pid_t pid = 0;
  int rc = ok ? posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&fa);
  if (errors != nullptr) {
    ::close(pipe_fds[1]);
    // The child's complaints, read to their end (it ends when the child does).
    if (rc == 0) *errors = read_all(pipe_fds[0]);
    else ::close(pipe_fds[0]);
  }
  if (rc != 0) return -1;

  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  return -1;
}

}  // namespace

int run_command(const std::vector<std::string>& argv, const Redirect& redirect) {
  return spawn_and_wait(argv, redirect);
}

std::string operand(const std::string& file_name) {
  if (!file_name.empty() && file_name[0] == '-') return "./" + file_name;
  return file_name;
}

int zcat_to(const std::string& compressed, const std::string& into, bool with_errors) {
  Redirect r;
  r.kind = with_errors ? Redirect::Kind::out_and_err : Redirect::Kind::out;
  r.file = into;
  return run_command({"zcat", operand(compressed)}, r);
}

int zcat_to(const std::string& compressed, const std::string& into, std::string& why) {
  Redirect r;
  r.kind = Redirect::Kind::out;
  r.file = into;
  std::string errors;
  const int status = spawn_and_wait({"zcat", operand(compressed)}, r, &errors);
  why.clear();
  if (status != 0) {
    // The last line that says something.
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' ')) errors.pop_back();
    why = errors.substr(errors.rfind('\n') == std::string::npos ? 0 : errors.rfind('\n') + 1);
    if (why.empty()) why = status < 0 ? "zcat did not run to its end" : "zcat gave no reason";
  }
  return status;
}

int rm_f(const std::string& file_name) { return run_command({"rm", "-f", operand(file_name)}); }

}  // namespace klib
