#pragma once
// The combined solution written as a SINEX 1.00 file: the sites of the output
// site list with their positions and/or velocities, sigmas, apriori values
// and the covariance of the written parameters.
#include <iosfwd>
#include <span>
#include <string>

#include "kord/output/quasi.hpp"
#include "lib/sinex.hpp"

namespace kord {

// When the file is written and by whom (lib/sinex.hpp).
using SinexStamp = klib::SinexStamp;
using klib::sinex_stamp_now;

// Writes the file for quasi-observation type `type` (33 positions, 34
// velocities, 35 and 38 both) at the solution epoch `epoch`.
void wrt_sinex(const QuasiTables& t, std::istream& list, const std::string& list_name, std::ostream& os, int type,
               double epoch, const SinexStamp& stamp, std::ostream& log);

// Stops the run, before the filter, when the sites of the output site list
// (matched to the net's site names as the writer matches them) need more
// than the point codes A to Z for one site code (klib::sinex_point_codes).
// Reads the list to its end; the caller rewinds it.
void check_sinex_points(std::span<const std::string> net_names, std::istream& list, const std::string& list_name);

}  // namespace kord
