// rostavi: rotation poles of rigid plates from site velocities.
#include <span>

#include "deform/rostavi/rostavi.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    rostavi::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
