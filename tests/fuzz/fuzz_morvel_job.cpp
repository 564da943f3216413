// Fuzz target: a whole morvel job, from the drive file through the readers,
// the filter and the writers. The input is a bundle of files, each started by
// a line "=== <name>"; the first one is the drive file. The files are written
// to a private directory of this process and morvel runs there as from the
// command line; a stop with a message is an answer, anything else a finding.
//
// The job stays in its directory: a file name of the bundle is a plain name
// (letters, digits, '.', '_', '-'), and a '/' in any file must stand between
// two letters or digits (the block names of SINEX, "SOLUTION/ESTIMATE"), so
// no name the job reads or writes starts at the root or climbs out with "..";
// a name with such a '/' names a subdirectory, and there is none.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/stop.hpp"
#include "morvel/driver.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

using Bundle = std::vector<std::pair<std::string, std::string_view>>;

bool plain_name(std::string_view n) {
  if (n.empty() || n.size() > 64 || n == "." || n == "..") return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

bool slashes_stay_inside(std::string_view text) {
  for (std::size_t i = text.find('/'); i != std::string_view::npos; i = text.find('/', i + 1)) {
    if (i == 0 || i + 1 >= text.size()) return false;
    if (!std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
        !std::isalnum(static_cast<unsigned char>(text[i + 1])))
      return false;
  }
  return true;
}

// The files of the bundle; empty when it breaks the rules above.
Bundle split(std::string_view text) {
  Bundle files;
  if (!slashes_stay_inside(text)) return {};
  constexpr std::string_view mark = "=== ";
  while (!text.empty()) {
    if (!text.starts_with(mark)) return {};
    std::string_view head = fuzz::first_line(text);
    head.remove_prefix(mark.size());
    while (!head.empty() && (head.back() == ' ' || head.back() == '\r')) head.remove_suffix(1);
    if (!plain_name(head)) return {};
    for (const auto& f : files)
      if (f.first == head) return {};
    const std::size_t next = text.find("\n=== ");
    const std::size_t size = next == std::string_view::npos ? text.size() : next + 1;
    files.emplace_back(std::string(head), text.substr(0, size));
    text.remove_prefix(size);
    if (files.size() > 40) return {};
  }
  return files;
}

// The private directory, made on first use (in memory where the system
// offers it) and removed at the end of the process. Its name outlives every
// static object: the removal at exit reads it.
const char* job_dir() {
  static char* const dir = [] {
    static char name[64];
    std::snprintf(name, sizeof name, "%s", access("/dev/shm", W_OK) == 0 ? "/dev/shm/kord-fuzz-job.XXXXXX" : "/tmp/kord-fuzz-job.XXXXXX");
    if (mkdtemp(name) == nullptr) std::abort();
    return name;
  }();
  return dir;
}

void empty_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) std::abort();
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(dir + "/" + n);
  }
  closedir(d);
  for (const std::string& n : names)
    if (unlink(n.c_str()) != 0 && rmdir(n.c_str()) != 0) std::abort();
}

const int removed_at_exit = std::atexit([] {
  empty_dir(job_dir());
  rmdir(job_dir());
});

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// Back to the directory the process started in, on every path.
class InJobDir {
 public:
  InJobDir() : old_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (old_ < 0 || chdir(job_dir()) != 0) std::abort();
  }
  ~InJobDir() {
    if (fchdir(old_) != 0) std::abort();
    close(old_);
  }
  InJobDir(const InJobDir&) = delete;
  InJobDir& operator=(const InJobDir&) = delete;

 private:
  int old_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)removed_at_exit;
  const Bundle files = split(fuzz::as_text(data, size));
  if (files.empty()) return 0;
  const std::string dir = job_dir();
  empty_dir(dir);
  for (const auto& [name, bytes] : files) write_file(dir + "/" + name, bytes);
  const fuzz::QuietCout quiet;
  const InJobDir in_dir;
  std::string arg0 = "morvel", arg1 = files.front().first;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  try {
    morvel::run_morvel(std::span<char* const>(argv, 2));
  } catch (const klib::Stop&) {
  }
  return 0;
}
