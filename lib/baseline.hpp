#pragma once
// Azimuth and length of a baseline between two sites on an ellipsoid.
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/lineio.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace klib {

// Sites by geodetic latitude, longitude (radians) and height (m), converted
// to X, Y, Z on the datum; the difference site 2 - site 1 rotated into east,
// north, up at site 1. Azimuth = atan2(east, north) in [0, 2 pi) (pi taken
// as 3.14159265 for the wrap), clockwise from north; length the chord (m).
void azmlen(const Datum& datum, double lat1, double lon1, double h1, double lat2, double lon2, double h2,
            double& azimuth, double& length);

// A baseline session: pairs of site names are read from in_name (prompt
// " input names of sit1 and sit2:") until the exit word; both sites are looked
// up in one pass over the site file of `rr` (rewound for each pair, at most
// max_rows lines, the first record of a name counts) and handed to
// each(n1, s1, n2, s2, out, searched) with the names padded to 8 (a site not
// found is empty) and the number of lines searched when the search stopped
// at max_rows with lines left unsearched, else 0. A pair not found whole in a
// site file longer than max_rows lines gets a warning line on standard
// output: the rest of the file is not searched; otherwise each name of a
// pair that matches no site of the file gets a warning line naming the pair
// file and its line (unmatched_site_text). parse(row, site, name)
// returns false for a row that holds no site. A pair line of a file holds
// two words (form_words): one that does not stops the run naming the file
// and the line. A pair of a file given again (the same two names in the same
// order: a line doubled) gets a warning line naming its line and the first:
//   " warning reading <file> at line <n>: the pair is given again, first at
//     line <m>; it is written again: '<name1> <name2>'"
// and is written again.
// The output may not be the site file (refuse_overwrite). A pair file
// none of whose pairs has both sites in the site file stops the run, naming
// `program`, and leaves no output.
template <class Site, class Parse, class Each>
void baseline_session(std::string_view program, RecordReader& rr, const std::string& site_file, long max_rows,
                      const std::string& in_name, long max_lines, const std::string& out_name, Parse parse,
                      Each each) {
  LineInput in(in_name, max_lines, ExitWord::whole, std::cout);
  // A pair line whose first name was written in column 1 is a comment (it
  // is copied as one): two words that are no numbers are named.
  in.early_data([](std::string_view row) {
    const std::vector<std::string> w = words_of(row);
    return w.size() == 2 && !numbers_only(std::span<const std::string>(w).first(1)) &&
           !numbers_only(std::span<const std::string>(w).subspan(1));
  });
  if (!is_terminal_name(out_name)) refuse_overwrite(program, site_file, out_name);
  LineOutput out(program, out_name, in_name);
  in.copy_comments(&out.stream());
  std::string line;
  long found = 0;
  // The line each pair of a file was first given at: a pair given again (a
  // line doubled) would stand twice in the output, and is named.
  std::map<std::pair<std::string, std::string>, long> first_at;
  while (in.next(line, " input names of sit1 and sit2:")) {
    // A pair line of a file holds the two names and nothing more: a tab
    // or a comment word among them, or a name left out, would look up a
    // name that is none, and the pair would pass as "not found".
    if (!in.terminal()) form_words(line, {2}, "a pair line", in.name(), in.line_number(), 2);
    std::string w1, w2;
    lift_arg(line, w1, 1);
    lift_arg(line, w2, 2);
    const std::string n1 = pad(w1, 8), n2 = pad(w2, 8);
    if (!in.terminal())
      if (const auto [at, fresh] = first_at.try_emplace({n1, n2}, in.line_number()); !fresh)
        std::cout << input_warning_text(in.name(), in.line_number(), w1 + ' ' + w2,
                                        "the pair is given again, first at line " + std::to_string(at->second) +
                                            "; it is written again")
                  << '\n';
    std::optional<Site> s1, s2;
    rr.rewind();
    std::string row;
    long k = 0;
    for (; k < max_rows && !(s1 && s2) && rr.getline(row);) {
      ++k;
      Site s{};
      std::string name;
      if (!parse(row, s, name)) continue;
      name = pad(name, 8);
      if (!s1 && name == n1) s1 = s;
      if (!s2 && name == n2) s2 = s;
    }
    long cut_at = 0;
    if (s1 && s2) {
      ++found;
    } else if (k == max_rows && rr.getline(row)) {
      cut_at = max_rows;
      // The scan stops at max_rows lines: a site further down the file is
      // not found, and the pair would pass without a word.
      std::cout << ' ' << program << ": warning: " << site_file << " has more than " << max_rows
                << " lines, and only the first " << max_rows << " are searched: the pair " << trim_right(n1) << ' '
                << trim_right(n2) << " is passed over\n";
    } else {
      // A name that matches no site of the whole file (a letter's case
      // changed, a name mistyped) is named with the pair's file and line.
      for (const auto& [name, site] : {std::pair{&n1, s1.has_value()}, std::pair{&n2, s2.has_value()}})
        if (!site)
          std::cout << unmatched_site_text(in.terminal() ? "standard input" : in.name(), in.line_number(), *name,
                                           site_file)
                    << '\n';
    }
    each(n1, s1, n2, s2, out.stream(), cut_at);
  }
  if (!in.terminal())
    require_read(found, program, "pair of sites", in_name, " with both sites in " + site_file);
  out.close();
}

}  // namespace klib
