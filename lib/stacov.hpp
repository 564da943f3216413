#pragma once
// Stacov files: station positions (and velocities) with sigmas and
// correlations. Layout:
//   first line        "(1X,I4,1X,A13,1X,I2.2,A3,I2.2,'.')": the number of
//                     parameter lines, "PARAMETERS ON", the date (two-digit
//                     year, three-letter month in capitals, two-digit day)
//   parameter lines   "(1X,I4,2X,A4,1X,A5,8X,E22.15,2X,'+-',2X,E21.15)":
//                     index, site code, component ("STA X" ... "VEL Z"),
//                     value (metres, metres per year), sigma
//   correlation lines "(1X,I4,2X,I4,2X,E22.15)": two parameter indices, the
//                     larger first, and the correlation coefficient
// Lines are read by blank-separated words (read_stacov_head, read_stacov_param,
// read_stacov_corr) or by columns (the *_cols readers below):
//   first line        n from columns 1-5 (column 6 blank), the date
//                     "(20x,i2,a3,i2)"
//   parameter lines   "(1X,I4,2X,A4,A13,1X,E22.15,6X,E21.15)": the code in
//                     columns 8-11, a 13-character note (columns 12-24) whose
//                     sixth character (column 17) is the component, value and
//                     sigma
//   correlation lines "(1X,I4,2X,I4,2X,E22.15)": the two parameter numbers
//                     and the correlation, each line checked against the
//                     pair due in the order of the file
// Read by words, the correlation lines are placed by their two parameter
// numbers (read_stacov_corr_block): a block may give any of the pairs, in any
// order.
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

class RecordReader;

struct StacovHead {
  int count = 0;       // parameter lines (word 1)
  std::string date;    // word 4, "(i2,a3,i2)" as text
};

struct StacovParam {
  std::string code;    // word 2, the 4-character site code
  std::string kind;    // word 3, "STA" or "VEL"
  char comp = ' ';     // first character of word 4
  double value = 0.0;  // word 5
  double sigma = 0.0;  // word 7
};

struct StacovCorr {
  int p1 = 0, p2 = 0;
  double r = 0.0;
};

// First line: false when word 1 is not an integer. The count is no proof
// that the parameter lines follow: a reader takes them as they come and says
// where a file ends before them (count_not_met, lib/record.hpp).
bool read_stacov_head(std::string_view line, StacovHead& h);
// The same for a reader that names its file: the line holds the count,
// "PARAMETERS", "ON" and the date (a tab among them, or a word more, stops,
// form_words); a count that is not a whole number, or is negative, stops
// the run naming `file` and `line_no`.
void read_stacov_head(std::string_view line, StacovHead& h, std::string_view file, long line_no);
// Date word "(i2,a3,i2)" to year (years up to 50 are 2000 + year, later ones
// 1900 + year), month ("JAN" to "NOV" give 1 to 11, anything else 12) and
// day; false when it does not read.
bool stacov_date(std::string_view word, int& year, int& month, int& day);
// The words of a parameter line, which holds 7 (number, code, kind,
// component, value, "+-", sigma): a line of more holds a number split by a
// blank, one of fewer (cut short, or by a comment word) lacks a value that
// is read, and the run stops naming `file` and `line_no` (form_words,
// lib/listwords.hpp).
int stacov_param_words(std::string_view line, std::string_view file, long line_no);
// A parameter line gives its number (word 1), and the lines are taken in
// their order: line `due` of the parameter lines must give the number
// `due`. One that gives another (a line doubled, left out or put in out of
// order, which would move every parameter after it onto the correlations
// of another) stops the run naming `file`, `line_no` and the number due:
//   " error reading <file> at line <n>: a stacov parameter line gives the
//     number <k> where parameter <due> is due: '<line>'"
void stacov_param_number(std::string_view line, int due, std::string_view file, long line_no);
// Parameter line (its words checked by stacov_param_words): false when a
// word is missing or does not read.
bool read_stacov_param(std::string_view line, StacovParam& p, std::string_view file, long line_no);
// The words of a line of the correlation block, which holds 3 (two
// parameter numbers and the correlation), up to its comment. A line of more
// words ends the block, unless its first two words are whole numbers: that
// is a correlation line holding a number split by a blank, and the run
// stops naming `file` and `line_no` (form_words); so does a line of one or
// two words that begins with a whole number (its correlation missing), one
// whose comment begins before its correlation, one whose first word is a
// comment before two whole numbers, and any line of the block that holds a
// tab before or among its words (a tab in column 1 too).
int stacov_corr_words(std::string_view line, std::string_view file, long line_no);
// Correlation line: the number of words of the line (stacov_corr_words; the
// line is a correlation line only when this is 3 and `ok` is set).
int read_stacov_corr(std::string_view line, StacovCorr& c, bool& ok, std::string_view file, long line_no);

