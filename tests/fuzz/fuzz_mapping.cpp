// Fuzz target: mapping files as the rotation-pole program (rostavi) reads
// them, the rows making the sites: format 1 (velocity rows with sigmas and
// correlations) or 2 (the rows and the "Full" covariance block), by bit 0 of
// the first byte; the rest is the file. Then its plate file reader on the
// same text.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "deform/rostavi/rostavi.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  const std::string text(fuzz::as_text(data + 1, size - 1));
  std::ostream nowhere(nullptr);
  rostavi::Sites sites;
  rostavi::Velocities vel;
  try {
    std::istringstream is(text);
    if (data[0] & 1)
      rostavi::rd_modef2(is, "fuzz.map", false, sites, vel, nowhere);
    else
      rostavi::rd_modef1(is, "fuzz.map", false, sites, vel, nowhere);
  } catch (const klib::Stop&) {
  }
  if (data[0] & 2) {
    try {
      std::istringstream is(text);
      rostavi::Plates plates;
      rostavi::read_plates(is, "fuzz.plt", sites, vel, plates);
    } catch (const klib::Stop&) {
    }
  }
  return 0;
}
