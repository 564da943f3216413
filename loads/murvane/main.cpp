// murvane: removes pole-tide, ocean-tide and atmospheric-load corrections from
// station position series.
#include <span>

#include "lib/stop.hpp"
#include "loads/murvane/murvane.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    murvane::run_murvane(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
