/*
 * Counts, for each listed site and each one-year step of a span, the observation lines that name
 * the site, and writes the counts as a table. run checks its arguments first, then reads the input
 * strictly in sequence: two counts, the site names, the header lines, the block count and the
 * blocks, so each count decides where the next part begins. The counters keep the order of the
 * site list, and a site's position in it links a matched name to its row. The table is written
 * after the last block.
 */
#include "nettools/yarrick/yarrick.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lib/listwords.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/measured.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace yarrick {

namespace {

[[noreturn]] void cannot_open(const std::string& name, const std::string& why = {}) {
  klib::stop(" Can not open the file : " + name + (why.empty() ? "" : ": " + why) + "\nin YARRICK. ");
}

double span_argument(std::span<char* const> argv, int i, const char* what) {
  std::string arg;
  klib::iclarg(argv, i, arg);
  int unused = 0;
  double v = 0.0;
  int ierr = 0;
  klib::sread(arg, unused, v, 2, ierr);
  // A NaN compares false with both bounds, so the range test alone would let it through; isfinite
  // catches it.
  if (ierr != 0 || !std::isfinite(v) || v < klib::kMinYear || v > klib::kMaxYear)
    klib::stop(std::string(" yarrick: ") + what + " is not a decimal year: '" + arg + "'");
  return v;
}

// Reads n integers in free format; a line that cannot give them stops the run
// with the file and line.
void read_counts(klib::RecordReader& rr, std::span<int> v) {
  const klib::ReadResult r = rr.read_free({klib::In(v)});
  if (!r.ok()) klib::input_error(rr, r);
}

}  // namespace

