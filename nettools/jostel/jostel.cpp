#include "nettools/jostel/jostel.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "lib/angles.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/lineio.hpp"
#include "lib/listwords.hpp"
#include "lib/netfile.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace jostel {

namespace {

const double dtr = klib::pi_cut14 * (1.0 / 180.0);
const double rtd = 180.0 / klib::pi_cut14;

void usage(std::span<char* const> argv) {
  std::cout << " jostel: from simple xyz to neu\n"
               " Runstring: jostel <infile><outfile> <option>\n"
               " option: 1 = xyz to neu\n"
               " option: 2 = neu to xyz\n"
               " option: 3 = aor to neu\n"
               " option: 4 = ne digital to ne\n"
               " option: 5 = ne to ne digital\n"
               " option: 6 = xyz to neu (GLOBK style)\n";
  klib::usage_stop(argv);
}

const char* prompt_of(int option) {
  switch (option) {
    case 1:
    case 6: return " input site xyz coordinate:";
    case 2: return " input site neu coordinate:";
    case 3: return " input site lat-lon-rad coordinate:";
    case 4: return " input site ne digital coordinate:";
    default: return "";
  }
}

// Reads n numbers from text; stops naming the line when they are not there,
// or when text holds more words than n (a number split by a blank).
void numbers(std::string_view text, std::span<double> v, const std::string& file, long line_no,
             const std::string& line) {
  klib::form_words(text, {static_cast<int>(v.size())}, "the coordinates of an input line", file, line_no);
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(klib::words_before_comment(text), {klib::In(v)}, &got);
  if (!r.ok() || got < v.size())
    klib::input_error(file, line_no, line,
                      r.ok() ? "the line holds fewer than " + std::to_string(v.size()) + " numbers" : r.reason);
}

// The site a data line converts (options 1 and 6 with a name, 2 and 5),
// blank-padded to 8 characters; empty for a line without one.
std::string site_of_line(int option, const std::string& line) {
  if (option == 2 || option == 5) return klib::net_record_name(line);
  if (option != 1 && option != 6) return {};
  const std::vector<std::string> words = klib::words_of(line);
  std::string name;
  if (words.empty() || !site_name(words.front(), name)) return {};
  return klib::pad(name, 8);
}

}  // namespace

bool site_name(const std::string& first_word, std::string& name) {
  if (first_word.empty() || first_word.size() > 9) return false;
  if (first_word.size() < 8) {
    name = klib::pad(first_word.substr(0, 4), 4) + "_GPS";
  } else {
    name = first_word.substr(0, 8);
  }
  return true;
}

double round_colatitude(double colat) { return std::round(colat / 0.00005) * 0.00005; }

