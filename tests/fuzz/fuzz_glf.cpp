// Fuzz target: binary global files, in both byte orders (bit 0 of the first
// byte), with and without the satellite orbit elements ("xyzs").
#include <cstdint>
#include <ostream>

#include "convert/talvex/glf_conv.hpp"
#include "lib/recfile.hpp"
#include "tests/fuzz/fuzz_talvex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const options[] = {"xyz", "xyzs", "xyzuvw", "uvw"};
  fuzz::talvex_file(data, size, options, [](talvex::Run& run, std::ostream& out, std::ostream& log) {
    klib::RecordUnits units;
    return talvex::rd_glf_dat(run, units, out, log);
  });
  return 0;
}
