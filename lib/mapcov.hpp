#pragma once
// The mapping file beyond its velocity rows (lib/mapfile.hpp): the span some
// rows carry after the site name, (1X,2F10.4) t1 and t2 in columns 108-128,
// and the line with "Full" in columns 2-5 that opens the lower-triangle
// covariance block of the velocities, (6(1X,E15.8)), each of its rows
// starting a new line.
#include <string>
#include <string_view>
#include <vector>

#include "lib/mapfile.hpp"

namespace klib {

class RecordReader;

// The velocity fields from column 20 on (east velocity to north-up
// correlation, columns 20-97).
inline constexpr std::string_view map_velocity_fields = "(4F9.3,F8.4,2F9.3,2F8.4)";

// True for a line with a blank column 1 and "Full" in columns 2-5.
bool is_map_full_line(std::string_view line);

// A row and its span; false when a field does not read.
bool read_map_span_row(std::string_view line, MapRow& row, double& t1, double& t2);
// The row and its span as one line (no line end).
std::string format_map_span_row(const MapRow& row, double t1, double t2, std::string_view file = {});

// Reads a lower-triangle covariance block of `rows` rows (row k holds k
// values, six to a line) into packed storage, element (r, c), c <= r, at
// r(r-1)/2 + c counted from 1. Stops naming the file and line on a value
// that does not read or on the end of the file.
void read_map_covariance(RecordReader& rr, long rows, std::vector<double>& packed);

// The "Full" block of a selection of the velocity rows: the reader stands
// after the "Full" line, and keep[r - 1] says whether velocity row r of the
// file (1..keep.size(), matched or not) is kept. The block holds three rows
// (east, north, up) per velocity row, block row k holding k values. The
// values of kept rows whose column also belongs to a kept velocity row are
// appended to `packed` in file order, as they stand (no unit factor): the
// packed covariance of the kept rows, element (i, j), i <= j, at
// i + j(j-1)/2 counted from 1, three rows per kept velocity row. Lines of
// rows not kept are passed over unread. Returns the number of values stored,
// fewer than expected when the file ends inside the block (the caller's
// count check reports it); a value that does not read stops the run naming
// the file and the line.
long read_map_full_block(RecordReader& rr, const std::vector<char>& keep, std::vector<double>& packed);

}  // namespace klib
