// Fuzz target: the quasi-observation reader (epoch, sites, type line and the
// block with its covariance) on the input as a quasi-observation file.
#include <cstdint>
#include <sstream>
#include <string>

#include "lib/qobs.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::QuietCout quiet;
  std::istringstream is{std::string(fuzz::as_text(data, size))};
  try {
    (void)klib::read_qobs(is, "fuzz.qob");
  } catch (const klib::Stop&) {
  }
  return 0;
}
