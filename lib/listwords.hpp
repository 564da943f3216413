#pragma once
// Word and number helpers of the side-list readers (abandoned sites, renames,
// jump and offset files, constraint lists): a line's words read as numbers,
// counts, list lines read whole, the variance-threshold words of an
// abandoned site list and the count of a correction file.
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/record.hpp"

namespace klib {

// The n-th word of line read as a number in free format; nullopt when the line
// has no such word. A word that is not a number stops the run (input_error,
// naming the reader's file and line), and so does a tab among words 1 to n
// (among all the line's words where it holds fewer): it joins two words
// (words_without_tab); so does a byte outside printable ASCII there
// (words_printable), and a comma inside the word (not its last character:
// "2004,05" would read 2004), named by its column (comma_in_word_text).
std::optional<double> real_word(const RecordReader& rr, std::string_view line, int n);
std::optional<int> int_word(const RecordReader& rr, std::string_view line, int n);

// A count read in free format from the next record or records of rr; a failed
// read (the end of the file included) and a negative count stop the run
// (input_error).
int read_count(RecordReader& rr);

// A count within a list (the site lines of an event, the sites of a
// plate or a group) that the file ended before: after `got` of them the
// run stops naming the file and its last line read:
//   " error reading <file> at line <n>: the file ends after <got> of the
//     <count> <what> its count announces"
// Nothing happens when got is not below count. A count on the list's first
// line is count_not_met's (lib/record.hpp).
void list_complete(const RecordReader& rr, int got, int count, std::string_view what);

// The lines after a counted list's entries. A count says how many lines
// (entries, sites, blocks) the reader takes; a line after them is not read:
// an entry added at the end without raising the count, or the last entry
// pushed out by a line doubled or a blank line put in among the entries.
// Once the counted entries are read, lines_after_count reads rr to the end
// of the file and names every line after them that holds words on each
// stream of `notes` (null entries are passed over), one warning line each:
//   " warning reading <file> at line <n>: a line after the <count> <what>
//     its count announces is not read: '<line>'"
// Blank lines (a file's trailing blank lines) and comment lines (a first
// word that begins with "#" or "!": an entry put out of the list on
// purpose) are no entries and pass without a word. Returns the number of
// lines named. Where the reader reads on into another section (the count
// of the next block), a line there is that section's head: such a reader
// stops on a head that does not read as one with after_count_text.
// `comments` are the characters that begin a comment line's first word
// (a list whose comments begin with "*" adds it).
int lines_after_count(RecordReader& rr, long long count, std::string_view what,
                      std::span<std::ostream* const> notes, std::string_view comments = "#!");
// The same for lines kept from a file: lines[from..] are the lines after
// the entries, lines[0] being line 1 of `file`.
int lines_after_count(std::string_view file, std::span<const std::string> lines, std::size_t from,
                      long long count, std::string_view what, std::span<std::ostream* const> notes);
// The reason of both: "a line after the <count> <what> its count announces"
// (the warning adds " is not read"; a stop, what the line was taken for).
std::string after_count_text(long long count, std::string_view what);
// The streams of a warning written on the screen as well as where a
// reader's notes go (the report, a warning file): `notes` and, where any of
// them is given, standard output. A list read again at a later pass,
// without notes, names nothing again.
std::vector<std::ostream*> with_screen(std::span<std::ostream* const> notes);

// The names of a site list, to name a site listed twice: the second line
// adds nothing (or, where a reader keeps both, makes one site of two
// entries), and a name typed twice is most often another site's name
// mistyped. seen() notes a name and its line; for a name noted before it
// writes on each stream of `notes` (null entries are passed over):
//   " warning reading <file> at line <n>: the site is listed twice, first
//     at line <m>: '<name>'"
// and returns false. Names are compared as given (trailing blanks aside).
class ListedNames {
 public:
  bool seen(std::string_view file, long line, std::string_view name, std::span<std::ostream* const> notes);
  // The line a name was first noted at (0: not noted).
  long first_line(std::string_view name) const;
  // The text of the warning's reason.
  static std::string twice_text(long first);

