#include "lib/drive.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lib/stop.hpp"
#include "tests/support/program_run.hpp"

namespace {

klib::DriveFile drive(std::vector<std::string> lines) { return klib::DriveFile(std::move(lines)); }

struct Lookup {
  std::string key;
  int mode;
  std::string value;  // expected out
  int lout;
};

// Runs the lookups one after another on the same open file, as a program does.
void run(klib::DriveFile& f, const std::vector<Lookup>& lookups) {
  for (const auto& l : lookups) {
    std::string out = "stale";
    EXPECT_EQ(klib::getcmd(f, l.key, out, l.mode), l.lout) << "key '" << l.key << "' mode " << l.mode;
    EXPECT_EQ(out, l.value) << "key '" << l.key << "' mode " << l.mode;
  }
}

TEST(Getcmd, KeywordLineSyntax) {
  struct Case {
    std::string line;
    std::string key;
    std::string value;
    int lout;
  } cases[] = {
      {" output: run1.out", "output", "run1.out", 8},
      {" output:run1.out", "output", "run1.out", 8},
      {" output:", "output", "", -1},
      {" output:      ", "output", "", -1},
      {"output: run1.out", "output", "", -1},           // column 1 not blank: a comment
      {" apriori file: a.net", "priori", "a.net", 5},     // key inside a longer word
      {" file: c:/data/x", "file", "c:/data/x", 9},      // only the first colon separates
      {" file: a b  c   ", "file", "a b  c", 6},
      {" x: file: y", "file", "", -1},                    // key after the first colon
      {" Output: a", "output", "", -1},                   // case matters
      {" out: a", "output", "", -1},
      {" output\t: a\t", "output", "a", 1},            // a tab after the last word is no part of it
      {" output:\trun1.out", "output", "run1.out", 8},  // nor one after the colon
      {" pole_tide:\tyes \t ", "pole_tide", "yes", 3},
      {" output:\t \t", "output", "", -1},
      {std::string(" output: a") + '\0' + " \0", "output", "a", 1},
  };
  for (const auto& c : cases) {
    auto f = drive({c.line});
    std::string out = "stale";
    EXPECT_EQ(klib::getcmd(f, c.key, out, 1), c.lout) << c.line;
    EXPECT_EQ(out, c.value) << c.line;
  }
}

TEST(Getcmd, FirstMatchingLineFromTheTopWinsAndOrderDoesNotMatter) {
  auto f = drive({
      "* a comment line",
      " strain_list: s.lst",
      " input_list: i.lst",
      " output: run1.out",
      " apriori file: a.net",
      " end of general part",
      " later: x",
  });
  run(f, {
             {"output", 1, "run1.out", 8},
             {"in_list", 1, "s.lst", 5},  // the first line holding the key wins
             {"input_list", 1, "i.lst", 5},
             {"priori", 1, "a.net", 5},
             {"later", 1, "", -1},          // after the end line
             {"output", 1, "run1.out", 8},  // each mode-1 call starts from the top
             {"priori", 0, "a.net", 5},     // any other mode searches as mode 1
             {"later", 7, "", -1},
         });
}

TEST(Getcmd, StopWordsOnlyInColumnsOneToTen) {
  struct Case {
    std::vector<std::string> lines;
    std::string key;
    int lout;
  } cases[] = {
      {{" comment: see endpoint", " key: v"}, "key", 1},  // "end" after column 10
      {{"* end of general part", " key: v"}, "key", -1},
      {{"       end", " key: v"}, "key", -1},             // columns 8 to 10
      {{"        end", " key: v"}, "key", 1},             // columns 9 to 11: no stop
      {{" END", " key: v"}, "key", 1},                   // lower case only
      {{" key: end", " key: v"}, "key", -1},              // stop word before keyword test
      {{" key: v", "end"}, "key", 1},
  };
  for (const auto& c : cases) {
    auto f = drive(c.lines);
    std::string out;
    EXPECT_EQ(klib::getcmd(f, c.key, out, 1), c.lout) << c.lines[0];
  }
}

TEST(Getcmd, SectionsWithModesTwoAndThree) {
  auto f = drive({
      " output: run.out",
      "link_command: section starts",
      " link: A B",
      "* comment",
      " other: q",
      " link: C D",
      " exit",
      " link: E F",
      "assign: second section",
      " link: G H",
      "   exit here",
  });
  run(f, {
             {"link_command", 2, "", -1},
             {"link", 3, "A B", 3},
             {"link", 3, "C D", 3},
             {"link", 3, "", -1},    // stopped by "exit"
             {"link", 3, "E F", 3},  // goes on after the exit line
             {"link", 3, "G H", 3},  // another header is no stop for mode 3
             {"link", 3, "", -1},
         });
}

TEST(Getcmd, ModeThreeStopsAtExitAndContinuesAfterIt) {
  auto f = drive({
      "constraints:",
      " fix: A",
      " exit",
      " fix: B",
      " fix: C",
      "    exit",
  });
  run(f, {
             {"constraints", 2, "", -1},
             {"fix", 3, "A", 1},
             {"fix", 3, "", -1},  // the line after "exit" is not reached
             {"fix", 3, "B", 1},  // the next call continues after the exit line
             {"fix", 3, "C", 1},
             {"fix", 3, "", -1},
             {"fix", 3, "", -1},  // end of file
         });
  EXPECT_EQ(f.position(), f.lines().size());
}

TEST(Getcmd, ModeTwoFindsHeadersAnywhereAndLeavesThePositionAfterThem) {
  auto f = drive({
      " apriori: in the general part",
      "end",
      "apriori:",
      " x: 1",
  });
  std::string out = "stale";
  EXPECT_EQ(klib::getcmd(f, "apriori", out, 2), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.position(), 1u);  // the first line holding the key before its colon
  EXPECT_EQ(klib::getcmd(f, "missing", out, 2), -1);
  EXPECT_EQ(f.position(), 4u);  // not found: read to the end
  EXPECT_EQ(klib::getcmd(f, "x", out, 3), -1);
  EXPECT_EQ(klib::getcmd(f, "apriori", out, 2), -1);
  EXPECT_EQ(klib::getcmd(f, "x", out, 3), 1);  // the "end" line does not stop mode 3
  EXPECT_EQ(out, "1");
}

TEST(Getcmd, LinesAreCutAfterColumn256) {
  const std::string value(300, 'v');
  auto f = drive({" file: " + value});
  std::string out;
  EXPECT_EQ(klib::getcmd(f, "file", out, 1), 256 - 7);
  EXPECT_EQ(out, value.substr(0, 249));
  std::string line;
  f.rewind();
  ASSERT_TRUE(f.next_line(line));
  EXPECT_EQ(line.size(), 256u);
  EXPECT_FALSE(f.next_line(line));
}

TEST(Getcmd, OpenReadsTheWholeFile) {
  testsupport::ProgramRun scratch;
  const auto& dir = scratch.dir();
  scratch.write_file("run.drv", " output: run1.out\r\n\n end\n last: no line end");
  const auto path = (dir / "run.drv").string();
  auto f = klib::DriveFile::open(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->lines(), (std::vector<std::string>{" output: run1.out", "", " end", " last: no line end"}));
  std::string out;
  EXPECT_EQ(klib::getcmd(*f, "output", out, 1), 8);

  errno = 0;
  EXPECT_FALSE(klib::DriveFile::open((dir / "missing.drv").string()).has_value());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(klib::DriveFile::open(dir.string()).has_value());  // a directory
}

TEST(Getcmd, OpenStopsOnALineBeyondTheLimit) {
  testsupport::ProgramRun scratch;
  // A line at the limit is read (and cut at column 256 by next_line); one
  // character more stops with the file and the line.
  const std::string at_limit(klib::max_drive_line, 'x');
  scratch.write_file("ok.drv", " a: 1\n" + at_limit + "\n");
  const auto ok = klib::DriveFile::open((scratch.dir() / "ok.drv").string());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->lines().size(), 2u);
  struct Case {
    std::string path, message;
  } cases[] = {
      {(scratch.dir() / "long.drv").string(),
       " error reading " + (scratch.dir() / "long.drv").string() +
           " at line 2: a line longer than 65536 characters: 'xxxxxxxxxxxxxxxx'"},
      // A device that never ends a line.
      {"/dev/zero", " error reading /dev/zero at line 1: a line longer than 65536 characters: "
                    "'^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@^@'"},
      // A keyword line that a tab begins would be a comment, its keyword
      // not read; a comment line holding a tab, or no ":", is one.
      {(scratch.dir() / "tab.drv").string(),
       " error reading " + (scratch.dir() / "tab.drv").string() +
           " at line 3: a tab stands in column 1 of a keyword line: keyword lines begin with a blank, and a tab "
           "moves every column after it: '^Ioutput:'"},
      // So would one that a non-breaking space pasted for the blank begins.
      {(scratch.dir() / "nbsp.drv").string(),
       " error reading " + (scratch.dir() / "nbsp.drv").string() +
           " at line 2: a byte outside printable ASCII (0xC2) stands in column 1 of a keyword line: keyword lines "
           "begin with a blank (a non-breaking space is no blank): '\xC2\xA0output:'"},
  };
  scratch.write_file("long.drv", " a: 1\n" + at_limit + "x\n end\n");
  scratch.write_file("tab.drv", "* a\tcomment: kept\n\tnote\n\toutput: run.out\n end\n");
  scratch.write_file("nbsp.drv", "* a comment: kept \xC2\xA0\n\xC2\xA0output: run.out\n end\n");
  for (const auto& c : cases) {
    try {
      klib::DriveFile::open(c.path);
      ADD_FAILURE() << "no stop for " << c.path;
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message, c.message);
      EXPECT_NE(s.status, 0);
    }
  }
}

