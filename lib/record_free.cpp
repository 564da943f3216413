// Free-format (list-directed) reading and writing.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/real_constant.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

// ======================================================== free-format output

namespace {

// Integers take 11 columns when they fit in 32 bits, 20 otherwise.
void put_integer(std::string& out, long long v) {
  const int width = (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) ? 11 : 20;
  char digits[32];
  auto r = std::to_chars(digits, digits + sizeof digits, v);
  const int n = static_cast<int>(r.ptr - digits);
  if (n < width) out.append(static_cast<std::size_t>(width - n), ' ');
  out.append(digits, static_cast<std::size_t>(n));
}

// A double in a field of 25 columns with 17 significant digits: fixed point
// followed by 5 blanks when 0.1 <= |v| < 1e17 after rounding (and for zero),
// otherwise d.dddddddddddddddd with a signed three-digit exponent.
void put_real(std::string& out, double v) {
  constexpr int width = 25;
  constexpr int sig = 17;
  std::string field;
  if (std::isnan(v)) {
    field = "NaN";
  } else if (std::isinf(v)) {
    field = v < 0 ? "-Infinity" : "Infinity";
  } else {
    // d.dddddddddddddddde[+-]xx, correctly rounded to 17 significant digits.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, v);
    std::string_view s(buf);
    const bool neg = s.front() == '-';
    if (neg) s.remove_prefix(1);
    std::string digits;
    digits.reserve(sig);
    digits += s[0];
    digits.append(s.substr(2, sig - 1));
    const int exp10 = std::atoi(buf + (s.data() - buf) + sig + 2);
    if (neg) field += '-';
    const int k = v == 0.0 ? 1 : exp10 + 1;  // digits before the point
    if (k >= 0 && k <= sig) {
      if (k == 0) {
        field += "0.";
        field += digits;
      } else {
        field.append(digits, 0, static_cast<std::size_t>(k));
        field += '.';
        field.append(digits, static_cast<std::size_t>(k), std::string::npos);
      }
      field += "     ";
    } else {
      field += digits[0];
      field += '.';
      field.append(digits, 1, std::string::npos);
      char e[16];
      std::snprintf(e, sizeof e, "E%c%03d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
      field += e;
    }
  }
  if (field.size() < static_cast<std::size_t>(width)) out.append(width - field.size(), ' ');
  out += field;
}

std::string free_text(std::span<const Item> items) {
  std::string out = " ";
  bool first = true;
  bool prev_text = false;
  for (const Item& it : items) {
    const bool text = it.kind() == Item::Kind::text;
    // One blank between items, none between two texts in a row.
    if (!first && !(text && prev_text)) out += ' ';
    switch (it.kind()) {
      case Item::Kind::integer: put_integer(out, it.integer()); break;
      case Item::Kind::real: put_real(out, it.real()); break;
      case Item::Kind::text: out += it.text(); break;
    }
    first = false;
    prev_text = text;
  }
  return out;
}

}  // namespace

std::string format_free(std::initializer_list<Item> items) { return free_text({items.begin(), items.size()}); }

void write_free(std::ostream& os, std::initializer_list<Item> items) {
  if (!is_screen(os)) {
    std::size_t k = 0;
    for (const Item& it : items) {
      ++k;
      if (it.kind() == Item::Kind::real && !std::isfinite(it.real())) {
        // The items before it name what was being written.
        non_finite_result(it.real(), k, free_text({items.begin(), k - 1}), "", output_name(os));
      }
    }
  }
  os << format_free(items) << '\n';
}

// ========================================================= free-format input

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string item_reason(const char* what, std::size_t item) {
  return std::string(what) + " for item " + std::to_string(item);
}

// One value of the input: a null value (the target keeps what it holds), a
// constant, the "/" that ends the read, or the end of the text.
struct Token {
  enum class Kind { null, value, slash, end, error } kind = Kind::end;
  std::string_view text;  // into the current line or the scanner's quoted text
  std::string_view raw;   // as written, quotes included
  bool quoted = false;
};

// Splits free-format input into values. `Pull` gives the next line when the
// current one runs out (false when there is none).
template <class Pull>
class Scanner {
 public:
  Scanner(std::string_view text, Pull& pull) : s_(text), pull_(pull) {}

