#pragma once
// Record input and output with edit-descriptor layouts and free format.
//
// Every fixed-column text record of the suite is written and read through this
// layer, from a layout string such as "(1x,a8,3f14.4,1p,3d12.4)":
//   Aw, A        text (A alone: the item's own length)
//   Iw, Iw.m     integer, right-aligned, at least m digits
//   Fw.d         fixed point
//   Ew.d, Dw.d   exponent forms (D as exponent letter for Dw.d); Ew.dEe too
//   Gw.d         general form
//   kP           scale factor for the later E, D and F items of the record
//   nX           blanks;  Tn, TLn, TRn  tabs
//   /            new record
//   'text', "text", nHtext   literal text
//   n(...)       repeated group, nested (see the limits below)
//   :            end the record when no items are left
// When the items outlast the layout, output goes on in a new record from the
// last top-level group (format reversion). A value that does not fit its field
// is written as w asterisks.
//
// Free format (list-directed): values separated by blanks or commas, "/" ends
// the record, d or D exponents, repeat counts r*value, quoted text.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

// ---------------------------------------------------------------- limits

// Limits far above any layout or record of the suite. A layout beyond them is
// refused when it is parsed (std::invalid_argument); the writer refuses a
// record longer than kMaxRecordLength (std::invalid_argument) and RecordReader
// a longer text line (a stop naming the file and the line).
inline constexpr int kMaxExponentDigits = 9;                // e of Ew.dEe and Gw.dEe
inline constexpr int kMaxLayoutDepth = 100;                 // groups nested in groups
inline constexpr long long kMaxLayoutSteps = 1000000;       // edit descriptors in one pass, repeats counted
inline constexpr std::size_t kMaxRecordLength = 1000000;    // characters of one record or text line

// ---------------------------------------------------------------- layouts

struct LayoutNode;  // parsed descriptor tree (lib/layout.hpp)

// A parsed layout. Parsing is cheap; a routine that writes many records with
// one layout may keep a Layout object and reuse it.
//
// What the fixed-column reader makes of the columns a layout skips (nX, the
// columns of a literal, the rest of a record after its last field). By
// default they are passed over unread, whatever they hold: many layouts skip
// text by design. A tab is the one exception in every layout: it stands for
// blanks the reader cannot count and moves every column after it, so a tab
// before a field the layout reads (in a skipped column or among a field's
// characters) fails the read, naming the tab's column and the field after
// it, with ReadResult::cut set where the record reads otherwise; a tab after
// the last field read (a comment after a count) passes. A layout whose skipped columns beside its numbers are blank
// by design (a blank and 23 columns for each value of a covariance row)
// declares so, and a read through it looks at what such a column holds:
// a number that begins in the column before its field, or goes on into the
// one after it, has been cut, and reading its field alone would give another
// value; a digit, a sign, a decimal point or a letter there (a hemisphere
// letter one column early, a digit that stands wholly in the column before
// a blank field) stands off its field, and reading the fields would pass it
// over: the read fails so too. Any other character there (punctuation such
// as '/', ',' or ':' in a date or a list, a comment's first character) is
// passed over, as the default does. Columns beside text
// fields only hold text as it comes and are not looked at. A column that
// holds the layout's own literal text is as designed: there only a number
// character other than the literal's, beside the number it goes on, is a
// cut number.
//   blank_beside_numbers  the columns before and after each number field
//   blank_after_numbers   the column after each number field only, for a
//                         layout whose numbers stand right after a code by
//                         design (SINEX estimate lines: the constraint code
//                         in the column before the value)
enum class SkippedColumns { passed_over, blank_beside_numbers, blank_after_numbers };

class Layout {
 public:
  // Throws std::invalid_argument on a malformed layout.
  explicit Layout(std::string_view text, SkippedColumns skipped = SkippedColumns::passed_over);
  const std::string& text() const { return text_; }
  const LayoutNode& root() const { return *root_; }
  SkippedColumns skipped() const { return skipped_; }
  // The same layout (its parsed form shared, nothing parsed again) read
  // the other way with its skipped columns.
  Layout with_skipped(SkippedColumns skipped) const {
    Layout l = *this;
    l.skipped_ = skipped;
    return l;
  }

