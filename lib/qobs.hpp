#pragma once
// Quasi-observation files: one loosely constrained solution (an epoch, the
// sites it concerns, and one block of observations with their covariance).
//
// Layout, line by line:
//   epoch line     "ymdh" + "(5x,i5,4i3,f8.4)", "juld" + "(5x,f18.8)" Julian
//                  date, or any other tag (written "year:") + decimal year
//   count line     n site lines, m extra name lines (first two free-format numbers)
//   n site lines, m extra name lines
//   type line      type t, entries c, extra entries e (first three free-format numbers)
//   c entry lines  values in free format from the start, site names as words
//   e extra lines  value and 8-character name (types 31, 33) or value (35, 37)
//   covariance     lower triangle by rows, row i holding elements 1..i
//
// Types 30 and below are classic record blocks, read by their own reader from
// records() once the type line has been read.
//
// Every read fault stops the run (klib::stop) with the file name and the line
// number in the message.
#include <array>
#include <iosfwd>
#include <span>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

// ---------------------------------------------------------------- per-type facts

// Values per entry line: 3 (31, 33, 331, 34, 37), 6 (35), 1 (36); 0 for a
// type that has no quasi-observation block layout.
int qobs_values_per_entry(int type);
// Site names per entry: 2 for 36 and 37, 1 for the other block types, 0 otherwise.
int qobs_names_per_entry(int type);
// Word of the entry line holding the first site name (4, 7 for 35, 2 for 36).
int qobs_name_word(int type);
// Extra-entry lines a block of this type has when its type line says e:
// e for 31, 33, 35, 37; 0 for 331, 34, 36 (which read none).
int qobs_extra_count(int type, int e);
// Extra entries carry a name (types 31 and 33).
bool qobs_extra_named(int type);
// Covariance rows of a block: values per entry times c, plus the extra entries.
int qobs_cov_rows(int type, int c, int e);
// Row layouts: "(I5,'. ',4(...))" for 34 and 38, "(I4,'. ',...)" for the others.
bool qobs_wide_rows(int type);

// Decimal year of an epoch given as the block reader receives it: secd below
// 100 is the seconds of the calendar date itd (year, month, day, hour, minute),
// 10000 or more a Julian date, anything between a decimal year.
double qobs_epoch_year(const std::array<int, 5>& itd, double secd);
// The epoch line's own rule, the tag deciding: "ymdh" the calendar fields,
// "juld" a Julian date, any other tag a decimal year as it stands.
double qobs_tag_year(const std::string& tag, const std::array<int, 5>& itd, double secd);

// Earth-orientation kind of an extra entry's name: "X-Pole__" 1, "Y-Pole__" 2,
// "UT1_____" 3, "XP-Rate_" 4, "YP-Rate_" 5, "UT1-Rate" 6; 0 for any other.
int extra_kind(const std::string& name);

// Stops the run, naming the file, the line and the column, where columns
// 1-8 of a site line or an extra name line (the name) hold a tab.
void qobs_name_columns(std::string_view line, std::string_view file, long line_no);

// Stops the run on an entry's site name that no listed site begins with:
// " mismatch site name at RD_QOBS: " and the name, then the file and line.
// With detail, a line with the number of listed sites, the name's length, the
// look-up result, the name and " mode:" with the pass comes first.
[[noreturn]] void qobs_unknown_site(const std::string& file, long line, const std::string& name, bool detail,
                                    int n_sites, int len, int found, int pass, std::string_view reader = "RD_QOBS");

// ---------------------------------------------------------------- spherical records
// A 3 x 3 matrix stored by columns: element (i, j), from 1, at (j - 1) 3 + i - 1.
using Jac3 = std::array<double, 9>;

// X, Y, Z of latitude, longitude (radians) and radius (metres), and the
// Jacobian d(X, Y, Z)/d(latitude, longitude, radius) by columns.
void sph_to_xyz(double lat, double lon, double rad, std::array<double, 3>& xyz, Jac3& jac);

// Turns the covariance of spherical site records into Cartesian form in place:
// cov is packed symmetric over n_site_values = 3 k values (the k records, jac
// holding one Jacobian per record) followed by n_extra further values. Each
// 3 x 3 block (i, j) of kept records becomes J_i C_ij J_j^T; each block
// between kept record i and a further value becomes J_i C. Blocks of records
// not kept (keep[i] == 0) are left as they stand.
void sph_cov_to_xyz(std::span<double> cov, std::span<const Jac3> jac, std::span<const char> keep, int n_extra);

// ---------------------------------------------------------------- reading

struct QobsEpoch {
  std::string tag;            // columns 1-4 of the epoch line
  std::array<int, 5> itd{};   // "ymdh": year, month, day, hour, minute; else zeros
  double secd = 0.0;          // "ymdh": seconds; "juld": Julian date; else decimal year
  double year = 0.0;          // the epoch as a decimal year
};

