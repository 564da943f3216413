#pragma once
// Raising text to capitals.
#include <cstddef>
#include <string>
#include <string_view>

namespace klib {

// The first `length` characters of `text` with "a" to "z" raised to capitals
// (other characters copied). When `length` exceeds the text, the positions
// after it are NUL characters.
std::string upperc(std::string_view text, std::size_t length);
// The whole text raised.
inline std::string upperc(std::string_view text) { return upperc(text, text.size()); }

}  // namespace klib
