/*
 * Converts SINEX epochs, gives sites their names and point codes, and writes and reads the
 * fixed-column estimate and matrix lines. SinexFile::load keeps the text as lines, and the other
 * functions refer to them by index from 0, adding 1 in messages. The line readers pick one of two
 * column layouts by the version (1.0 and later, or before) and hand back a ReadResult, so the
 * caller decides how to report it; the naming and INDEX checks stop the run themselves. A matrix
 * line goes through read_sinex_matrix_line, then sinex_matrix_place for its gaps, then
 * SinexMatrixCheck::take for its elements; require_diagonal has a meaning only once the block's
 * elements have been taken.
 */
#include "lib/sinex.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <fstream>
#include <ostream>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/matrix.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

// ---------------------------------------------------------------- epochs

int sinex_days_in_year(int year) { return year % 4 == 0 ? 366 : 365; }

// Two ranges are shifted: up to 75 counts from 2000 and 76 to 1599 from 1900, so 75 gives 2075, 76
// gives 1976 and 124 gives 2024. From 1600 on the year is taken as already full.
int sinex_full_year(int yy) {
  if (yy >= 76 && yy <= 1599) return yy + 1900;
  if (yy <= 75) return yy + 2000;
  return yy;
}

int sinex_short_year(int year) {
  if (year > 1000) year -= 1900;
  if (year > 100) year -= 100;
  return year;
}

// The year is made full first, so that 1 and 2001 give the same result and the length of the year
// is that of the full one. Days count from 1: year 2001, day 183, second 43200 is 2001 + (182 +
// 0.5) / 365 = 2001.5.
double sinex_decimal_year(int year, int doy, int sod) {
  const int y = sinex_full_year(year);
  return y + ((doy - 1) + sod / 86400.0) / sinex_days_in_year(y);
}

// The inverse of sinex_decimal_year, to the whole second: 2001.5 is 15768000 seconds into a year
// of 365 days, which is 182 days and 43200 seconds, so day 183, second 43200.
SinexTime sinex_time(double t) {
  int year = static_cast<int>(std::floor(t));
  const int days = sinex_days_in_year(year);
  // Seconds since the start of the year; the small allowance keeps a time
  // that stands exactly on a second from falling to the second before it
  // through rounding of the decimal year.
  long long s = static_cast<long long>(std::floor((t - year) * days * 86400.0 + 1e-4));
  if (s < 0) s = 0;
  // The allowance can lift a time just before midnight of the last day to the full length of the
  // year. It becomes day 1 of the next year, since day 366 of a year of 365 days does not exist.
  if (s >= static_cast<long long>(days) * 86400) {
    ++year;
    s = 0;
  }
  SinexTime st;
  // The second modulus keeps the result in 0 to 99 for a negative year too, where % gives a
  // negative remainder: -1 becomes 99.
  st.yy = ((year % 100) + 100) % 100;
  st.doy = static_cast<int>(s / 86400) + 1;
  st.sod = static_cast<int>(s % 86400);
  return st;
}

// The suffix has four characters whatever the number, the letters giving way to digits: 1 gives
// "_GPS", 2 "_GP2", 10 "_G10" and 100 "_100". sinex_site_number reads exactly these forms back, so
// the two must change together.
std::string sinex_site_name(const std::string& code, int n) {
  if (n == 1) return code + "_GPS";
  const std::string num = std::to_string(n);
  // This test must stand before the substr below: 3 - num.size() is unsigned and would wrap round
  // for a number of four digits.
  if (n < 1 || num.size() > 3) stop(" SINEX site " + code + " has more than 999 solutions");
  return code + "_" + std::string("GP").substr(0, 3 - num.size()) + num;
}

// The inverse of sinex_site_name. It looks at characters 5 to 8 only and returns 0 for any suffix
// that function would not have made, so 0 means "no number" and never a site.
int sinex_site_number(std::string_view name) {
  if (name.size() < 8) return 0;
  const std::string_view suffix = name.substr(4, 4);
  if (suffix == "_GPS") return 1;
  if (suffix[0] != '_') return 0;
  // The count of suffix characters before the digits; it also selects the range of numbers that
  // form may hold.
  std::size_t lead = suffix.starts_with("_GP") ? 3 : suffix.starts_with("_G") ? 2 : 1;
  int n = 0;
  for (std::size_t i = lead; i < 4; ++i) {
    if (suffix[i] < '0' || suffix[i] > '9') return 0;
    n = 10 * n + (suffix[i] - '0');
  }
  // Only the form sinex_site_name gives: "_GP2" .. "_GP9", "_G10" .. "_G99",
  // "_100" .. "_999".
  const int lo[4] = {0, 100, 10, 2}, hi[4] = {0, 999, 99, 9};
  // The range for each lead refuses a number written in the wrong form: "_GP1" (1 is written
  // "_GPS"), "_G05" and "_007" all give 0.
  return n >= lo[lead] && n <= hi[lead] ? n : 0;
}

