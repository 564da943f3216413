// talvex: turns solution files of other packages into quasi-observation files.
#include <span>

#include "convert/talvex/driver.hpp"
#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    talvex::run_talvex(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
