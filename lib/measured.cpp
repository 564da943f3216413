#include "lib/measured.hpp"

#include <cmath>
#include <string>

#include "lib/stop.hpp"

namespace klib {

long first_non_finite(std::span<const double> values) {
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!std::isfinite(values[k])) return static_cast<long>(k);
  return -1;
}

ReadResult finite_values(std::span<const double> values, std::string_view what) {
  ReadResult r;
  const long k = first_non_finite(values);
  if (k < 0) return r;
  const double v = values[static_cast<std::size_t>(k)];
  r.status = ReadResult::Status::error;
  r.field = std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  r.reason = std::string(what) + " is not a finite number";
  return r;
}

void require_finite(std::span<const double> values, std::string_view file, long line, std::string_view what) {
  const ReadResult r = finite_values(values, what);
  if (!r.ok()) input_error(file, line, r.field, r.reason);
}

void require_finite(std::span<const double> values, const RecordReader& rr, std::string_view what) {
  require_finite(values, rr.name(), rr.line_number(), what);
}

void require_finite(std::initializer_list<double> values, const RecordReader& rr, std::string_view what) {
  require_finite(std::span<const double>(values.begin(), values.size()), rr, what);
}

}  // namespace klib