namespace {

// Rank of a name among the names of its code: the number of its suffix
// (sinex_site_number), names without one after them by name.
std::pair<int, std::string> letter_rank(const std::string& nm) {
  const int n = sinex_site_number(pad(nm, 8));
  // 1000 is one more than the highest number a suffix can hold, so unnumbered names sort last; the
  // name as second member then puts them in a fixed order.
  return {n > 0 ? n : 1000, nm};
}

// A name of fewer than four characters is filled with blanks, so that it compares equal to a code
// padded the same way.
std::string code_of_name(std::string_view nm) { return pad(nm, 4).substr(0, 4); }

// The shortest text that reads back as v.
std::string shortest(double v) {
  // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
  // to_chars writes no closing NUL, hence the string built from the two pointers.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A point code without its blanks ("A" of " A").
std::string point_text(std::string_view pt) {
  std::string p(trim_right(pt));
  // For a code of blanks alone p is already empty here, and erasing up to npos leaves it so.
  p.erase(0, p.find_first_not_of(' '));
  return p;
}

// The name of a description: its first 8 characters without trailing blanks.
std::string description_name(std::string_view description) {
  return std::string(trim_right(pad(description, 8).substr(0, 8)));
}

// The first control character (a tab, a NUL, DEL ...) of a description's
// first 8 characters; npos when they hold none.
std::size_t name_control(std::string_view description) {
  const std::string d = pad(description, 8).substr(0, 8);
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Through unsigned char a byte above 127 stays above 127; as a signed char it would be
    // negative and pass for a control character.
    const auto u = static_cast<unsigned char>(d[i]);
    if (u < 32 || u == 127) return i;
  }
  return std::string::npos;
}

}  // namespace

// Groups the names by code and gives the letters in the order of letter_rank, so the result does
// not depend on the order of the names. ABCD_G10, ABCD_GPS and ABCD_GP2 get " C", " A" and " B":
// by number, where a sort by text would put G10 first.
std::map<std::string, std::string> sinex_point_codes(std::span<const std::string> names, std::string_view program) {
  std::map<std::string, std::vector<std::string>> by_code;
  for (const std::string& nm : names) {
    std::vector<std::string>& v = by_code[code_of_name(nm)];
    // A name listed twice takes one letter, and counts once towards the 26.
    if (std::find(v.begin(), v.end(), nm) == v.end()) v.push_back(nm);
  }
  std::map<std::string, std::string> pt;
  for (auto& [code, v] : by_code) {
    std::sort(v.begin(), v.end(), [&](const std::string& x, const std::string& y) { return letter_rank(x) < letter_rank(y); });
    // v[26], the 27th name in letter order, is the first that no letter is left for; the message
    // names it.
    if (v.size() > 26)
      stop(std::string(1, ' ').append(program).append(": more than 26 sites share the SINEX site code \"") + code +
           "\" (" + v[26] + "): the point codes A to Z are all taken");
    for (std::size_t n = 0; n < v.size(); ++n) {
      std::string point(2, ' ');
      point[1] = static_cast<char>('A' + n);
      pt.emplace(v[n], point);
    }
  }
  return pt;
}

// Returns for each place the index of the name that belongs there. Names move only among the
// places their own code already holds, so the pattern of codes stays: ABCD_GP2, WXYZ_GPS, ABCD_GPS
// gives 2, 1, 0.
std::vector<std::size_t> sinex_letter_order(std::span<const std::string> names) {
  std::map<std::string, std::vector<std::size_t>> places;  // by code: the places its names hold
  for (std::size_t i = 0; i < names.size(); ++i) places[code_of_name(names[i])].push_back(i);
  std::vector<std::size_t> order(names.size());
  for (const auto& [code, at] : places) {
    std::vector<std::size_t> by_letter = at;
    // Stable, so that equal names keep the order they came in.
    std::stable_sort(by_letter.begin(), by_letter.end(), [&](std::size_t x, std::size_t y) {
      return letter_rank(names[x]) < letter_rank(names[y]);
    });
    // The places in `at` rise, since they were gathered in one forward pass; the k-th name by
    // letter therefore goes to the k-th place of its code.
    for (std::size_t k = 0; k < at.size(); ++k) order[at[k]] = by_letter[k];
  }
  return order;
}

