#pragma once
// SINEX files (Solution Independent Exchange Format): the epoch form shared by
// the suite's writers and readers, and the file layer its readers share.
//
// Epochs: two-digit year, day of year counted from 001, second of day
// ("YY:DDD:SSSSS"). A two-digit year of 76 and more is 1976 onwards, 75 and
// less 2000 onwards. A decimal year is
//   year + (day of year - 1 + second of day / 86400) / D,
// D = 366 when the year is divisible by 4, else 365; the writers form the
// epoch fields with the inverse of this rule, so that what one program
// writes another reads back as the same decimal year.
//
// File layer: the header line "%=SNX v.vv ..." gives the version (columns
// 7-10); a block runs from its "+NAME" line to its "-NAME" line; inside it a
// data line has a blank in column 1 and something after it (other lines are
// comments). SOLUTION/ESTIMATE and SOLUTION/APRIORI lines and the matrix lines
// have a layout for versions from 1.00 on and a narrower one for the older
// versions. A matrix header line names the block, the triangle ("L" lower,
// "U" upper) and the matrix type: "+SOLUTION/MATRIX_ESTIMATE L COVA" (the
// letter in column 27), "+SOLUTION/MATRIX_APRIORI L COVA" (column 26).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

// ---------------------------------------------------------------- epochs

struct SinexTime {
  int yy = 0;   // year modulo 100
  int doy = 0;  // day of year, from 1
  int sod = 0;  // second of day
};

// Days of the year in the SINEX epoch rule: 366 when divisible by 4.
int sinex_days_in_year(int year);
// Four-digit year of a two-digit SINEX year: 76 to 1599 gain 1900, 75 and
// less gain 2000; larger values stay.
int sinex_full_year(int yy);
// Two-digit year of a year: above 1000 it loses 1900, then above 100 another 100.
int sinex_short_year(int year);
// Decimal year of a SINEX epoch (two- or four-digit year).
double sinex_decimal_year(int year, int doy, int sod);
// SINEX epoch of a decimal year (day and second truncated).
SinexTime sinex_time(double year);
// "YY:DDD:SSSSS"
std::string format_sinex_time(const SinexTime& t);

// ---------------------------------------------------------------- names

// Site name of the n-th station solution (from 1) of a 4-character site
// code, a solution being one (site code, point code, solution number) of a
// file's SOLUTION/ESTIMATE counted in the order of its first position line:
// code + "_GPS" for the first, then "_GP2" .. "_GP9", "_G10" .. "_G99",
// "_100" .. "_999". More than 999 stops the run.
std::string sinex_site_name(const std::string& code, int n);

// Solution number a site name carries in its suffix, the inverse of
// sinex_site_name: "_GPS" 1, "_GP2" .. "_GP9", "_G10" .. "_G99",
// "_100" .. "_999"; 0 for any other name.
int sinex_site_number(std::string_view name);

// SINEX point codes of site names, for a writer: names sharing their site
// code (the first 4 characters, blank-padded) are told apart by the point
// code. The names of one code are ordered by the number of their suffix
// (sinex_site_number), names without one after them by name, and lettered
// " A", " B", ... " Z" in that order, so that the letters do not depend on
// the order the writer holds its sites in; a name given again keeps its
// letter. A 27th name of one code stops the run (the message begins with
// `program`); a writer calls this with the names it may write before it
// writes anything.
std::map<std::string, std::string> sinex_point_codes(std::span<const std::string> names, std::string_view program);

// The comment line a writer of the suite puts in SITE/ID, after its column
// line, to say that every station description of the block begins with the
// site's full 8-character name (columns 22-29 of the line).
inline constexpr std::string_view sinex_name_note = "* Site names: the first 8 characters of each description";

// A 22-character station description of SITE/ID: the site name on 8
// characters, then a blank and `text` on up to 13 characters.
std::string sinex_site_description(std::string_view name, std::string_view text = {});

