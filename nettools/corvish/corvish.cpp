#include "nettools/corvish/corvish.hpp"

#include <array>
#include <string_view>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace corvish {

double corrected_distance(double d) {
  const double d1 = d - d * 1.4e-7;
  return d1 - d1 * d1 * d1 * 2.0902825320130372e-17;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where word n (from 1) of a line stands: its first column and the column
// after it (from 0), both npos when the line holds fewer words.
std::pair<std::size_t, std::size_t> word_at(std::string_view line, int n) {
  std::size_t at = 0;
  for (int k = 1;; ++k) {
    while (at < line.size() && is_blank(line[at])) ++at;
    if (at == line.size()) return {std::string_view::npos, std::string_view::npos};
    std::size_t end = at;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (k == n) return {at, end};
    at = end;
  }
}

}  // namespace

bool distance_is_word2(std::string_view line, double d) {
  const auto [from, to] = word_at(line, 2);
  if (from == std::string_view::npos) return false;
  double v = 0.0, more = 0.0;
  std::size_t got = 0;
  return klib::read_free(line.substr(from, to - from), {klib::In(v), klib::In(more)}, &got).ok() && got == 1 &&
         v == d;
}

std::string replace_distance(const std::string& line, double d, std::string_view out_file) {
  const std::string value = klib::format_result("(F14.5)", {d}, out_file);
  const auto [from, to] = word_at(line, 2);
  const std::size_t next = word_at(line, 3).first;
  // Columns 12-25 that hold word 2 alone (or nothing) take the value whole.
  if (from == std::string_view::npos || (from >= 11 && to <= 25 && (next == std::string_view::npos || next >= 25))) {
    std::string out = line.size() < 25 ? klib::pad(line, 25) : line;
    out.replace(11, 14, value);
    return std::string(klib::trim_right(out));
  }
  // Elsewhere the value takes word 2's place, and the rest of the line
  // follows it as it was.
  const std::size_t lead = value.find_first_not_of(' ');
  std::string out = line.substr(0, from) + value.substr(lead == std::string::npos ? 0 : lead) + line.substr(to);
  return std::string(klib::trim_right(out));
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << " corvish: modify USGS EDM observations\n Runstring: corvish <infile> <outfile>\n";
    klib::usage_stop(argv);
  }
  std::ifstream in;
  klib::require_input(in, in_name);
  klib::refuse_overwrite("corvish", in_name, out_name);

  // The whole file is converted before anything is written; a block that
  // cannot be read stops the run and nothing is written (a previous file of
  // the output's name is left as it was).
  klib::RecordReader rr(in, in_name);
  std::vector<std::string> lines;
  std::string line;
  auto fail = [&](std::string_view reason) {
    klib::input_error(rr.name(), rr.line_number(), klib::trim_right(line), reason);
  };
  auto next = [&](const char* what) {
    if (rr.getline(line)) return;
    line.clear();
    fail(std::string("the file ends before ") + what);
  };
  auto copy = [&](const char* what) {
    next(what);
    lines.emplace_back(klib::trim_right(line));
  };

  for (int block = 1; rr.getline(line); ++block) {
    if (block > max_blocks) klib::table_full("of EDM blocks", max_blocks, "blocks");
    int k = 0;
    // A header that cannot be read is passed over: it is not written.
    // A count split by blanks is cut: the block stops the run as one that
    // cannot be read.
    const klib::ReadResult head = klib::read_rec(line, "(I6)", {klib::In(k)});
    if (head.cut) fail(head.reason);
    if (!head.ok()) continue;
    lines.emplace_back(klib::trim_right(line));
    for (int i = 0; i < k; ++i) copy("the end of the block's header lines");
    copy("the line after the header lines");
    next("the count line");
    std::array<int, 3> counts{};
    std::size_t got = 0;
    klib::ReadResult r = klib::read_free(line, {klib::In(std::span<int>(counts))}, &got);
    if (!r.ok() || got < 3) fail("the count line needs three integers");
    lines.emplace_back(klib::trim_right(line));
    for (int i = 0; i < counts[2]; ++i) {
      next("the end of the observation lines");
      std::array<double, 2> v{};
      // Words are separated by blanks: a tab before the distance's end (in
      // column 1 too) stops the run; the free text after it is not read.
      if (const std::size_t to = word_at(line, 2).second; to != std::string_view::npos)
        klib::words_without_tab(std::string_view(line).substr(0, to), "an observation line", rr.name(),
                                rr.line_number());
      r = klib::read_free(line, {klib::In(std::span<double>(v))}, &got);
      klib::refuse_not_finite(r, rr.name(), rr.line_number());
      // A reason of the reader's own (a decimal comma, named by its column)
      // is given with it.
      if (!r.ok() || got < 2)
        fail(r.ok() || r.reason.empty() ? std::string("an observation line needs two numbers")
                                        : "an observation line needs two numbers: " + r.reason);
      // A distance beyond the bounds of a length stops the run before
      // anything is written.
      klib::checked_value(v[1], klib::Quantity::coordinate, rr, "the distance");
      // The new distance is written where the old one stood: word 2.
      if (!distance_is_word2(line, v[1]))
        fail("the distance, the second number, is not word 2 of the line (words are separated by blanks)");
      lines.push_back(replace_distance(line, corrected_distance(v[1]), out_name));
    }
  }
  // A file of no readable block writes nothing.
  if (lines.empty())
    klib::require_read(0, "corvish", "EDM block", in_name, " (a line of the header count in columns 1-6)");
  // Written under a temporary name and put in place whole: a write that
  // fails (" error writing <name>: <reason>") leaves the previous file.
  klib::RunFileSet files;
  std::ofstream out;
  if (const std::string why = files.open(out, "the output", out_name); !why.empty())
    klib::stop(" corvish: cannot open " + out_name + ": " + why);
  for (const std::string& l : lines) out << l << '\n';
  files.close(out);
  files.commit();
}

}  // namespace corvish
