#include "lib/gdfile.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "lib/calendar.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

std::string word_of(std::string_view line, int k) {
  std::string w;
  lift_arg(line, w, k);
  return w;
}

bool number(const std::string& w, double& v) { return !w.empty() && read_free(w, {In(v)}).ok(); }

}  // namespace

namespace {

// What a line read by words failed on: nothing, the line is no component
// line, or the word that does not read (its number and what it holds).
struct WordsRead {
  bool component = false;  // a component line by its length and first words
  std::string comp;        // word 2 whole (GdLine::comp keeps its first 4)
  int bad_word = 0;        // 0: read
  std::string what;
};

// The components the position and the rates take.
bool used_component(std::string_view comp) {
  static constexpr std::string_view used[] = {"RAD", "RADV", "LAT", "LATV", "LON", "LONV"};
  return std::find(std::begin(used), std::end(used), comp) != std::end(used);
}

WordsRead words_of(std::string_view line, GdLine& g) {
  WordsRead w;
  g = GdLine{};
  if (nblen(line) <= 20) return w;
  const std::string w1 = word_of(line, 1), w2 = word_of(line, 2);
  if (w2.empty() || w1[0] == '*') return w;
  w.component = true;
  w.comp = w2;
  g.code = w1.substr(0, 4);
  g.comp = w2.substr(0, 4);
  if (!number(word_of(line, 4), g.value)) {
    w.bad_word = 4;
  } else if (!number(word_of(line, 6), g.sigma)) {
    w.bad_word = 6;
  } else if (!g.comp.starts_with("RAD")) {
    const std::string date = word_of(line, 3);
    g.month = std::string(3, ' ');
    if (date.empty() || !read_rec(date, "(I2,A3,I2)", {In(g.year), In(g.month), In(g.day)}).ok()) w.bad_word = 3;
  }
  if (w.bad_word != 0) w.what = word_of(line, w.bad_word);
  return w;
}

}  // namespace

bool read_gd_words(std::string_view line, GdLine& g) {
  const WordsRead w = words_of(line, g);
  g.read = w.component && w.bad_word == 0;
  return g.read;
}

