// The line-counting record reader and the messages of failed reads.
#include <cmath>
#include <cstdio>
#include <istream>
#include <string>

#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

// Hands out a text stream line by line, runs the lines through layouts or free-form reading, and
// turns failures into messages that name file, line and field. The reads pull their lines through
// getline, which counts them and notes in starts_ where the next one begins; rewind, backspace and
// pass_lines move about by these offsets. A failed read is kept in error_ and also returned, so
// the caller decides whether to report it through input_error. The checked functions test numbers
// already read against bounds and report those outside at the same kind of place.
std::string IoError::message() const {
  return input_error_text(file, line, field, reason);
}

void input_error(const RecordReader& rr, std::string_view field, std::string_view reason) {
  input_error(rr.name(), rr.line_number(), field, reason);
}

// With read 3, count 5 and what "points" this gives "the file ends after 3 of the 5 points its
// first line announces".
std::string count_not_met_text(long long read, long long count, std::string_view what) {
  return "the file ends after " + std::to_string(read) + " of the " + std::to_string(count) + " " +
         std::string(what) + " its first line announces";
}

void count_not_met(const RecordReader& rr, long long read, long long count, std::string_view what) {
  input_error(rr, "", count_not_met_text(read, count, what));
}

void input_error(const RecordReader& rr, const ReadResult& r) {
  // The end of the file is tested first because it gets a fixed text in place of the field and
  // reason of the result.
  if (r.eof()) input_error(rr, "", "unexpected end of file");
  input_error(rr, r.field, r.reason);
}

// Reads strictly first, then finds out whether a failure lies only in the columns the layout
// skips. A cut record stops the run in either pass; other failures of the wanted items go back to
// the caller.
ReadResult read_rec_uncut(std::string_view record, const Layout& layout, std::span<const In> items,
                          std::string_view file, long line) {
  const ReadResult r = read_rec(record, layout, items);
  stop_if_cut(r, file, line);
  if (r || layout.skipped() == SkippedColumns::passed_over) return r;
  // The second pass ignores the skipped columns. If it succeeds, the items themselves were good
  // and the skipped text caused the failure, so the first result's field and reason are reported.
  // If it fails too, its own result is returned, which concerns the items alone.
  const ReadResult alone = read_rec(record, layout.with_skipped(SkippedColumns::passed_over), items);
  if (alone) input_error(file, line, r.field, r.reason);
  return stop_if_cut(alone, file, line);
}

ReadResult read_rec_uncut(std::string_view record, std::string_view layout, std::initializer_list<In> items,
                          std::string_view file, long line) {
  return read_rec_uncut(record, Layout(layout), std::span<const In>(items.begin(), items.size()), file, line);
}

const ReadResult& stop_if_cut(const ReadResult& r, std::string_view file, long line) {
  if (r.cut) input_error(file, line, r.field, r.reason);
  return r;
}

