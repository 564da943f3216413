#pragma once
// Input and output of the small site tools, which work on files or at the
// terminal. A file-name argument of at most 2 characters means the terminal:
// input then comes from standard input with a prompt before each line, and
// output goes to standard output. Longer names are files: the input must
// exist, the output is created or overwritten.
//
// In an input file a line whose column 1 is not blank is not data: when it
// contains "exit" or "quit" anywhere the input ends, otherwise it is passed
// over; a line that begins with a tab (which stands for blanks) stops the
// run naming the file and the line, and so does a line that begins with a
// byte outside printable ASCII (a non-breaking space pasted for the blank).
// At the terminal a line whose first word
// is "exit" or "quit" ends the input (compared by its first 4 characters, or
// as a whole word when the tool asks so). Blank lines are passed over either
// way.
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/run_files.hpp"

namespace klib {

// True when a file-name argument stands for the terminal.
bool is_terminal_name(std::string_view name);

// How a terminal line's first word is taken as "exit" or "quit".
enum class ExitWord { first4, whole };

// True when each of `words` reads as one number in free format (for a
// LineInput's early_data test).
bool numbers_only(std::span<const std::string> words);

class LineInput {
 public:
  // Opens the input (standard input for a terminal name). A file that cannot
  // be opened (missing, a directory) ends the run naming it and why.
  LineInput(const std::string& name, long max_lines, ExitWord rule, std::ostream& prompt_to);
  bool terminal() const { return in_ == nullptr; }
  // The next data line; false at the end of the input or at an "exit" or
  // "quit" line. A line after the first max_lines stops the run naming the
  // capacity. The prompt (when
  // not empty) is written before each terminal line.
  bool next(std::string& line, std::string_view prompt);
  long line_number() const { return read_; }
  const std::string& name() const { return name_; }
  // Comment lines of an input file (other than one that ends the input) go
  // to `os` from now on; nullptr passes them over.
  void copy_comments(std::ostream* os) { comments_to_ = os; }
  // A comment line of a file whose first character is a letter or a digit
  // and that `reads_as_data` takes for a data line once a blank is put
  // before it (a data line whose first word was written one column early)
  // is named from now on, on standard output, and passed over:
  //   " warning reading <file> at line <n>: a line whose column 1 is not
  //     blank is a comment, but it reads as a data line with its first word
  //     one column early: '<line>'; the line is passed over"
  void early_data(std::function<bool(std::string_view)> reads_as_data) { reads_as_data_ = std::move(reads_as_data); }
  // Back to the first line (a file only).
  void rewind();

 private:
  std::string name_;
  std::unique_ptr<std::ifstream> in_;
  long max_lines_;
  ExitWord rule_;
  std::ostream& prompt_to_;
  long read_ = 0;
  std::ostream* comments_to_ = nullptr;
  std::function<bool(std::string_view)> reads_as_data_;
};

class LineOutput {
 public:
  // Opens the output (standard output for a terminal name). A file that
  // cannot be opened, or one that is the input of the run (refuse_overwrite,
  // naming `program`), ends the run. A file is written under a temporary
  // name and put in place by close(): a run that stops before leaves the
  // previous file as it was.
  LineOutput(std::string_view program, const std::string& name, const std::string& input_name);
  bool terminal() const { return out_ == nullptr; }
  std::ostream& stream();
  // Flushes and puts the file in place; a failed write ends the run with a
  // message (one to standard output ends the run with status 1 at its end,
  // lib/stop.hpp).
  void close();

 private:
  std::string name_;
  RunFileSet files_;
  std::unique_ptr<std::ofstream> out_;
};

}  // namespace klib