// Eight characters of name, a blank and 13 of text make the 22 of the field. The name is padded
// even when short, so the text never moves into the columns description_name reads.
std::string sinex_site_description(std::string_view name, std::string_view text) {
  std::string d = pad(name, 8).substr(0, 8);
  if (!text.empty()) d += ' ' + pad(text, 13).substr(0, 13);
  return pad(d, 22);
}

std::string sinex_key_text(const SinexKey& k) {
  return k.code + " point " + point_text(k.pt) + " solution " + std::to_string(k.soln);
}

// A blank inside the eight characters means that free text begins there, so "ABCD Any" is no name;
// trailing blanks were already trimmed and do no harm. The code is compared at its full four
// characters.
bool sinex_description_name(std::string_view description, std::string_view code) {
  const std::string nm = description_name(description);
  if (nm.empty() || nm.find(' ') != std::string::npos || name_control(description) != std::string::npos) return false;
  return code_of_name(nm) == pad(code, 4);
}

// Tells whether descriptions made from these names would pass the checks sinex_key_names makes
// when it finds the note line. Names are compared as cut to eight characters: ABCD_GPS1 and
// ABCD_GPS2 both become ABCD_GPS, and the answer is false.
bool sinex_note_holds(std::span<const std::string> names) {
  std::set<std::string> seen;
  for (const std::string& nm : names) {
    const std::string d = pad(nm, 8).substr(0, 8);
    if (!sinex_description_name(d, code_of_name(nm)) || !seen.insert(description_name(d)).second) return false;
  }
  return true;
}

// Returns one name per key, in the order of the keys. With the note line in the SITE/ID block the
// names come from the descriptions, and a broken promise stops the run; without it they are made
// by counting the keys of each code, and a key that lacks a SITE/ID line only adds a text to
// `notes`.
SinexNaming sinex_key_names(const SinexFile& f, std::span<const SinexKey> keys, std::span<const std::size_t> key_lines) {
  using Point = std::pair<std::string, std::string>;
  const std::vector<std::string>& lines = f.lines();
  SinexNaming out;
  // The SITE/ID data lines (from 0) of each (code, point), in order, and the
  // note line.
  std::map<Point, std::vector<std::size_t>> id_lines;
  std::vector<std::size_t> all_ids;
  long note = -1;
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("+SITE/ID")) ++i;
  const bool has_block = i < lines.size();
  // Where there is no block, i already stands at the end and the loop does not run, so no note can
  // be found outside SITE/ID.
  for (++i; i < lines.size() && !lines[i].starts_with("-SITE/ID"); ++i) {
    if (note < 0 && trim_right(lines[i]) == sinex_name_note) note = static_cast<long>(i);
    if (!sinex_data_line(lines[i], f.name(), static_cast<long>(i) + 1)) continue;
    // The code and the point code by their columns: a tab before either
    // would move it and name the line to another point.
    static const Layout id_layout("(1X,A4,1X,A2)");
    std::string code, pt;
    const In ids[] = {In(code), In(pt)};
    if (const ReadResult r = read_rec(lines[i], id_layout, ids); !r)
      input_error(f.name(), static_cast<long>(i) + 1, r.field, r.reason);
    // Several lines of one point are kept here without complaint; they matter only under the note
    // line, where a key must have one line to take its name from.
    id_lines[{code, pt}].push_back(i);
    all_ids.push_back(i);
  }
  auto line_text = [&](std::size_t at) { return " SINEX file " + f.name() + " line " + std::to_string(at + 1) + ": "; };
  auto key_line = [&](std::size_t k) { return k < key_lines.size() ? key_lines[k] : 0; };
  if (note >= 0) {
    // The checks below rely on stop() not returning: the code after a broken() call uses what the
    // check has just required, such as the iterator `id`.
    auto broken = [&](std::size_t at, const std::string& what) {
      stop(line_text(at) + what + "; the note line \"" + std::string(sinex_name_note) + "\" (line " +
           std::to_string(note + 1) +
           ") promises that every description begins with its site's name: remove the note line to name the "
           "sites by their order");
    };
    // Every description: a name of its code, no name twice.
    std::map<std::string, std::size_t> named;
    // Runs over every SITE/ID line, including those no key refers to, because the note speaks for
    // every description.
    for (const std::size_t at : all_ids) {
      // The description by its columns: a tab before it moves them.
      static const Layout described("(1X,A4,1X,A2,13X,A8)");
      std::string code, pt, d;
      const In fields[] = {In(code), In(pt), In(d)};
      if (const ReadResult r = read_rec(lines[at], described, fields); !r)
        input_error(f.name(), static_cast<long>(at) + 1, r.field, r.reason);
      if (const std::size_t c = name_control(d); c != std::string::npos)
        broken(at, "the description's first 8 characters \"" + visible(d) + "\" are not a site name: they hold a "
                   "control character (" + visible(d.substr(c, 1)) + ")");
      if (!sinex_description_name(d, code))
        broken(at, "the description's first 8 characters \"" + visible(d) + "\" are not a site name beginning with "
                   "the code \"" + visible(code) + "\"");
      // One map for all codes and points: when emplace finds the name taken, `it` leads to the
      // line that used it first.
      const auto [it, fresh] = named.emplace(description_name(d), at);
      if (!fresh) broken(at, "the name " + visible(description_name(d)) + " stands also on line " + std::to_string(it->second + 1));
    }
    // Every key: a SITE/ID line of its own.
    std::map<Point, std::size_t> owner;  // the key that took each point
    // A point can serve one key only. Solutions 1 and 2 of ABCD point A would both draw their name
    // from the same line, so the second stops the run.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const Point point{keys[k].code, keys[k].pt};
      const auto id = id_lines.find(point);
      if (id == id_lines.end())
        broken(key_line(k), sinex_key_text(keys[k]) + " (its first position line) has no SITE/ID line");
      if (id->second.size() > 1)
        broken(id->second[1], "SITE/ID lists " + keys[k].code + " point " + point_text(keys[k].pt) +
                                  " again (first on line " + std::to_string(id->second[0] + 1) + ")");
      const auto [o, fresh] = owner.emplace(point, k);
      if (!fresh)
        broken(key_line(k), sinex_key_text(keys[k]) + " (its first position line) has no SITE/ID line of its own: line " +
                                std::to_string(id->second[0] + 1) + " is that of " + sinex_key_text(keys[o->second]));
      // The description starts in column 22 (1 + 4 + 1 + 2 + 13 columns stand before it), which is
      // index 21. Padding to 29 keeps substr within a line that ends early.
      out.names.push_back(description_name(pad(lines[id->second[0]], 29).substr(21, 8)));
    }
    out.described = true;
    return out;
  }
  // The number counts the keys of a code as they come, so the order of `keys` decides the names:
  // ABCD point A then ABCD point B become ABCD_GPS and ABCD_GP2.
  std::map<std::string, int> per_code;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    out.names.push_back(sinex_site_name(keys[k].code, ++per_code[keys[k].code]));
    if (has_block && !id_lines.contains({keys[k].code, keys[k].pt}))
      out.notes.push_back(line_text(key_line(k)) + sinex_key_text(keys[k]) +
                          " has no SITE/ID line; it is named " + out.names.back() + " by its order");
  }
  return out;
}

