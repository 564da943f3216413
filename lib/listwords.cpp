/*
 * Turns the lines of counted lists into words, numbers and site names, and refuses a line whose
 * words may not be the ones its writer meant. Single numbers go through number_word; whole lines
 * go from announced_words to entry_words to form_words, which cuts the comment off, checks the
 * bytes and then counts. A fault in a line that is needed ends in input_error, and the code after
 * such a call relies on it not returning. Milder findings become one warning line, written to the
 * non-null streams of notes or to standard output, and reading goes on.
 */
#include "lib/listwords.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <iterator>
#include <string>

#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

constexpr int count_search_records = 20;

// The n-th word of line read as one T in free format; `not_t` names what the
// word failed to be.
template <class T>
std::optional<T> number_word(const RecordReader& rr, std::string_view line, int n, std::string_view not_t) {
  // Words 1 to n (the whole line where it holds fewer): a tab among them
  // joins two words, and the word read would be another, or a part of one.
  int end = 0;
  std::string w;
  lift_arg1(line, w, n, end);
  // Only the text up to word n is checked, so a tab or an odd byte further along the line does not
  // stop this read.
  const std::string_view upto = end > 0 ? line.substr(0, static_cast<std::size_t>(end)) : line;
  words_without_tab(trim_right(upto), "a list line", rr.name(), rr.line_number());
  words_printable(trim_right(upto), "a list line", rr.name(), rr.line_number());
  // This return comes after the two checks: a line on which a tab has swallowed word n stops the
  // run instead of passing as a line without that word.
  if (w.empty()) return std::nullopt;
  // A comma inside the word (a decimal comma: "2004,05") would make two
  // values of it, the number read being the part before it.
  if (const std::size_t c = w.find(','); c != std::string::npos && c + 1 < w.size()) {
    // The comma's column is counted in the line, not in the word. For word 2 of "ABCD 2004,05 x",
    // end is 13, one beyond the blank after the word, so last is 12, from is 5 and the comma at c
    // = 4 is reported in column 10. When end is 0 the word runs to the end of the line, and
    // trailing filler is stepped over instead.
    std::size_t last = upto.size();  // one past the word's last character
    if (end > 0) last = static_cast<std::size_t>(end) - 1;
    else
      while (last > 0 && (upto[last - 1] == ' ' || upto[last - 1] == '\t' || upto[last - 1] == '\0')) --last;
    const std::size_t from = last - w.size();
    input_error(rr, visible(w), comma_in_word_text(from + c));
  }
  T v = 0;
  std::size_t got = 0;
  // r.ok() alone does not show that v was filled, so the number of values stored is tested too;
  // otherwise the initial 0 could be returned as if it had been read.
  const ReadResult r = read_free(w, {In(v)}, &got);
  if (!r.ok() || got != 1) input_error(rr, w, not_t);
  return v;
}

}  // namespace

std::optional<double> real_word(const RecordReader& rr, std::string_view line, int n) {
  return number_word<double>(rr, line, n, "not a number");
}

std::optional<int> int_word(const RecordReader& rr, std::string_view line, int n) {
  return number_word<int>(rr, line, n, "not an integer");
}

int read_count(RecordReader& rr) {
  int count = 0;
  const ReadResult r = rr.read_free({In(count)});
  if (!r.ok()) input_error(rr, r);
  // Zero passes: an empty list is a valid list.
  if (count < 0) input_error(rr, std::to_string(count), "a count is negative");
  return count;
}

void list_complete(const RecordReader& rr, int got, int count, std::string_view what) {
  if (got >= count) return;
  // The quoted field is empty because the fault is a line that is not there.
  input_error(rr, "",
              "the file ends after " + std::to_string(got) + " of the " + std::to_string(count) + " " +
                  std::string(what) + " its count announces");
}

std::string after_count_text(long long count, std::string_view what) {
  return "a line after the " + std::to_string(count) + " " + std::string(what) + " its count announces";
}

bool entry_like(std::string_view line, std::string_view comments) {
  const std::string w = word(line, 1);
  // The test for an empty word must come first, as w[0] is read only for a line that has a word.
  return !w.empty() && comments.find(w[0]) == std::string_view::npos;
}

namespace {

void name_line_after(std::string_view file, long line_no, std::string_view line, long long count,
                     std::string_view what, std::span<std::ostream* const> notes) {
  const std::string note =
      input_warning_text(file, line_no, visible(trim_right(line)), after_count_text(count, what) + " is not read");
  for (std::ostream* os : notes)
    if (os) *os << note << '\n';
}

}  // namespace

