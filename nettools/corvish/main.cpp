// corvish: rescales the distances of an EDM observation file.
#include <span>

#include "lib/stop.hpp"
#include "nettools/corvish/corvish.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    corvish::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
