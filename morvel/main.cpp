// morvel: the spatio-temporal combination filter.
#include <span>

#include "lib/stop.hpp"
#include "morvel/driver.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    // The span covers argc entries, so element 0 is the program name.
    morvel::run_morvel(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  });
}
