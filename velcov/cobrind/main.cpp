// cobrind: merges stacov files by groups.
#include <span>

#include "lib/stop.hpp"
#include "velcov/cobrind/cobrind.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    cobrind::run_cobrind(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
