// Fuzz target: Bernese normal-equation files, text (a file that begins with
// "**") and binary (sequential unformatted records, in both byte orders by
// bit 0 of the first byte).
#include <cstdint>

#include "convert/talvex/bern_neq.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::talvex_file(data, size, {}, talvex::rd_bern_neq);
  return 0;
}
