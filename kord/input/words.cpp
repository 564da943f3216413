#include "kord/input/words.hpp"

#include <ostream>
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

void list_note(std::span<std::ostream* const> notes, const klib::RecordReader& rr, std::string_view reason) {
  const std::string note = klib::input_warning_text(rr.name(), rr.line_number(), "", reason);
  for (std::ostream* os : notes)
    if (os) *os << note << '\n';
}

int find_site(int n, const std::string* names, std::string_view word) {
  if (n <= 0) return 0;
  return ListedSites{std::span<const std::string>(names, static_cast<std::size_t>(n))}.find(word);
}

}  // namespace kord
