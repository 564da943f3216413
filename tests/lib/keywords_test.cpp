#include "lib/keywords.hpp"

#include "lib/stop.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using klib::KeyKind;

constexpr klib::Keyword table[] = {
    {"in_list", "", ""},
    {"decons", "", ""},
    {"strain_list", "", ""},
    {"GMT file", "", ""},
    {"end", "", "", "apriori section", KeyKind::section},
    {"apr_value", "", "", "apriori section"},
    {"copying", "", "", "general", KeyKind::rest},
};

std::vector<klib::KeywordNotice> check(std::vector<std::string> lines) {
  return klib::check_keywords(klib::DriveFile(std::move(lines)), table);
}

TEST(CheckKeywords, EachLineKind) {
  struct Case {
    const char* line;
    bool noticed;
    const char* word;       // when noticed
    const char* taken_for;  // when noticed
  } cases[] = {
      {" in_list: a.lst", false, "", ""},
      {"   in_list  :a.lst", false, "", ""},          // blanks around the word
      {" strain_list: s.lst", false, "", ""},         // holds in_list, but is a keyword itself
      {" GMT file: g.out", false, "", ""},            // a keyword of two words
      {" in_lsit: a.lst", true, "in_lsit", ""},      // misspelt
      {" In_list: a.lst", true, "In_list", ""},      // case matters, as for the reader
      {" deconstraint: d.lst", true, "deconstraint", "decons"},  // read by prefix
      {" the in_list file: a.lst", true, "the in_list file", "in_list"},
      {" sarnet drive file: rates of the example", false, "", ""},  // a remark
      {"in_lsit: a.lst", false, "", ""},              // column 1 not blank: a comment
      {"* co_sies: q.lst", false, "", ""},
      {" in_lsit a.lst", true, "in_lsit a.lst", ""},  // no colon: no keyword is read
      {" *triangles", true, "*triangles", ""},        // a comment's star moved
      {"   ", false, "", ""},                         // a blank line
      {"  end of the general part", false, "", ""},  // "end" in columns 1-10
      {"   exit", false, "", ""},
      {" : a", false, "", ""},
      {" end:", false, "", ""},
      {" exit:", false, "", ""},
      {" apriori section end:", false, "", ""},       // a section header
      {" apr_value: all 1 1 1", true, "apr_value", ""},  // a section keyword without its header
  };
  for (const Case& c : cases) {
    const auto n = check({c.line});
    ASSERT_EQ(n.size(), c.noticed ? 1u : 0u) << c.line;
    if (!c.noticed) continue;
    EXPECT_EQ(n[0].line, 1) << c.line;
    EXPECT_EQ(n[0].word, c.word) << c.line;
    EXPECT_EQ(n[0].taken_for, c.taken_for) << c.line;
  }
}

// A section's keyword is read after the section's header only: before it
// (the header line lost or moved) the line is named.
TEST(CheckKeywords, SectionKeywordBeforeItsHeader) {
  const auto n = check({" in_list: a", " apr_value: all 1", "* apriori", "apriori section end:", " apr_value: all 2"});
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].line, 2);
  EXPECT_EQ(n[0].word, "apr_value");
  EXPECT_EQ(n[0].header, "end");
  std::ostringstream out;
  klib::warn_unknown_keywords(klib::DriveFile({" in_list: a", " apr_value: all 1"}), "b.drv", {"brisken", table},
                              out);
  EXPECT_EQ(out.str(),
            " warning: b.drv line 2: \"apr_value:\" is a keyword of a section, and no line holding \"end\" before "
            "its colon (the section's header) comes before it; the line is not read\n");
}

TEST(CheckKeywords, LineNumbersAndTheEndOfTheKeywords) {
  const auto n = check({"* header", " in_list: a", "", " co_sies: q", " copying:", " DESCRIPTION: copied text"});
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].line, 4);
  EXPECT_EQ(n[0].word, "co_sies");
}

// The reader sees 256 columns: a colon beyond them makes no keyword line,
// and the line is named as one that holds no colon.
TEST(CheckKeywords, OnlyTheColumnsTheReaderSees) {
  const auto beyond = check({" " + std::string(300, 'x') + ": v"});
  ASSERT_EQ(beyond.size(), 1u);
  EXPECT_TRUE(beyond[0].no_colon);
  EXPECT_EQ(check({" " + std::string(200, 'x') + ": v"}).size(), 1u);
}