// Zeros fill each field to its width: year 5, day 7, second 30 is written 05:007:00030.
std::string format_sinex_time(const SinexTime& t) {
  return format("(I2.2,1H:,I3.3,1H:,I5.5)", {t.yy, t.doy, t.sod});
}

// ---------------------------------------------------------------- writers

SinexStamp sinex_stamp_now() {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
  getdat(year, month, day);
  gettim(hour, minute, second, hundredth);
  SinexStamp s;
  s.created.yy = ((year % 100) + 100) % 100;
  s.created.doy = julday(month, day, year, 3);
  s.created.sod = 3600 * hour + 60 * minute + second;
  s.user = getusr();
  return s;
}

// Puts the value in columns 48-68 and the sigma in 70-80, where the reader for version 1.0 and
// later checks for them; a change of width here must be made there too.
void write_sinex_estimate(std::ostream& os, const SinexEstimateRow& r) {
  static const Layout l(
      "(1X,I5,1X,A6,1X,A4,1X,A2,1X,A4,1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A4,A2,1X,1P,E21.14,1X,1P,E11.5)");
  const Item items[] = {r.index, r.type, r.code, r.pt, r.soln, r.epoch.yy, r.epoch.doy, r.epoch.sod,
                        r.unit,  r.constraint, r.value, r.sigma};
  write_rec(os, l, items);
}

// Writes three values to a line, each line opening with the row and the column of its first value:
// seven values from column 1 give lines starting at columns 1, 4 and 7. A blank and 21 characters
// make up the 22 columns per value that read_sinex_matrix_line expects from version 1.0 on. No
// values, no line.
void write_sinex_matrix_row(std::ostream& os, int row, int first_col, std::span<const double> values) {
  static const Layout l("(1X,I5,1X,I5,3(1X,1P,E21.13))");
  std::vector<Item> items;
  for (std::size_t j = 0; j < values.size(); j += 3) {
    items.clear();
    items.emplace_back(row);
    items.emplace_back(first_col + static_cast<int>(j));
    for (std::size_t k = j; k < values.size() && k < j + 3; ++k) items.emplace_back(values[k]);
    write_rec(os, l, items);
  }
}

