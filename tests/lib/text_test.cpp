#include "lib/text.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace {

using namespace std::string_literals;

TEST(Text, NblenTreatsBlankAndNulAsFillerOnly) {
  struct Case {
    std::string str;
    int want;
  } cases[] = {
      {"AB  \0\0 \0"s, 2},
      {"  \0 \0"s, 0},
      {"", 0},
      {"A\0B"s, 3},      // an inner NUL is part of the text
      {"A\t", 2},        // a tab is never filler
      {"   x", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(klib::nblen(c.str), c.want) << '"' << c.str << '"';
  EXPECT_EQ(klib::trim_right("AB \0 "s), "AB");
}

TEST(Text, BlankClearsUpToNblenOnly) {
  std::string s = "a\0b  \0"s;
  klib::blank(s);
  EXPECT_EQ(s, "     \0"s);  // the NUL inside becomes blank, the filler after stays
}

TEST(Text, WordScanning) {
  struct Case {
    std::string str;
    int n;
    int count;       // count_arg
    std::string arg;  // lift_arg
    int iend;        // lift_arg1
  } cases[] = {
      {"  a  bb c", 2, 3, "bb", 8},
      {"  a  bb c", 1, 3, "a", 4},
      {"  a  bb c", 3, 3, "c", 0},     // the last word reaches the end of the text
      {"  a  bb c", 4, 3, "", 0},      // fewer than n words
      {"  a  bb c", 0, 3, "", 0},
      {"a\tb", 1, 1, "a\tb", 0},       // a tab belongs to the word
      {"xyz abc", 1, 2, "xyz", 4},
      {"xyz abc", 2, 2, "abc", 0},
      {"xyz abc   ", 2, 2, "abc", 0},  // trailing blanks are not scanned
      {"x\0y z"s, 1, 2, "x\0y"s, 4},   // an inner NUL belongs to the word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.str + "' n=" + std::to_string(c.n));
    EXPECT_EQ(klib::count_arg(c.str), c.count);
    std::string arg = "previous";
    EXPECT_EQ(klib::lift_arg(c.str, arg, c.n), static_cast<int>(c.arg.size()));
    EXPECT_EQ(arg, c.arg);
    std::string arg1 = "previous";
    int iend = -7;
    EXPECT_EQ(klib::lift_arg1(c.str, arg1, c.n, iend), static_cast<int>(c.arg.size()));
    EXPECT_EQ(arg1, c.arg);
    EXPECT_EQ(iend, c.iend);
    EXPECT_EQ(klib::word(c.str, c.n), c.arg);
  }
  EXPECT_EQ(klib::words_of("  a  bb c"), (std::vector<std::string>{"a", "bb", "c"}));
  EXPECT_EQ(klib::words_of("x\0y z"s), (std::vector<std::string>{"x\0y"s, "z"}));
  EXPECT_TRUE(klib::words_of("    ").empty());
}

TEST(Text, LiftOfEmptyTextLeavesArgUntouched) {
  for (const std::string& str : {""s, "    "s, " \0 "s}) {
    EXPECT_EQ(klib::count_arg(str), 0);
    std::string arg = "keep";
    int iend = 99;
    EXPECT_EQ(klib::lift_arg(str, arg, 1), 0);
    EXPECT_EQ(arg, "keep");
    EXPECT_EQ(klib::word(str, 1), "");  // word gives the empty text
    EXPECT_EQ(klib::lift_arg1(str, arg, 1, iend), 0);
    EXPECT_EQ(arg, "keep");
    EXPECT_EQ(iend, 99);
  }
}

TEST(Text, Strjst) {
  struct Case {
    std::string in, out;
    int want;
  } cases[] = {
      {"   key", "key   ", 3},
      {"key", "key", 3},
      {"  a b  ", "a b    ", 3},
      {"    ", "    ", 0},
      {"", "", 0},
      {" \tx  ", "\tx   ", 2},
  };
  for (auto c : cases) {
    EXPECT_EQ(klib::strjst(c.in), c.want) << c.out;
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(Text, MatchName) {
  const std::vector<std::string> list = {"ABCDEFGH", "ABCD    ", "ALGO", "XYZ1_GPS"};
  struct Case {
    int n, len;
    std::string name;
    int want;
  } cases[] = {
      {4, 4, "ABCD", 1},      // the first entry that begins with the name
      {4, 8, "ABCD", 2},      // with the full width only the exact entry
      {4, 8, "ALGO", 3},      // a short entry counts as blank-padded
      {4, 4, "abcd", 0},      // case matters
      {4, 8, "XYZ1_GPS", 4},
      {3, 8, "XYZ1_GPS", 0},  // only the first n entries
      {0, 4, "ABCD", 0},
      {9, 4, "ALGO", 3},      // n beyond the list is held to the list
  };
  for (const auto& c : cases)
    EXPECT_EQ(klib::match_name(c.n, c.len, list, c.name), c.want) << c.name << " n=" << c.n << " len=" << c.len;
}

TEST(Text, FndSitnam) {
  struct Case {
    std::string path;
    int n, len;
    int found;
    std::string name;
  } cases[] = {
      {"dir/ab12.dat", 12, 4, 1, "ab12"},
      {"/x/y/abcdef.txt", 15, 4, 1, "abcd"},
      {"ab.x", 4, 4, 0, "old"},          // two characters before the dot
      {"dir/ab.x", 8, 4, 1, "ab.x"},     // runs past the dot
      {"abcd1234.load", 13, 4, 1, "abcd"},  // no slash: from column 1
      {"dir.v/abc", 9, 4, 0, "old"},     // the last dot stands before too few characters
      {"dir.v/abcd.x.y", 14, 4, 1, "abcd"},  // last dot, last slash before it
      {"dir/ab12.dat   ", 8, 4, 0, "old"},   // only path(1:n) is searched
      {"abcd/.", 6, 4, 1, ".   "},       // the tail beyond the text reads as blanks
  };
  for (const auto& c : cases) {
    std::string name = "old";
    int ifound = -1;
    klib::fnd_sitnam(c.n, c.len, c.path, name, ifound);
    EXPECT_EQ(ifound, c.found) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

TEST(Text, SreadReadsOneNumberInFreeFormat) {
  struct Case {
    std::string str;
    int mode;
    int ierr;
    int ival;
    double dval;
  } cases[] = {
      {" 1.5d-3 ", 2, 0, -1, 0.0015},
      {"  42  ", 1, 0, 42, -1.0},
      {"-7,8", 1, 1, -1, -1.0},     // a decimal comma: two values, no one number
      {"2.5 3.5", 2, 0, -1, 2.5},   // a blank ends it
      {"1e3", 2, 0, -1, 1000.0},
      {"", 2, -100, -1, -1.0},
      {"     ", 1, -100, -1, -1.0},
      {"12", 3, 0, -1, -1.0},       // another mode reads nothing
      {"abc", 1, 1, -1, -1.0},      // not a number: values untouched
      {"abc", 2, 1, -1, -1.0},
      {"1.5", 1, 1, -1, -1.0},      // not an integer
  };
  for (const auto& c : cases) {
    int ival = -1, ierr = 77;
    double dval = -1.0;
    klib::sread(c.str, ival, dval, c.mode, ierr);
    EXPECT_EQ(ierr, c.ierr) << "'" << c.str << "' mode " << c.mode;
    EXPECT_EQ(ival, c.ival) << "'" << c.str << "' mode " << c.mode;
    EXPECT_DOUBLE_EQ(dval, c.dval) << "'" << c.str << "' mode " << c.mode;
  }
}

TEST(Text, PlineModes) {
  struct Case {
    int mode;
    std::string want;
  } cases[] = {
      {0, "----\n"},
      {1, "----\n"},
      {2, "\n----\n"},  // a "(3x)" record transfers no characters: an empty line
      {3, "----\n\n"},
      {4, "\n----\n\n"},
      {5, "----\n\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    klib::pline(os, 4, '-', c.mode);
    EXPECT_EQ(os.str(), c.want) << "mode " << c.mode;
  }
}

TEST(Text, FerrorWritesTheSystemReasonInA127ColumnField) {
  std::ostringstream os;
  errno = ENOENT;
  klib::ferror(os);
  const std::string reason = std::strerror(ENOENT);
  EXPECT_EQ(os.str(), klib::format_free({klib::pad(reason, 127)}) + "\n");
  EXPECT_EQ(os.str().rfind(" " + reason, 0), 0u);  // one blank column, then the text
}

TEST(Text, Iclarg) {
  char prog[] = "kord", first[] = "run.drv", spaced[] = "a b  ";
  char* argv[] = {prog, first, spaced};
  std::string arg = "old";
  EXPECT_EQ(klib::iclarg(argv, 0, arg), 4);
  EXPECT_EQ(arg, "kord");
  EXPECT_EQ(klib::iclarg(argv, 1, arg), 7);
  EXPECT_EQ(arg, "run.drv");
  EXPECT_EQ(klib::iclarg(argv, 2, arg), 3);  // the nblen of the argument
  EXPECT_EQ(klib::iclarg(argv, 3, arg), 0);
  EXPECT_EQ(arg, "");
  EXPECT_EQ(klib::iclarg(argv, -1, arg), 0);
}

// A long argument is refused with its length, never cut; trailing blanks do
// not count (nblen), so the limit itself is accepted.
TEST(Text, IclargLimited) {
  char prog[] = "tool", fits[] = "abcd  ", longer[] = "abcde";
  char* argv[] = {prog, fits, longer};
  std::string arg;
  EXPECT_EQ(klib::iclarg_limited(argv, 1, arg, 4, "tool"), 4);
  EXPECT_EQ(klib::iclarg_limited(argv, 3, arg, 4, "tool"), 0);
  const auto message = [&](std::string_view what) {
    try {
      klib::iclarg_limited(argv, 2, arg, 4, "tool", what);
    } catch (const klib::Stop& s) {
      EXPECT_NE(s.status, 0);
      return s.message;
    }
    return std::string("no stop");
  };
  EXPECT_EQ(message({}), " tool: argument 2 has 5 characters, at most 4 are taken: 'abcde'");
  EXPECT_EQ(message("net file"), " tool: the net file (argument 2) has 5 characters, at most 4 are taken: 'abcde'");
}

TEST(Text, Pad) {
  EXPECT_EQ(klib::pad("ab", 4), "ab  ");
  EXPECT_EQ(klib::pad("abcdef", 4), "abcd");
  EXPECT_EQ(klib::pad("ab", 0), "");
}

TEST(Text, VisibleShowsControlCharacters) {
  EXPECT_EQ(klib::visible(std::string("AB\0C\tD\x7f", 7)), "AB^@C^ID^?");
  EXPECT_EQ(klib::visible(" plain text "), " plain text ");
}

}  // namespace
