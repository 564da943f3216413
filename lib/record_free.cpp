// Free-format (list-directed) reading and writing, and the line-counting
// record reader.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

#include "lib/stop.hpp"

#include "lib/record.hpp"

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

}  // namespace

std::string format_free(std::initializer_list<Item> items) {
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

void write_free(std::ostream& os, std::initializer_list<Item> items) {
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

  const std::string& error_field() const { return error_field_; }
  const std::string& error_reason() const { return error_reason_; }
  bool hit_end_of_input() const { return end_in_quote_; }

 private:
  bool next_line() {
    if (!pull_(buf_)) return false;
    s_ = buf_;
    p_ = 0;
    return true;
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

// Real constant: [sign] digits [. digits] or [sign] . digits, then an
// optional exponent with the letter e, d or q (either case) or a bare signed
// exponent ("1.5-3" is 1.5e-3); "inf", "infinity" and "nan" are accepted too.
// A value beyond the range of T reads as an infinity, one below it as zero.
template <class T>
bool parse_real(std::string_view t, T& out) {
  // The constant is copied with 'e' as its exponent letter and without a
  // leading '+', the form from_chars takes.
  char small[64];
  std::string large;
  char* n = small;
  if (t.size() + 2 > sizeof small) {
    large.resize(t.size() + 2);
    n = large.data();
  }
  std::size_t len = 0;
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    neg = t[i] == '-';
    ++i;
  }
  if (neg) n[len++] = '-';
  if (i < t.size() && (t[i] == 'i' || t[i] == 'I' || t[i] == 'n' || t[i] == 'N')) {
    std::string word;
    for (std::size_t k = i; k < t.size(); ++k) word += static_cast<char>(t[k] | 0x20);
    if (word == "nan") {
      out = std::numeric_limits<T>::quiet_NaN();
      return true;
    }
    if (word == "inf" || word == "infinity") {
      out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      return true;
    }
    return false;
  }
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) n[len++] = t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    n[len++] = t[i++];
    while (i < t.size() && is_digit(t[i])) n[len++] = t[i++], ++digits;
  }
  if (digits == 0) return false;
  bool exp_neg = false;
  if (i < t.size()) {
    const char c = t[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    n[len++] = 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      exp_neg = t[i] == '-';
      n[len++] = t[i++];
    }
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) n[len++] = t[i++], ++exp_digits;
    if (exp_digits == 0 || i != t.size()) return false;
  }
  auto r = std::from_chars(n, n + len, out);
  if (r.ec == std::errc::result_out_of_range) {
    long double wide = 0;
    auto w = std::from_chars(n, n + len, wide);
    if (w.ec == std::errc()) {
      out = static_cast<T>(wide);
    } else {
      out = exp_neg ? T(0) : std::numeric_limits<T>::infinity();
      if (neg) out = -out;
    }
    return true;
  }
  return r.ec == std::errc() && r.ptr == n + len;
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
      if (t.quoted || !parse_real(t.text, v)) {
        reason = item_reason("bad real number", item);
        return false;
      }
      static_cast<double*>(in.ptr())[k] = v;
      return true;
    }
    case In::Kind::f32: {
      float v = 0;
      if (t.quoted || !parse_real(t.text, v)) {
        reason = item_reason("bad real number", item);
        return false;
      }
      *static_cast<float*>(in.ptr()) = v;
      return true;
    }
    case In::Kind::text:
      static_cast<std::string*>(in.ptr())->assign(t.text);
      return true;
  }
  return false;
}

// Reads the items from `first` and, in stream mode, the lines pull() gives.
// The end of the input before every item is set is end_of_file in stream mode
// and a normal end for a single text.
template <class Pull>
ReadResult free_read(std::string_view first, Pull& pull, bool stream, std::span<const In> items,
                     std::size_t* consumed) {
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
  if (consumed) *consumed = done;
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

std::string IoError::message() const {
  return input_error_text(file, line, field, reason);
}

void input_error(const RecordReader& rr, std::string_view field, std::string_view reason) {
  input_error(rr.name(), rr.line_number(), field, reason);
}

void input_error(const RecordReader& rr, const ReadResult& r) {
  if (r.eof()) input_error(rr, "", "unexpected end of file");
  input_error(rr, r.field, r.reason);
}

// ============================================================ record reader

RecordReader::RecordReader(std::istream& is, std::string name) : is_(is), name_(std::move(name)) {
  const std::streamoff at = is_.tellg();
  starts_.push_back(at < 0 ? 0 : at);
}

// starts_[k] is the offset of line k + 1 (from 1); the offsets follow from the
// lengths of the lines read, so reading costs no seek.
bool RecordReader::getline(std::string& line) {
  if (!std::getline(is_, line)) return false;
  const std::streamoff next = starts_[static_cast<std::size_t>(line_)] +
                              static_cast<std::streamoff>(line.size()) + (is_.eof() ? 0 : 1);
  ++line_;
  if (static_cast<std::size_t>(line_) < starts_.size()) {
    starts_[static_cast<std::size_t>(line_)] = next;
  } else {
    starts_.push_back(next);
  }
  return true;
}

ReadResult RecordReader::read(const Layout& layout, std::span<const In> items) {
  ReadResult r = read_records([this](std::string& s) { return getline(s); }, layout, items);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read(std::string_view layout, std::initializer_list<In> items) {
  return read(Layout(layout), std::span<const In>(items.begin(), items.size()));
}

ReadResult RecordReader::read_free(std::span<const In> items) {
  auto pull = [this](std::string& s) { return getline(s); };
  ReadResult r = free_read(std::string_view(), pull, true, items, nullptr);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read_free(std::initializer_list<In> items) {
  return read_free(std::span<const In>(items.begin(), items.size()));
}

void RecordReader::rewind() {
  is_.clear();
  is_.seekg(starts_.front());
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
