#pragma once
// Load list files: a count, then one load series file name per line.
#include <array>
#include <functional>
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
// than its count. A line after the names the count announces (a name added
// without raising the count, or pushed out by a count line written twice)
// is named on standard output (lines_after_count).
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
// ... and gives the rest of the line the record ends on (read_free_records).
ReadResult read_load_record(RecordReader& rr, LoadRecord& rec, int nmore, std::string& rest);

}  // namespace klib

namespace klib {

// The series file of a site in a load list: the first name longer than 5
// characters whose site code (the `code_width` characters after the last "/"
// before the last ".", fnd_sitnam) equals the site name's first `code_width`
// characters; "" when none. Trailing blanks of the name are cut.
std::string find_load_series(std::span<const std::string> names, std::string_view site, int code_width);

// Reads the records of a load series file whose first line the caller has
// read: each record that reads goes to `take`, in file order; a record that
// does not read, or that holds a value more on the line it ends on (a
// number split by a blank), stops the run naming the file and the line.
// Reading ends at the end of the file, after
// `limit` records read or passed over (no limit when negative), or when
// `take` returns false.
void read_load_series(RecordReader& rr, int nmore, long limit, const std::function<bool(const LoadRecord&)>& take);

// The epoch of a load record as a decimal year, by one of the three rules
// the programs date their series with:
enum class LoadEpoch {
  // the date at minute 0 (get_julday mode 3); the month must be 1 to 12;
  // an epoch not above 1900 gets 1900 added (two-digit years)
  calendar,
  // the modified Julian date (jd2yr mode 3 of mjd + 0.5)
  mjd,
  // year + (month - 1) / 12 + (day - 1) / 365.25 + hour * 0.00011407712 with
  // the three factors held in single precision; not above 1900: plus 1900
  single_factors,
};
double load_epoch(const LoadRecord& rec, LoadEpoch rule);

}  // namespace klib
