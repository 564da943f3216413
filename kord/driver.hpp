#pragma once
// The run driver of kord and its small helpers.
#include <iosfwd>
#include <span>
#include <string>

#include "kord/tables.hpp"

namespace kord {

// Version text (16 characters).
std::string milestone();
// Fills the first four constants of clibrary.
void set_constant(Clibrary& cl);
// Help text of the program.
void help_info(std::ostream& os, std::string_view version);
// Usage text, printed when kord is run without an argument.
void usage_info(std::ostream& os, std::string_view version);

// The whole run: command line, drive file, lists, solution passes. Returns
// through klib::Stop (normal stop or a stop with a message).
[[noreturn]] void run_kord(std::span<char* const> argv);

}  // namespace kord
