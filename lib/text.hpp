#pragma once
// Text, word and command-line routines on blank-padded text.
//
// Texts are std::string values. A text's length for these routines is its
// nblen: the position of its last character that is neither a blank nor a NUL.
// Only the blank separates words; a tab belongs to a word. Output texts
// (arg, name) receive just their characters: callers that need a fixed width
// pad with pad().
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klib {

int nblen(std::string_view str);
// Blanks columns 1..nblen(str) (NULs in that range too).
void blank(std::string& str);
int count_arg(std::string_view str);
// The n-th word of str into arg; returns its length. For an empty str, returns 0
// and leaves arg untouched; otherwise arg is cleared first.
int lift_arg(std::string_view str, std::string& arg, int n);
// The n-th word of str; empty when there is none.
std::string word(std::string_view str, int n);
// All the words of str, in order.
std::vector<std::string> words_of(std::string_view str);
// As lift_arg; iend is the column of the blank that ends the word, 0 when the
// word reaches the end of the text or there is none.
int lift_arg1(std::string_view str, std::string& arg, int n, int& iend);
// Left-justifies str in place; returns the length of the moved text.
int strjst(std::string& str);
// First i (1..n) whose entry has the same first len characters as name; 0 when
// none. Entries shorter than len count as blank-padded.
int match_name(int n, int len, std::span<const std::string> list, std::string_view name);
// Site code out of a file path (the len characters after the last "/" before
// the last "."); ifound 1 when found, else 0 and name untouched.
void fnd_sitnam(int n, int len, std::string_view path, std::string& name, int& ifound);
// One number out of a text, read in free format: mode 1 into ival, mode 2 into
// dval. ierr: -100 for an empty text (values untouched), 0 on success (and for
// any other mode), and 1 for a text that does not read as a number of the
// requested kind (values untouched).
void sread(std::string_view str, int& ival, double& dval, int mode, int& ierr);
// A rule of n copies of ch; mode 2 or 4 write a "(3x)" record before it, mode 3
// or more one after it.
void pline(std::ostream& os, int n, char ch, int mode);
// The text of the last system error (errno) in free format.
void ferror(std::ostream& os);
// The i-th command-line argument (0: the program name) into arg; returns its
// nblen. An argument beyond the last gives an empty arg and 0.
int iclarg(std::span<char* const> argv, int i, std::string& arg);
// iclarg for a program that takes at most `max` characters of an argument: a
// longer one is refused, not cut. The stop reads " <program>: argument <i> has
// <n> characters, at most <max> are taken: '<arg>'", or, when `what` names the
// argument, " <program>: the <what> (argument <i>) has ...".
int iclarg_limited(std::span<char* const> argv, int i, std::string& arg, std::size_t max,
                   std::string_view program, std::string_view what = {});

// A numeric option of the command line: argument i (its first 8 characters)
// read as an integer in free format. `dflt` when the argument is missing, is no
// integer or lies outside lo..hi.
int option_argument(std::span<char* const> argv, int i, int lo, int hi, int dflt);

// str padded with blanks (or cut) to exactly width characters.
std::string pad(std::string_view str, std::size_t width);
// str without its trailing blanks and NULs.
std::string_view trim_right(std::string_view str);
// str for a message: control characters (a NUL, a tab ...) shown as "^@",
// "^I" ..., so that a line quoted in a message shows what the file holds.
std::string visible(std::string_view str);

// Names, numbers, keyword values and file names are written in printable
// ASCII: a byte outside it (a non-breaking space pasted for a blank, a
// byte-order mark inside a line, a letter with an accent) in such a word
// would make another name that matches nothing, or join two words. A tab
// is not counted here: it has rules of its own (docs/formats/line-rules.md).
// The position of the first byte outside printable ASCII other than a tab,
// npos when there is none.
std::size_t unprintable_at(std::string_view str);
// "a byte outside printable ASCII (0xC2) stands in column <c>" for the byte at
// position `at` of `line` (column at + 1 + `base`).
std::string unprintable_text(std::string_view line, std::size_t at, std::size_t base = 0);
// The common end of such a stop's reason: ": a name, a number or a file name
// is written in printable ASCII (a non-breaking space is no blank)".
inline constexpr std::string_view printable_rule =
    ": a name, a number or a file name is written in printable ASCII (a non-breaking space is no blank)";

// The UTF-8 byte-order mark (EF BB BF) that some editors put before the first
// line of a text file. It is no part of the text: the first line of every
// text input is passed through drop_bom, which removes a leading mark and
// tells whether there was one.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
bool drop_bom(std::string& first_line);

}  // namespace klib
