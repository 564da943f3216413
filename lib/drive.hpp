#pragma once
// The drive-file keyword reader. A drive file stays open for the whole run and
// is searched again for every keyword (getcmd).
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

// Longest drive-file line read; a longer one (no line end in sight, as in
// a device that never ends) stops the run with the file and the line.
inline constexpr std::size_t max_drive_line = 65536;

class DriveFile {
 public:
  // The lines of an open drive file; nullopt when it cannot be opened (errno
  // tells why). A line longer than max_drive_line stops the run, and so
  // does a keyword line (one holding ":") that a tab begins, which would
  // otherwise be taken for a comment.
  static std::optional<DriveFile> open(const std::string& path);
  // Lines held in memory; `name` is the file they come from and `first_line`
  // the number of the first of them in it, for the messages of getcmd.
  explicit DriveFile(std::vector<std::string> lines, std::string name = {}, long first_line = 1)
      : lines_(std::move(lines)), name_(std::move(name)), first_line_(first_line) {}

  const std::vector<std::string>& lines() const { return lines_; }  // as read, uncut
  const std::string& name() const { return name_; }  // the file, for messages
  // The number in the file of the line read last (of the keyword line whose
  // value getcmd has just given).
  long line_number() const { return first_line_ + static_cast<long>(pos_) - 1; }
  std::size_t position() const { return pos_; }  // index of the next line to read
  // The column (from 1) in its line of the first character of the value
  // getcmd gave last; 0 before any.
  int value_column() const { return value_column_; }
  void set_value_column(int column) { value_column_ = column; }
  void rewind() { pos_ = 0; }
  // Next line, cut after column 256 and blank-padded to 256; false at the end.
  bool next_line(std::string& line);

 private:
  std::vector<std::string> lines_;
  std::string name_;
  long first_line_ = 1;
  std::size_t pos_ = 0;
  int value_column_ = 0;
};

// Searches the drive file for key (modes 1, 2 and 3). Returns lout: the length
// of the value placed in out, or -1 (out then empty).
// The value is the text after the line's first colon without the blanks and
// tabs around it (a tab after the colon or after the last word reads as a
// blank). Every program takes its keyword values from here, so the rule
// holds for all of them: a tab inside the value, which would join the words
// beside it into one (a file named "a<TAB>b", a mode word not matched), stops
// the run naming the file, the line and the tab's column:
//   " error reading <file> at line <n>: a tab stands in column <c> inside the
//     value of keyword "<key>": words are separated by blanks, and a tab joins
//     the words beside it: '<value>'"
int getcmd(DriveFile& unit, std::string_view key, std::string& out, int mode);

// An option word of a keyword value (a word the keyword takes from a set:
// y or n, a mode word) that is none of the keyword's words. The run goes on
// with what the word is taken for, and this line, for standard output (and a
// program's warning file), names it:
//   " warning reading <file> at line <n>: keyword "<key>": the word is none
//     of <words>; it is taken for <taken>: '<word>'"
// The line is that of the value getcmd gave last (DriveFile::line_number).
std::string option_warning(const DriveFile& unit, std::string_view key, std::string_view word,
                           std::string_view words, std::string_view taken);
// A keyword value of one word that is one of the keyword's mode words
// (`mapping: v`): the mode with the file name before it left out, which
// would otherwise name the output. True when `value` is such a value;
// refuse_mode_word_alone then stops the run naming the file, the line of the
// value getcmd gave last and the word:
//   " error reading <file> at line <n>: keyword "<key>": the value is the mode
//     word '<w>' alone: the file name before it is left out: '<w>'"
bool mode_word_alone(std::string_view value, std::initializer_list<std::string_view> modes);
[[noreturn]] void refuse_mode_word_alone(std::string_view file, long line, std::string_view key,
                                         std::string_view word);
// Whether word begins with one of `prefixes`, as they stand.
bool begins_with_one(std::string_view word, std::initializer_list<std::string_view> prefixes);
// A y-or-n word: true when it begins with y or Y, false with n or N. Any
// other word (a "true", a "1") is taken for `other`, which `other_means`
// says ("n (no pole-tide correction)"), and `warning` gets the
// option_warning line that names it (it stays empty otherwise).
bool yes_word(const DriveFile& unit, std::string_view key, std::string_view word, bool other,
              std::string_view other_means, std::string& warning);

// The line getcmd reads key from (modes 1 and 3): searching from the current
// position, the first line with a blank in column 1 that holds key before its
// colon, the key ending before the colon; false at the end of the file or at
// a line holding "end" (mode 3: "exit") in columns 1-10. `line` is the line
// as next_line gives it; the line's index is position() - 1.
bool find_key_line(DriveFile& unit, std::string_view key, int mode, std::string& line);

// 1 when key(1:lkey) lies wholly within columns 1..lline of line, else -1.
int mchkey(std::string_view line, std::string_view key, int lline, int lkey);

}  // namespace klib
