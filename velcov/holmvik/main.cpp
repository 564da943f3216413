// holmvik: eigenvalues of the covariance matrices of quasi-observation files.
#include <span>

#include "lib/stop.hpp"
#include "velcov/holmvik/holmvik.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    holmvik::run_holmvik(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
