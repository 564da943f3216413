#pragma once
// Load list files: a count, then one load series file name per line.
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace klib {

// Reads a load list from `is` (`file_name` names it in messages) into names,
// each blank-padded to name_width; count receives the number of names. The
// count is read in free format. A count beyond names.size() stops the run
// (table_full with `table`); so do a name longer than name_width (it would be
// cut to the name of another file), an unreadable count and a list shorter
// than its count.
void read_load_list(std::istream& is, const std::string& file_name, std::string_view table,
                    std::span<std::string> names, int& count, int name_width);

}  // namespace klib
