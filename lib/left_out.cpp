#include "lib/left_out.hpp"

#include "lib/stop.hpp"

namespace klib {

std::string left_out_text(const LeftOut& left, std::string_view program) {
  return " " + std::string(program) + ": " + std::to_string(left.count) + (left.count == 1 ? " input" : " inputs") +
         " left out, the first " + left.first + " (see the messages above)";
}

void stop_if_left_out(const LeftOut& left, std::string_view program) {
  if (left.count > 0) stop(left_out_text(left, program));
}

}  // namespace klib
