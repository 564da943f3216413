#include "lib/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "lib/interrupt.hpp"
#include "lib/stop.hpp"

namespace klib {

// The name is made in a slot of the interrupt registry (lib/interrupt.hpp),
// so that a signal that comes while the file exists removes it too.
TempFile::TempFile(std::string_view stem) {
  const std::string pattern = std::string(stem) + ".XXXXXX";
  const FileCreation creating;
  const TempSlot slot = take_temp_slot(pattern);
  const int fd = ::mkstemp(slot.name);
  if (fd < 0) {
    const int err = errno;
    release_temp_slot(slot.index);
    stop(" cannot create a temporary file " + pattern + " in the working directory: " + std::strerror(err));
  }
  ::close(fd);
  name_ = slot.name;
  slot_ = slot.index;
}

TempFile::~TempFile() { remove(); }

void TempFile::open(std::fstream& s, std::ios::openmode mode) const {
  const FileCreation creating;
  s.open(name_, mode);
}

TempFile::TempFile(TempFile&& other) noexcept
    : name_(std::exchange(other.name_, {})), slot_(std::exchange(other.slot_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    name_ = std::exchange(other.name_, {});
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void TempFile::remove() {
  if (!name_.empty()) remove_temp_file(name_);
  release_temp_slot(slot_);  // only once the file is gone
  name_.clear();
  slot_ = -1;
}

bool remove_temp_file(const std::string& name) {
  if (::unlink(name.c_str()) == 0 || errno == ENOENT) return true;
  const int err = errno;
  std::cout << " cannot remove the temporary file " << name << ": " << std::strerror(err) << '\n';
  std::cout.flush();
  return false;
}

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool same_file(const std::string& a, const std::string& b) {
  const auto ia = file_id(a);
  const auto ib = file_id(b);
  return ia && ib && *ia == *ib;
}

void refuse_overwrite(std::string_view program, const std::string& input, const std::string& output) {
  if (same_file(input, output))
    stop(" " + std::string(program) + ": the output " + output + " would overwrite the input " + input);
}

std::string input_file_fault(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return "is not a regular file";
  return {};
}

std::string open_input(std::ifstream& is, const std::string& path, std::ios::openmode mode) {
  if (is.is_open()) is.close();
  std::string fault = input_file_fault(path);
  if (!fault.empty()) return fault;
  errno = 0;
  is.open(path, mode | std::ios::in);
  if (is.is_open()) return {};
  return errno != 0 ? std::strerror(errno) : "cannot be opened";
}

std::string open_failure_text(std::string_view words, const std::string& path, std::string_view why) {
  while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
  std::string text = words.empty() ? std::string(" cannot open") : std::string(words);
  if (!words.empty() && words.back() != ':') text += ':';
  return text + ' ' + path + ": " + std::string(why);
}

void require_input(std::ifstream& is, const std::string& path, std::string_view words) {
  const std::string why = open_input(is, path);
  if (!why.empty()) stop(open_failure_text(words, path, why));
}

}  // namespace klib
