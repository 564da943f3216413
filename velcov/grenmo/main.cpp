// grenmo: point-position files to quasi-observations.
#include <span>

#include "lib/stop.hpp"
#include "velcov/grenmo/grenmo.hpp"

// Hands the whole command line to run_grenmo inside klib::run_main and returns 0 afterwards.
int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    grenmo::run_grenmo(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
