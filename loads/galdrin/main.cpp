// galdrin: surface-load harmonics from gridded model fields.
#include <span>

#include "lib/stop.hpp"
#include "loads/galdrin/galdrin.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    galdrin::run_galdrin(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