std::string convert(int option, const std::string& line, const std::string& file, long line_no,
                    std::string_view out_file) {
  const klib::Datum wgs = klib::geotab("WGS84");
  klib::Wdms wdms;
  double rnh = 0.0;
  if (option == 1 || option == 6) {
    const auto b = line.find_first_not_of(' ');
    const auto e = line.find(' ', b);
    const std::string word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string name;
    const bool named = site_name(word, name);
    double xyz[3] = {};
    numbers(named ? std::string_view(line).substr(e == std::string::npos ? line.size() : e) : line, xyz, file,
            line_no, line);
    double lat = 0.0, lon = 0.0, h = 0.0, x = xyz[0], y = xyz[1], z = xyz[2];
    klib::geoxyz(wgs.semi, wgs.finv, wgs.dx, wgs.dy, wgs.dz, lat, lon, h, x, y, z, 2, rnh);
    const std::string lat_text = wdms(1, lat, out_file), lon_text = wdms(2, lon, out_file);
    // A named site is a net-file record in the V2/V3 columns (the latitude
    // text begins with a blank): hemisphere letters in columns 22 and 39,
    // height in 56-68; the fields after the height are left out.
    if (named) return klib::format_result("(1X,A8,11X,A17,1X,A17,F13.5)", {name, lat_text, lon_text, h}, out_file);
    if (option == 1)
      return klib::format_result("(2X,' xyz ',3F16.5,' to neu ',2(A17,1X),F12.5)",
                          {xyz[0], xyz[1], xyz[2], lat_text, lon_text, h}, out_file);
    const double c = round_colatitude(klib::pi_cut14 / 2.0 - lat);
    const double north = wgs.semi * lat, east = wgs.semi * std::sin(c) * lon;
    return klib::format_result("(2X,' xyz ',3F16.5,' to neu (GLOBK) ',3F16.5)", {xyz[0], xyz[1], xyz[2], north, east, h}, out_file);
  }
  if (option == 2 || option == 5) {
    // A net-file record in the V2/V3 columns, read by the net-file reader
    // (its blank columns beside the numbers kept blank) up to the height in
    // column 68 and the blank column after it: the fields after it are not
    // read.
    klib::NetRecord rec;
    const klib::ReadResult r = klib::read_net_position_result(line, rec, file, line_no);
    if (!r.ok()) klib::input_error(file, line_no, line, r.reason);
    std::string name = rec.name;
    const std::string ns(1, rec.ns), ew(1, rec.ew);
    const int lat_d = rec.lat_d, lat_m = rec.lat_m, lon_d = rec.lon_d, lon_m = rec.lon_m;
    const double lat_s = rec.lat_s, lon_s = rec.lon_s;
    double h = rec.height;
    const std::string of = " of " + std::string(klib::trim_right(name));
    klib::checked_dms(std::abs(lat_d), lat_m, lat_s, false, klib::Quantity::latitude, file, line_no, "the latitude" + of);
    klib::checked_dms(std::abs(lon_d), lon_m, lon_s, false, klib::Quantity::longitude, file, line_no, "the longitude" + of);
    klib::checked_value(h, klib::Quantity::coordinate, file, line_no, "the height" + of);
    double lat = (std::abs(lat_d) + lat_m / 60.0 + lat_s / 3600.0) * dtr;
    if (ns == "S") lat = -lat;
    double lon = (std::abs(lon_d) + lon_m / 60.0 + lon_s / 3600.0) * dtr;
    if (ew == "W") lon = -lon;
    name = klib::pad(name, 8);
    if (option == 2) {
      double x = 0.0, y = 0.0, z = 0.0;
      klib::geoxyz(wgs.semi, wgs.finv, wgs.dx, wgs.dy, wgs.dz, lat, lon, h, x, y, z, 1, rnh);
      return klib::format_result("(1X,A8,2X,' neu ',2F14.7,F12.5,'  xyz ',3F16.5)", {name, lat * rtd, lon * rtd, h, x, y, z}, out_file);
    }
    if (ew == "W") lon += 2.0 * klib::pi_cut14;
    return klib::format_result("(1X,A8,2X,2F15.7,1X,F12.5)", {name, lon * rtd, lat * rtd, h}, out_file);
  }
  if (option == 3) {
    double v[3] = {};
    numbers(line, v, file, line_no, line);
    double slat = v[0], slon = v[1], r = v[2], x = 0.0, y = 0.0, z = 0.0;
    klib::sphxyz(slat, slon, r, x, y, z, 1);
    const double xs = x, ys = y, zs = z;
    double lat = 0.0, lon = 0.0, h = 0.0;
    klib::geoxyz(wgs.semi, wgs.finv, wgs.dx, wgs.dy, wgs.dz, lat, lon, h, x, y, z, 2, rnh);
    return klib::format_result("(2X,' xyz ',3F16.5,' to neu ',2(A17,1X),F12.5)",
                        {xs, ys, zs, wdms(1, lat, out_file), wdms(2, lon, out_file), h}, out_file);
  }
  double v[2] = {};
  numbers(line, v, file, line_no, line);
  return klib::format_result("(2X,' ne digital ',2F16.6,' to ne ',2(A17,1X))",
                      {v[0], v[1], wdms(1, v[0] * dtr, out_file), wdms(2, v[1] * dtr, out_file)}, out_file);
}

void run(std::span<char* const> argv) {
  std::string in_name, out_name, arg;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0)
    usage(argv);
  int option = 1;
  if (klib::iclarg(argv, 3, arg) > 0) {
    int v = 0;
    if (klib::read_free(arg, {klib::In(v)}).ok() && v >= 1 && v <= 6) option = v;
  }
  klib::LineInput in(in_name, max_lines, klib::ExitWord::first4, std::cout);
  // A data line whose first word was written in column 1 is a comment: one
  // that reads as the option's data line is named.
  in.early_data([option, &in_name](std::string_view line) {
    if (option == 2 || option == 5) return !klib::net_record_early_warning(line.substr(1), 3, in_name, 0).empty();
    const std::vector<std::string> w = klib::words_of(line);
    const std::size_t n = option == 4 ? 2 : 3;
    if (w.size() == n) return klib::numbers_only(w);
    return (option == 1 || option == 6) && w.size() == n + 1 && w.front().size() <= 9 &&
           klib::numbers_only(std::span<const std::string>(w).subspan(1));
  });
  klib::LineOutput out("jostel", out_name, in_name);
  if (option == 1 && !in.terminal() && !out.terminal())
    klib::write_rec(out.stream(), "(A15/A14)", {"* Datum:  WGS84", "* Format:  V30"});
  std::string line;
  long sites = 0;
  // A site given again (a line doubled) would stand twice in the output,
  // and a name that differs from another in case alone is another site:
  // both are named.
  klib::RecordSites named;
  for (; in.next(line, prompt_of(option)); ++sites) {
    out.stream() << convert(option, line, in_name, in.line_number(), out_name) << '\n';
    const std::string name = site_of_line(option, line);
    if (name.empty() || in.terminal()) continue;
    if (const std::string w = named.note(in_name, in.line_number(), name, "it is converted again"); !w.empty())
      std::cout << w << '\n';
  }
  if (!in.terminal()) klib::require_read(sites, "jostel", "site line", in_name, " for option " + std::to_string(option));
  out.close();
}

}  // namespace jostel
