#include "lib/netfile.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <ostream>

#include "lib/angles.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

constexpr std::string_view text_v1 =
    "(1X,A8,1X,A12,1X,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4,3F8.4,F9.3,3F8.4)";
constexpr std::string_view text_v2 =
    "(1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F9.3,3F8.4)";
constexpr std::string_view text_v3 =
    "(1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,2F10.4)";
constexpr std::string_view text_cartesian = "(1X,A8,5X,2F14.8,F13.4,3F9.5,F9.3,3F8.4)";

const Layout& layout_v1() {
  static const Layout l(text_v1);
  return l;
}
const Layout& layout_v2() {
  static const Layout l(text_v2);
  return l;
}
const Layout& layout_v3() {
  static const Layout l(text_v3);
  return l;
}
const Layout& layout_cartesian() {
  static const Layout l(text_cartesian);
  return l;
}

// The read layouts of records of a file. The columns they skip beside a
// number are blank by design: after the degrees and the minutes, between the
// seconds and the longitude's letter (where that letter one column early
// stops the read as a cut number does), and before X. The columns beside
// the name and the full name hold text as it comes (a full name may run on
// up to the latitude's letter) and are not looked at.
const Layout& checked_layout(int version) {
  static const Layout v1(text_v1, SkippedColumns::blank_beside_numbers);
  static const Layout v2(text_v2, SkippedColumns::blank_beside_numbers);
  static const Layout v3(text_v3, SkippedColumns::blank_beside_numbers);
  return version == 3 ? v3 : version == 2 ? v2 : v1;
}
const Layout& checked_cartesian() {
  static const Layout l(text_cartesian, SkippedColumns::blank_beside_numbers);
  return l;
}

// Where a record stands: the file and its line (from 1).
struct RecordPlace {
  std::string_view file;
  long line = 0;
};

// A record read through `plain`, or, for a record of a file, through
// `checked`, stopping on a number the skipped columns cut.
ReadResult read_fields(std::string_view rec, const Layout& plain, const Layout& checked, std::span<const In> items,
                       const RecordPlace* at) {
  return at ? read_rec_uncut(rec, checked, items, at->file, at->line) : read_rec(rec, plain, items);
}

const Layout& layout_write_v3() {
  static const Layout l(
      "(1X,A8,A12,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5,3F8.4,F10.4,3F10.4)");
  return l;
}

std::string_view record_part(std::string_view line) {
  if (line.size() > net_line_width) line = line.substr(0, net_line_width);
  return line.substr(0, static_cast<std::size_t>(nblen(line)));
}

}  // namespace

bool net_format_line(std::string_view line, const std::string& net_name, long line_no, int& version) {
  if (line_no == 1 && line.starts_with(utf8_bom)) line.remove_prefix(utf8_bom.size());
  if (line.size() > net_line_width) line = line.substr(0, net_line_width);
  if (line.find("Format") == std::string_view::npos) return false;
  const char c = line.size() >= 13 ? line[12] : ' ';
  if (c == ' ') {
    version = 0;
  } else if (c >= '0' && c <= '9') {
    version = c - '0';
  } else {
    // Nothing tells which layout such a file holds: refuse it.
    input_error(net_name, line_no, trim_right(line), "the version in column 13 of the Format line is not a digit");
  }
  return true;
}

NetVersion net_version(const std::vector<std::string>& first_lines, const std::string& net_name,
                       FormatLine which, int default_version) {
  NetVersion v{default_version, 0};
  for (std::size_t i = 0; i < first_lines.size(); ++i) {
    const long line_no = static_cast<long>(i + 1);
    if (!net_format_line(first_lines[i], net_name, line_no, v.version)) continue;
    v.line = line_no;
    if (which == FormatLine::first) break;
  }
  return v;
}

NetVersion scan_net_version(RecordReader& rr, int nlines, FormatLine which, int default_version) {
  rr.rewind();
  std::vector<std::string> head;
  std::string line;
  for (int i = 0; i < nlines && rr.getline(line); ++i) head.push_back(line);
  const NetVersion v = net_version(head, rr.name(), which, default_version);
  rr.rewind();
  return v;
}

