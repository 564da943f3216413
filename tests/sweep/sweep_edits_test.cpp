// The sweep of one-character edits over the examples (tests/sweep/sweep.hpp).
//
// Without arguments (or with GoogleTest's own) it is a test: a seeded sample
// of the sweep, which fails on any silent edit or fault and prints them; the
// whole table goes to edit-sweep-sample.txt in the working directory.
// With arguments of its own it runs the sweep they ask for and writes the
// table to a file (scripts/edit-sweep.sh runs it so):
//
//   sweep_edits_test --full [--seed N] [--edits N] [--sample N] [-j N]
//                    [--example FOLDER]... [--kinds KIND,...] [--time-limit S]
//                    [--out FILE]
//   sweep_edits_test --ci-sample [--out FILE]     the test's sample
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "tests/sweep/sweep.hpp"

namespace {

// The sample the test runs: one edit of each kind in every text file an
// example command reads, two of them drawn by the seed (one in the slower
// sanitizer build).
sweep::Options ci_sample() {
  sweep::Options o;
  o.seed = 20261217;
  o.per_kind = 1;
#if defined(__SANITIZE_ADDRESS__)
  o.sample = 1;
#else
  o.sample = 2;
#endif
  // The test shares the machine with the other tests.
  o.jobs = 2;
  o.probe_each = false;
  return o;
}

// Every edit each kind makes of a small line, by hand; the same seed gives
// the same edits, and an edit replaces its line alone, line ends kept.
TEST(EditSweep, EditsOfEachKind) {
  const std::string text = "# two words\r\nab cd\r\n";
  const std::map<sweep::Kind, std::set<std::string>> expected = {
      {sweep::Kind::blank_to_tab, {"ab\tcd"}},
      {sweep::Kind::tab_column_1, {"\tab cd"}},
      {sweep::Kind::tab_after_last_word, {"ab cd\t"}},
      {sweep::Kind::comment_word, {"#x ab cd", "ab #x cd"}},
      {sweep::Kind::last_word_deleted, {"ab"}},
      {sweep::Kind::word_shifted, {" abcd", "abcd "}},
  };
  for (const auto& [kind, lines] : expected) {
    SCOPED_TRACE(sweep::kind_name(kind));
    const std::vector<sweep::Edit> edits = sweep::make_edits(text, "ex", "f.lst", 7, 30, {kind});
    std::set<std::string> made;
    for (const sweep::Edit& e : edits)
      if (e.line == 2) {
        EXPECT_EQ(e.before, "ab cd");
        made.insert(e.after);
        EXPECT_EQ(sweep::apply(text, e), "# two words\r\n" + e.after + "\r\n");
      }
    EXPECT_EQ(made, lines);
    const std::vector<sweep::Edit> again = sweep::make_edits(text, "ex", "f.lst", 7, 30, {kind});
    ASSERT_EQ(again.size(), edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(again[i].after, edits[i].after);
  }
  EXPECT_EQ(sweep::visible("a\tb"), "a<TAB>b");
}

// Every edit of the sample reads the same, is named by the run, or is a
// documented change (the table of sweep.cpp); a silent edit or a fault
// fails the test, so that no reader loses its rules again and no new one
// goes unnoticed.
TEST(EditSweep, SampleOfOneCharacterEditsIsNamedOrReadsTheSame) {
  const sweep::Result r = sweep::run_sweep(ci_sample());
  const std::string text = sweep::report(r);
  std::ofstream("edit-sweep-sample.txt") << text;
  EXPECT_GT(r.outcomes.size(), 0u);
  EXPECT_EQ(r.count(sweep::Class::silent) + r.count(sweep::Class::fault), 0u)
      << "edits whose run changed an output without naming the edit, or that ended in a fault (the whole table: "
         "edit-sweep-sample.txt in the test's directory)\n"
      << sweep::silent_list(r);
}

int usage(const char* why) {
  if (why != nullptr) std::cerr << "sweep_edits_test: " << why << "\n";
  std::cerr << "usage: sweep_edits_test --full [--seed N] [--edits N] [--sample N] [-j N] [--example FOLDER]...\n"
               "                        [--kinds KIND,...] [--time-limit S] [--out FILE]\n"
               "       sweep_edits_test --ci-sample [--out FILE]\n"
               "kinds: blank-to-tab tab-column-1 tab-after-last-word comment-word last-word-deleted word-shifted\n";
  return 2;
}

bool number(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return *end == '\0' && v >= 0;
}

int run_command_line(int argc, char** argv) {
  sweep::Options o;
  std::string out;
  bool mode = false;
  o.progress = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    long v = 0;
    if (a == "--full") {
      mode = true;
    } else if (a == "--ci-sample") {
      mode = true;
      o = ci_sample();
      o.jobs = 0;
      o.progress = true;
    } else if (a == "--seed") {
      if (!number(value(), v)) return usage("--seed takes a number");
      o.seed = static_cast<std::uint64_t>(v);
    } else if (a == "--edits") {
      if (!number(value(), v) || v == 0) return usage("--edits takes a number from 1");
      o.per_kind = static_cast<int>(v);
    } else if (a == "--sample") {
      if (!number(value(), v)) return usage("--sample takes a number");
      o.sample = static_cast<int>(v);
    } else if (a == "-j" || a == "--jobs") {
      if (!number(value(), v)) return usage("-j takes a number");
      o.jobs = static_cast<int>(v);
    } else if (a == "--time-limit") {
      if (!number(value(), v) || v == 0) return usage("--time-limit takes a number of seconds");
      o.time_limit = static_cast<double>(v);
    } else if (a == "--example") {
      const std::string e = value();
      if (e.empty()) return usage("--example takes a folder of examples/");
      o.examples.push_back(e);
    } else if (a == "--kinds") {
      std::string list = value();
      o.kinds.clear();
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const std::string k = list.substr(at, comma - at);
        bool known = false;
        for (const sweep::Kind kind : sweep::all_kinds)
          if (k == sweep::kind_name(kind)) {
            o.kinds.push_back(kind);
            known = true;
          }
        if (!known) return usage(("no edit kind " + k).c_str());
        at = comma + 1;
      }
    } else if (a == "--out") {
      out = value();
      if (out.empty()) return usage("--out takes a file name");
    } else if (a == "-h" || a == "--help") {
      usage(nullptr);
      return 0;
    } else {
      return usage(("unknown argument " + a).c_str());
    }
  }
  if (!mode) return usage("--full or --ci-sample");
  const sweep::Result r = sweep::run_sweep(o);
  const std::string text = sweep::report(r);
  if (out.empty()) {
    std::cout << text;
  } else {
    std::ofstream f(out);
    f << text;
    if (!f.flush()) {
      std::cerr << "sweep_edits_test: cannot write " << out << "\n";
      return 2;
    }
    std::cout << "edit sweep: " << r.outcomes.size() << " edits: " << r.count(sweep::Class::same) << " same, "
              << r.count(sweep::Class::named) << " named, " << r.count(sweep::Class::documented) << " documented, "
              << r.count(sweep::Class::silent) << " silent, " << r.count(sweep::Class::fault)
              << " faults; the table is in " << out << "\n";
  }
  return r.count(sweep::Class::silent) + r.count(sweep::Class::fault) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).starts_with("--gtest")) {
      ::testing::InitGoogleTest(&argc, argv);
      return RUN_ALL_TESTS();
    }
  if (argc > 1) return run_command_line(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
