#include "lib/files.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string_view>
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
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_dev != sb.st_dev || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return false;
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && one_entry_regardless_of_case(pa.string(), pb.string());
}

namespace {

char other_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

bool equal_regardless_of_case(std::string_view x, std::string_view y) {
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (x[k] != y[k] && other_case(x[k]) != y[k]) return false;
  return true;
}

std::string in_other_case(std::string s) {
  for (char& c : s) c = other_case(c);
  return s;
}

bool exists_as_entry(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the folder `dir` ("/" ended) matches names without regard to case:
// one of its entries, spelt with the case of every letter turned, is found
// though no entry is spelt so. Where no entry has a letter to turn, a file
// made for the test tells, and is removed at once.
bool folder_ignores_case(const std::string& dir, const std::set<std::string>& entries) {
  for (const std::string& e : entries) {
    const std::string turned = in_other_case(e);
    if (turned == e || entries.count(turned) != 0) continue;
    return exists_as_entry(dir + turned);
  }
  const FileCreation creating;
  const TempSlot slot = take_temp_slot(dir + ".case.XXXXXX");
  const int fd = ::mkstemp(slot.name);
  if (fd < 0) {
    release_temp_slot(slot.index);
    return false;
  }
  ::close(fd);
  const std::string made = slot.name;
  const std::size_t cut = dir.size();
  const bool blind = exists_as_entry(dir + in_other_case(made.substr(cut)));
  remove_temp_file(made);
  release_temp_slot(slot.index);
  return blind;
}

}  // namespace

bool one_entry_regardless_of_case(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (!equal_regardless_of_case(a, b)) return false;
  // The first name along the paths spelt otherwise: one entry of its folder,
  // or two.
  const std::size_t at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  const std::size_t begin = a.rfind('/', at) + 1;  // absolute: a '/' comes before
  const std::size_t end = std::min(a.find('/', at), a.size());
  const std::string dir = a.substr(0, begin);
  const std::string na = a.substr(begin, end - begin), nb = b.substr(begin, end - begin);
  std::set<std::string> entries;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") entries.emplace(n);
  }
  ::closedir(d);
  const bool has_a = entries.count(na) != 0, has_b = entries.count(nb) != 0;
  bool one = false;
  if (has_a && has_b) return false;  // two entries
  if (has_a || has_b) {
    one = exists_as_entry(dir + (has_a ? nb : na));  // the spelling not listed still names the one listed
  } else {
    one = folder_ignores_case(dir, entries);  // neither exists yet
  }
  if (!one) return false;
  // The rest of the paths, below that entry, spelt as in `a` up to it.
  return one_entry_regardless_of_case(a, a.substr(0, end) + b.substr(end));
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