bool is_net_record_line(std::string_view line) {
  if (line.size() > net_line_width) line = line.substr(0, net_line_width);
  return !line.empty() && (line[0] == ' ' || line[0] == '\t') && nblen(line) >= 2;
}

namespace {

// The column (from 1) where the name of a record line begins when it does
// not begin in column 2: column 2 is blank and a character of the name
// stands in columns 3-9. 0 for a name in place, and for a name field that
// is blank throughout.
int name_late_column(std::string_view line) {
  if (line.size() < 3 || line[1] != ' ') return 0;
  const std::string_view field = line.substr(1, std::min<std::size_t>(line.size() - 1, 8));
  const std::size_t at = field.find_first_not_of(' ');
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 2;
}

}  // namespace

bool net_name_off(std::string_view line) {
  if (line.size() > net_line_width) line = line.substr(0, net_line_width);
  return line.substr(0, std::min<std::size_t>(line.size(), 9)).find('\t') != std::string_view::npos ||
         name_late_column(line) != 0;
}

std::string net_record_name(std::string_view line) {
  return pad(line.size() > 1 ? line.substr(1, 8) : std::string_view{}, 8);
}

namespace {

// The hemisphere letters of a record of a file: "N" or "S" in the
// latitude's column, "E" or "W" in the longitude's, upper case. Any other
// character there would put the station in the other hemisphere (a blank
// or a "w" read as east), or tells of a record a column off: a letter
// written a column early leaves its own column blank, and a digit, a sign
// or a point there is a number's character (the degrees a column off, "N36"
// read as 6 degrees). The run stops naming the file, the line, the column
// and the character. A record that ends before a letter's column gives no
// letter there and is not looked at here (check_net_record refuses a
// record without its location).
void hemisphere_letter(std::string_view line, std::size_t column, char letter, std::string_view angle,
                       std::string_view letters, const RecordPlace& at) {
  if (line.size() < column || letters.find(letter) != std::string_view::npos) return;
  const std::string head = "the hemisphere letter of the " + std::string(angle) + " in column " +
                           std::to_string(column);
  const unsigned char u = static_cast<unsigned char>(letter);
  if (std::isdigit(u) || letter == '+' || letter == '-' || letter == '.')
    input_error(at.file, at.line, std::string(1, letter),
                head + " is a number's character: the " + std::string(angle) + " stands a column off");
  const char before = column >= 2 ? line[column - 2] : ' ';
  if (letter == ' ' && letters.find(before) != std::string_view::npos)
    input_error(at.file, at.line, visible(line.substr(column - 2, 2)),
                head + " is blank and column " + std::to_string(column - 1) + " holds " + std::string(1, before) +
                    ": the letter stands a column early");
  const bool lower = std::islower(u) && letters.find(static_cast<char>(std::toupper(u))) != std::string_view::npos;
  input_error(at.file, at.line, visible(std::string_view(&letter, 1)),
              head + (letter == ' ' ? std::string(" is blank") : " is neither " + std::string(1, letters[0]) +
                                                                      " nor " + std::string(1, letters[1])) +
                  (lower ? ": the letters are upper case" : ""));
}

// Both letters of a record of `version` (latitude in column 24 in V1, 22 in
// V2 and V3; longitude in 40 or 39), for a read that went well.
void hemisphere_letters(std::string_view line, int version, const NetRecord& r, const ReadResult& res,
                        const RecordPlace& at) {
  if (!res.ok()) return;
  hemisphere_letter(line, version <= 1 ? 24 : 22, r.ns, "latitude", "NS", at);
  hemisphere_letter(line, version <= 1 ? 40 : 39, r.ew, "longitude", "EW", at);
}

// A record of a file that reaches its longitude gives its height too: the
// fields after the height may be left out (they read as zero), but a
// position without its height (the record cut after the longitude, the
// height's columns blank) would put the station at height zero.
void height_given(std::string_view line, const NetRecord& r, ReadResult& res) {
  if (!res.ok() || !r.located) return;
  constexpr std::size_t first = 55, width = 13;  // columns 56-68
  const std::string_view field = line.size() > first ? line.substr(first, width) : std::string_view();
  if (field.find_first_not_of(' ') != std::string_view::npos) return;
  res.status = ReadResult::Status::error;
  res.field = std::string(field);
  res.reason = "the height of columns 56-68 is blank: a record that gives a position gives its height";
}

// The name of a record of a file begins in column 2: one that begins later
// (a blank in column 2, the name written a column late, "  EFGH_GPSEfgh")
// is read without its last characters, and its first is a blank: it names
// no station, or another one. The run stops naming the file, the line and
// the column where the name begins.
void name_in_place(std::string_view line, const RecordPlace* at) {
  if (!at) return;
  const int c = name_late_column(line);
  if (c == 0) return;
  const std::string_view shown = line.substr(1, std::min<std::size_t>(line.size() - 1, 9));
  input_error(at->file, at->line, visible(shown),
              "the site name of columns 2-9 begins in column " + std::to_string(c) +
                  ", after a blank in column 2: a name one column off its field, cut");
}

ReadResult read_record(std::string_view line, int version, NetRecord& r, const RecordPlace* at) {
  r = NetRecord{};
  if (version < 0 || version > 3) {
    ReadResult none;
    none.status = ReadResult::Status::error;
    none.reason = "no record layout for version " + std::to_string(version);
    return none;
  }
  r.name = std::string(8, ' ');
  r.full_name = std::string(version <= 1 ? 12 : 10, ' ');
  std::string ns(1, ' '), ew(1, ' ');
  line = record_part(line);
  name_in_place(line, at);
  // The longitude's degrees begin in column 41 (V1) or 40 (V2, V3).
  r.located = line.size() >= (version <= 1 ? 41u : 40u);
  ReadResult res;
  if (version == 3) {
    const In items[] = {In(r.name),  In(r.full_name), In(ns),       In(r.lat_d),
                        In(r.lat_m), In(r.lat_s),     In(ew),       In(r.lon_d),
                        In(r.lon_m), In(r.lon_s),     In(r.height), In(std::span<double>(r.vel)),
                        In(r.epoch), In(r.extra[0]),  In(r.extra[1])};
    res = read_fields(line, layout_v3(), checked_layout(3), items, at);
  } else {
    const In items[] = {In(r.name),  In(r.full_name), In(ns),       In(r.lat_d),
                        In(r.lat_m), In(r.lat_s),     In(ew),       In(r.lon_d),
                        In(r.lon_m), In(r.lon_s),     In(r.height), In(std::span<double>(r.vel)),
                        In(r.epoch), In(std::span<double>(r.extra))};
    res = read_fields(line, version == 2 ? layout_v2() : layout_v1(), checked_layout(version), items, at);
  }
  r.ns = ns.empty() ? ' ' : ns[0];
  r.ew = ew.empty() ? ' ' : ew[0];
  if (at) {
    hemisphere_letters(line, version, r, res, *at);
    height_given(line, r, res);
  }
  return res;
}

// The fields of a V2 or V3 record up to its height, the column after the
// height kept blank.
ReadResult read_position(std::string_view line, NetRecord& r, const RecordPlace& at) {
  static const Layout layout("(1X,A8,1X,A10,1X,A1,2(I2,1X),F9.6,1X,A1,I3,1X,I2,1X,F9.6,F13.5)",
                             SkippedColumns::blank_beside_numbers);
  r = NetRecord{};
  r.name = std::string(8, ' ');
  r.full_name = std::string(10, ' ');
  std::string ns(1, ' '), ew(1, ' ');
  line = record_part(line);
  name_in_place(line, &at);
  r.located = line.size() >= 40u;
  // The height ends in column 68; column 69 is read too.
  if (line.size() > 69) line = line.substr(0, 69);
  const In items[] = {In(r.name), In(r.full_name), In(ns),      In(r.lat_d), In(r.lat_m), In(r.lat_s),
                      In(ew),     In(r.lon_d),     In(r.lon_m), In(r.lon_s), In(r.height)};
  ReadResult res = read_rec_uncut(line, layout, items, at.file, at.line);
  r.ns = ns.empty() ? ' ' : ns[0];
  r.ew = ew.empty() ? ' ' : ew[0];
  hemisphere_letters(line, 2, r, res, at);
  return res;
}

// The fields of the decimal Cartesian layout stand side by side, with no
// column between them: X, Y (columns 15-28, 29-42), Z (43-55), the three
// velocities, the epoch and the three sigmas. A writer right-justifies each
// number in its field, so two numbers touch only where the first fills its
// field or the second begins with its sign ("-2617237.91988-4527189.05272").
// A number that begins inside its field and runs on into the next with a
// digit or a point (" -4527189.0527" and "23639505.2135": Y written a
// column late, glued onto Z) has lost a digit to its neighbour: the run
// stops naming the file, the line and the columns.
void cartesian_glued(std::string_view line, const RecordPlace& at) {
  static constexpr std::size_t first[] = {15, 29, 43, 56, 65, 74, 83, 92, 100, 108, 116};
  for (std::size_t i = 0; i + 2 < std::size(first); ++i) {
    const std::size_t a = first[i], b = first[i + 1];  // field i: columns a to b - 1
    if (line.size() < b) return;
    const char end = line[b - 2], next = line[b - 1];
    if (end == ' ' || next == ' ' || next == '+' || next == '-') continue;
    const std::string_view field = line.substr(a - 1, b - a);
    if (field.find(' ') == std::string_view::npos) continue;
    const std::size_t from = line.find_last_of(' ', b - 2) + 1;
    const std::size_t to = std::min(line.find(' ', b - 1), line.size());
    input_error(at.file, at.line, visible(line.substr(from, to - from)),
                "the number of columns " + std::to_string(a) + "-" + std::to_string(b - 1) +
                    " begins inside its field and runs on into the field of columns " + std::to_string(b) + "-" +
                    std::to_string(first[i + 2] - 1) + " with no blank or sign between them: glued, it is cut");
  }
}

// A year in the Z velocity's field (columns 74-82) and the epoch's own
// field (83-91) blank: the epoch written a field early, a value before it
// left out (a velocity deleted with its blanks), which every field of the
// record moves a field to the left and reads the epoch as a velocity of
// some 2000 m/yr. The run stops naming the file, the line and the columns.
void cartesian_epoch_moved(std::string_view line, const NetCartesian& r, const RecordPlace& at) {
  if (line.size() < 74 || (line.size() >= 83 && nblen(line.substr(82, 9)) != 0)) return;
  if (net_epoch_absent(r.vel[2])) return;
  const std::string_view field = line.substr(73, 9);
  input_error(at.file, at.line, visible(trim_right(field.substr(std::min(field.find_first_not_of(' '), field.size())))),
              "the Z velocity's field of columns 74-82 holds a year and the epoch's field of columns 83-91 is blank: "
              "the epoch stands a field early (a value before it left out), and would be read as a velocity");
}

ReadResult read_cartesian(std::string_view line, NetCartesian& r, const RecordPlace* at) {
  r = NetCartesian{};
  name_in_place(record_part(line), at);
  r.name = std::string(8, ' ');
  // Z begins in column 43.
  r.located = record_part(line).size() >= 43;
  const In items[] = {In(r.name), In(std::span<double>(r.xyz)), In(std::span<double>(r.vel)),
                      In(r.epoch), In(std::span<double>(r.sigma))};
  const ReadResult res = read_fields(record_part(line), layout_cartesian(), checked_cartesian(), items, at);
  if (at && res.ok()) cartesian_glued(record_part(line), *at);
  if (at && res.ok()) cartesian_epoch_moved(record_part(line), r, *at);
  return res;
}

// A read of a record of a file, stopped or warned about when it failed.
bool decided(const ReadResult& res, std::string_view file, long line_no, Unread unread) {
  if (res.ok()) return true;
  unread_net_record(res, file, line_no, unread, std::cout);
  return false;
}

}  // namespace

