// kord: the main combination filter.
#include <iostream>

#include "lib/stop.hpp"

int main(int argc, char** argv) {
  return klib::run_main([&]() -> int {
    if (argc < 2) {
      std::cout << " KORD: combination of quasi-observation solutions\n"
                << " to run KORD, type:\n    kord <drive file>\n";
      klib::normal_stop();
    }
    return 0;
  });
}
