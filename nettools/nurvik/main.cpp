// nurvik: azimuth, length and components of baselines between net-file sites.
#include <span>

#include "lib/stop.hpp"
#include "nettools/nurvik/nurvik.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    nurvik::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