bool read_net_record(std::string_view line, int version, NetRecord& r) {
  return read_record(line, version, r, nullptr).ok();
}

namespace {

// A line whose column 1 holds a byte outside printable ASCII (a
// non-breaking space pasted for the blank before the name): a comment by
// the column-1 rule, though it reads as a record with those bytes taken for
// that blank.
std::string net_record_unprintable_warning(std::string_view line, int version, std::string_view file, long line_no) {
  std::size_t lead = 0;
  while (lead < line.size() && unprintable_at(line.substr(lead, 1)) == 0) ++lead;
  if (lead == 0) return {};
  std::string moved(1, ' ');
  moved.append(line.substr(lead));
  NetRecord r;
  if (!is_net_record_line(moved) || !read_net_record(moved, version, r) || !r.located) return {};
  return input_warning_text(file, line_no, visible(line.substr(lead)),
                            "a line whose column 1 is not blank is a comment, but " + unprintable_text(line, 0) +
                                " and the line reads as a record after it (a non-breaking space is no blank)") +
         "; the line is passed over";
}

}  // namespace

std::string net_record_early_warning(std::string_view line, int version, std::string_view file, long line_no) {
  line = record_part(line);
  if (std::string w = net_record_unprintable_warning(line, version, file, line_no); !w.empty()) return w;
  if (line.size() < 10 || line[0] == ' ' || line[0] == '\t' || line[8] != ' ') return {};
  std::string moved(line);
  moved.erase(8, 1);
  moved.insert(moved.begin(), ' ');
  NetRecord r;
  if (!read_net_record(moved, version, r) || !r.located) return {};
  return input_warning_text(file, line_no, visible(line),
                            "a line whose column 1 is not blank is a comment, but it reads as a record with its site "
                            "name one column early") +
         "; the line is passed over";
}

