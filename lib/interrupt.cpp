#include "lib/interrupt.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "lib/stop.hpp"

namespace klib {

namespace {

struct Slot {
  std::atomic<bool> used{false};
  char name[kMaxTempName] = {};
};

Slot g_slots[kMaxTempFiles];
std::atomic<bool> g_installed{false};

// Held while a file is created (FileCreation), and by the clean-up for good.
std::mutex g_creating;
thread_local int t_creation_depth = 0;

// The signal seen (0: none yet), the pipe that wakes the clean-up thread
// (-1: no thread, the handler cleans up itself) and the process that owns
// the thread (a child forked without exec has none).
std::atomic<int> g_signal{0};
std::atomic<int> g_wake_fd{-1};
std::atomic<pid_t> g_owner{0};

// SIGPIPE too: an output on a pipe (a named pipe given as an output file)
// whose reader has gone ends the run as it always did, but without leaving
// the temporary files behind.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these without locks");

// Why a file could not be removed, without the library's error texts (not
// to be called here).
const char* removal_fault(int err) {
  switch (err) {
    case EACCES: return "Permission denied";
    case EPERM: return "Operation not permitted";
    case EROFS: return "Read-only file system";
    case EBUSY: return "Device or resource busy";
    case EISDIR: return "Is a directory";
    default: return "cannot be removed";
  }
}

// The line that names a temporary file left behind, written straight to
// standard output (nothing here may allocate or take a lock).
void say_left_behind(const char* name, int err) {
  const char* parts[] = {" cannot remove the temporary file ", name, ": ", removal_fault(err), "\n"};
  for (const char* p : parts) {
    for (std::size_t n = std::strlen(p); n > 0;) {
      const ssize_t w = ::write(STDOUT_FILENO, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }
}

void unlink_registered() {
  const int saved = errno;
  for (Slot& s : g_slots) {
    if (!s.used.load(std::memory_order_acquire) || s.name[0] == '\0') continue;
    if (::unlink(s.name) != 0 && errno != ENOENT) say_left_behind(s.name, errno);
  }
  errno = saved;
}

// Ends the process by the signal, as its default action would; _exit should
// it come back.
[[noreturn]] void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

extern "C" void on_signal(int sig) {
  const int fd = g_wake_fd.load();
  if (fd >= 0 && ::getpid() == g_owner.load()) {
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &wake, 1);  // full: already woken
    errno = saved;
    return;
  }
  // No clean-up thread in this process: the handler does it (a process of
  // one thread, where nothing else can create a file meanwhile).
  unlink_registered();
  end_by(sig);
}

extern "C" void* cleanup_thread(void* arg) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
  char wake = 0;
  while (::read(fd, &wake, 1) < 0) {
    if (errno != EINTR) return nullptr;
  }
  // No file is being created, and none will be from here on.
  g_creating.lock();
  unlink_registered();
  end_by(g_signal.load());
}

// Starts the clean-up thread with the three signals blocked in it; false
// when it cannot be started.
bool start_cleanup_thread() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, &attr, cleanup_thread,
                                        reinterpret_cast<void*>(static_cast<std::intptr_t>(fds[0]))) == 0;
  pthread_attr_destroy(&attr);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  g_owner.store(::getpid());
  g_wake_fd.store(fds[1]);
  return true;
}

}  // namespace

FileCreation::FileCreation() {
  if (t_creation_depth++ > 0) return;
  g_creating.lock();
  if (g_signal.load() == 0) return;
  // The run is ending: the clean-up thread takes over and ends the process.
  g_creating.unlock();
  for (;;) ::pause();
}

FileCreation::~FileCreation() {
  if (--t_creation_depth == 0) g_creating.unlock();
}

void end_if_interrupted() {
  if (g_signal.load() == 0) return;
  // A FileCreation made once the signal is seen waits for the clean-up.
  const FileCreation waiting;
}

void install_interrupt_cleanup() {
  if (g_installed.exchange(true)) return;
  start_cleanup_thread();
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);  // one handler at a time
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

TempSlot take_temp_slot(std::string_view pattern) {
  install_interrupt_cleanup();
  if (pattern.size() >= kMaxTempName) {
    stop(" the temporary file name " + std::string(pattern.substr(0, 40)) + "... is longer than " +
         std::to_string(kMaxTempName - 1) + " characters");
  }
  // No clean-up reads a slot while its text is written.
  const FileCreation creating;
  for (int i = 0; i < kMaxTempFiles; ++i) {
    Slot& s = g_slots[i];
    if (s.used.load(std::memory_order_relaxed)) continue;
    std::memset(s.name, 0, sizeof s.name);
    std::memcpy(s.name, pattern.data(), pattern.size());
    s.used.store(true, std::memory_order_release);
    return {i, s.name};
  }
  table_full("of temporary files", kMaxTempFiles, "files held at once");
}

void release_temp_slot(int index) {
  if (index < 0 || index >= kMaxTempFiles) return;
  g_slots[index].used.store(false, std::memory_order_release);
}

}  // namespace klib