// How a reader by words takes its correlation block.
struct StacovCorrRules {
  int n = 0;                   // the file's parameter lines: numbers run from 1 to n
  bool outside_stops = true;   // a number outside 1..n stops the run; else the line
                               // is named on `notes` and passed over
  std::ostream* notes = nullptr;  // where a line passed over is named (null: standard output)
  std::size_t width = 0;       // lines are read this wide (0: whole)
  long max_lines = 0;          // lines the block may hold (0: no limit); more stop the run
  std::string_view table;      // the table named where they do
  // A line of another kind that ends the block where it stands (morvel's
  // ANTENNA lines), looked at before the line's words.
  std::function<bool(std::string_view)> ends;
};
// The line after the block: the line that ended it (text, the file's line),
// or none at the end of the file.
struct StacovCorrEnd {
  bool line = false;
  std::string text;
  long line_no = 0;
};
// Reads the correlation block of a file read by words: the lines after the
// parameter lines, up to the end of the file or a line of another kind (more
// than three words that do not begin with two parameter numbers, or a line
// `ends` takes). Each correlation line is handed to put, with the numbers as
// the line gives them (the first names the later parameter, the other order
// reads alike). The numbers place the correlation, not the line's order, so
// every line is checked against the place it names (the run stops naming
// the file and the line):
// - a line of three words or fewer is a correlation line: one that does not
//   read as two whole numbers and a correlation (a value within -1..1),
//   and one of fewer words (stacov_corr_words), stops;
// - a pair named twice (a line doubled: its element would be set twice),
//   stops naming both lines; so does a line naming one parameter twice
//   (which would overwrite the variance);
// - a number outside 1..n stops, or is named and passed over
//   (outside_stops);
// - a blank line ends the block where no correlation line follows it; one
//   that a correlation line follows (three words, two whole numbers first)
//   would end the block before the correlations after it, which would be
//   lost: it stops naming the blank line and the line after it.
StacovCorrEnd read_stacov_corr_block(RecordReader& rr, const StacovCorrRules& rules,
                                     const std::function<void(const StacovCorr&)>& put);

// The year of a two-digit stacov year: 51 to 99 are 1951-1999, any other
// value is 2000 plus the value.
int stacov_year(int yy);
// The month of a three-letter abbreviation: "JAN" to "NOV" give 1 to 11, any
// other text 12.
int stacov_month(std::string_view mon);

// ---------------------------------------------------------------- by columns

struct StacovDate {
  int year = 0, month = 0, day = 0;  // four-digit year
};

// First line: n from columns 1-5 (the line up to its last non-blank) and the
// date from columns 21-27. false when either does not read; a cut field, or
// a character in column 6 beside the count, stops the run naming `file` and
// `line_no`, and so, where `file` is given, does a count that does not read
// or is negative.
bool read_stacov_head_cols(std::string_view line, int& n, StacovDate& date, std::string_view file = {},
                           long line_no = 0);

// The first line of the next block of a file read by columns: false at the
// end of the file, and false after "700 error in reading file: <file>" on
// `out` when the line does not read. n is then checked against `capacity`
// (the parameters a file may hold): beyond it the run stops.
class RecordReader;
bool read_stacov_block_head(RecordReader& rr, int& n, StacovDate& date, int capacity, std::ostream& out);

struct StacovParamCols {
  int number = 0;
  std::string code;   // columns 8-11
  std::string note;   // columns 12-24
  double value = 0.0, sigma = 0.0;
  // Component from column 17: 2 for "Y", 3 for "Z", 1 for anything else.
  int component() const;
};
// Parameter line: false when it does not fit the layout.
// The columns beside the value and the sigma are blank: a number that begins
// in the blank column before its field or runs on past it has been cut, and
// the run stops naming the file, the line (line_no) and the column.
bool read_stacov_param_cols(std::string_view line, StacovParamCols& p, std::string_view file, long line_no);
// Correlation line "(1X,I4,2X,I4,2X,E22.15)": the parameter numbers i
// (columns 2-5) and k (8-11) and the correlation (14-35). False when
// columns 14-35 do not read as a number; a number cut by a blank column
// beside its field (1, 6, 7, 12, 13, 36) stops the run as above.
bool read_stacov_corr_cols(std::string_view line, int& i, int& k, double& r, std::string_view file, long line_no);
bool read_stacov_corr_cols(std::string_view line, double& r, std::string_view file, long line_no);

// The ranges of a parameter line (lib/ranges.hpp): the value as a
// coordinate ("STA") or a velocity ("VEL"), and the sigma. A value beyond
// them stops the run naming the file, the line and the value.
void check_stacov_param(const StacovParam& p, std::string_view file, long line);
// For the readers by columns, the component letter of column 17 too: a blank
// there (the letter one column off) stops naming the file and the line.
void check_stacov_param_cols(const StacovParamCols& p, std::string_view file, long line);

// Reads the correlation block of a file of n parameters whose sigmas are
// given and builds its packed covariance (upper triangle by columns, which is
// the lower triangle by rows): cov(r, r) = sigma_r^2 and, from the next
// correlation lines, cov(r, c) = sigma_r rho sigma_c for c = 1..r-1. Each
// line must give the pair due, (r, c), in its columns 2-5 and 8-11: a line
// left out, doubled, put in (a blank line too) or out of order would move
// every correlation after it, and stops the run naming the file, the line
// and the pair due. A correlation line that cannot be read (which would
// leave the rest of its row 0), the end of the file inside the block, or a
// correlation beyond its range (lib/ranges.hpp), stops the run alike.
class RecordReader;
std::vector<double> read_stacov_cov(RecordReader& rr, std::span<const double> sigma);

// ---------------------------------------------------------------- writing

// "(1X,I4,1X,A13,1X,I2.2,A3,I2.2,'.')": n, "PARAMETERS ON", year modulo 100,
// month abbreviation, day.
void write_stacov_head(std::ostream& os, int n, const StacovDate& date);
// "(1X,I4,2X,A4,1X,A5,8X,E22.15,2X,'+-',2X,E21.15)"; kind is "STA X" ...
void write_stacov_param(std::ostream& os, int i, std::string_view code, std::string_view kind, double value,
                        double sigma);
// "(1X,I4,2X,I4,2X,E22.15)"
void write_stacov_corr(std::ostream& os, int i, int k, double r);

}  // namespace klib
