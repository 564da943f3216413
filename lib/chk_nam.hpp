#pragma once
// Duplicated site names in a list of names.
#include <iosfwd>
#include <span>
#include <string>

namespace klib {

// Compares every pair i < j of the names (8 characters each) and returns the
// number of equal pairs. For each such pair one free-format line goes to os:
//   " --- site name : <name> (id = i )  is duplicated with site ( j )"
// (i and j counted from 1). The list is not changed.
int chk_nam(std::span<const std::string> names, std::ostream& os);

// chk_nam over the names and, when pairs repeat, the warning that asks the
// user to rename them by hand: a rule, "<count> site names are ununique",
// " Please change these site names manually." and the rule again. Returns the
// count.
int check_unique_names(std::span<const std::string> names, std::ostream& os);

}  // namespace klib