  // The next value; on Kind::error, error_field()/error_reason() say why.
  Token next() {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return repeat_;
    }
    for (;;) {
      if (!skip_blanks()) return Token{};
      const char c = s_[p_];
      if (c == '/') {
        ++p_;
        Token t;
        t.kind = Token::Kind::slash;
        return t;
      }
      if (c == ',') {
        if (after_value_ && glued_comma(p_)) note_glued(p_);
        ++p_;
        if (after_value_) {  // the comma that ends the previous value
          after_value_ = false;
          continue;
        }
        Token t;
        t.kind = Token::Kind::null;
        return t;
      }
      break;
    }
    // A constant, possibly preceded by a repeat count "r*".
    std::size_t q = p_;
    while (q < s_.size() && is_digit(s_[q])) ++q;
    if (q > p_ && q < s_.size() && s_[q] == '*') {
      const std::string_view digits = s_.substr(p_, q - p_);
      long long r = 0;
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), r);
      if (res.ec != std::errc() || r <= 0) {
        std::size_t e = q + 1;
        while (e < s_.size() && !is_separator(s_[e])) ++e;
        return fail(s_.substr(p_, e - p_), r == 0 && res.ec == std::errc() ? "zero repeat count" : "bad repeat count");
      }
      p_ = q + 1;
      Token t;
      if (p_ >= s_.size() || is_separator(s_[p_])) {
        t.kind = Token::Kind::null;  // r* alone: r null values
        after_value_ = true;
      } else {
        t = constant();
        if (t.kind == Token::Kind::error || t.kind == Token::Kind::end) return t;
      }
      repeat_left_ = r - 1;
      repeat_ = t;
      return t;
    }
    return constant();
  }

  // What follows the last value taken on its line: the rest of the line
  // from the next value (the comma that ends the last one passed over);
  // empty where only blanks, or a "/", follow. A repeat count's values not
  // yet taken come first.
  std::string rest_of_line() const {
    std::size_t p = p_;
    while (p < s_.size() && is_blank(s_[p])) ++p;
    if (after_value_ && p < s_.size() && s_[p] == ',') {
      ++p;
      while (p < s_.size() && is_blank(s_[p])) ++p;
    }
    std::string rest = repeat_left_ > 0 ? std::string(repeat_.raw) + " " : std::string();
    if (p < s_.size() && s_[p] != '/') rest += s_.substr(p);
    return rest;
  }

  // A comma inside a word (a value and another glued before and after it,
  // "0,388185"): it separates two values, where the writer may have meant a
  // decimal mark. The first such word of the read (its text and its column
  // in its line, from 1), and whether it stands on the line the read ended
  // on; the comma right after the last value taken counts too.
  bool glued_seen() {
    if (glued_word_.empty() && after_value_ && p_ < s_.size() && s_[p_] == ',' && glued_comma(p_)) note_glued(p_);
    return !glued_word_.empty();
  }
  const std::string& glued_word() const { return glued_word_; }
  std::size_t glued_column() const { return glued_column_; }
  bool glued_on_last_line() const { return glued_line_ == lines_; }
  // The rest of the line holds a value (a word that begins with "#" or "!"
  // begins a comment).
  bool value_left() const {
    const std::string rest = rest_of_line();
    return !rest.empty() && rest[0] != '#' && rest[0] != '!';
  }

  const std::string& error_field() const { return error_field_; }
  const std::string& error_reason() const { return error_reason_; }
  bool hit_end_of_input() const { return end_in_quote_; }

 private:
  bool next_line() {
    if (!pull_(buf_)) return false;
    s_ = buf_;
    p_ = 0;
    ++lines_;
    return true;
  }

  // The comma at `at` stands between two characters of a word: an unquoted
  // value ends right before it and another value begins right after it.
  bool glued_comma(std::size_t at) const {
    return !last_quoted_ && at > 0 && !is_separator(s_[at - 1]) && at + 1 < s_.size() && !is_separator(s_[at + 1]);
  }
  void note_glued(std::size_t at) {
    if (!glued_word_.empty()) return;
    std::size_t a = at, b = at + 1;
    while (a > 0 && !is_blank(s_[a - 1])) --a;
    while (b < s_.size() && !is_blank(s_[b])) ++b;
    glued_word_ = std::string(s_.substr(a, b - a));
    glued_column_ = at + 1;
    glued_line_ = lines_;
  }

  // Skips blanks and line ends; false when the input is exhausted.
  bool skip_blanks() {
    for (;;) {
      while (p_ < s_.size() && is_blank(s_[p_])) ++p_;
      if (p_ < s_.size()) return true;
      if (!next_line()) return false;
    }
  }

  Token fail(std::string_view field, const char* reason) {
    error_field_ = std::string(field);
    error_reason_ = reason;
    Token t;
    t.kind = Token::Kind::error;
    return t;
  }

  // A quoted or unquoted constant at p_.
  Token constant() {
    Token t;
    t.kind = Token::Kind::value;
    after_value_ = true;
    const char c = s_[p_];
    last_quoted_ = c == '\'' || c == '"';
    if (c != '\'' && c != '"') {
      std::size_t q = p_;
      while (q < s_.size() && !is_separator(s_[q])) ++q;
      t.text = t.raw = s_.substr(p_, q - p_);
      p_ = q;
      return t;
    }
    // Quoted text: a doubled quote stands for one; the text may go on over
    // line ends (which are not part of it).
    t.quoted = true;
    quoted_.clear();
    const char quote = c;
    std::string& raw = raw_;
    raw.assign(1, quote);
    ++p_;
    for (;;) {
      if (p_ >= s_.size()) {
        if (next_line()) continue;
        end_in_quote_ = true;
        return fail(raw, "unterminated quoted text");
      }
      const char d = s_[p_];
      raw += d;
      if (d == quote) {
        if (p_ + 1 < s_.size() && s_[p_ + 1] == quote) {
          quoted_ += quote;
          raw += quote;
          p_ += 2;
          continue;
        }
        ++p_;
        break;
      }
      quoted_ += d;
      ++p_;
    }
    t.text = quoted_;
    t.raw = raw_;
    if (p_ < s_.size() && !is_separator(s_[p_])) {
      std::size_t q = p_;
      while (q < s_.size() && !is_separator(s_[q])) ++q;
      raw += s_.substr(p_, q - p_);
      return fail(raw, "text after the closing quote");
    }
    return t;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  Pull& pull_;
  std::string buf_;
  std::string quoted_;
  std::string raw_;
  bool after_value_ = false;  // a comma now separates, it is no null value
  bool last_quoted_ = false;  // the last value was quoted text
  long lines_ = 0;            // lines pulled so far
  std::string glued_word_;    // the first word holding a comma (glued_seen)
  std::size_t glued_column_ = 0;
  long glued_line_ = -1;
  long long repeat_left_ = 0;
  Token repeat_;
  std::string error_field_;
  std::string error_reason_;
  bool end_in_quote_ = false;
};