// A tab inside a value would join the words beside it (a file named
// "a<TAB>b", a mode word that matches nothing): the run stops naming the
// file, the line and the tab's column, in every mode.
TEST(Getcmd, TabInsideAValueStops) {
  struct Case {
    std::vector<std::string> lines;
    std::string key;
    int mode;
    std::string message;
  } cases[] = {
      {{"* run", " output: pendra\t.out"}, "output", 1,
       " error reading run.drv at line 2: a tab stands in column 16 inside the value of keyword \"output\": words "
       "are separated by blanks, and a tab joins the words beside it: 'pendra^I.out'"},
      {{" mapping:\tmap.out\tv"}, "mapping", 1,
       " error reading run.drv at line 1: a tab stands in column 18 inside the value of keyword \"mapping\": words "
       "are separated by blanks, and a tab joins the words beside it: 'map.out^Iv'"},
      {{" end", "command:", " link_site: xyz\t0.001 A B", " exit"}, "link_site", 3,
       " error reading run.drv at line 3: a tab stands in column 16 inside the value of keyword \"link_site\": "
       "words are separated by blanks, and a tab joins the words beside it: 'xyz^I0.001 A B'"},
  };
  for (const auto& c : cases) {
    klib::DriveFile f(c.lines, "run.drv");
    std::string out;
    if (c.mode == 3) klib::getcmd(f, "command", out, 2);
    try {
      klib::getcmd(f, c.key, out, c.mode);
      ADD_FAILURE() << "no stop for " << c.lines.back();
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message, c.message);
    }
  }
  // The line number counts from the first line the unit holds in its file.
  klib::DriveFile part({" Start: 2005\t1 1"}, "x.hfile", 40);
  std::string out;
  try {
    klib::getcmd(part, "Start", out, 1);
    ADD_FAILURE() << "no stop";
  } catch (const klib::Stop& s) {
    EXPECT_TRUE(s.message.starts_with(" error reading x.hfile at line 40: a tab stands in column 13")) << s.message;
  }
}

