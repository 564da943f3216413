#pragma once
// Processor time of the process (all its threads), in seconds: the clock of
// the filters' step timings, which other work on a shared machine disturbs
// less than the wall clock.
#include <time.h>

namespace klib {

inline double processor_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace klib