namespace {

std::string shown_number(double v) {
  char buf[32];
  // Fifteen significant digits hide binary noise, so 0.1 shows as 0.1, while 1e16 shows as 1e+16.
  // The longest such text, with sign, point and exponent, fits the 32 bytes.
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

int checked_int(double v, double lo, double hi, std::string_view file, long line, std::string_view what) {
  // Written as a negated "inside" test so that NaN, for which each comparison is false, is refused
  // as well.
  if (!(std::isfinite(v) && v >= lo && v <= hi)) {
    input_error(file, line, shown_number(v),
                std::string(what) + " is not a number from " + shown_number(lo) + " to " + shown_number(hi));
  }
  // The cast drops the fraction: 3.7 becomes 3. It relies on input_error not returning and on lo
  // and hi lying within the range of int.
  return static_cast<int>(v);
}

int checked_int(double v, double lo, double hi, const RecordReader& rr, std::string_view what) {
  return checked_int(v, lo, hi, rr.name(), rr.line_number(), what);
}

double checked_year(double t, std::string_view file, long line, std::string_view what) {
  // Only the range check is wanted here. The truncated int is dropped and t goes back with its
  // fraction, so 2010.5 stays 2010.5.
  checked_int(t, kMinYear, kMaxYear, file, line, std::string(what) + " (a decimal year)");
  return t;
}

const QuantityRange& quantity_range(Quantity q) {
  // The rows are picked by the numeric value of Quantity, so their order must follow the
  // enumerators; a new enumerator needs its row at the same place. Both bounds belong to the
  // range.
  static constexpr QuantityRange table[] = {
      {"a coordinate or length (m)", -1e8, 1e8},
      {"an offset", -1e7, 1e7},
      {"a velocity (per year)", -1e6, 1e6},
      {"a sigma", -1e8, 1e8},
      {"a covariance element", -1e16, 1e16},
      {"a weight factor", -1e10, 1e10},
      {"a correlation", -1e3, 1e3},
      {"an epoch (a decimal year)", kMinYear, kMaxYear},
      {"a latitude (degrees)", -90.0, 90.0},
      {"a longitude (degrees)", -360.0, 360.0},
      {"minutes or seconds of arc", 0.0, 60.0},
      {"an angle (degrees)", -360.0, 360.0},
      {"a surface-load value", -1e20, 1e20},
      {"a normal-equation element", -1e30, 1e30},
  };
  return table[static_cast<int>(q)];
}

bool in_range(double v, Quantity q) {
  const QuantityRange& r = quantity_range(q);
  return std::isfinite(v) && v >= r.lo && v <= r.hi;
}

namespace {

std::string range_reason(Quantity q, std::string_view what) {
  const QuantityRange& r = quantity_range(q);
  return std::string(what) + " is not " + std::string(r.kind) + " from " + shown_number(r.lo) + " to " +
         shown_number(r.hi);
}

}  // namespace

std::string out_of_range_text(double v, Quantity q, std::string_view what) {
  return range_reason(q, what) + ": " + shown_number(v);
}

double checked_value(double v, Quantity q, std::string_view file, long line, std::string_view what) {
  // The value goes in as the field and the reason leaves it out, whereas out_of_range_text puts
  // both into one text.
  if (!in_range(v, q)) input_error(file, line, shown_number(v), range_reason(q, what));
  return v;
}

double checked_value(double v, Quantity q, const RecordReader& rr, std::string_view what) {
  return checked_value(v, q, rr.name(), rr.line_number(), what);
}

void checked_values(std::span<const double> values, Quantity q, std::string_view file, long line,
                    std::string_view what) {
  for (const double v : values) checked_value(v, q, file, line, what);
}

// The sign comes apart from the degrees because a value such as -0 30 0 would lose it in deg: with
// negative set it gives -0.5. deg is therefore expected as a magnitude; 10 30 36 gives 10.51.
double checked_dms(double deg, double min, double sec, bool negative, Quantity kind, std::string_view file,
                   long line, std::string_view what) {
  checked_value(min, Quantity::arc_part, file, line, "the minutes of " + std::string(what));
  checked_value(sec, Quantity::arc_part, file, line, "the seconds of " + std::string(what));
  const double a = deg + min / 60.0 + sec / 3600.0;
  // deg has no check of its own; a bad one shows up in the sum, which is tested with its sign
  // against the range of kind.
  return checked_value(negative ? -a : a, kind, file, line, what);
}

double checked_year(double t, const RecordReader& rr, std::string_view what) {
  return checked_year(t, rr.name(), rr.line_number(), what);
}

// ============================================================ record reader

RecordReader::RecordReader(std::istream& is, std::string name) : is_(is), name_(std::move(name)) {
  const std::streamoff at = is_.tellg();
  // starts_ holds the place where the reader began, which need not be the start of the file, and
  // so has at least one entry from here on.
  starts_.push_back(at < 0 ? 0 : at);
  // A stream that cannot tell its place (a pipe) is read from its start.
  at_stream_start_ = at <= 0;
}

// starts_[k] is the offset of line k + 1 (from 1); the offsets follow from the
// lengths of the lines read, so reading costs no seek. The line is taken a
// stretch at a time with istream::getline, which scans the stream's buffer
// itself.
bool RecordReader::getline(std::string& line) {
  line.clear();
  char buf[4096];
  std::streamoff taken = 0;  // characters taken from the stream, line end included
  bool line_end = false;
  for (;;) {
    is_.getline(buf, sizeof buf);
    // gcount includes the line end that was taken but not stored. A line of 5000 characters comes
    // as 4095, then 906 with its line end, so taken is 5001.
    const std::streamsize got = is_.gcount();
    taken += got;
    if (is_.bad()) break;
    if (is_.eof() || (is_.fail() && got == 0)) {  // the end of the file, no line end
      line.append(buf, static_cast<std::size_t>(got));
    } else if (is_.fail()) {  // the stretch is full, the line goes on
      line.append(buf, static_cast<std::size_t>(got));
      // A full buffer sets failbit, and with it set the next call would take nothing.
      is_.clear(is_.rdstate() & ~std::ios::failbit);
    } else {
      line.append(buf, static_cast<std::size_t>(got) - 1);
      line_end = true;
    }
    // Tested after each stretch, so the line outgrows the limit by less than one buffer before the
    // run stops.
    if (line.size() > kMaxRecordLength) {
      // A file that is no text file (or a device such as /dev/zero) must not
      // fill the memory: name the line and show its beginning.
      input_error(name_, line_ + 1, visible(std::string_view(line).substr(0, 16)),
                  "a line longer than " + std::to_string(kMaxRecordLength) + " characters");
    }
    if (line_end || is_.eof() || is_.fail()) break;
  }
  // Nothing taken means there is no further line. An empty line still counts its line end and so
  // does not come here.
  if (taken == 0) {
    is_.setstate(std::ios::failbit);
    return false;
  }
  // A line that ends in CR LF reads as the line without the CR.
  if (line_end && !line.empty() && line.back() == '\r') line.pop_back();
  // Holds again after a rewind, since line_ is then 0, so a second pass sees the same first line.
  if (line_ == 0 && at_stream_start_) drop_bom(line);
  // taken still counts a dropped CR or byte order mark, which keeps the offset a true place in the
  // stream.
  line_read(starts_[static_cast<std::size_t>(line_)] + taken);
  return true;
}

void RecordReader::line_read(std::streamoff next) {
  ++line_;
  // After a rewind or backspace the entry exists already and is overwritten; appending would shift
  // the offsets of later lines.
  if (static_cast<std::size_t>(line_) < starts_.size()) {
    starts_[static_cast<std::size_t>(line_)] = next;
  } else {
    starts_.push_back(next);
  }
}

// Moves past lines whose end offsets the caller already knows, in order, with one seek to the
// last. If the seek fails, the stream is sent back to the current line and the count stays as it
// was.
bool RecordReader::pass_lines(std::span<const std::streamoff> ends) {
  if (ends.empty()) return true;
  // A read that met the end of the file leaves failbit set, and seekg does nothing while it is.
  is_.clear();
  is_.seekg(ends.back());
  if (!is_) {
    is_.clear();
    is_.seekg(starts_[static_cast<std::size_t>(line_)]);
    return false;
  }
  for (const std::streamoff next : ends) line_read(next);
  return true;
}

ReadResult RecordReader::read(const Layout& layout, std::span<const In> items) {
  ReadResult r = read_records([this](std::string& s) { return getline(s); }, layout, items);
  // line_ is the last line taken, so at the end of the file the error names the last line there
  // was. A later good read leaves error_ as it is.
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read(std::string_view layout, std::initializer_list<In> items) {
  return read(Layout(layout), std::span<const In>(items.begin(), items.size()));
}

ReadResult RecordReader::read_free(std::span<const In> items) {
  ReadResult r = read_free_records([this](std::string& s) { return getline(s); }, items);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read_free(std::initializer_list<In> items) {
  return read_free(std::span<const In>(items.begin(), items.size()));
}

ReadResult RecordReader::read_free(std::initializer_list<In> items, std::string& rest) {
  ReadResult r = read_free_records([this](std::string& s) { return getline(s); },
                                   std::span<const In>(items.begin(), items.size()), &rest);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

void RecordReader::rewind() {
  is_.clear();
  is_.seekg(starts_.front());
  // The offsets in starts_ are kept and written again as the lines are reread.
  line_ = 0;
}

bool RecordReader::backspace() {
  if (line_ == 0) return false;
  is_.clear();
  is_.seekg(starts_[static_cast<std::size_t>(line_ - 1)]);
  if (!is_) {  // a stream that cannot seek
    is_.clear();
    return false;
  }
  --line_;
  return true;
}

}  // namespace klib
