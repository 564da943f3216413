#pragma once
// Inputs a run leaves out after a message and goes on without: a file whose
// header cannot be read, a conversion that writes nothing, a grid that does
// not fit. The run does what it can with the rest, then ends with a message
// and a non-zero exit status, so that no script takes it for a complete run.
#include <string>
#include <string_view>

namespace klib {

struct LeftOut {
  long count = 0;
  std::string first;  // the first input left out
  void note(std::string_view name) {
    if (count++ == 0) first = std::string(name);
  }
};

// The closing message of a run that left inputs out:
//   " <program>: <n> input(s) left out, the first <name> (see the messages above)"
std::string left_out_text(const LeftOut& left, std::string_view program);

// Stops the run with left_out_text when any input was left out.
void stop_if_left_out(const LeftOut& left, std::string_view program);

}  // namespace klib
