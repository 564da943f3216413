#include "lib/left_out.hpp"

#include "lib/stop.hpp"

namespace klib {

std::string left_out_text(const LeftOut& left, std::string_view program) {
  // Built by appends: a chain of + on temporaries draws a false -Wrestrict
  // from the compiler in optimised builds.
  std::string text(" ");
  text.append(program);
  text.append(": ");
  text.append(std::to_string(left.count));
  text.append(left.count == 1 ? " input" : " inputs");
  text.append(" left out, the first ");
  text.append(left.first);
  text.append(" (see the messages above)");
  return text;
}

void stop_if_left_out(const LeftOut& left, std::string_view program) {
  if (left.count > 0) stop(left_out_text(left, program));
}

}  // namespace klib
