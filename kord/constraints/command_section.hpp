#pragma once
// The command section of the drive file: its link and assign keywords in a
// fixed order.
#include "kord/constraints/cmd_tables.hpp"

namespace kord {

inline constexpr int max_cmd_lines = 1000;  // lines of one keyword

// Command mode of set_cstr: the command section, keyword after keyword in the
// fixed order, with the constraint table (header, rows, closing rule).
void set_cstr(CmdTables& t, int mode);

}  // namespace kord
