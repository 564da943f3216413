// The real-constant grammar of the record layer (lib/real_constant.hpp).
#include "lib/real_constant.hpp"

#include <charconv>
#include <limits>
#include <system_error>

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

}  // namespace

template <class T>
RealStatus read_real_constant(std::string_view s, RealForm form, T& out, int d, int k) {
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
  buf[n++] = 'e';
  const auto end = std::to_chars(buf + n, buf + sizeof buf, scale).ptr;
  T v{};
  const auto r = std::from_chars(buf, end, v);
  if (r.ec == std::errc::result_out_of_range) {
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

template RealStatus read_real_constant<double>(std::string_view, RealForm, double&, int, int);
template RealStatus read_real_constant<float>(std::string_view, RealForm, float&, int, int);

}  // namespace klib
