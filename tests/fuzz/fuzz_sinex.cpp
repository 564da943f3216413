// Fuzz target: the SINEX reader of the solution converter (talvex), on the
// input as a SINEX file; the quasi-observation file and the progress log it
// writes go nowhere.
#include <cstdint>
#include <ostream>
#include <string>

#include "convert/talvex/sinex_conv.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::QuietCout quiet;
  talvex::Run run;
  run.filelib.input = fuzz::write_scratch(data, size);
  std::ostream nowhere(nullptr);
  try {
    (void)talvex::rd_sinex_dat(run, nowhere, nowhere);
  } catch (const klib::Stop&) {
  }
  return 0;
}
