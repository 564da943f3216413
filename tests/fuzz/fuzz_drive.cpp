// Fuzz target: the drive-file reader. The input is written to a file that
// DriveFile::open reads as a drive file; the keywords of the example drive
// file are then searched in each mode.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/drive.hpp"
#include "lib/stop.hpp"

namespace {

// One scratch file per process, removed at its end.
const std::string& scratch() {
  static const std::string path = [] {
    // In memory where the system offers it: the file is written once per input.
    std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kord-fuzz-drive.XXXXXX" : "/tmp/kord-fuzz-drive.XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }();
  static const int removed_at_exit = std::atexit([] { std::remove(path.c_str()); });
  (void)removed_at_exit;
  return path;
}

const char* const keys[] = {"priori", "djump", "otide_select", "end", "exit", "x", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(scratch().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  try {
    auto drive = klib::DriveFile::open(scratch());
    if (!drive) return 0;
    std::string value;
    for (const char* key : keys) {
      for (int mode = 1; mode <= 3; ++mode) (void)klib::getcmd(*drive, key, value, mode);
    }
    // Sections read one after the other, as a program reads its sections.
    drive->rewind();
    for (int n = 0; n < 50 && klib::getcmd(*drive, "rtime", value, 3) >= 0; ++n) {
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
