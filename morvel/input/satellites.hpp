#pragma once
// The satellite list: the satellites the run may estimate and their values
// at a file's epoch.
#include <istream>
#include <string>

#include "morvel/tables.hpp"

namespace morvel {

// Reads the satellite list from its start. Mode 2 refreshes the values of the
// listed satellites from the records within 0.001 year of `epoch` and hands
// them to the apriori values of the listed satellite parameters (types
// 101-115); any other mode builds the list (glbp 4) from the records, the
// first record of a satellite giving its values. No satellite listed stops
// the run (" No satellite is found "); so does a record that does not read
// (file and line) and a 49th satellite (the table holds 48).
void getsat(std::istream& is, const std::string& file_name, double epoch, int mode, Glbp& glbp,
            Satellites& sats, Params& params);

}  // namespace morvel
