#pragma once
// The net file: apriori station records in three versions (V1, V2, V3) told
// apart by the digit in column 13 of a header line holding "Format".
//
// Lines are read 128 characters wide. Record lines have a blank in column 1
// and at least two characters before their trailing blanks; any other line is
// a header or comment (writers begin them with "*"). Record layouts:
//   V1 (1X,A8,1X,A12,1X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)
//   V2 (1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)
//   V3 (1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)
// name, full name, latitude letter, degrees, minutes, seconds, longitude
// letter, degrees, minutes, seconds, height (m), velocity east, north, up
// (m/yr), epoch (decimal year), then three sigmas north, east, up (V1, V2) or
// the span t1, t2 in which the record holds (V3). "S" and "W" make an angle
// negative, any other letter leaves it positive.
//
// Readers that work in Cartesian coordinates read every record line, whatever
// the version, in the decimal Cartesian layout
//   (1X,A8,5X,2F14.8,F13.4,3F9.5,F9.3,3F8.4)
// name, X, Y, Z (m), velocity X, Y, Z (m/yr), epoch and three sigmas.
//
// A record line is read only up to its last non-blank character: fields left
// out at its end read as 0. A field that does not read as a number makes the
// record unreadable: the readers stop on it, naming the file and the line,
// or (those that go on past such records by design) pass it over with a
// warning line that names them (Unread).
#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

class RunFileSet;

inline constexpr std::size_t net_line_width = 128;

struct NetRecord {
  std::string name;         // 8 characters
  std::string full_name;    // as read (12 characters in V1, 10 in V2 and V3)
  char ns = ' ', ew = ' ';  // hemisphere letters
  int lat_d = 0, lat_m = 0, lon_d = 0, lon_m = 0;
  double lat_s = 0.0, lon_s = 0.0;
  double height = 0.0;
  std::array<double, 3> vel{};    // east, north, up (m/yr)
  double epoch = 0.0;
  std::array<double, 3> extra{};  // V1, V2: sigmas; V3: t1, t2 (and 0)
  bool located = false;           // the line reaches the longitude's field
};

// Which "Format" line of the scanned lines sets the version.
enum class FormatLine { first, last };

struct NetVersion {
  int version = 1;  // the reader's default when no line holds "Format"; 0 for a blank digit
  long line = 0;    // line (from 1) that set it; 0 when none did
};

// The version rule, the one every reader of net files follows:
//  - a "Format" line is a line (its first 128 characters) that holds the
//    text "Format" anywhere, case as written; a byte-order mark before the
//    first line is no part of it;
//  - its version is the digit in column 13; a blank there gives 0, read as
//    V1; any other character stops the run naming the file and the line;
//  - a reader looks at the first lines of the file, as many as it scans
//    (10, 12 or 20 by program), where writers put the line; of several such
//    lines the last counts (FormatLine::last) or, for the readers that stop
//    at the first, the first;
//  - a file with no "Format" line among them is of the reader's default
//    version.
// net_format_line applies the rule to one line: true for a "Format" line,
// with its version in `version`; `line_no` (from 1) names the line.
bool net_format_line(std::string_view line, const std::string& net_name, long line_no, int& version);

// Version from the first lines of a net file by the rule above.
NetVersion net_version(const std::vector<std::string>& first_lines, const std::string& net_name,
                       FormatLine which, int default_version = 1);

// Reads the first `nlines` lines of the file (fewer when it ends sooner: its
// records are still read afterwards), takes the version from them as
// net_version does, and rewinds the reader for the records.
NetVersion scan_net_version(RecordReader& rr, int nlines, FormatLine which,
                            int default_version = 1);

// True for a record line: blank column 1 and at least two characters. A
// tab in column 1 stands for blanks that move the record: such a line is a
// record too, and reading it stops on the tab (a tab stops also a reader
// that passes over records that do not read: ReadResult::cut).
bool is_net_record_line(std::string_view line);

// True where the name read by its columns is not the record's: a tab
// stands in columns 1-9, before or among the characters of the name, or
// the name begins after a blank column 2 (written a column late, its last
// character in column 10). A reader that reads only the records of the
// names it looks for reads such a record all the same, so that the run
// stops on it (read_net_record: the name of a record of a file begins in
// column 2, or the run stops naming the file, the line and the column
// where it begins).
bool net_name_off(std::string_view line);

