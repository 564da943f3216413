// fennow: offsets of named sites between local east, north, up and X, Y, Z.
#include <span>

#include "lib/stop.hpp"
#include "nettools/fennow/fennow.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    fennow::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
