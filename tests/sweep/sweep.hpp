#pragma once
// The sweep of hand edits over the examples: every text input of every
// example folder (and of the tests' fixture runs, sweep.cpp) is edited one
// small edit at a time, as a person edits a file by hand (a character, a
// word, a value or a whole line), at positions drawn from a fixed seed; the
// programs run on the edited copy and on the copy as committed, and each
// edit is sorted by what the run made of it:
//   same        every output and standard output and error the same (the
//               time of the run aside);
//   named       the run stopped (a non-zero exit status), or a new line of
//               its standard output or error or of a file it wrote names the
//               edited file and a line number;
//   documented  an output changed, nothing names the edit, and the table of
//               allowed changes (sweep.cpp) says why, with the page that
//               documents it (a free-text field copied through, a default);
//   copied      an output changed, nothing names the edit, and every line
//               that changed is the edited line copied as written where the
//               committed one stood (a converter writing the name as typed,
//               a line given twice written twice), or the outputs differ in
//               the case of letters alone: the output shows the edit;
//   silent      an output changed and nothing names the edit;
//   fault       the run crashed, reported a sanitizer fault or an internal
//               error, or ran past its time limit.
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace sweep {

enum class Kind {
  blank_to_tab,
  tab_column_1,
  tab_after_last_word,
  comment_word,
  last_word_deleted,
  word_shifted,
  line_doubled,
  blank_line_after,
  comma_for_point,
  case_changed,
  nbsp_for_blank,
  middle_value_left_out,
};
inline constexpr Kind all_kinds[] = {
    Kind::blank_to_tab,   Kind::tab_column_1,     Kind::tab_after_last_word, Kind::comment_word,
    Kind::last_word_deleted, Kind::word_shifted,  Kind::line_doubled,        Kind::blank_line_after,
    Kind::comma_for_point, Kind::case_changed,    Kind::nbsp_for_blank,      Kind::middle_value_left_out};
// The one-character kinds (a tab, a comment word, a word deleted or shifted).
inline constexpr Kind one_character_kinds[] = {Kind::blank_to_tab,      Kind::tab_column_1,
                                               Kind::tab_after_last_word, Kind::comment_word,
                                               Kind::last_word_deleted, Kind::word_shifted};
const char* kind_name(Kind kind);

// One edit of one line of a file: the line changed, or (line-doubled,
// blank-line-after) a line put after it.
struct Edit {
  std::string file;  // relative to the example folder
  long line = 0;     // 1-based
  long column = 0;   // 1-based, of the committed line (1 for a line put after it)
  Kind kind = Kind::blank_to_tab;
  std::string before;  // the line as committed (without its line end)
  std::string after;   // the line edited; "line\nadded" where a line is put after it
  // The line put after the edited one, if any (after the '\n' of `after`).
  bool adds_line() const { return after.find('\n') != std::string::npos; }
  std::string added() const { return adds_line() ? after.substr(after.find('\n') + 1) : std::string(); }
};

// Up to `per_kind` distinct edits of each of `kinds` in `text`, at
// positions drawn from `seed` and the example and file names: the same
// arguments give the same edits on every machine.
std::vector<Edit> make_edits(const std::string& text, const std::string& example, const std::string& file,
                             std::uint64_t seed, int per_kind, const std::vector<Kind>& kinds);
// The text with the edit's line replaced by its edited form (a line put
// after it ends as the line does).
std::string apply(const std::string& text, const Edit& edit);
// A line with its tabs shown as <TAB>, a non-breaking space as <NBSP>.
std::string visible(const std::string& line);

enum class Class { same, named, documented, copied, silent, fault };
const char* class_name(Class c);

struct Options {
  std::uint64_t seed = 1;
  int per_kind = 3;       // edits of each kind in each text file
  int sample = 0;         // > 0: only so many of a file's edits, drawn from the seed
  // > 0: in place of the edits of each file, so many edits of each kind on
  // each command, in one file it reads; the file and the edits drawn from
  // the seed mixed with the command's folder and words and the kind.
  int per_run = 0;
  int jobs = 0;           // runs at a time (0: the number of cores)
  double time_limit = 60;  // seconds a run may take at least (10 times the unedited run's time if more)
  std::vector<std::string> examples;  // empty: every example folder
  bool extra_runs = true;  // the sweep's own runs (examples/network, the tests' fixtures) besides the README's
  std::vector<Kind> kinds = {std::begin(all_kinds), std::end(all_kinds)};
  // Every text file tried on its own to learn whether a command reads it
  // (else the files a command's arguments and its files name are taken as
  // read without a run: fewer runs, and some edits run on a command that
  // does not read them).
  bool probe_each = true;
  bool progress = false;  // a line on standard error now and then
};

// The outcome of one edit on one command of its example.
struct Outcome {
  std::string example;
  std::string command;  // as printed in the README, without the folder
  Edit edit;
  Class cls = Class::same;
  bool stop_unnamed = false;          // named by its exit status alone
  std::vector<std::string> changed;   // the outputs that differ
  std::string note;                   // the naming line, the first difference, the fault or the reason
  std::string page;                   // documented: the page
};

struct Result {
  Options options;
  std::vector<std::string> left_out;  // example folders not swept, each with why
  std::vector<std::string> notes;     // examples and files passed over, outputs that differ run to run
  std::vector<Outcome> outcomes;
  long runs = 0;
  double seconds = 0;
  std::size_t count(Class c) const;
};

Result run_sweep(const Options& options);
// The table by layout (example folder and file), by edit kind, and the list
// of every silent and faulty edit.
std::string report(const Result& result);
// The silent and faulty edits alone.
std::string silent_list(const Result& result);

}  // namespace sweep