int lines_after_count(RecordReader& rr, long long count, std::string_view what,
                      std::span<std::ostream* const> notes, std::string_view comments) {
  // Lines are counted even when notes is empty or holds only nulls, so the result does not depend
  // on where the warnings go. rr is left at its end, so this call has to come after all other
  // reading from it.
  int named = 0;
  std::string line;
  while (rr.getline(line)) {
    if (!entry_like(line, comments)) continue;
    name_line_after(rr.name(), rr.line_number(), line, count, what, notes);
    ++named;
  }
  return named;
}

int lines_after_count(std::string_view file, std::span<const std::string> lines, std::size_t from,
                      long long count, std::string_view what, std::span<std::ostream* const> notes) {
  int named = 0;
  // lines[i] is line i + 1 of the file, and a from at or past the end gives 0. Comment lines are
  // judged by the default marks of entry_like here, since this form takes no marks of its own.
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!entry_like(lines[i])) continue;
    name_line_after(file, static_cast<long>(i) + 1, lines[i], count, what, notes);
    ++named;
  }
  return named;
}

std::vector<std::ostream*> with_screen(std::span<std::ostream* const> notes) {
  // Null entries are copied along with the rest, so whoever writes to the result must still test
  // each pointer.
  std::vector<std::ostream*> out(notes.begin(), notes.end());
  if (std::any_of(notes.begin(), notes.end(), [](std::ostream* os) { return os != nullptr; }))
    out.push_back(&std::cout);
  return out;
}

std::string ListedNames::twice_text(long first) {
  return "the site is listed twice, first at line " + std::to_string(first);
}

long ListedNames::first_line(std::string_view name) const {
  // Both the lookup and the insertion in seen trim trailing blanks, so a name padded to 8
  // characters and the same name unpadded share one key. Returning 0 for an unknown name works
  // because line numbers start at 1.
  const auto at = names_.find(trim_right(name));
  return at == names_.end() ? 0 : at->second;
}

bool ListedNames::seen(std::string_view file, long line, std::string_view name,
                       std::span<std::ostream* const> notes) {
  if (const long first = first_line(name); first > 0) {
    const std::string note = input_warning_text(file, line, visible(trim_right(name)), twice_text(first));
    for (std::ostream* os : notes)
      if (os) *os << note << '\n';
    return false;
  }
  names_.emplace(std::string(trim_right(name)), line);
  return true;
}

int section_count(const RecordReader& rr, std::string_view line, long long count, std::string_view what,
                  std::string_view next) {
  const std::string w = word(line, 1);
  int v = 0;
  std::size_t got = 0;
  const ReadResult r = read_free(w, {In(v)}, &got);
  if (w.empty() || !r.ok() || got != 1)
    input_error(rr, visible(trim_right(line)),
                after_count_text(count, what) + " is read as " + std::string(next) + ", and it is none");
  // The tab check waits until the word has read as a number, so that a stray list entry is
  // reported as a line after the count and not as a tab fault. It covers the line only to the end
  // of the first word; what follows the count is free text.
  words_without_tab(trim_right(line.substr(0, line.find(w) + w.size())), "a count line", rr.name(),
                    rr.line_number());
  if (v < 0) input_error(rr, std::to_string(v), "a count is negative");
  return v;
}

bool next_list_line(RecordReader& rr, std::string& line) { return rr.getline(line); }

bool variance_threshold(const RecordReader& rr, std::string_view line, std::span<double> thresholds) {
  const std::string w1 = word(line, 1);
  if (!w1.starts_with("ALL-<-")) return false;
  static constexpr std::array<std::string_view, 6> keys = {"ALL-<-XC", "ALL-<-YC", "ALL-<-ZC",
                                                           "ALL-<-EA", "ALL-<-NO", "ALL-<-UP"};
  // Only 8 characters are compared, so a longer word such as "ALL-<-XCV" still counts as
  // "ALL-<-XC".
  const std::string_view key = std::string_view(w1).substr(0, 8);
  // Word 2 is read before the key is looked up, so a bad number stops the run even on an "ALL-<-"
  // line whose key is not among the six.
  const std::optional<double> sig = real_word(rr, line, 2);
  // A threshold of one of the six components without its sigma (the sigma
  // deleted, or behind a comment word) is a value fewer, not a line that
  // sets nothing.
  if (!sig && std::find(keys.begin(), keys.end(), key) != keys.end())
    input_error(rr, visible(trim_right(line)),
                form_words_text("a variance threshold line", 1, "2") + missing_word_text(1, line, line));
  // The position in keys is the position in thresholds, so the order of keys must not change:
  // "ALL-<-ZC 0.2" puts 0.04 in thresholds[2]. A span shorter than six simply leaves out the later
  // components.
  for (std::size_t c = 0; c < keys.size() && c < thresholds.size(); ++c)
    if (key == keys[c] && sig) thresholds[c] = *sig * *sig;
  return true;
}

