// mendle: merges the site blocks of a list of sub-files into an input list.
#include <span>

#include "lib/stop.hpp"
#include "nettools/mendle/mendle.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    mendle::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