 private:
  std::string text_;
  std::shared_ptr<const LayoutNode> root_;
  SkippedColumns skipped_ = SkippedColumns::passed_over;
};

// ---------------------------------------------------------------- writing

// One output item. Integers go to I (and A/G), reals to F, E, D, G, text to A.
class Item {
 public:
  enum class Kind { integer, real, text };
  Item(int v) : kind_(Kind::integer), i_(v) {}
  Item(long v) : kind_(Kind::integer), i_(v) {}
  Item(long long v) : kind_(Kind::integer), i_(v) {}
  Item(unsigned v) : kind_(Kind::integer), i_(v) {}
  Item(std::size_t v) : kind_(Kind::integer), i_(static_cast<long long>(v)) {}
  Item(double v) : kind_(Kind::real), d_(v) {}
  Item(float v) : kind_(Kind::real), d_(v) {}  // the single-precision value, exactly
  Item(const char* v) : kind_(Kind::text), s_(v) {}
  Item(std::string_view v) : kind_(Kind::text), s_(v) {}
  Item(const std::string& v) : kind_(Kind::text), s_(v) {}

  Kind kind() const { return kind_; }
  long long integer() const { return i_; }
  double real() const { return d_; }
  std::string_view text() const { return s_; }

 private:
  Kind kind_;
  long long i_ = 0;
  double d_ = 0.0;
  std::string_view s_;  // the caller's text: must outlive the write call
};

// Formats the items; returns the records (without line ends).
std::vector<std::string> format_records(const Layout& layout, std::span<const Item> items);
std::vector<std::string> format_records(std::string_view layout, std::span<const Item> items);
std::vector<std::string> format_records(std::string_view layout, std::initializer_list<Item> items);

// Formats the items into one string, records separated by '\n' (no final '\n').
std::string format(std::string_view layout, std::initializer_list<Item> items);
std::string format(std::string_view layout, std::span<const Item> items);

// As format, for text that goes into a result file (`file` names it in the
// message): a real item that is NaN or infinite stops the run
// (non_finite_result, lib/ranges.hpp) before anything is returned.
std::string format_result(std::string_view layout, std::initializer_list<Item> items, std::string_view file = {});
std::string format_result(std::string_view layout, std::span<const Item> items, std::string_view file = {});

// Writes the records on os, each followed by '\n'.
void write_rec(std::ostream& os, const Layout& layout, std::span<const Item> items);
void write_rec(std::ostream& os, std::string_view layout, std::span<const Item> items);
void write_rec(std::ostream& os, std::string_view layout, std::initializer_list<Item> items);

// Writes the items in free format (list-directed output): one record that
// starts with a blank column. Integers as I, reals in the form Fortran's
// list-directed output of a double gives, text as it is.
void write_free(std::ostream& os, std::initializer_list<Item> items);
std::string format_free(std::initializer_list<Item> items);

// ---------------------------------------------------------------- reading

// One input target. Text targets: Aw stores the w characters of the field
// (blank-padded when the record is short); A without a width takes as many
// characters as the string's current size, or the rest of the record when the
// string is empty. Span targets take one value per element, in order.
class In {
 public:
  enum class Kind { i32, i64, f64, f32, text, span_i32, span_f64 };
  In(int& v) : kind_(Kind::i32), p_(&v) {}
  In(long long& v) : kind_(Kind::i64), p_(&v) {}
  In(double& v) : kind_(Kind::f64), p_(&v) {}
  In(float& v) : kind_(Kind::f32), p_(&v) {}
  In(std::string& v) : kind_(Kind::text), p_(&v) {}
  In(std::span<int> v) : kind_(Kind::span_i32), p_(v.data()), n_(v.size()) {}
  In(std::span<double> v) : kind_(Kind::span_f64), p_(v.data()), n_(v.size()) {}

  Kind kind() const { return kind_; }
  void* ptr() const { return p_; }
  std::size_t size() const { return n_; }

 private:
  Kind kind_;
  void* p_;
  std::size_t n_ = 1;
};

