#pragma once
// sorvane: updates a net file with the values of a modification net file, or
// adds the stations only the modification file has. The output takes the
// record version of the input file.
//
// Options (which values): 1 3-D coordinates and velocities, 2 2-D coordinates
// and velocities, 3 3-D coordinates, 4 2-D coordinates, 5 3-D velocities,
// 6 2-D velocities. Modes (which stations): 1 all, 2 all but velocities that
// differ by at most 0.005 m/yr, 3 only add new stations, 4 velocities (and,
// with option 1, positions and epoch) of the first match, 5 as 4 from every
// match in turn (the last counts).
#include <span>
#include <string>
#include <string_view>

#include "lib/netfile.hpp"

namespace sorvane {

inline constexpr int version_lines = 20;      // lines scanned for "Format"
inline constexpr int default_version = 3;
inline constexpr long max_input_lines = 300000;
inline constexpr long max_mod_lines = 100000;

// Takes the values of one matching modification record into the input record
// `in` (version in_version), by option and mode.
void apply(klib::NetRecord& in, int in_version, const klib::NetRecord& mod, int mod_version, int option,
           int mode);

// A modification record as a record of the output version: the fields after
// the epoch are kept only when both versions carry the same kind (sigmas, or
// t1 and t2); otherwise sigmas 0 or the span 1900 to 2500.
klib::NetRecord converted(const klib::NetRecord& mod, int mod_version, int out_version);

void run(std::span<char* const> argv);

}  // namespace sorvane
