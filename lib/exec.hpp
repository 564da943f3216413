#pragma once
// Starting external programs. A command is always an argument vector handed to
// the program itself: no shell ever sees it, so blanks, ";" or "$(...)" in a
// file name stay part of the name.
#include <string>
#include <vector>

namespace klib {

struct Redirect {
  // out_and_err is what ">&" means; append is ">>" (standard output added to
  // the end of the file, which is created when missing).
  enum class Kind { none, out, out_and_err, append };
  Kind kind = Kind::none;
  std::string file;  // created or overwritten (appended to with Kind::append)
  std::string err_file;  // with Kind::out: standard error to this file when not empty
  std::string in_file;   // standard input from this file when not empty
};

// Runs argv[0] (searched on PATH) with the arguments and waits for it.
// Returns its exit status, or -1 when it could not be started or was killed.
int run_command(const std::vector<std::string>& argv, const Redirect& redirect = {});

// A file name as an operand of a command: a name that begins with "-" gets
// "./" in front so that the command never takes it as an option.
std::string operand(const std::string& file_name);

// "zcat <file>" with standard output sent to `into`, and standard error too
// when `with_errors` (the ">&" of the programs that keep zcat's complaints in
// the expanded file). Returns the exit status.
int zcat_to(const std::string& compressed, const std::string& into, bool with_errors = false);
// The same with zcat's complaints (its standard error) read by the run: a
// zcat that fails (non-zero status) gives the last line of them in `why`,
// its reason ("gzip: a.gz: unexpected end of file", "gzip: stdout: No space
// left on device"), which a full disk could not take in the expanded file.
// A zcat that succeeds says nothing.
int zcat_to(const std::string& compressed, const std::string& into, std::string& why);
// "rm -f <file>". Returns the exit status.
int rm_f(const std::string& file_name);

}  // namespace klib