std::string net_column_10_warning(std::string_view line, std::string_view file, long line_no) {
  if (line.size() < 10 || line[9] == ' ') return {};
  return input_warning_text(file, line_no, visible(trim_right(line.substr(1, 19))),
                            "a character stands in column 10, which the layout keeps blank between the site name "
                            "and the full name: the full name is read from column 11");
}

bool read_net_record(std::string_view line, int version, NetRecord& r, std::string_view file, long line_no,
                     Unread unread) {
  return decided(read_net_record_result(line, version, r, file, line_no), file, line_no, unread);
}

ReadResult read_net_record_result(std::string_view line, int version, NetRecord& r, std::string_view file,
                                  long line_no) {
  const RecordPlace at{file, line_no};
  return read_record(line, version, r, &at);
}

ReadResult read_net_position_result(std::string_view line, NetRecord& r, std::string_view file, long line_no) {
  return read_position(line, r, RecordPlace{file, line_no});
}

bool read_net_cartesian(std::string_view line, NetCartesian& r) { return read_cartesian(line, r, nullptr).ok(); }

bool read_net_cartesian(std::string_view line, NetCartesian& r, std::string_view file, long line_no,
                        Unread unread) {
  return decided(read_net_cartesian_result(line, r, file, line_no), file, line_no, unread);
}

