// dovrel: net file from a coordinate file of another package.
#include <span>

#include "lib/stop.hpp"
#include "nettools/dovrel/dovrel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    dovrel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