// ---------------------------------------------------------------- file layer

bool sinex_header_version(std::string_view line, double& version) {
  // The version stands in columns 7-10. `version` is set only when the field reads, so a caller's
  // value survives a failure.
  if (line.size() < 7) return false;
  double v = 0.0;
  const ReadResult r = read_rec(line, "(6x,f4.2)", {In(v)});
  if (!r) return false;
  version = v;
  return true;
}

// Tries the first three lines and takes the first "%" line whose version reads; a "%" line that
// does not read is passed over, and `fallback` serves when none is left.
double sinex_version(const std::vector<std::string>& lines, double fallback) {
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    double v = 0.0;
    if (lines[i].starts_with("%") && sinex_header_version(lines[i], v)) return v;
  }
  return fallback;
}

// Only classifies, and takes a tab in column 1 as well as a blank. The overload with a file name
// refuses the tab first, through sinex_line_start.
bool sinex_data_line(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t') && nblen(line) > 1;
}

// An empty line and the five characters listed pass; whether the line holds data is for
// sinex_data_line to tell.
ReadResult sinex_line_start(std::string_view line) {
  ReadResult r;
  if (line.empty() || std::string_view(" *+-%").find(line[0]) != std::string_view::npos) return r;
  r.status = ReadResult::Status::error;
  r.field = std::string(trim_right(line));
  r.reason = (line[0] == '\t' ? std::string("a tab") : "'" + std::string(1, line[0]) + "'") +
             " stands in column 1, which a SINEX data line keeps blank";
  return r;
}

// Returns the index of the first line refused, with its error left in r, or -1. Without any lines
// r stays as the caller passed it.
long sinex_bad_line_start(const std::vector<std::string>& lines, ReadResult& r) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (r = sinex_line_start(lines[i]); !r) return static_cast<long>(i);
  return -1;
}

// The check of column 1 comes first: otherwise a data line shifted to the left would count as no
// data and be dropped without a word.
bool sinex_data_line(std::string_view line, std::string_view file, long line_no) {
  if (const ReadResult r = sinex_line_start(line); !r) input_error(file, line_no, r.field, r.reason);
  return sinex_data_line(line);
}

// A blank stands for a header without this argument, so the caller has one character to test in
// every case.
char sinex_triangle(std::string_view header) {
  std::string w;
  if (lift_arg(header, w, 2) <= 0 || w.empty()) return ' ';
  return w[0];
}

std::string sinex_matrix_kind(std::string_view header) {
  std::string w;
  lift_arg(header, w, 3);
  return w;
}

