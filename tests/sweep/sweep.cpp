#include "tests/sweep/sweep.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/examples.hpp"
#include "tests/support/program_run.hpp"
#include "tests/support/readme_commands.hpp"

namespace fs = std::filesystem;

namespace sweep {

// Edits that rightly change an output without a word: the example folders
// (globs separated by blanks; a fixture run's folder is its path from the
// source root), the edited file (a glob), the edit kinds ("" any, else names
// separated by blanks), a pattern the committed line matches ("" any), a
// glob every changed output must match ("" any), whether each changed line
// of those outputs must be the committed line copied (it holds the
// committed line's text, and the edited run's line the edited text; for a
// line put after it, the output holds one line more, that line copied:
// a blank line only where the row names blank-line-after, since a page
// that says a file's lines are copied says nothing of blank lines), why,
// the page that documents it, and a pattern the edited line matches ("" any).
struct Allowed {
  const char* example;
  const char* file;
  const char* kinds;
  const char* line;
  const char* outputs;
  bool copied;
  const char* reason;
  const char* page;
  const char* edited = "";
};

// The folders whose runs are kord's, and morvel's.
const char* const kord_runs = "kord network tests/kord/*";
const char* const morvel_runs = "morvel tests/morvel/*";

const std::vector<Allowed> allowed = {
    {kord_runs, "*.drv", "", "", "kord.out", true, "the report copies the drive file's keyword lines as read",
     "docs/formats/kord-report.md"},
    {kord_runs, "sites.lst", "last-word-deleted", R"(^\S+\.qob\S*(\s+\S+){1,4}\s*$)", "", false,
     "a sub-file line's factor words left out take their defaults (1.0, 1.0, 0.0, 0.0)", "docs/formats/input-list.md"},
    {kord_runs, "internal.lst", "last-word-deleted", R"(^\s*\d+\s+\d+\s*$)", "", false,
     "the method word of the internal-constraint list's first line left out is method 1",
     "docs/formats/kord-lists.md"},
    {kord_runs, "internal.lst", "last-word-deleted", R"(^[A-Za-z]\S*(\s+\S+){1,8}\s*$)", "", false,
     "an internal-constraint site line's factor words left out: words 8 and 9 of a line of four words or more, "
     "words 2 and 3 of a shorter one, 1.0 where the line gives none",
     "docs/formats/kord-lists.md"},
    {kord_runs, "post.lst", "last-word-deleted", R"(^\s*\S+\s*$)", "kord.out", false,
     "an event's site line left blank uses up one of its lines and adds no entry: only the report's warning on "
     "the site the line named, which the input list does not hold, goes",
     "docs/formats/kord-lists.md"},
    {kord_runs, "quake.lst", "last-word-deleted", R"(^\s*\S+\s*$)", "kord.out", false,
     "an event's site line left blank uses up one of its lines and adds no entry: only the report's warning on "
     "the site the line named, which the input list does not hold, goes",
     "docs/formats/kord-lists.md"},
    {kord_runs, "phase.lst", "last-word-deleted", R"(^\s*\S+\s+\S+\s+\S+\s+\S{8,}\s*$)", "", false,
     "a phase-centre entry line without its name word names the entry phas_<k>", "docs/formats/kord-lists.md"},
    {kord_runs, "post.lst", "last-word-deleted", R"(^\s*\S+(\s+\S+){1,6}\s*$)", "", false,
     "a trailing word left out of an event line or a site line takes its stated default (tag ps, decay type 2, "
     "decay time and second time constant 1.0; sigmas and amplitudes 10.0)",
     "docs/formats/kord-lists.md"},
    {kord_runs, "quake.lst", "last-word-deleted", R"(^\s*\S+(\s+\S+){1,7}\s*$)", "", false,
     "a trailing word left out of an event line or a site line takes its stated default (tag qk, factor 1.0; "
     "sigmas and jumps 10.0, mode 1)",
     "docs/formats/kord-lists.md"},
    {kord_runs, "offset.lst", "last-word-deleted", R"(^\s*\S+\s+\S+\s+\S+(\s+\S+){1,2}\s*$)", "", false,
     "a window offset line's epochs left out take their defaults (start 1900.0, end 2000.0)",
     "docs/formats/kord-lists.md"},
    {morvel_runs, "pert.lst", "", "", "*.out", true, "the report copies the perturbation list",
     "docs/formats/morvel-report.md"},
    {morvel_runs, "const.lst", "", "", "*.out", true, "the report copies the constraint list",
     "docs/formats/morvel-report.md"},
    {morvel_runs, "*qob.lst", "last-word-deleted", R"(^\S+(\s+\S+){4}\s*$)", "", false,
     "a qob list line's group left out is group 0", "docs/formats/morvel-lists.md"},
    {morvel_runs, "abandon.lst", "comment-word", R"(^[A-Z][A-Z0-9_]* +[0-9.]+( +[0-9.]+)*\s*$)", "", false,
     "a comment after a site line's first words leaves the line of those words: one word abandons the site for "
     "all time, two for the epoch",
     "docs/formats/morvel-lists.md"},
    {morvel_runs, "abandon.lst", "last-word-deleted", R"(^[A-Z][A-Z0-9_]*\s+[0-9.]+\s*$)", "", false,
     "an abandoned-site line of one word abandons the site for all time, of two words about the epoch",
     "docs/formats/morvel-lists.md"},
    {morvel_runs, "internal.lst", "last-word-deleted", R"(^\s*[xyzuvwsXYZUVWS]+(\s+[xyzuvwsXYZUVWS]+)+\s*$)", "",
     false, "the frame terms of the internal-constraint list's first line are given by letter, in any words: a word "
     "left out leaves its terms out", "docs/formats/morvel-lists.md"},
    {morvel_runs, "*.drv", "last-word-deleted", R"(^ (mapping|residual_file|baseline):\s*\S+\s+\S+\s*$)", "", false,
     "the mode word after the file name left out: the keyword's default mode (mapping v, residual_file c, "
     "baseline of positions)",
     "docs/programs/morvel.md"},
    {morvel_runs, "*.drv", "last-word-deleted", R"(^ sinex:\s*\S+\s+\S+\s*$)", "", false,
     "the SINEX header file is optional: without it the SINEX file's header takes no text from one",
     "docs/programs/morvel.md"},
    {morvel_runs, "*.hdr", "", "", "*.snx", true, "the SINEX header file's lines are copied into the SINEX header",
     "docs/programs/morvel.md"},
    {"brantel", "first.net", "", R"(^\*)", "diff.out", true,
     "header and comment lines of the first file are copied in place", "docs/formats/tool-outputs.md"},
    {"corvish", "edm.dat", "", "", "edm.new", true, "every line but the distances it corrects is copied unchanged",
     "docs/formats/edm-observations.md"},
    {"nurvik", "pairs.txt", "", R"(^\*)", "baselines.txt", true, "comment lines of the pairs file are copied",
     "docs/formats/tool-outputs.md"},
    {"vantrel", "pairs.txt", "", R"(^\*)", "rates.txt", true, "comment lines of the pairs file are copied",
     "docs/formats/tool-outputs.md"},
    {"mendle", "subfiles.lst", "", "", "input.lst", true,
     "the rest of a sub-file line (the weight and options of kord's input list) is copied unchanged",
     "docs/programs/mendle.md"},
    {"dulvar", "net.net", "", "", "<stdout>", true,
     "a record that does not read is copied after \" read record error:\", before the warning naming it",
     "docs/programs/dulvar.md"},
    {"hesket", "sites.net", "word-shifted last-word-deleted", "", "nam.net", false,
     "a record is copied with only its velocity columns rewritten: the full name as it stands, and the fields "
     "left out at its end (they read as zero) left out",
     "docs/programs/hesket.md"},
    {"sorvane", "in.net", "", R"(^\*)", "out.net", true, "header and comment lines of the input are copied unchanged",
     "docs/programs/sorvane.md"},
    {"sorvane", "in.net", "last-word-deleted", R"(^\*\s*$)", "out.net", false,
     "a comment line emptied is an empty line, which is not copied", "docs/programs/sorvane.md"},
    {"sorvane", "in.net", "last-word-deleted", "^ ", "out.net", false,
     "a record's fields left out at its end read as zero and are written so", "docs/programs/sorvane.md"},
    {"cobrind tests/velcov/cobrind/*", "*.lst", "last-word-deleted", R"(^\S+\s+1\s+\S+\s*$)", "", false,
     "the output name left out of a list line that starts a group is the stacov file's name followed by .out",
     "docs/formats/tool-lists.md"},
    {"velcov", "qsites.lst", "last-word-deleted middle-value-left-out comment-word", R"(^\s*\S+\s+\S+)", "", false,
     "a line of the output site list holds any number of site names: a name left out, or after a comment word, is a "
     "site not written",
     "docs/formats/kord-lists.md"},
    {kord_runs, "quasi.lst", "last-word-deleted middle-value-left-out comment-word", R"(^\s*\S+\s+\S+)", "", false,
     "a line of the output site list holds any number of site names: a name left out, or after a comment word, is a "
     "site not written",
     "docs/formats/kord-lists.md"},
    {"rastovel tests/nettools/rastovel/*", "sites.lst", "last-word-deleted", "", "*.tab", false,
     "a blank line of the site list counts among its lines and names no site", "docs/programs/rastovel.md"},
    {"brantel", "first.net", "last-word-deleted", "", "diff.out", false,
     "a field left out at the end of a record reads as zero, and the fields the option keeps are the first "
     "file's",
     "docs/formats/net-file.md"},
    {"pendra", "omit.lst", "last-word-deleted", "", "", false,
     "an omitted span's end epoch left out is 2200.0", "docs/formats/pendra-lists.md"},
    {"pendra", "params.lst", "last-word-deleted", R"(\d\s+[A-Za-z]\w*\s*$)", "pendra.out", false,
     "a parameter line's note is copied into the report's note column", "docs/formats/pendra-outputs.md"},
    {"*", "*.drv", "last-word-deleted", R"(^ \w+:\s*\S+\s*$)", "", false,
     "a keyword with an empty value counts as absent", "docs/formats/drive-file.md"},
    {"*", "*.drv", "word-shifted", R"(^ \w+:)", "", false, "a line whose column 1 is not blank is a comment",
     "docs/formats/drive-file.md", R"(^\S)"},
    {morvel_runs, "*.drv", "", "", "*.out", true, "the report copies the drive file's keyword lines as read",
     "docs/formats/morvel-report.md"},
    {"velcov", "brisken.drv", "", "", "brisken.out", true,
     "the report copies the drive file's keyword lines as read", "docs/programs/brisken.md"},
    {morvel_runs, "*.hdr", "", R"(^ (DESCRIP|INPUT):)", "*.snx", false,
     "the DESCRIP and INPUT texts of the SINEX header file are copied into the SINEX header",
     "docs/programs/morvel.md"},
    {"murvane", "abcd.pos", "", R"(^\*)", "*.cor", true, "header lines of a series are copied into its output",
     "docs/formats/series.md"},
    {"tavisk", "sinex.info", "", "", "*.snx", true,
     "the lines after the copying line are copied into the SINEX file as they stand", "docs/programs/tavisk.md"},
    {"talvex", "rename*.lst", "last-word-deleted", R"(^\s*\S+\s+\S+(\s+[-+.0-9]\S*){1,3}\s*$)", "*.qob", false,
     "a rename line's shifts are optional: one left out at the line's end is 0", "docs/formats/talvex-lists.md"},
    {"velcov", "input.lst", "last-word-deleted", R"(^\S+\s+[-+0-9.][0-9.DdEe+-]*\s*$)", "", false,
     "a sub-file line's covariance scale factor left out is 1.0", "docs/formats/input-list.md"},
    {"lomber", "coords.qob", "word-shifted", R"(^year:)", "baselines.qob", true,
     "the epoch line is copied into the output as it stands, up to its last word", "docs/programs/lomber.md"},
    {"talvex", "sample35.qob", "word-shifted", R"(^[A-Z0-9]{4}_\S+\s+\S)", "sample_kord.qob", true,
     "style kord copies the first 80 characters of each site line it keeps as they stand",
     "docs/programs/talvex.md"},
    // dovrel
    {"dovrel tests/nettools/dovrel/*", "*", "comment-word", "", "", false,
     "a line whose first word begins with \"#\" or \"!\" is a comment, a station put out of the file on purpose, "
     "and is passed over without a word (stainfo, sta_pos, sopac_v, syn_vol; a globk line not beginning with a "
     "blank, a bbook line whose columns 8-9 do not read 80)",
     "docs/programs/dovrel.md", R"(^\s*[#!])"},
    {"tests/nettools/dovrel/*", "bernese.crd", "last-word-deleted", R"(^\s*\S+\s*$)", "<stdout>", false,
     "a Bernese line of one word emptied is a blank line, which passes: only the warning on the line that held a "
     "station number alone goes",
     "docs/programs/dovrel.md"},
    // rastovel
    {"rastovel tests/nettools/rastovel/*", "sites.lst", "last-word-deleted", R"(^\s*\S+\s*$)", "<stdout>", false,
     "a site line left blank counts among the list's lines and names no site: only the warning on the name it "
     "held, which the net file does not hold, goes",
     "docs/programs/rastovel.md"},
    // kord
    {kord_runs, "*.drv", "last-word-deleted", R"(^ mapping:\s*\S+\s+(2|v|2v)\s*$)", "kord.[mo][au][pt]", false,
     "the mapping keyword's option word left out: the mapping file without the full covariance (2) and with "
     "time-series positions without the apriori velocity (v)",
     "docs/programs/kord.md"},
    {kord_runs, "*.drv", "middle-value-left-out", R"(^ link_\w+:\s*\S+\s+\S+\s+tot\S*\s)", "", false,
     "a link's tot word is optional: without it the link acts on the adjustments, not on the totals",
     "docs/programs/kord.md", R"(^ link_\w+:\s*\S+\s+\S+\s+(?!tot)\S)"},
    // brisken's sub-files (the quasi-observation and list tools).
    {"velcov", "sub*.qob", "last-word-deleted", R"(^[A-Z0-9]{4}\S*\s+[-+.0-9]\S*(\s+[-+.0-9]\S*)+\s*$)", "", false,
     "a site line's weights are read as many as the line holds: a weight left out at the line's end is 0",
     "docs/formats/quasi-observation.md"},
    // The net-file line tools and converters (hesket, jostel, dulvar, brantel, fennow, nurvik, vantrel,
    // wendry, zephan, kelvard, sorvane, corvish, yarrick).
    {"yarrick", "blocks.dat", "comment-word", R"(^\s+[0-9])", "history.tbl", false,
     "an observation line whose first word begins with # is a comment: the observation is put out of the count",
     "docs/formats/block-data.md", R"(^\s*#)"},
    {"sorvane", "in.net", "last-word-deleted", R"(^\*\S*\s*$)", "out.net", false,
     "a comment line emptied is an empty line, which is not copied", "docs/programs/sorvane.md"},
    {"corvish", "edm.dat", "tab-after-last-word blank-to-tab comma-for-point last-word-deleted nbsp-for-blank word-shifted",
     R"(^\s*\S+\s+[0-9]+\.[0-9]+)", "edm.new", false,
     "an observation line is written with its distance (word 2) replaced where it stood and the rest of the line "
     "(word 1, the free text after the distance) as it was",
     "docs/formats/edm-observations.md"},
    // pendra, murvane, tirvane
    {"pendra", "params.lst", "comment-word", R"(\d\s+[A-Za-z]\w*\s*$)", "pendra.out", false,
     "a comment word before a parameter line's note leaves the line without its note: the report's note column "
     "is blank",
     "docs/formats/pendra-lists.md", R"(\d\s+[#!]\S*\s+[A-Za-z]\w*\s*$)"},
    {"tirvane", "series.dat", "comment-word", "", "<stdout>", false,
     "a line behind a comment word that holds no point is a heading, passed over without a word: the warning on "
     "the line too short for a point goes with it",
     "docs/formats/tool-outputs.md", R"(^\s*[#!])"},
    // talvex, tavisk, lomber.
    {"tavisk", "sinex.info", "last-word-deleted", R"(^\S+\s*$)", "*.snx", false,
     "a line of the copy emptied is a blank line, which the copy leaves out: the SINEX file holds the copy as "
     "edited",
     "docs/programs/tavisk.md"},
};

namespace {

// ---------------------------------------------------------------------------
// Seeded positions.

std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t hash_text(std::uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return mix(h);
}

// A small generator of its own (splitmix64): the draws are the same with
// every standard library.
struct Draw {
  std::uint64_t state;
  std::uint64_t next() { return mix(state += 0x9e3779b97f4a7c15ULL); }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// A line of a text: its content (without "\r\n" or "\n") and where it starts.
struct Line {
  std::size_t start = 0;
  std::size_t length = 0;
};

std::vector<Line> lines_in(const std::string& text) {
  std::vector<Line> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::size_t len = end - at;
    if (len > 0 && text[at + len - 1] == '\r') --len;
    out.push_back({at, len});
    at = next;
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The words of a line (runs of characters other than blank and tab):
// their first and one-past-last positions.
std::vector<std::pair<std::size_t, std::size_t>> words_of(const std::string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t b = i;
    while (i < s.size() && !blank(s[i])) ++i;
    out.push_back({b, i});
  }
  return out;
}

// A number with a decimal point (an exponent, E or D, may follow).
const std::regex& decimal() {
  static const std::regex r(R"([-+]?([0-9]+\.[0-9]*|\.[0-9]+)([EeDd][-+]?[0-9]+)?)");
  return r;
}

// A site name: four capitals or digits, the first a capital, with or
// without a suffix ("ALGO", "ALGO_GPS").
const std::regex& site_name() {
  static const std::regex r("[A-Z][A-Z0-9]{3}(_[A-Z0-9]+)?");
  return r;
}

char flip_case(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
}

// The edits of one kind a line allows: (column, edited line) each; a line
// put after the line follows it after a '\n'.
std::vector<std::pair<long, std::string>> edits_of(const std::string& s, Kind kind) {
  std::vector<std::pair<long, std::string>> out;
  const auto words = words_of(s);
  switch (kind) {
    case Kind::blank_to_tab:
      for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == ' ') {
          std::string t = s;
          t[i] = '\t';
          out.push_back({static_cast<long>(i) + 1, t});
        }
      break;
    case Kind::tab_column_1:
      if (!s.empty()) out.push_back({1, "\t" + s});
      break;
    case Kind::tab_after_last_word:
      if (!words.empty()) {
        const std::size_t end = words.back().second;
        out.push_back({static_cast<long>(end) + 1, s.substr(0, end) + "\t" + s.substr(end)});
      }
      break;
    case Kind::comment_word:
      for (const auto& [b, e] : words) out.push_back({static_cast<long>(b) + 1, s.substr(0, b) + "#x " + s.substr(b)});
      break;
    case Kind::last_word_deleted:
      if (!words.empty()) {
        std::size_t from = words.back().first;
        while (from > 0 && blank(s[from - 1])) --from;
        out.push_back({static_cast<long>(words.back().first) + 1, s.substr(0, from)});
      }
      break;
    case Kind::word_shifted:
      for (const auto& [b, e] : words) {
        if (b > 0 && s[b - 1] == ' ') {  // one column to the left: the blank before goes after it
          std::string t = s.substr(0, b - 1) + s.substr(b, e - b) + " " + s.substr(e);
          out.push_back({static_cast<long>(b) + 1, t});
        }
        if (e < s.size() && s[e] == ' ') {  // one column to the right
          std::string t = s.substr(0, b) + " " + s.substr(b, e - b) + s.substr(e + 1);
          out.push_back({static_cast<long>(b) + 1, t});
        }
      }
      break;
    case Kind::line_doubled:
      if (!words.empty()) out.push_back({1, s + "\n" + s});
      break;
    case Kind::blank_line_after:
      if (!words.empty()) out.push_back({1, s + "\n"});
      break;
    case Kind::comma_for_point:
      for (const auto& [b, e] : words)
        if (std::regex_match(s.begin() + static_cast<long>(b), s.begin() + static_cast<long>(e), decimal())) {
          const std::size_t point = s.find('.', b);
          out.push_back({static_cast<long>(point) + 1, s.substr(0, point) + "," + s.substr(point + 1)});
        }
      break;
    case Kind::case_changed:
      for (const auto& [b, e] : words) {
        const std::string w = s.substr(b, e - b);
        if (w.size() == 1 && std::string("NSEWnsew").find(w[0]) != std::string::npos) {
          out.push_back({static_cast<long>(b) + 1, s.substr(0, b) + flip_case(w[0]) + s.substr(e)});
        } else if (std::regex_match(w, site_name())) {
          std::string lower = w;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          out.push_back({static_cast<long>(b) + 1, s.substr(0, b) + lower + s.substr(e)});
          for (std::size_t i = 0; i < w.size(); ++i)  // one letter
            if (std::isalpha(static_cast<unsigned char>(w[i])))
              out.push_back({static_cast<long>(b + i) + 1, s.substr(0, b + i) + flip_case(w[i]) + s.substr(b + i + 1)});
        }
      }
      break;
    case Kind::nbsp_for_blank:
      for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == ' ') out.push_back({static_cast<long>(i) + 1, s.substr(0, i) + "\xC2\xA0" + s.substr(i + 1)});
      break;
    case Kind::middle_value_left_out:
      for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        std::size_t from = words[k].first;
        while (from > 0 && blank(s[from - 1])) --from;
        out.push_back({static_cast<long>(words[k].first) + 1, s.substr(0, from) + s.substr(words[k].second)});
      }
      break;
  }
  return out;
}

}  // namespace

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::blank_to_tab: return "blank-to-tab";
    case Kind::tab_column_1: return "tab-column-1";
    case Kind::tab_after_last_word: return "tab-after-last-word";
    case Kind::comment_word: return "comment-word";
    case Kind::last_word_deleted: return "last-word-deleted";
    case Kind::word_shifted: return "word-shifted";
    case Kind::line_doubled: return "line-doubled";
    case Kind::blank_line_after: return "blank-line-after";
    case Kind::comma_for_point: return "comma-for-point";
    case Kind::case_changed: return "case-changed";
    case Kind::nbsp_for_blank: return "nbsp-for-blank";
    case Kind::middle_value_left_out: return "middle-value-left-out";
  }
  return "?";
}

