#include "nettools/sorvane/sorvane.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/calendar.hpp"
#include "lib/files.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace sorvane {

namespace {

constexpr std::size_t max_argument = 64;
constexpr double epoch_window = 500.0;    // years
constexpr double velocity_change = 0.005;  // m/yr, mode 2

void usage() {
  klib::write_free(std::cout, {" Runstring: sorvane <infile> <outfile>", " <modfile> <option> <mode>"});
  for (const char* l :
       {"  option: 1=3-D coor+velo   2=2-D coor+velo", "          3=3-D coor        4=2-D coor",
        "          5=3-D velo        6=2-D velo", "  mode: 1=update all sites",
        "        2=exclude tightly constrained sites", "        3=only add new sites",
        "        4=only add new velocities"})
    klib::write_free(std::cout, {l});
}

int argument(std::span<char* const> argv, int i, std::string& arg) {
  return klib::iclarg_limited(argv, i, arg, max_argument, "sorvane");
}

std::string site_of(std::string_view line) { return klib::pad(line.substr(std::min<std::size_t>(1, line.size())), 8); }

void convert_longitude(klib::NetRecord& m) {
  m.lon_d = 359 - m.lon_d;
  m.lon_m = 59 - m.lon_m;
  m.lon_s = 60.0 - m.lon_s;
}

bool opposite(char a, char b) { return (a == 'E' && b == 'W') || (a == 'W' && b == 'E'); }

// An epoch with three decimals, as the net file writes it.
std::string year3(double t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", t);
  return buf;
}

}  // namespace

void apply(klib::NetRecord& in, int in_version, const klib::NetRecord& mod, int mod_version, int option,
           int mode) {
  const bool same_extra = klib::net_same_extra(in_version, mod_version);
  if (mode == 4 || mode == 5) {
    in.vel = mod.vel;
    if (option == 1) {
      in.ns = mod.ns;
      in.lat_d = mod.lat_d;
      in.lat_m = mod.lat_m;
      in.lat_s = mod.lat_s;
      in.ew = mod.ew;
      in.lon_d = mod.lon_d;
      in.lon_m = mod.lon_m;
      in.lon_s = mod.lon_s;
      in.height = mod.height;
      in.epoch = mod.epoch;
    }
    return;
  }
  if (option >= 1 && option <= 4) {
    in.ns = mod.ns;
    in.lat_d = mod.lat_d;
    in.lat_m = mod.lat_m;
    in.lat_s = mod.lat_s;
    klib::NetRecord lon = mod;
    if (opposite(in.ew, mod.ew)) convert_longitude(lon);
    in.lon_d = lon.lon_d;
    in.lon_m = lon.lon_m;
    in.lon_s = lon.lon_s;
    // The fields after the epoch are sigmas in V1 and V2, a span in V3:
    // taken only from a record that carries the same kind.
    if (same_extra) {
      in.extra[0] = mod.extra[0];
      in.extra[1] = mod.extra[1];
    }
    if (std::fabs(mod.epoch - in.epoch) < epoch_window) in.epoch = mod.epoch;
    if (option == 1 || option == 3) {
      in.height = mod.height;
      if (same_extra) in.extra[2] = mod.extra[2];
    }
  }
  if (option == 1 || option == 2 || option == 5 || option == 6) {
    const bool take = mode == 1 || std::fabs(mod.vel[0] - in.vel[0]) > velocity_change ||
                      std::fabs(mod.vel[1] - in.vel[1]) > velocity_change;
    if (take) {
      in.vel[0] = mod.vel[0];
      in.vel[1] = mod.vel[1];
      if (option == 1 || option == 5) in.vel[2] = mod.vel[2];
    }
  }
}