namespace {

// The value (columns 48-68, before 1.00 46-65) and, with `sigma`, the sigma
// (70-80) of an estimate line that read: a blank field is no value, and a
// field the line ends inside is cut short; neither reads as a number. The
// older layout's sigma, the last field, is only checked for a blank (its
// lines end anywhere from column 79 on).
ReadResult estimate_values_given(std::string_view line, double version, bool sigma) {
  struct Field {
    const char* name;
    std::size_t first, last;  // columns, from 1
  };
  // A last column of 0 marks the field whose end is not enforced, the sigma of the older layout;
  // column 80 then only bounds the text looked at and the message.
  const Field fields[] = {{"value", version >= 1.0 ? 48u : 46u, version >= 1.0 ? 68u : 65u},
                          {"sigma", version >= 1.0 ? 70u : 67u, version >= 1.0 ? 80u : 0u}};
  ReadResult r;
  for (const Field& f : std::span(fields, sigma ? 2 : 1)) {
    const std::size_t last = f.last != 0 ? f.last : 80;
    // A line that ends before the field gives an empty text, which is reported as blank rather
    // than as cut short.
    const std::string_view text = f.first <= line.size() ? line.substr(f.first - 1, last - f.first + 1) : std::string_view();
    const std::size_t at = text.find_first_not_of(' ');
    const std::string where = " (columns " + std::to_string(f.first) + "-" + std::to_string(last) + ")";
    if (at == std::string_view::npos) {
      r.status = ReadResult::Status::error;
      r.reason = std::string("the ") + f.name + " field" + where + " is blank";
      return r;
    }
    // A number cut by the end of the line could still read, with digits or its exponent lost. A
    // line of 60 columns at version 1.0 ends inside the value field 48-68 and is refused.
    if (f.last != 0 && line.size() < f.last) {
      r.status = ReadResult::Status::error;
      r.field = std::string(text.substr(at));
      r.reason = std::string("the ") + f.name + " field" + where + " is cut short: the line ends in column " +
                 std::to_string(line.size());
      return r;
    }
  }
  return r;
}

ReadResult estimate_fields(std::string_view line, double version, SinexEstimate& e) {
  // The column after each number is blank (the one before the value holds
  // the constraint code): a value that runs on past its field into the
  // blank before STD_DEV (column 69, before 1.00 column 66) has been cut.
  static const Layout v1("(1X,I5,1X,A4,3X,A4,1X,A2,3X,A3,I2,':',I3,':',I5,7X,E22.14,1X,E12.6)",
                         SkippedColumns::blank_after_numbers);
  static const Layout v0("(1X,I5,1X,A4,1X,A4,1X,A2,3X,A3,I2,':',I3,':',I5,7X,E21.14,1X,E14.8)",
                         SkippedColumns::blank_after_numbers);
  // The solution is read as text first, so that a field without a number does not fail the whole
  // line; it then becomes solution 0 below.
  std::string soln(3, ' ');
  e.type.assign(4, ' ');
  e.code.assign(4, ' ');
  e.pt.assign(2, ' ');
  const In items[] = {In(e.index), In(e.type), In(e.code), In(e.pt), In(soln),
                      In(e.yy),    In(e.doy),  In(e.sod),  In(e.value), In(e.sigma)};
  ReadResult r = read_rec(line, version >= 1.0 ? v1 : v0, items);
  if (!r) return r;
  int ival = 0;
  double dval = 0.0;
  int ierr = 0;
  sread(soln, ival, dval, 1, ierr);
  e.soln = ierr == 0 ? ival : 0;
  return r;
}

}  // namespace

// For callers that need the value alone: a blank or short sigma passes here, though one that does
// not read as a number still fails the line.
ReadResult read_sinex_estimate_fields(std::string_view line, double version, SinexEstimate& e) {
  ReadResult r = estimate_fields(line, version, e);
  if (!r) return r;
  return estimate_values_given(line, version, false);
}

// e is filled before the blank and length checks, so its contents count only when the result is
// good.
ReadResult read_sinex_estimate(std::string_view line, double version, SinexEstimate& e) {
  ReadResult r = estimate_fields(line, version, e);
  if (!r) return r;
  return estimate_values_given(line, version, true);
}

// Reads the two INDEX numbers and up to three values. On success `given` tells a blank field from
// a written zero, which v alone cannot, as both hold 0.0.
ReadResult read_sinex_matrix_line(std::string_view line, double version, SinexMatrixLine& m) {
  // The blanks before the two INDEX fields: an INDEX of more than five
  // digits runs into the one between them.
  static const Layout v1("(2(1X,I5),3E22.14)", SkippedColumns::blank_beside_numbers);
  static const Layout v0("(2(1X,I5),3E21.13)", SkippedColumns::blank_beside_numbers);
  static const Layout head("(2i6)");
  m.v = {};
  m.given = {};
  const In rc[] = {In(m.row), In(m.col)};
  // The two INDEX fields are read alone first, so that a fault in them is returned before any
  // value field is tried.
  ReadResult r = read_rec(line, head, rc);
  if (!r) return r;
  const In items[] = {In(m.row), In(m.col), In(std::span<double>(m.v))};
  r = read_rec(line, version >= 1.0 ? v1 : v0, items);
  if (!r) return r;
  // Value field j runs over columns first + j*width + 1 .. first + (j+1)*width.
  const std::size_t first = 12, width = version >= 1.0 ? 22 : 21;
  for (std::size_t j = 0; j < 3; ++j) {
    // At version 1.0 and later, field 2 (j = 1) runs from index 34 up to 56, columns 35-56.
    const std::size_t a = first + j * width, b = a + width;
    const std::string_view text = a < line.size() ? line.substr(a, width) : std::string_view();
    const bool blank = text.find_first_not_of(' ') == std::string_view::npos;
    // Trailing blank fields may be missing from the line altogether; only a field that has begun
    // must reach its last column.
    if (!blank && line.size() < b) {
      r.status = ReadResult::Status::error;
      r.field = std::string(text.substr(text.find_first_not_of(' ')));
      r.reason = "value field " + std::to_string(j + 1) + " (columns " + std::to_string(a + 1) + "-" + std::to_string(b) +
                 ") is cut short: the line ends in column " + std::to_string(line.size());
      return r;
    }
    m.given[j] = !blank;
    if (blank) m.v[j] = 0.0;
  }
  return r;
}

