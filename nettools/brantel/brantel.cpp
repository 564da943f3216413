#include "nettools/brantel/brantel.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace brantel {

namespace {

constexpr std::size_t max_argument = 64;
constexpr double epoch_window = 500.0;

void usage() {
  klib::write_free(std::cout, {" Runstring: brantel <infile> <outfile>", " <modfile> <option>"});
  for (const char* l : {"  option: 1=3-D coor+velo   2=2-D coor+velo", "          3=3-D coor        4=2-D coor",
                        "          5=3-D velo        6=2-D velo"})
    klib::write_free(std::cout, {l});
}

int argument(std::span<char* const> argv, int i, std::string& arg) {
  return klib::iclarg_limited(argv, i, arg, max_argument, "brantel");
}

bool opposite(char a, char b, char p, char q) { return (a == p && b == q) || (a == q && b == p); }

}  // namespace

Dms dms_difference(const Dms& a, const Dms& b, bool opp) {
  Dms d;
  if (opp) {
    d = Dms{a.deg + b.deg, a.min + b.min, a.sec + b.sec};
    if (d.sec >= 60.0) {
      d.sec -= 60.0;
      d.min += 1;
    }
    if (d.min >= 60) {
      d.min -= 60;
      d.deg += 1;
    }
    return d;
  }
  d = Dms{a.deg - b.deg, a.min - b.min, a.sec - b.sec};
  if (d.sec < 0.0) {
    d.sec += 60.0;
    d.min -= 1;
  }
  if (d.min < 0) {
    d.min += 60;
    d.deg -= 1;
  }
  return d;
}

