// kord: the main combination filter.
#include <span>

#include "kord/driver.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    kord::run_kord(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
  });
}