struct QobsSiteBlock {
  int n = 0;                        // site lines
  int m = 0;                        // extra name lines
  int nsat = 0;                     // satellite entry lines (read with satellite counts only)
  std::vector<std::string> sites;   // the n site lines as read
  std::vector<std::string> extras;  // the nsat + m further name lines as read
  long first_line = 0;              // the file's line of the first site line
};

// The name of site line i (from 0) of a site block, for the readers that
// take the names of the site lines (mendle, welmar, prossel): columns 1-8 as
// they stand. A line without words, or whose first word begins with "#" or
// "!" (a comment), stands where the count announces a site: the block holds
// fewer site lines than its count, and the run stops naming the file and
// the line:
//   " error reading <file> at line <n>: a site line expected, the line is
//     blank: the list holds fewer entries than its count"
// (" ... the line is a comment: ...: '<line>'"); so does a line whose
// columns 1-8 are blank (a name that begins after them), and one whose
// name holds a blank (it begins after column 1: the count line written
// twice, "    3    0", would be the site "    3"):
//   "... the site name of columns 1-8 holds a blank in column <c>: a name is
//     one word that begins in column 1: '<line>'"
std::string qobs_site_line_name(const QobsSiteBlock& sb, std::size_t i, std::string_view file);

struct QobsTypeLine {
  int type = 0;   // quasi-observation type; 30 or less: classic records
  int c = 0;      // entries
  int e = 0;      // extra entries as stated on the line
  int nsat = 0;   // satellite entries (read with satellite counts only)
};

struct QobsEntry {
  std::array<double, 6> v{};  // values, qobs_values_per_entry(type) of them
  int nv = 0;
  std::string name1;  // first site's name word cut to 8 characters; empty when the line has no such word
  std::string name2;  // second site's name (types 36, 37)
  long line = 0;      // line number in the file
};

// Whether an entry lacks a site name word its type has (the line ends
// after its values): the filters leave such an entry out, and
// qobs_entry_left_out names it on `os`:
//   " warning reading <file> at line <n>: an entry line of type <t> holds
//     no site name after its <k> values; the entry is left out"
bool qobs_entry_unnamed(const QobsEntry& en, int type);
void qobs_entry_left_out(std::ostream& os, std::string_view file, const QobsEntry& en, int type);

struct QobsExtra {
  double value = 0.0;
  std::string name;  // 8-character name (types 31, 33); empty otherwise
  long line = 0;
};

// A whole block, read at once.
struct QobsBlock {
  QobsTypeLine head;
  std::vector<QobsEntry> entries;
  std::vector<QobsExtra> extras;
  // Packed lower triangle by rows: element (i, j), j <= i, at i(i-1)/2 + j
  // (from 1), which is the packed symmetric form of the library.
  std::vector<double> cov;
  int rows = 0;
};

// Reads one quasi-observation file section by section, in file order:
// read_epoch, read_site_block, read_type_line, then (for a type above 30)
// read_entry c times, read_extra qobs_extra_count times and read_cov_row for
// each row; or read_block for the last four at once.
// The covariance rows of a file's first block, read ahead of the run (on a
// thread of its own while the run works on the file before): the rows read
// without fault, from the first on, and the lines each row's record took.
struct QobsRowsAhead {
  std::string file;          // the name the file was read by
  long first_line = -1;      // lines before the first row's record
  QobsTypeLine head;         // the block's type line
  int rows = 0;              // rows 1..rows read
  std::vector<double> cov;   // their values, packed as QobsBlock::cov
  std::streamoff begin = 0;  // the offset of the first row's first line
  std::vector<std::streamoff> ends;  // the offsets just past the rows' lines
};

// Reads a regular file as the run's reader does (epoch, site block, type
// line, entries, extra entries, covariance rows) and keeps the rows read
// before the first thing it cannot read. It never stops the run and never
// writes: the run's own reader meets every fault of the file where it
// stands. Anything but a regular file gives no rows.
QobsRowsAhead read_rows_ahead(const std::string& file);

// read_rows_ahead on a thread of its own, one file at a time: start() hands
// it a file, take() waits for that file's rows. The thread starts with the
// first file and ends with the object (which waits for a read under way).
class QobsRowsReader {
 public:
  QobsRowsReader() = default;
  ~QobsRowsReader();
  QobsRowsReader(const QobsRowsReader&) = delete;
  QobsRowsReader& operator=(const QobsRowsReader&) = delete;

  // The rows of a file handed before and not taken are dropped.
  void start(std::string file);
  // The rows of the file last handed; no rows when none is waiting.
  QobsRowsAhead take();