// Outcome of a read. On an error, `field` is the text that could not be
// converted and `reason` says why; the caller adds the file name and line
// (RecordReader does this itself, see IoError).
// A numeric field holds one number: one whose characters are split by
// blanks, or that ends in a sign or an exponent letter with no digits after
// it, is cut (field_cut, lib/real_constant.hpp; a value one column off its
// field, glued onto its neighbour's, reads so), and the read fails with
// `cut` set and a reason naming the field's columns. So does a record that
// reads but for a tab before a field or among the characters of a field
// that reads (see SkippedColumns); `tab` marks every failure a tab causes.
// Such a record is no other kind of line: a reader that passes over records
// that do not read stops on it all the same (read_rec_uncut does so).
struct ReadResult {
  enum class Status { ok, end_of_file, error };
  Status status = Status::ok;
  std::string field;
  std::string reason;
  bool cut = false;
  bool tab = false;  // the failure is a tab before or among a field's characters
  bool ok() const { return status == Status::ok; }
  bool eof() const { return status == Status::end_of_file; }
  explicit operator bool() const { return ok(); }
};

// Reads one record (a layout with "/" needs more than one: the extra records
// count as blank) held in a string.
ReadResult read_rec(std::string_view record, const Layout& layout, std::span<const In> items);
ReadResult read_rec(std::string_view record, std::string_view layout, std::initializer_list<In> items);

// Reads with a layout from a source of lines: next_line gives the next record
// (false at the end of the file). One call to next_line per record the layout
// needs; an end of file before the first record gives end_of_file, in a later
// record an error.
ReadResult read_records(const std::function<bool(std::string&)>& next_line, const Layout& layout,
                        std::span<const In> items);

// Reads free-format values from one string. Items not reached when the text
// ends or "/" is met keep their values; `consumed` (when given) receives how
// many targets were set.
// Each span element counts as one target; a null value (two commas in a row,
// or "r*" without a value) counts too, although its target keeps its value.
// A text target receives the whole value, without blank padding.
// Values are separated by blanks or commas: a comma inside a word ("1,5",
// "0,388185": a decimal comma) makes two values of it, and every value after
// it is read in the place of the one before. Where such a read sets every
// item and the line still holds a value (not a comment word beginning with
// "#" or "!"), the read fails with `cut` set, the word as `field` and the
// reason comma_word_text gives (with the comma's column where the reader
// knows the line: read_free_records). A word read as one number ("1,5" for
// a weight) so fails too.
ReadResult read_free(std::string_view text, std::span<const In> items, std::size_t* consumed = nullptr);
ReadResult read_free(std::string_view text, std::initializer_list<In> items, std::size_t* consumed = nullptr);

// Reads free-format values from a source of lines (as read_records does for a
// layout): a read that needs more items than a line holds goes on with the
// next line, until every item is set or "/" ends the read; the end of the
// lines before that gives end_of_file. With `rest`, a read that sets every
// item leaves there the rest of the line it ended on, from the first value
// it did not take (the comma that ends its last value passed over): empty
// where nothing but blanks, or a "/", follows. Otherwise `rest` is emptied.
ReadResult read_free_records(const std::function<bool(std::string&)>& next_line, std::span<const In> items,
                             std::string* rest = nullptr);

// The reason of a read that a comma inside a word made one value longer:
// "a comma stands[ in column <c>] inside a word: a comma separates two values
// (a decimal mark is a point), and the line holds a value more than the <n>
// values it reads" (column 0: not named).
std::string comma_word_text(std::size_t column, std::size_t values);

// Where a read failed: file, line number (from 1) and the offending text.
struct IoError {
  std::string file;
  long line = 0;
  std::string field;
  std::string reason;
  // " error reading <file> at line <n>: <reason>: '<field>'"
  std::string message() const;
};

// Sequential reader of a text file (or any stream) that counts lines, so that
// a failed conversion can be reported with the file name and line number.
class RecordReader {
 public:
  RecordReader(std::istream& is, std::string name);

