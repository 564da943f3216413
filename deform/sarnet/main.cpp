// sarnet: strain rates of a velocity field over triangles, sub-networks, grid
// cells or the whole network.
#include <span>

#include "deform/sarnet/sarnet.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    sarnet::run_sarnet(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
