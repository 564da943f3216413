// kelvard: surface displacement, strain and tilt of faults in a half-space.
#include <span>

#include "deform/kelvard/kelvard.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    kelvard::run_kelvard(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
