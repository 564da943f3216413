/*
 * Checks a drive file against a table of keywords and renders that table as Markdown. Two passes
 * feed the warnings: one walks the lines and judges the word before each colon, the other starts
 * from the table, lets the reader search for a key and notes when another keyword's line answers.
 * The check of values also goes through the reader, but ends in an input error where the warnings
 * let the run go on. The drive file is taken as const, so the searches work on copies of it.
 */
#include "lib/keywords.hpp"

#include <algorithm>
#include <vector>

#include "lib/listwords.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// A colon beyond this width is not seen by check_keywords, which then treats the line as one
// without a colon.
constexpr std::size_t kLineWidth = 256;  // columns the reader sees of a line

// The result is a view into the text behind s and must not outlive it; blanks and tabs alone give
// an empty view.
std::string_view trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Markdown table cells hold no bar.
std::string cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    // "y|n" becomes "y\|n", so the bar does not open a further column in the row.
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

}  // namespace

std::vector<KeywordNotice> check_keywords(const DriveFile& drive, std::span<const Keyword> table) {
  std::vector<KeywordNotice> notices;
  // Nothing is removed from this list: an end line does not close a section, and its keywords
  // count as headed for the rest of the pass.
  std::vector<std::string_view> headed;  // the sections whose header has come
  long number = 0;
  for (const std::string& full : drive.lines()) {
    ++number;
    const std::string_view line = std::string_view(full).substr(0, std::min(full.size(), kLineWidth));
    // A header: any line that holds the section's keyword before its colon.
    if (const std::size_t c = line.find(':'); c != std::string_view::npos)
      for (const Keyword& k : table)
        if (k.kind == KeyKind::section && line.substr(0, c).find(k.key) != std::string_view::npos &&
            std::find(headed.begin(), headed.end(), k.part) == headed.end())
          headed.push_back(k.part);
    // Headers are collected before this test, so a header starting in column 1 still counts, while
    // a keyword line needs the leading blank.
    if (line.empty() || line[0] != ' ') continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      // The words are sought as substrings of columns 1-10: "   exit now" passes, but an "end"
      // starting in column 9 is cut off and the line is noted.
      const std::string_view first10 = line.substr(0, std::min<std::size_t>(line.size(), 10));
      if (!trim(line).empty() && first10.find("end") == std::string_view::npos &&
          first10.find("exit") == std::string_view::npos)
        notices.push_back({number, std::string(trim(line)), {}, {}, true});
      continue;
    }
    const std::string_view head = line.substr(0, colon);
    const std::string_view word = trim(head);
    if (word.empty() || word == "end" || word == "exit") continue;

    bool in_order = false, rest = false;
    std::string_view header;  // a section keyword before its section's header
    std::string_view taken;  // the longest keyword the head holds
    for (const Keyword& k : table) {
      if (k.kind == KeyKind::rest && head.find(k.key) != std::string_view::npos) rest = true;
      if (k.kind == KeyKind::section) {
        if (head.find(k.key) != std::string_view::npos) in_order = true;
        continue;
      }
      if (word == k.key && k.part != "general" && std::find(headed.begin(), headed.end(), k.part) == headed.end()) {
        // If the table has no section entry for this part, header stays empty and the word is in
        // order; with several, the last one is named.
        for (const Keyword& h : table)
          if (h.kind == KeyKind::section && h.part == k.part) header = h.key;
        in_order = header.empty();
      } else if (word == k.key) {
        in_order = true;
      }
      else if (head.find(k.key) != std::string_view::npos && k.key.size() > taken.size()) taken = k.key;
    }
    // Tested before the other outcomes, so the closing line itself gives no notice, while notices
    // from earlier lines are kept.
    if (rest) break;
    if (in_order) continue;
    // A missing header outranks a held keyword: taken may be set too, but the notice leaves it
    // out.
    if (!header.empty()) {
      notices.push_back({number, std::string(word), {}, std::string(header)});
      continue;
    }
    const bool one_piece = word.find_first_of(" \t") == std::string_view::npos;
    if (taken.empty() && !one_piece) continue;
    notices.push_back({number, std::string(word), std::string(taken), {}});
  }
  return notices;
}

std::vector<KeywordNotice> keywords_within(const DriveFile& drive, std::span<const Keyword> table) {
  std::vector<KeywordNotice> notices;
  for (const Keyword& held : table) {
    if (held.kind != KeyKind::value || held.part != "general") continue;
    bool inside = false;  // some other keyword holds this one
    for (const Keyword& k : table)
      inside = inside || (k.key != held.key && k.key.find(held.key) != std::string_view::npos);
    // A key that no other key contains cannot be reached through another keyword's line, so no
    // search is made for it.
    if (!inside) continue;
    DriveFile search = drive;
    search.rewind();
    std::string padded;
    if (!find_key_line(search, held.key, 1, padded)) continue;
    const std::size_t at = search.position() - 1;
    const std::string_view line = padded;
    const std::string_view word = trim(line.substr(0, line.find(':')));
    // The reader landed on the key's own line, so nothing is mixed up.
    if (word == held.key) continue;
    for (const Keyword& k : table) {
      // Only a word that is itself a keyword is noted here; one that matches no table entry falls
      // through without a notice, as check_keywords deals with it.
      if (k.key != word || k.kind == KeyKind::section) continue;
      if (k.kind != KeyKind::alias)
        notices.push_back({static_cast<long>(at) + 1, std::string(word), std::string(held.key), {}});
      break;
    }
  }
  // Notices arise in table order, so they are sorted by line; the order of two on the same line is
  // unspecified.
  std::sort(notices.begin(), notices.end(),
            [](const KeywordNotice& a, const KeywordNotice& b) { return a.line < b.line; });
  return notices;
}

