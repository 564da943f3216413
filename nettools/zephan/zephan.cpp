#include "nettools/zephan/zephan.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "lib/constants.hpp"
#include "lib/files.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace zephan {

namespace {


// An integer argument read with (I5); `dflt` when it is missing.
int int_argument(std::span<char* const> argv, int i, int dflt, const char* what) {
  std::string arg;
  if (klib::iclarg(argv, i, arg) == 0) return dflt;
  int v = 0;
  if (!klib::read_rec(arg, "(I5)", {klib::In(v)}).ok())
    klib::stop(std::string(" zephan: ") + what + " is not an integer: '" + arg + "'");
  return v;
}

// The two columns of term `term` (from 1) of line `line`: in mode 1 the cosine
// and sine components, otherwise the amplitude and the phase in degrees. The
// components and the amplitude are displacements (or whatever the table
// holds, in its unit) and are checked as offsets; the phase as an angle.
void check_pair(int mode, double a, double b, const std::string& file, long line, int term) {
  const std::string of = " of term " + std::to_string(term);
  if (mode == 1) {
    klib::checked_value(a, klib::Quantity::offset, file, line, "the cosine component" + of);
    klib::checked_value(b, klib::Quantity::offset, file, line, "the sine component" + of);
  } else {
    klib::checked_value(a, klib::Quantity::offset, file, line, "the amplitude" + of);
    klib::checked_value(b, klib::Quantity::angle, file, line, "the phase" + of);
  }
}

// The phase as the output's field (F12.6) prints it lies in 0 <= phase <
// 360: one a hair below 360 that the six decimals round to 360 prints 0.
double printed_phase(double phase) { return klib::format("(F12.6)", {phase}) == "  360.000000" ? 0.0 : phase; }

}  // namespace

std::pair<double, double> convert_pair(int mode, double a, double b) {
  if (mode == 1) {
    const double c = a, s = b;
    const double amp = std::sqrt(c * c + s * s);
    double phase = 0.0;
    if (c == 0.0) {
      phase = s >= 0.0 ? 90.0 : 270.0;
    } else {
      phase = std::atan(s / c) * klib::rad2deg;
      if (c < 0.0) phase += 180.0;
      if (phase < 0.0) phase += 360.0;
      // A phase a hair below 0 comes to 360 itself; -0 is 0.
      if (phase >= 360.0 || phase == 0.0) phase = 0.0;
    }
    return {amp, phase};
  }
  const double phi = b * klib::deg2rad;
  return {a * std::cos(phi), a * std::sin(phi)};
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << "\n sine and cosine components to amplitude and phase\n"
                 " mode = 1: cs to ap\n"
                 " mode = 2: ap to cs\n"
                 " runstring: zephan <infil> <outfil> <mode> <term> <tag>\n\n";
    klib::usage_stop(argv);
  }
  const int mode = int_argument(argv, 3, 1, "<mode>");
  const int term = int_argument(argv, 4, 2, "<term>");
  const int tag = int_argument(argv, 5, 0, "<tag>");
  if (term < 0 || term % 2 != 0)
    klib::stop(" zephan: <term> must be an even number of columns (two per term): " + std::to_string(term));
  if (tag < 0) klib::stop(" zephan: <tag> may not be negative: " + std::to_string(tag));
  if (tag + term > max_values)
    klib::stop(" zephan: <tag> + <term> = " + std::to_string(tag + term) + " columns, at most " +
               std::to_string(max_values) + " are read from a line");

  std::ifstream in;
  klib::require_input(in, in_name, " open infile error");
  std::vector<std::string> lines;
  {
    klib::RecordReader rr(in, in_name);
    std::string line;
    while (rr.getline(line)) {
      klib::check_capacity(static_cast<long long>(lines.size()) + 1, max_lines, "of input lines", "lines");
      lines.push_back(line);
    }
  }
  klib::refuse_overwrite("zephan", in_name, out_name);
  // Written under a temporary name: a run that stops, or reads no row,
  // leaves the previous file as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (const std::string why = files.open(out, "the output", out_name); !why.empty())
    klib::stop(" zephan: cannot open the output " + out_name + ": " + why);

  const int n = tag + term;
  const klib::Layout layout("(8(1X,F12.6))");
  std::vector<double> v(static_cast<std::size_t>(n));
  std::vector<klib::Item> items;
  long rows = 0;
  // The line each row's tag values (an epoch, a site number), or each row
  // without tag columns, were first read at: a row given again (a line
  // doubled) would stand twice in the output, and is named.
  std::map<std::vector<double>, long> first_at;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    if (!line.empty() && line[0] == '*') continue;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(line, {klib::In(std::span<double>(v))}, &got);
    if (!r.ok() || got < static_cast<std::size_t>(n)) {
      klib::input_error(in_name, static_cast<long>(k + 1), line,
                        r.ok() ? "the line holds fewer than " + std::to_string(n) + " numbers" : r.reason);
    }
    const auto key_end = v.begin() + (tag > 0 ? tag : n);
    if (const auto [at, fresh] = first_at.try_emplace(std::vector<double>(v.begin(), key_end), k + 1); !fresh)
      std::cout << klib::input_warning_text(in_name, static_cast<long>(k + 1), klib::trim_right(line),
                                            std::string(tag > 0 ? "the row's tag values are those of line "
                                                                : "the row is that of line ") +
                                                std::to_string(at->second) + ", given again; it is converted again")
                << '\n';
    items.clear();
    for (int i = 0; i < tag; ++i) items.emplace_back(v[static_cast<std::size_t>(i)]);
    for (int i = tag; i + 1 < n; i += 2) {
      const double a = v[static_cast<std::size_t>(i)], b = v[static_cast<std::size_t>(i + 1)];
      check_pair(mode, a, b, in_name, static_cast<long>(k + 1), (i - tag) / 2 + 1);
      const auto [p, q] = convert_pair(mode, a, b);
      items.emplace_back(p);
      items.emplace_back(mode == 1 ? printed_phase(q) : q);
    }
    klib::write_rec(out, layout, items);
    ++rows;
  }
  klib::require_read(rows, "zephan", "row", in_name, " (a line of " + std::to_string(n) + " numbers)");
  files.close(out);
  files.commit();
}

}  // namespace zephan
