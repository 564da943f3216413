#pragma once
// The forward filter: the sub-files of the input list combined in list order.
#include "kord/tables.hpp"

namespace kord {

// Combines the sub-files of the input list (in the separate mode only the
// pass-th) into the state, printing the chi-square increase of each, writing
// the "subf:" lines of the report and the screening file, and turns the state
// into adjustments at the end. Returns the epoch of the last sub-file combined.
// Stops with " No effective obs!" when no sub-file gave an effective
// observation.
// update_time, when given, receives the seconds spent inside the measurement
// updates (a steady clock).
double updt_sln(Run& run, int pass, double* update_time = nullptr);

}  // namespace kord
