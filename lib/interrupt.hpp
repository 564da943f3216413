#pragma once
// Interrupted runs. On SIGINT, SIGTERM and SIGHUP (and on SIGPIPE: an output
// on a pipe whose reader has gone) a run removes the temporary files it holds
// (every TempFile: the expanded copies of compressed sub-files, the
// smoother's forward solutions, the scratch files of the programs, the
// outputs not yet in place) and ends with a non-zero status: the signal's
// own, as if the handler were not there.
//
// The signal may land on any thread of the process: on a worker of the
// linear algebra while the main thread starts a child process (which blocks
// every signal in the main thread meanwhile), or on the main thread itself.
// The handler therefore only records the signal and wakes a clean-up thread
// of its own; that thread waits until no file is being created, removes the
// registered files and ends the process with the signal. A file is created
// only inside a FileCreation (below), which takes the same lock, so that the
// clean-up never runs between the creation of a file and its registration,
// and no file is created once the signal has been seen.
//
// The names live in a registry of fixed size: a slot is taken with the name
// pattern, the file is made in place (mkstemp on the slot's text), and the
// slot is given back after the file is removed. The clean-up unlinks the name
// of every slot in use; one that cannot be removed (its directory made
// read-only meanwhile) is named in a line on standard output.
//
// Nothing inside a FileCreation may wait on something outside the run: no
// open of a pipe or a device that blocks until another process comes (an
// output that is a named pipe is opened outside it), so that a signal
// always ends the run.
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

// Creating, re-creating or renaming a file that the clean-up of a signal must
// find: the registered temporary files, the files written under their names
// (the expanded copy opened for zcat, a temporary output opened again) and
// the renames that put outputs in place. While one lives the clean-up waits;
// once a signal has been seen, making one waits for the end of the run
// instead, so no file appears after the signal. Nested ones in one thread
// are allowed.
class FileCreation {
 public:
  FileCreation();
  ~FileCreation();
  FileCreation(const FileCreation&) = delete;
  FileCreation& operator=(const FileCreation&) = delete;
};

// Takes a free slot for a temporary file named from `pattern` (a mkstemp
// pattern, "temp.forwardsln.XXXXXX") and installs the handler the first
// time. The returned text is the slot's own copy, to be completed in place.
// Called inside a FileCreation, which must last until the file exists under
// its final name. Stops the run when every slot is taken or the name is too
// long.
struct TempSlot {
  int index = -1;
  char* name = nullptr;
};
TempSlot take_temp_slot(std::string_view pattern);
// Gives the slot back (after its file is removed); -1 is no slot.
void release_temp_slot(int index);

// Where one of the signals above has been seen, waits for the clean-up to
// end the process by it; otherwise returns at once. The end of every run
// (run_main) calls it, so that a run whose write failed because of the
// signal (a pipe whose reader has gone: the write gives EPIPE as the signal
// comes) ends as the signal ends it, never with a stop of its own.
void end_if_interrupted();

// Installs the handler on SIGINT, SIGTERM, SIGHUP and SIGPIPE, except where the signal
// is ignored (a run started with nohup, or in the background of a shell
// without job control, keeps ignoring it), and starts the clean-up thread.
// Called by take_temp_slot; calling it again does nothing.
void install_interrupt_cleanup();

}  // namespace klib
