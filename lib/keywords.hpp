#pragma once
// The keyword table of a drive-file program: every keyword the program looks
// up, with what its value holds and what it does. The same table serves the
// check of a drive file for misspelt keywords and the keyword lists of docs/.
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/drive.hpp"

namespace klib {

enum class KeyKind {
  value,    // a keyword line: " key: value"
  section,  // a section header: any line that holds the word before its colon
  rest,     // a keyword line after which the file holds no more keywords
  alias,    // a keyword line read through the keyword it holds ("apriori": "priori")
};

// The words a keyword's value holds, separated by blanks: least to most of
// them (a file name: one). A value of text (a remark, a list of flags in
// columns) has no such form: most 0, and its words are not checked.
struct ValueWords {
  int least = 0;
  int most = 0;
};
inline constexpr ValueWords one_word{1, 1};
constexpr ValueWords value_words(int least, int most) { return {least, most}; }
// A form of `least` words or more (where more words are read as the page says).
constexpr ValueWords at_least_words(int least) { return {least, 1 << 30}; }

struct Keyword {
  std::string_view key;
  std::string_view value;   // what the value holds ("file name", "y or n" ...)
  std::string_view effect;  // what it does, and the default when absent
  std::string_view part = "general";  // where it stands: "general", a section name
  KeyKind kind = KeyKind::value;
  ValueWords words{};       // the form of the value (check_value_words)

  constexpr Keyword(std::string_view key, std::string_view value, std::string_view effect,
                    std::string_view part = "general", KeyKind kind = KeyKind::value)
      : key(key), value(value), effect(effect), part(part), kind(kind) {}
  // A keyword of the general part whose value holds `words`.
  constexpr Keyword(std::string_view key, std::string_view value, std::string_view effect, ValueWords words,
                    KeyKind kind = KeyKind::value)
      : key(key), value(value), effect(effect), kind(kind), words(words) {}
};

struct KeywordTable {
  std::string_view program;
  std::span<const Keyword> keys;
};

// What the keyword check found on one line of a drive file.
struct KeywordNotice {
  long line = 0;          // line number, from 1
  std::string word;       // the text before the colon, without outer blanks
  std::string taken_for;  // the keyword the line is read as; empty: none
  // A keyword of a section (`word`) on a line that no header of its
  // section comes before: the header's keyword; the line is not read.
  std::string header;
  // A line that begins with a blank and holds no colon (nor "end" or "exit"
  // in columns 1-10): no keyword is read from it, as from a comment, though
  // it is written as a keyword line (its colon left out, or a comment's
  // first character moved). `word` is the line without its outer blanks.
  bool no_colon = false;
};

// The keyword lines of a drive file that are not written with a keyword of
// the table. A keyword line has a blank in column 1 and a colon; the text
// before the colon is its word. A word that is a keyword, or a line that
// holds a section header of the table, is in order; the check ends at the
// line of a keyword of kind rest. A word of one piece that
// is no keyword is noted, and so is any word that merely holds a keyword
// (the reader finds a keyword anywhere before the colon: " deconstraint:" is
// read as "decons"), with the keyword it is taken for. Text of several words
// that holds no keyword is a remark and passes. Lines that end the general
// part or a section (" end", " exit") pass. A keyword of a section
// (apr_value of an apriori section) on a line that no header of its section
// comes before (its header line lost) is noted with the header's keyword:
// the section's lines are read after its header only.
std::vector<KeywordNotice> check_keywords(const DriveFile& drive, std::span<const Keyword> table);

// The keyword lines, written with a keyword of the table, that the reader
// takes for another keyword of the general part which the line's keyword
// holds: " strain_list:" read for "in_list" above the " in_list:" line (or
// without one), " apr_frame:" read for "frame" in a file with no end line.
// Each notice has the line, the line's keyword as `word` and the other one as
// `taken_for`. An alias, read through the keyword it holds by design, is in
// order.
std::vector<KeywordNotice> keywords_within(const DriveFile& drive, std::span<const Keyword> table);

// The values of the keyword lines that the reader gives for the keywords of
// the general part with a form of words (Keyword::words): a word of a value
// that begins with "#" or "!" (a drive file's comments are its comment
// lines: such a word would be read as a name, or the value's words after it
// taken for the ones before), a value with a word more than its form (a
// file name and a word after it, read as one name or the word left unread)
// and a value with fewer words than its form reads stop the run naming the
// drive file, the line, the keyword and the column of the word; so does a
// byte outside printable ASCII in such a value (a non-breaking space pasted
// for a blank, kept in a file name: "keyword "<key>": a byte outside
// printable ASCII (0xC2) stands in column <c> inside the value: a name, a
// number or a file name is written in printable ASCII ..."):
//   " error reading <file> at line <n>: keyword "<key>": a word beginning
//     with "#" stands in column <c>: a value holds no comment: '<value>'"
//   "... keyword "<key>": the value holds <k> words where its form holds
//     <m>: word <m+1> begins in column <c>: '<value>'"
//   "... keyword "<key>": the value holds <k> word where its form holds
//     <m>: word <k+1>, a value it reads, is missing: '<value>'"
// An empty value is an absent keyword, and passes. Each program calls it
// once, before it reads its keywords.
void check_value_words(const DriveFile& drive, std::span<const Keyword> table);

// Writes one warning per notice of check_keywords and of keywords_within,
// naming the file, the line and the keywords; the run goes on.
void warn_unknown_keywords(const DriveFile& drive, std::string_view file_name, const KeywordTable& table,
                           std::ostream& out);

// The table as Markdown: one table per part, in the order of the keywords.
std::string keywords_markdown(std::span<const Keyword> table);

}  // namespace klib
