/*
 * Measures a text by its last character that is neither blank nor NUL, and splits it into words at
 * blanks alone. One scan serves both the counting and the lifting of words; justification, number
 * reading and argument lengths rest on the same measure. Word numbers and columns count from 1, so
 * 0 can mean none, while unprintable_at gives a position from 0.
 */
#include "lib/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "lib/index.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

namespace {

bool is_filler(char c) { return c == ' ' || c == '\0'; }

// The word scan shared by count_arg, lift_arg and lift_arg1: walks columns 1 to
// nblen(str), counting a word wherever a non-blank follows a blank (column 0
// counts as a blank). With n > 0 the characters of the n-th word go to arg and
// the column of the blank that ends it to iend. Returns the word count reached.
// Words are separated by blanks only; tabs at the end of the text count as
// blanks.
int scan_words(std::string_view str, int n, std::string* arg, int* iend) {
  // Tabs after the last word, with nothing after them, end the line as
  // blanks do.
  int len = nblen(str);
  while (len > 0 && (klib::at1(str, len) == '\t' || is_filler(klib::at1(str, len)))) --len;
  int count = 0;
  char prev = ' ';
  for (int col = 1; col <= len; ++col) {
    const char c = klib::at1(str, col);
    if (prev == ' ' && c != ' ') ++count;
    if (n > 0 && count == n) {
      // The blank behind word n ends the scan, so the count returned is then n, not the total; n =
      // 0 counts the whole text. For "ab cd" and n = 1, iend becomes 3.
      if (c == ' ') {
        if (iend) *iend = col;
        break;
      }
      if (arg) arg->push_back(c);
    }
    prev = c;
  }
  return count;
}

}  // namespace

int nblen(std::string_view str) {
  std::size_t n = str.size();
  while (n > 0 && is_filler(klib::at1(str, n))) --n;
  return static_cast<int>(n);
}

void blank(std::string& str) {
  const int n = nblen(str);
  std::fill(str.begin(), str.begin() + n, ' ');
}

int count_arg(std::string_view str) { return scan_words(str, 0, nullptr, nullptr); }

// A result of 0 has two meanings: a blank text, where arg keeps its old value, or no n-th word,
// where arg is emptied.
int lift_arg(std::string_view str, std::string& arg, int n) {
  if (nblen(str) == 0) return 0;
  arg.clear();
  scan_words(str, n, &arg, nullptr);
  return static_cast<int>(arg.size());
}

std::string word(std::string_view str, int n) {
  std::string w;
  lift_arg(str, w, n);
  return w;
}

std::vector<std::string> words_of(std::string_view str) {
  std::vector<std::string> w;
  const int n = count_arg(str);
  for (int i = 1; i <= n; ++i) w.push_back(word(str, i));
  return w;
}

int lift_arg1(std::string_view str, std::string& arg, int n, int& iend) {
  if (nblen(str) == 0) return 0;
  arg.clear();
  iend = 0;
  scan_words(str, n, &arg, &iend);
  return static_cast<int>(arg.size());
}

// The size of str stays the same: "  ab" becomes "ab  " and gives 2. The search for the first
// non-blank needs no bound, since a len above 0 proves there is one.
int strjst(std::string& str) {
  const int len = nblen(str);
  if (len == 0) return 0;
  int first = 0;
  while (str[first] == ' ') ++first;
  if (first == 0) return len;
  const int moved = len - first;
  std::copy(str.begin() + first, str.begin() + len, str.begin());
  std::fill(str.begin() + moved, str.begin() + len, ' ');
  return moved;
}

int match_name(int n, int len, std::span<const std::string> list, std::string_view name) {
  const int count = std::min<long long>(n, static_cast<long long>(list.size()));
  // With len 0 or less no character is compared, so the first entry counts as a match.
  const std::size_t w = len > 0 ? static_cast<std::size_t>(len) : 0;
  const std::string key = pad(name, w);
  for (int i = 0; i < count; ++i) {
    const std::string& entry = list[i];
    bool same = true;
    for (std::size_t k = 0; k < w && same; ++k) same = (k < entry.size() ? entry[k] : ' ') == key[k];
    if (same) return i + 1;
  }
  return 0;
}

// With n = 14 and len = 4, "d/abcd0010.20o" has its last dot at index 10 and the slash before it
// at 1, so name becomes "abcd".
void fnd_sitnam(int n, int len, std::string_view path, std::string& name, int& ifound) {
  ifound = 0;
  const std::string_view head = path.substr(0, static_cast<std::size_t>(std::clamp<long long>(n, 0, path.size())));
  const std::size_t dot = head.rfind('.');
  if (dot == std::string_view::npos || len < 0 || dot < static_cast<std::size_t>(len)) return;
  const std::size_t slash = head.substr(0, dot).rfind('/');
  const std::size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  // The code may run past the dot (and, for a very short tail, past the end of
  // the text, which then reads as blanks).
  name = pad(path.substr(std::min(from, path.size())), static_cast<std::size_t>(len));
  ifound = 1;
}