 private:
  std::map<std::string, long, std::less<>> names_;  // each name's first line
};

// Where a reader reads on into the next section, the head of that section
// (its count, read as the first word of `line`) stands where a line after
// the previous list's entries would: a line that does not read as a count
// there is most likely such a line (a doubled entry, an entry added without
// raising the count, the last entry pushed down by a blank line), and the
// run stops naming it:
//   " error reading <file> at line <n>: a line after the <count> <what> its
//     count announces is read as <next>, and it is none: '<line>'"
// Returns the count of a line that reads as one (a negative count stops as
// read_count's).
int section_count(const RecordReader& rr, std::string_view line, long long count, std::string_view what,
                  std::string_view next);
// True when a line after a list's entries is one that lines_after_count
// names: it holds words, and its first word begins with neither "#" nor "!".
bool entry_like(std::string_view line, std::string_view comments = "#!");

// Next line of a list read by words, whole (however long: a line of 60
// site names is read to its last name); false at the end of the file.
bool next_list_line(RecordReader& rr, std::string& line);

// The variance-threshold words of an abandoned site list: a line whose first
// word begins "ALL-<-". Words "ALL-<-XC", "ALL-<-YC", "ALL-<-ZC", "ALL-<-EA",
// "ALL-<-NO", "ALL-<-UP" (first 8 characters) set thresholds(1..6) to the
// square of the sigma in word 2; another "ALL-<-" word sets nothing. Returns
// whether the line was such a line. A sigma that is not a number (a comment
// word where it stands among them), and one of the six words without a
// sigma, stop the run naming rr's file and line.
bool variance_threshold(const RecordReader& rr, std::string_view line, std::span<double> thresholds);

// The number of entries of a jump or offset correction file: among its first
// 20 records, records beginning with "*" and records without words are passed
// over; the first other record holds the count in free format, and a count
// below 1 makes the search go on with the next record. Returns the count, 0
// when none is found (the end of the file or 20 records). A count record that
// does not read stops the run with the file and the line.
int correction_count(RecordReader& rr);

// A line read as words whose form fixes how many words it holds (a stacov
// parameter line, a mapping row, the six values of an epoch). A number
// split by a blank (written a column off) makes two words of one, and every
// word after it would be read in the place of the one before: such a line
// must not be read. form_words returns the line's word count (count_arg) up
// to its comment and stops the run when the line holds more words than its
// form:
//   " error reading <file> at line <n>: <what> holds <k> words where its
//     form holds <m>: '<line>'"
// (one line; <m> lists the counts, "12 or 14"). `forms` are the word counts
// the form allows, smallest first: a form with optional trailing words
// allows several (a mapping row holds 12 words, 14 with its span). A line
// with more words than the smallest that is none of them stops. A line with
// fewer words than `least` (the words the caller reads values from) stops
// alike, naming the first missing word:
//   "... holds <k> words where its form holds <m>: word <k+1>, a value it
//    reads, is missing[ (a comment begins before it)]"
// a shorter line is the caller's to judge.
// A tab after the line's last word, with nothing after it, passes (word and
// count_arg, lib/text.hpp, take it for blanks).
// After the line's first word, a word that begins with "#" or "!" begins a
// comment (after the form's words, or after the words a shorter line holds
// of them: "ABCD_GPS EFGH_GPS # moved"): it and what follows are not
// counted, and the caller reads no word of it (words_before_comment).
// Words are separated by blanks only: a tab among the words, before the
// comment, would join the words beside it (a name glued to a value, a
// value lost), and stops the run naming the tab's column (words_without_tab);
// so does a byte outside printable ASCII (words_printable). A comma inside
// a number word separates two values (comma_values): where the line's words
// fit its form but its values so counted do not, the run stops naming the
// comma's column:
//   "... <what> holds <k> values where its form holds <m>: a comma stands in
//    column <c> inside a number word: ..."
int form_words(std::string_view line, std::initializer_list<int> forms, std::string_view what,
               std::string_view file, long line_no, int least = 0);
// The texts of such a stop: "<what> holds <n> words where its form holds
// <forms>", and for a line that lacks a value ": word <n+1>, a value it
// reads, is missing", with " (a comment begins before it)" where `words`
// (the line's part before a comment) is shorter than the line.
std::string form_words_text(std::string_view what, int n, std::string_view forms);
std::string missing_word_text(int n, std::string_view words, std::string_view line);
int form_words(const RecordReader& rr, std::string_view line, std::initializer_list<int> forms,
               std::string_view what, int least = 0);

// The words of a line that a list's count announces (a site line of an
// event, an abandoned site, a line of sites): form_words without a fixed
// form, so that a tab among the words stops the run naming its column, and
// the words after a comment word are not counted. A line whose first word
// begins with "#" or "!" is a comment where the count announces an entry:
// the list holds fewer entries than its count, and the run stops:
//   " error reading <file> at line <n>: <what> expected, the line is a
//     comment: the list holds fewer entries than its count: '<line>'"
// A line without words is the caller's to judge; a line with words but
// fewer than `least` (the words the caller reads) stops as form_words'.
int entry_words(const RecordReader& rr, std::string_view line, std::string_view what, int least = 0);
// entry_words for a line where the count announces an entry: a line
// without words there stops too (a line deleted, or a blank line put in,
// that would push the last entry out of the list):
//   " error reading <file> at line <n>: <what> expected, the line is blank:
//     the list holds fewer entries than its count"
int announced_words(const RecordReader& rr, std::string_view line, std::string_view what, int least = 0);
int announced_words(std::string_view file, long line_no, std::string_view line, std::string_view what,
                    int least = 0);
// The same for a line kept from a file: `file` and `line_no` name it.
int entry_words(std::string_view file, long line_no, std::string_view line, std::string_view what, int least = 0);

// A site line of a list read as (A8): the name stands in columns 1-8, and
// text may follow it. A name that is none would match no site, and the
// site would drop or go missing without a word: a line without a name in
// columns 1-8 (a blank line, a name left out), a name that holds a blank or
// a tab (a comment word before it, the name one column late: "#x ALGO_",
// " ALGO_GP", a tab in column 1), a name that holds a byte outside printable
// ASCII (unprintable_at: "a byte outside printable ASCII (0xC2) stands in
// column <c> inside the site name of columns 1-8: ..."), or a line whose name begins with "#" or
// "!" (a comment where the count announces a site) stops the run naming the
// file and the line:
//   " error reading <file> at line <n>: <what> holds no name in columns 1-8<of>: '<line>'"
//   "... the site name of columns 1-8 holds a blank in column <c>: a name is
//    one word that begins in column 1<of>: '<name>'"
//   "... <what> expected, the line is a comment: the list holds fewer
//    entries than its count<of>: '<line>'"
// With `ends_at_8` (lists whose name is a word of its own) a name that goes
// on in column 9 (a word longer than a name, a value glued onto it) stops
// too. `of` says which of the list's entries the line is (" (site line 2 of
// the 4 site names the count announces)"), or is empty. Returns the name of
// columns 1-8, blank-padded to 8 characters.
std::string column_site_name(const RecordReader& rr, std::string_view line, std::string_view what,
                             std::string_view of = {}, bool ends_at_8 = false);

// A name word of a list that names nothing the run holds: besides the
// reader's screen line, a warning line goes to each stream of `notes` (the
// report, a warning file; null entries are passed over):
//   " warning reading <file> at line <n>: <what>: '<word>'"
void name_not_found(std::span<std::ostream* const> notes, const RecordReader& rr, std::string_view word,
                    std::string_view what);
// The same for line `line` (from 1) of `file`, for a reader that holds its
// lines itself.
void name_not_found(std::span<std::ostream* const> notes, std::string_view file, long line, std::string_view word,
                    std::string_view what);
// The same warning line on one stream.
void name_not_found(std::ostream& note, std::string_view file, long line, std::string_view word,
                    std::string_view what);

// A line read as words that does not read and that the reader passes over,
// the run going on. Where it is a data line gone bad, a warning line on
// standard output names it: a line that holds more words than its form (a
// number split by a blank), or whose word where the first number stands
// begins as a number does, with a digit, a sign or a point (two numbers run
// together, a line cut short):
//   " warning reading <file> at line <n>: <what> [holds <k> words where its
//     form holds <m> and ]does not read: <why>[: '<field>']; the line is passed over"
// (one line). Headings and comments (no more words than the form, text
// where the first number stands, as in a line of column titles) pass
// without a word.
struct WordLine {
  std::string_view what;          // "a sta_info line"
  int words = 0;                  // the words the line holds
  int form = 0;                   // the words of its form
  std::string_view first_number;  // the word where the first number stands
  int long_form = 0;              // a longer form the line may take (0: none)
};
// The read gave `r`, `got` of the `want` values the line must hold.
void unread_word_line(const RecordReader& rr, const WordLine& w, const ReadResult& r, std::size_t got,
                      std::size_t want);
// True when c may begin a number: a digit, a sign or a point.
bool begins_number(char c);
// A line the reader passes over, the run going on, named on standard output:
//   " warning reading <file> at line <n>: <reason>[: '<field>']; the line is passed over"
void passed_over(const RecordReader& rr, std::string_view field, std::string_view reason);

// The part of a line read as words before its comment: the first word after
// the line's first that begins with "#" or "!" begins it.
std::string_view words_before_comment(std::string_view line);

// Stops the run where `words` (a line's words, up to its comment) hold a
// tab: " error reading <file> at line <n>: a tab stands in column <c> among
// the words of <what>: words are separated by blanks, and a tab joins the
// words beside it: '<words about it>'".
void words_without_tab(std::string_view words, std::string_view what, std::string_view file, long line_no);

// Stops the run where `words` (a line's words, up to its comment) hold a
// byte outside printable ASCII (unprintable_at, lib/text.hpp: a non-breaking
// space pasted for a blank joins two words, a name holding one matches
// nothing): " error reading <file> at line <n>: a byte outside printable
// ASCII (0xC2) stands in column <c> among the words of <what>: a name, a
// number or a file name is written in printable ASCII (a non-breaking space
// is no blank): '<word>'". Free text (a comment, a full name) is not read
// through it.
void words_printable(std::string_view words, std::string_view what, std::string_view file, long line_no);

// The values a comma inside a number word (a word that begins as a number
// does, "0,2") adds to a line's blank-separated words: values are separated
// by blanks or commas. `first` receives the position of the first such
// comma. form_words counts them in a line's form.
int comma_values(std::string_view words, std::size_t* first = nullptr);
// "a comma stands in column <at + 1> inside a number word: a comma
// separates two values, and the decimal mark is a point"
std::string comma_in_word_text(std::size_t at);

// After the values of a free-format record (RecordReader::read_free with
// its `rest`, the rest of the line the record ends on): a value there is
// one more than the record's form holds (a number split by a blank, "0 .5"
// read as 0), and the run stops naming the file, the line and the form:
//   " error reading <file> at line <n>: <what> holds more than the <m>
//     values of its form: '<rest>'"
// A value that begins with "#" or "!" begins a comment, which is not read.
void no_value_more(const RecordReader& rr, std::string_view rest, int form, std::string_view what);

}  // namespace klib
