/*
 * Builds the warning texts for a site name that matches nothing, is given twice, or differs from
 * another in letter case alone; nothing is printed here, the caller gets the text. Each text cuts
 * the name's trailing blanks and ends in input_warning_text. Names of different case meet through
 * case_folded: CaseTwins files the spellings under the folded key, and RecordSites tests for an
 * exact repeat first and passes only new spellings on to its CaseTwins.
 */
#include "lib/unmatched.hpp"

#include <algorithm>
#include <cctype>

#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

std::string unmatched_site_text(std::string_view file, long line, std::string_view name, std::string_view where,
                                std::string_view what) {
  return input_warning_text(file, line, trim_right(name), "the site matches no site of " + std::string(where)) +
         "; the " + std::string(what) + " is passed over";
}

std::string repeated_record_text(std::string_view file, long line, std::string_view name, long first_line,
                                 std::string_view kept) {
  std::string reason = "the site's record is given again (first at line ";
  reason.append(std::to_string(first_line)).append("); ").append(kept);
  return input_warning_text(file, line, trim_right(name), reason);
}

std::string case_folded(std::string_view name) {
  std::string out(trim_right(name));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view case_twin(std::string_view name, const std::vector<std::string>& known) {
  // The view returned points into `known` and keeps that entry's trailing blanks; it lasts only as
  // long as the entry stays unchanged.
  const std::string_view as_written = trim_right(name);
  const std::string folded = case_folded(name);
  for (const std::string& k : known)
    if (trim_right(k) != as_written && case_folded(k) == folded) return k;
  return {};
}

int case_twin_match(int n, int len, std::span<const std::string> list, std::string_view name) {
  // n is capped at the list's size, and an n below 1 finds nothing. With len 0 or less no
  // character is compared, so the first entry counts as found as written and the result is 0.
  const int count = static_cast<int>(std::min<long long>(n, static_cast<long long>(list.size())));
  const std::size_t w = len > 0 ? static_cast<std::size_t>(len) : 0;
  const std::string key = pad(name, w);
  const auto folded = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  const auto at = [&](const std::string& entry, std::size_t k) { return k < entry.size() ? entry[k] : ' '; };
  for (int i = 0; i < count; ++i) {
    const std::string& entry = list[static_cast<std::size_t>(i)];
    bool as_written = true, in_any_case = true;
    for (std::size_t k = 0; k < w && in_any_case; ++k) {
      as_written = as_written && at(entry, k) == key[k];
      in_any_case = folded(at(entry, k)) == folded(key[k]);
    }
    // The first entry that matches in any case settles it: with key "ABC", a list of "abc", "ABC"
    // gives 1, and "ABC", "abc" gives 0.
    if (as_written) return 0;
    if (in_any_case) return i + 1;
  }
  return 0;
}

std::string case_twin_text(std::string_view file, long line, std::string_view name, std::string_view twin,
                           std::string_view of) {
  std::string reason = "the site name differs from '";
  reason.append(trim_right(twin)).append("'");
  if (!of.empty()) reason.append(" ").append(of);
  reason.append(" in the case of letters alone; it is another site");
  return input_warning_text(file, line, trim_right(name), reason);
}

std::string CaseTwins::note(std::string_view file, long line, std::string_view name) {
  const std::string_view as_written = trim_right(name);
  std::vector<Place>& places = met_[case_folded(name)];
  for (const Place& p : places)
    if (p.name == as_written) return {};
  std::string text;
  if (!places.empty()) {
    // A third spelling is still compared with the first one met. `first` is read before the
    // push_back below, which may move the elements it refers to.
    const Place& first = places.front();
    std::string of = "of ";
    of.append(first.file).append(" at line ").append(std::to_string(first.line));
    text = case_twin_text(file, line, name, first.name, of);
  }
  places.push_back({std::string(as_written), std::string(file), line});
  return text;
}

std::string RecordSites::note(std::string_view file, long line, std::string_view name, std::string_view kept) {
  if (const auto [at, fresh] = first_.try_emplace(std::string(trim_right(name)), line); !fresh)
    return repeated_record_text(file, line, name, at->second, kept);
  return twins_.note(file, line, name);
}

}  // namespace klib
