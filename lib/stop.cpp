#include "lib/stop.hpp"

#include <cstdio>
#include <exception>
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
  } catch (const std::exception& e) {
    // A broken internal guard (a programming error, not bad input) still ends
    // the run with a message and a failure status rather than an abort.
    std::cout << " internal error: " << e.what() << '\n';
    std::cout.flush();
    return 2;
  }
}

}  // namespace klib
