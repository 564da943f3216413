// The reference in docs/ against the code: every program has its page, the
// index links it, and each keyword list of a page is the one the program's
// keyword table prints. Run with KORD_UPDATE_DOCS=1 to write the lists anew
// from the tables (then review the change and commit it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "convert/talvex/keywords.hpp"
#include "convert/tavisk/keywords.hpp"
#include "deform/kelvard/keywords.hpp"
#include "deform/sarnet/keywords.hpp"
#include "kord/keywords.hpp"
#include "loads/galdrin/keywords.hpp"
#include "loads/murvane/keywords.hpp"
#include "morvel/keywords.hpp"
#include "tests/support/program_run.hpp"
#include "tseries/keywords.hpp"
#include "velcov/brisken/keywords.hpp"

namespace {

namespace fs = std::filesystem;

const klib::KeywordTable tables[] = {
    kord::keyword_table,    morvel::keyword_table,  tseries::keyword_table,  talvex::keyword_table,
    tavisk::keyword_table,  sarnet::keyword_table,  kelvard::keyword_table,  brisken::keyword_table,
    galdrin::keyword_table, murvane::keyword_table,
};

constexpr std::string_view begin_mark = "<!-- keyword table: begin";
constexpr std::string_view end_mark = "<!-- keyword table: end -->";

fs::path docs_dir() { return testsupport::test_dir().parent_path() / "docs"; }

fs::path page_of(std::string_view program) {
  return docs_dir() / "programs" / (std::string(program) + ".md");
}

// The page with its keyword list replaced by the table's; empty when the page
// has no markers.
std::string with_table(const std::string& page, const klib::KeywordTable& t) {
  const std::size_t b = page.find(begin_mark);
  const std::size_t e = page.find(end_mark);
  if (b == std::string::npos || e == std::string::npos || e < b) return {};
  const std::size_t after_begin = page.find('\n', b) + 1;
  return page.substr(0, after_begin) + klib::keywords_markdown(t.keys) + page.substr(e);
}

TEST(Docs, KeywordListsAreTheProgramsTables) {
  const bool update = std::getenv("KORD_UPDATE_DOCS") != nullptr;
  for (const klib::KeywordTable& t : tables) {
    const fs::path page = page_of(t.program);
    ASSERT_TRUE(fs::exists(page)) << page;
    const std::string text = testsupport::slurp(page);
    const std::string expected = with_table(text, t);
    ASSERT_FALSE(expected.empty()) << page << ": no keyword table markers";
    if (update && expected != text) {
      std::ofstream(page, std::ios::binary) << expected;
      continue;
    }
    EXPECT_TRUE(expected == text) << page << " differs from " << t.program
                                  << "'s keyword table (run the docs test with KORD_UPDATE_DOCS=1): "
                                  << testsupport::first_difference(expected, text);
  }
}

// No two keywords of one part of a table are the same; a keyword named twice
// would be documented twice and checked once.
TEST(Docs, KeywordTablesHoldEachKeywordOnce) {
  for (const klib::KeywordTable& t : tables) {
    std::set<std::string> seen;
    for (const klib::Keyword& k : t.keys)
      EXPECT_TRUE(seen.insert(std::string(k.part) + "/" + std::string(k.key)).second) << t.program << " " << k.key;
  }
}

TEST(Docs, EveryProgramHasAPageLinkedFromTheIndex) {
  const std::string index = testsupport::slurp(docs_dir() / "README.md");
  std::istringstream names(KORD_PROGRAM_NAMES);
  for (std::string n; names >> n;) {
    EXPECT_TRUE(fs::exists(page_of(n))) << n;
    EXPECT_NE(index.find("(programs/" + n + ".md)"), std::string::npos) << n << " is not linked from docs/README.md";
  }
}

// Links between the pages lead to pages that exist.
TEST(Docs, RelativeLinksLeadToFiles) {
  for (const auto& entry : fs::recursive_directory_iterator(docs_dir())) {
    if (entry.path().extension() != ".md") continue;
    const std::string text = testsupport::slurp(entry.path());
    for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const std::size_t end = text.find(')', at);
      std::string target = text.substr(at + 2, end - at - 2);
      if (target.starts_with("http") || target.starts_with("#")) continue;
      if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
      EXPECT_TRUE(fs::exists(entry.path().parent_path() / target)) << entry.path() << ": " << target;
    }
  }
}

}  // namespace

namespace {

// kord's help points to the reference; every docs/ path it names exists.
TEST(Docs, KordHelpNamesPagesThatExist) {
  testsupport::ProgramRun run;
  const testsupport::RunResult r = run.run("kord", {"-h"});
  ASSERT_EQ(r.status, 0) << r.out;
  int named = 0;
  for (std::size_t at = r.out.find("docs/"); at != std::string::npos; at = r.out.find("docs/", at + 1)) {
    std::size_t end = r.out.find_first_of(" ,\n", at);
    std::string path = r.out.substr(at, end - at);
    while (!path.empty() && path.back() == '.') path.pop_back();
    EXPECT_TRUE(fs::exists(docs_dir().parent_path() / path)) << path;
    ++named;
  }
  EXPECT_GE(named, 1) << r.out;
}

}  // namespace
