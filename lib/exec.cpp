#include "lib/exec.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace klib {

namespace {

// Adds "open file on fd" to the spawn actions; false when it cannot be added.
bool add_open(posix_spawn_file_actions_t& fa, int fd, const std::string& file, int flags) {
  return posix_spawn_file_actions_addopen(&fa, fd, file.c_str(), flags, 0644) == 0;
}

// run_command; with out_fd of 0 or more, standard output goes to that open
// descriptor in place of redirect.file (Kind::out).
int spawn_and_wait(const std::vector<std::string>& argv, const Redirect& redirect, int out_fd) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  bool ok = true;
  const int out_flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (!redirect.in_file.empty()) ok = ok && add_open(fa, STDIN_FILENO, redirect.in_file, O_RDONLY);
  if (redirect.kind != Redirect::Kind::none) {
    const int flags =
        redirect.kind == Redirect::Kind::append ? (O_WRONLY | O_CREAT | O_APPEND) : out_flags;
    if ((redirect.kind == Redirect::Kind::out || redirect.kind == Redirect::Kind::out_and_err) &&
        out_fd >= 0) {
      ok = ok && posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO) == 0;
    } else {
      ok = ok && add_open(fa, STDOUT_FILENO, redirect.file, flags);
    }
    if (redirect.kind == Redirect::Kind::out_and_err) {
      ok = ok && posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO) == 0;
    } else if (!redirect.err_file.empty()) {
      ok = ok && add_open(fa, STDERR_FILENO, redirect.err_file, out_flags);
    }
  }
  pid_t pid = 0;
  int rc = ok ? posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) : -1;
  posix_spawn_file_actions_destroy(&fa);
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
  return spawn_and_wait(argv, redirect, -1);
}

std::string operand(const std::string& file_name) {
  if (!file_name.empty() && file_name[0] == '-') return "./" + file_name;
  return file_name;
}

int zcat_to(const std::string& compressed, const std::string& into, bool with_errors) {
  // The file is opened here, not by the child: a run interrupted while zcat
  // starts removes `into` (a temporary file) and ends, and no late open in
  // the child may bring it back.
  const int fd = ::open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  Redirect r;
  r.kind = with_errors ? Redirect::Kind::out_and_err : Redirect::Kind::out;
  r.file = into;
  const int status = spawn_and_wait({"zcat", operand(compressed)}, r, fd);
  ::close(fd);
  return status;
}

int rm_f(const std::string& file_name) { return run_command({"rm", "-f", operand(file_name)}); }

}  // namespace klib
