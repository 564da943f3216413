/*
 * Small helpers that take words out of list lines, look site names up and report lines that do not
 * fit their layout. Problems go one of two ways: drop_comment and letter_word stop the run through
 * input_error, while list_note and values_by_groups write a warning to each non-null stream and
 * let the reader carry on.
 */
#include "kord/input/words.hpp"

#include <algorithm>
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

void drop_comment(const klib::RecordReader& rr, std::string& line, int form, std::string_view what) {
  const std::string_view words = klib::words_before_comment(line);
  // The word count is checked only when something follows the words, so a short line without a
  // comment keeps its defaults. With form 5, three words and then a comment stop the run at word
  // 4.
  if (words.size() < klib::trim_right(line).size()) {
    const int n = klib::count_arg(words);
    if (n < form)
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        klib::form_words_text(what, n, std::to_string(form)) + klib::missing_word_text(n, words, line));
  }
  // Cutting by length alone relies on the words being the front part of the line.
  line.resize(words.size());
}

void letter_word(const klib::RecordReader& rr, std::string_view word, std::string_view what) {
  // "up" passes and "u0.5" stops.
  if (word.size() < 2 || std::none_of(word.begin() + 1, word.end(), [](char c) { return klib::begins_number(c); }))
    return;
  klib::input_error(rr, klib::visible(word), std::string(what) + " is read by its first letter, and a number is glued to it");
}

bool values_by_groups(std::span<std::ostream* const> notes, std::string_view file, long line_no,
                      std::string_view field, int given, int group, std::string_view what, std::string_view groups,
                      std::string_view left) {
  // With groups of 3, 6 values pass and 5 leave a remainder of 2 and are named.
  if (group < 2 || given <= 0 || given % group == 0) return false;
  std::string reason(what);
  reason.append(" gives ").append(std::to_string(given)).append(given == 1 ? " value" : " values");
  reason.append(", and they come by ").append(group == 2 ? "twos" : group == 3 ? "threes" : std::to_string(group));
  reason.append(" (").append(groups).append("): a value left out among them moves every value after it a place; ");
  reason.append(left);
  const std::string note = klib::input_warning_text(file, line_no, klib::visible(klib::trim_right(field)), reason);
  for (std::ostream* os : notes)
    if (os) *os << note << '\n';
  return true;
}

int find_site(int n, const std::string* names, std::string_view word) {
  // A negative n cast to size_t would give a huge span.
  if (n <= 0) return 0;
  return ListedSites{std::span<const std::string>(names, static_cast<std::size_t>(n))}.find(word);
}

}  // namespace kord
