#include "nettools/hesket/hesket.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include "lib/files.hpp"
#include "lib/listwords.hpp"
#include "lib/mapcov.hpp"
#include "lib/netfile.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace hesket {

namespace {

void usage(std::span<char* const> argv) {
  std::cout << " hesket: from NNR frame to a plate-fixed frame\n"
               " Runstring: hesket <infile><outfile> <style><plate> <pole_lat><pole_lon><pole_vel>\n"
               " embeded plate names: NAM,EUR,PAC,AFR,IND,ARA,AUS,ANT,NAZ,SAM,SNA\n"
               "    you can input your plate name with 3 characters\n"
               " style = 1: KORD network file format\n"
               " style = 2: KORD map file format\n"
               " lat,lon: degree,  vel: degree/million years\n"
               " lat,lon and vel are optional, empty means default\n";
  klib::usage_stop(argv);
}

std::optional<float> real_argument(std::span<char* const> argv, int i) {
  std::string arg;
  if (klib::iclarg(argv, i, arg) == 0) return std::nullopt;
  double v = 0.0;
  if (!klib::read_free(arg, {klib::In(v)}).ok()) klib::stop(" hesket: not a number: '" + arg + "'");
  return static_cast<float>(v);
}

}  // namespace

const std::array<Plate, 11>& plates() {
  static const std::array<Plate, 11> table = {{{"NAM", -2.5f, -86.0f, 0.21f},
                                               {"EUR", 50.6f, -112.4f, 0.23f},
                                               {"PAC", -63.0f, 107.4f, 0.64f},
                                               {"AFR", 50.6f, -74.0f, 0.29f},
                                               {"IND", 45.5f, 0.4f, 0.54f},
                                               {"ARA", 45.2f, -4.4f, 0.54f},
                                               {"AUS", 33.8f, 33.2f, 0.65f},
                                               {"ANT", 63.0f, -115.9f, 0.24f},
                                               {"NAZ", 47.8f, -100.2f, 0.74f},
                                               {"SAM", -25.4f, -124.6f, 0.11f},
                                               {"SNA", 60.0f, 100.0f, 0.21f}}};
  return table;
}

Plate select_plate(const std::string& name, const float* lat, const float* lon, const float* rate) {
  Plate p{name.substr(0, 3), 0.0f, 0.0f, 0.0f};
  for (const Plate& q : plates())
    if (q.name == p.name) p = q;
  if (lat) p.lat = *lat;
  if (lon) p.lon = *lon;
  if (rate) p.rate = *rate;
  return p;
}

std::array<double, 3> rotation_vector(const Plate& p) {
  if (p.name == "SNA") return {d * 0.0183, d * -0.1853, d * -0.0241};
  const double lat = static_cast<double>(p.lat) * d, lon = static_cast<double>(p.lon) * d;
  const double w = static_cast<double>(p.rate) * d;
  return {w * std::cos(lat) * std::cos(lon), w * std::cos(lat) * std::sin(lon), w * std::sin(lat)};
}

std::array<double, 3> tlate(double lat_deg, double lon_deg, double h) {
  // dtr is the conversion as this routine is defined, a unit in the last place off pi / 180.
  constexpr double a = 6378137.0, e2 = 0.0066943800251639245, dtr = 0.0174532925199433;
  const double lat = lat_deg * dtr, lon = lon_deg * dtr;
  const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
  return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
          (n * (1.0 - e2) + h) * std::sin(lat)};
}

