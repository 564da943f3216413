#pragma once
// The gd file: one value a line, the lines of a station together.
//
// A line in its fixed layout (1X,A4,8X,I2,A3,I2,2X,F15.9,6X,F9.4): station
// code (columns 2-5), component (8-11: "RAD" height in m, "RADV" height rate,
// "LAT" and "LON" latitude and east longitude in decimal degrees, "LATV" and
// "LONV" north and east rates, rates in mm/yr), the date as two-digit year,
// three-letter month and day (14-20), the value (23-37) and its sigma (44-52).
//
// Two ways of reading a line, both here:
//  - by columns: the code and component from their columns; a line with a
//    blank component is no component line. Only the lines the position needs
//    are read further: "RAD..." lines as (22X,F15.4,6X,F9.4) (value and sigma),
//    "LAT" and "LON" lines in the whole layout; a line of these that does not
//    read, or that holds a digit, a sign, a point or a letter in a column the
//    layout keeps blank beside a number (13, 21, 22, 38, 43: a number one
//    column off; other characters pass), stops the run with the file, the
//    line and the columns. Lines of any other component
//    (rates, unknown words) are taken as they are, unread: they only group.
//  - by words: word 1 (its first 4 characters) the code, word 2 (first 4) the
//    component, word 3 the date (I2,A3,I2), word 4 the value, word 6 the
//    sigma. A line of 20 characters or fewer, without word 2, with word 1
//    starting "*", or whose numbers or (except on "RAD..." lines) date do not
//    read is no component line.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

struct GdLine {
  std::string code;  // station code: 4 characters by columns, up to 4 by words
  std::string comp;  // component without trailing blanks: "LAT", "RADV" ...
  int year = 0;      // two digits, as written
  std::string month;
  int day = 0;
  double value = 0.0, sigma = 0.0;
  bool read = false;  // false: a line by columns whose component is not read
};

// The line read by words; false when it is no component line.
bool read_gd_words(std::string_view line, GdLine& g);
// The same for a line of a file: a line of a component that the position or
// the rates take ("RAD", "RADV", "LAT", "LATV", "LON", "LONV") whose value,
// sigma or (but on "RAD..." lines) date does not read is no line to pass
// over (a value run together with the word beside it, a "RAD" line without
// its date): it stops the run naming the file, the line and the word, and so
// does such a line of more than its six words (code, component, date, value,
// "+-", sigma: a number split by a blank; form_words, lib/listwords.hpp). So
// does a component word that begins with one of these followed by a digit, a
// sign or a point ("RAD95JAN01", "LATV12.5"); other components are no concern
// of the reader, except a date (95JAN01) followed by a number, the line of a
// value whose component is left out, which stops the run too. The rules of lines read by words hold for a line of more
// than 20 characters that is no "*" comment (lib/listwords.hpp): after the
// first word, a word beginning with "#" or "!" begins a comment, and one
// where the component stands stops the run (word 2 is missing); a tab among
// the words before the comment stops it too. A line whose first word begins
// with "#" or "!" is a comment, unless its third word is a used component:
// a component line after a comment word, which stops the run (a gd file's
// comments begin with "*").
bool read_gd_words(std::string_view line, GdLine& g, std::string_view file, long line_no);
// The line read by columns; false when its component is blank. Stops the run
// (input_error through rr's file and line) on a "RAD", "LAT" or "LON" line
// that does not read.
bool read_gd_columns(const RecordReader& rr, std::string_view line, GdLine& g);
// The ranges of a line's value and sigma (lib/ranges.hpp): "LAT" a latitude,
// "LON" a longitude, rates ("...V") velocities, other components
// coordinates. A value beyond them stops the run naming the file, the line
// and the value. read_gd_columns checks the lines it reads.
void check_gd_line(const GdLine& g, std::string_view file, long line);

// The decimal year at 0 h of a line's date: years below 51 are 20yy, others
// 19yy; a month other than "JAN" to "NOV" is December; a day below 1 is 1.
double gd_epoch(const GdLine& g);

// A station: its code and its component lines in file order.
struct GdStation {
  std::string code;
  std::vector<GdLine> lines;
};

// Reads a gd file by columns, station by station: a station ends where the
// code of a component line changes, and at the end of the file; `take` gets
// each. More than `max_lines` lines stop the run (table_full with `table`).
void read_gd(RecordReader& rr, long max_lines, std::string_view table,
             const std::function<void(const GdStation&)>& take);

// A station's position from its last "LAT", "LON" and "RAD..." lines (not
// "RADV"), 0 where a line is missing: latitude and longitude in degrees, a
// negative longitude plus 360, height in metres.
struct GdPosition {
  double lat = 0.0, lon = 0.0, height = 0.0;
};
GdPosition gd_position(const GdStation& s);

}  // namespace klib
