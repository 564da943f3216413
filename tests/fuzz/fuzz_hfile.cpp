// Fuzz target: h-files (style "gamith"), each solution block the option word
// can choose.
#include <cstdint>

#include "convert/talvex/gamit_conv.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const options[] = {"tight_fr", "tight_fi", "loose_fr", "last"};
  fuzz::talvex_file(data, size, options, talvex::rd_gamith);
  return 0;
}
