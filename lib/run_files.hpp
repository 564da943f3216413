#pragma once
// The files of a run: every file it reads and every file it writes.
//
// An output never overwrites an input of the run, and two outputs never share
// a file. Both are checked as each name becomes known, whichever comes first:
// the inputs named on the command line or in the drive file, the files named
// inside lists (sub-files, listed series, load series) as they are read, and
// the outputs. Everything refused stops the run before an output is in place.
//
// An output is written under a temporary name beside it ("<name>.XXXXXX",
// registered with lib/interrupt so that a signal removes it) and renamed into
// place by commit() when the run is complete. A run that stops before, on an
// error or a signal, leaves every previous output as it was. A run made of
// parts that each complete (morvel's jobs) puts its outputs in place after
// each part with put_in_place(): a later stop then leaves the outputs as the
// last completed part left them. Outputs are of two kinds. One that each
// part writes anew (morvel's SINEX file) is opened, written and closed within
// the part, and goes into place whole: renamed, never appended. One that
// only grows stays open across parts and goes into place renamed too, as a
// file of its own that holds the stream's text: a whole copy at the end of
// the first two parts, and from then on the file its name held before the
// last part (kept beside it) with what the last two parts added appended to
// it, so that a run of many parts copies each byte twice (and, on a volume
// without hard links, where the file replaced is kept as a copy, the whole
// text once per part) and the file in place is never written to. Such an
// output is never rewritten from its start while open. An output that is
// not a regular file (a device such as /dev/null, a pipe) is written in place, and
// opened outside the lock of file creation (lib/interrupt.hpp): a pipe whose
// reader has gone may block the open, never a signal's clean-up.
//
// Every file renamed into place is written out to the disk first (fsync:
// its data and its length; each placement starts writing out all of its
// files before it waits for the first), and each folder an output was
// renamed in is written out after the renames, before the placement ends: a
// sync that fails is a write that fails. A volume that cannot sync a folder
// (EINVAL, ENOTSUP), or a folder the run may write in but not open for
// reading, leaves that step out. So an output's name holds a whole file at
// every moment, the previous one or the new, even after a kill (SIGKILL) or
// a power cut; and once commit() or put_in_place() has returned, a power cut
// no longer brings the previous files back. The renames of one placement are
// one after the other: a kill or a power cut among them may leave some
// outputs previous and some new, each whole. A signal the run handles
// (SIGINT, SIGTERM, SIGHUP) waits until they are all done (lib/interrupt).
//
// A temporary file that cannot be removed (its directory made read-only
// meanwhile) is named in a line on standard output (remove_temp_file).
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

// "the output of keyword \"<key>\"": how a drive-file output is named in messages.
std::string output_of(std::string_view key);
// "the input of keyword \"<key>\"".
std::string input_of(std::string_view key);

// A run whose input held nothing it could use (a file of another kind, a
// style or option that does not fit it, a list that selects nothing) puts no
// output in place: when `count` is 0 it stops with
//   " <program>: no <what> read from <input><how>"
// (`how` says what was looked for, e.g. " as style prawl"), before commit.
void require_read(long count, std::string_view program, std::string_view what, std::string_view input,
                  std::string_view how = {});
// Where the program's output for such an input is still a table it writes
// on purpose (a list of no sub-file, an empty series): when `count` is 0 it
// writes on standard output the one line
//   " <program>: warning: no <what> read from <input>: <result>"
// and returns true; the run goes on and writes that output.
bool warn_none_read(long count, std::string_view program, std::string_view what, std::string_view input,
                    std::string_view result);

class RunFileSet {
 public:
  RunFileSet() = default;
  ~RunFileSet();
  RunFileSet(const RunFileSet&) = delete;
  RunFileSet& operator=(const RunFileSet&) = delete;
  // A run's tables may be moved before the run opens its outputs (the
  // streams stay where they were opened).
  RunFileSet(RunFileSet&&) noexcept = default;
  RunFileSet& operator=(RunFileSet&&) = delete;

  // Notes a file the run reads. `what` names it in a message ("the input of
  // keyword \"priori\"", "a sub-file of the input list ..."). Stops when an
  // output noted so far is that file.
  void input(std::string what, const std::string& name);

  // Notes an output; `key` names it in a message ("the output of keyword
  // \"mapping\"", output_of("mapping")). Stops when an input noted so far is
  // that file, or another output has that name (on a volume that matches
  // names without regard to case, a name that differs only in case is that
  // name too):
  //   " <key> (<name>) is the same file as <what> (<input>): refused, nothing was written"
  //   " <key 1> and <key 2> are one file (<name>): refused, nothing was written"
  // (the second gives both names where they are not one path: "(<name 1> and <name 2>)").
  void output(std::string_view key, const std::string& name);

