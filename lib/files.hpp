#pragma once
// Files of a run: temporary files under unique names, opening an input file,
// and the guard that keeps an output from overwriting an input.
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace klib {

// A temporary file in the working directory, named "<stem>.XXXXXX" with a
// unique suffix (mkstemp), created empty when constructed and removed when the
// object goes out of scope, on every path, errors included. The stem is the
// name the program's messages use for it ("temp.compressubfil", "tmp.zzz").
// A run ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE removes it too
// (lib/interrupt.hpp).
class TempFile {
 public:
  explicit TempFile(std::string_view stem);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;

  const std::string& name() const { return name_; }
  // Opens the file on `s` in `mode`; the name is made again should it be
  // gone, so this counts as a creation (lib/interrupt.hpp).
  void open(std::fstream& s, std::ios::openmode mode) const;
  // Removes the file now (it is removed at most once).
  void remove();

 private:
  std::string name_;
  int slot_ = -1;  // its slot in the interrupt registry
};

// Removes the temporary file `name`. Where it cannot be removed (its
// directory made read-only meanwhile), writes on standard output the line
//   " cannot remove the temporary file <name>: <why>"
// so that what is left behind is named. A file already gone is no fault.
// False when the file is still there.
bool remove_temp_file(const std::string& name);

// Identity of an existing file (device and inode); nullopt when it does not exist.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::string& path);

// True when both names resolve to one existing file: one device and inode,
// or one entry of a volume that matches names without regard to case
// (one_entry_regardless_of_case).
bool same_file(const std::string& a, const std::string& b);

// Whether two absolute paths with symbolic links resolved, which differ only
// in the case of their letters, name one entry of a folder that matches
// names without regard to case (exFAT, FAT; exfat-fuse gives each spelling
// an inode of its own, so that the inodes do not tell). The folder shows
// it: an entry of it found under another spelling, or, where it holds none
// to try, a file made for the test and removed at once. Equal paths are one
// entry; paths that differ otherwise are not.
bool one_entry_regardless_of_case(const std::string& a, const std::string& b);

// Stops with " <program>: the output <output> would overwrite the input <input>"
// when both names resolve to one existing file.
void refuse_overwrite(std::string_view program, const std::string& input, const std::string& output);

// Why `path` cannot serve as an input file, or an empty text when it can:
// "is a directory", "is not a regular file" (a device or a socket; a pipe is
// read like a file), or the system's text ("No such file or directory").
std::string input_file_fault(const std::string& path);

// Opens an input file for reading (in `mode`, std::ios::binary added for the
// binary readers). Returns an empty text when `is` is open, otherwise why it
// is not (input_file_fault, or the system's text).
std::string open_input(std::ifstream& is, const std::string& path, std::ios::openmode mode = std::ios::in);

// The message of an input that cannot be opened: the program's own words
// (" open file error"), then the file and why ("is a directory", "No such file
// or directory"):  "<words>: <path>: <why>". Words that end in ':' take no
// second one; no words give " cannot open <path>: <why>".
std::string open_failure_text(std::string_view words, const std::string& path, std::string_view why);

// Opens an input file as open_input does, or stops the run with
// open_failure_text.
void require_input(std::ifstream& is, const std::string& path, std::string_view words = {});

}  // namespace klib
