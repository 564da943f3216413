#include "nettools/welmar/welmar.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace welmar {

namespace {

[[noreturn]] void cannot_open(const std::string& name, const std::string& why = {}) {
  klib::stop(" Can not open the file : " + name + (why.empty() ? "" : ": " + why) + "\nin WELMAR. ");
}

}  // namespace

double subfile_year(const klib::QobsEpoch& ep) {
  if (ep.tag == "ymdh") {
    double year = 0.0;
    klib::get_julday(ep.itd, ep.secd, year, 3);
    return year;
  }
  if (ep.tag == "juld") return 1990.0 + (ep.secd - 2447892.5) * 0.0027378507871321013;
  return ep.secd;
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0) {
    std::cout << " Get occupation span of each site\n Runstring: welmar <in_list> <outfile>\n";
    klib::usage_stop(argv);
  }
  // The table is written under a temporary name and put in place at the end:
  // no sub-file of the list is replaced, and a run that stops keeps the
  // previous table.
  klib::RunFileSet files;
  files.input("the input list", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the output table", out_name); !why.empty()) cannot_open(out_name, why);
  std::ifstream in;
  if (const std::string why = klib::open_input(in, in_name); !why.empty()) cannot_open(in_name, why);
  std::cout << " Begin the job ......\n";

  klib::RecordReader rr(in, in_name);
  const klib::InputListHead head = klib::read_input_list_head(rr, max_sites, "of listed sites");
  const int nsit = static_cast<int>(head.sites.size());
  std::vector<double> first(head.sites.size(), 9999.0);
  std::vector<double> last(head.sites.size(), -999.0);

  if (head.nsub > 0) klib::write_free(std::cout, {" nsit,isub:", nsit, head.nsub});
  klib::SubfileInput sub("temp.subfil", &files);
  std::string line;
  long read = 0;
  long found = 0;  // site lines of the sub-files that name a listed site
  for (int i = 0; i < head.nsub && rr.getline(line); ++i) {
    const std::string name = klib::subfile_words(rr, line).name;
    if (!sub.open(name)) cannot_open(name, sub.fault());
    std::cout << "   Begin to check <<< " << name << '\n';
    klib::QobsReader qr(sub.stream(), name);
    const double t = subfile_year(qr.read_epoch());
    const klib::QobsSiteBlock sb = qr.read_site_block();
    // A site line the count does not hold (a line doubled) pushes the last
    // site out of the block: the line after it must be the type line.
    qr.type_line_follows(sb);
    for (std::size_t j = 0; j < sb.sites.size(); ++j) {
      // A blank or comment line where a site line is due stops the run.
      const std::string site = klib::qobs_site_line_name(sb, j, name);
      const int len = klib::nblen(site);
      const int k = klib::match_name(nsit, len, head.sites, site);
      if (k == 0) {
        // A name that differs from a listed site's in the case of its
        // letters alone matches none (names are matched as written): the
        // listed site's span would lose this epoch without a word.
        if (const int t = klib::case_twin_match(nsit, len, head.sites, site); t != 0)
          std::cout << klib::case_twin_text(name, sb.first_line + static_cast<long>(j), site, klib::at1(head.sites, t),
                                            "of " + in_name + " at line " + std::to_string(klib::at1(head.lines, t)))
                    << '\n';
        continue;
      }
      ++found;
      double& f = klib::at1(first, k);
      double& l = klib::at1(last, k);
      if (t < f) f = t;
      if (t > l) l = t;
    }
    sub.close();
    ++read;
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, head.nsub, "sub-file lines", screen);
  // A list of no sub-file: every site keeps its starting values, as the
  // table shows them.
  klib::warn_none_read(read, "welmar", "sub-file", in_name,
                       "no span computed; every site keeps 9999.0 and -999.0");
  // Sub-files of which none names a listed site (a name is taken from
  // columns 1-8): the same table, and a line that says why.
  if (read > 0 && nsit > 0)
    klib::warn_none_read(found, "welmar", "listed site", "the sub-files of " + in_name + " (names in columns 1-8)",
                         "no span computed; every site keeps 9999.0 and -999.0");
  // A listed site that no sub-file names (a name in lower case matches no
  // other) keeps the starting values: a warning line names its line.
  if (found > 0)
    for (int k = 1; k <= nsit; ++k)
      if (klib::at1(first, k) == 9999.0)
        klib::name_not_found(std::cout, in_name, klib::at1(head.lines, k), klib::trim_right(klib::at1(head.sites, k)),
                             "a listed site is named by no sub-file (names in columns 1-8, case as written): it keeps "
                             "9999.0 and -999.0");

  const klib::Layout layout("(1X,A1,A8,2X,F10.4,' --',F10.4,2X,F10.4)");
  for (int k = 1; k <= nsit; ++k) {
    const double f = klib::at1(first, k);
    const double l = klib::at1(last, k);
    const double span = l - f;
    const char* flag = span < 1.0 ? "*" : span < 2.0 ? "%" : " ";
    const klib::Item items[] = {flag, klib::at1(head.sites, k), f, l, span};
    klib::write_rec(out, layout, items);
  }
  files.commit();
}

}  // namespace welmar
