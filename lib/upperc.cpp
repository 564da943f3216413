/*
 * Raises the ASCII letters a to z to capitals by their fixed distance of 32, whatever the locale.
 */
#include "lib/upperc.hpp"

#include <algorithm>

namespace klib {

std::string upperc(std::string_view text, std::size_t length) {
  std::string out(length, '\0');
  const std::size_t n = std::min(length, text.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

}  // namespace klib
