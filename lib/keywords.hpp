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

struct Keyword {
  std::string_view key;
  std::string_view value;   // what the value holds ("file name", "y or n" ...)
  std::string_view effect;  // what it does, and the default when absent
  std::string_view part = "general";  // where it stands: "general", a section name
  KeyKind kind = KeyKind::value;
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
// part or a section (" end", " exit") pass.
std::vector<KeywordNotice> check_keywords(const DriveFile& drive, std::span<const Keyword> table);

// The keyword lines, written with a keyword of the table, that the reader
// takes for another keyword of the general part which the line's keyword
// holds: " strain_list:" read for "in_list" above the " in_list:" line (or
// without one), " apr_frame:" read for "frame" in a file with no end line.
// Each notice has the line, the line's keyword as `word` and the other one as
// `taken_for`. An alias, read through the keyword it holds by design, is in
// order.
std::vector<KeywordNotice> keywords_within(const DriveFile& drive, std::span<const Keyword> table);

// Writes one warning per notice of check_keywords and of keywords_within,
// naming the file, the line and the keywords; the run goes on.
void warn_unknown_keywords(const DriveFile& drive, std::string_view file_name, const KeywordTable& table,
                           std::ostream& out);

// The table as Markdown: one table per part, in the order of the keywords.
std::string keywords_markdown(std::span<const Keyword> table);

}  // namespace klib
