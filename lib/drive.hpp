#pragma once
// The drive-file keyword reader. A drive file stays open for the whole run and
// is searched again for every keyword (getcmd).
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
  explicit DriveFile(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  const std::vector<std::string>& lines() const { return lines_; }  // as read, uncut
  std::size_t position() const { return pos_; }  // index of the next line to read
  void rewind() { pos_ = 0; }
  // Next line, cut after column 256 and blank-padded to 256; false at the end.
  bool next_line(std::string& line);

 private:
  std::vector<std::string> lines_;
  std::size_t pos_ = 0;
};

// Searches the drive file for key (modes 1, 2 and 3). Returns lout: the length
// of the value placed in out, or -1 (out then empty).
int getcmd(DriveFile& unit, std::string_view key, std::string& out, int mode);

// The line getcmd reads key from (modes 1 and 3): searching from the current
// position, the first line with a blank in column 1 that holds key before its
// colon, the key ending before the colon; false at the end of the file or at
// a line holding "end" (mode 3: "exit") in columns 1-10. `line` is the line
// as next_line gives it; the line's index is position() - 1.
bool find_key_line(DriveFile& unit, std::string_view key, int mode, std::string& line);

// 1 when key(1:lkey) lies wholly within columns 1..lline of line, else -1.
int mchkey(std::string_view line, std::string_view key, int lline, int lkey);

}  // namespace klib