void difference(klib::NetRecord& a, int va, const klib::NetRecord& b, int vb, int option) {
  const bool same_extra = klib::net_same_extra(va, vb);
  if (option >= 1 && option <= 4) {
    const Dms lat = dms_difference({a.lat_d, a.lat_m, a.lat_s}, {b.lat_d, b.lat_m, b.lat_s},
                                   opposite(a.ns, b.ns, 'N', 'S'));
    a.lat_d = lat.deg;
    a.lat_m = lat.min;
    a.lat_s = lat.sec;
    const Dms lon = dms_difference({a.lon_d, a.lon_m, a.lon_s}, {b.lon_d, b.lon_m, b.lon_s},
                                   opposite(a.ew, b.ew, 'E', 'W'));
    a.lon_d = lon.deg;
    a.lon_m = lon.min;
    a.lon_s = lon.sec;
    if (std::fabs(a.epoch - b.epoch) < epoch_window) a.epoch = b.epoch;
    // Sigmas (V1, V2) and the span (V3) are taken only from a record that
    // carries the same kind of field.
    if (same_extra) {
      a.extra[0] = b.extra[0];
      a.extra[1] = b.extra[1];
    }
    if (option == 1 || option == 3) {
      a.height -= b.height;
      if (same_extra) a.extra[2] = b.extra[2];
    }
  }
  if (option == 1 || option == 2 || option == 5 || option == 6) {
    a.vel[0] -= b.vel[0];
    a.vel[1] -= b.vel[1];
    if (option == 1 || option == 5) a.vel[2] -= b.vel[2];
  }
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name, mod_name;
  const bool complete = argument(argv, 1, in_name) > 0 && argument(argv, 2, out_name) > 0 &&
                        argument(argv, 3, mod_name) > 0;
  if (klib::help_asked(argv) || !complete) {
    usage();
    klib::usage_stop(argv);
  }
  const int option = klib::option_argument(argv, 4, 1, 6, 1);

  std::ifstream in, modf;
  klib::RunFileSet files;
  std::ofstream out;
  klib::open_net_files("brantel", in_name, out_name, mod_name, "", files, in, out, modf);
  klib::write_free(std::cout, {" Begin to compare the coordinate files ..."});

  const std::vector<std::string> lines = klib::read_net_lines(in, in_name, max_lines, "of net-file lines (" + in_name + ")");
  const std::vector<std::string> mlines = klib::read_net_lines(modf, mod_name, max_lines, "of net-file lines (" + mod_name + ")");
  const int va = klib::net_version_of(lines, in_name, version_lines, default_version);
  const int vb = klib::net_version_of(mlines, mod_name, version_lines, default_version);

  // The second file's records by name; the first record of a name counts.
  std::unordered_map<std::string, klib::NetRecord> second;
  // A site's record given again in either file (a line doubled), and a name
  // that differs from another of its file in the case of letters alone (a
  // letter typed in lower case, which would hand the site to another record
  // of its name), are named.
  klib::RecordSites second_sites, first_sites;
  for (std::size_t k = 0; k < mlines.size(); ++k) {
    klib::NetRecord r;
    if (const std::string w = klib::net_record_early_warning(mlines[k], vb, mod_name, static_cast<long>(k) + 1);
        !w.empty())
      std::cout << w << '\n';
    // A record that does not read, in either file, is passed over as it
    // always was, with a warning line naming it and why.
    if (!klib::is_net_record_line(mlines[k]) ||
        !klib::read_net_record(mlines[k], vb, r, mod_name, static_cast<long>(k) + 1, klib::Unread::warn))
      continue;
    if (const std::string w =
            second_sites.note(mod_name, static_cast<long>(k) + 1, r.name, "the first record is used");
        !w.empty())
      std::cout << w << '\n';
    if (second.try_emplace(r.name, r).second) {
      klib::check_net_record(r, vb, mod_name, static_cast<long>(k) + 1);
      klib::warn_net_epoch(r.epoch, mod_name, static_cast<long>(k) + 1, "copied as read", std::cout);
    }
  }

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, sec = 0, hundredth = 0;
  klib::getdat(year, month, day);
  klib::gettim(hour, minute, sec, hundredth);
  bool stamped = false;
  long differences = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (!klib::is_net_record_line(l)) {
      if (const std::string w = klib::net_record_early_warning(l, va, in_name, static_cast<long>(k) + 1); !w.empty())
        std::cout << w << '\n';
      out << l << '\n';
      if (!stamped && klib::net_history_line(l)) {
        klib::write_rec(out, "(a21,a,a5,a,a14,i4,2(a1,i2),3x,i2,2(a1,i2))",
                        {"* difference between ", klib::trim_right(in_name), " and ", klib::trim_right(mod_name),
                         ", check time: ", year, "/", month, "/", day, hour, ":", minute, ":", sec});
        stamped = true;
      }
      continue;
    }
    klib::NetRecord r;
    if (!klib::read_net_record(l, va, r, in_name, static_cast<long>(k) + 1, klib::Unread::warn)) continue;
    // The difference is written with the full name read: one begun in
    // column 10 would lose its first character.
    if (const std::string w = klib::net_column_10_warning(l, in_name, static_cast<long>(k) + 1); !w.empty())
      std::cout << w << '\n';
    if (const std::string w = first_sites.note(in_name, static_cast<long>(k) + 1, r.name, "it is compared again");
        !w.empty())
      std::cout << w << '\n';
    const auto it = second.find(r.name);
    // A station the second file does not hold (names compared in their 8
    // characters, case as written) gives no difference: a warning line
    // names its record.
    if (it == second.end()) {
      klib::name_not_found(std::cout, in_name, static_cast<long>(k) + 1, klib::trim_right(r.name),
                           "a record names no site of " + mod_name + "; it gives no difference");
      continue;
    }
    klib::check_net_record(r, va, in_name, static_cast<long>(k) + 1);
    // An epoch is compared and written as read, even one that is no year.
    klib::warn_net_epoch(r.epoch, in_name, static_cast<long>(k) + 1, "copied as read", std::cout);
    difference(r, va, it->second, vb, option);
    if (va == 3) r.full_name.clear();  // V3 differences carry no full name
    klib::write_net_record(out, r, va);
    ++differences;
  }
  klib::require_read(differences, "brantel", "net-file record", in_name, " of a station also in " + mod_name);
  files.close(out);
  files.commit();
}

}  // namespace brantel