// Checks that the line at `at` leaves no element out, given that its place has room for `count`
// values. It refuses a value beyond that room, a blank between two values, and a short line whose
// row is taken up again further on; `close` is the index the search for the next line stops
// before.
ReadResult sinex_matrix_place(const SinexFile& f, std::size_t at, std::size_t close, double version,
                              const SinexMatrixLine& m, int count) {
  ReadResult r;
  const std::string& line = f.line(at);
  const std::size_t first = 12, width = version >= 1.0 ? 22 : 21;
  auto field = [&](int j) {
    const std::size_t a = first + static_cast<std::size_t>(j) * width;
    return "value field " + std::to_string(j + 1) + " (columns " + std::to_string(a + 1) + "-" +
           std::to_string(a + width) + ")";
  };
  auto fail = [&](std::string why) {
    r.status = ReadResult::Status::error;
    r.field = std::string(trim_right(line));
    r.reason = std::move(why);
    return r;
  };
  auto element = [&](int j) { return "the element of INDEX " + std::to_string(m.row) + ", " + std::to_string(m.col + j); };
  // The fields given: a blank field before them is no element (a line may
  // give an element in the field of its column alone), one between two of
  // them a value left out.
  int last_given = -1;
  for (int j = 0; j < 3; ++j) {
    if (!m.given[static_cast<std::size_t>(j)]) continue;
    if (j >= count)
      return fail(field(j) + " holds a value past the " + std::to_string(count) + " of its place (row " +
                  std::to_string(m.row) + " from column " + std::to_string(m.col) + "): it would be " + element(j) +
                  ", which the matrix does not hold");
    if (last_given >= 0 && last_given < j - 1)
      return fail(field(last_given + 1) + " is blank between two values: " + element(last_given + 1) +
                  " has been left out");
    last_given = j;
  }
  const int reach = last_given + 1;  // the fields up to the line's last value
  // A line that fills its place cannot hide a missing element at its end, so no look ahead is
  // needed.
  if (reach >= count) return r;
  // A line short of values ends its row; the next data line must not go on
  // with the same row past them.
  for (std::size_t i = at + 1; i < close && i < f.size(); ++i) {
    if (!sinex_data_line(f.line(i))) continue;
    SinexMatrixLine next;
    // A next line that does not read is no fault of this one; its own error comes up when it is
    // read in its turn.
    if (!read_sinex_matrix_line(f.line(i), version, next)) return r;
    // With count 3, a line of row 7 from column 4 holding two values has reach 2. If the next data
    // line is row 7 from column 7, then 7 > 4 + 2 and the element 7, 6 is missing; from column 6
    // it would follow on correctly.
    if (next.row == m.row && next.col > m.col + reach)
      return fail("the line holds values in " + std::to_string(reach) + " of the " + std::to_string(count) +
                  " fields of its place, and line " + std::to_string(i + 1) + " goes on with row " +
                  std::to_string(m.row) + " from column " + std::to_string(next.col) + ": " + element(reach) +
                  " has been left out");
    // Only the first data line after this one is judged.
    return r;
  }
  return r;
}

// Returns for each INDEX its position in `index` counted from 1, with 0 for an INDEX that has no
// line; entry 0 is not used. INDEX 1, 3, 2 gives 0, 1, 3, 2. `at` runs parallel to `index` and
// holds the line of each, for the messages.
std::vector<int> sinex_index_lines(std::string_view file, std::span<const int> index, std::span<const std::size_t> at,
                                   bool gaps) {
  int top = 0;
  for (const int k : index) top = std::max(top, k);
  std::vector<int> line_of(static_cast<std::size_t>(top) + 1, 0);
  auto where = [&](std::size_t n) { return " SINEX file " + std::string(file) + " line " + std::to_string(at[n] + 1) + ": "; };
  for (std::size_t n = 0; n < index.size(); ++n) {
    // An INDEX below 1 has no entry of its own and is passed over here.
    if (index[n] < 1) continue;
    int& l = line_of[static_cast<std::size_t>(index[n])];
    if (l != 0)
      stop(where(n) + "INDEX " + std::to_string(index[n]) + " stands also on line " +
           std::to_string(at[static_cast<std::size_t>(l - 1)] + 1));
    l = static_cast<int>(n) + 1;
  }
  // With `gaps` set a missing INDEX stops the run; otherwise the caller finds it as a 0 in the
  // result.
  if (!gaps) return line_of;
  for (int k = 1; k <= top; ++k) {
    if (line_of[static_cast<std::size_t>(k)] != 0) continue;
    // The line of the next INDEX present names the place of the gap.
    int next = k + 1;
    while (line_of[static_cast<std::size_t>(next)] == 0) ++next;
    // The search for the next INDEX ends at `top` at the latest, because top was itself taken from
    // a line. For INDEX 1, 2, 5 the gap is 3 and the message points to the line of 5.
    const auto n = static_cast<std::size_t>(line_of[static_cast<std::size_t>(next)] - 1);
    stop(where(n) + "SOLUTION/ESTIMATE has no line of INDEX " + std::to_string(k) + " (INDEX runs to " +
         std::to_string(top) + ", this line holds INDEX " + std::to_string(next) +
         "): the matrix blocks name their rows and columns by INDEX, so every INDEX from 1 to the highest needs its "
         "estimate line");
  }
  return line_of;
}