// A line whose column 1 is not blank is a header or comment line, never a
// record. One that reads as a record of `version` with its first eight
// characters taken a column later (a record whose name was written a
// column early, "EFGH_GPS  Efgh ...", column 9 blank) is named by a warning
// line for a reader to write:
//   " warning reading <file> at line <n>: a line whose column 1 is not blank
//     is a comment, but it reads as a record with its site name one column
//     early: '<line>'; the line is passed over"
// So is a line whose column 1 holds a byte outside printable ASCII (a
// non-breaking space pasted for the blank before the name) and that reads
// as a record with those bytes taken for that blank:
//   " warning reading <file> at line <n>: a line whose column 1 is not blank
//     is a comment, but a byte outside printable ASCII (0xC2) stands in
//     column 1 and the line reads as a record after it (a non-breaking space
//     is no blank): '<record>'; the line is passed over"
// The text is empty for any other line.
std::string net_record_early_warning(std::string_view line, int version, std::string_view file, long line_no);

// Column 10 of a record stands between the site name (columns 2-9) and the
// full name, and every layout passes it over: a character there is the full
// name's first one written a column early ("AAAA_GPSAaaa"), read without it,
// or the name's last one a column late, cut off it. For the readers that
// write the full name, a warning line names it:
//   " warning reading <file> at line <n>: a character stands in column 10,
//     which the layout keeps blank between the site name and the full name:
//     the full name is read from column 11: '<columns 2-20>'"
// The text is empty for a record whose column 10 is blank.
std::string net_column_10_warning(std::string_view line, std::string_view file, long line_no);

// The site name of a record line as every layout reads it: columns 2 to 9,
// blank-padded to 8 characters. For the readers that read only the records
// of the sites they look for.
std::string net_record_name(std::string_view line);

// Decodes a record line (cut to its last non-blank character) with the layout
// of `version` (0 and 1: V1; 2: V2; 3: V3). False when a field cannot be read
// or the version has no layout. The columns the layout skips are passed over
// (a record that stands in no file, such as one a test has just written).
bool read_net_record(std::string_view line, int version, NetRecord& r);
// What a reader does with a record line of a file that does not read (a
// number one column off, glued onto the one beside it: "0.0123-0.0045").
// Such a record is never passed over unnamed: the run stops naming the file,
// the line and why, or, for a reader that goes on past such records by
// design, a warning line names them:
//   " warning reading <file> at line <n>: <reason>: '<field>'; the record is passed over"
enum class Unread { stop, warn };

// The same for a record of `file`, line `line_no` (from 1), as every program
// reads its net file: the columns skipped beside the degrees, the minutes
// and the seconds (and before X in the Cartesian layout) are blank, so a
// number that begins in one and runs on into its field, or runs on from its
// field into one (or past the layout's last column), has been cut, and a
// digit, a sign, a point or a letter there (the longitude's letter one
// column early, which its own field would read as blank) stands off its
// field (other characters pass, SkippedColumns): the run stops naming
// the file, the line and the column (as a V2 or V3 record read by the V1
// layout, in a file without its "Format" line, mostly does). Any other
// record that does not read stops the run as well (Unread::stop), or gets
// the warning line on standard output and gives false (Unread::warn).
bool read_net_record(std::string_view line, int version, NetRecord& r, std::string_view file, long line_no,
                     Unread unread);
// The same read with its failure handed back (its field and the reason),
// for a reader that decides itself (one that tries a second layout).
ReadResult read_net_record_result(std::string_view line, int version, NetRecord& r, std::string_view file,
                                  long line_no);
// The position of a record in the V2/V3 columns only (its name, full name,
// latitude, longitude and height), for a reader that takes nothing after the
// height: read as above, and column 69, after the height, is blank too, so a
// height one column late stops the run naming the file, the line and the
// column. What follows that column is not looked at.
ReadResult read_net_position_result(std::string_view line, NetRecord& r, std::string_view file, long line_no);
// Stops the run on a record that did not read (`failed`), or writes the
// warning line on `log` (Unread::warn).
void unread_net_record(const ReadResult& failed, std::string_view file, long line_no, Unread unread,
                       std::ostream& log);
// The warning line of unread_net_record, without its line end.
std::string unread_net_record_warning(const ReadResult& failed, std::string_view file, long line_no);

// A record line in the decimal Cartesian layout.
struct NetCartesian {
  std::string name;            // 8 characters
  std::array<double, 3> xyz{};  // m
  std::array<double, 3> vel{};  // m/yr
  double epoch = 0.0;
  std::array<double, 3> sigma{};
  bool located = false;  // the line reaches the Z field
};
// The forms of read_net_record.
bool read_net_cartesian(std::string_view line, NetCartesian& r);
bool read_net_cartesian(std::string_view line, NetCartesian& r, std::string_view file, long line_no, Unread unread);
ReadResult read_net_cartesian_result(std::string_view line, NetCartesian& r, std::string_view file, long line_no);