// An option word that is none of the keyword's words is named with the
// file, the line and the keyword, and what it is taken for.
TEST(Getcmd, OptionWordThatIsNoneOfTheWordsIsNamed) {
  klib::DriveFile f({"* run", " pole_tide: true", " jump_day: Yes", " enu_corr: no", " strain_robust: n"}, "k.drv");
  struct Case {
    std::string key;
    bool yes;
    std::string warning;
  } cases[] = {
      {"pole_tide", false,
       " warning reading k.drv at line 2: keyword \"pole_tide\": the word is none of y and n; it is taken for n (no "
       "pole-tide correction): 'true'"},
      {"jump_day", true, ""},
      {"enu_corr", false, ""},
      {"strain_robust", false, ""},
  };
  for (const auto& c : cases) {
    std::string value, warning = "stale";
    ASSERT_GT(klib::getcmd(f, c.key, value, 1), 0) << c.key;
    EXPECT_EQ(klib::yes_word(f, c.key, value, false, "n (no pole-tide correction)", warning), c.yes) << c.key;
    EXPECT_EQ(warning, c.warning) << c.key;
  }
}

TEST(Mchkey, KeyWithinColumns) {
  struct Case {
    std::string line, key;
    int lline, lkey, want;
  } cases[] = {
      {"       end", "end", 10, 3, 1},        // columns 8 to 10
      {"        end", "end", 10, 3, -1},      // columns 9 to 11
      {"ab", "abc", 2, 3, -1},                // lkey above lline
      {"xx apriori: y", "priori", 11, 6, 1},
      {"xx apriori: y", "priori", 10, 6, 1},  // columns 5 to 10
      {"xx apriori: y", "priori", 9, 6, -1},
      {"end", "end", 10, 3, 1},               // columns past the text are blank
      {"endpoint", "end", 2, 3, -1},
      {"ab", "   ", 1000000000, 3, 1},      // a blank key matches the blank columns
      {"ab", "b  ", 1000000000, 3, 1},
      {"ab", "x", 1000000000, 1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(klib::mchkey(c.line, c.key, c.lline, c.lkey), c.want) << "'" << c.line << "' lline " << c.lline;
}

}  // namespace
