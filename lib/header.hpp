#pragma once
// Header lines of a filter's report and of its screen banner. Both filters
// print them, each with its own program label and widths (HeaderStyle).
#include <iosfwd>
#include <string_view>

#include "lib/drive.hpp"

namespace klib {

// What differs between the programs that write a report header.
struct HeaderStyle {
  std::string_view label;  // program label of the version line, e.g. "KORD version:"
  int lead = 16;           // leading blanks of the version line
  int rule = 64;           // length of the two rules around it
  int filler = 24;         // most blanks wrt_hd writes before and after a label
};

// One free-format header line: nlead blanks, the label, nafter blanks and the
// value items of the kind: 1 text, 2 integer, 3 real, 12 text and integer,
// 23 integer and real, 32 real and integer; any other kind writes nothing.
// Both blank counts are limited to `filler`.
void wrt_hd(std::ostream& os, int nlead, std::string_view label, int nafter, int kind,
            std::string_view text, int ival, double rval, int filler = 24);

// Report header: version, running time, operator, drive-file name and a copy
// of the drive file's keyword lines.
void wrt_pt1(std::ostream& os, const HeaderStyle& style, std::string_view version,
             std::string_view drive_name, const DriveFile& drive);

// The keyword lines of a drive file, each cut to `width` columns and written
// up to its last character that is neither a blank nor a tab: comment lines (column 1 not blank), lines
// without words and a line holding "end" in columns 1-10 are left out; the first line holding
// "exit" in columns 1-10 ends the copy (without one, the whole file). With
// exit_anywhere false an "exit" in column 1 counts as a comment line.
void copy_drive_keywords(std::ostream& os, const DriveFile& drive, std::size_t width, bool exit_anywhere);

}  // namespace klib
