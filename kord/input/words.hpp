#pragma once
// Word and number helpers shared by the list readers of kord.
#include <optional>
#include <string>
#include <string_view>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace kord {

inline constexpr std::size_t list_line_width = 128;  // list lines are read this wide

// The n-th blank-separated word of s (empty when there is none).
std::string word_of(std::string_view s, int n);

using klib::input_error;
using klib::table_full;

// The n-th word of line read as a number in free format; nullopt when the line
// has no such word. A word that is not a number stops the run (input_error).
std::optional<double> real_word(const klib::RecordReader& rr, std::string_view line, int n);
std::optional<int> int_word(const klib::RecordReader& rr, std::string_view line, int n);

// A count read in free format from the next record or records of rr; a
// failed read stops the run (input_error).
int read_count(klib::RecordReader& rr);

// Next line of rr cut to the list width; false at the end of the file.
bool next_list_line(klib::RecordReader& rr, std::string& line);


// Site number of a site word among the n listed sites (the first name that
// begins with the word), 0 when none.
int find_site(int n, const std::string* names, std::string_view word);

}  // namespace kord
