/*
 * Writes velocity and time-series rows, decodes velocity rows, and checks rows before their values
 * are used. A velocity row can be taken by columns, with one layout shared by writer and reader,
 * or by blank-separated words, where the word count is taken first and then tells which word is
 * the site name. Decoding checks neither the ranges nor the column of the name; a caller that
 * wants those checks calls them itself.
 */
#include "lib/mapfile.hpp"

#include <algorithm>
#include <ostream>

#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// Built once, on the first call. Writing and reading both go through it, so a change here moves
// the columns of both together.
const Layout& row_layout() {
  static const Layout l("(F10.4,F9.4,4F9.3,F8.4,2F9.3,2F8.4,2X,A8)");
  return l;
}

// A row's words as a reader that reads its first numbers and its site name
// takes them (velocity_row_site_word).
struct RowWords {
  std::string_view what;   // "a mapping velocity row"
  std::string_view forms;  // "12 or 14"
  int least = 0;           // the numbers read and the name
  int site_word = 0;       // the word read as the site name
};

int row_site_word(const RecordReader& rr, std::string_view line, int words, const RowWords& f) {
  if (words == 0) return 0;
  const std::string_view words_part = words_before_comment(line);
  const auto is_number = [&](int n) {
    double v = 0.0;
    std::size_t got = 0;
    const std::string w = word(words_part, n);
    // The word must read as exactly one number; an empty one, as when the comment begins before
    // it, counts as no number.
    return !w.empty() && read_free(w, {In(v)}, &got).ok() && got == 1;
  };
  // A single word is judged by its kind: "12.5" is a row cut short and stops the run, while a word
  // of text is a heading and gives 0 below. From two words on, the count alone decides.
  const bool short_row = words == 1 ? is_number(1) : words < f.least;
  if (!short_row && words == 1) return 0;
  if (!short_row && !is_number(f.site_word)) return f.site_word;
  std::string why = form_words_text(f.what, words, f.forms);
  if (short_row) {
    why += missing_word_text(words, words_part, line);
  } else {
    why += ": its last word, read as its site name, is a number";
    // The part before the comment is shorter than the trimmed line only when something was cut off
    // behind it.
    if (words_part.size() < trim_right(line).size()) why += " (a comment begins before it)";
  }
  input_error(rr, visible(trim_right(line)), why);
}

}  // namespace

void write_map_header(std::ostream& os) {
  write_rec(os, "('*',3X,A4,5X,A4,3X,4(4X,A2,3X),2X,A3,2X,2(5X,A2,2X),2(3X,A3,2X),4X,A4)",
            {"lon", "lat", "Ve", "Vn", "Se", "Sn", "Ren", "Vu", "Su", "Reu", "Rnu", "site"});
}

void write_map_row(std::ostream& os, const MapRow& r) {
  // Filling the name with blanks on its right makes a short one begin in column 100, where
  // check_map_row_name looks for it.
  const std::string site = pad(r.site, 8);
  const Item items[] = {r.lon, r.lat, r.ve, r.vn, r.se, r.sn, r.ren, r.vu, r.su, r.reu, r.rnu, site};
  write_rec(os, row_layout(), items);
}

void write_series_header(std::ostream& os) {
  write_rec(os, "('*',3X,A4,4X,4(7X,A2),6X,A3,6X,A2,7X,A2,6X,A3,5X,A3,5X,A4,6X,A4,5X,A4)",
            {"time", "E ", "N ", "Se", "Sn", "Ren", "U ", "Su", "Reu", "Rnu", "site", "long", "lati"});
}

void write_series_row(std::ostream& os, const SeriesRow& r) {
  static const Layout l("(F14.8,4F9.2,F8.4,2F9.2,2F8.4,2X,A8,F10.4,F9.4)");
  const std::string site = pad(r.site, 8);
  const Item items[] = {r.epoch, r.e, r.n, r.se, r.sn, r.ren, r.u, r.su, r.reu, r.rnu, site, r.lon, r.lat};
  write_rec(os, l, items);
}

