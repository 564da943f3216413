#include "lib/stop.hpp"

#include <cstdio>
#include <iostream>

namespace klib {

void stop(std::string_view message, int status) {
  if (status == 0) status = 1;  // an error stop never reports success
  throw Stop{std::string(message), status};
}

void normal_stop(std::string_view message) { throw Stop{std::string(message), 0}; }

int run_main(const std::function<int()>& body) {
  try {
    int rc = body();
    std::cout.flush();
    return rc;
  } catch (const Stop& s) {
    if (!s.message.empty()) std::cout << s.message << '\n';
    std::cout.flush();
    return s.status;
  }
}

}  // namespace klib