// Integer constant: optional sign and digits, nothing else.
template <class T>
bool parse_integer(std::string_view t, T& out, bool& overflow) {
  overflow = false;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (std::size_t k = i; k < t.size(); ++k)
    if (!is_digit(t[k])) return false;
  // from_chars takes no '+'.
  const char* b = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(b, t.data() + t.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    overflow = true;
    return false;
  }
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// A real constant in the list form. Every real the suite reads is a measured
// value, a sigma, an epoch or a setting: "nan", "inf" and a value beyond the
// range of T ("1e400") are refused like a fixed-column field refuses them,
// so that no such value reaches a result.
template <class T>
const char* parse_real(std::string_view t, T& out) {
  T v = 0;
  if (read_real_constant(t, RealForm::list, v) == RealStatus::bad) return "bad real number";
  if (!std::isfinite(v)) return kNotFinite.data();
  out = v;
  return nullptr;
}

std::size_t element_count(const In& in) {
  return (in.kind() == In::Kind::span_i32 || in.kind() == In::Kind::span_f64) ? in.size() : 1;
}

// Stores one value into element k of a target. false with a reason on a
// value that does not convert.
bool store(const In& in, std::size_t k, const Token& t, std::size_t item, std::string& reason) {
  bool overflow = false;
  switch (in.kind()) {
    case In::Kind::i32:
    case In::Kind::span_i32: {
      int v = 0;
      if (t.quoted || !parse_integer(t.text, v, overflow)) {
        reason = item_reason(overflow ? "integer overflow" : "bad integer", item);
        return false;
      }
      static_cast<int*>(in.ptr())[k] = v;
      return true;
    }
    case In::Kind::i64: {
      long long v = 0;
      if (t.quoted || !parse_integer(t.text, v, overflow)) {
        reason = item_reason(overflow ? "integer overflow" : "bad integer", item);
        return false;
      }
      *static_cast<long long*>(in.ptr()) = v;
      return true;
    }
    case In::Kind::f64:
    case In::Kind::span_f64: {
      double v = 0;
      if (const char* why = t.quoted ? "bad real number" : parse_real(t.text, v)) {
        reason = item_reason(why, item);
        return false;
      }
      static_cast<double*>(in.ptr())[k] = v;
      return true;
    }
    case In::Kind::f32: {
      float v = 0;
      if (const char* why = t.quoted ? "bad real number" : parse_real(t.text, v)) {
        reason = item_reason(why, item);
        return false;
      }
      *static_cast<float*>(in.ptr()) = v;
      return true;
    }
    case In::Kind::text:
      // An unquoted value is a word: a name, a code, a file name.
      if (const std::size_t at = t.quoted ? std::string_view::npos : unprintable_at(t.text);
          at != std::string_view::npos) {
        reason = item_reason((unprintable_text(t.text, at) + " of the word" + std::string(printable_rule) + ",").c_str(),
                             item);
        return false;
      }
      static_cast<std::string*>(in.ptr())->assign(t.text);
      return true;
  }
  return false;
}

}  // namespace