bool is_map_row_line(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t') && nblen(line) > 1;
}

int velocity_row_words(const RecordReader& rr, std::string_view line) {
  return form_words(rr, line, {12, 14}, "a mapping velocity row");
}

// A row of 14 words has its name in word 12, before the two span values; one of 9 words has it in
// word 9.
int velocity_row_site_word(int words) { return words > 12 ? 12 : words; }

int velocity_row_site_word(const RecordReader& rr, std::string_view line, int words) {
  // The 8 is the seven numbers such a reader takes plus the name.
  return row_site_word(rr, line, words, {"a mapping velocity row", "12 or 14", 8, velocity_row_site_word(words)});
}

int series_row_site_word(const RecordReader& rr, std::string_view line, int words) {
  // The 7 is six numbers plus the name. In a row of 13 words the name is word 11, with longitude
  // and latitude behind it.
  return row_site_word(rr, line, words, {"a time-series row", "11 or 13", 7, words > 11 ? 11 : words});
}

int series_row_words(const RecordReader& rr, std::string_view line) {
  return form_words(rr, line, {11, 13}, "a time-series row");
}

// The first value out of range ends the run, so later ones in the row go unreported. Components
// share a label: the message says "a velocity", not which one.
void check_map_row(const MapRow& r, std::string_view file, long line) {
  const std::string of = " of " + std::string(trim_right(r.site));
  checked_value(r.lon, Quantity::longitude, file, line, "the longitude" + of);
  checked_value(r.lat, Quantity::latitude, file, line, "the latitude" + of);
  for (const double v : {r.ve, r.vn, r.vu}) checked_value(v, Quantity::velocity, file, line, "a velocity" + of);
  for (const double v : {r.se, r.sn, r.su}) checked_value(v, Quantity::sigma, file, line, "a sigma" + of);
  for (const double v : {r.ren, r.reu, r.rnu}) checked_value(v, Quantity::correlation, file, line, "a correlation" + of);
}

void check_map_row_name(std::string_view line, std::string_view file, long line_no) {
  constexpr std::size_t first = 100, last = 107;  // the name's columns
  line = trim_right(line);
  if (line.size() < first) return;
  // Indexes count from 0 and columns from 1, so column 99 is index 98. If no blank is found, npos
  // + 1 wraps to 0, the start of the line.
  const std::size_t from = line.find_last_of(' ', first - 2) + 1;  // the word that holds column 99
  // For "AFRI_GPS" one column early, the last blank is column 98 and begins is 99; for a name one
  // column late, column 99 is blank and the search from column 100 gives 101.
  const std::size_t begins = line[first - 2] != ' ' ? from + 1 : line.find_first_not_of(' ', first - 1) + 1;
  if (begins == first) return;
  const std::size_t end = std::min(line.find(' ', begins - 1), line.size());
  const std::string name(line.substr(begins - 1, end - (begins - 1)));
  input_error(file, line_no, visible(name),
              "the site name of columns " + std::to_string(first) + "-" + std::to_string(last) +
                  " begins in column " + std::to_string(begins) +
                  (begins < first ? ", which the layout keeps blank" : ", after a blank in column 100") +
                  ": a name one column off its field, cut");
}

ReadResult read_map_row(std::string_view line, MapRow& r) {
  // Clearing the row first keeps values of an earlier row out of fields that a failed read does
  // not reach.
  r = MapRow{};
  r.site = std::string(8, ' ');
  const In items[] = {In(r.lon), In(r.lat), In(r.ve), In(r.vn), In(r.se),  In(r.sn),
                      In(r.ren), In(r.vu),  In(r.su), In(r.reu), In(r.rnu), In(r.site)};
  return read_rec(line, row_layout(), items);
}

}  // namespace klib
