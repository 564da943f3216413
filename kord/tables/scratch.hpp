#pragma once
// The scratch matrix file of a pass. A program-wide table of kord (kord/tables.hpp).
#include <fstream>

#include "kord/tables/capacity.hpp"

namespace kord {

// The scratch matrix file of a pass: an unnamed binary file (its directory
// entry is removed as soon as it is open), reopened by every pass.
struct ScratchFile {
  std::fstream s;
  bool is_open() const { return s.is_open(); }
};

}  // namespace kord
