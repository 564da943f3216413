#pragma once
// The same-work reference of the sub-file reader: a plain std::from_chars
// pass over the numbers of the text.
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>

namespace kbench {

// Numbers read by a plain std::from_chars pass over the text (the Fortran
// exponent letter D taken as E); returns their sum, so that nothing is
// optimised away.
inline double parse_numbers(std::string_view text) {
  double sum = 0.0;
  char buf[64];
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
    const char* b = p;
    while (p < end && *p != ' ' && *p != '\n') ++p;
    const size_t len = static_cast<size_t>(p - b);
    if (len == 0 || len >= sizeof buf) continue;
    const char c = *b;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.')) continue;
    std::memcpy(buf, b, len);
    for (size_t i = 0; i < len; ++i)
      if (buf[i] == 'D') buf[i] = 'E';
    double v = 0.0;
    const char* s = buf[0] == '+' ? buf + 1 : buf;
    if (std::from_chars(s, buf + len, v).ec == std::errc()) sum += v;
  }
  return sum;
}

}  // namespace kbench