void run(std::span<char* const> argv) {
  std::string in_name, out_name, s1, s2, opt;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0 ||
      klib::iclarg(argv, 3, s1) == 0 || klib::iclarg(argv, 4, s2) == 0) {
    std::cout << " Get occupation history of each site\n"
                 " Runstring: yarrick <infile> <outfile> <span1> <span2> <option>\n";
    klib::usage_stop(argv);
  }
  const double span1 = span_argument(argv, 3, "<span1>");
  const double span2 = span_argument(argv, 4, "<span2>");
  if (klib::iclarg(argv, 5, opt) > 0) {
    int option = 1, ierr = 0;
    double unused = 0.0;
    klib::sread(opt, option, unused, 1, ierr);
    if (ierr != 0) klib::stop(" yarrick: the option is not an integer: '" + opt + "'");
  }
  // Year columns: one per year of the span, at most one table row of them.
  const double ncol_real = std::trunc(span2 - span1) + 1.0;
  // The test is made on the double, before the cast to int. A span of 1990.0 to 2014.9 gives
  // trunc(24.9) + 1 = 25 columns and fits; 1990.0 to 2015.0 gives 26 and stops.
  if (ncol_real > max_year_columns) {
    klib::stop(" yarrick: the span " + s1 + " to " + s2 + " needs more than " +
               std::to_string(max_year_columns) + " year columns, the most a table row holds");
  }
  // A span that runs backwards by two years or more gives a negative number, taken as no columns;
  // no epoch can then pass the span test below, so no counter is touched.
  const int ncol = ncol_real < 0 ? 0 : static_cast<int>(ncol_real);

  klib::refuse_overwrite("yarrick", in_name, out_name);
  // Written under a temporary name: a run that stops leaves the previous
  // table as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (!files.open(out, "the table", out_name).empty()) cannot_open(out_name);
  std::ifstream in;
  if (const std::string why = klib::open_input(in, in_name); !why.empty()) cannot_open(in_name, why);
  std::cout << " Begin the job ......\n";

  klib::RecordReader rr(in, in_name);
  std::array<int, 2> head{};
  read_counts(rr, head);
  const int nsit = std::max(head[0], 0);
  klib::check_capacity(nsit, max_sites, "of sites", "sites");
  std::vector<std::string> sites;
  std::string line;
  for (int i = 0; i < nsit; ++i) {
    if (!rr.getline(line)) {
      klib::input_error(rr.name(), rr.line_number(), "",
                        "the file ends after " + std::to_string(i) + " of its " + std::to_string(nsit) + " site names");
    }
    sites.push_back(klib::column_site_name(rr, line, "a site line of the block data file",
                                           " (site line " + std::to_string(i + 1) + " of the " +
                                               std::to_string(nsit) + " site names the count announces)"));
  }
  for (int i = 0; i < head[1]; ++i) {
    if (!rr.getline(line)) klib::input_error(rr.name(), rr.line_number(), "", "the file ends among its header lines");
  }
  std::array<int, 1> nblock{};
  read_counts(rr, nblock);

  std::vector<std::array<int, max_year_columns>> count(sites.size(), std::array<int, max_year_columns>{});
  // Cleared when the file ends inside a block; the check for lines left over after the last block
  // is then skipped.
  bool more = true;
  for (int b = 0; b < nblock[0] && more; ++b) {
    std::array<int, 4> bh{};
    const klib::ReadResult r = rr.read_free({klib::In(std::span<int>(bh))});
    // A file that ends where a block header is due ends the reading without a stop, even if fewer
    // blocks came than announced.
    if (r.eof()) break;
    if (!r.ok()) klib::input_error(rr, r);
    klib::write_free(std::cout, {bh[0], bh[1], bh[2], bh[3], nsit});
    const long nline = static_cast<long>(bh[2]) + bh[3];
    // Every line of the block is read, also when bh[1] is not 4, because the next block header is
    // expected right after them.
    for (long k = 0; k < nline; ++k) {
      if (!rr.getline(line)) {
        more = false;
        break;
      }
      if (bh[1] != 4 || line[0] == '*') continue;
      // Words are separated by blanks: a tab among them would join a name
      // to the word before it, and the line would name other sites. A
      // comment word ends the words read ("0.1 #x 0.2 AAAA BBBB_GPS").
      const std::string_view words = klib::trim_right(klib::words_before_comment(line));
      klib::words_without_tab(words, "an observation line", rr.name(), rr.line_number());
      // Tells a line that starts like an observation from other text: when such a line cannot be
      // used it is reported, while others are passed over in silence. The empty test comes first
      // because front() needs a character.
      const bool point = !words.empty() && klib::begins_number(klib::word(words, 1).front());
      if (klib::count_arg(words) <= 4) {
        if (point)
          klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                            std::string("an observation line holds no two site names") +
                                (words.size() < klib::trim_right(line).size() ? " before its comment" : ""));
        continue;
      }
      double t = 0.0;
      const klib::ReadResult r = klib::read_free(words, {klib::In(t)});
      klib::refuse_not_finite(r, rr.name(), rr.line_number());
      if (!r.ok()) {
        if (point) klib::passed_over(rr, r.field, "the epoch of an observation line does not read: " + r.reason);
        continue;
      }
      klib::checked_year(t, rr, "the epoch");
      if (t < span1 || t > span2) continue;
      std::string w4, w5;
      const int l4 = klib::lift_arg(words, w4, 4);
      const int l5 = klib::lift_arg(words, w5, 5);
      // match_name gives the site's number from 1, or 0 for no match, which is why the counters
      // are reached through at1.
      const int i1 = klib::match_name(nsit, l4, sites, w4);
      const int i2 = klib::match_name(nsit, l5, sites, w5);
      // A site word that is none of the listed sites: the observation is
      // not counted, and a warning line names it.
      std::ostream* screen[] = {&std::cout};
      if (i1 == 0) klib::name_not_found(screen, rr, w4, "an observation site that is none of the listed sites");
      if (i2 == 0) klib::name_not_found(screen, rr, w5, "an observation site that is none of the listed sites");
      if (i1 == 0 || i2 == 0) continue;
      // Columns start at span1, not at the turn of a year. With a span of 1990.5 to 1993.0 there
      // are 3 columns, and an epoch of 1992.7 falls in column 2. The span test above keeps the
      // difference from 0 to span2 - span1, so col stays below ncol.
      const int col = static_cast<int>(t - span1);  // from 0
      ++klib::at1(count, i1)[static_cast<std::size_t>(col)];
      ++klib::at1(count, i2)[static_cast<std::size_t>(col)];
    }
  }
  std::ostream* const screen[] = {&std::cout};
  if (more) klib::lines_after_count(rr, nblock[0], "blocks", screen, "*#!");

  // Headings drop the century: span1 = 1998.3 gives 98, 99, 100 and so on, so the year 2000 is
  // headed 100.
  int y0 = static_cast<int>(span1);
  if (y0 > 1900) y0 -= 1900;
  std::vector<klib::Item> items{klib::Item(" station ")};
  for (int j = 0; j < ncol; ++j) items.emplace_back(y0 + j);
  klib::write_rec(out, "(A9,25I4)", items);
  const klib::Layout row("(1X,A8,25I4)");
  for (std::size_t k = 0; k < sites.size(); ++k) {
    std::vector<klib::Item> r{klib::Item(sites[k])};
    for (int j = 0; j < ncol; ++j) r.emplace_back(count[k][static_cast<std::size_t>(j)]);
    klib::write_rec(out, row, r);
  }
  // commit follows close, so the table is complete before it takes the place of an earlier one.
  files.close(out);
  files.commit();
}

}  // namespace yarrick
