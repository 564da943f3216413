// tirvane: repeatability of a baseline series about a weighted polynomial fit.
#include <span>

#include "lib/stop.hpp"
#include "nettools/tirvane/tirvane.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    tirvane::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
