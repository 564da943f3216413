// tavisk: writes a quasi-observation solution as a SINEX file.
#include <span>

#include "convert/tavisk/tavisk.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    tavisk::run_tavisk(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
