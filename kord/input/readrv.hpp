#pragma once
// The input/output section of kord's drive file.
#include "kord/tables.hpp"

namespace kord {

// Reads the general part of the drive file (run.files.drive), opens every file
// it names, sets the run-mode words and the settings of the run, and prints
// one echo line per keyword.
void readrv(Run& run);

// Reads a load list (a count, then one file name per line) into names/count.
// Used for the four load lists of the corrections.
void read_load_list(std::istream& is, const std::string& file_name, std::string_view table,
                    std::array<Text, max_load_files>& names, int& count);

}  // namespace kord