void sread(std::string_view str, int& ival, double& dval, int mode, int& ierr) {
  ierr = -100;
  const int len = nblen(str);
  if (len == 0) return;
  const std::string_view text = str.substr(0, len);
  if (mode == 1) {
    int v = ival;
    if (!read_free(text, {In(v)})) {
      ierr = 1;
      return;
    }
    ival = v;
  } else if (mode == 2) {
    double v = dval;
    if (!read_free(text, {In(v)})) {
      ierr = 1;
      return;
    }
    dval = v;
  }
  ierr = 0;
}

void pline(std::ostream& os, int n, char ch, int mode) {
  if (mode == 2 || mode == 4) write_rec(os, "(3x)", {});
  const std::string rule(n > 0 ? static_cast<std::size_t>(n) : 0, ch);
  write_rec(os, "(a)", {Item(rule)});
  if (mode >= 3) write_rec(os, "(3x)", {});
}

// errno is read here, so call this straight after the failure, before another library call can
// change it.
void ferror(std::ostream& os) {
  const std::string text = pad(std::strerror(errno), 127);
  write_free(os, {Item(text)});
}

int iclarg(std::span<char* const> argv, int i, std::string& arg) {
  if (i >= 0 && static_cast<std::size_t>(i) < argv.size() && argv[i] != nullptr)
    arg = argv[i];
  else
    arg.clear();
  return nblen(arg);
}

int iclarg_limited(std::span<char* const> argv, int i, std::string& arg, std::size_t max,
                   std::string_view program, std::string_view what) {
  const int n = iclarg(argv, i, arg);
  // Only the nblen is held against max, so an argument with trailing blanks can pass while arg
  // itself is longer than max.
  if (static_cast<std::size_t>(n) <= max) return n;
  std::string msg(" ");
  msg.append(program).append(": ");
  if (what.empty())
    msg.append("argument ").append(std::to_string(i));
  else
    msg.append("the ").append(what).append(" (argument ").append(std::to_string(i)).append(")");
  msg.append(" has ").append(std::to_string(n)).append(" characters, at most ");
  msg.append(std::to_string(max)).append(" are taken: '").append(arg).append("'");
  // No return follows, so this relies on stop not coming back.
  stop(msg);
}

int option_argument(std::span<char* const> argv, int i, int lo, int hi, int dflt) {
  std::string arg;
  if (iclarg(argv, i, arg) == 0) return dflt;
  // The cut comes before the read: "123456789" is read as 12345678.
  if (arg.size() > 8) arg.resize(8);
  int v = 0;
  std::size_t got = 0;
  if (!read_free(arg, {In(v)}, &got).ok() || got != 1) return dflt;
  // A value out of range is replaced, not moved to the nearer bound: 12 with lo 1 and hi 9 gives
  // dflt.
  return v >= lo && v <= hi ? v : dflt;
}

std::string pad(std::string_view str, std::size_t width) {
  std::string out(str.substr(0, std::min(width, str.size())));
  out.resize(width, ' ');
  return out;
}

// The result points into the storage of str and must not outlive it.
std::string_view trim_right(std::string_view str) { return str.substr(0, nblen(str)); }

std::string visible(std::string_view str) {
  std::string out;
  out.reserve(str.size());
  for (const char c : str) {
    // Where char is signed, bytes from 128 up would be negative and pass for control characters;
    // as unsigned they are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) {
      out += '^';
      // A tab is 9, and 9 + 64 is "I"; 127 + 64 would leave ASCII, hence the "?".
      out += static_cast<char>(u == 127 ? '?' : u + 64);
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t unprintable_at(std::string_view str) {
  for (std::size_t i = 0; i < str.size(); ++i) {
    const auto u = static_cast<unsigned char>(str[i]);
    if (u != '\t' && (u < 32 || u >= 127)) return i;
  }
  return std::string_view::npos;
}

// The caller must keep at inside line, as the index is unchecked. base shifts the column for a
// line that is the tail of a longer one: at 4 with base 10 gives column 15.
std::string unprintable_text(std::string_view line, std::size_t at, std::size_t base) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto u = static_cast<unsigned char>(line[at]);
  std::string t = "a byte outside printable ASCII (0x";
  t += hex[u >> 4];
  t += hex[u & 15];
  t += ") stands in column " + std::to_string(at + 1 + base);
  return t;
}

bool drop_bom(std::string& first_line) {
  if (!first_line.starts_with(utf8_bom)) return false;
  // Columns are counted in bytes, so a mark left in place would shift the first line by three.
  first_line.erase(0, utf8_bom.size());
  return true;
}

}  // namespace klib
