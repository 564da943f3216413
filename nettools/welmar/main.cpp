// welmar: the occupation span of each site of an input list.
#include <span>

#include "lib/stop.hpp"
#include "nettools/welmar/welmar.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    welmar::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
