// Fuzz target: stacov files, read by the solution converter's "prawl" style
// (positions, positions and velocities, or velocities by the option word).
#include <cstdint>

#include "convert/talvex/prawl_conv.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const options[] = {"xyz", "xyzuvw", "uvw"};
  fuzz::talvex_file(data, size, options, talvex::rd_prawl_dat);
  return 0;
}
