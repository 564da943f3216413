#pragma once
// Pieces shared by dovrel's readers.
#include <array>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"
#include "nettools/dovrel/dovrel.hpp"

namespace dovrel {

inline constexpr double span_start = 1900.0;
inline constexpr double span_end = 2500.0;

// One output record. The full name stands from column `full_name_column` on
// (12 for the usual 8-character full name, 11 for a 10-character one).
struct Station {
  std::string name;
  std::string full_name;
  int full_name_column = 12;
  klib::NetAngle lat, lon;
  double height = 0.0;
  std::array<double, 3> vel{};  // east, north, up (m/yr)
  double epoch = 0.0;
  double t1 = span_start, t2 = span_end;
  long line = 0;  // the (first) line of the input it is read from; 0: the line read last
};
void write_station(std::ostream& out, const Station& s);
// write_station for every reader: a site written before with a span that
// meets this one's (a station line given twice), and a name that differs
// from one met before in the case of its letters alone, are named on
// standard output first (Netf::note_record), naming rr's file and the line.
void write_record(std::ostream& out, const Station& s, Netf& netf, const klib::RecordReader& rr);
// write_record for a reader that collects its names: room in the list is
// checked first, the name entered after the write.
void write_entered(std::ostream& out, const Station& s, Netf& netf, const klib::RecordReader& rr);

// Geodetic latitude, longitude (radians) and height of X, Y, Z on the datum,
// and the sum of the prime-vertical radius and the height.
struct Geodetic {
  double lat = 0.0, lon = 0.0, h = 0.0, rnh = 0.0;
};
Geodetic to_geodetic(const Frm& frm, double x, double y, double z);
// Station from a Cartesian position and velocity: latitude rule, west
// longitude, velocity rotated to east, north, up.
void set_from_cartesian(Station& s, const Frm& frm, const std::array<double, 3>& xyz,
                        const std::array<double, 3>& vxyz);
// Positions closer to the geocentre than sqrt(1e13) m are no stations.
inline bool radius_ok(const std::array<double, 3>& x) {
  return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] >= 1e13;
}

// s padded with `fill` (or cut) to n characters.
std::string pad_with(std::string_view s, std::size_t n, char fill);
// The 4-character code followed by "_GPS".
std::string code_gps(std::string_view code);
// The n-th blank-separated word of a text ("" when there is none).
using klib::word;

// A station line of a style read by words (globk, stainfo, sta_pos, sopac_v,
// syn_vol) that does not read is passed over, as it always was, with a
// warning line where it is a station line gone bad (lib/listwords.hpp).
using klib::unread_word_line;
using klib::WordLine;

// ------------------------------------------------------------ the line rules of every style

// A line of a style read by words (stainfo, sta_pos, sopac_v, syn_vol)
// whose first word begins with "#" or "!" is a comment: it is passed over
// without a word, as a line beginning with "*" is.
bool comment_line(std::string_view line);
// A station line of a style read by words that does not read, where the
// word that stands where its first number does begins with "#" or "!": its
// values are commented out, and it is passed over with a warning naming the
// file and the line (true), where it passed as a heading; false otherwise.
bool values_commented_out(const klib::RecordReader& rr, std::string_view first_number, std::string_view what);

// A byte outside printable ASCII (a non-breaking space or a byte-order mark
// pasted for a blank, a control character other than the tab, which the
// readers name on their own) in columns [first, last] (from 1) of a line of
// rr, text that the reader takes as a name or a number: it stops the run
// naming the file, the line and the column:
//   " error reading <file> at line <n>: <what>: column <c> holds the byte
//     0xC2, outside printable ASCII: a name or a number holds none (a
//     non-breaking space is no blank): '<words about it>'"
// Free text (a full name, a comment) is not looked at: the callers give the
// columns of what they read. last 0: to the end of the line.
void printable_only(const klib::RecordReader& rr, std::string_view line, std::string_view what,
                    std::size_t first = 1, std::size_t last = 0);

// The columns (from 1) of each value a read of `items` through a one-record
// layout fills, and whether the value is a number.
struct FieldColumns {
  std::size_t first = 0, last = 0;
  bool number = false;
};
std::vector<FieldColumns> layout_fields(const klib::Layout& layout, std::span<const klib::In> items);

// A station line of a style read by its columns (usgs, bbook, lfile,
// bernese): read through `layout` (read_rec_uncut: a cut field stops).
// Besides:
//  - a byte outside printable ASCII up to the last field's column, but in
//    the fields of `free_text` (the indices of the values, from 0, that are
//    free text: a full name), stops the run (printable_only);
//  - a tab before or among the fields read stops the run (a line that does
//    not read for its tab included): it moves every column after it;
//  - a line that does not read and holds a word beginning with "#" or "!"
//    among the columns read stops the run naming its column: a line read by
//    its columns holds no comment, and the word moved every column after it;
//  - a number field that is blank, or that the line ends before, is a value
//    left out, not a zero: the run stops naming its columns, except for the
//    values of `unused` (read and not used); so does a blank name field, the
//    values of `names`;
//  - a text field of `left` (a name or a code of a built-in layout, written
//    from its field's first column) that is not blank and begins with a
//    blank, or whose column before it, one the layout skips, is not blank,
//    has slipped one column off its field (a word moved, a blank put in or
//    left out before it): the run stops naming its columns, where the name
//    was read cut or with a blank for a letter.
// Any other line that does not read gives its failure back: the caller
// names it and passes it over.
klib::ReadResult read_station_columns(const klib::RecordReader& rr, std::string_view line,
                                      const klib::Layout& layout, std::span<const klib::In> items,
                                      std::string_view what, std::initializer_list<std::size_t> free_text = {},
                                      std::initializer_list<std::size_t> unused = {},
                                      std::initializer_list<std::size_t> names = {},
                                      std::initializer_list<std::size_t> left = {});

// A hemisphere letter read from column `column` of a line of rr: `positive`
// or `negative` ("N" or "S", "E" or "W"); any other character there (a
// lower-case letter, a blank: the letter left out or one column off) would
// count as the positive side and flip a hemisphere without a word: the run
// stops naming the file, the line and the column.
void hemisphere_letter(const klib::RecordReader& rr, char letter, char positive, char negative, std::size_t column);

// A line read by its columns that holds characters after column `width`,
// where the reading ends (the layout of the style reads no further): the
// run stops naming the file, the line and the column, where it would
// otherwise cut the line without a word.
void within_width(const klib::RecordReader& rr, std::string_view line, std::size_t width, std::string_view what);

}  // namespace dovrel
