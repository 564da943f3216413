// rastovel: the postseismic table kord reads, from an event list, a net file
// and a site list.
#include <span>

#include "lib/stop.hpp"
#include "nettools/rastovel/rastovel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    rastovel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
