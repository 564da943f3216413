// lomber: baseline quasi-observations from a coordinate quasi-observation file.
#include <span>

#include "lib/stop.hpp"
#include "nettools/lomber/lomber.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    lomber::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