std::array<double, 3> velocity_change(const std::array<double, 3>& w, const std::array<double, 3>& x) {
  const double dvx = -(w[1] * x[2] - w[2] * x[1]) * 1e-6;
  const double dvy = -(w[2] * x[0] - w[0] * x[2]) * 1e-6;
  const double dvz = -(w[0] * x[1] - w[1] * x[0]) * 1e-6;
  const double pc = std::atan2(x[2], std::sqrt(x[0] * x[0] + x[1] * x[1]));
  const double l = std::atan2(x[1], x[0]);
  return {-std::sin(l) * dvx + std::cos(l) * dvy,
          -std::sin(pc) * std::cos(l) * dvx - std::sin(pc) * std::sin(l) * dvy + std::cos(pc) * dvz,
          std::cos(pc) * std::cos(l) * dvx + std::cos(pc) * std::sin(l) * dvy + std::sin(pc) * dvz};
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name, arg, name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0)
    usage(argv);
  int style = 2;
  if (klib::iclarg(argv, 3, arg) > 0) {
    int v = 0;
    if (klib::read_free(arg, {klib::In(v)}).ok() && v == 1) style = 1;
  }
  klib::iclarg(argv, 4, name);
  name = klib::pad(name, 3);
  const auto lat = real_argument(argv, 5), lon = real_argument(argv, 6), rate = real_argument(argv, 7);
  const Plate plate = select_plate(name, lat ? &*lat : nullptr, lon ? &*lon : nullptr, rate ? &*rate : nullptr);
  const std::array<double, 3> omega = rotation_vector(plate);

  std::ifstream in;
  klib::require_input(in, in_name);
  klib::refuse_overwrite("hesket", in_name, out_name);
  // Written under a temporary name: a run that stops, or reads no row,
  // leaves the previous file as it was.
  klib::RunFileSet files;
  files.input("the input file", in_name);
  std::ofstream out;
  if (const std::string why = files.open(out, "the output file", out_name); !why.empty())
    klib::stop(klib::open_failure_text(" can not open the file :", out_name, why));
  klib::write_rec(out, "('* transfer to ',A3,' plate-fixed frame by hesket')", {plate.name});
  if (style == 1) {
    out << "*  site    full-name      latitude        longitude"
           "        height        u       v       w    epoch      Sn      Se      Su\n";
  } else {
    klib::write_rec(out, "('*',3X,A4,5X,A4,3X,4(4X,A2,3X),2X,A3,2X,2(5X,A2,2X),2(3X,A3,2X),4X,A4,7X,A2,8X,A2)",
                    {"lon", "lat", "Ve", "Vn", "Se", "Sn", "Ren", "Vu", "Su", "Reu", "Rnu", "site", "t1", "t2"});
  }

  klib::RecordReader rr(in, in_name);
  std::string line;
  int version = 3, written_version = 0;
  long rows = 0;
  // Each site's first line: a site's record or row given again (a line
  // doubled) would stand twice in the output, and a name that differs from
  // another in the case of letters alone is another site; both are named.
  klib::RecordSites sites;
  const auto note_site = [&](const std::string& site) {
    if (const std::string w = sites.note(in_name, rr.line_number(), site, "it is converted again"); !w.empty())
      std::cout << w << '\n';
  };
  while (rr.getline(line)) {
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) {
      // Header lines are not copied (a line that a tab begins is a record,
      // and its read stops on the tab); a "Format" line sets the version for
      // the records after it (a blank digit reads as V1).
      int v = 0;
      if (style == 1 && klib::net_format_line(line, in_name, rr.line_number(), v)) version = v == 0 ? 1 : v;
      continue;
    }
    if (klib::trim_right(line).empty()) continue;
    if (style == 1) {
      // The record through the net-file reader, in the layout of the version
      // in force (V3 for a digit without a layout of its own).
      const int rv = version >= 1 && version <= 3 ? version : 3;
      klib::NetRecord net;
      klib::read_net_record(line, rv, net, rr.name(), rr.line_number(), klib::Unread::stop);
      net.located = true;  // a short line reads as blanks, as it always has
      klib::check_net_record(net, version, rr.name(), rr.line_number());
      // The record is copied with its epoch as read, even one that is no year.
      klib::warn_net_epoch(net.epoch, rr.name(), rr.line_number(), "copied as read", std::cout);
      const std::string& site = net.name;
      note_site(site);
      const double h = net.height;
      const std::array<double, 3> v = net.vel;
      double la = net.lat_d + net.lat_m / 60.0 + net.lat_s / 3600.0;
      double lo = net.lon_d + net.lon_m / 60.0 + net.lon_s / 3600.0;
      if (net.ns == 'S') la = -la;
      if (net.ew == 'W') lo = -lo;
      const std::array<double, 3> dv = velocity_change(omega, tlate(la, lo, h));
      // The version in force, for the readers of the file written.
      const int wv = version >= 1 && version <= 3 ? version : 3;
      if (wv != written_version) {
        out << "* Format:  V" << wv << "0\n";
        written_version = wv;
      }
      std::string rec = klib::pad(line, std::max<std::size_t>(line.size(), 92));
      std::array<double, 3> moved{};
      for (std::size_t i = 0; i < 3; ++i)
        moved[i] = klib::finite_result(v[i] + dv[i], "the velocity of " + std::string(klib::trim_right(site)),
                                       out_name);
      rec.replace(68, 24, klib::format("(3F8.4)", {moved[0], moved[1], moved[2]}));
      // Up to the last word: a tab after it stands for blanks and is not
      // carried into the record written.
      std::string_view kept = klib::trim_right(rec);
      while (!kept.empty() && (kept.back() == '\t' || kept.back() == ' ')) kept.remove_suffix(1);
      out << kept << '\n';
      ++rows;
    } else {
      klib::MapRow m;
      double t1 = 0.0, t2 = 0.0;
      // A row holds 12 words, or 14 with its span: one of 13 has lost t2 (or
      // holds a number split by a blank), which would read as 0.
      klib::form_words(rr, line, {12, 14}, "a mapping velocity row", 12);
      if (!klib::read_map_span_row(line, m, t1, t2)) klib::input_error(rr, line, "not a mapping velocity row");
      // The name is written as read: one off its columns would be written cut.
      klib::check_map_row_name(line, rr.name(), rr.line_number());
      klib::check_map_row(m, rr.name(), rr.line_number());
      note_site(m.site);
      const std::array<double, 3> dv = velocity_change(omega, tlate(m.lat, m.lon, 0.0));
      m.ve += 1000.0 * dv[0];
      m.vn += 1000.0 * dv[1];
      m.vu += 1000.0 * dv[2];
      out << klib::format_map_span_row(m, t1, t2, out_name) << '\n';
      ++rows;
    }
  }
  klib::require_read(rows, "hesket", style == 1 ? "net-file record" : "mapping velocity row", in_name,
                     " for style " + std::to_string(style));
  files.close(out);
  files.commit();
}

}  // namespace hesket
