// Fuzz target: the inputs of the dislocation program (kelvard). The first
// byte chooses the reader: the site list, the source model, the reference
// data or the net file (these two for the four stations of the example's site
// list, read once), or the questions of the simulation mode; the rest is the
// file.
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "deform/kelvard/kelvard.hpp"
#include "lib/datum.hpp"
#include "lib/stop.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// The stations of examples/kelvard/kelvard.sit.
const char* const kSites =
    "1\n"
    "4\n"
    "PARK_GPS\n"
    "CRES_GPS\n"
    "MOLE_GPS\n"
    "SAND_GPS\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  const int which = data[0] % 5;
  kelvard::Run run;
  run.datum = klib::geotab("WGS84");
  try {
    if (which == 2 || which == 3) {
      run.files.site_list = fuzz::write_scratch(reinterpret_cast<const std::uint8_t*>(kSites),
                                                std::char_traits<char>::length(kSites));
      kelvard::get_site(run);
    }
    const std::string& file = fuzz::write_scratch(data + 1, size - 1);
    switch (which) {
      case 0: run.files.site_list = file, kelvard::get_site(run); break;
      case 1: run.files.s_model = file, kelvard::get_f_model(run); break;
      case 2: run.files.ref_dat = file, kelvard::get_refdat(run); break;
      case 3: {
        std::istringstream is{std::string(fuzz::as_text(data + 1, size - 1))};
        run.modes.comode = 1 + (data[0] >> 4) % 4;
        kelvard::rd_kord_net(is, "fuzz.net", run);
        break;
      }
      default: {
        std::istringstream is{std::string(fuzz::as_text(data + 1, size - 1))};
        std::ostream nowhere(nullptr);
        kelvard::simu_dis(is, nowhere);
        break;
      }
    }
  } catch (const klib::Stop&) {
  }
  return 0;
}
