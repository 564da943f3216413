// The converter driver's style table and side-list readers.
#include "convert/talvex/driver.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "lib/files.hpp"
#include "tests/support/capture.hpp"

namespace {

using testsupport::stop_message;

// Code 0 means that no table entry fits. "glfx" gives 2 because a value may run on past the table
// word, while "xsinex" gives 0 because the match has to start at the first letter. "sinex" and
// "SINEX" both give 3, the mixed "Sinex" gives 0.
TEST(TalvexStyles, FirstWordMatchedOnItsBeginningInTableOrder) {
  const std::pair<const char*, int> cases[] = {
      {"prawl", 1},  {"PRAWLX", 1},   {"glf", 2},          {"glfx second", 2}, {"sinex", 3},
      {"SINEX", 3},  {"Sinex", 0},    {"kord", 4},         {"tarmo", 5},       {"gamith", 6},
      {"bernese", 7}, {"BERNESE nq0", 7}, {"gsi_bern", 8}, {"bern_crdcov", 9}, {"BERN_CRDCOV", 9},
      {"japan", 18}, {"", 0},         {"  sinex", 3},      {"xsinex", 0},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(talvex::style_code(value), code) << value;
}

TEST(TalvexLists, DropSiteList) {
  talvex::SitOpt so;
  // The count is an upper limit: a file that announces 5 names and ends after 3 gives 3 entries.
  // Each line supplies its first word.
  std::istringstream a("     5\nAAAA\nBBBB_GPS extra words\nCCCC\n");
  talvex::read_drop_list(a, "drop.lst", so);
  ASSERT_EQ(so.drop.size(), 3u);
  EXPECT_EQ(so.drop[1], "BBBB_GPS");
  std::istringstream b("     1\nAAAA\nBBBB\n");  // the count ends the reading
  // The same object is read into again and its size falls from 3 to 1, so a read replaces the
  // earlier entries instead of adding to them.
  talvex::read_drop_list(b, "drop.lst", so);
  EXPECT_EQ(so.drop.size(), 1u);
  std::istringstream c("     1\nAAAABBBBC\n");
  EXPECT_NE(stop_message([&] { talvex::read_drop_list(c, "drop.lst", so); }).find("drop.lst at line 2"),
            std::string::npos);
  // The names S0 to S1500 make up the 1501 announced, so the stop comes from the size of the list
  // and not from a short file.
  std::string many = "  1501\n";
  for (int i = 0; i < 1501; ++i) {
    many += 'S';
    many += std::to_string(i);
    many += '\n';
  }
  std::istringstream d(many);
  EXPECT_NE(stop_message([&] { talvex::read_drop_list(d, "drop.lst", so); }).find("drop-site list is full"),
            std::string::npos);
}

TEST(TalvexLists, RenameList) {
  talvex::SitOpt so;
  std::istringstream a("    3\nAAAA_GPS BBBB_GPS 0.1 -0.2\nCCCC DDDD\n");
  talvex::read_rename_list(a, "ren.lst", so);
  EXPECT_EQ(so.rename_count, 3);  // kept as given
  // The list is sized by the announced count, not by the lines found: the third entry has no line
  // and keeps an empty old name, so code that walks the list meets such blank entries.
  ASSERT_EQ(so.renames.size(), 3u);
  EXPECT_EQ(so.renames[0].new_name, "BBBB_GPS");
  EXPECT_DOUBLE_EQ(so.renames[0].dx, 0.1);
  EXPECT_DOUBLE_EQ(so.renames[0].dy, -0.2);
  EXPECT_DOUBLE_EQ(so.renames[0].dz, 0.0);
  EXPECT_EQ(so.renames[1].old_name, "CCCC");
  EXPECT_EQ(so.renames[2].old_name, "");
  struct Bad {
    const char* text;
    const char* message;
  };
  // "  401" stops on its count alone, with no entry after it. "BBBB_GPS_LONG" has 13 characters
  // against the 8 allowed.
  const Bad bad[] = {
      {"    1\nAAAA BBBB x\n", "ren.lst at line 2: a shift of the rename list is not a number"},
      {"    1\nAAAA BBBB_GPS_LONG\n", "is longer than 8 characters"},
      {"  401\n", "site rename list is full: it holds at most 400 entries"},
      {"abcde\n", "ren.lst at line 1"},
  };
  for (const auto& c : bad) {
    std::istringstream is(c.text);
    EXPECT_NE(stop_message([&] { talvex::read_rename_list(is, "ren.lst", so); }).find(c.message), std::string::npos)
        << c.text;
  }
}

}  // namespace

namespace {

TEST(TalvexDriveFile, OptionWordsAndTheBinaryForm) {
  const klib::TempFile list("driver_test.lst");
  using talvex::BerneseForm;
  struct Case {
    std::vector<std::string> lines;
    int style;
    BerneseForm form;
    int swap, forced, shift;
    std::string suffix;
  };
  // For bernese the second word decides first, and "NQ0x" shows that nq0 is matched on its
  // beginning in either case. With an unknown second word the number of words decides: "bernese a
  // b" gives nq0, "bernese a b c" gives none. A forced suffix keeps four characters, ABCDEF giving
  // ABCD, while a single X sets nothing.
  const Case cases[] = {
      {{" in_style: bernese"}, 7, BerneseForm::text, 0, 0, 0, ""},
      {{" in_style: bernese nq0"}, 7, BerneseForm::nq0, 0, 0, 0, ""},
      {{" in_style: BERNESE NQ0x extra"}, 7, BerneseForm::nq0, 0, 0, 0, ""},
      {{" in_style: bernese neq"}, 7, BerneseForm::neq_walk, 0, 0, 0, ""},
      {{" in_style: bernese a b"}, 7, BerneseForm::nq0, 0, 0, 0, ""},
      {{" in_style: bernese a b c"}, 7, BerneseForm::none, 0, 0, 0, ""},
      {{" in_style: bernese nq0 b c"}, 7, BerneseForm::nq0, 0, 0, 0, ""},
      // Other styles leave the Bernese form at its default.
      {{" in_style: sinex a b", " swap_byte: Yes", " forced_suffix: X", " it_shift: b"}, 3, BerneseForm::text, 1, 0,
       0, ""},
      {{" swap_byte: n", " forced_suffix: ABCDEF", " it_shift: Bx"}, 0, BerneseForm::text, 0, 1, 1, "ABCD"},
      {{" it_shift: xb"}, 0, BerneseForm::text, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    // The in_list line goes first, so lines[1] in the trace is the first line of the case itself.
    std::vector<std::string> lines{" in_list: " + list.name()};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    klib::DriveFile drive(lines);
    // A new Run for each case lets an option that the case leaves out show its default.
    talvex::Run run;
    talvex::ListFiles files;
    std::ostringstream log;
    talvex::rd_driv(drive, run, files, log);
    SCOPED_TRACE(lines[1]);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::in_list), 1);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::style), c.style);
    EXPECT_EQ(run.bernese_form, c.form);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::swap), c.swap);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::forced), c.forced);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::shift), c.shift);
    EXPECT_EQ(run.fmtlib.suffix, c.suffix);
    // No case gives in_opt, so this is the default value.
    EXPECT_EQ(run.fmtlib.in_opt, "xyz");
  }
}

