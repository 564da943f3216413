#pragma once
// Removing the site components that the apriori section holds fixed.
#include "kord/tables.hpp"

namespace kord {

// Reads every apr_value line of the apriori section of the drive file. A line
// with fewer than four numeric values fixes the positions of its sites when all
// of values 1-3 are at most 1e-5 (missing and "f" values count as 1e-5), and
// their velocities likewise with values 4-6. Fixed components get state index
// 0; the site indices are then renumbered from 1 and the later entries of the
// index table move down by the number of site parameters removed,
// as do npar, the live count and the site-parameter count. The drive file is
// rewound at the end. Without a drive file nothing is fixed.
void fnd_fix(Run& run, int& npar);

}  // namespace kord
