// pendra: models and cleans the east, north and up position series of each
// site of a site list.
#include <span>

#include "lib/stop.hpp"
#include "tseries/pendra.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    tseries::run_pendra(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