// A station solution of a file: site code, point code and solution number.
struct SinexKey {
  std::string code, pt;
  int soln = 0;
  auto operator<=>(const SinexKey&) const = default;
};

// "CODE point A solution 1"
std::string sinex_key_text(const SinexKey& k);

// Whether the first 8 characters of a station description are a site name
// beginning with `code`: not blank, no blank between characters, no control
// character (a tab, a NUL ...) among the 8, the name blank-padded to 4
// characters beginning with the code.
bool sinex_description_name(std::string_view description, std::string_view code);

// Whether a writer may put sinex_name_note in SITE/ID for these names: each
// written as its description's first 8 characters is a name of its code
// (sinex_description_name), and no two alike.
bool sinex_note_holds(std::span<const std::string> names);

// The order a writer gives its sites: the order of `names` kept, except that
// the places held by the names of one site code (the first 4 characters) are
// taken by those names in the order of their point codes (sinex_point_codes:
// _GPS, _GP2 .. _GP9, _G10 ...), so that a reader naming a file's station
// solutions by their order (sinex_site_name) gives the writer's names
// wherever they leave no gap. Returns the indices into `names` in writing order.
std::vector<std::size_t> sinex_letter_order(std::span<const std::string> names);

// Site names of a file's station solutions, `keys` being the station
// solutions the reader keeps, in the order of their first position line of
// SOLUTION/ESTIMATE, and `key_lines` the file's line (from 0) of each first
// position line. Both SINEX readers name sites by this rule:
// - when SITE/ID holds sinex_name_note, by description: the note is the
//   writer's promise that every description begins with the site's name, so
//   each key must have its own SITE/ID line (one line of its code and point,
//   no other key of that point), every description's first 8 characters must
//   be a name beginning with its code (sinex_description_name) and no name
//   may stand twice; where the promise does not hold the run stops, naming
//   the file, the line and what fails, and saying that without the note
//   line the sites are named by their order;
// - else by order: the n-th key of a code is sinex_site_name(code, n), as
//   published files have always been named. A key without a SITE/ID line of
//   its code and point is named so too; where the file has a SITE/ID block,
//   `notes` holds a line for each such key, which the reader prints.
struct SinexNaming {
  std::vector<std::string> names;  // by key
  bool described = false;          // the names come from the descriptions
  std::vector<std::string> notes;  // lines to print: keys without a SITE/ID line
};
class SinexFile;
SinexNaming sinex_key_names(const SinexFile& f, std::span<const SinexKey> keys, std::span<const std::size_t> key_lines);

// ---------------------------------------------------------------- writers

// When a file is written and by whom (header line and FILE/REFERENCE).
struct SinexStamp {
  SinexTime created;
  std::string user;
};
// The clock's time and the operator's name.
SinexStamp sinex_stamp_now();

// One written SOLUTION/ESTIMATE or SOLUTION/APRIORI line:
//   "(1X,I5,1X,A6,1X,A4,1X,A2,1X,A4,1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A4,A2,1X,1P,E21.14,1X,1P,E11.5)"
// index, parameter type (6), site code (4), point code (2), solution (4),
// reference epoch, unit (4), constraint code (2), value, sigma.
struct SinexEstimateRow {
  int index = 0;
  std::string type, code, pt = " A", soln = "   1";
  SinexTime epoch;
  std::string unit, constraint;
  double value = 0.0, sigma = 0.0;
};
void write_sinex_estimate(std::ostream& os, const SinexEstimateRow& r);

// The lines of one row of a lower-triangle matrix block, three values a line:
//   "(1X,I5,1X,I5,3(1X,1P,E21.13))" row, first column of the line, values.
// values(j) is column first_col + j.
void write_sinex_matrix_row(std::ostream& os, int row, int first_col, std::span<const double> values);

// ---------------------------------------------------------------- file layer

