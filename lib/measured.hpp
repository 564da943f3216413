#pragma once
// Measured values read from a file (positions, velocities, their sigmas and
// covariances, series values, table entries) must be finite. The free-format
// reader refuses "nan", "inf" and a number beyond the range of its target
// ("1e400") as fixed-column fields do, with the reason kNotFinite, so that no
// such value reaches a result file. Readers that pass over lines that do not
// read use refuse_not_finite, so that a line gone bad is not passed over as
// a comment.
#include <string_view>

#include "lib/record.hpp"

namespace klib {

// The reason a free-format read gives for a value that is not finite.
inline constexpr std::string_view kNotFinite = "not a finite number";

// True when a read failed on a value that is not finite.
bool not_finite(const ReadResult& r);

// For a reader that passes over lines that do not read (headers, comments,
// foreign lines): a line that failed on a value that is not finite is data
// gone bad, not a line to pass over, and stops the run naming the file and
// the line. Any other result is left to the caller.
void refuse_not_finite(const ReadResult& r, std::string_view file, long line);

}  // namespace klib