// The shift needs two or more characters beginning with b or B; a lone b or
// B, or a value beginning with another letter, shifts nothing, and a line
// says so, naming the drive file's line.
TEST(TalvexDriveFile, ItShiftOfOneCharacterWarns) {
  const klib::TempFile list("driver_test.lst");
  struct Case {
    const char* value;
    int shift;
    const char* warning;  // empty: no warning
  };
  const Case cases[] = {
      {"b", 0,
       " talvex: warning: t.drv line 3: the it_shift value \"b\" is one character; nothing is shifted (a value of "
       "two or more characters beginning with b or B shifts)\n"},
      {"B", 0, " talvex: warning: t.drv line 3: the it_shift value \"B\" is one character"},
      {"bb", 1, ""},
      {"B2", 1, ""},
      // A value that begins with neither is named too.
      {"x", 0,
       " warning reading t.drv at line 3: keyword \"it_shift\": the word is none of bb (a value beginning with b or "
       "B); it is taken for none: nothing is shifted: 'x'\n"},
      {"xb", 0, " warning reading t.drv at line 3: keyword \"it_shift\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    klib::DriveFile drive({" in_list: " + list.name(), " in_style: sinex", std::string(" it_shift: ") + c.value},
                          "t.drv");
    talvex::Run run;
    run.filelib.drive = "t.drv";
    talvex::ListFiles files;
    std::ostringstream log;
    talvex::rd_driv(drive, run, files, log);
    EXPECT_EQ(run.io_opt(talvex::IoOpt::shift), c.shift);
    // Where no warning is expected, the word may not occur anywhere in the log, whatever it is
    // about.
    if (*c.warning != '\0') EXPECT_NE(log.str().find(c.warning), std::string::npos) << log.str();
    else EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();
  }
}

}  // namespace
