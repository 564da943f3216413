// prossel: which site of an input list occurs in which of its sub-files.
#include <span>

#include "lib/stop.hpp"
#include "nettools/prossel/prossel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    prossel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