// The ranges of a record's values (checked_value in lib/ranges.hpp): the
// minutes and seconds of latitude and longitude (0 to 60), the latitude (at
// most 90 degrees) and longitude (at most 360 degrees), height and X, Y, Z as
// coordinates, velocities, and the sigmas (V1, V2 and Cartesian records). A
// value beyond them stops the run naming the file, the line and the value; so
// does a record that ends before its longitude (or Z): it holds a name but no
// location. Epochs are not checked: one outside 1000 to 3000 counts as
// absent.
void check_net_record(const NetRecord& r, int version, std::string_view file, long line);
void check_net_cartesian(const NetCartesian& r, std::string_view file, long line);

// The epoch of a record: outside 1000 to 3000 it counts as absent and the
// reader's own reference epoch takes its place.
double net_epoch(double epoch, double reference);
// The same for the record of `file`, line `line_no`: an epoch outside 1000
// to 3000 other than 0 (which writers put for none) is no year a writer
// means (a velocity's last digit glued onto it: "-0.00312000.000" reads
// -0.003 and 12000), and it gets a warning line on `log`:
//   " warning reading <file> at line <n>: the epoch <e> is outside 1000 to 3000: taken as absent"
double net_epoch(double epoch, double reference, std::string_view file, long line_no, std::ostream& log);
// True for an epoch that counts as absent.
bool net_epoch_absent(double epoch);
// The same warning line for a reader that does something else with such an
// epoch, `done` saying what ("copied as read"):
//   " warning reading <file> at line <n>: the epoch <e> is outside 1000 to 3000: <done>"
// Nothing for an epoch in 1000 to 3000 or 0.
void warn_net_epoch(double epoch, std::string_view file, long line_no, std::string_view done, std::ostream& log);

// Latitude and longitude of a record in degrees (negative for "S" and "W").
double net_latitude(const NetRecord& r);
double net_longitude(const NetRecord& r);
// Longitude of a record in degrees east, 0 to 360: 360 less the longitude of
// a "W" record.
double net_east_longitude(const NetRecord& r);

// An angle as hemisphere letter, whole degrees and whole minutes (both
// truncated) and seconds.
struct NetAngle {
  char letter = ' ';
  int deg = 0;
  int min = 0;
  double sec = 0.0;
};
// Degrees to a NetAngle: `positive` for 0 or more, else `negative` with the
// absolute value. Minutes and seconds by deg2sec.
NetAngle net_angle(double degrees, char positive, char negative);
// Sets the letters and numbers of a record from latitude and longitude in
// degrees ("N"/"S", "E"/"W").
void set_net_position(NetRecord& r, double lat_deg, double lon_deg);
void set_net_latitude(NetRecord& r, const NetAngle& a);
void set_net_longitude(NetRecord& r, const NetAngle& a);

// Writes a V3 record:
//   (1X,A8,A12,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,3F10.4)
// The A12 are columns 10 to 21, which hold the full name from column
// `full_name_column` (11 or 12) on, cut at column 21; t1 and t2 are
// r.extra[0] and r.extra[1]; the third trailing field stays empty.
// Both writers round the seconds to their field and carry a rounded 60 into
// the minutes and degrees (59.9999996 s prints as 0.000000 of the next
// minute, never as 60.000000).
void write_net_v3(std::ostream& os, const NetRecord& r, int full_name_column = 12);

// A header line after which the net-file tools put their own line: the text
// from column 3 on begins with "histo" or "Transf".
bool net_history_line(std::string_view line);

// Writes a record in the layout of `version` (0 and 1: V1, 2: V2, 3: V3),
// the full name padded or cut to the field of the version (12 characters in
// V1, 10 in V2 and V3). V1 and V2 write the three r.extra as sigmas, V3 the
// first two as t1 and t2.
void write_net_record(std::ostream& os, const NetRecord& r, int version);

// True when the fields after the epoch mean the same in both versions: the
// sigmas of V1 and V2, or t1 and t2 of V3.
bool net_same_extra(int version_a, int version_b);

// The files of a run that reads an input and a modification net file and
// writes a new one, opened in this order: the input, the output (it may be
// neither input, `program` names the run in that message), the modification
// file. The output is opened through `files` under its temporary name: the
// run puts it in place with files.commit() when complete, and a run that
// stops before leaves no output. A file that cannot be opened stops the run
// with " Can not open the file : <name>" followed by `failure_tail`.
void open_net_files(std::string_view program, const std::string& in_name, const std::string& out_name,
                    const std::string& mod_name, std::string_view failure_tail, RunFileSet& files,
                    std::ifstream& in, std::ofstream& out, std::ifstream& mod);

// All lines of a net file, refusing more than `capacity` (`table` names the
// table in the message).
std::vector<std::string> read_net_lines(std::istream& is, const std::string& name, long capacity,
                                        const std::string& table);

// The format version of a net file held as lines: its first `scan` lines are
// searched (the last "Format" line counts), `fallback` when there is none.
int net_version_of(const std::vector<std::string>& lines, const std::string& name, int scan, int fallback);

}  // namespace klib