ReadResult read_net_cartesian_result(std::string_view line, NetCartesian& r, std::string_view file, long line_no) {
  const RecordPlace at{file, line_no};
  return read_cartesian(line, r, &at);
}

std::string unread_net_record_warning(const ReadResult& failed, std::string_view file, long line_no) {
  return input_warning_text(file, line_no, failed.field, failed.reason) + "; the record is passed over";
}

void unread_net_record(const ReadResult& failed, std::string_view file, long line_no, Unread unread,
                       std::ostream& log) {
  if (unread == Unread::stop) input_error(file, line_no, failed.field, failed.reason);
  log << unread_net_record_warning(failed, file, line_no) << '\n';
}

namespace {

void check_located(bool located, std::string_view name, std::string_view file, long line) {
  if (!located)
    input_error(file, line, {}, "the record of " + std::string(trim_right(name)) +
                                    " holds no location: it ends before its longitude");
}

}  // namespace

void check_net_record(const NetRecord& r, int version, std::string_view file, long line) {
  check_located(r.located, r.name, file, line);
  checked_dms(r.lat_d, r.lat_m, r.lat_s, r.ns == 'S', Quantity::latitude, file, line, "the latitude of " + r.name);
  checked_dms(r.lon_d, r.lon_m, r.lon_s, r.ew == 'W', Quantity::longitude, file, line, "the longitude of " + r.name);
  checked_value(r.height, Quantity::coordinate, file, line, "the height of " + r.name);
  checked_values(r.vel, Quantity::velocity, file, line, "a velocity of " + r.name);
  if (version != 3) checked_values(r.extra, Quantity::sigma, file, line, "a sigma of " + r.name);
  // A V3 window that holds no epoch (t1 not before t2, a blank t1 being
  // 1900.0 and a blank t2 2500.0): a value left out before it moves the
  // later ones up a field (the epoch's field then holds t1, t1's field t2).
  if (version == 3) {
    const double t1 = r.extra[0] != 0.0 ? r.extra[0] : 1900.0, t2 = r.extra[1] != 0.0 ? r.extra[1] : 2500.0;
    if (t1 >= t2) {
      char text[64];
      std::snprintf(text, sizeof text, "%.4f %.4f", t1, t2);
      input_error(file, line, text,
                  "the record's window from t1 to t2 holds no epoch (t1 is not before t2; a blank t1 is 1900.0, a "
                  "blank t2 2500.0): a value left out before it moves the later ones up a field");
    }
  }
}

