// Fuzz target: the velocity readers of the strain program (sarnet), without a
// net file (the rows make the sites): the first byte chooses the format, 1 to
// 7 (mapping rows, mapping rows and the "Full" covariance block, stacov
// files, per-epoch series); the rest is the file.
#include <cstdint>
#include <sstream>
#include <string>

#include "deform/sarnet/sarnet.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  const int fmt = 1 + data[0] % 7;
  std::istringstream is{std::string(fuzz::as_text(data + 1, size - 1))};
  klib::RecordReader rr(is, "fuzz.vel");
  sarnet::Run run;
  const double factor = (fmt == 3 || fmt == 4) ? 1.0 : 0.001;
  double epoch = 2000.0;
  bool end = false;
  try {
    switch (fmt) {
      case 1: sarnet::rd_modef1(rr, run, factor); break;
      case 2: sarnet::rd_modef2(rr, run, factor); break;
      case 3: sarnet::rd_modef3(rr, run, factor); break;
      case 4: sarnet::rd_modef4(rr, run, factor); break;
      case 5:
        for (int k = 0; k < 16 && !end; ++k) sarnet::rd_modef5(rr, run, factor, epoch, end);
        break;
      case 6: sarnet::rd_modef6(rr, run, factor); break;
      default:
        for (int k = 0; k < 16 && !end; ++k) sarnet::rd_modef7(rr, run, factor, epoch, end);
        break;
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
