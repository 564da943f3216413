#pragma once
// The run driver of morvel and its small helpers.
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "morvel/tables.hpp"

namespace morvel {

// Fills clibrary words 1 to 5 and clears the counts the run starts from.
void set_constant(Clibrary& cl, Glbp& glbp, Categ& categ);
// Help text of the program.
void help_info(std::ostream& os, std::string_view version);
// Usage text, printed when morvel is run without an argument.
void usage_info(std::ostream& os, std::string_view version);

// The whole run: command line, drive file, lists, the jobs of the qob list.
// Returns through klib::Stop (normal stop or a stop with a message).
[[noreturn]] void run_morvel(std::span<char* const> argv);

}  // namespace morvel
