// vantrel: length and azimuth rates of baselines from a velocity map.
#include <span>

#include "lib/stop.hpp"
#include "nettools/vantrel/vantrel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    vantrel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