void check_value_words(const DriveFile& drive, std::span<const Keyword> table) {
  for (const Keyword& k : table) {
    if (k.words.most <= 0 || k.part != "general" || k.kind == KeyKind::section) continue;
    DriveFile search = drive;
    std::string value;
    if (getcmd(search, k.key, value, 1) <= 0) continue;
    const std::string what = "keyword \"" + std::string(k.key) + "\": ";
    const long line = search.line_number();
    // The words of the value and the column each begins in.
    std::vector<int> columns;
    // Each step jumps to the blank after the word and then to the next non-blank. For "a.dat  b"
    // with the value in column 10, at is 0 and then 7, giving columns 10 and 17. The indexing
    // below relies on this split agreeing with count_arg.
    for (std::size_t at = value.find_first_not_of(' '); at != std::string::npos;
         at = value.find_first_not_of(' ', value.find(' ', at)))
      columns.push_back(search.value_column() + static_cast<int>(at));
    // A name, a number or a file name is written in printable ASCII: a
    // non-breaking space is no blank, and a byte-order mark is no part of a
    // name (values of text, a remark, are not looked at).
    if (const std::size_t at = unprintable_at(value); at != std::string::npos)
      input_error(drive.name(), line, visible(value),
                  what + unprintable_text(value, at, static_cast<std::size_t>(search.value_column()) - 1) +
                      " inside the value" + std::string(printable_rule));
    const int n = count_arg(value);
    // Runs before the counts are compared, so "a.dat # old" is reported for its "#" and not as a
    // value with too many words.
    for (int w = 1; w <= n; ++w) {
      const std::string word_w = word(value, w);
      if (word_w[0] != '#' && word_w[0] != '!') continue;
      input_error(drive.name(), line, visible(value),
                  what + "a word beginning with \"" + word_w.substr(0, 1) + "\" stands in column " +
                      std::to_string(columns[static_cast<std::size_t>(w - 1)]) + ": a value holds no comment");
    }
    // {1, 1} gives "1", {1, 3} gives "1 to 3" and at_least_words(2) gives "2 or more", its upper
    // bound being recognised by comparison with at_least_words(0).
    const std::string forms = k.words.least == k.words.most ? std::to_string(k.words.most)
                              : k.words.most == at_least_words(0).most
                                  ? std::to_string(k.words.least) + " or more"
                                  : std::to_string(k.words.least) + " to " + std::to_string(k.words.most);
    // columns is zero-based, so index most is the first surplus word: with most 1 and the value "a
    // b", columns[1] is where word 2 begins.
    if (n > k.words.most)
      input_error(drive.name(), line, visible(value),
                  what + form_words_text("the value", n, forms) + ": word " + std::to_string(k.words.most + 1) +
                      " begins in column " + std::to_string(columns[static_cast<std::size_t>(k.words.most)]));
    if (n < k.words.least)
      input_error(drive.name(), line, visible(value),
                  what + form_words_text("the value", n, forms) + missing_word_text(n, value, value));
  }
}

void warn_unknown_keywords(const DriveFile& drive, std::string_view file_name, const KeywordTable& table,
                           std::ostream& out) {
  for (const KeywordNotice& n : check_keywords(drive, table.keys)) {
    if (n.no_colon) {
      out << " warning: " << file_name << " line " << n.line << ": \"" << n.word
          << "\" begins with a blank and holds no colon: no keyword is read from it; the line is ignored\n";
      continue;
    }
    out << " warning: " << file_name << " line " << n.line << ": \"" << n.word << ":\" ";
    // The header case must come first: its notices also have an empty taken_for and would
    // otherwise be reported as matching no keyword.
    if (!n.header.empty())
      out << "is a keyword of a section, and no line holding \"" << n.header
          << "\" before its colon (the section's header) comes before it; the line is not read\n";
    else if (n.taken_for.empty()) out << "matches no keyword of " << table.program << "; the line is ignored\n";
    else out << "is not a keyword of " << table.program << "; it is read as \"" << n.taken_for << "\"\n";
  }
  for (const KeywordNotice& n : keywords_within(drive, table.keys)) {
    out << " warning: " << file_name << " line " << n.line << ": the keyword \"" << n.word
        << ":\" holds the keyword \"" << n.taken_for << "\" and is read as \"" << n.taken_for
        << ":\" as well\n";
  }
}

std::string keywords_markdown(std::span<const Keyword> table) {
  std::vector<std::string_view> parts;
  // Parts are listed by first appearance, so entries of one part may lie scattered in the table
  // and still end up under one heading.
  for (const Keyword& k : table) {
    bool seen = false;
    for (std::string_view p : parts) seen = seen || p == k.part;
    if (!seen) parts.push_back(k.part);
  }
  std::string md;
  for (std::string_view p : parts) {
    if (!md.empty()) md += '\n';
    if (parts.size() > 1) md += "### " + std::string(p) + "\n\n";
    md += "| keyword | value | effect and default |\n|---|---|---|\n";
    for (const Keyword& k : table) {
      if (k.part != p) continue;
      md += k.kind == KeyKind::section ? "| header holding `" : "| `";
      md.append(k.key);
      md += "` | ";
      md += cell(k.value);
      md += " | ";
      md += cell(k.effect);
      md += " |\n";
    }
  }
  return md;
}

}  // namespace klib