int correction_count(RecordReader& rr) {
  std::string line;
  // k counts each record fetched, passed over or not, and is tested before getline so that no
  // record beyond the limit is taken from rr.
  for (int k = 0; k < count_search_records && rr.getline(line); ++k) {
    if (line.starts_with("*") || count_arg(line) == 0) continue;
    int n = 0;
    const ReadResult r = read_free(line, {In(n)});
    if (!r.ok()) input_error(rr, r.field, r.reason);
    if (n >= 1) return n;
  }
  return 0;
}

std::string_view words_before_comment(std::string_view line) {
  int count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    // A mark on the first word does not cut the line, which lets entry_words recognise a line that
    // is all comment. A mark inside a word does not count either: "AB#C" is one word. The part
    // returned keeps the blanks before the mark, so "ABCD #x" gives "ABCD ", and callers trim it
    // where that matters.
    if (count >= 1 && (line[i] == '#' || line[i] == '!')) return line.substr(0, i);
    ++count;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  return line;
}

std::string comma_in_word_text(std::size_t at) {
  return "a comma stands in column " + std::to_string(at + 1) +
         " inside a number word: a comma separates two values, and the decimal mark is a point";
}

namespace {

// The word of `words` that holds position `at`.
std::string_view word_about(std::string_view words, std::size_t at) {
  // at must lie inside words; the range starts as that one character and grows both ways to the
  // nearest blank or the end.
  std::size_t a = at, b = at + 1;
  while (a > 0 && words[a - 1] != ' ') --a;
  while (b < words.size() && words[b] != ' ') ++b;
  return words.substr(a, b - a);
}

}  // namespace

void words_printable(std::string_view words, std::string_view what, std::string_view file, long line_no) {
  const std::size_t at = unprintable_at(words);
  if (at == std::string_view::npos) return;
  input_error(file, line_no, visible(word_about(words, at)),
              unprintable_text(words, at) + " among the words of " + std::string(what) + std::string(printable_rule));
}

