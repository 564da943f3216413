// brantel: differences of two net files.
#include <span>

#include "lib/stop.hpp"
#include "nettools/brantel/brantel.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    brantel::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
