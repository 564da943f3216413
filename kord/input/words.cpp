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

namespace {
// The n-th word of line read as one T in free format; `not_t` names what the
// word failed to be.
template <class T>
std::optional<T> number_word(const klib::RecordReader& rr, std::string_view line, int n,
                             std::string_view not_t) {
  const std::string w = word_of(line, n);
  if (w.empty()) return std::nullopt;
  T v = 0;
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(w, {klib::In(v)}, &got);
  if (!r.ok() || got != 1) input_error(rr, w, not_t);
  return v;
}
}  // namespace

std::optional<double> real_word(const klib::RecordReader& rr, std::string_view line, int n) {
  return number_word<double>(rr, line, n, "not a number");
}

std::optional<int> int_word(const klib::RecordReader& rr, std::string_view line, int n) {
  return number_word<int>(rr, line, n, "not an integer");
}

int read_count(klib::RecordReader& rr) {
  int count = 0;
  const klib::ReadResult r = rr.read_free({klib::In(count)});
  if (!r.ok()) input_error(rr, r);
  return count;
}

bool next_list_line(klib::RecordReader& rr, std::string& line) {
  if (!rr.getline(line)) return false;
  if (line.size() > list_line_width) line.resize(list_line_width);
  return true;
}

int find_site(int n, const std::string* names, std::string_view word) {
  if (n <= 0) return 0;
  return ListedSites{std::span<const std::string>(names, static_cast<std::size_t>(n))}.find(word);
}

}  // namespace kord
