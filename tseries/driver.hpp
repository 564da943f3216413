#pragma once
// pendra's run set-up: version and history, constants, the drive file.
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "lib/drive.hpp"
#include "tseries/tables.hpp"

namespace tseries {

// Version text and the lines of the version history.
void history(History& hist);
// Constants, the WGS84 datum and its squared eccentricity; clears the load switches.
void assign_const(Constants& cst, Options& opt);

// The stop of a keyword whose file cannot be opened: the suicide line with
// the keyword's value, then the keyword, the file and the reason:
//   " suicide due to .. <value>"
//   " pendra: keyword "<key>": cannot open <file>: <why>"
[[noreturn]] void cannot_open(std::string_view key, const std::string& file, std::string_view value,
                              std::string_view why);

// Usage and help texts.
void usage_text(std::ostream& os, const History& hist);
void help_text(std::ostream& os, const History& hist);

// Reads the drive file: fills options, thresholds and file names, opens the
// files it names, reads the ocean tide loading file, echoes each keyword on
// `log` and writes the header of the output file.
void rd_driv(Run& run, klib::DriveFile& drive, std::ostream& log);

}  // namespace tseries
