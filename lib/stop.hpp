#pragma once
// Ending a run. Every program's main hands its work to run_main; a routine that
// must end the run calls stop() (a failure: message, non-zero exit status) or
// normal_stop() (exit status 0). Both unwind to run_main, which flushes standard
// output, writes the message and returns the status, so tests can call any
// routine and catch the Stop it raises.
#include <cstddef>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace klib {

struct Stop {
  std::string message;  // written on standard output by run_main when not empty
  int status = 1;       // process exit status: 0 only for a normal stop
  bool written = false; // the message is on standard output already (stop_said)
};

// Ends the run with a message and a non-zero exit status.
[[noreturn]] void stop(std::string_view message, int status = 1);

// Writes the message on standard output at once, then ends the run as
// stop() does (run_main does not write it again). For a message that must
// reach the user though a signal ends the run before run_main writes it
// (a run ended by a signal ends as the signal ends it, without its stop's
// message): one that names a file the run could not put back, written while
// the lock of file creation (lib/interrupt.hpp) holds the signal's clean-up.
[[noreturn]] void stop_said(std::string_view message);

// Ends the run normally (exit status 0), with an optional closing text.
[[noreturn]] void normal_stop(std::string_view message = {});

// Ends the run after the usage text, shown because a required argument is
// missing: exit status 1, so that a script can tell it from a run. Help asked
// for (-h, where a program has it) ends with normal_stop. `message`, when
// given, is the usage text itself.
[[noreturn]] void usage_stop(std::string_view message = {});

// True when the first argument asks for help: "-h" or "--help".
bool help_asked(std::span<char* const> argv);
// Ends the run after the usage text: exit status 0 when the first argument
// asked for help (help_asked), otherwise as usage_stop (a required argument
// is missing).
[[noreturn]] void usage_stop(std::span<char* const> argv, std::string_view message = {});

// Runs a program body and turns a Stop into the process exit status.
// Standard output is line-buffered from here on, so that the progress lines
// of a run reach a redirected log as they are written (a run stopped from
// outside keeps them); the programs' own files are not standard output.
// The body's own return value is the exit status of a run that falls off its end.
// Any other exception (an internal guard) ends the run with " internal error: "
// and its text, exit status 2. Standard output is watched meanwhile: where a
// write to it failed (a full disk, /dev/full), the run's closing message and
//   " error writing standard output: <reason>"
// go to standard error, and a run that would have ended normally ends with
// status 1.
int run_main(const std::function<int()>& body);

// The one form of an input error: the file, the line (from 1; 0 when the
// error is not tied to a line), what could not be read and why:
//   " error reading <file> at line <n>: <reason>: '<field>'"
// (without ": '<field>'" when no field is named).
std::string input_error_text(std::string_view file, long line, std::string_view field,
                             std::string_view reason);
// Stops the run with input_error_text.
[[noreturn]] void input_error(std::string_view file, long line, std::string_view field,
                              std::string_view reason);
// The same text for a line or record that a reader passes over and the run
// goes on: " warning reading <file> at line <n>: <reason>: '<field>'".
std::string input_warning_text(std::string_view file, long line, std::string_view field,
                               std::string_view reason);

// Stops the run because a table is full. Called before the entry that does not
// fit is written:
//   " table <table> is full: it holds at most <capacity> <what>"
[[noreturn]] void table_full(std::string_view table, long long capacity, std::string_view what);
// Stops with table_full unless `needed` entries fit in `capacity`.
inline void check_capacity(long long needed, long long capacity, std::string_view table,
                           std::string_view what) {
  if (needed > capacity) table_full(table, capacity, what);
}

// The stop of a drive file whose file cannot be used (missing, unreadable,
// not creatable) or whose required keyword is missing. Its one line, in free
// format (a leading blank):
//   " suicide due to .. <value>"
// with the keyword's value padded to `width` characters, the width the
// program keeps its keyword values in (0: the value as it stands; a missing
// keyword gives an empty value).
std::string suicide_text(std::string_view value, std::size_t width = 0);
// Stops the run with suicide_text as its message.
[[noreturn]] void suicide(std::string_view value, std::size_t width = 0);
// Stops the run with suicide_text and, when `why` is not empty, a second line
// of a blank and `why` (the reason a file cannot be opened: "Permission
// denied", "is a directory"), the lines the overload below writes.
[[noreturn]] void suicide(std::string_view value, std::string_view why, std::size_t width = 0);
// Writes suicide_text on `out`, then, when `why` is not empty, a line of a
// blank and `why`; then stops the run with `closing` as its message (none
// when empty). For the programs that print the stop where their report goes.
[[noreturn]] void suicide(std::ostream& out, std::string_view value, std::string_view why,
                          std::string_view closing, std::size_t width = 0);

}  // namespace klib
