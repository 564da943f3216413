#pragma once
// Header lines of the report and of the screen banner.
#include <iosfwd>
#include <string_view>

#include "lib/drive.hpp"

namespace kord {

// One free-format header line: nlead blanks, the label, nafter blanks and the
// value items of the kind: 1 text, 2 integer, 3 real, 12 text and integer,
// 23 integer and real, 32 real and integer; any other kind writes nothing.
// Both blank counts are limited to 24.
void wrt_hd(std::ostream& os, int nlead, std::string_view label, int nafter, int kind,
            std::string_view text, int ival, double rval);

// Report header: version, running time, operator, drive-file name and a copy
// of the drive file's keyword lines.
void wrt_pt1(std::ostream& os, std::string_view version, std::string_view drive_name,
             const klib::DriveFile& drive);

}  // namespace kord