 private:
  void serve();
  std::mutex m_;
  std::condition_variable cv_;
  std::thread thread_;
  std::string file_;
  QobsRowsAhead rows_;
  unsigned long job_ = 0, done_ = 0;  // the last file handed and the last read
  bool waiting_ = false;              // a file handed and not taken
  bool quit_ = false;
};

// Reads covariance row `row` (from 1) of a block of `type` from rr: the row
// number, not checked, and `row` values into out[0..row-1], with the row
// layout of the type, "(I4,'. ',1200(5(1X,D23.16),:,/,6X))" or, for types 34
// and 38, "(I5,'. ',4(1X,D23.16),:,/,600(7X,4(1X,D23.16),:,/))" (the layout
// they are written with, read without its 1P: a value without an exponent
// reads as written, not a tenth of it), each line of the row on its own.
// Each value is read by its columns: a number that begins in the blank
// column before its 23 or runs on past them has been cut, and a digit, a
// sign, a point or a letter in that blank column stands off its field: the
// read fails naming the column (SkippedColumns::blank_beside_numbers). A
// value field that is blank, or that the line ends before, holds no value
// (a row cut short): the read fails naming the element and its columns. An
// end of file before the row's first line gives end_of_file, inside the
// row an error. The failure's field and reason are the caller's to report,
// with rr's file and line (rr.last_error() is not set).
ReadResult read_qobs_cov_row(RecordReader& rr, int type, int row, std::span<double> out);

class QobsReader {
 public:
  QobsReader(std::istream& is, std::string file_name);

  // Rows read ahead for this file: read_block takes them in place of
  // reading them, where they begin at the line it stands on and belong to
  // the same type line; it goes on reading after them.
  void use_rows_ahead(const QobsRowsAhead* ahead) { ahead_ = ahead; }
  bool has_rows_ahead() const { return ahead_ != nullptr && ahead_->rows > 0; }

  // The epoch line. The tag decides the year (qobs_tag_year), or, with
  // value_decides, the value does (qobs_epoch_year); the year is checked.
  QobsEpoch read_epoch(bool value_decides = false);
  // With satellite counts (coordinate files that may carry satellite
  // entries), the count line may hold a third number and the type line a
  // fourth: the satellite entry count. A word beginning with "{" ends the
  // numbers of a line; without that number the count is 0.
  QobsSiteBlock read_site_block(bool satellite_counts = false);
  QobsTypeLine read_type_line(bool satellite_counts = false);
  // For a reader that takes the site block alone (mendle, welmar,
  // prossel): the line after the block's site and extra name lines is the
  // type line. A line there that does not begin with three integers (type,
  // entries, extra entries) is a line the block's count does not hold: a
  // site line doubled, one added without raising the count, or a blank
  // line put in, each of which pushes the block's last site out of it. The
  // run stops naming the file and the line:
  //   " error reading <file> at line <n>: a line after the <n> site lines
  //     its count announces is read as the type line, and it is none: '<line>'"
  // (" ... the <n+m> site and extra name lines ..." where the block has
  // extra name lines). The end of the file there passes: nothing after the
  // block is read.
  void type_line_follows(const QobsSiteBlock& sb);

  QobsEntry read_entry(int type);
  QobsExtra read_extra(int type);
  // Reads covariance row `row` (1-based): `row` values into out[0..row-1].
  // A row that cannot be read stops the run with " data format error in: "
  // and the row number, followed by the file and line.
  void read_cov_row(int type, int row, std::span<double> out);
  // Entries, extra entries and covariance of a block of type above 30 whose
  // type line was just read. Stops on a type without a block layout, or on
  // more than max_rows covariance rows (klib::table_full).
  QobsBlock read_block(const QobsTypeLine& head, int max_rows = 1650);
  // For a reader that reads the covariance rows itself: where rows read
  // ahead (use_rows_ahead) begin at the line it stands on and belong to the
  // same type line `head`, with at most `rows` rows, copies them packed into
  // packed (rows 1..k, k(k+1)/2 values), passes their lines and returns k;
  // otherwise 0, with nothing read. Row k + 1 on is read as before.
  int take_rows_ahead(const QobsTypeLine& head, int rows, std::span<double> packed);

  // The underlying line reader, for classic record blocks and for messages.
  RecordReader& records() { return rr_; }
  const std::string& file_name() const { return rr_.name(); }
  long line_number() const { return rr_.line_number(); }

  // Stops the run with msg, the file name and the current line number (or
  // the given line).
  [[noreturn]] void fail(std::string_view msg) const;
  [[noreturn]] void fail_at(long line, std::string_view msg) const;

 private:
  std::string next_line(std::string_view what);
  // Stops, with the file and the line, on an epoch the calendar routine
  // cannot turn into a date.
  void check_epoch_date(const QobsEpoch& ep, const std::string& line) const;
  RecordReader rr_;
  const QobsRowsAhead* ahead_ = nullptr;
};