klib::NetRecord converted(const klib::NetRecord& mod, int mod_version, int out_version) {
  klib::NetRecord r = mod;
  if (!klib::net_same_extra(mod_version, out_version))
    r.extra = out_version == 3 ? std::array<double, 3>{1900.0, 2500.0, 0.0} : std::array<double, 3>{};
  return r;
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
  const int mode = klib::option_argument(argv, 5, 1, 5, 1);

  std::ifstream in, modf;
  klib::RunFileSet files;
  std::ofstream out;
  klib::open_net_files("sorvane", in_name, out_name, mod_name, "\nin SORVANE. ", files, in, out, modf);
  klib::write_free(std::cout, {" Begin to update the network file ..."});

  const std::vector<std::string> lines = klib::read_net_lines(in, in_name, max_input_lines, "of input net-file lines");
  const std::vector<std::string> mlines = klib::read_net_lines(modf, mod_name, max_mod_lines, "of modification net-file lines");
  const int in_version = klib::net_version_of(lines, in_name, version_lines, default_version);
  const int mod_version = klib::net_version_of(mlines, mod_name, version_lines, default_version);

  // The modification file's records, once, with their places by name.
  std::vector<klib::NetRecord> mods;
  std::vector<long> mod_lines;  // the line of each record in the modification file
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  for (std::size_t k = 0; k < mlines.size(); ++k) {
    const std::string& l = mlines[k];
    klib::NetRecord r;
    // A record that does not read is passed over, as it always was, with a
    // warning line naming it and why.
    if (!klib::is_net_record_line(l) ||
        !klib::read_net_record(l, mod_version, r, mod_name, static_cast<long>(k) + 1, klib::Unread::warn))
      continue;
    klib::check_net_record(r, mod_version, mod_name, static_cast<long>(k) + 1);
    if (const std::string w = klib::net_column_10_warning(l, mod_name, static_cast<long>(k) + 1); !w.empty())
      std::cout << w << '\n';
    klib::warn_net_epoch(r.epoch, mod_name, static_cast<long>(k) + 1, "copied as read", std::cout);
    by_name[r.name].push_back(mods.size());
    mods.push_back(r);
    mod_lines.push_back(static_cast<long>(k) + 1);
  }

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredth = 0;
  klib::getdat(year, month, day);
  klib::gettim(hour, minute, second, hundredth);
  bool stamped = false;
  const auto copy = [&](const std::string& l) {
    out << l << '\n';
    if (!stamped && klib::net_history_line(l)) {
      klib::write_rec(out, "(a16,a,a8,i4,2(a1,i2),3x,i2,2(a1,i2))",
                      {"* updated from: ", klib::trim_right(mod_name), ", time: ", year, "/", month, "/", day,
                       hour, ":", minute, ":", second});
      stamped = true;
    }
  };

  long records = 0;
  if (mode == 3) {
    std::unordered_set<std::string> held;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& l = lines[k];
      if (klib::nblen(l) == 0) continue;
      // Records are copied unread, but one whose name a tab moves or holds,
      // or that stands a column late, would be copied with it, and held
      // under no name of its own: it is read, and the run stops naming the
      // file, the line and the column.
      if (klib::is_net_record_line(l) && klib::net_name_off(l)) {
        klib::NetRecord r;
        klib::read_net_record(l, in_version, r, in_name, static_cast<long>(k) + 1, klib::Unread::stop);
      }
      copy(l);
      if (klib::is_net_record_line(l)) {
        held.insert(site_of(l));
        ++records;
      }
    }
    for (const klib::NetRecord& m : mods)
      if (!held.contains(m.name)) {
        klib::write_net_record(out, converted(m, mod_version, in_version), in_version);
        ++records;
      }
  } else {
    std::unordered_set<std::string> matched;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& l = lines[k];
      if (klib::nblen(l) == 0) continue;
      if (!klib::is_net_record_line(l)) {
        copy(l);
        continue;
      }
      klib::NetRecord r;
      // A record that does not read is left out of the output, as it always
      // was, with a warning line naming it and why.
      if (!klib::read_net_record(l, in_version, r, in_name, static_cast<long>(k) + 1, klib::Unread::warn)) continue;
      klib::check_net_record(r, in_version, in_name, static_cast<long>(k) + 1);
      // The record is written from what was read: a full name begun in
      // column 10 would lose its first character.
      if (const std::string w = klib::net_column_10_warning(l, in_name, static_cast<long>(k) + 1); !w.empty())
        std::cout << w << '\n';
      // An epoch is written as read, even one that is no year.
      klib::warn_net_epoch(r.epoch, in_name, static_cast<long>(k) + 1, "copied as read", std::cout);
      if (const auto it = by_name.find(r.name); it != by_name.end()) {
        matched.insert(r.name);
        if (mode == 5) {
          for (const std::size_t k : it->second) apply(r, in_version, mods[k], mod_version, option, mode);
        } else {
          const klib::NetRecord& m = mods[it->second.front()];
          // A position taken without its epoch: the record keeps the input's
          // epoch, which the position may not belong to.
          if ((mode == 1 || mode == 2) && option <= 4 && std::fabs(m.epoch - r.epoch) >= epoch_window)
            std::cout << " warning: " << klib::trim_right(r.name) << ": the position of " << mod_name << " (epoch "
                      << year3(m.epoch) << ") is written with the epoch of " << in_name << " (" << year3(r.epoch)
                      << "): they differ by 500 years or more\n";
          apply(r, in_version, m, mod_version, option, mode);
        }
      }
      klib::write_net_record(out, r, in_version);
      ++records;
    }
    // A modification record whose site no record of the input holds updates
    // nothing (these modes add no site): it is named, not dropped unsaid.
    for (std::size_t i = 0; i < mods.size(); ++i)
      if (!matched.contains(mods[i].name))
        std::cout << klib::unmatched_site_text(mod_name, mod_lines[i], mods[i].name, in_name, "record") << '\n';
  }
  klib::require_read(records, "sorvane", "net-file record", in_name, mode == 3 ? " or " + mod_name : "");
  files.close(out);
  files.commit();
}

}  // namespace sorvane
