// jostel: one site at a time between Cartesian, geodetic and spherical forms.
#include <span>

#include "lib/stop.hpp"
#include "nettools/jostel/jostel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    jostel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
