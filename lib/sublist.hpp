#pragma once
// Input lists and the sub-files they name.
//
// An input list holds, line by line: the number of sites (free format, any
// text behind the number ignored), one line per site with the name in
// columns 1-8, the number of sub-files (free format), then one line per
// sub-file whose first word is the sub-file's name and whose rest carries the
// main filter's factors and options.
//
// A sub-file whose name ends in ".Z" or "gz" is compressed: it is expanded
// with zcat into a uniquely named temporary file in the working directory,
// which is read in its place and removed again with rm -f.
//
// Compressed inputs, for every program: a name is compressed when it ends in
// ".Z" or "gz" (the time-series analyser alone asks for ".gz", with the dot).
// Names stand in blank-padded fields: trailing blanks are no part of a name,
// so they never hide its ending; a blank inside a name is part of it, and
// the name goes to zcat as one argument (an argument vector, no shell), so
// it names the one file whatever it holds.
#include <fstream>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/files.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"

namespace klib {

// The endings that mark a compressed name: ".Z" or "gz" (bare), or ".Z" or
// ".gz" (dotted).
enum class GzEnding { bare, dotted };
// Whether a name (trailing blanks aside) ends in a compressed ending.
bool is_compressed(std::string_view name, GzEnding ending = GzEnding::bare);

// The sub-file name of a sub-file line: its first blank-separated word.
std::string subfile_name(std::string_view line);

// A sub-file line of an input list as the line rules read it: word 1 the
// sub-file's name, then the words after it (the factors and options), up to
// a comment word. Where the list's count announces a sub-file line, a line
// without words, or one whose first word begins with "#" or "!" (a
// comment), leaves the list holding fewer entries than its count, and a
// tab among the words joins them (a name that names no file): each stops
// the run naming rr's file and line (and the tab's column):
//   " error reading <file> at line <n>: a sub-file line expected, the line
//     is blank: the list holds fewer entries than its count"
struct SubfileWords {
  std::string name;  // word 1
  std::string rest;  // the words after it, before a comment ("" when none)
};
SubfileWords subfile_words(const RecordReader& rr, std::string_view line);
// The same for a line kept from the list: `file` and `line_no` name it.
SubfileWords subfile_words(std::string_view file, long line_no, std::string_view line);

// A sub-file opened for reading, expanded first when compressed. The expanded
// copy lives under a unique name "<stem>.XXXXXX" and is removed by close(), by
// the next open() and when the object goes away, on every path.
class SubfileInput {
 public:
  // With `files`, every sub-file opened is noted as an input of the run
  // (lib/run_files.hpp), so that no output of the run replaces it.
  explicit SubfileInput(std::string stem, RunFileSet* files = nullptr)
      : stem_(std::move(stem)), files_(files) {}
  ~SubfileInput() { close(); }
  SubfileInput(const SubfileInput&) = delete;
  SubfileInput& operator=(const SubfileInput&) = delete;

  // Opens the sub-file `name`; false when it (or its expansion) cannot be
  // opened, and fault() then says why ("is a directory", "cannot be
  // expanded", the system's text ...).
  bool open(const std::string& name);
  const std::string& fault() const { return fault_; }
  std::istream& stream() { return is_; }
  // Whether the open sub-file was read through an expanded copy.
  bool expanded() const { return temp_.has_value(); }
  // The file being read: the expanded copy, or the sub-file itself (for a
  // reader that scans the file once more by its name).
  const std::string& path() const { return path_; }
  // Closes the sub-file and removes its expanded copy.
  void close();

 private:
  std::string stem_;
  RunFileSet* files_ = nullptr;
  std::optional<TempFile> temp_;
  std::ifstream is_;
  std::string path_;
  std::string fault_;
};

// The head of an input list: its site names (8 characters each) and the
// number of sub-files that follows them.
struct InputListHead {
  std::vector<std::string> sites;
  std::vector<long> lines;  // the line (from 1) of each site name
  int nsub = 0;
};

// Reads the site count, the site names and the sub-file count. A count that
// cannot be read or a list that ends among its sites stops the run with the
// file and line; more sites than `capacity` stop it with a message naming
// `table` and the capacity, before any name is kept. A negative count counts
// as 0. A site line holds the name in columns 1-8 (text may follow): a
// line without one, or a name that holds a blank or a tab (a comment word
// before it, the name one column late), stops the run with the file and
// line.
InputListHead read_input_list_head(RecordReader& rr, int capacity, std::string_view table);
// As above; a count above `capacity` calls `overflow` with the count (a
// program's own capacity message, which must stop the run) before any name
// is kept.
InputListHead read_input_list_head(RecordReader& rr, int capacity, const std::function<void(int)>& overflow);

}  // namespace klib
