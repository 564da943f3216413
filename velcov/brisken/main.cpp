// brisken: a station velocity field solved on its own from velocity
// quasi-observations, with apriori sigmas, links and resolution.
#include <span>

#include "lib/stop.hpp"
#include "velcov/brisken/brisken.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    brisken::run_brisken(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
