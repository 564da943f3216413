// Fuzz target: net files of every version as the net-file tools read them
// (lib/netfile): the version from the "Format" lines, each record line in the
// layout of that version and of every other one, the Cartesian layout, and
// each record read written back in every version and read again.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lib/netfile.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::QuietCout quiet;
  std::istringstream is{std::string(fuzz::as_text(data, size))};
  try {
    const std::vector<std::string> lines = klib::read_net_lines(is, "fuzz.net", 5000, "net-file lines");
    const int version = klib::net_version_of(lines, "fuzz.net", 12, 1);
    for (const std::string& line : lines) {
      if (!klib::is_net_record_line(line)) continue;
      for (int v : {version, 0, 1, 2, 3}) {
        klib::NetRecord r;
        if (!klib::read_net_record(line, v, r)) continue;
        (void)klib::net_latitude(r);
        (void)klib::net_east_longitude(r);
        for (int w = 1; w <= 3; ++w) {
          std::ostringstream os;
          klib::write_net_record(os, r, w);
          klib::NetRecord back;
          std::string text = os.str();
          if (!text.empty() && text.back() == '\n') text.pop_back();
          (void)klib::read_net_record(text, w, back);
        }
      }
      klib::NetCartesian c;
      (void)klib::read_net_cartesian(line, c);
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
