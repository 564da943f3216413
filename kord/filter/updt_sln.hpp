#pragma once
// The forward filter: the sub-files of the input list combined in list order.
#include <functional>
#include <ostream>
#include <string>

#include "kord/filter/carry.hpp"
#include "kord/tables.hpp"

namespace kord {

// Progress lines and messages go to `out`.
//
// Combines the sub-files of the input list (in the separate mode only the
// pass-th) into the state, printing the chi-square increase of each, writing
// the "subf:" lines of the report and the screening file, and turns the state
// into adjustments at the end. Returns the epoch of the last sub-file combined.
// Stops with " No effective obs!" when no sub-file gave an effective
// observation.
// times, when given, receives the processor seconds of the filter's steps.
// With the smoother asked for ("resolu" s), the prediction of every combined
// sub-file is saved first (run.smooth).
struct FilterTimes {
  double propagation = 0.0;  // the transitions: propagation and process noise
  double moves = 0.0;        // the touched block to the front and back around the updates
  double update = 0.0;       // the measurement updates
  double gather = 0.0;       // of which the gather of G (klib::UpdateTimes)
};
double updt_sln(Run& run, int pass, std::ostream& out, FilterTimes* times = nullptr);

// The same filter over the sub-files in reverse list order, from the last to
// the first, moving the state back in time. Returns the epoch of the last
// sub-file combined (the first of the list).
double back_filt(Run& run, int pass, std::ostream& out);

// The smoother's backward sweep: the sub-files whose forward solution was
// saved, last first, each updating the state as back_filt does; after each
// update `combine` gets the sub-file's list position, the slot of its saved
// forward solution, its name and its epoch less the reference epoch.
// carry gathers, step by step, how the sweep moves the sites the forward
// filter had not met yet at the earlier sub-files; prior carries the sweep's
// own prior back with it.
using SmootherCombine = std::function<void(int i, int slot, const std::string& name, double dt)>;
void smoother_sweep(Run& run, int pass, const SmootherCombine& combine, ForwardCarry& carry, SweepPrior& prior,
                    std::ostream& out);

}  // namespace kord
