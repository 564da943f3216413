#include "nettools/corvish/corvish.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <fstream>
#include <iostream>
#include <vector>

#include "lib/files.hpp"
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

std::string replace_distance(const std::string& line, double d, std::string_view out_file) {
  std::string out = line.size() < 25 ? klib::pad(line, 25) : line;
  out.replace(11, 14, klib::format_result("(F14.5)", {d}, out_file));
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
  // cannot be read stops the run after the lines before it are written.
  klib::RecordReader rr(in, in_name);
  std::vector<std::string> lines;
  std::string line;
  std::optional<klib::Stop> fault;
  auto fail = [&](std::string_view reason) {
    fault = klib::Stop{klib::input_error_text(rr.name(), rr.line_number(), klib::trim_right(line), reason), 1};
  };
  auto next = [&](const char* what) {
    if (rr.getline(line)) return true;
    line.clear();
    fail(std::string("the file ends before ") + what);
    return false;
  };
  auto copy = [&](const char* what) {
    if (!next(what)) return false;
    lines.emplace_back(klib::trim_right(line));
    return true;
  };

  for (int block = 1; !fault && rr.getline(line); ++block) {
    if (block > max_blocks) klib::table_full("of EDM blocks", max_blocks, "blocks");
    int k = 0;
    // A header that cannot be read is passed over: it is not written.
    // A count split by blanks is cut: the block stops the run as one that
    // cannot be read.
    const klib::ReadResult head = klib::read_rec(line, "(I6)", {klib::In(k)});
    if (head.cut) {
      fail(head.reason);
      break;
    }
    if (!head.ok()) continue;
    lines.emplace_back(klib::trim_right(line));
    bool ok = true;
    for (int i = 0; ok && i < k; ++i) ok = copy("the end of the block's header lines");
    ok = ok && copy("the line after the header lines");
    if (!ok || !next("the count line")) break;
    std::array<int, 3> counts{};
    std::size_t got = 0;
    klib::ReadResult r = klib::read_free(line, {klib::In(std::span<int>(counts))}, &got);
    if (!r.ok() || got < 3) {
      fail("the count line needs three integers");
      break;
    }
    lines.emplace_back(klib::trim_right(line));
    for (int i = 0; i < counts[2]; ++i) {
      if (!next("the end of the observation lines")) break;
      std::array<double, 2> v{};
      r = klib::read_free(line, {klib::In(std::span<double>(v))}, &got);
      klib::refuse_not_finite(r, rr.name(), rr.line_number());
      if (!r.ok() || got < 2) {
        fail("an observation line needs two numbers");
        break;
      }
      // A distance beyond the bounds of a length stops the run before
      // anything is written.
      klib::checked_value(v[1], klib::Quantity::coordinate, rr, "the distance");
      lines.push_back(replace_distance(line, corrected_distance(v[1]), out_name));
    }
  }
  // A file of no readable block writes nothing.
  if (lines.empty()) {
    if (fault) throw *fault;
    klib::require_read(0, "corvish", "EDM block", in_name, " (a line of the header count in columns 1-6)");
  }
  // Written under a temporary name and put in place whole: a write that
  // fails (" error writing <name>: <reason>") leaves the previous file.
  klib::RunFileSet files;
  std::ofstream out;
  if (const std::string why = files.open(out, "the output", out_name); !why.empty())
    klib::stop(" corvish: cannot open " + out_name + ": " + why);
  for (const std::string& l : lines) out << l << '\n';
  files.close(out);
  files.commit();
  if (fault) throw *fault;
}

}  // namespace corvish
