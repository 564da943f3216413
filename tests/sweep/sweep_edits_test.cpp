// The sweep of hand edits over the examples (tests/sweep/sweep.hpp).
//
// Without arguments (or with GoogleTest's own) it is a test: a seeded sample
// of the sweep, which fails on any silent edit or fault and prints them; the
// whole table goes to edit-sweep-sample.txt in the working directory.
// With arguments of its own it runs the sweep they ask for and writes the
// table to a file (scripts/edit-sweep.sh runs it so):
//
//   sweep_edits_test --full [--seed N] [--edits N] [--sample N] [--per-run N]
//                    [-j N] [--example FOLDER]... [--kinds KIND,...]
//                    [--time-limit S] [--out FILE]
//   sweep_edits_test --ci-sample [--out FILE]     the held sample of the tests
//   sweep_edits_test --ci-sample-all [--out FILE] the sample of every kind and run
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "tests/sweep/sweep.hpp"

namespace {

// The samples the tests run. The files a command's arguments and files
// name are taken as read without a probe run, and the tests share the
// machine with the others (two runs at a time).
sweep::Options sample_base() {
  sweep::Options o;
  o.seed = 20261217;
  o.jobs = 2;
  o.probe_each = false;
  return o;
}

// The held sample: one edit of each one-character kind in every text file
// the README's example commands read, two of them drawn per file (one in the
// slower sanitizer build). The readers keep their rules on these edits: a
// silent edit or a fault fails the test.
sweep::Options held_sample() {
  sweep::Options o = sample_base();
  o.per_kind = 1;
#if defined(__SANITIZE_ADDRESS__)
  o.sample = 1;
#else
  o.sample = 2;
#endif
  o.kinds = {std::begin(sweep::one_character_kinds), std::end(sweep::one_character_kinds)};
  o.extra_runs = false;
  return o;
}

// The sample of every kind and every run: two edits of each kind (one in the
// sanitizer build) on every command (the README's example commands and the
// sweep's own runs), in a file the command reads; the file and the line drawn
// from a seed mixed with the command and the kind, so that each command and
// kind has a draw of its own and none is the whole sweep's.
sweep::Options ci_sample() {
  sweep::Options o = sample_base();
#if defined(__SANITIZE_ADDRESS__)
  o.per_run = 1;
#else
  o.per_run = 2;
#endif
  return o;
}

// Every edit each kind makes of a small line, by hand; the same seed gives
// the same edits, and an edit replaces its line alone (or puts a line after
// it), line ends kept.
TEST(EditSweep, EditsOfEachKind) {
  struct Row {
    sweep::Kind kind;
    std::string line;
    std::set<std::string> edited;  // the line's text in the edited file, without its last line end
  };
  const Row rows[] = {
      {sweep::Kind::blank_to_tab, "ab cd", {"ab\tcd"}},
      {sweep::Kind::tab_column_1, "ab cd", {"\tab cd"}},
      {sweep::Kind::tab_after_last_word, "ab cd", {"ab cd\t"}},
      {sweep::Kind::comment_word, "ab cd", {"#x ab cd", "ab #x cd"}},
      {sweep::Kind::last_word_deleted, "ab cd", {"ab"}},
      {sweep::Kind::word_shifted, "ab cd", {" abcd", "abcd "}},
      {sweep::Kind::line_doubled, "ab cd", {"ab cd\r\nab cd"}},
      {sweep::Kind::blank_line_after, "ab cd", {"ab cd\r\n"}},
      {sweep::Kind::comma_for_point, "ab 1.5 -2.D+3 .5 5 1.2.3", {"ab 1,5 -2.D+3 .5 5 1.2.3", "ab 1.5 -2,D+3 .5 5 1.2.3",
                                                                  "ab 1.5 -2.D+3 ,5 5 1.2.3"}},
      {sweep::Kind::case_changed, "AB_C W 1.0 s ALGO_GPS",
       {"AB_C w 1.0 s ALGO_GPS", "AB_C W 1.0 S ALGO_GPS", "AB_C W 1.0 s algo_gps", "AB_C W 1.0 s aLGO_GPS",
        "AB_C W 1.0 s AlGO_GPS", "AB_C W 1.0 s ALgO_GPS", "AB_C W 1.0 s ALGo_GPS", "AB_C W 1.0 s ALGO_gPS",
        "AB_C W 1.0 s ALGO_GpS", "AB_C W 1.0 s ALGO_GPs"}},
      {sweep::Kind::nbsp_for_blank, "ab  cd", {"ab\xC2\xA0 cd", "ab \xC2\xA0" "cd"}},
      {sweep::Kind::middle_value_left_out, "ab cd  ef gh", {"ab  ef gh", "ab cd gh"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(sweep::kind_name(row.kind));
    const std::string text = "# a line\r\n" + row.line + "\r\n";
    const std::vector<sweep::Edit> edits = sweep::make_edits(text, "ex", "f.lst", 7, 30, {row.kind});
    std::set<std::string> made;
    for (const sweep::Edit& e : edits)
      if (e.line == 2) {
        EXPECT_EQ(e.before, row.line);
        const std::string t = sweep::apply(text, e);
        ASSERT_TRUE(t.starts_with("# a line\r\n") && t.ends_with("\r\n")) << t;
        made.insert(t.substr(10, t.size() - 12));
      }
    EXPECT_EQ(made, row.edited);
    const std::vector<sweep::Edit> again = sweep::make_edits(text, "ex", "f.lst", 7, 30, {row.kind});
    ASSERT_EQ(again.size(), edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(again[i].after, edits[i].after);
  }
  // A line put after the last line of a file without a line end.
  const std::vector<sweep::Edit> doubled = sweep::make_edits("ab", "ex", "f", 1, 1, {sweep::Kind::line_doubled});
  ASSERT_EQ(doubled.size(), 1u);
  EXPECT_EQ(sweep::apply("ab", doubled[0]), "ab\nab");
  EXPECT_EQ(sweep::visible("a\tb\xC2\xA0" "c"), "a<TAB>b<NBSP>c");
}

// Every edit of the held sample reads the same, is named by the run, or is
// a documented change (the table of sweep.cpp); a silent edit or a fault
// fails the test, so that no reader loses its rules again.
TEST(EditSweep, SampleOfOneCharacterEditsIsNamedOrReadsTheSame) {
  const sweep::Result r = sweep::run_sweep(held_sample());
  const std::string text = sweep::report(r);
  std::ofstream("edit-sweep-sample.txt") << text;
  EXPECT_GT(r.outcomes.size(), 0u);
  EXPECT_EQ(r.count(sweep::Class::silent) + r.count(sweep::Class::fault), 0u)
      << "edits whose run changed an output without naming the edit, or that ended in a fault (the whole table: "
         "edit-sweep-sample.txt in the test's directory)\n"
      << sweep::silent_list(r);
}

// The sample of every kind over every run: a silent edit or a fault (a
// crash, a sanitizer report, an internal error, a run past its time) fails
// the test, and the whole table is written beside it.
TEST(EditSweep, SampleOfEveryKindAndRun) {
  const sweep::Result r = sweep::run_sweep(ci_sample());
  const std::string text = sweep::report(r);
  std::ofstream("edit-sweep-sample-all.txt") << text;
  // A folder left out (examples/network where python3 is missing) is said.
  for (const std::string& l : r.left_out) std::cout << "edit sweep: left out: " << l << "\n";
  EXPECT_GT(r.outcomes.size(), 0u);
  EXPECT_EQ(r.count(sweep::Class::fault), 0u) << sweep::silent_list(r);
  EXPECT_EQ(r.count(sweep::Class::silent), 0u) << sweep::silent_list(r);
  std::cout << "edit sweep, every kind and run: " << r.outcomes.size() << " edits, " << r.count(sweep::Class::silent)
            << " silent (the table: edit-sweep-sample-all.txt in the test's directory)\n";
}

int usage(const char* why) {
  if (why != nullptr) std::cerr << "sweep_edits_test: " << why << "\n";
  std::cerr << "usage: sweep_edits_test --full [--seed N] [--edits N] [--sample N] [--per-run N] [-j N]\n"
               "                        [--example FOLDER]... [--kinds KIND,...] [--time-limit S] [--out FILE]\n"
               "       sweep_edits_test --ci-sample|--ci-sample-all [--out FILE]\n"
               "kinds:";
  for (const sweep::Kind k : sweep::all_kinds) std::cerr << " " << sweep::kind_name(k);
  std::cerr << "\n";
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
    } else if (a == "--ci-sample" || a == "--ci-sample-all") {
      mode = true;
      o = a == "--ci-sample" ? held_sample() : ci_sample();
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
    } else if (a == "--per-run") {
      if (!number(value(), v)) return usage("--per-run takes a number");
      o.per_run = static_cast<int>(v);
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
  if (!mode) return usage("--full, --ci-sample or --ci-sample-all");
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
              << r.count(sweep::Class::copied) << " copied, "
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
