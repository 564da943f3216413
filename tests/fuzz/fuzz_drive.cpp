// Fuzz target: the drive-file reader. The input is written to a file that
// DriveFile::open reads as a drive file; keywords of the example drive file
// are then searched in each mode.
#include <cstdint>
#include <string>

#include "lib/drive.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

const char* const keys[] = {"priori", "djump", "otide_select", "end", "exit", "x", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzz::write_scratch(data, size);
  try {
    auto drive = klib::DriveFile::open(path);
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