void check_net_cartesian(const NetCartesian& r, std::string_view file, long line) {
  check_located(r.located, r.name, file, line);
  checked_values(r.xyz, Quantity::coordinate, file, line, "a coordinate of " + r.name);
  checked_values(r.vel, Quantity::velocity, file, line, "a velocity of " + r.name);
  checked_values(r.sigma, Quantity::sigma, file, line, "a sigma of " + r.name);
}

bool net_epoch_absent(double epoch) { return epoch < 1000.0 || epoch > 3000.0; }

double net_epoch(double epoch, double reference) { return net_epoch_absent(epoch) ? reference : epoch; }

double net_epoch(double epoch, double reference, std::string_view file, long line_no, std::ostream& log) {
  if (!net_epoch_absent(epoch)) return epoch;
  warn_net_epoch(epoch, file, line_no, "taken as absent", log);
  return reference;
}

void warn_net_epoch(double epoch, std::string_view file, long line_no, std::string_view done, std::ostream& log) {
  if (!net_epoch_absent(epoch) || epoch == 0.0) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", epoch);
  log << " warning reading " << file << " at line " << line_no << ": the epoch " << text
      << " is outside 1000 to 3000: " << done << '\n';
}

double net_latitude(const NetRecord& r) {
  const double lat = r.lat_d + r.lat_m / 60.0 + r.lat_s / 3600.0;
  return r.ns == 'S' ? -lat : lat;
}

double net_longitude(const NetRecord& r) {
  const double lon = r.lon_d + r.lon_m / 60.0 + r.lon_s / 3600.0;
  return r.ew == 'W' ? -lon : lon;
}

double net_east_longitude(const NetRecord& r) {
  const double lon = r.lon_d + r.lon_m / 60.0 + r.lon_s / 3600.0;
  return r.ew == 'W' ? 360.0 - lon : lon;
}

NetAngle net_angle(double degrees, char positive, char negative) {
  NetAngle a;
  a.letter = degrees >= 0.0 ? positive : negative;
  const double v = std::fabs(degrees);
  a.deg = static_cast<int>(std::trunc(v));
  deg2sec(v - a.deg, a.min, a.sec);
  return a;
}

void set_net_latitude(NetRecord& r, const NetAngle& a) {
  r.ns = a.letter;
  r.lat_d = a.deg;
  r.lat_m = a.min;
  r.lat_s = a.sec;
}

void set_net_longitude(NetRecord& r, const NetAngle& a) {
  r.ew = a.letter;
  r.lon_d = a.deg;
  r.lon_m = a.min;
  r.lon_s = a.sec;
}

void set_net_position(NetRecord& r, double lat_deg, double lon_deg) {
  set_net_latitude(r, net_angle(lat_deg, 'N', 'S'));
  set_net_longitude(r, net_angle(lon_deg, 'E', 'W'));
}

namespace {

// The record with its seconds rounded to the `decimals` places of their
// field and a rounded 60 carried into the minutes (and degrees), so that no
// record prints 60 seconds.
NetRecord carried(NetRecord r, int decimals) {
  carry_dms(r.lat_d, r.lat_m, r.lat_s, decimals);
  carry_dms(r.lon_d, r.lon_m, r.lon_s, decimals);
  return r;
}

}  // namespace

