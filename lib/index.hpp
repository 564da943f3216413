#pragma once
// Numbers counted from 1 (site numbers, parameter columns, record numbers) are
// turned into array positions in one place: at1(v, k) is element k of v,
// counting from 1. The position is checked when the build defines
// _GLIBCXX_ASSERTIONS (the sanitizer build does); a bad position then stops
// the run with an internal error instead of reading outside the array.
#include <concepts>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace klib {

// Position in an array of the element numbered k (from 1).
constexpr std::size_t pos1(std::integral auto k) noexcept {
  return static_cast<std::size_t>(k) - 1;
}

namespace detail {
[[noreturn]] inline void bad_index1(long long k, std::size_t size) {
  throw std::out_of_range("element " + std::to_string(k) + " of " + std::to_string(size) +
                          " (counted from 1) is outside the array");
}
}  // namespace detail

// Element k (counted from 1) of a contiguous container or span.
template <class C>
constexpr decltype(auto) at1(C&& c, std::integral auto k) {
#ifdef _GLIBCXX_ASSERTIONS
  if (k < 1 || static_cast<std::size_t>(k) > std::size(c))
    detail::bad_index1(static_cast<long long>(k), std::size(c));
#endif
  return c[pos1(k)];
}

// Element k (counted from 1) of a plain pointer to n elements.
template <class T>
constexpr T& at1(T* p, std::size_t n, std::integral auto k) {
#ifdef _GLIBCXX_ASSERTIONS
  if (k < 1 || static_cast<std::size_t>(k) > n) detail::bad_index1(static_cast<long long>(k), n);
#else
  (void)n;
#endif
  return p[pos1(k)];
}

}  // namespace klib
