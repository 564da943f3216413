#include "nettools/prossel/prossel.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/index.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"

namespace prossel {

namespace {

// One block of the table: sub-files first..last (from 1); marks[k] holds one
// character per sub-file for listed site k.
void write_block(std::ostream& out, int first, int last, const std::vector<std::string>& sites,
                 const std::vector<std::string>& marks) {
  const std::string rule(110, '-');
  out << rule << '\n';
  const klib::Layout header("(9X,'|',110(I1))");
  for (int div : {1000, 100, 10, 1}) {
    std::vector<klib::Item> digits;
    for (int i = first; i <= last; ++i) digits.emplace_back((i / div) % 10);
    klib::write_rec(out, header, digits);
  }
  out << rule << '\n';
  const klib::Layout row("(1X,A8,1X,100(A1))");
  for (std::size_t k = 0; k < sites.size(); ++k) {
    std::vector<std::string> cells;
    for (int i = first; i <= last; ++i) cells.emplace_back(1, klib::at1(marks[k], i));
    std::vector<klib::Item> items{klib::Item(sites[k])};
    for (const std::string& c : cells) items.emplace_back(c);
    klib::write_rec(out, row, items);
  }
}

}  // namespace

void run(std::span<char* const> argv) {
  std::string in_name, out_name, opt;
  if (klib::help_asked(argv)) {
    // The option is read and selects nothing; help says so.
    std::cout << " Runstring: prossel <infile> <outfile> <option>\n"
                 "  option: 1 or 2 (another value is taken as 1); it selects nothing\n";
    klib::usage_stop(argv);
  }
  if (klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << " Runstring: prossel <infile> <outfile>\n  option: 1=??\n";
    klib::usage_stop(argv);
  }
  if (klib::iclarg(argv, 3, opt) > 0) {
    int option = 1, ierr = 0;
    double unused = 0.0;
    klib::sread(opt, option, unused, 1, ierr);
    if (ierr != 0) klib::stop(" prossel: the option is not an integer: '" + opt + "'");
  }
  std::ifstream in;
  klib::require_input(in, in_name, " Open file error. Stop");
  // The table is written under a temporary name and put in place at the end:
  // no sub-file of the list is replaced, and a run that stops keeps the
  // previous table.
  klib::RunFileSet files;
  files.input("the input list", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the output table", out_name); !why.empty())
    klib::stop(klib::open_failure_text(" Open file error. Stop", out_name, why));

  klib::RecordReader rr(in, in_name);
  const klib::InputListHead head = klib::read_input_list_head(rr, max_sites, "of listed sites");
  klib::check_capacity(head.nsub, max_subfiles, "of sub-files", "sub-files");
  const int nsit = static_cast<int>(head.sites.size());
  std::vector<std::string> marks(head.sites.size(), std::string(static_cast<std::size_t>(head.nsub), ' '));

  klib::SubfileInput sub("temp.subfil", &files);
  const klib::Layout subfile_line("(A7,1X,I3,A3,A)");
  std::string line;
  long read = 0;
  for (int isub = 1; isub <= head.nsub && rr.getline(line); ++isub) {
    const std::string name = klib::subfile_words(rr, line).name;
    if (!sub.open(name)) klib::stop(klib::open_failure_text(" prossel: cannot open the sub-file", name, sub.fault()));
    std::cout << "   Begin to check <<< " << name << '\n';
    const klib::Item items[] = {"Subfile", isub, " : ", name};
    klib::write_rec(out, subfile_line, items);
    klib::QobsReader qr(sub.stream(), name);
    std::string epoch_line;
    if (!qr.records().getline(epoch_line)) qr.fail(" no epoch line");
    const klib::QobsSiteBlock sb = qr.read_site_block();
    // A site line the count does not hold (a line doubled) pushes the last
    // site out of the block: the line after it must be the type line.
    qr.type_line_follows(sb);
    for (std::size_t j = 0; j < sb.sites.size(); ++j) {
      // A blank or comment line where a site line is due stops the run.
      const std::string site = klib::qobs_site_line_name(sb, j, name);
      const auto it = std::find(head.sites.begin(), head.sites.end(), site);
      if (it == head.sites.end()) {
        klib::write_free(std::cout, {" Missing site name: ", site, " file:", isub});
        klib::write_free(std::cout, {" subfile: ", name, " nsit:", nsit});
        std::cout << klib::input_error_text(name, sb.first_line + static_cast<long>(j), klib::visible(klib::trim_right(site)),
                                            "the site name of columns 1-8 is none of the input list's sites")
                  << '\n';
        klib::stop(" Stop");
      }
      klib::at1(marks[static_cast<std::size_t>(it - head.sites.begin())], isub) = 'x';
    }
    sub.close();
    ++read;
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, head.nsub, "sub-file lines", screen);
  // A list of no sub-file still gives its table: no block when it counts
  // none, blank columns when its lines end before its count.
  klib::warn_none_read(read, "prossel", "sub-file", in_name,
                       head.nsub > 0 ? "no site is marked" : "no block written");

  for (int first = 1; first <= head.nsub; first += block_width)
    write_block(out, first, std::min(first + block_width - 1, head.nsub), head.sites, marks);
  files.commit();
}

}  // namespace prossel