void write_net_v3(std::ostream& os, const NetRecord& record, int full_name_column) {
  const NetRecord r = carried(record, 6);
  std::string field(12, ' ');
  const std::size_t at = full_name_column > 10 ? static_cast<std::size_t>(full_name_column - 10) : 0;
  if (at < field.size()) {
    const std::string_view fn = std::string_view(r.full_name).substr(0, field.size() - at);
    field.replace(at, fn.size(), fn);
  }
  const std::string ns(1, r.ns), ew(1, r.ew);
  const std::string name = pad(r.name, 8);
  const Item items[] = {name,     field,    ns,       r.lat_d,  r.lat_m,     r.lat_s,
                        ew,       r.lon_d,  r.lon_m,  r.lon_s,  r.height,    r.vel[0],
                        r.vel[1], r.vel[2], r.epoch,  r.extra[0], r.extra[1]};
  write_rec(os, layout_write_v3(), items);
}

void write_net_record(std::ostream& os, const NetRecord& record, int version) {
  const NetRecord r = carried(record, version <= 1 ? 5 : 6);
  const bool v3 = version == 3;
  const std::string name = pad(r.name, 8);
  const std::string full = pad(r.full_name, version <= 1 ? 12 : 10);
  const std::string ns(1, r.ns), ew(1, r.ew);
  if (v3) {
    const Item items[] = {name,     full,     ns,       r.lat_d, r.lat_m,    r.lat_s,   ew,
                          r.lon_d,  r.lon_m,  r.lon_s,  r.height, r.vel[0],  r.vel[1],  r.vel[2],
                          r.epoch,  r.extra[0], r.extra[1]};
    write_rec(os, layout_v3(), items);
    return;
  }
  const Item items[] = {name,    full,     ns,       r.lat_d,  r.lat_m,  r.lat_s,    ew,
                        r.lon_d, r.lon_m,  r.lon_s,  r.height, r.vel[0], r.vel[1],   r.vel[2],
                        r.epoch, r.extra[0], r.extra[1], r.extra[2]};
  write_rec(os, version == 2 ? layout_v2() : layout_v1(), items);
}

bool net_history_line(std::string_view line) {
  if (line.size() < 3) return false;
  const std::string_view t = line.substr(2);
  return t.starts_with("histo") || t.starts_with("Transf");
}

bool net_same_extra(int version_a, int version_b) { return (version_a == 3) == (version_b == 3); }

void open_net_files(std::string_view program, const std::string& in_name, const std::string& out_name,
                    const std::string& mod_name, std::string_view failure_tail, RunFileSet& files,
                    std::ifstream& in, std::ofstream& out, std::ifstream& mod) {
  const auto failure = [&](const std::string& name, const std::string& why = {}) {
    stop(" Can not open the file : " + name + (why.empty() ? "" : ": " + why) + std::string(failure_tail));
  };
  if (const std::string why = open_input(in, in_name); !why.empty()) failure(in_name, why);
  for (const std::string& src : {in_name, mod_name})
    refuse_overwrite(program, src, out_name);
  files.input("the input file", in_name);
  files.input("the second file", mod_name);
  if (const std::string why = files.open(out, "the output file", out_name); !why.empty()) failure(out_name, why);
  if (const std::string why = open_input(mod, mod_name); !why.empty()) failure(mod_name, why);
}

std::vector<std::string> read_net_lines(std::istream& is, const std::string& name, long capacity,
                                        const std::string& table) {
  RecordReader rr(is, name);
  std::vector<std::string> lines;
  std::string line;
  while (rr.getline(line)) {
    check_capacity(static_cast<long long>(lines.size()) + 1, capacity, table, "lines");
    lines.push_back(line);
  }
  return lines;
}

int net_version_of(const std::vector<std::string>& lines, const std::string& name, int scan, int fallback) {
  const std::size_t n = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(scan));
  const std::vector<std::string> head(lines.begin(), lines.begin() + static_cast<long>(n));
  return net_version(head, name, FormatLine::last, fallback).version;
}

}  // namespace klib
