#include "nettools/dulvar/dulvar.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <vector>

#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/mapcov.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace dulvar {

namespace {

constexpr std::size_t max_argument = 64;
constexpr std::size_t line_width = 160;

void usage() {
  klib::write_free(std::cout, {" Runstring: dulvar <infile> <outfile>", " <option> "});
  for (const char* l : {"1=apr to decimal coordinate", "2=apr to map file", "3=map to apr file",
                        "4=map to xyz apr (for globk)"})
    klib::write_free(std::cout, {l});
}

[[noreturn]] void open_failure(const std::string& name, const std::string& why = {}) {
  klib::stop(" Can not open the file : " + name + (why.empty() ? "" : ": " + why) + "\nin DULVAR. ");
}

int argument(std::span<char* const> argv, int i, std::string& arg) {
  return klib::iclarg_limited(argv, i, arg, max_argument, "dulvar");
}

std::vector<std::string> read_lines(std::istream& is, const std::string& name) {
  klib::RecordReader rr(is, name);
  std::vector<std::string> lines;
  std::string line;
  while (rr.getline(line)) {
    klib::check_capacity(static_cast<long long>(lines.size()) + 1, max_lines, "of input lines", "lines");
    if (line.size() > line_width) line.resize(line_width);
    lines.push_back(line);
  }
  return lines;
}

void read_error(const std::string& line) { klib::write_free(std::cout, {" read record error:", line}); }

}  // namespace

double latitude_deg(const klib::NetRecord& r) { return klib::net_latitude(r); }

double longitude_deg(const klib::NetRecord& r) { return klib::net_east_longitude(r); }

void write_decimal(std::ostream& os, const klib::NetRecord& r) {
  const std::string name = klib::pad(r.name, 8);
  klib::write_rec(os, "(A8,1X,F12.7,1X,F11.7,1X,F10.4,3F10.6)",
                  {name, longitude_deg(r), latitude_deg(r), r.height, r.vel[0], r.vel[1], r.vel[2]});
}

klib::MapRow map_row(const klib::NetRecord& r) {
  klib::MapRow m;
  m.lon = longitude_deg(r);
  m.lat = latitude_deg(r);
  m.ve = r.vel[0] * 1000.0;
  m.vn = r.vel[1] * 1000.0;
  m.vu = r.vel[2] * 1000.0;
  // The net file carries no velocity sigmas.
  m.se = 1.0;
  m.sn = 1.0;
  m.su = 5.0;
  m.site = r.name;
  return m;
}

klib::NetRecord net_record(const klib::MapRow& row) {
  const klib::Datum d = klib::geotab("WGS84 ");
  double lat = row.lat * dtr, lon = row.lon * dtr, h = 0.0, x = 0.0, y = 0.0, z = 0.0, rnh = 0.0;
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 1, rnh);
  klib::geoxyz(d.semi, d.finv, d.dx, d.dy, d.dz, lat, lon, h, x, y, z, 2, rnh);
  klib::NetRecord r;
  r.name = klib::pad(row.site, 8);
  r.full_name = "dulvar";
  r.ns = lat >= 0.0 ? 'N' : 'S';
  klib::rtodms(std::fabs(lat), r.lat_d, r.lat_m, r.lat_s, 1);
  r.ew = lon >= 0.0 ? 'E' : 'W';
  klib::rtodms(std::fabs(lon), r.lon_d, r.lon_m, r.lon_s, 1);
  // The mapping rows carry no height, epoch or span.
  r.height = 0.0;
  r.vel = {row.ve * 0.001, row.vn * 0.001, row.vu * 0.001};
  r.epoch = 2000.0;
  r.extra = {1990.0, 2100.0, 0.0};
  return r;
}

