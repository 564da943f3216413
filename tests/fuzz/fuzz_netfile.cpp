// Fuzz target: kord's net-file reader (getpri) on the input as a net file,
// for the four sites of the example network. The first byte of the input
// chooses the coordinate mode (1 to 4), the rest is the net file.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "kord/driver.hpp"
#include "kord/input/getsit.hpp"
#include "kord/tables.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "tests/fuzz/fuzz_input.hpp"

namespace {

// The run is large: one for the whole process, its listed sites set once.
kord::Run& the_run() {
  static const std::unique_ptr<kord::Run> run = [] {
    auto r = std::make_unique<kord::Run>();
    kord::set_constant(r->clibrary);
    r->scode.rtime = 2005.0;
    const char* names[] = {"ABCD_GPS", "EFGH_GPS", "IJKL_GPS", "MNOP_GPS"};
    for (int i = 0; i < 4; ++i) r->scode.name[static_cast<std::size_t>(i)] = klib::pad(names[i], 8);
    r->glbp.w[0] = 4;
    return r;
  }();
  return *run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz::QuietCout quiet;
  kord::Run& run = the_run();
  run.coord.comode = 1 + data[0] % 4;
  std::istringstream net{std::string(fuzz::as_text(data + 1, size - 1))};
  try {
    kord::getpri(kord::site_tables(run), net, "fuzz.net");
  } catch (const klib::Stop&) {
  }
  return 0;
}