const char* class_name(Class c) {
  switch (c) {
    case Class::same: return "same";
    case Class::named: return "named";
    case Class::documented: return "documented";
    case Class::copied: return "copied";
    case Class::silent: return "silent";
    case Class::fault: return "fault";
  }
  return "?";
}

std::vector<Edit> make_edits(const std::string& text, const std::string& example, const std::string& file,
                             std::uint64_t seed, int per_kind, const std::vector<Kind>& kinds) {
  std::vector<Edit> out;
  const std::vector<Line> lines = lines_in(text);
  for (const Kind kind : kinds) {
    // The lines the kind can edit.
    std::vector<std::size_t> usable;
    for (std::size_t n = 0; n < lines.size(); ++n)
      if (!edits_of(text.substr(lines[n].start, lines[n].length), kind).empty()) usable.push_back(n);
    if (usable.empty()) continue;
    Draw draw{hash_text(hash_text(mix(seed) ^ static_cast<std::uint64_t>(kind), example), file)};
    std::set<std::pair<std::size_t, std::string>> made;
    for (int k = 0, tries = 0; k < per_kind && tries < 20 * per_kind; ++tries) {
      const std::size_t n = usable[draw.below(usable.size())];
      const std::string line = text.substr(lines[n].start, lines[n].length);
      const auto choices = edits_of(line, kind);
      const auto& [column, after] = choices[draw.below(choices.size())];
      if (!made.insert({n, after}).second) continue;
      out.push_back({file, static_cast<long>(n) + 1, column, kind, line, after});
      ++k;
    }
  }
  return out;
}

