#pragma once
// Interrupted runs. On SIGINT, SIGTERM and SIGHUP a run removes the temporary
// files it holds (every TempFile: the expanded copies of compressed
// sub-files, the smoother's forward solutions, the scratch files of the
// programs) and ends with a non-zero status: the signal's own, as if the
// handler were not there.
//
// The handler may only call what is safe in a signal handler, so the names
// live in a registry of fixed size that is filled before the file exists:
// a slot is taken with the name pattern, the file is made in place
// (mkstemp on the slot's text), and the slot is given back after the file is
// removed. The handler unlinks the name of every slot in use.
//
// The registry is the one process-wide state of the library: a signal
// handler has nothing else to reach.
#include <cstddef>
#include <string_view>

namespace klib {

// Temporary files held at once: the scratch files of a run and each of its
// outputs until the run completes (lib/run_files.hpp).
inline constexpr int kMaxTempFiles = 16384;
inline constexpr std::size_t kMaxTempName = 1024;   // characters of a temporary file name

// Takes a free slot for a temporary file named from `pattern` (a mkstemp
// pattern, "temp.forwardsln.XXXXXX") and installs the handler the first
// time. The returned text is the slot's own copy, to be completed in place.
// Stops the run when every slot is taken or the name is too long.
struct TempSlot {
  int index = -1;
  char* name = nullptr;
};
TempSlot take_temp_slot(std::string_view pattern);
// Gives the slot back (after its file is removed); -1 is no slot.
void release_temp_slot(int index);

// Installs the handler on SIGINT, SIGTERM and SIGHUP, except where the signal
// is ignored (a run started with nohup, or in the background of a shell
// without job control, keeps ignoring it). Called by take_temp_slot; calling
// it again does nothing.
void install_interrupt_cleanup();

}  // namespace klib