bool read_gd_words(std::string_view line, GdLine& g, std::string_view file, long line_no) {
  {
    // The line rules of lines read by words, for a line long enough to be
    // a component line and that is no "*" comment: after the first word, a
    // word beginning with "#" or "!" begins a comment, and a tab among the
    // words before it joins two of them. A comment where the component
    // stands leaves a line without its component: its value would be
    // passed over (a station without its height or its rate).
    // Read whole: a word after column 120 is one of the line's words.
    const std::string_view cut = line;
    const std::string w1 = word_of(cut, 1);
    if (nblen(cut) > 20 && !w1.empty() && w1[0] != '*') {
      const std::string_view words = words_before_comment(cut);
      words_without_tab(trim_right(words), "a gd line", file, line_no);
      if (count_arg(words) < 2 && count_arg(cut) >= 2)
        input_error(file, line_no, visible(trim_right(line)),
                    form_words_text("a gd line", count_arg(words), "6") + missing_word_text(count_arg(words), words, cut));
      // A comment word before the code: the line after it is a component
      // line of a used component. A gd file's comments begin with "*".
      if (w1[0] == '#' || w1[0] == '!') {
        if (used_component(word_of(cut, 3)))
          input_error(file, line_no, visible(trim_right(line)),
                      "a gd line begins with a word beginning with \"" + std::string(1, w1[0]) +
                          "\" before its code and component: a gd file's comment lines begin with \"*\"");
        return false;
      }
    }
  }
  const WordsRead w = words_of(line, g);
  g.read = w.component && w.bad_word == 0;
  if (!w.component) return false;
  const std::string& comp = w.comp;
  if (!used_component(comp)) {
    // A component word that begins with a used one followed by a digit, a
    // sign or a point is that component with its date or value run into it
    // ("RAD95JAN01"): read as some other component it would be passed over,
    // and the station written without its height or position. Other words
    // ("LATITUDE") are other components.
    static constexpr std::string_view longest_first[] = {"RADV", "LATV", "LONV", "RAD", "LAT", "LON"};
    const auto runs_on = [&comp](std::string_view u) {
      if (!comp.starts_with(u) || comp.size() == u.size()) return false;
      const char c = comp[u.size()];
      return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    // A date where the component stands, a number after it: the line of a
    // value with its component left out, which would be passed over.
    const auto is_date = [](std::string_view d) {
      const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
      const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
      return d.size() == 7 && digit(d[0]) && digit(d[1]) && upper(d[2]) && upper(d[3]) && upper(d[4]) &&
             (digit(d[5]) || d[5] == ' ') && digit(d[6]);
    };
    double v = 0.0;
    if (is_date(comp) && number(word_of(line, 3), v))
      input_error(file, line_no, visible(trim_right(line)),
                  "the component of " + g.code + ", word 2, is '" + comp +
                      "': a date stands where the component does, a value after it (the component left out)");
    for (const std::string_view u : longest_first)
      if (runs_on(u))
        input_error(file, line_no, trim_right(line),
                    "the component of " + g.code + ", word 2, is '" + comp + "': " + std::string(u) +
                        " with more run into it (a date or a value)");
  }
  if (!used_component(g.comp)) return g.read;
  if (w.bad_word != 0) {
    const char* name = w.bad_word == 4 ? "the value" : w.bad_word == 6 ? "the sigma" : "the date (I2,A3,I2)";
    input_error(file, line_no, trim_right(line),
                "the " + g.comp + " line of " + g.code + " does not read by words: word " +
                    std::to_string(w.bad_word) + ", " + name + ", is '" + w.what + "'");
  }
  // Code, component, date, value, "+-" and sigma: six words.
  form_words(line, {6}, "a gd line", file, line_no);
  return g.read;
}

bool read_gd_columns(const RecordReader& rr, std::string_view line, GdLine& g) {
  // Columns 13 (before the year), 21-22 (between the day and the value), 38
  // and 43 (the ends of the six columns between value and sigma) are blank:
  // a sign or a digit one column off, into one of them, stops the run. The
  // line is read up to the sigma's last column (52); what follows is not
  // looked at.
  static const Layout rad("(22x,f15.4,6x,f9.4)", SkippedColumns::blank_beside_numbers);
  static const Layout lat_lon("(1x,a4,8x,i2,a3,i2,2x,f15.9,6x,f9.4)", SkippedColumns::blank_beside_numbers);
  g = GdLine{};
  const std::string rec = pad(line, std::max<std::size_t>(line.size(), 11));
  const std::string comp = rec.substr(7, 4);
  if (nblen(comp) == 0) return false;
  g.code = rec.substr(1, 4);
  g.comp = std::string(trim_right(comp));
  const std::string_view fields = line.substr(0, std::min<std::size_t>(line.size(), 52));
  ReadResult r;
  if (comp.starts_with("RAD")) {
    const In items[] = {In(g.value), In(g.sigma)};
    r = read_rec(fields, rad, items);
  } else if (comp == "LAT " || comp == "LON ") {
    std::string code(4, ' ');
    g.month = std::string(3, ' ');
    const In items[] = {In(code), In(g.year), In(g.month), In(g.day), In(g.value), In(g.sigma)};
    r = read_rec(fields, lat_lon, items);
  } else {
    return true;
  }
  if (!r.ok()) input_error(rr, r.field, r.reason);
  check_gd_line(g, rr.name(), rr.line_number());
  g.read = true;
  return true;
}

void check_gd_line(const GdLine& g, std::string_view file, long line) {
  const std::string what = "the " + g.comp + " value of " + std::string(trim_right(g.code));
  Quantity kind = Quantity::coordinate;
  if (g.comp == "LAT") kind = Quantity::latitude;
  if (g.comp == "LON") kind = Quantity::longitude;
  if (g.comp.ends_with('V')) kind = Quantity::velocity;
  checked_value(g.value, kind, file, line, what);
  checked_value(g.sigma, Quantity::sigma, file, line, "the sigma of " + what.substr(4));
}

double gd_epoch(const GdLine& g) {
  static constexpr std::array<std::string_view, 11> months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV"};
  int month = 12;
  for (std::size_t i = 0; i < months.size(); ++i)
    if (g.month == months[i]) month = static_cast<int>(i) + 1;
  const int year = g.year < 51 ? 2000 + g.year : 1900 + g.year;
  const int day = g.day < 1 ? 1 : g.day;
  double epoch = 0.0;
  get_julday({year, month, day, 0, 0}, 0.0, epoch, 3);
  return epoch;
}

void read_gd(RecordReader& rr, long max_lines, std::string_view table,
             const std::function<void(const GdStation&)>& take) {
  GdStation station;
  std::string line;
  while (rr.getline(line)) {
    check_capacity(rr.line_number(), max_lines, table, "lines");
    GdLine g;
    if (!read_gd_columns(rr, line, g)) continue;
    if (g.code != station.code) {
      if (!station.code.empty()) take(station);
      station = GdStation{g.code, {}};
    }
    station.lines.push_back(std::move(g));
  }
  if (!station.code.empty()) take(station);
}

GdPosition gd_position(const GdStation& s) {
  GdPosition p;
  for (const GdLine& g : s.lines) {
    if (g.comp.starts_with("RAD")) {
      if (g.comp != "RADV") p.height = g.value;
    } else if (g.comp == "LAT") {
      p.lat = g.value;
    } else if (g.comp == "LON") {
      p.lon = g.value < 0.0 ? g.value + 360.0 : g.value;
    }
  }
  return p;
}

}  // namespace klib