void write_xyz(std::ostream& os, const klib::MapRow& row) {
  double x = 0.0, y = 0.0, z = 0.0;
  klib::sph_ca(row.lat * dtr, row.lon * dtr, row.ve * 0.001, row.vn * 0.001, row.vu * 0.001, x, y, z, 1);
  klib::write_rec(os, "(A8,1X,3F11.6)", {klib::pad(row.site, 8), x, y, z});
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name;
  if (klib::help_asked(argv) || argument(argv, 1, in_name) == 0 || argument(argv, 2, out_name) == 0) {
    usage();
    klib::usage_stop(argv);
  }
  const int option = klib::option_argument(argv, 3, 1, 4, 2);

  std::ifstream in;
  if (const std::string why = klib::open_input(in, in_name); !why.empty()) open_failure(in_name, why);
  klib::refuse_overwrite("dulvar", in_name, out_name);
  // Written under a temporary name: a run that converts nothing, or stops,
  // leaves the previous file as it was.
  klib::RunFileSet files;
  files.input("the input file", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the output file", out_name); !why.empty()) open_failure(out_name, why);
  klib::write_free(std::cout, {" Begin to get the map values ..."});

  const std::vector<std::string> lines = read_lines(in, in_name);
  long written = 0;
  // A site's record or row given again (a line doubled) would stand twice in
  // the output, and a name that differs from another in case alone is
  // another site: both are named.
  klib::RecordSites sites;
  const auto note_site = [&](const std::string& site, std::size_t k) {
    if (const std::string w = sites.note(in_name, static_cast<long>(k) + 1, site, "it is converted again");
        !w.empty())
      std::cout << w << '\n';
  };
  if (option == 1 || option == 2) {
    const std::size_t n = std::min<std::size_t>(lines.size(), version_lines);
    const int version =
        klib::net_version(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(n)), in_name,
                          klib::FormatLine::last, default_version)
            .version;
    if (option == 2) klib::write_map_header(out);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& l = lines[k];
      if (!klib::is_net_record_line(l)) {
        if (const std::string w = klib::net_record_early_warning(l, version, in_name, static_cast<long>(k) + 1);
            !w.empty())
          std::cout << w << '\n';
        continue;
      }
      klib::NetRecord r;
      // A record that does not read is passed over, as it always was, with
      // its line and why after the line of the record.
      const klib::ReadResult res = klib::read_net_record_result(l, version, r, in_name, static_cast<long>(k) + 1);
      if (!res.ok()) {
        read_error(l);
        klib::unread_net_record(res, in_name, static_cast<long>(k) + 1, klib::Unread::warn, std::cout);
        continue;
      }
      klib::check_net_record(r, version, in_name, static_cast<long>(k) + 1);
      // The outputs carry no epoch; one that is no year tells of a velocity
      // one column late (its last digit glued onto the epoch).
      klib::warn_net_epoch(r.epoch, in_name, static_cast<long>(k) + 1, "not used", std::cout);
      note_site(r.name, k);
      if (option == 1)
        write_decimal(out, r);
      else
        klib::write_map_row(out, map_row(r));
      ++written;
    }
  } else {
    // The records are V3: the readers of the net file need the line naming it.
    if (option == 3) out << "* Format:  V30\n";
    // A row cut by a blank stops the run; the lines after the covariance
    // heading of a full mapping file are passed over as rows that do not
    // read, as they always were.
    bool in_cov = false;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& l = lines[k];
      in_cov = in_cov || klib::is_map_full_line(l);
      if (!klib::is_map_row_line(l)) continue;
      klib::MapRow row;
      const klib::ReadResult rr = klib::read_map_row(l, row);
      if (!in_cov) klib::stop_if_cut(rr, in_name, static_cast<long>(k) + 1);
      if (!rr.ok()) {
        read_error(l);
        continue;
      }
      klib::check_map_row(row, in_name, static_cast<long>(k) + 1);
      note_site(row.site, k);
      if (option == 3)
        klib::write_net_record(out, net_record(row), 3);
      else
        write_xyz(out, row);
      ++written;
    }
  }
  klib::write_free(std::cout, {" total ", written, " records have been transfered"});
  klib::require_read(written, "dulvar", option <= 2 ? "net-file record" : "mapping velocity row", in_name,
                     " for option " + std::to_string(option));
  files.close(out);
  files.commit();
}

}  // namespace dulvar
