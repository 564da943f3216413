#include "nettools/rastovel/rastovel.hpp"

#include <fstream>
#include <iostream>

#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace rastovel {

namespace {

constexpr std::size_t max_argument = 64;

void usage() {
  std::cout << " Runstring: rastovel <infile> <outfile> <netfile> <sitfil> <fac>\n"
               "  option: \n";
}

[[noreturn]] void open_failure(const std::string& name, const std::string& why = {}) {
  klib::stop(" Can not open the file : " + name + (why.empty() ? "" : ": " + why) + "\nin RASTOVEL.");
}

// Opens an input of the run (a directory or a missing file is refused).
void open_in(std::ifstream& is, const std::string& name) {
  if (const std::string why = klib::open_input(is, name); !why.empty()) open_failure(name, why);
}

// Argument i; longer than the program takes is refused, not cut.
int argument(std::span<char* const> argv, int i, std::string& arg) {
  return klib::iclarg_limited(argv, i, arg, max_argument, "rastovel");
}

// The count on the first record of a list, in free format.
int read_count(klib::RecordReader& rr, const char* what) {
  int n = 0;
  const klib::ReadResult r = rr.read_free({klib::In(n)});
  if (r.eof()) klib::input_error(rr, "", std::string("unexpected end of file: ") + what + " expected");
  if (!r.ok()) klib::input_error(rr, r);
  return n;
}

}  // namespace

double read_factor(std::string_view arg) {
  if (klib::nblen(arg) == 0) return 1.0;
  const std::string field(arg.substr(0, std::min<std::size_t>(arg.size(), 8)));
  double fac = 1.0;
  const klib::ReadResult r = klib::read_rec(field, "(F6.2)", {klib::In(fac)});
  if (!r.ok()) klib::stop(" rastovel: the factor <fac> is not a number: '" + std::string(arg) + "'");
  return fac;
}

std::vector<Event> read_events(std::istream& is, const std::string& name) {
  klib::RecordReader rr(is, name);
  const int n = read_count(rr, "number of events");
  if (n <= 0) klib::input_error(rr, std::to_string(n), "the number of events must be at least 1");
  klib::check_capacity(n, max_events, "of events", "post-seismic events");
  std::vector<Event> events(static_cast<std::size_t>(n));
  for (Event& e : events) {
    std::string tag, decay, rest;
    const klib::ReadResult r =
        rr.read_free({klib::In(e.epoch), klib::In(tag), klib::In(decay), klib::In(e.sigma)}, rest);
    if (r.eof()) klib::input_error(rr, "", "unexpected end of file: event record expected");
    if (!r.ok()) klib::input_error(rr, r);
    // A value after the four is one of them split by a blank ("0 .5" would
    // read as a sigma of 0); a comment there is not read.
    klib::no_value_more(rr, rest, 4, "an event record");
    e.tag = klib::pad(tag, 2);
    e.decay = klib::pad(decay, 2);
  }
  std::ostream* const screen[] = {&std::cout};
  klib::lines_after_count(rr, n, "events", screen);
  return events;
}

std::vector<NetSite> read_net_sites(std::istream& is, const std::string& name) {
  klib::RecordReader rr(is, name);
  std::vector<std::string> lines;
  std::string line;
  while (static_cast<int>(lines.size()) < max_net_lines && rr.getline(line)) lines.push_back(line);
  // Only the name and the velocities are kept (columns 2-9 and 69-92 in
  // every version), but a record is read whole, in the layout of the file's
  // version, found as kord, which reads the table, finds it (the last
  // "Format" line among the first 10 lines, V1 without one), so that the
  // columns the layout keeps blank beside its numbers are looked at and a
  // record one column off stops the run. A record that does not read in
  // that layout is read in the V1 layout, as every record once was (a V1
  // record among V2 or V3 ones).
  const int version = klib::net_version_of(lines, name, version_lines, 1);
  std::vector<NetSite> net;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const long line_no = static_cast<long>(k + 1);
    if (!klib::is_net_record_line(lines[k])) {
      // A record whose name moved into column 1 is a comment: named.
      if (const std::string w = klib::net_record_early_warning(lines[k], version, name, line_no); !w.empty())
        std::cout << w << '\n';
      continue;
    }
    klib::NetRecord r;
    int read_as = version;
    if (const klib::ReadResult res = klib::read_net_record_result(lines[k], version, r, name, line_no); !res.ok()) {
      // A record that reads in neither layout is passed over, with a
      // warning line that names it and why (in its version's layout).
      if (version <= 1 || !klib::read_net_record_result(lines[k], 1, r, name, line_no).ok()) {
        klib::unread_net_record(res, name, line_no, klib::Unread::warn, std::cout);
        continue;
      }
      read_as = 1;
    }
    NetSite s;
    s.name = r.name;
    s.vel = r.vel;
    s.line = line_no;
    const std::string of = " of " + std::string(klib::trim_right(s.name));
    klib::checked_dms(r.lat_d, r.lat_m, r.lat_s, r.ns == 'S', klib::Quantity::latitude, name, line_no,
                      "the latitude" + of);
    klib::checked_dms(r.lon_d, r.lon_m, r.lon_s, r.ew == 'W', klib::Quantity::longitude, name, line_no,
                      "the longitude" + of);
    klib::checked_value(r.height, klib::Quantity::coordinate, name, line_no, "the height" + of);
    klib::checked_values(s.vel, klib::Quantity::velocity, name, line_no, "a velocity" + of);
    if (read_as != 3) klib::checked_values(r.extra, klib::Quantity::sigma, name, line_no, "a sigma" + of);
    // The epoch is not used, but one no writer means (a velocity's last
    // digit glued onto it, "-0.00312000.000") tells a velocity cut short.
    klib::warn_net_epoch(r.epoch, name, line_no, "not used", std::cout);
    net.push_back(s);
  }
  return net;
}

