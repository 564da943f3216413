#include "lib/interrupt.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "lib/stop.hpp"

namespace klib {

namespace {

struct Slot {
  std::atomic<bool> used{false};
  char name[kMaxTempName] = {};
};

Slot g_slots[kMaxTempFiles];
std::atomic<bool> g_installed{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporaries(int sig) {
  for (Slot& s : g_slots) {
    if (s.used.load(std::memory_order_acquire) && s.name[0] != '\0') ::unlink(s.name);
  }
  // The default action of the signal ends the process, so that the caller
  // sees the signal; _exit should it come back.
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the slots without locks");

void install_interrupt_cleanup() {
  if (g_installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_handler = remove_temporaries;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);  // one handler at a time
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
  for (int i = 0; i < kMaxTempFiles; ++i) {
    Slot& s = g_slots[i];
    if (s.used.load(std::memory_order_relaxed)) continue;
    // The text is in place before the slot counts as used, so that the
    // handler never reads a name being written.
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