  // Opens the output `name` of `key` on `s` for writing, under its temporary
  // name: the output noted under this key and name, or one noted now. Returns
  // an empty text when `s` is open, otherwise why the file cannot be made.
  // `s` must stay alive until close(s) or commit(). An output closed and put
  // in place by a part is opened again by a later part under a new
  // temporary name (written anew). A device or a pipe is opened as it is,
  // outside the lock of file creation.
  std::string open(std::ofstream& s, std::string_view key, const std::string& name,
                   std::ios::openmode mode = std::ios::out);

  // The output on `s` is complete: flushes and closes it (a write error stops
  // the run, naming the file) and starts writing it out to the disk. It goes
  // into place with the others at commit().
  void close(std::ofstream& s);

  // The run is complete: closes every output still open, checks the outputs
  // against every input once more and renames each into place, all or none
  // as put_in_place. A write that fails (a sync of the file too) stops the
  // run with
  //   " error writing <name>: <reason>"
  // before any output moves; a folder that cannot be written out after the
  // renames stops it as put_in_place does, the outputs given back.
  void commit();

  // A part of the run is complete: checks the outputs against every input
  // once more and puts each output into place as it stands. A closed output
  // (one the part wrote anew and closed) is renamed into place whole; the
  // next part opens it again with open(). An open one is flushed and goes
  // into place as a file of its own renamed over it, the run writing on
  // under the temporary name (an open output is only ever written forward):
  // the file the output's name held before the last part, kept beside it
  // under a temporary name (its spare), brought up to date by appending what
  // the stream added since, or where there is none a whole copy. The file it
  // replaces, when it is the one the last part put there and of the length
  // left there, becomes the spare; any other is removed. An open output to
  // which nothing was added and whose file in place is as left there does
  // not move. An output written in place (a device, a pipe) is flushed, so
  // that a write that fails stops the part that made it.
  //
  // The part's outputs go into place all or none: every write that can fail
  // (the flushes, the copies, the appends to the spares, and the sync of
  // each to the disk) comes before the first rename, the sync of the folders
  // after the last, and a failure anywhere gives back what the part had
  // changed in place (a renamed file exchanged back for the file it
  // replaced), then stops the run naming the output and the reason. Every
  // output then stands as the last part left it. Where a volume cannot
  // exchange two names, the file in place is kept under a second name beside
  // it (a hard link, or where the volume has none a copy written out to it)
  // and the new file renamed over it in one step. No file in place is ever
  // written to: the output's name holds a whole file at every moment, even
  // after a kill or a power cut. A folder that cannot be written out stops
  // the run with " cannot put <name> in place: cannot write its folder to
  // the disk: <reason>" (<name>: the first output renamed in it).
  void put_in_place();

  // Whether the output `name` can be made where it is to go: creates and
  // removes a temporary file beside it. Empty when it can, otherwise why
  // not. A name that is not a regular file (/dev/null) is not tried.
  static std::string check_writable(const std::string& name);

  // The name the run writes an output under until commit (its temporary
  // name, or `name` itself when written in place); `name` when not open.
  std::string writing_name(const std::string& name) const;

 private:
  struct Input {
    std::string what, name;
    std::string where;  // the normalised path
  };
  struct Output {
    std::string key, name;
    std::string where;           // the normalised path, to tell two names of one file
    std::string temp;            // the temporary name; empty: written in place, or not open
    int slot = -1;               // the temporary name's slot in the interrupt registry
    std::ofstream* s = nullptr;  // the stream while open
    // An open output once put in place: the file there (device, inode) and
    // how many bytes of the temporary file it holds; placed < 0: none yet.
    dev_t placed_dev = 0;
    ino_t placed_ino = 0;
    off_t placed = -1;
    // An open output: the file its name held before the last part, kept
    // beside it under a temporary name (an earlier text of the stream's
    // file), which the next part brings up to date and renames into place.
    // Empty: none.
    std::string spare;
    int spare_slot = -1;
    // While open: the stream's writes pass through this buffer on to the
    // stream's own, which keeps the system's reason of the first that failed.
    std::unique_ptr<std::streambuf> watch;
  };
  class Placement;

  void refuse_input(const Output& o, const Input& in) const;
  void close_output(Output& o);
  void flush_output(Output& o);
  void check_inputs() const;

  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
};

}  // namespace klib
