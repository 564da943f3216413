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

// Cuts a list line to its words before its comment (lib's
// words_before_comment): the words a reader takes by their place are then
// never words of the comment. A line of `form` words whose trailing words
// may be left out (each with its default) holds a comment only after all
// of them: a comment that begins before the form's last word hides values
// (a comment word put before a value), and the run stops naming the file,
// the line and the first word missing ("<what> holds <k> words where its
// form holds <form>: word <k+1>, a value it reads, is missing (a comment
// begins before it)").
void drop_comment(const klib::RecordReader& rr, std::string& line, int form, std::string_view what);

// A word that a list reads by its first letter (a component "u" or "up", a
// decay type "log"): a digit, a sign or a point after that letter is a
// number glued to the word (a word one column off), which would be read in
// the place of neither; the run stops naming the file and the line:
//   " error reading <file> at line <n>: <what> is read by its first letter,
//     and a number is glued to it: '<word>'"
void letter_word(const klib::RecordReader& rr, std::string_view word, std::string_view what);

// A line of a list that the reader passes over by its layout (a blank site
// line that uses up one of an event's lines) and the run goes on: a warning
// line names the file and the line on each stream of `notes` (the report;
// null entries are passed over):
//   " warning reading <file> at line <n>: <reason>"
void list_note(std::span<std::ostream* const> notes, const klib::RecordReader& rr, std::string_view reason);

// Values of a line that come by groups: the east, north and up of an event
// site line's sigmas and of its jumps, the three position and three
// velocity sigmas of an apr_value line, an assignment's value and its
// sigma. Such a line may leave its last values out (each takes its
// default), but a line that gives part of a group has most likely lost a
// value in its middle: every value after it has moved a place (a sigma read
// as a jump, the up jump's default taken for the last), and the line still
// reads. Where `given` is not a whole number of groups of `group` values, a
// warning line names the file and the line on each stream of `notes` (null
// entries are passed over), and the run goes on with the values as read:
//   " warning reading <file> at line <n>: <what> gives <given> values, and
//     they come by <group> (<groups>): a value left out among them moves
//     every value after it a place; <left>: '<field>'"
// `left` says what the values the line leaves out take. Returns whether the
// line was named.
bool values_by_groups(std::span<std::ostream* const> notes, std::string_view file, long line_no,
                      std::string_view field, int given, int group, std::string_view what, std::string_view groups,
                      std::string_view left);

}  // namespace kord
