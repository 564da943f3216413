#include "lib/stacov.hpp"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <unordered_map>

#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

template <typename T>
bool word_value(std::string_view line, int n, T& v) {
  std::string w;
  if (lift_arg(line, w, n) <= 0) return false;
  std::size_t got = 0;
  const ReadResult r = read_free(w, {In(v)}, &got);
  return r && got == 1;
}

// A whole number: digits after an optional sign.
bool whole_word(std::string_view w) {
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A number word of a line read by words that holds a comma (a decimal
// comma typed for the point: ",2000E+01", "0,24") would read as two values,
// or as a null value and another: the run stops naming the comma's column.
void no_comma_in_numbers(std::string_view line, std::initializer_list<int> ns, std::string_view file,
                         long line_no) {
  int n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ') ++i;
    ++n;
    if (std::find(ns.begin(), ns.end(), n) == ns.end()) continue;
    const std::string_view w = line.substr(b, i - b);
    if (const std::size_t c = w.find(','); c != std::string_view::npos && c + 1 < w.size())
      input_error(file, line_no, visible(w), comma_in_word_text(b + c));
  }
}

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

int stacov_year(int yy) { return (yy >= 51 && yy <= 99) ? 1900 + yy : 2000 + yy; }

int stacov_month(std::string_view mon) {
  for (int k = 0; k < 11; ++k)
    if (mon == kMonths[k]) return k + 1;
  return 12;
}

bool read_stacov_head_cols(std::string_view line, int& n, StacovDate& date, std::string_view file, long line_no) {
  const std::string_view upto = line.substr(0, static_cast<std::size_t>(nblen(line)));
  // Column 6, between the count and "PARAMETERS", is blank: a count one
  // column late would leave columns 1-5 blank.
  static const Layout count_layout("(i5)", SkippedColumns::blank_beside_numbers);
  int count = 0;
  const In count_item[] = {In(count)};
  if (!read_rec_uncut(upto, count_layout, count_item, file, line_no)) {
    if (file.empty()) return false;
    input_error(file, line_no, visible(upto.substr(0, std::min<std::size_t>(upto.size(), 5))),
                "the parameter count (columns 1-5) is not a whole number");
  }
  if (count < 0 && !file.empty())
    input_error(file, line_no, upto.substr(0, std::min<std::size_t>(upto.size(), 5)), "a negative parameter count");
  int yy = 0, dd = 0;
  std::string mon(3, ' ');
  if (line.size() < 27 || !read_rec_uncut(line, "(20x,i2,a3,i2)", {In(yy), In(mon), In(dd)}, file, line_no))
    return false;
  n = count;
  date.year = stacov_year(yy);
  date.month = stacov_month(mon);
  date.day = dd;
  return true;
}

bool read_stacov_block_head(RecordReader& rr, int& n, StacovDate& date, int capacity, std::ostream& out) {
  std::string line;
  if (!rr.getline(line)) return false;
  if (!read_stacov_head_cols(line, n, date, rr.name(), rr.line_number())) {
    out << "700 error in reading file: " << rr.name() << '\n';
    // The file is left out of the run: the line that does not read is
    // named.
    out << input_warning_text(rr.name(), rr.line_number(), visible(trim_right(line)),
                              "the date of a stacov first line (columns 21-27, \"(i2,a3,i2)\") does not read") +
               "; the file is left out\n";
    return false;
  }
  check_capacity(n, capacity, "file parameters", "parameters of " + rr.name());
  return true;
}

int StacovParamCols::component() const {
  const char c = note.size() > 5 ? note[5] : ' ';
  return c == 'Y' ? 2 : c == 'Z' ? 3 : 1;
}

bool read_stacov_param_cols(std::string_view line, StacovParamCols& p, std::string_view file, long line_no) {
  if (nblen(line) == 0) return false;
  p.code.assign(4, ' ');
  p.note.assign(13, ' ');
  // The column before the value and those beside the sigma are blank (the
  // "+-" stands a blank away from either number).
  static const Layout layout("(1X,I4,2X,A4,A13,1X,E22.15,6X,E21.15)", SkippedColumns::blank_beside_numbers);
  const In items[] = {In(p.number), In(p.code), In(p.note), In(p.value), In(p.sigma)};
  if (!read_rec_uncut(line, layout, items, file, line_no).ok()) return false;
  // A blank value or sigma field (a line cut short before it) is no value,
  // not a zero: a sigma of 0 would leave the covariance singular, a value of
  // 0 put the site at the geocentre.
  const struct {
    const char* name;
    std::size_t first, last;  // columns, from 1
  } fields[] = {{"value", 26, 47}, {"sigma", 54, 74}};
  for (const auto& f : fields) {
    const std::string_view text = f.first <= line.size() ? line.substr(f.first - 1, f.last - f.first + 1) : "";
    if (nblen(text) == 0)
      input_error(file, line_no, visible(trim_right(line)),
                  std::string("the ") + f.name + " field of a stacov parameter line (columns " +
                      std::to_string(f.first) + "-" + std::to_string(f.last) + ") is blank: the line holds no " +
                      f.name);
  }
  return true;
}

bool read_stacov_corr_cols(std::string_view line, int& i, int& k, double& r, std::string_view file, long line_no) {
  if (line.size() <= 13 || nblen(line.substr(13, 22)) == 0) return false;
  // Columns 1, 6-7 and 12-13 are blank beside the numbers, and nothing
  // follows the value.
  static const Layout layout("(1X,I4,2X,I4,2X,E22.15)", SkippedColumns::blank_beside_numbers);
  i = k = 0;
  const In items[] = {In(i), In(k), In(r)};
  return read_rec_uncut(line, layout, items, file, line_no).ok();
}

bool read_stacov_corr_cols(std::string_view line, double& r, std::string_view file, long line_no) {
  int i = 0, k = 0;
  return read_stacov_corr_cols(line, i, k, r, file, line_no);
}

void check_stacov_param(const StacovParam& p, std::string_view file, long line) {
  const std::string what = p.kind + " " + p.comp;
  checked_value(p.value, p.kind == "VEL" ? Quantity::velocity : Quantity::coordinate, file, line,
                "the value of " + what);
  checked_value(p.sigma, Quantity::sigma, file, line, "the sigma of " + what);
}

void check_stacov_param_cols(const StacovParamCols& p, std::string_view file, long line) {
  // The component letter stands in column 17 ("STA X"): a blank there is
  // a letter one column off (" STA  Y", " STAY"), which would read as X.
  if (p.note.size() > 5 && p.note[5] == ' ' && !trim_right(p.note).empty())
    input_error(file, line, visible(trim_right(p.note)),
                "the component letter of a stacov parameter line (column 17) is blank: the letter stands off its "
                "column, and a parameter read as X would take another's place");
  const std::string_view note = trim_right(p.note);
  const std::string what(note.substr(std::min(note.find_first_not_of(' '), note.size())));
  checked_value(p.value, p.note.find("VEL") != std::string::npos ? Quantity::velocity : Quantity::coordinate, file,
                line, "the value of " + what);
  checked_value(p.sigma, Quantity::sigma, file, line, "the sigma of " + what);
}

std::vector<double> read_stacov_cov(RecordReader& rr, std::span<const double> sigma) {
  const std::size_t n = sigma.size();
  std::vector<double> cov(n * (n + 1) / 2, 0.0);
  std::string line;
  for (std::size_t r = 1; r <= n; ++r) {
    const std::size_t row = r * (r - 1) / 2;
    cov[row + r - 1] = sigma[r - 1] * sigma[r - 1];
    for (std::size_t c = 1; c < r; ++c) {
      const std::string due = "the correlation of parameters " + std::to_string(r) + ", " + std::to_string(c);
      if (!rr.getline(line))
        input_error(rr.name(), rr.line_number() + 1, "", "end of file inside the correlations, where " + due + " is due");
      // The lines are taken in their order: a line left out, doubled or put
      // in would move every correlation after it.
      if (nblen(line) == 0)
        input_error(rr.name(), rr.line_number(), "",
                    "a blank line stands where " + due +
                        " is due: a line put in among the correlations would move every one after it");
      double rho = 0.0;
      int i = 0, k = 0;
      // A line that does not read would leave the rest of its row 0.
      if (!read_stacov_corr_cols(line, i, k, rho, rr.name(), rr.line_number()))
        input_error(rr, visible(trim_right(line)),
                    "correlation " + std::to_string(c) + " of row " + std::to_string(r) +
                        " does not read (columns 14-35)");
      if (i != static_cast<int>(r) || k != static_cast<int>(c))
        input_error(rr, visible(trim_right(line)),
                    "the line gives the correlation of parameters " + std::to_string(i) + ", " + std::to_string(k) +
                        " (columns 2-5 and 8-11) where " + due + " is due" +
                        ": a correlation line left out, doubled or out of order would move every one after it");
      checked_value(rho, Quantity::correlation, rr, "the correlation");
      cov[row + c - 1] = sigma[r - 1] * rho * sigma[c - 1];
    }
  }
  return cov;
}

void write_stacov_head(std::ostream& os, int n, const StacovDate& date) {
  const int m = date.month >= 1 && date.month <= 12 ? date.month : 12;
  write_rec(os, "(1X,I4,1X,A13,1X,I2.2,A3,I2.2,'.')",
            {n, "PARAMETERS ON", ((date.year % 100) + 100) % 100, kMonths[m - 1], date.day});
}

void write_stacov_param(std::ostream& os, int i, std::string_view code, std::string_view kind, double value,
                        double sigma) {
  write_rec(os, "(1X,I4,2X,A4,1X,A5,8X,E22.15,2X,'+-',2X,E21.15)", {i, code, kind, value, sigma});
}

void write_stacov_corr(std::ostream& os, int i, int k, double r) {
  write_rec(os, "(1X,I4,2X,I4,2X,E22.15)", {i, k, r});
}

bool read_stacov_head(std::string_view line, StacovHead& h) {
  if (!word_value(line, 1, h.count)) return false;
  h.date.clear();
  lift_arg(line, h.date, 4);
  return true;
}

void read_stacov_head(std::string_view line, StacovHead& h, std::string_view file, long line_no) {
  // Count, "PARAMETERS", "ON", date: a tab among them would move the date.
  form_words(line, {4}, "a stacov first line", file, line_no, 1);
  const std::string count = word(line, 1);
  if (!read_stacov_head(line, h)) input_error(file, line_no, visible(count), "the parameter count is not a whole number");
  if (h.count < 0) input_error(file, line_no, count, "a negative parameter count");
}

bool stacov_date(std::string_view word, int& year, int& month, int& day) {
  std::string w(word);
  if (!w.empty() && w.back() == '.') w.pop_back();
  if (w.size() < 7) return false;
  w.resize(7);
  int yy = 0, dd = 0;
  std::string mon;
  const ReadResult r = read_rec(w, "(i2,a3,i2)", {In(yy), In(mon), In(dd)});
  if (!r) return false;
  year = stacov_year(yy);
  month = stacov_month(mon);
  day = dd;
  return true;
}

int stacov_param_words(std::string_view line, std::string_view file, long line_no) {
  // Every word but the "+-" is read: a line cut short reads no value.
  return form_words(line, {7}, "a stacov parameter line", file, line_no, 7);
}

void stacov_param_number(std::string_view line, int due, std::string_view file, long line_no) {
  std::string first;
  lift_arg(line, first, 1);
  int k = 0;
  std::size_t got = 0;
  const bool whole = read_free(first, {In(k)}, &got).ok() && got == 1 &&
                     first.find_first_not_of("+-0123456789") == std::string::npos;
  if (whole && k == due) return;
  const std::string gives = whole ? "gives the number " + std::to_string(k) : "gives no number ('" + first + "')";
  input_error(file, line_no, visible(trim_right(line)),
              "a stacov parameter line " + gives + " where parameter " + std::to_string(due) + " is due");
}

bool read_stacov_param(std::string_view line, StacovParam& p, std::string_view file, long line_no) {
  stacov_param_words(line, file, line_no);
  p.code.clear();
  p.kind.clear();
  std::string comp;
  if (lift_arg(line, p.code, 2) <= 0 || lift_arg(line, p.kind, 3) <= 0 || lift_arg(line, comp, 4) <= 0) return false;
  p.comp = comp[0];
  no_comma_in_numbers(words_before_comment(line), {1, 5, 7}, file, line_no);
  return word_value(line, 5, p.value) && word_value(line, 7, p.sigma);
}

int stacov_corr_words(std::string_view line, std::string_view file, long line_no) {
  // Words are separated by blanks: a tab before or among them (a tab in
  // column 1 makes a word of its own) would make the line one of another
  // kind, and the block would end there.
  words_without_tab(trim_right(words_before_comment(line)), "a line of the stacov correlations", file, line_no);
  // So would a byte outside printable ASCII (a non-breaking space pasted
  // for a blank makes a word of its own).
  words_printable(trim_right(words_before_comment(line)), "a line of the stacov correlations", file, line_no);
  const int words = count_arg(line);
  const auto whole = whole_word;
  auto comment = [](std::string_view w) { return !w.empty() && (w[0] == '#' || w[0] == '!'); };
  // A comment word before the parameter numbers of a correlation line.
  if (words >= 4 && comment(word(line, 1)) && whole(word(line, 2)) && whole(word(line, 3)))
    input_error(file, line_no, visible(trim_right(line)),
                "a comment word stands before the parameter numbers of a stacov correlation line");
  // A line of more words that does not begin with two parameter numbers
  // (or a number and a comment, which cuts the line) is a line of another
  // kind, which ends the block.
  if (words > 3 && !(whole(word(line, 1)) && (whole(word(line, 2)) || comment(word(line, 2))))) return words;
  // A line cut short after a parameter number reads no correlation.
  const int least = words > 0 && whole(word(line, 1)) ? 3 : 0;
  const int n = form_words(line, {3}, "a stacov correlation line", file, line_no, least);
  // A decimal comma in one of the three numbers.
  if (n == 3) no_comma_in_numbers(words_before_comment(line), {1, 2, 3}, file, line_no);
  return n;
}

int read_stacov_corr(std::string_view line, StacovCorr& c, bool& ok, std::string_view file, long line_no) {
  const int words = stacov_corr_words(line, file, line_no);
  ok = words == 3 && word_value(line, 1, c.p1) && word_value(line, 2, c.p2) && word_value(line, 3, c.r);
  return words;
}

namespace {

// The form of a correlation line, for a line looked at past the block: three
// words before a comment, the first two whole numbers.
bool corr_form(std::string_view line) {
  const std::string_view w = trim_right(words_before_comment(line));
  return count_arg(w) == 3 && whole_word(word(w, 1)) && whole_word(word(w, 2));
}

// The line of each pair given so far (packed by the pair, from 1): a vector
// where the block is of a size to hold one, else a map.
class PairLines {
 public:
  explicit PairLines(int n) {
    if (n > 0 && packed_size(n) <= (std::size_t{1} << 24)) dense_.assign(packed_size(n), 0);
  }
  // The line that gave the pair before, 0 for none; the pair is then the
  // line's.
  long seen(int i, int k, long line) {
    const std::size_t at = packed_index_sym(i, k);
    if (!dense_.empty()) {
      const long before = dense_[at];
      if (before == 0) dense_[at] = static_cast<std::uint32_t>(line);
      return before;
    }
    const auto [it, fresh] = sparse_.emplace(at, line);
    return fresh ? 0 : it->second;
  }

 private:
  std::vector<std::uint32_t> dense_;
  std::unordered_map<std::size_t, long> sparse_;
};

}  // namespace

StacovCorrEnd read_stacov_corr_block(RecordReader& rr, const StacovCorrRules& rules,
                                     const std::function<void(const StacovCorr&)>& put) {
  StacovCorrEnd end;
  PairLines pairs(rules.n);
  std::string line;
  long lines = 0;
  auto next = [&] {
    if (!rr.getline(line)) return false;
    if (rules.width > 0 && line.size() > rules.width) line.resize(rules.width);
    return true;
  };
  auto ended = [&] {
    end.line = true;
    end.text = line;
    end.line_no = rr.line_number();
    return end;
  };
  while (next()) {
    if (rules.max_lines > 0) check_capacity(++lines, rules.max_lines, rules.table, "correlation lines");
    if (rules.ends && rules.ends(line)) return ended();
    if (nblen(line) == 0) {
      // A blank line ends the block, unless correlation lines go on after
      // it: they would be lost.
      const long blank = rr.line_number();
      while (next()) {
        if (nblen(line) == 0) continue;
        if (rules.ends && rules.ends(line)) return ended();
        if (corr_form(line))
          input_error(rr.name(), blank, "",
                      "a blank line stands inside the stacov correlations: the block would end there and the "
                      "correlations after it be lost (line " +
                          std::to_string(rr.line_number()) + " goes on with '" + visible(trim_right(line)) + "')");
        return ended();
      }
      return end;
    }
    const int words = stacov_corr_words(line, rr.name(), rr.line_number());
    if (words > 3) return ended();
    StacovCorr c;
    if (!(words == 3 && word_value(line, 1, c.p1) && word_value(line, 2, c.p2) && word_value(line, 3, c.r)))
      input_error(rr, visible(trim_right(line)),
                  "a line of the stacov correlations holds no correlation line (two parameter numbers and the "
                  "correlation)");
    checked_value(c.r, Quantity::correlation, rr, "the correlation");
    if (c.p1 < 1 || c.p1 > rules.n || c.p2 < 1 || c.p2 > rules.n) {
      const std::string why = "a correlation line names parameter " +
                              std::to_string(c.p1 < 1 || c.p1 > rules.n ? c.p1 : c.p2) + ", outside the " +
                              std::to_string(rules.n) + " parameter lines of the file";
      if (rules.outside_stops) input_error(rr, visible(trim_right(line)), why);
      (rules.notes != nullptr ? *rules.notes : std::cout)
          << input_warning_text(rr.name(), rr.line_number(), visible(trim_right(line)), why + "; the line is passed over")
          << '\n';
      continue;
    }
    if (c.p1 == c.p2)
      input_error(rr, visible(trim_right(line)),
                  "a correlation line names parameter " + std::to_string(c.p1) +
                      " twice: its element would overwrite the parameter's variance");
    if (const long before = pairs.seen(c.p1, c.p2, rr.line_number()); before != 0)
      input_error(rr, visible(trim_right(line)),
                  "the correlation of parameters " + std::to_string(std::max(c.p1, c.p2)) + ", " +
                      std::to_string(std::min(c.p1, c.p2)) + " is given twice, here and on line " +
                      std::to_string(before) + ": a line doubled or a pair mistyped");
    put(c);
  }
  return end;
}

}  // namespace klib
