#pragma once
// Baseline vectors between the effective sites of the solution.
#include <iosfwd>

#include "kord/output/report.hpp"

namespace kord {

// word 1: position baselines; 2: velocity differences; 3: position baselines
// without a length sigma.
void wrt_bas(OutputTables& t, std::ostream& os, int word, double epoch, std::ostream& log);

}  // namespace kord