// from_ holds one entry per element of the packed symmetric matrix, 0 until a line gives it. It is
// sized from n_, which must therefore be declared before it in the class; a negative n counts as
// 0.
SinexMatrixCheck::SinexMatrixCheck(const SinexFile& f, std::size_t header, double version, int n)
    : f_(f), header_(header), version_(version), n_(std::max(n, 0)), from_(packed_size(n_), 0) {}

// Notes that line `at` gives an element: a and b are its place in the packed matrix, row and col
// its INDEX numbers in the file. True means first given, so the caller should use it; false means
// the earlier line has the same INDEX pair with the same value. A different value stops the run.
bool SinexMatrixCheck::take(int a, int b, int row, int col, double v, std::size_t at) {
  std::uint32_t& from = from_[packed_index_sym(a, b)];
  if (from == 0) {
    from = static_cast<std::uint32_t>(at + 1);
    return true;
  }
  // The value the earlier line gave for the same INDEX pair.
  SinexMatrixLine m;
  // Only the line number is kept per element, so the earlier value is read again from the file's
  // text when a repeat turns up.
  const std::size_t before = from - 1;
  std::string was = "another value";
  if (read_sinex_matrix_line(f_.line(before), version_, m)) {
    const int j = col - m.col;
    if (m.row == row && j >= 0 && j < 3 && m.given[static_cast<std::size_t>(j)]) {
      // An exact comparison of the numbers read, not of their text: two spellings of one value
      // agree.
      if (m.v[static_cast<std::size_t>(j)] == v) return false;
      was = shortest(m.v[static_cast<std::size_t>(j)]);
    }
  }
  const std::string head = f_.line(header_).substr(0, f_.line(header_).find(' '));
  stop(" SINEX file " + f_.name() + " line " + std::to_string(at + 1) + ": the element of INDEX " +
       std::to_string(row) + ", " + std::to_string(col) + " of " + head.substr(1) + " is given twice with two values: " +
       shortest(v) + " here and " + was + " on line " + std::to_string(before + 1));
}

// Call it after the block's lines have gone through take(), since an element not yet taken looks
// the same as one the file lacks. a is the place in the matrix, `index` the number the file uses
// for it.
void SinexMatrixCheck::require_diagonal(int a, int index) const {
  if (from_[packed_index(a, a)] != 0) return;
  const std::string& h = f_.line(header_);
  stop(" SINEX file " + f_.name() + " line " + std::to_string(header_ + 1) + ": " + h.substr(1, h.find(' ') - 1) +
       " gives no element of INDEX " + std::to_string(index) + ", " + std::to_string(index) +
       ": the row of INDEX " + std::to_string(index) + " is missing");
}

bool SinexFile::load(const std::string& path) {
  std::ifstream is;
  // A file that does not open leaves the name and lines of an earlier load untouched.
  if (!open_input(is, path).empty()) return false;
  name_ = path;
  lines_.clear();
  std::string s;
  while (std::getline(is, s)) {
    // A carriage return left at the end would count in line.size(), which the checks for fields
    // cut short rely on.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    // lines_ is empty only for the first line, the one place where a byte order mark can stand;
    // left there it would hide the "%" in column 1.
    if (lines_.empty()) drop_bom(s);
    // s may be moved from, as getline empties it before it reads the next line.
    lines_.push_back(std::move(s));
  }
  return true;
}

// Looks at no more than max_lines lines, the one at `from` included: from 10 with a limit of 3
// tries 10, 11 and 12. The result is an index from 0, so test for -1 rather than for 0.
long SinexFile::find(std::size_t from, std::string_view start, long max_lines) const {
  long seen = 0;
  for (std::size_t i = from; i < lines_.size() && seen < max_lines; ++i, ++seen) {
    if (std::string_view(lines_[i]).starts_with(start)) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace klib