// Version from a header line "%=SNX v.vv": columns 7-10 read "(6x,f4.2)";
// false when they do not read as a number.
bool sinex_header_version(std::string_view line, double& version);
// Version of a file: the first of its first three lines that begins with "%"
// and holds a version in columns 7-10; `fallback` when none does.
double sinex_version(const std::vector<std::string>& lines, double fallback = 2.00);
// Data line of a block: blank column 1 and at least one non-blank character.
// A line that a tab begins is one too: the tab moves its columns, and the
// read stops on it naming the file, the line and the column.
bool sinex_data_line(std::string_view line);
// Column 1 of a line of a block: a line that begins with a tab, a digit, a
// letter or any character other than the blank of a data line, the "*" of a
// comment and the first characters of the block lines ("+", "-", "%") is
// neither a data line nor a comment (after a tab every field stands off its
// columns). The read fails for it (the field: the line), to stop the run
// naming the line: a reader that passed it over would name, if anything, a
// later line.
ReadResult sinex_line_start(std::string_view line);
// sinex_line_start for every line of a file, in and out of its blocks: a
// line that a tab, a comment word ("#x +SOLUTION/ESTIMATE") or any other
// character begins would hide a block's header or end line, or a data line,
// and the blocks would be read without it. Returns the first such line (from
// 0) with `r` failed for the caller's stop; -1 when every line begins well.
long sinex_bad_line_start(const std::vector<std::string>& lines, ReadResult& r);
// sinex_data_line for line `line_no` (from 1) of `file`, a line of a block:
// a line that sinex_line_start fails stops the run (input_error).
bool sinex_data_line(std::string_view line, std::string_view file, long line_no);
// Triangle letter of a matrix header line: the word after the block name
// ('U' upper, anything else lower; blank when the header has none).
char sinex_triangle(std::string_view header);
// Matrix type, the word after the triangle letter ("COVA", "CORR", "INFO");
// empty when the header names none.
std::string sinex_matrix_kind(std::string_view header);

// One line of SOLUTION/ESTIMATE or SOLUTION/APRIORI.
struct SinexEstimate {
  int index = 0;     // the parameter's index (0 when the field is blank)
  std::string type;  // the first four characters of the parameter type
  std::string code;  // site code, four characters
  std::string pt;    // point code, two characters
  int soln = 0;      // solution number (0 when the field is not a number)
  int yy = 0, doy = 0, sod = 0;
  double value = 0.0;
  double sigma = 0.0;
};
// Reads an estimate line with the layout of the version:
//   1.00 on: "(1X,I5,1X,A4,3X,A4,1X,A2,3X,A3,I2,':',I3,':',I5,7X,E22.14,1X,E12.6)"
//   before:  "(1X,I5,1X,A4,1X,A4,1X,A2,3X,A3,I2,':',I3,':',I5,7X,E21.14,1X,E14.8)"
// (index, type, site code, point code, solution, epoch, value, sigma). The
// column after each number is blank (SkippedColumns::blank_after_numbers;
// the column before the value holds the constraint code): a value that runs
// on past its field into the blank before the sigma (column 69, before 1.00
// column 66) has been cut and does not read, nor does a number that runs on
// into the epoch's ":" or the blank after the INDEX or the epoch. A value or
// sigma field that is blank, or that the line ends inside, does not read.
ReadResult read_sinex_estimate(std::string_view line, double version, SinexEstimate& e);
// The fields alone, through the same layouts, for a reader that takes only
// the value: a blank or cut-short value field does not read, a blank or
// cut-short sigma field is not looked at.
ReadResult read_sinex_estimate_fields(std::string_view line, double version, SinexEstimate& e);

