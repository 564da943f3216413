// dulvar: net files to decimal lists or mapping files, mapping files to net files or Cartesian velocities.
#include <span>

#include "lib/stop.hpp"
#include "nettools/dulvar/dulvar.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    dulvar::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
