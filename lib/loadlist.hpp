#pragma once
// Load list files: a count, then one load series file name per line.
#include <array>
#include <istream>
#include <span>
#include <string>
#include <string_view>

#include "lib/record.hpp"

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

namespace klib {

// One record of a load series file (after its header line), free format:
// year, month, day, hour, modified Julian date, the up, north and east
// displacements, and `nmore` (0 to 2) further values.
struct LoadRecord {
  std::array<int, 4> date{};  // year, month, day, hour
  double mjd = 0.0;
  double up = 0.0, north = 0.0, east = 0.0;
  std::array<double, 2> more{};
};

// Reads the next record from rr; a record may go on over following lines.
ReadResult read_load_record(RecordReader& rr, LoadRecord& rec, int nmore);

}  // namespace klib
