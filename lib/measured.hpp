#pragma once
// Measured values read from a file (positions, velocities, their sigmas and
// covariances, series values) must be finite. The free-format and layout
// readers read "nan", "inf" and numbers beyond the range of a double (1e400
// reads as an infinity) as numbers; where the suite reads a measured value,
// such a value is an input error naming the file and the line, so that no
// result file ever prints NaN or Inf.
#include <initializer_list>
#include <span>
#include <string_view>

#include "lib/record.hpp"

namespace klib {

// The position (from 0) of the first value that is not finite; -1 when every
// value is.
long first_non_finite(std::span<const double> values);

// A read result that fails on the first value that is not finite (its field
// shown as the value, the reason naming `what`); ok when every value is.
ReadResult finite_values(std::span<const double> values, std::string_view what);

// Stops with the one input-error form (file, line, the value) unless every
// value is finite.
void require_finite(std::span<const double> values, std::string_view file, long line, std::string_view what);
void require_finite(std::span<const double> values, const RecordReader& rr, std::string_view what);
void require_finite(std::initializer_list<double> values, const RecordReader& rr, std::string_view what);

}  // namespace klib
