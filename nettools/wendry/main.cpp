// wendry: velocities relative to a reference site.
#include <span>

#include "lib/stop.hpp"
#include "nettools/wendry/wendry.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    wendry::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
