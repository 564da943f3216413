#pragma once
// One free-format record read into a list of variables.
#include "lib/record.hpp"

namespace klib {

// Reads one free-format record into v...: false at the end of the file; a
// record that cannot be read stops the run (input_error).
template <class... T>
bool read_free_values(RecordReader& rr, T&... v) {
  const ReadResult r = rr.read_free({In(v)...});
  if (r.eof()) return false;
  if (!r.ok()) input_error(rr, r);
  return true;
}

}  // namespace klib
