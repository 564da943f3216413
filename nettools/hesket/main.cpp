// hesket: site velocities from a no-net-rotation frame to a plate-fixed frame.
#include <span>

#include "lib/stop.hpp"
#include "nettools/hesket/hesket.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    hesket::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
