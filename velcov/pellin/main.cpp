// pellin: point-position files to mapping rows and report lines.
#include <span>

#include "lib/stop.hpp"
#include "velcov/pellin/pellin.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    pellin::run_pellin(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
