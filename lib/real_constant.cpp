// The real-constant grammar of the record layer (lib/real_constant.hpp).
#include "lib/real_constant.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace klib {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Significant digits kept: enough for the exact decimal expansion of any
// double (767 digits), so that ties round as the exact value says. Digits
// beyond them still count for the magnitude.
constexpr int kKeptDigits = 800;
// Exponents are read up to this magnitude; any larger one over- or
// underflows all the same.
constexpr long long kExponentCap = 100000;

// Exact powers of ten as doubles: 10**22 is the largest one.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the constant buf[0..n) ("[-]DIGITS") times 10**scale,
// correctly rounded; buf has room for cap characters.
template <class T>
RealStatus convert(char* buf, int n, std::size_t cap, bool neg, long long scale, T& out) {
  const int digits_end = n;
  buf[n++] = 'e';
  const auto end = std::to_chars(buf + n, buf + cap, scale).ptr;
  T v{};
  const auto r = std::from_chars(buf, end, v);
  if (r.ec == std::errc::result_out_of_range) {
    int kept = 0;  // significant digits
    for (int j = 0; j < digits_end; ++j)
      if (kept > 0 || (buf[j] >= '1' && buf[j] <= '9')) ++kept;
    if (scale + kept <= 0) {  // out of range with a magnitude below one: an underflow
      out = neg ? -T(0) : T(0);
      return RealStatus::ok;
    }
    out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return RealStatus::overflow;
  }
  if (r.ec != std::errc() || r.ptr != end) return RealStatus::bad;
  out = v;
  return RealStatus::ok;
}

constexpr std::uint64_t kTenTo11 = 100000000000ULL;
constexpr std::uint64_t kTenTo18 = 1000000000000000000ULL;
constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// Eight characters loaded little-endian: all of them digits?
inline bool eight_digits(std::uint64_t w) {
  return (((w + 0x4646464646464646ULL) | (w - 0x3030303030303030ULL)) & 0x8080808080808080ULL) == 0;
}