std::string apply(const std::string& text, const Edit& edit) {
  const std::vector<Line> lines = lines_in(text);
  const Line& l = lines.at(static_cast<std::size_t>(edit.line - 1));
  std::string after = edit.after;
  if (edit.adds_line()) {
    const std::size_t end = l.start + l.length;
    const std::string line_end = text.compare(end, 2, "\r\n") == 0 ? "\r\n" : "\n";
    after.replace(after.find('\n'), 1, line_end);
  }
  return text.substr(0, l.start) + after + text.substr(l.start + l.length);
}

std::string visible(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t') {
      out += "<TAB>";
    } else if (line.compare(i, 2, "\xC2\xA0") == 0) {
      out += "<NBSP>";
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

std::size_t Result::count(Class c) const {
  return static_cast<std::size_t>(std::count_if(outcomes.begin(), outcomes.end(),
                                                [&](const Outcome& o) { return o.cls == c; }));
}

namespace {

// ---------------------------------------------------------------------------
// Runs.

// What a run left: exit status, standard output and error, and every file
// of its directory, each text without what differs from run to run.
struct Run {
  int status = -1;  // exit status; -1 when killed
  int signal = 0;
  bool timed_out = false;
  double seconds = 0;
  std::string out, err;
  std::map<std::string, std::string> files;
};

// The environment of every run: the sweep's own, with OpenBLAS on one
// thread (runs go side by side; both runs of an edit see the same).
std::vector<std::string>& run_environment() {
  static std::vector<std::string> env = [] {
    std::vector<std::string> e;
    for (char** p = environ; *p != nullptr; ++p) {
      const std::string v(*p);
      if (!v.starts_with("OPENBLAS_NUM_THREADS=")) e.push_back(v);
    }
    e.push_back("OPENBLAS_NUM_THREADS=1");
    return e;
  }();
  return env;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A text without the time of the run and without the scratch directory's
// path (a program that prints a file's full name).
std::string steady(const std::string& text, const std::string& dir) {
  std::string t;
  // A header line with the date and time of the run ("check time:
  // 2026/12/17   23:16: 8") as well.
  static const std::regex stamp(R"([Tt]ime: *[0-9]{4}/[0-9]{1,2}/[0-9]{1,2})");
  for (const std::string& line : testsupport::lines_of(testsupport::without_run_time(text)))
    if (!std::regex_search(line, stamp)) t += line + '\n';
  for (std::size_t at = 0; (at = t.find(dir, at)) != std::string::npos;) t.replace(at, dir.size(), "<dir>");
  return t;
}

// Runs the command in `dir` (its standard output and error go to files in
// `side`), within `limit` seconds: a built program, or (`built` false) one
// found on the PATH.
Run run_in(const fs::path& dir, const fs::path& side, const std::vector<std::string>& words, double limit,
           bool built = true) {
  std::vector<std::string> argv_text = words;
  if (built) argv_text[0] = (testsupport::bin_dir() / words[0]).string();
  std::vector<char*> argv;
  for (std::string& w : argv_text) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : run_environment()) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out_file = (side / "stdout").string(), err_file = (side / "stderr").string();
  const std::string cwd = dir.string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  Run r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    r.err = "cannot start " + argv_text[0];
    return r;
  }
  int status = 0;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (took > limit) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (!r.timed_out && WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  const std::string d = fs::absolute(dir).string();
  r.out = steady(read_all(out_file), d);
  r.err = steady(read_all(err_file), d);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    r.files[fs::relative(e.path(), dir).string()] = steady(read_all(e.path()), d);
  }
  return r;
}

// A scratch directory (dir/work, its standard output and error beside it),
// removed when it goes.
class Scratch {
 public:
  explicit Scratch(const fs::path& base) {
    static std::atomic<long> counter{0};
    top_ = base / std::to_string(counter++);
    fs::create_directories(top_ / "work");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }
  fs::path work() const { return top_ / "work"; }
  fs::path side() const { return top_; }

 private:
  fs::path top_;
};

// ---------------------------------------------------------------------------
// The examples.

struct Command {
  std::vector<std::string> words;
  std::string shown() const {
    std::string t;
    for (const std::string& w : words) t += (t.empty() ? "" : " ") + w;
    return t;
  }
};

struct Example {
  std::string folder;  // below examples/: the folder itself, not a link to it
  std::vector<Command> commands;
  std::map<std::string, std::string> files;  // the example's own files, by path: their texts
  std::vector<std::string> texts;            // the text files among them
};

// A file of text: no NUL byte, few control characters, not compressed.
bool is_text(const std::string& name, const std::string& text) {
  const std::string ext = fs::path(name).extension().string();
  if (ext == ".gz" || ext == ".Z" || ext == ".nc") return false;
  std::size_t odd = 0;
  for (const unsigned char c : text) {
    if (c == 0) return false;
    if (c < 32 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++odd;
  }
  return odd * 100 <= text.size();
}

void copy_into(const Example& ex, const fs::path& to) {
  for (const auto& [name, text] : ex.files) {
    const fs::path p = to / name;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
}

// The runs beside the README's table: an example folder whose inputs its
// script makes first, and the fixtures the tests run the programs on, with
// the command lines of those tests. A fixture run copies in the regular
// files of its folder (not those of its sub-folders); an example folder
// its own files.
struct ExtraRun {
  const char* folder;   // from the source root
  const char* maker;    // "" or the Python script of the folder that makes its inputs (run once per sweep)
  const char* command;  // words separated by blanks
};

const ExtraRun extra_runs[] = {
    {"examples/network", "make_network.py", "kord network.drv"},
    // dovrel's input styles (DovrelRun.EveryStyleOnItsFixture).
    {"tests/nettools/dovrel/fixtures", "", "dovrel gd.dat prawl.net prawl"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel globk.apr globk.net globk"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel usgs.dat usgs.net usgs"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel ipgp.dat ipgp.net ipgp"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel bbook.dat bbook.net bbook"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel lfile.dat lfile.net lfile"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel bernese.crd bernese.net bernese"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel apr.snx sinex.net sinex"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel sta_info.dat stainfo.net stainfo"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel sta_pos.dat sta_pos.net sta_pos"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel kord.out kord.net kord"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel itrf97.txt itrf.net itrf"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel sopac.vel sopac_v.net sopac_v"},
    {"tests/nettools/dovrel/fixtures", "", "dovrel syn.lst syn_vol.net syn_vol"},
    // cobrind (cobrind_test.cpp).
    {"tests/velcov/cobrind/fixtures", "", "cobrind ab.lst 1"},
    {"tests/velcov/cobrind/fixtures", "", "cobrind ab.lst 2"},
    {"tests/velcov/cobrind/fixtures", "", "cobrind aa.lst"},
    // rostavi (RostaviProgram).
    {"tests/deform/rostavi/fixtures", "", "rostavi vel2.map rostavi.out net.apr plates.lst 2"},
    {"tests/deform/rostavi/fixtures", "", "rostavi vel1.map r.out - plates.lst 1 robust"},
    // rastovel (RastovelRun.TableEndToEnd), on the net file of each layout.
    {"tests/nettools/rastovel/fixtures", "", "rastovel events.lst ps.tab net_v3.net sites.lst 150"},
    {"tests/nettools/rastovel/fixtures", "", "rastovel events.lst ps.tab net_v2.net sites.lst"},
    {"tests/nettools/rastovel/fixtures", "", "rastovel events.lst ps.tab net_v1.net sites.lst"},
    // welmar (Welmar.SpanTableOverEveryEpochForm).
    {"tests/nettools/welmar/fixtures", "", "welmar in.lst span.out"},
    // kord's small network of the hostile-input tests (SmallNetwork).
    {"tests/kord/fixtures/hostile", "", "kord run.drv"},
    // morvel's links and internal constraints (MorvelRun.LinksAndInternalConstraints).
    {"tests/morvel/fixtures/links", "", "morvel morvel.drv"},
};

fs::path source_root() { return fs::weakly_canonical(testsupport::test_dir() / ".."); }

// Whether the sweep's options ask for the folder: all when they name none;
// else a folder named or one below a folder named ("tests": every fixture run).
bool asked_for(const Options& o, const std::string& folder) {
  if (o.examples.empty()) return true;
  for (const std::string& a : o.examples)
    if (folder == a || folder.starts_with(a + "/")) return true;
  return false;
}

// The files of a run's folder in `dir` (made there first where a script
// makes them), by path: their texts. Empty, with `why`, where the script
// did not run.
std::map<std::string, std::string> made_files(const ExtraRun& x, const fs::path& dir, std::string& why) {
  std::map<std::string, std::string> files;
  const fs::path from = source_root() / x.folder;
  const bool example = std::string(x.folder).starts_with("examples/");
  if (example) {
    for (const fs::path& rel : testsupport::example_files(std::string(x.folder).substr(9)))
      files[rel.string()] = testsupport::slurp(from / rel);
  } else if (fs::is_directory(from)) {
    for (const auto& e : fs::directory_iterator(from))
      if (e.is_regular_file()) files[e.path().filename().string()] = testsupport::slurp(e.path());
  }
  if (*x.maker == '\0' || files.empty()) return files;
  fs::create_directories(dir / "work");
  for (const auto& [name, text] : files) {
    if (fs::path(name).has_parent_path()) fs::create_directories((dir / "work" / name).parent_path());
    std::ofstream(dir / "work" / name, std::ios::binary) << text;
  }
  const Run r = run_in(dir / "work", dir, {"python3", x.maker}, 600, false);
  if (r.status != 0) {
    why = std::string("its inputs are made by ") + x.maker + " first, and python3 did not make them (" +
          (r.status < 0 ? "python3 not found" : "exit status " + std::to_string(r.status)) + "); not swept";
    return {};
  }
  for (const auto& e : fs::recursive_directory_iterator(dir / "work"))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir / "work").string()] = read_all(e.path());
  return files;
}

// The examples of the README's table, one per folder (a folder that is a
// link to another counts as that one), then the runs of extra_runs; `left_out`
// gets those not swept. `scratch` holds the folders whose inputs a script
// makes.
std::vector<Example> examples(const Options& o, const fs::path& scratch, std::vector<std::string>& left_out) {
  std::vector<Example> out;
  std::map<std::string, std::size_t> by_folder;
  const fs::path top = testsupport::example_dir("");
  const auto add = [&](const std::string& folder, const std::vector<std::string>& words) {
    auto [at, fresh] = by_folder.try_emplace(folder, out.size());
    if (fresh) out.push_back({folder, {}, {}, {}});
    out[at->second].commands.push_back({words});
  };
  for (const testsupport::ReadmeRow& row : testsupport::readme_rows()) {
    if (!row.built()) continue;
    std::vector<std::string> problems;
    for (const testsupport::ReadmeCommand& c : testsupport::row_commands(row, problems)) {
      if (c.example().empty()) continue;
      const fs::path dir = testsupport::example_dir(c.example());
      if (!fs::is_directory(dir)) continue;
      const std::string real = fs::canonical(dir).lexically_relative(fs::canonical(top)).string();
      if (asked_for(o, real) || asked_for(o, c.example())) add(real, c.words);
    }
  }
  for (Example& ex : out)
    for (const fs::path& rel : testsupport::example_files(ex.folder))
      ex.files[rel.string()] = testsupport::slurp(testsupport::example_dir(ex.folder) / rel);
  // The extra runs: an example folder by its name below examples/, a
  // fixture folder by its path.
  std::map<std::string, const ExtraRun*> folder_of;
  for (const ExtraRun& x : extra_runs) {
    if (!o.extra_runs) break;
    const std::string folder = std::string(x.folder).starts_with("examples/") ? std::string(x.folder).substr(9) : x.folder;
    if (!asked_for(o, folder)) continue;
    if (!by_folder.count(folder)) folder_of[folder] = &x;
    std::vector<std::string> words;
    std::istringstream is(x.command);
    for (std::string w; is >> w;) words.push_back(w);
    add(folder, words);
  }
  for (const auto& [folder, x] : folder_of) {
    Example& ex = out[by_folder.at(folder)];
    std::string why;
    ex.files = made_files(*x, scratch / ("made-" + std::to_string(by_folder.at(folder))), why);
    if (!why.empty()) left_out.push_back(folder + ": " + why);
  }
  std::erase_if(out, [](const Example& ex) { return ex.files.empty(); });
  // The folders no command runs in (a folder whose inputs were not made
  // is named above).
  const auto covered = [&](const std::string& asked) {
    return std::any_of(by_folder.begin(), by_folder.end(), [&](const auto& f) {
      return f.first == asked || f.first.starts_with(asked + "/");
    });
  };
  for (const std::string& asked : o.examples)
    if (!covered(asked) && !fs::is_symlink(top / asked))
      left_out.push_back(asked + ": no command of the README's program table or of the sweep's own runs runs in it");
  if (o.examples.empty())
    for (const auto& e : fs::directory_iterator(top))
      if (e.is_directory() && !e.is_symlink() && !covered(e.path().filename().string()))
        left_out.push_back(e.path().filename().string() + ": no command of the README's program table runs in it");
  for (Example& ex : out)
    for (const auto& [name, text] : ex.files)
      if (is_text(name, text)) ex.texts.push_back(name);
  std::sort(left_out.begin(), left_out.end());
  return out;
}

// ---------------------------------------------------------------------------
// Sorting an outcome.

// The outputs of two runs that differ, and the first difference of the
// first of them.
std::vector<std::string> differences(const Run& plain, const Run& edited, const std::string& edited_file,
                                     const std::set<std::string>& volatile_outputs, std::string& first) {
  std::vector<std::string> changed;
  const auto note = [&](const std::string& name, const std::string& a, const std::string& b) {
    if (first.empty()) first = name + ": " + testsupport::first_difference(a, b);
  };
  if (edited.out != plain.out && !volatile_outputs.count("<stdout>")) {
    changed.push_back("<stdout>");
    note("<stdout>", plain.out, edited.out);
  }
  if (edited.err != plain.err && !volatile_outputs.count("<stderr>")) {
    changed.push_back("<stderr>");
    note("<stderr>", plain.err, edited.err);
  }
  for (const auto& [name, text] : plain.files) {
    if (name == edited_file || volatile_outputs.count(name)) continue;
    const auto it = edited.files.find(name);
    if (it == edited.files.end()) {
      changed.push_back("-" + name);
      if (first.empty()) first = name + ": not written";
    } else if (it->second != text) {
      changed.push_back(name);
      note(name, text, it->second);
    }
  }
  for (const auto& [name, text] : edited.files)
    if (!plain.files.count(name) && !volatile_outputs.count(name)) {
      changed.push_back("+" + name);
      if (first.empty()) first = name + ": written only on the edited copy";
    }
  return changed;
}

// Whether a line names the file (its name, with or without folders) and a
// line number ("line 12", "lines 3", "file:12").
bool names(const std::string& line, const std::string& file) {
  const std::string base = fs::path(file).filename().string();
  const std::size_t at = line.find(base);
  if (at == std::string::npos) return false;
  static const std::regex number(R"((^|[^A-Za-z])[Ll]ines?[ :]*[0-9]|:[0-9]+)");
  return std::regex_search(line, number);
}

// The first line of the edited run's outputs, not among the lines of the
// same output of the unedited run, that names the file.
std::string naming_line(const Run& plain, const Run& edited, const std::string& file) {
  const auto search = [&](const std::string& before, const std::string& after) -> std::string {
    const std::vector<std::string> old = testsupport::lines_of(before);
    const std::set<std::string> seen(old.begin(), old.end());
    for (const std::string& l : testsupport::lines_of(after))
      if (!seen.count(l) && names(l, file)) return l;
    return {};
  };
  if (std::string l = search(plain.out, edited.out); !l.empty()) return l;
  if (std::string l = search(plain.err, edited.err); !l.empty()) return l;
  for (const auto& [name, text] : edited.files) {
    if (name == file) continue;
    const auto it = plain.files.find(name);
    if (std::string l = search(it == plain.files.end() ? std::string() : it->second, text); !l.empty())
      return name + ": " + l;
  }
  return {};
}

bool any_glob(const char* globs, const std::string& name) {
  std::istringstream is(globs);
  for (std::string g; is >> g;)
    if (::fnmatch(g.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

bool has_kind(const char* kinds, Kind kind) {
  std::istringstream is(kinds);
  for (std::string w; is >> w;)
    if (w == kind_name(kind)) return true;
  return std::string(kinds).empty();
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// An output of a run by its name in a list of changed outputs.
const std::string& output(const Run& r, const std::string& name) {
  return name == "<stdout>" ? r.out : name == "<stderr>" ? r.err : r.files.at(name);
}

// Whether every line where an output of the edited run differs from the
// unedited one is the edited line copied: the same number of lines, and at
// each differing line the unedited output holds the committed text and the
// edited one the edited text; for a line put after the edited one, the
// edited output is the unedited one with one line more that holds the added
// text (is blank, for a blank line).
bool copied_through(const Run& plain, const Run& edited, const Edit& e, const std::vector<std::string>& changed) {
  const std::string before = trimmed(e.before), after = trimmed(e.after), added = trimmed(e.added());
  for (const std::string& name : changed) {
    if (name[0] == '+' || name[0] == '-') return false;
    const std::string& a = output(plain, name);
    const std::string& b = output(edited, name);
    std::vector<std::string> la = testsupport::lines_of(a), lb = testsupport::lines_of(b);
    if (e.adds_line()) {
      if (lb.size() != la.size() + 1) return false;
      std::size_t i = 0;
      while (i < la.size() && la[i] == lb[i]) ++i;
      if (added.empty() ? !trimmed(lb[i]).empty() : lb[i].find(added) == std::string::npos) return false;
      lb.erase(lb.begin() + static_cast<long>(i));
      if (la != lb) return false;
      continue;
    }
    if (la.size() != lb.size()) return false;
    for (std::size_t i = 0; i < la.size(); ++i)
      if (la[i] != lb[i] && (la[i].find(before) == std::string::npos || lb[i].find(after) == std::string::npos))
        return false;
  }
  return true;
}

// Whether the changed outputs differ from the unedited ones in the case of
// letters alone.
bool case_alone(const Run& plain, const Run& edited, const std::vector<std::string>& changed) {
  const auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  for (const std::string& name : changed) {
    if (name[0] == '+' || name[0] == '-') return false;
    const std::string& a = output(plain, name);
    const std::string& b = output(edited, name);
    if (lower(a) != lower(b)) return false;
  }
  return true;
}

// The words of a line, separated by blanks, as text.
std::vector<std::string> word_texts(const std::string& line) {
  std::vector<std::string> v;
  std::istringstream is(line);
  for (std::string w; is >> w;) v.push_back(w);
  return v;
}

// A line one word shorter than the committed one: a middle value left out,
// or two words joined by a blank moved. The form's later words move up one
// place and its last is left out, so a line of a form whose last words are
// optional reads as it stands, as a line with its last word left out does:
// no reader can tell it from a line so typed.
bool one_word_shorter(const Edit& e) {
  return (e.kind == Kind::middle_value_left_out || e.kind == Kind::word_shifted) &&
         words_of(e.after).size() + 1 == words_of(e.before).size();
}

// Whether row a takes the edit's kind: its own kinds, or a line one word
// shorter where the row takes a last word left out.
bool takes_kind(const Allowed& a, const Edit& e) {
  return has_kind(a.kinds, e.kind) ||
         (*a.kinds != '\0' && one_word_shorter(e) && has_kind(a.kinds, Kind::last_word_deleted));
}

// Whether the changed outputs differ from the unedited ones in the number
// of blanks between words alone (a value echoed as it stands, with the
// blank the edit moved): every word read is the same.
bool blanks_alone(const Run& plain, const Run& edited, const std::vector<std::string>& changed) {
  for (const std::string& name : changed) {
    if (name[0] == '+' || name[0] == '-') return false;
    const std::vector<std::string> la = testsupport::lines_of(output(plain, name));
    const std::vector<std::string> lb = testsupport::lines_of(output(edited, name));
    if (la.size() != lb.size()) return false;
    for (std::size_t i = 0; i < la.size(); ++i)
      if (word_texts(la[i]) != word_texts(lb[i])) return false;
  }
  return true;
}

// Whether a blank moved inside a name field (word-shifted) shows in the
// outputs as the name written with its blank where the edited line has it:
// every differing line holds the same words, and each differing word has
// the same characters but for blanks and underscores (`MT__HOPE` for
// `MT_HOPE_`), up to the end of the shorter (a name cut to its field).
// Standard output may lose lines of the unedited run: the warnings on a
// site given twice, whose two names no longer agree.
bool name_as_written(const Run& plain, const Edit& e, const Run& edited, const std::vector<std::string>& changed) {
  if (e.kind != Kind::word_shifted) return false;
  const auto bare = [](const std::string& w) {
    std::string t;
    for (char c : w)
      if (c != '_' && c != ' ') t += c;
    return t;
  };
  bool renamed = false;
  for (const std::string& name : changed) {
    if (name[0] == '+' || name[0] == '-') return false;
    const std::vector<std::string> la = testsupport::lines_of(output(plain, name));
    const std::vector<std::string> lb = testsupport::lines_of(output(edited, name));
    // Two lines that hold the same words but for names written with their
    // blanks elsewhere.
    const auto renamed_line = [&](const std::string& a, const std::string& b) {
      const std::vector<std::string> wa = word_texts(a), wb = word_texts(b);
      if (wa.size() != wb.size()) return false;
      bool any = false;
      for (std::size_t k = 0; k < wa.size(); ++k) {
        if (wa[k] == wb[k]) continue;
        // The name is cut to its field: the moved blank may push a letter out.
        const std::string ba = bare(wa[k]), bb = bare(wb[k]);
        if (!ba.starts_with(bb) && !bb.starts_with(ba)) return false;
        any = true;
      }
      return any;
    };
    // Standard output may lose lines of the unedited run (the warnings on
    // a site given twice, whose two names no longer agree); a written file
    // keeps every line.
    const bool may_lose = name == "<stdout>";
    std::size_t j = 0;
    for (std::size_t i = 0; i < la.size(); ++i) {
      if (j < lb.size() && la[i] == lb[j]) {
        ++j;
      } else if (j < lb.size() && renamed_line(la[i], lb[j])) {
        renamed = true;
        ++j;
      } else if (!may_lose) {
        return false;
      }
    }
    if (j != lb.size()) return false;
  }
  return renamed;
}

const Allowed* allowed_by_table(const std::string& example, const Edit& e, const std::vector<std::string>& changed,
                                const Run& plain, const Run& edited) {
  for (const Allowed& a : allowed) {
    if (!any_glob(a.example, example)) continue;
    if (::fnmatch(a.file, e.file.c_str(), 0) != 0 || !takes_kind(a, e)) continue;
    if (*a.line != '\0' && !std::regex_search(e.before, std::regex(a.line))) continue;
    if (*a.edited != '\0' && !std::regex_search(e.after, std::regex(a.edited))) continue;
    if (*a.outputs != '\0' && !std::all_of(changed.begin(), changed.end(), [&](const std::string& c) {
          return ::fnmatch(a.outputs, c.c_str(), 0) == 0;
        }))
      continue;
    if (a.copied && (!copied_through(plain, edited, e, changed) ||
                     (e.kind == Kind::blank_line_after && *a.kinds == '\0')))
      continue;
    return &a;
  }
  return nullptr;
}

bool sanitizer_report(const Run& r) {
  return r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error") != std::string::npos ||
         r.out.find("internal error") != std::string::npos;
}

Outcome judge(const Example& ex, const Command& cmd, const Edit& edit, const Run& plain, const Run& edited,
              const std::set<std::string>& volatile_outputs) {
  Outcome o;
  o.example = ex.folder;
  o.command = cmd.shown();
  o.edit = edit;
  if (edited.timed_out || edited.signal != 0 || sanitizer_report(edited) || edited.status < 0) {
    o.cls = Class::fault;
    o.note = edited.timed_out ? "ran past its time limit"
             : edited.signal != 0 ? "killed by signal " + std::to_string(edited.signal)
             : edited.status < 0  ? "not started"
                                  : "sanitizer report or internal error";
    std::string tail = edited.err.empty() ? edited.out : edited.err;
    if (tail.size() > 400) tail = tail.substr(0, 400);
    o.note += ": " + tail;
    return o;
  }
  std::string first;
  o.changed = differences(plain, edited, edit.file, volatile_outputs, first);
  const std::string naming = naming_line(plain, edited, edit.file);
  if (edited.status != 0) {
    o.cls = Class::named;
    o.stop_unnamed = naming.empty();
    const std::vector<std::string> last = testsupport::lines_of(edited.out + edited.err);
    o.note = naming.empty() ? (last.empty() ? std::string("exit status ") + std::to_string(edited.status)
                                            : last.back())
                            : naming;
    return o;
  }
  if (o.changed.empty()) {
    o.cls = Class::same;
    return o;
  }
  if (!naming.empty()) {
    o.cls = Class::named;
    o.note = naming;
    return o;
  }
  if (const Allowed* a = allowed_by_table(ex.folder, edit, o.changed, plain, edited)) {
    o.cls = Class::documented;
    o.note = a->reason;
    if (!has_kind(a->kinds, edit.kind)) o.note += " (the line is one word shorter: its last word is left out)";
    o.page = a->page;
    return o;
  }
  o.note = first;
  if (copied_through(plain, edited, edit, o.changed)) {
    o.cls = Class::copied;
    o.note += "\n(each changed line is the edited line copied)";
  } else if (edit.kind == Kind::word_shifted && blanks_alone(plain, edited, o.changed)) {
    o.cls = Class::copied;
    o.note += "\n(the outputs differ in the blanks between words alone: a value echoed with the blank where the "
              "edited line has it)";
  } else if (name_as_written(plain, edit, edited, o.changed)) {
    o.cls = Class::copied;
    o.note += "\n(a blank moved inside a name: the name is written with the blank where the edited line has it)";
  } else if (edit.kind == Kind::case_changed && case_alone(plain, edited, o.changed)) {
    o.cls = Class::copied;
    o.note += "\n(the outputs differ in the case of letters alone: the name is written as the edited line gives it)";
  } else {
    o.cls = Class::silent;
  }
  return o;
}

// Runs `count` tasks on `jobs` threads.
void in_parallel(std::size_t count, int jobs, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) task(i);
    });
  for (std::thread& t : threads) t.join();
}

}  // namespace

Result run_sweep(const Options& options) {
  const auto start = std::chrono::steady_clock::now();
  Result res;
  res.options = options;
  const int jobs = options.jobs > 0 ? options.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const fs::path base = fs::temp_directory_path() / ("kord-sweep-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const std::vector<Example> exs = examples(options, base, res.left_out);
  std::atomic<long> runs{0};
  std::mutex lock;

  // The unedited runs, twice each: an output that differs between them
  // (other than by the time of the run) is left out of the comparisons.
  struct Plain {
    std::size_t ex, cmd;
    Run run;
    std::set<std::string> volatile_outputs;
    bool usable = true;
  };
  std::vector<Plain> plains;
  for (std::size_t e = 0; e < exs.size(); ++e)
    for (std::size_t c = 0; c < exs[e].commands.size(); ++c) plains.push_back({e, c, {}, {}, true});
  in_parallel(plains.size(), jobs, [&](std::size_t i) {
    Plain& p = plains[i];
    const Example& ex = exs[p.ex];
    Run runs_of[2];
    for (Run& r : runs_of) {
      Scratch s(base);
      copy_into(ex, s.work());
      r = run_in(s.work(), s.side(), ex.commands[p.cmd].words, 600);
      ++runs;
    }
    p.run = runs_of[0];
    if (p.run.status != 0) {
      p.usable = false;
      return;
    }
    std::string first;
    for (const std::string& name : differences(runs_of[0], runs_of[1], "", {}, first))
      p.volatile_outputs.insert(name[0] == '+' || name[0] == '-' ? name.substr(1) : name);
  });
  std::map<std::pair<std::size_t, std::size_t>, const Plain*> plain_of;
  for (const Plain& p : plains) {
    const std::string shown = exs[p.ex].folder + ": " + exs[p.ex].commands[p.cmd].shown();
    if (!p.usable) {
      res.notes.push_back(shown + ": the unedited run ends with status " + std::to_string(p.run.status) +
                          "; not swept");
      continue;
    }
    for (const std::string& v : p.volatile_outputs)
      res.notes.push_back(shown + ": " + v + " differs from run to run; not compared");
    plain_of[{p.ex, p.cmd}] = &p;
  }

  // Which command reads which text file: a file whose text replaced by a
  // line that reads as nothing changes nothing in the run is not read. With
  // probe_each every file is so tried on its own; else those the command's
  // arguments name, and those the text files it so reads name, are taken
  // as read, and the rest are tried all at once, then each on its own when
  // the run changed.
  std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> readers;
  struct Probe {
    std::size_t ex, cmd;
    std::vector<std::string> named, others, read;
  };
  std::vector<Probe> probes;
  for (const auto& [key, p] : plain_of) {
    const Example& ex = exs[key.first];
    const std::vector<std::string>& words = ex.commands[key.second].words;
    std::set<std::string> in;
    for (bool grew = true; grew;) {
      grew = false;
      for (const std::string& f : ex.texts) {
        if (in.count(f)) continue;
        const std::string base = fs::path(f).filename().string();
        bool named = std::find(words.begin() + 1, words.end(), f) != words.end() ||
                     std::find(words.begin() + 1, words.end(), base) != words.end();
        for (const std::string& g : in) named = named || ex.files.at(g).find(base) != std::string::npos;
        if (named) grew = in.insert(f).second || grew;
      }
    }
    if (options.probe_each) in.clear();
    Probe pr{key.first, key.second, {in.begin(), in.end()}, {}, {}};
    for (const std::string& f : ex.texts)
      if (!in.count(f)) pr.others.push_back(f);
    probes.push_back(pr);
  }
  in_parallel(probes.size(), jobs, [&](std::size_t i) {
    Probe& pr = probes[i];
    const Example& ex = exs[pr.ex];
    const Plain& p = *plain_of.at({pr.ex, pr.cmd});
    const auto changes = [&](const std::vector<std::string>& files) {
      Scratch s(base);
      copy_into(ex, s.work());
      for (const std::string& f : files) std::ofstream(s.work() / f, std::ios::binary) << "\t#x \x01 sweep probe\n";
      const Run r = run_in(s.work(), s.side(), ex.commands[pr.cmd].words, std::max(options.time_limit, 10 * p.run.seconds));
      ++runs;
      std::set<std::string> skip = p.volatile_outputs;
      skip.insert(files.begin(), files.end());
      std::string first;
      return r.status != p.run.status || r.signal != 0 || r.timed_out ||
             !differences(p.run, r, "", skip, first).empty();
    };
    if (pr.others.empty() || (!options.probe_each && !changes(pr.others))) return;
    for (const std::string& f : pr.others)
      if (changes({f})) pr.read.push_back(f);
  });
  for (const Probe& pr : probes) {
    for (const std::string& f : pr.named) readers[{pr.ex, f}].push_back(pr.cmd);
    for (const std::string& f : pr.read) readers[{pr.ex, f}].push_back(pr.cmd);
  }
  for (std::size_t e = 0; e < exs.size(); ++e)
    for (const std::string& f : exs[e].texts)
      if (!readers.count({e, f})) res.notes.push_back(exs[e].folder + "/" + f + ": read by no command; not edited");

  // The edits, each on every command that reads its file.
  struct Task {
    std::size_t ex, cmd;
    Edit edit;
  };
  std::vector<Task> tasks;
  if (options.per_run > 0) {
    // Each command and kind: `per_run` edits of one file the command reads,
    // the file and the edits drawn from the seed mixed with the command and
    // the kind.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::string>> reads;
    for (const auto& [key, cmds] : readers)
      for (std::size_t c : cmds) reads[{key.first, c}].push_back(key.second);
    for (const auto& [run, files] : reads) {
      const Example& ex = exs[run.first];
      const std::string name = ex.folder + ": " + ex.commands[run.second].shown();
      for (const Kind kind : options.kinds) {
        Draw draw{hash_text(mix(options.seed) ^ static_cast<std::uint64_t>(kind), name)};
        std::vector<std::string> order = files;
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[draw.below(i)]);
        for (const std::string& f : order) {
          const std::vector<Edit> edits = make_edits(ex.files.at(f), name, f, draw.next(), options.per_run, {kind});
          for (const Edit& e : edits) tasks.push_back({run.first, run.second, e});
          if (!edits.empty()) break;
        }
      }
    }
  } else {
    for (const auto& [key, cmds] : readers) {
      const Example& ex = exs[key.first];
      std::vector<Edit> edits =
          make_edits(ex.files.at(key.second), ex.folder, key.second, options.seed, options.per_kind, options.kinds);
      if (options.sample > 0 && static_cast<int>(edits.size()) > options.sample) {
        // A seeded choice of `sample` of them, kept in their order.
        Draw draw{hash_text(hash_text(mix(options.seed) ^ 0x5a5a, ex.folder), key.second)};
        std::vector<std::size_t> order(edits.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[draw.below(i)]);
        order.resize(static_cast<std::size_t>(options.sample));
        std::sort(order.begin(), order.end());
        std::vector<Edit> kept;
        for (std::size_t i : order) kept.push_back(edits[i]);
        edits = kept;
      }
      for (const Edit& e : edits)
        for (std::size_t c : cmds) tasks.push_back({key.first, c, e});
    }
  }
  res.outcomes.resize(tasks.size());
  std::atomic<std::size_t> done{0};
  in_parallel(tasks.size(), jobs, [&](std::size_t i) {
    const Task& t = tasks[i];
    const Example& ex = exs[t.ex];
    const Plain& p = *plain_of.at({t.ex, t.cmd});
    Scratch s(base);
    copy_into(ex, s.work());
    {
      std::ofstream out(s.work() / t.edit.file, std::ios::binary);
      out << apply(ex.files.at(t.edit.file), t.edit);
    }
    const Run r =
        run_in(s.work(), s.side(), ex.commands[t.cmd].words, std::max(options.time_limit, 10 * p.run.seconds));
    ++runs;
    res.outcomes[i] = judge(ex, ex.commands[t.cmd], t.edit, p.run, r, p.volatile_outputs);
    const std::size_t n = ++done;
    if (options.progress && (n % 200 == 0 || n == tasks.size())) {
      std::lock_guard<std::mutex> g(lock);
      std::cerr << "edit sweep: " << n << " of " << tasks.size() << " edits run\n";
    }
  });
  std::error_code ec;
  fs::remove_all(base, ec);
  res.runs = runs;
  res.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return res;
}

namespace {

std::string pad(const std::string& s, std::size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }
std::string lpad(const std::string& s, std::size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

struct Counts {
  std::size_t n[6] = {0, 0, 0, 0, 0, 0};
  std::size_t unnamed_stops = 0;
  void add(const Outcome& o) {
    ++n[static_cast<int>(o.cls)];
    if (o.stop_unnamed) ++unnamed_stops;
  }
  std::size_t total() const { return n[0] + n[1] + n[2] + n[3] + n[4] + n[5]; }
};

std::string table(const std::string& head, const std::map<std::string, Counts>& rows) {
  std::size_t w = head.size();
  for (const auto& [k, c] : rows) w = std::max(w, k.size());
  std::ostringstream s;
  s << pad(head, w) << "  edits   same  named  (stop unnamed)  documented  copied  silent  fault\n";
  Counts all;
  const auto line = [&](const std::string& k, const Counts& c) {
    s << pad(k, w) << lpad(std::to_string(c.total()), 7) << lpad(std::to_string(c.n[0]), 7)
      << lpad(std::to_string(c.n[1]), 7) << lpad("(" + std::to_string(c.unnamed_stops) + ")", 16)
      << lpad(std::to_string(c.n[2]), 12) << lpad(std::to_string(c.n[3]), 8) << lpad(std::to_string(c.n[4]), 8)
      << lpad(std::to_string(c.n[5]), 7)
      << '\n';
  };
  for (const auto& [k, c] : rows) {
    line(k, c);
    for (int i = 0; i < 6; ++i) all.n[i] += c.n[i];
    all.unnamed_stops += c.unnamed_stops;
  }
  line("total", all);
  return s.str();
}

void describe(std::ostringstream& s, const Outcome& o) {
  s << o.example << "/" << o.edit.file << ":" << o.edit.line << ":" << o.edit.column << "  " << kind_name(o.edit.kind)
    << "  [" << o.command << "]\n";
  s << "  committed: " << visible(o.edit.before) << "\n";
  if (o.edit.adds_line())
    s << "  put after: " << (o.edit.added().empty() ? "(a blank line)" : visible(o.edit.added())) << "\n";
  else
    s << "  edited:    " << visible(o.edit.after) << "\n";
  if (!o.changed.empty()) {
    s << "  changed:  ";
    for (const std::string& c : o.changed) s << " " << c;
    s << "\n";
  }
  std::string note = o.note;
  for (std::size_t at = 0; (at = note.find('\n', at)) != std::string::npos; at += 5) note.replace(at, 1, "\n    ");
  s << "  " << (o.cls == Class::documented ? "why: " : "") << note << "\n";
  if (!o.page.empty()) s << "  page: " << o.page << "\n";
}

}  // namespace

std::string silent_list(const Result& r) {
  std::ostringstream s;
  for (const Class c : {Class::silent, Class::fault}) {
    const std::size_t n = r.count(c);
    s << (c == Class::silent ? "Silent edits" : "Faults") << " (" << n << ")\n";
    for (const Outcome& o : r.outcomes)
      if (o.cls == c) describe(s, o);
    s << "\n";
  }
  return s.str();
}

std::string report(const Result& r) {
  std::ostringstream s;
  s << "Edit sweep: seed " << r.options.seed << ", ";
  if (r.options.per_run > 0) {
    s << r.options.per_run << " edit(s) of each kind per command, in a file it reads drawn per command and kind";
  } else {
    s << r.options.per_kind << " edit(s) of each kind per text file";
    if (r.options.sample > 0) s << ", " << r.options.sample << " of them per file";
  }
  s << "; " << r.outcomes.size() << " edits run, " << r.runs << " runs in " << static_cast<long>(r.seconds + 0.5)
    << " s\n";
  s << "Edit kinds:";
  for (const Kind k : r.options.kinds) s << " " << kind_name(k);
  s << "\n\n";
  if (!r.left_out.empty()) {
    s << "Left out:\n";
    for (const std::string& l : r.left_out) s << "  " << l << "\n";
    s << "\n";
  }
  if (!r.notes.empty()) {
    s << "Notes:\n";
    for (const std::string& l : r.notes) s << "  " << l << "\n";
    s << "\n";
  }
  std::map<std::string, Counts> by_layout, by_example, by_kind;
  for (const Outcome& o : r.outcomes) {
    by_layout[o.example + "/" + o.edit.file].add(o);
    by_example[o.example].add(o);
    by_kind[kind_name(o.edit.kind)].add(o);
  }
  s << "By layout (example folder and file)\n" << table("layout", by_layout) << "\n";
  s << "By example folder\n" << table("example", by_example) << "\n";
  s << "By edit kind\n" << table("kind", by_kind) << "\n";
  s << silent_list(r);
  std::size_t unnamed = 0;
  for (const Outcome& o : r.outcomes) unnamed += o.stop_unnamed ? 1 : 0;
  s << "Stops that name no file and line (" << unnamed << ")\n";
  for (const Outcome& o : r.outcomes)
    if (o.stop_unnamed) {
      std::ostringstream d;
      describe(d, o);
      s << d.str();
    }
  s << "\n";
  s << "Documented edits (" << r.count(Class::documented) << ")\n";
  for (const Outcome& o : r.outcomes)
    if (o.cls == Class::documented) {
      std::ostringstream d;
      describe(d, o);
      s << d.str();
    }
  s << "\nCopied edits (" << r.count(Class::copied) << ")\n";
  for (const Outcome& o : r.outcomes)
    if (o.cls == Class::copied) {
      std::ostringstream d;
      describe(d, o);
      s << d.str();
    }
  return s.str();
}

}  // namespace sweep