std::vector<NetSite> site_block(std::istream& is, const std::string& name, const std::vector<NetSite>& net,
                                const std::string& net_name) {
  klib::RecordReader rr(is, name);
  const int n = read_count(rr, "number of sites");
  if (n <= 0) klib::input_error(rr, std::to_string(n), "the number of sites must be at least 1");
  std::vector<std::string> names;
  names.reserve(net.size());
  for (const NetSite& s : net) names.push_back(s.name);
  std::vector<NetSite> block;
  std::ostream* const screen[] = {&std::cout};
  klib::ListedNames listed;
  for (int i = 0; i < n; ++i) {
    std::string line;
    if (!rr.getline(line))
      klib::input_error(rr, "", "unexpected end of file: the list names " + std::to_string(n) +
                                    " sites, it holds " + std::to_string(i));
    // The name stands alone on its line: a comment word or a tab before it,
    // or a second word, would make a name that matches no site, and the
    // site would drop from every event without a word.
    klib::form_words(rr, line, {1}, "a site line", 0);
    std::string site(8, ' ');
    const klib::ReadResult r = klib::read_rec(line, "(A8)", {klib::In(site)});
    if (!r.ok()) klib::input_error(rr, r);
    const int len = klib::nblen(site);
    // A blank line names no site (it counts among the names: a name it
    // pushes out of the list is named after the list).
    if (len == 0) continue;
    // A name listed twice is written twice in every event (kord then
    // estimates two decays of the site): it is named.
    listed.seen(name, rr.line_number(), site, screen);
    const int k = klib::match_name(static_cast<int>(names.size()), len, names, site);
    // Names are matched as written: a net site that the name would match
    // with the case of letters set aside, before the one it matches (or
    // where it matches none), is another site, named with both places.
    if (const int t = klib::case_twin_match(static_cast<int>(names.size()), len, names, site); t != 0) {
      const NetSite& twin = klib::at1(net, t);
      std::cout << klib::case_twin_text(name, rr.line_number(), site, twin.name,
                                        "of " + net_name + " at line " + std::to_string(twin.line))
                << '\n';
    }
    if (k == 0) {
      // A name the net file does not hold (case as written) drops from
      // every event: a warning line names its line.
      klib::name_not_found(std::cout, rr.name(), rr.line_number(), klib::trim_right(site),
                           "a site line names no site of the net file; it is passed over");
      continue;
    }
    klib::check_capacity(static_cast<long long>(block.size()) + 1, max_event_sites, "of sites of one event",
                         "sites");
    block.push_back(klib::at1(net, k));
  }
  klib::lines_after_count(rr, n, "site names", screen);
  return block;
}

void write_table(std::ostream& os, const std::vector<Event>& events, const std::vector<NetSite>& block,
                 double factor) {
  static const klib::Layout event_line("(F9.4,I5,3X,A2,3X,A2,3X,F6.2)");
  static const klib::Layout site_line("(2X,A8,6(2X,F7.4))");
  klib::write_rec(os, "(I3)", {static_cast<int>(events.size())});
  const int nb = static_cast<int>(block.size());
  for (const Event& e : events) {
    const klib::Item head[] = {e.epoch, nb, e.tag, e.decay, factor};
    klib::write_rec(os, event_line, head);
    for (const NetSite& s : block) {
      const klib::Item row[] = {s.name,   e.sigma,  e.sigma,  e.sigma,
                                s.vel[0], s.vel[1], s.vel[2]};
      klib::write_rec(os, site_line, row);
    }
  }
}

void run(std::span<char* const> argv) {
  std::string ev_name, out_name, net_name, sit_name, fac_arg;
  const bool complete = argument(argv, 1, ev_name) > 0 && argument(argv, 2, out_name) > 0 &&
                        argument(argv, 3, net_name) > 0 && argument(argv, 4, sit_name) > 0;
  if (klib::help_asked(argv) || !complete) {
    usage();
    klib::usage_stop(argv);
  }
  klib::iclarg(argv, 5, fac_arg);
  const double factor = read_factor(fac_arg);

  std::ifstream ev;
  open_in(ev, ev_name);
  for (const std::string& in : {ev_name, net_name, sit_name}) klib::refuse_overwrite("rastovel", in, out_name);
  // Written under a temporary name: a run that stops, or finds nothing to
  // list, leaves the previous table as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (!files.open(out, "the table", out_name).empty()) open_failure(out_name);
  std::ifstream net_in, sit;
  open_in(net_in, net_name);
  open_in(sit, sit_name);
  std::cout << " Begin to make the post-seismic list file ...\n";

  const std::vector<Event> events = read_events(ev, ev_name);
  const std::vector<NetSite> net = read_net_sites(net_in, net_name);
  if (net.empty()) klib::stop(" No effective site in net file!");
  // Every event lists the same block: the site list is read (and checked)
  // before anything is written.
  const std::vector<NetSite> block = site_block(sit, sit_name, net, net_name);
  // No listed site in the net file still lists every event, with no site
  // lines; the run says so.
  if (block.empty())
    std::cout << " rastovel: no site of " << sit_name << " is in the net file " << net_name
              << ": the events are listed without sites\n";
  write_table(out, events, block, factor);
  files.close(out);
  files.commit();
}

}  // namespace rastovel
