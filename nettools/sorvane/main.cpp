// sorvane: a net file updated from a second net file.
#include <span>

#include "lib/stop.hpp"
#include "nettools/sorvane/sorvane.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    sorvane::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
