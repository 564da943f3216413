#include "nettools/fennow/fennow.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/lineio.hpp"
#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace fennow {

namespace {

void usage(std::span<char* const> argv) {
  std::cout << " fennow: from neu to xyz or vise versa\n"
               " Runstring: fennow <netfile> <infile><outfile> <rtime> <option>\n"
               " option: 1=dx, dy, dz \n"
               " option: 2=de, dn, du     3=(undecided)\n";
  klib::usage_stop(argv);
}

// The first record of the name: latitude and longitude in degrees (east
// 0 to 360). False when the site is not in the first max_net_lines lines.
// Only the records of the name are read: one that does not read stops the
// run naming the file and the line.
// A record passed over on the way whose name differs from `name` in the
// case of letters alone is another site: it is named once (its line noted
// in `twins`), so that a letter typed in lower case does not hand the site
// to a record further down without a word.
bool find_site(klib::RecordReader& rr, int version, const std::string& name, double& lat, double& lon,
               std::set<long>& twins, const std::string& of) {
  rr.rewind();
  std::string line;
  for (long n = 0; n < max_net_lines && rr.getline(line); ++n) {
    if (!klib::is_net_record_line(line)) continue;
    const std::string record_name = klib::net_record_name(line);
    if (record_name != name && !klib::net_name_off(line)) {
      if (klib::case_folded(record_name) == klib::case_folded(name) && twins.insert(rr.line_number()).second)
        std::cout << klib::case_twin_text(rr.name(), rr.line_number(), record_name, name, of) << '\n';
      continue;
    }
    klib::NetRecord r;
    klib::read_net_record(line, version, r, rr.name(), rr.line_number(), klib::Unread::stop);
    klib::check_net_record(r, version, rr.name(), rr.line_number());
    lat = klib::net_latitude(r);
    lon = klib::net_east_longitude(r);
    return true;
  }
  return false;
}

}  // namespace

std::array<double, 3> rotate(int option, double lat_deg, double lon_deg, const std::array<double, 3>& v) {
  const double lat = lat_deg * klib::pi_cut9 / 180.0, lon = lon_deg * klib::pi_cut9 / 180.0;
  std::array<double, 3> w{};
  klib::sph_ca(lat, lon, v[0], v[1], v[2], w[0], w[1], w[2], option == 2 ? 2 : 1);
  return w;
}

void run(std::span<char* const> argv) {
  std::string net_name, in_name, out_name, arg;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, net_name) == 0 || klib::iclarg(argv, 2, in_name) == 0 ||
      klib::iclarg(argv, 3, out_name) == 0)
    usage(argv);
  // The reference time and the datum name are accepted and have no effect.
  int option = 1;
  if (klib::iclarg(argv, 5, arg) > 0) {
    int v = 0;
    if (klib::read_free(arg, {klib::In(v)}).ok() && v == 2) option = 2;
  }
  std::ifstream net;
  klib::require_input(net, net_name);
  klib::RecordReader rr(net, net_name);
  const int version = klib::scan_net_version(rr, 10, klib::FormatLine::last, 1).version;

  klib::LineInput in(in_name, max_lines, klib::ExitWord::whole, std::cout);
  // An offset line whose name was written in column 1 is a comment: it is
  // named.
  in.early_data([](std::string_view line) {
    const std::vector<std::string> w = klib::words_of(line);
    return w.size() == 4 && klib::numbers_only(std::span<const std::string>(w).subspan(1));
  });
  if (!klib::is_terminal_name(out_name)) klib::refuse_overwrite("fennow", net_name, out_name);
  klib::LineOutput out("fennow", out_name, in_name);
  std::string line;
  long rotated = 0;
  // An offset given twice for a site (a line doubled) is named.
  klib::ListedNames listed;
  std::ostream* const screen[] = {&std::cout};
  std::set<long> twins;
  while (in.next(line, " input site name and offsets(mandatory):")) {
    const auto b = line.find_first_not_of(' ');
    const auto e = std::min(line.find(' ', b), line.size());
    const std::string name = klib::pad(line.substr(b, std::min<std::size_t>(e - b, 8)), 8);
    std::array<double, 3> v{};
    std::size_t got = 0;
    // The name and three offsets: a line of more words holds a number split
    // by a blank.
    klib::form_words(line, {4}, "an offset line", in_name, in.line_number());
    const std::string_view words = klib::words_before_comment(line);
    const klib::ReadResult r =
        klib::read_free(words.substr(std::min(e, words.size())), {klib::In(std::span<double>(v))}, &got);
    if (!r.ok() || got < 3)
      klib::input_error(in_name, in.line_number(), line, r.ok() ? "the line holds fewer than 3 offsets" : r.reason);
    if (!in.terminal()) listed.seen(in_name, in.line_number(), name, screen);
    double lat = 0.0, lon = 0.0;
    // A name that matches no record of the net file (8 characters, case as
    // written) gives no output line: a warning line names the input line.
    const std::string of = "of " + in_name + " at line " + std::to_string(in.line_number());
    if (!find_site(rr, version, name, lat, lon, twins, in.terminal() ? std::string() : of)) {
      klib::name_not_found(std::cout, in_name, in.line_number(), klib::trim_right(name),
                           "an offset line names no site of the net file " + net_name + "; it is passed over");
      continue;
    }
    ++rotated;
    const std::array<double, 3> w = rotate(option, lat, lon, v);
    klib::write_rec(out.stream(),
                    option == 1 ? "(2X,'at ',A8,' enu ',3F9.4,' to xyz ',3F9.4)"
                                : "(2X,'at ',A8,' xyz ',3F9.4,' to enu ',3F9.4)",
                    {name, v[0], v[1], v[2], w[0], w[1], w[2]});
  }
  if (!in.terminal())
    klib::require_read(rotated, "fennow", "offset line", in_name, " of a site in the net file " + net_name);
  out.close();
}

}  // namespace fennow
