#include "kord/input/words.hpp"

#include <span>
#include <string>

#include "kord/tables/scode.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace kord {

std::string word_of(std::string_view s, int n) {
  std::string w;
  klib::lift_arg(s, w, n);
  return std::string(klib::trim_right(w));
}

int find_site(int n, const std::string* names, std::string_view word) {
  if (n <= 0) return 0;
  return ListedSites{std::span<const std::string>(names, static_cast<std::size_t>(n))}.find(word);
}

}  // namespace kord
