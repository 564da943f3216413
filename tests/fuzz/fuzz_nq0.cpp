// Fuzz target: Bernese NQ0 normal-equation files (style "bernese nq0").
#include <cstdint>

#include "convert/talvex/neq_bytes.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::talvex_file(data, size, {}, talvex::rd_neq_nq0);
  return 0;
}
