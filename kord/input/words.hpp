#pragma once
// Word and number helpers shared by the list readers of kord.
#include <optional>
#include <string>
#include <string_view>

#include "lib/record.hpp"

namespace kord {

inline constexpr std::size_t list_line_width = 128;  // list lines are read this wide

// The n-th blank-separated word of s (empty when there is none).
std::string word_of(std::string_view s, int n);

// Stops the run with the reader's file name, line number and the text that
// could not be read.
[[noreturn]] void input_error(const klib::RecordReader& rr, std::string_view field,
                              std::string_view reason);
// Stops with the message of a failed read of rr.
[[noreturn]] void input_error(const klib::RecordReader& rr, const klib::ReadResult& r);

// The n-th word of line read as a number in free format; nullopt when the line
// has no such word. A word that is not a number stops the run (input_error).
std::optional<double> real_word(const klib::RecordReader& rr, std::string_view line, int n);
std::optional<int> int_word(const klib::RecordReader& rr, std::string_view line, int n);

// A count read in free format from the next record or records of rr; a
// failed read stops the run (input_error).
int read_count(klib::RecordReader& rr);

// Next line of rr cut to the list width; false at the end of the file.
bool next_list_line(klib::RecordReader& rr, std::string& line);

// Stops the run because table `table` is full at `capacity` entries.
[[noreturn]] void table_full(std::string_view table, int capacity, std::string_view what);

// Site number of a site word among the n listed sites (the first name that
// begins with the word), 0 when none.
int find_site(int n, const std::string* names, std::string_view word);

}  // namespace kord
