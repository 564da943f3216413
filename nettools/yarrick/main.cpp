// yarrick: per site and year, the observation lines that name the site.
#include <span>

#include "lib/stop.hpp"
#include "nettools/yarrick/yarrick.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    yarrick::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
