// Fuzz target: the header walk of binary normal-equation files (style
// "bernese walk"), in both byte orders by bit 0 of the first byte.
#include <cstdint>

#include "convert/talvex/neq_bytes.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::talvex_file(data, size, {}, [](talvex::Run& run, std::ostream&, std::ostream& log) {
    talvex::rd_neq_binary(run.filelib.input, run.io_opt(talvex::IoOpt::swap) == 1, log);
    return 0;
  });
  return 0;
}