// One line of a matrix block: row, first column and up to three values.
// A value field that is blank, or that the line ends before, gives no
// element (`given` false, the value 0), never a zero element; where such a
// field may stand is sinex_matrix_place's to check.
struct SinexMatrixLine {
  int row = 0;
  int col = 0;
  std::array<double, 3> v{};
  std::array<bool, 3> given{};
};
// Reads row and column with "(2i6)", then the values with
// "(2(1X,I5),3E22.14)" (1.00 on) or "(2(1X,I5),3E21.13)". A value field cut
// short (the line ends inside it after something that is not blank) does
// not read.
ReadResult read_sinex_matrix_line(std::string_view line, double version, SinexMatrixLine& m);

class SinexFile;
// Checks matrix line `at` (from 0) of `f`, read as `m`, against the place its
// row and first column give it: `count` elements, min(3, row - column + 1)
// in the lower triangle, min(3, N - column + 1) in the upper (N the highest
// INDEX). A line may hold fewer values where its row ends there (the
// elements after them are not given), and a blank field before its values
// is no element (a line may give one element in the field of its column).
// The read fails (ReadResult: the field and the reason for the caller's
// message) where
// - a blank value field stands between two values (a value left out in the
//   middle of the line);
// - a value stands past the `count` fields of its place (past the diagonal
//   of the lower triangle, or past INDEX N): it belongs to no element;
// - the line's values end before the `count` fields of its place and the
//   next data line of the block (before line `close`) goes on with the same
//   row past them: the element between them has been left out (a line that
//   lost a value, its values moved up a field).
ReadResult sinex_matrix_place(const SinexFile& f, std::size_t at, std::size_t close, double version,
                              const SinexMatrixLine& m, int count);

// The lines of a SINEX file, with block search by line limits.
class SinexFile {
 public:
  // Reads the whole file; false when it cannot be opened.
  bool load(const std::string& path);
  explicit SinexFile(std::string name = {}) : name_(std::move(name)) {}
  SinexFile(std::string name, std::vector<std::string> lines)
      : name_(std::move(name)), lines_(std::move(lines)) {}

  const std::string& name() const { return name_; }
  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  const std::string& line(std::size_t i) const { return lines_[i]; }  // from 0

  // Index of the first line at or after `from`, within max_lines lines, that
  // begins with `start`; -1 when none.
  long find(std::size_t from, std::string_view start, long max_lines) const;

 private:
  std::string name_;
  std::vector<std::string> lines_;
};

// The estimate line of each INDEX of SOLUTION/ESTIMATE: `index` and `at`
// hold the INDEX and the file's line (from 0) of each data line of the
// block. The matrix blocks name their rows and columns by INDEX, so an INDEX
// that stands on two lines stops the run, and, when `gaps` is set, so does
// an INDEX from 1 to the highest that stands on none (naming the INDEX
// missing and the lines around the gap). Returns by INDEX (from 1) the data
// line (from 1) that holds it, 0 for none; an INDEX below 1 is left to the
// caller.
std::vector<int> sinex_index_lines(std::string_view file, std::span<const int> index,
                                   std::span<const std::size_t> at, bool gaps);

// The elements a reader keeps of one matrix block, by its own numbering of
// the kept parameters (1..n): where each came from, so that an element given
// twice with two values and a row the block does not give stop the run.
class SinexMatrixCheck {
 public:
  // `header`: the block's "+SOLUTION/MATRIX_..." line (from 0).
  SinexMatrixCheck(const SinexFile& f, std::size_t header, double version, int n);
  // Element (a, b) of the kept parameters, INDEX (row, col) of the file,
  // given on line `at` (from 0) as `v`. False when the same value stood
  // before (the element is already in); another value given before stops
  // the run naming both lines and both values.
  bool take(int a, int b, int row, int col, double v, std::size_t at);
  // Stops the run unless the block gave the diagonal element of kept
  // parameter a (INDEX `index`): its variance (or standard deviation) and
  // with it the row are missing.
  void require_diagonal(int a, int index) const;

 private:
  const SinexFile& f_;
  std::size_t header_;
  double version_;
  int n_;
  std::vector<std::uint32_t> from_;  // packed (a, b): the line (from 1) that gave the element, 0 none
};

}  // namespace klib
