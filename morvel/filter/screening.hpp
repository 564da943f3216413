#pragma once
// The per-file lines of the screening file, written by the forward filter
// after each sub-file's update.
#include <iosfwd>

#include "morvel/tables.hpp"

namespace morvel {

// The screening lines of one sub-file: one per site with a touched velocity
// triple; mode above 1 writes nothing.
void out_scrn(std::ostream& os, const Run& run, int subfile, int mode, std::ostream& out);

}  // namespace morvel