TEST(WarnUnknownKeywords, NamesFileLineAndWord) {
  std::ostringstream out;
  klib::warn_unknown_keywords(
      klib::DriveFile({" in_list: a", " co_sies: q", " deconstraint: d", " in_list b.lst"}), "run.drv",
      {"talvex", table}, out);
  EXPECT_EQ(out.str(),
            " warning: run.drv line 2: \"co_sies:\" matches no keyword of talvex; the line is ignored\n"
            " warning: run.drv line 3: \"deconstraint:\" is not a keyword of talvex; it is read as \"decons\"\n"
            " warning: run.drv line 4: \"in_list b.lst\" begins with a blank and holds no colon: no keyword is read "
            "from it; the line is ignored\n");
}

// The value of a keyword with a form of words: a word more, a value fewer
// or a comment word stops, naming the file, the line, the keyword and the
// word's column; an empty value (absent), free text, a value of the
// form's words, a section keyword and a line after "end" pass.
constexpr klib::Keyword forms[] = {
    {"gamma_file", "file name", "", klib::one_word},
    {"mapping", "file name, then v", "", klib::value_words(1, 2)},
    {"rtime", "epoch, mode", "", klib::value_words(2, 2)},
    {"priori", "net file name", "", klib::one_word},
    {"apriori", "net file name", "", klib::one_word, KeyKind::alias},
    {"DESCRIP", "text", ""},
    {"apr_value", "sigmas", "", "apriori section"},
};

TEST(CheckValueWords, WordMoreValueFewerOrCommentStops) {
  struct Case {
    std::vector<std::string> lines;
    const char* message;  // "": no stop
  } cases[] = {
      {{" gamma_file: maps.gam", " mapping: m.map v", " rtime: 2005.0 geod"}, ""},
      {{" gamma_file:", " mapping:   m.map", " DESCRIP: a # text of ! words"}, ""},
      {{" end", " gamma_file: a b", " apr_value: all 1 1 1 # sigmas"}, ""},
      {{"* c", " gamma_file: #x maps.gam"},
       " error reading run.drv at line 2: keyword \"gamma_file\": a word beginning with \"#\" stands in column 14: "
       "a value holds no comment: '#x maps.gam'"},
      {{" mapping: m.map v !old"},
       " error reading run.drv at line 1: keyword \"mapping\": a word beginning with \"!\" stands in column 19: a "
       "value holds no comment: 'm.map v !old'"},
      {{" gamma_file:  maps.gam  old"},
       " error reading run.drv at line 1: keyword \"gamma_file\": the value holds 2 words where its form holds 1: "
       "word 2 begins in column 25: 'maps.gam  old'"},
      {{" mapping: m.map v x"},
       " error reading run.drv at line 1: keyword \"mapping\": the value holds 3 words where its form holds 1 to 2: "
       "word 3 begins in column 19: 'm.map v x'"},
      // A byte outside printable ASCII in a name: a non-breaking space pasted
      // for a blank is kept in the value; free text keeps such bytes.
      {{" gamma_file: \xC2\xA0maps.gam"},
       " error reading run.drv at line 1: keyword \"gamma_file\": a byte outside printable ASCII (0xC2) stands in "
       "column 14 inside the value: a name, a number or a file name is written in printable ASCII (a non-breaking "
       "space is no blank): '\xC2\xA0maps.gam'"},
      {{" DESCRIP: Z\xC3\xBCrich\xC2\xA0network"}, ""},
      {{" rtime: 2005.0"},
       " error reading run.drv at line 1: keyword \"rtime\": the value holds 1 word where its form holds 2: word 2, "
       "a value it reads, is missing: '2005.0'"},
      // The line the reader gives for the keyword: the alias line holds
      // "priori" too.
      {{" apriori: a.net b.net", " priori: a.net"},
       " error reading run.drv at line 1: keyword \"priori\": the value holds 2 words where its form holds 1: word "
       "2 begins in column 17: 'a.net b.net'"},
  };
  for (const Case& c : cases) {
    const klib::DriveFile drive(c.lines, "run.drv");
    try {
      klib::check_value_words(drive, forms);
      EXPECT_EQ(std::string(c.message), "") << c.lines.back();
    } catch (const klib::Stop& s) {
      EXPECT_EQ(s.message, c.message) << c.lines.back();
    }
  }
}