// The value of eight digits loaded little-endian (the first is the highest):
// pairs, then fours, then the eight, each step one multiply.
inline std::uint64_t eight_digits_value(std::uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = w * 10 + (w >> 8);  // byte 2k: the pair of digits 2k, 2k+1
  w = (((w & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((w >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return w & 0xFFFFFFFFULL;
}

// Powers of ten exact in a 64-bit significand: 10**j = 2**j 5**j with
// 5**27 < 2**64.
constexpr long double kExtendedPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                          1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                          1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// q times 10**s correctly rounded to a double by one extended-precision
// operation, where the extended type has a 64-bit significand (x87): q and
// 10**|s| up to 10**27 are exact in it, so the product or quotient is rounded
// once to 64 bits; rounding that to 53 bits gives the correctly rounded
// double unless the 64-bit value lies exactly halfway between two doubles
// (no halfway point can then lie between it and the exact value). False, r
// untouched, where the type is not of that kind, s is out of reach or the
// value lies halfway.
inline bool extended_quotient(std::uint64_t q, long long s, double& r) {
  using X = long double;
  if constexpr (std::numeric_limits<X>::digits == 64 && std::numeric_limits<X>::max_exponent == 16384 &&
                std::endian::native == std::endian::little) {
    if (s < -27 || s > 27) return false;
    const X p = kExtendedPow10[s < 0 ? -s : s];
    const X x = s < 0 ? static_cast<X>(q) / p : static_cast<X>(q) * p;
    std::uint64_t significand;
    std::memcpy(&significand, &x, sizeof significand);
    if ((significand & 0x7FF) == 0x400) return false;
    r = static_cast<double>(x);
    return true;
  } else {
    return false;
  }
}

// The constants files are made of: blanks before it (field form), a sign,
// digits worth less than 10**19 with at most one point, and an exponent of
// one to four digits that ends the text; nothing else, no blank inside.
// Returns false, having set nothing, for any other text, which the full
// grammar below then reads; for these the value is the one the full grammar
// gives. A significand of at most 2**53 times a power of ten up to 10**22 is
// one correctly rounded product or quotient of exact doubles; most others
// are one extended-precision operation (extended_quotient); the rest go to
// from_chars.
template <class T>
bool read_plain(std::string_view s, bool field, T& out, int d, int k, RealStatus& status) {
  const char* p = s.data();
  const char* const e = p + s.size();
  if (field)
    while (p < e && *p == ' ') ++p;
  if (p == e) return false;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  std::uint64_t m = 0;  // the digits as an integer, below 10**19
  auto digits = [&](const char* q) {
    for (; q < e; ++q) {
      const unsigned v = static_cast<unsigned>(*q - '0');
      if (v >= 10) break;
      if (m >= kTenTo18) return static_cast<const char*>(nullptr);
      m = m * 10 + v;
    }
    return q;
  };
  const char* const int_start = p;
  p = digits(p);
  if (p == nullptr) return false;
  const char* const int_end = p;
  bool any_digit = p != int_start;
  const bool point = p < e && *p == '.';
  int frac = 0;  // digits after the point
  const char* const frac_start = point ? p + 1 : p;
  if (point) {
    ++p;
    if constexpr (std::endian::native == std::endian::little) {
      for (std::uint64_t w; e - p >= 8 && m < kTenTo11; p += 8) {  // eight digits at a time
        std::memcpy(&w, p, 8);
        if (!eight_digits(w)) break;
        m = m * 100000000 + eight_digits_value(w);
      }
    }
    p = digits(p);
    if (p == nullptr) return false;
    frac = static_cast<int>(p - frac_start);
    any_digit = any_digit || frac > 0;
  }
  if (!any_digit) return false;
  int exp = 0;
  bool has_exp = false;
  if (p < e) {
    const char c = static_cast<char>(*p | 0x20);  // the letter in lower case
    if (c == 'e' || c == 'd' || c == 'q') {
      ++p;
    } else if (*p != '+' && *p != '-') {
      return false;
    }
    bool exp_neg = false;
    if (p < e && (*p == '+' || *p == '-')) {
      exp_neg = *p == '-';
      ++p;
    }
    if (p == e || e - p > 4) return false;
    for (; p < e; ++p) {
      const unsigned v = static_cast<unsigned>(*p - '0');
      if (v >= 10) return false;
      exp = exp * 10 + static_cast<int>(v);
    }
    if (exp_neg) exp = -exp;
    has_exp = true;
  }
  status = RealStatus::ok;
  if (m == 0) {
    out = neg ? -T(0) : T(0);
    return true;
  }
  long long scale = exp - frac;
  if (field && !point) scale -= d;
  if (field && !has_exp) scale -= k;
  if constexpr (std::is_same_v<T, double>) {
    std::uint64_t q = m;
    long long sq = scale;
    if (sq < -22 || sq > 22 || q > kTwoTo53) {
      while (q % 10 == 0) {  // trailing zeros: a smaller power of ten
        q /= 10;
        ++sq;
      }
    }
    if (q <= kTwoTo53 && sq >= -22 && sq <= 22) {
      const double v = static_cast<double>(q);
      const double r = sq >= 0 ? v * kExactPow10[sq] : v / kExactPow10[-sq];
      out = neg ? -r : r;
      return true;
    }
    double r = 0.0;
    if (extended_quotient(q, sq, r)) {
      out = neg ? -r : r;
      return true;
    }
  }
  // Otherwise from_chars: the digits as they stand without the point, or
  // those of m where many leading zeros stand before them.
  char buf[72];
  int n = 0;
  if (neg) buf[n++] = '-';
  const std::size_t int_len = static_cast<std::size_t>(int_end - int_start);
  if (int_len + static_cast<std::size_t>(frac) <= 40) {
    std::memcpy(buf + n, int_start, int_len);
    n += static_cast<int>(int_len);
    std::memcpy(buf + n, frac_start, static_cast<std::size_t>(frac));
    n += frac;
  } else {
    n = static_cast<int>(std::to_chars(buf + n, buf + sizeof buf, m).ptr - buf);
  }
  status = convert(buf, n, sizeof buf, neg, scale, out);
  return true;
}

// The whole grammar. Out of line: its digit buffer stays off the common path.
template <class T>
[[gnu::noinline]] RealStatus read_full(std::string_view s, RealForm form, T& out, int d, int k) {
  const bool field = form == RealForm::field;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    if (field)
      while (i < s.size() && s[i] == ' ') ++i;
  };
  skip_blanks();
  if (i == s.size()) {
    if (!field) return RealStatus::bad;
    out = T(0);
    return RealStatus::ok;
  }
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  if (!field && i < s.size() && (s[i] == 'i' || s[i] == 'I' || s[i] == 'n' || s[i] == 'N')) {
    std::string_view word = s.substr(i);
    auto is = [&](std::string_view w) {
      if (word.size() != w.size()) return false;
      for (std::size_t j = 0; j < w.size(); ++j)
        if ((word[j] | 0x20) != w[j]) return false;
      return true;
    };
    if (is("nan")) {
      out = std::numeric_limits<T>::quiet_NaN();
      return RealStatus::ok;
    }
    if (is("inf") || is("infinity")) {
      out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      return RealStatus::ok;
    }
    return RealStatus::bad;
  }

  // The constant as "[-]DIGITSe<scale>", the form from_chars takes.
  char buf[kKeptDigits + 32];
  int n = 0;
  if (neg) buf[n++] = '-';
  int kept = 0;             // significant digits kept
  long long frac = 0;       // kept digits (and zeros before them) after the point
  long long dropped = 0;    // digits not kept before the point
  bool point = false;
  bool any_digit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ' && field) continue;
    if (is_digit(c)) {
      any_digit = true;
      if (kept == 0 && c == '0') {  // leading zeros carry no digits
        if (point) ++frac;
        continue;
      }
      if (kept < kKeptDigits) {
        buf[n++] = c;
        ++kept;
        if (point) ++frac;
      } else if (!point) {
        ++dropped;
      }
      continue;
    }
    if (c == '.') {
      if (point) return RealStatus::bad;
      point = true;
      continue;
    }
    break;
  }

  long long exp = 0;
  bool has_exp = false;
  if (i < s.size()) {
    const char c = s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++i;
      skip_blanks();
    } else if (c != '+' && c != '-') {
      return RealStatus::bad;
    }
    if (i == s.size()) return RealStatus::bad;  // a letter alone
    bool exp_neg = false;
    if (s[i] == '+' || s[i] == '-') {
      exp_neg = s[i] == '-';
      ++i;
    }
    int exp_digits = 0;
    for (; i < s.size(); ++i) {
      const char ch = s[i];
      if (ch == ' ' && field) continue;
      if (!is_digit(ch)) return RealStatus::bad;
      ++exp_digits;
      if (exp < kExponentCap) exp = exp * 10 + (ch - '0');
    }
    if (exp_digits == 0 && !field) return RealStatus::bad;
    if (exp_neg) exp = -exp;
    has_exp = true;
  }

  if (!any_digit) {
    if (has_exp || !field) return RealStatus::bad;
    out = T(0);  // a sign or a point alone
    return RealStatus::ok;
  }
  if (kept == 0) {
    out = neg ? -T(0) : T(0);
    return RealStatus::ok;
  }
  long long scale = exp + dropped - frac;
  if (field && !point) scale -= d;
  if (field && !has_exp) scale -= k;
  return convert(buf, n, sizeof buf, neg, scale, out);
}

}  // namespace

FieldCut field_cut(std::string_view field) {
  const std::size_t a = field.find_first_not_of(' ');
  if (a == std::string_view::npos) return FieldCut::none;
  const std::string_view text = field.substr(a, field.find_last_not_of(' ') - a + 1);
  if (text.find(' ') != std::string_view::npos) return FieldCut::split;
  const char last = text.back();
  if (last == '+' || last == '-') return FieldCut::bare_sign;
  const char lower = static_cast<char>(last | 0x20);
  if ((lower == 'e' || lower == 'd' || lower == 'q') && text.size() > 1 && is_digit(text[text.size() - 2]))
    return FieldCut::bare_exponent;
  return FieldCut::none;
}

std::string field_cut_reason(FieldCut cut, std::size_t first, std::size_t last) {
  std::string r = "the field of ";
  r += first == last ? "column " + std::to_string(first)
                     : "columns " + std::to_string(first) + "-" + std::to_string(last);
  switch (cut) {
    case FieldCut::split: r += " holds characters split by blanks"; break;
    case FieldCut::bare_sign: r += " ends in a sign with no digits after it"; break;
    case FieldCut::bare_exponent: r += " ends in an exponent letter with no digits after it"; break;
    case FieldCut::none: r += " is not cut"; return r;
  }
  return r + ": it is cut";
}

template <class T>
RealStatus read_real_constant(std::string_view s, RealForm form, T& out, int d, int k) {
  RealStatus plain = RealStatus::ok;
  // A constant the quick conversion takes has no blank inside and ends in a
  // digit or a point: it is never cut.
  if (read_plain(s, form == RealForm::field, out, d, k, plain)) return plain;
  if (form == RealForm::list) return read_full(s, form, out, d, k);
  const FieldCut cut = field_cut(s);
  if (cut == FieldCut::none) return read_full(s, form, out, d, k);
  // A cut field fails where it would read with its blanks ignored (or, for
  // a bare exponent letter, without it); `out` keeps its value. Any other
  // text is not a number, as before.
  T unused{};
  std::string_view number = s;
  if (cut == FieldCut::bare_exponent) number = s.substr(0, s.find_last_not_of(' '));
  return read_full(number, form, unused, d, k) == RealStatus::bad ? RealStatus::bad : RealStatus::cut;
}

template RealStatus read_real_constant<double>(std::string_view, RealForm, double&, int, int);
template RealStatus read_real_constant<float>(std::string_view, RealForm, float&, int, int);

}  // namespace klib