  // Next raw line, without its line end (LF or CR LF). false at the end of
  // the file. A line longer than kMaxRecordLength stops the run with the
  // file name and the line number. A UTF-8 byte-order mark before the first
  // line of the stream is passed over (drop_bom, lib/text.hpp).
  bool getline(std::string& line);
  // The stream offset of the next line.
  std::streamoff next_offset() const { return starts_[static_cast<std::size_t>(line_)]; }
  // Passes over lines that another reader of the same text has read: ends[k]
  // the offset just past line line_number() + k + 1, its line end included.
  // False, with nothing passed, where the stream cannot get there.
  bool pass_lines(std::span<const std::streamoff> ends);
  // Reads with a layout: one line per record of the layout.
  ReadResult read(const Layout& layout, std::span<const In> items);
  ReadResult read(std::string_view layout, std::initializer_list<In> items);
  // Reads in free format; a read that needs more items than a line holds goes
  // on with the next line, until every item is set or "/" ends the read.
  ReadResult read_free(std::initializer_list<In> items);
  ReadResult read_free(std::span<const In> items);
  // ... and gives the rest of the line the read ended on (read_free_records).
  ReadResult read_free(std::initializer_list<In> items, std::string& rest);

  void rewind();                // back to the first line
  bool backspace();             // the last line read is read again
  long line_number() const { return line_; }  // lines read so far
  const std::string& name() const { return name_; }
  IoError last_error() const { return error_; }  // of the last failed read

 private:
  // One more line read; the next begins at offset `next`.
  void line_read(std::streamoff next);

  std::istream& is_;
  std::string name_;
  long line_ = 0;
  std::vector<std::streamoff> starts_;  // stream offset of each line read
  bool at_stream_start_ = false;        // line 1 is the stream's first line
  IoError error_;
};

// Numbers read from a file that become a count, an index, a year or a size
// are checked where they are read: each of these stops the run (the form of
// input_error, naming the file and the line) unless the value is finite and
// lo <= v <= hi. `what` names the value in the message ("site count").
// checked_int returns the value with its fraction cut off.
int checked_int(double v, double lo, double hi, std::string_view file, long line, std::string_view what);
int checked_int(double v, double lo, double hi, const RecordReader& rr, std::string_view what);
// An epoch given as a decimal year: finite, from kMinYear to kMaxYear (two-
// digit years are years too, the callers add the century).
inline constexpr double kMinYear = 0.0;
inline constexpr double kMaxYear = 9999.0;
double checked_year(double t, std::string_view file, long line, std::string_view what = "epoch");
double checked_year(double t, const RecordReader& rr, std::string_view what = "epoch");
// How many entries a table may reserve ahead for a count read from a file:
// the count itself only while it is small. A count is no proof that the file
// holds as many lines; the table grows with what is really read.
inline std::size_t reserve_for(long long count) {
  return count <= 0 ? 0 : static_cast<std::size_t>(count < 4096 ? count : 4096);
}

// Stops the run with the reader's file name, the line last read and the text
// that could not be read (the form of klib::input_error in lib/stop.hpp).
[[noreturn]] void input_error(const RecordReader& rr, std::string_view field,
                              std::string_view reason);
// Stops with the message of a failed read of rr ("unexpected end of file" at
// the end of the file).
[[noreturn]] void input_error(const RecordReader& rr, const ReadResult& r);
// A count read from a file (the lines of a list, the parameters of a block)
// is no proof that the lines follow: a reader takes them as they come, sizing
// nothing ahead by the count (reserve_for), and where the file ends first it
// says so: "the file ends after <read> of the <count> <what> its first line
// announces". count_not_met stops with it, naming the file and its last line.
std::string count_not_met_text(long long read, long long count, std::string_view what);
[[noreturn]] void count_not_met(const RecordReader& rr, long long read, long long count, std::string_view what);

// Reads one record, for a reader that passes over a record that does not
// read (a heading, a line of another kind): a cut field (ReadResult::cut)
// stops the run naming the file, the line and the columns; so does, through
// a layout whose skipped columns beside its numbers are blank by design, a
// record that fails only on what those columns hold (a cut number, a
// character off its field) and that the columns read alone would take. Any
// other failure is returned as the read that passes the skipped columns
// over gives it.
ReadResult read_rec_uncut(std::string_view record, const Layout& layout, std::span<const In> items,
                          std::string_view file, long line);
ReadResult read_rec_uncut(std::string_view record, std::string_view layout, std::initializer_list<In> items,
                          std::string_view file, long line);
// Stops the run where r failed on a cut field (the record of `line` in
// `file`); returns r otherwise. For a reader that checks a read already made.
const ReadResult& stop_if_cut(const ReadResult& r, std::string_view file, long line);

}  // namespace klib