std::string comma_word_text(std::size_t column, std::size_t values) {
  std::string t = "a comma stands";
  if (column > 0) t += " in column " + std::to_string(column);
  t += " inside a word: a comma separates two values (a decimal mark is a point), and the line holds a value more "
       "than the " + std::to_string(values) + (values == 1 ? " value" : " values") + " it reads";
  return t;
}

namespace {

// Reads the items from `first` and, in stream mode, the lines pull() gives.
// The end of the input before every item is set is end_of_file in stream mode
// and a normal end for a single text.
template <class Pull>
ReadResult free_read(std::string_view first, Pull& pull, bool stream, std::span<const In> items,
                     std::size_t* consumed, std::string* rest = nullptr) {
  ReadResult res;
  std::size_t done = 0;
  Scanner<Pull> sc(first, pull);
  std::size_t total = 0;
  for (const In& in : items) total += element_count(in);
  if (total == 0 && stream) {
    // A read without items still takes one record.
    std::string skip;
    if (!pull(skip)) res.status = ReadResult::Status::end_of_file;
  }
  for (const In& in : items) {
    const std::size_t n = element_count(in);
    for (std::size_t k = 0; k < n; ++k) {
      const Token t = sc.next();
      switch (t.kind) {
        case Token::Kind::slash:
          goto finished;
        case Token::Kind::end:
          if (stream) res.status = ReadResult::Status::end_of_file;
          goto finished;
        case Token::Kind::error:
          if (stream && sc.hit_end_of_input()) {
            res.status = ReadResult::Status::end_of_file;
          } else {
            res.status = ReadResult::Status::error;
            res.field = sc.error_field();
            res.reason = item_reason(sc.error_reason().c_str(), done + 1);
          }
          goto finished;
        case Token::Kind::null:
          ++done;
          break;
        case Token::Kind::value:
          if (!store(in, k, t, done + 1, res.reason)) {
            res.status = ReadResult::Status::error;
            res.field = std::string(t.raw);
            goto finished;
          }
          ++done;
          break;
      }
    }
  }
finished:
  // Every item is set and the line holds a value more, where a comma inside
  // a word made two values of it ("0,388185", a decimal comma): each value
  // after it was read in the place of the one before, and the last is left.
  if (res.ok() && done == total && total > 0 && sc.glued_seen() && sc.value_left()) {
    res.status = ReadResult::Status::error;
    res.cut = true;
    res.field = sc.glued_word();
    res.reason = comma_word_text(sc.glued_on_last_line() && stream ? sc.glued_column() : 0, total);
  }
  if (consumed) *consumed = done;
  if (rest) *rest = res.ok() && done == total ? sc.rest_of_line() : std::string();
  return res;
}

}  // namespace

ReadResult read_free(std::string_view text, std::span<const In> items, std::size_t* consumed) {
  auto no_more = [](std::string&) { return false; };
  return free_read(text, no_more, false, items, consumed);
}

ReadResult read_free(std::string_view text, std::initializer_list<In> items, std::size_t* consumed) {
  return read_free(text, std::span<const In>(items.begin(), items.size()), consumed);
}

ReadResult read_free_records(const std::function<bool(std::string&)>& next_line, std::span<const In> items,
                             std::string* rest) {
  return free_read(std::string_view(), next_line, true, items, nullptr, rest);
}

}  // namespace klib
