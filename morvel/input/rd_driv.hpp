#pragma once
// morvel's drive file: every keyword, the files they name and the settings of
// the run.
#include "morvel/tables.hpp"

namespace morvel {

// Reads the drive file (run.files.drive, named run.names.drive): looks up
// every keyword, opens the inputs it names (read only; a missing one stops
// the run with "suicide due to .. " and the keyword's value), keeps the names
// of the files later parts open, sets the run-mode words, options, outlier
// thresholds, datum and reference epoch, reads the lists that belong to the
// start of the run, and finally creates the outputs it names, none of which
// may be an input of the run.
void rd_driv(Run& run);

}  // namespace morvel