// A whole file: epoch, site block, type line and, for types above 30, the block.
struct QobsFile {
  QobsEpoch epoch;
  QobsSiteBlock sites;
  QobsBlock block;
};
QobsFile read_qobs(std::istream& is, const std::string& file_name);

// ---------------------------------------------------------------- writing

// "('year:',f18.8)"
void write_qobs_epoch(std::ostream& os, double year);
// "(2I5,20X,A30)" with "{network site number" padded to 30 characters.
void write_qobs_count_line(std::ostream& os, int n, int m);
// "(3I5,15X,A30)" with "{obs. type, number" padded to 30 characters.
void write_qobs_type_line(std::ostream& os, int type, int c, int e);
// One covariance row: its number and its values, with the row layout of the
// type ("(I4,'. ',800(5(1X,1P,D23.16),:,/,6X))", or the four-per-record
// layout for types 34 and 38).
void write_qobs_cov_row(std::ostream& os, int type, int row, std::span<const double> values);
// All rows of a packed lower triangle of order n, numbered 1..n.
void write_qobs_cov(std::ostream& os, int type, int n, std::span<const double> packed);

// Covariance rows of selected parameters of a packed symmetric matrix
// (element (i, j), i <= j, at j(j-1)/2 + i, counted from 1): params holds
// their indices (from 1) in the order their values stand in the file; row r
// holds the elements (params[r], params[1]) .. (params[r], params[r]) and is
// numbered r, its element count.
void write_qobs_param_cov(std::ostream& os, int type, std::span<const double> packed,
                          std::span<const int> params);

// ---------------------------------------------------------------- solution files

// Output site list of a solution writer: a first line holding the number of
// lines that follow (free format), then that many lines, each holding any
// number of site names separated by blanks (up to a comment word). Reading
// stops early at the end of the file; a count line that does not read as a
// number, and a blank line or a comment where the count announces a line,
// stop the run with the file and the line. A line after the lines the count
// announces is named on each stream of `notes` (lines_after_count).
struct QobsSiteList {
  std::vector<std::string> names;  // every word of the lines read, in order
  std::vector<long> name_lines;    // the file's line of each name
  int lines = 0;                   // lines read after the count line
};
QobsSiteList read_qobs_site_list(std::istream& is, const std::string& file_name,
                                 std::span<std::ostream* const> notes = {});

// A velocity solution (type 34, or 38 with extra entries after the sites):
//   epoch line, count line (n sites, e extra entries), n site lines
//   "(A8,2X,F6.3,3(1X,1P,D13.6))" (name, resolution, three weights), e extra
//   name lines "(a8)", type line (type, n, e), n + e value lines
//   "(3(1X,F15.5,1X),2X,A8)", then the covariance of the written values
//   (write_qobs_param_cov, four values a record).
struct QobsVelocitySite {
  std::string name;
  double reso = 3.0;
  std::array<double, 3> weight{};
};
struct QobsVelocityValue {
  std::array<double, 3> v{};
  std::string name;
};
struct QobsVelocityFile {
  double epoch = 0.0;
  int type = 34;
  std::vector<QobsVelocitySite> sites;
  std::vector<std::string> extra_names;
  std::vector<QobsVelocityValue> values;  // the sites' values, then the extra entries'
  std::vector<int> params;                // state index of each written value, in value order
};
void write_qobs_velocities(std::ostream& os, const QobsVelocityFile& f, std::span<const double> packed);

// ---------------------------------------------------------------- converter frame
// The frame the solution converters write around their value records.

// Epoch lines "('year:',f15.6)", "('ymdh:',i5,4i3,f8.4)" and "('juld:',f18.8)".
void write_qobs_epoch_year(std::ostream& os, double year);
void write_qobs_epoch_ymdh(std::ostream& os, const std::array<int, 5>& itd, double sec);
void write_qobs_epoch_juld(std::ostream& os, double jd);
// Site-count line: sites, Earth-orientation terms and, unless norbi is
// negative, satellite terms in I5 fields, `gap` blank columns and
// "{network site number" padded to 30 characters.
void write_qobs_site_count(std::ostream& os, int n, int npmu, int norbi, int gap = 20);
// Label of the observation-type line: "{ obs. type, number" (19 characters),
// "{obs. type, number" padded to 30, or its first 19 characters.
enum class QobsTypeLabel { spaced, padded30, plain19 };
// Observation-type line: type, entries, Earth-orientation terms and, unless
// norbi is negative, satellite terms in I5 fields, 15 blank columns, label.
void write_qobs_obs_type(std::ostream& os, int type, int c, int npmu, int norbi, QobsTypeLabel label);

}  // namespace klib