int comma_values(std::string_view words, std::size_t* first) {
  int more = 0;
  std::size_t i = 0;
  while (i < words.size()) {
    if (words[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t b = i;
    while (i < words.size() && words[i] != ' ') ++i;
    if (!begins_number(words[b])) continue;
    // A comma counts only between two characters that are not commas, so one at either end of the
    // word adds nothing. "0,2" adds 1 and "1,2,3" adds 2, while "1,,2" and "A,B" add 0.
    for (std::size_t k = b + 1; k + 1 < i; ++k)
      if (words[k] == ',' && words[k - 1] != ',' && words[k + 1] != ',') {
        // first is written only when a comma is found, so the caller should set it beforehand or
        // look at the result.
        if (more == 0 && first) *first = k;
        ++more;
      }
  }
  return more;
}

void words_without_tab(std::string_view words, std::string_view what, std::string_view file, long line_no) {
  // The first tab decides. The quoted text takes in the blanks next to the tab as well as the
  // words beyond them: "AB \tCD" is quoted whole, with the tab in column 4.
  const std::size_t at = words.find('\t');
  // A tab after the last word, with nothing after it, joins no words.
  if (at == std::string_view::npos || words.find_first_not_of(" \t", at) == std::string_view::npos) return;
  // The words the tab stands between (or before or after).
  std::size_t a = at, b = at + 1;
  while (a > 0 && words[a - 1] == ' ') --a;
  while (a > 0 && words[a - 1] != ' ') --a;
  while (b < words.size() && words[b] == ' ') ++b;
  while (b < words.size() && words[b] != ' ') ++b;
  input_error(file, line_no, visible(words.substr(a, b - a)),
              "a tab stands in column " + std::to_string(at + 1) + " among the words of " + std::string(what) +
                  ": words are separated by blanks, and a tab joins the words beside it");
}

int form_words(std::string_view line, std::initializer_list<int> forms, std::string_view what,
               std::string_view file, long line_no, int least) {
  // The comment is cut off before the checks, so tabs and accented letters in it do no harm.
  const std::string_view words = words_before_comment(line);
  words_without_tab(trim_right(words), what, file, line_no);
  words_printable(trim_right(words), what, file, line_no);
  const int n = count_arg(words);
  const bool fewer = n < least;
  // An empty forms accepts any count, and counts up to the smallest form pass because short lines
  // are left to least. With forms 12 and 14, 10 and 12 pass, but 13 and 15 do not.
  auto in_form = [&](int k) {
    return forms.size() == 0 || k <= *forms.begin() || std::find(forms.begin(), forms.end(), k) != forms.end();
  };
  // Values are separated by blanks or commas: a comma inside a number word
  // (a decimal comma) makes a value more, and the line is of no form.
  std::size_t comma = 0;
  const int more = forms.size() > 0 ? comma_values(words, &comma) : 0;
  // This catches a line whose count by blanks looks right: for a form of 6, "1 2 3 4 5,5 6" has 6
  // words but 7 values. If the count with commas also fits, the line passes, as with 5 words and
  // one such comma.
  if (!fewer && in_form(n) && more > 0 && !in_form(n + more)) {
    std::string holds;
    // The counts are joined as "6", "12 or 14" or "2, 4 or 6".
    for (auto f = forms.begin(); f != forms.end(); ++f) {
      if (f != forms.begin()) holds += std::next(f) == forms.end() ? " or " : ", ";
      holds += std::to_string(*f);
    }
    input_error(file, line_no, visible(trim_right(line)),
                std::string(what) + " holds " + std::to_string(n + more) + " values where its form holds " + holds +
                    ": " + comma_in_word_text(comma));
  }
  // fewer is tested apart from in_form, because a line that is too short for the caller still
  // passes in_form.
  if (!fewer && in_form(n)) return n;
  std::string holds;
  for (auto f = forms.begin(); f != forms.end(); ++f) {
    if (f != forms.begin()) holds += std::next(f) == forms.end() ? " or " : ", ";
    holds += std::to_string(*f);
  }
  std::string why = form_words_text(what, n, holds);
  // Lines with too many words get here as well; only a short line can have a missing word to name.
  if (fewer) why += missing_word_text(n, words, line);
  input_error(file, line_no, visible(trim_right(line)), why);
}

std::string form_words_text(std::string_view what, int n, std::string_view forms) {
  return std::string(what) + " holds " + std::to_string(n) + (n == 1 ? " word" : " words") + " where its form holds " +
         std::string(forms);
}

std::string missing_word_text(int n, std::string_view words, std::string_view line) {
  std::string t = ": word " + std::to_string(n + 1) + ", a value it reads, is missing";
  // words_before_comment gives back either the whole line or a part that ends before a nonblank
  // mark, so a part shorter than the trimmed line means that a comment was cut off. A caller that
  // passes the same text twice, as variance_threshold does, never gets this addition.
  if (words.size() < trim_right(line).size()) t += " (a comment begins before it)";
  return t;
}

int entry_words(const RecordReader& rr, std::string_view line, std::string_view what, int least) {
  return entry_words(rr.name(), rr.line_number(), line, what, least);
}

int entry_words(std::string_view file, long line_no, std::string_view line, std::string_view what, int least) {
  // least is not handed on to form_words: the comment test has to come first, or a line such as "#
  // moved" could be reported as lacking a word.
  const int n = form_words(line, {}, what, file, line_no);
  const std::string w1 = word(line, 1);
  if (!w1.empty() && (w1[0] == '#' || w1[0] == '!'))
    input_error(file, line_no, visible(trim_right(line)),
                std::string(what) + " expected, the line is a comment: the list holds fewer entries than its count");
  if (n > 0 && n < least)
    input_error(file, line_no, visible(trim_right(line)),
                form_words_text(what, n, std::to_string(least) + " or more") +
                    missing_word_text(n, words_before_comment(line), line));
  return n;
}

int announced_words(const RecordReader& rr, std::string_view line, std::string_view what, int least) {
  return announced_words(rr.name(), rr.line_number(), line, what, least);
}

int announced_words(std::string_view file, long line_no, std::string_view line, std::string_view what,
                    int least) {
  const int n = entry_words(file, line_no, line, what, least);
  // 0 means a blank line here, since a comment line has a first word and has already stopped in
  // entry_words.
  if (n == 0)
    input_error(file, line_no, "",
                std::string(what) + " expected, the line is blank: the list holds fewer entries than its count");
  return n;
}

std::string column_site_name(const RecordReader& rr, std::string_view line, std::string_view what,
                             std::string_view of, bool ends_at_8) {
  // Padding before the cut makes the name 8 characters long even on a short line: "ALGO" becomes
  // "ALGO" and four blanks.
  const std::string name = pad(line, 8).substr(0, 8);
  const std::string_view kept = trim_right(name);
  if (kept.empty())
    input_error(rr, visible(trim_right(line)), std::string(what) + " holds no name in columns 1-8" + std::string(of));
  if (const std::size_t at = unprintable_at(kept); at != std::string_view::npos)
    input_error(rr, visible(kept),
                unprintable_text(kept, at) + " inside the site name of columns 1-8" + std::string(printable_rule) +
                    std::string(of));
  // Trailing blanks are already gone from kept, so a blank found here stands before or inside the
  // name: " ALGO_GP" is reported at column 1.
  if (const std::size_t at = kept.find_first_of(" \t"); at != std::string_view::npos)
    input_error(rr, visible(kept),
                std::string("the site name of columns 1-8 holds a ") + (kept[at] == '\t' ? "tab" : "blank") +
                    " in column " + std::to_string(at + 1) + ": a name is one word that begins in column 1" +
                    std::string(of));
  // This test follows the one for blanks, so "# ALGO_G" is reported for the blank in column 2, and
  // only a mark with text joined to it, such as "#ALGO", gets this message.
  if (kept[0] == '#' || kept[0] == '!')
    input_error(rr, visible(trim_right(line)),
                std::string(what) + " expected, the line is a comment: the list holds fewer entries than its count" +
                    std::string(of));
  // Only a name that fills all 8 columns can run on into column 9; after a shorter one, column 9
  // belongs to other text. The size test must precede line[8].
  if (ends_at_8 && kept.size() == 8 && line.size() > 8 && line[8] != ' ' && line[8] != '\t')
    input_error(rr, visible(trim_right(line)),
                "the site name of columns 1-8 goes on in column 9: a name is one word of at most 8 characters" +
                    std::string(of));
  // The padded name is returned, not kept, so callers that compare it with unpadded names must
  // trim it.
  return name;
}

void name_not_found(std::span<std::ostream* const> notes, const RecordReader& rr, std::string_view word,
                    std::string_view what) {
  name_not_found(notes, rr.name(), rr.line_number(), word, what);
}

void name_not_found(std::span<std::ostream* const> notes, std::string_view file, long line, std::string_view word,
                    std::string_view what) {
  const std::string note = input_warning_text(file, line, visible(word), what);
  for (std::ostream* os : notes)
    if (os) *os << note << '\n';
}

void name_not_found(std::ostream& note, std::string_view file, long line, std::string_view word,
                    std::string_view what) {
  // The single stream is wrapped as a list of one so that the wording of the warning stays in one
  // place.
  std::ostream* const notes[] = {&note};
  name_not_found(notes, file, line, word, what);
}

void no_value_more(const RecordReader& rr, std::string_view rest, int form, std::string_view what) {
  const std::size_t a = rest.find_first_not_of(" \t");
  // A comment mark is recognised at the first nonblank character of rest, even when no blank
  // stands before it.
  if (a == std::string_view::npos || rest[a] == '#' || rest[a] == '!') return;
  input_error(rr, visible(trim_right(rest.substr(a))),
              std::string(what) + " holds more than the " + std::to_string(form) + " values of its form");
}

int form_words(const RecordReader& rr, std::string_view line, std::initializer_list<int> forms,
               std::string_view what, int least) {
  return form_words(line, forms, what, rr.name(), rr.line_number(), least);
}

// One character is all that is looked at, so a word such as "-abc" also counts as the beginning of
// a number.
bool begins_number(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

void unread_word_line(const RecordReader& rr, const WordLine& w, const ReadResult& r, std::size_t got,
                      std::size_t want) {
  // With form 12 and long_form 14, 13 words are too many but 14 are not. A long_form of 0 can
  // never match, because words is already above form.
  const bool more = w.words > w.form && w.words != w.long_form;
  // A line that is neither too long nor numeric where its first number belongs is taken for a
  // heading, and nothing is written.
  if (!more && !(!w.first_number.empty() && begins_number(w.first_number[0]))) return;
  std::string why(w.what);
  if (more) {
    why += " holds " + std::to_string(w.words) + " words where its form holds " + std::to_string(w.form);
    if (w.long_form > 0) why += " or " + std::to_string(w.long_form);
    why += " and";
  }
  why += " does not read: ";
  std::string field;
  // Call this only after a read that failed or fell short: with r.ok() the text says that the line
  // ends after got of want values, which makes sense only when got is below want. No field is
  // quoted in that case.
  if (!r.ok()) {
    why += r.reason;
    field = r.field;
  } else {
    why += "it ends after " + std::to_string(got) + " of its " + std::to_string(want) + " values";
  }
  passed_over(rr, field, why);
}

void passed_over(const RecordReader& rr, std::string_view field, std::string_view reason) {
  std::cout << input_warning_text(rr.name(), rr.line_number(), field, reason) << "; the line is passed over\n";
}

}  // namespace klib