TEST(KeywordsMarkdown, OneTablePerPartInOrder) {
  constexpr klib::Keyword t[] = {
      {"a", "file | name", "input"},
      {"end", "", "header", "section", KeyKind::section},
      {"b", "x", "y", "section"},
  };
  EXPECT_EQ(klib::keywords_markdown(t),
            "### general\n\n| keyword | value | effect and default |\n|---|---|---|\n"
            "| `a` | file \\| name | input |\n"
            "\n### section\n\n| keyword | value | effect and default |\n|---|---|---|\n"
            "| header holding `end` |  | header |\n| `b` | x | y |\n");
  EXPECT_EQ(klib::keywords_markdown(std::span(t, 1)),
            "| keyword | value | effect and default |\n|---|---|---|\n| `a` | file \\| name | input |\n");
}

}  // namespace

namespace {

// A table as kord's: keywords that hold others, a section keyword holding a
// general one and an alias.
constexpr klib::Keyword nested[] = {
    {"priori", "", ""},
    {"apriori", "", "the same as priori", "general", KeyKind::alias},
    {"in_list", "", ""},
    {"strain_list", "", ""},
    {"frame", "", ""},
    {"end", "", "", "apriori section", KeyKind::section},
    {"apr_frame", "", "", "apriori section"},
};

// A keyword line read for the other keyword it holds is noticed with both
// keywords and its line, and only where the reader does take it so.
TEST(KeywordsWithin, LinesReadForTheKeywordTheyHold) {
  struct Case {
    std::vector<std::string> lines;
    long line;  // 0: no notice
    const char* word;
    const char* taken_for;
  } cases[] = {
      {{" strain_list: s.lst", " in_list: a.lst"}, 1, "strain_list", "in_list"},
      {{"* list", " strain_list: s.lst"}, 2, "strain_list", "in_list"},  // no in_list line at all
      {{" in_list: a.lst", " strain_list: s.lst"}, 0, "", ""},
      {{" frame: ITRF08", " apr_frame: enu"}, 0, "", ""},
      {{" in_list: a.lst", " apr_frame: enu", " apr_value: all 1 1 1"}, 2, "apr_frame", "frame"},  // no end line
      {{" in_list: a.lst", " end:", " apr_frame: enu"}, 0, "", ""},
      {{" apriori: a.net"}, 0, "", ""},            // an alias is read through priori by design
      {{"* strain_list: s.lst", " in_list: a"}, 0, "", ""},  // a comment
  };
  for (const Case& c : cases) {
    const auto n = klib::keywords_within(klib::DriveFile(c.lines), nested);
    ASSERT_EQ(n.size(), c.line == 0 ? 0u : 1u) << c.lines[0];
    if (c.line == 0) continue;
    EXPECT_EQ(n[0].line, c.line) << c.lines[0];
    EXPECT_EQ(n[0].word, c.word) << c.lines[0];
    EXPECT_EQ(n[0].taken_for, c.taken_for) << c.lines[0];
  }
  // Both at once, in the order of the lines; nothing else is noticed.
  const auto both = klib::keywords_within(
      klib::DriveFile({" apr_frame: enu", " strain_list: s", " in_list: a", " priori: p"}), nested);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].line, 1);
  EXPECT_EQ(both[1].line, 2);
}

TEST(KeywordsWithin, WarningNamesBothKeywordsAndTheLine) {
  std::ostringstream out;
  klib::warn_unknown_keywords(klib::DriveFile({"* run", " strain_list: s.lst", " in_list: a.lst"}), "k.drv",
                              {"kord", nested}, out);
  EXPECT_EQ(out.str(),
            " warning: k.drv line 2: the keyword \"strain_list:\" holds the keyword \"in_list\" and is read as "
            "\"in_list:\" as well\n");
}

}  // namespace
