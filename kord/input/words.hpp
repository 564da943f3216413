#pragma once
// Word and number helpers shared by the list readers of kord.
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

using klib::list_line_width;  // list lines are read this wide

// The n-th blank-separated word of s (empty when there is none).
std::string word_of(std::string_view s, int n);

using klib::input_error;
using klib::table_full;

// Numbers, counts and list lines of the list readers (lib/listwords).
using klib::int_word;
using klib::next_list_line;
using klib::read_count;
using klib::real_word;

// Site number of a site word among the n listed sites (the first name that
// begins with the word), 0 when none.
int find_site(int n, const std::string* names, std::string_view word);

// A line of a list that the reader passes over by its layout (a blank site
// line that uses up one of an event's lines) and the run goes on: a warning
// line names the file and the line on each stream of `notes` (the report;
// null entries are passed over):
//   " warning reading <file> at line <n>: <reason>"
void list_note(std::span<std::ostream* const> notes, const klib::RecordReader& rr, std::string_view reason);

}  // namespace kord
