/*
 * Recognises a non-finite value by how the failed read's reason text begins, and stops the run on
 * it.
 */
#include "lib/measured.hpp"

#include "lib/stop.hpp"

namespace klib {

bool not_finite(const ReadResult& r) {
  return r.status == ReadResult::Status::error && std::string_view(r.reason).starts_with(kNotFinite);
}

void refuse_not_finite(const ReadResult& r, std::string_view file, long line) {
  if (not_finite(r)) input_error(file, line, r.field, r.reason);
}

}  // namespace klib
