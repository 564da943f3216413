// zephan: harmonic term columns between cosine/sine and amplitude/phase.
#include <span>

#include "lib/stop.hpp"
#include "nettools/zephan/zephan.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    zephan::run(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    return 0;
  });
}
