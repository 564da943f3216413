// Readers of gd, GLOBK, USGS, IPGP, Blue Book and Bernese coordinate files.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>

#include "lib/angles.hpp"
#include "lib/calendar.hpp"
#include "lib/chk_nam.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/gdfile.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "nettools/dovrel/dovrel.hpp"
#include "nettools/dovrel/readers.hpp"

namespace dovrel {

// ------------------------------------------------------------ gd file

void rd_prawl_net(std::istream& in, const std::string& in_name, std::ostream& out,
                  std::string& layout, double& epoch, Netf& netf) {
  if (!layout.empty() && layout[0] == '*') layout = "(1X,A4,8X,I2,A3,I2,2X,F15.9,6X,F9.4)";
  klib::RecordReader rr(in, in_name);
  Station st;
  st.full_name_column = 11;
  std::string current;  // code of the station being collected
  long first_line = 0;   // the line of its first component
  bool have_lat = false, have_lon = false, have_rad = false;
  double lat = 0.0, lon = 0.0;

  // A station that is not written, or written without its height, is named
  // with the file and its first line.
  auto flush = [&]() {
    if (current.empty()) return;
    st.name = code_gps(current);
    if (!have_lat || !have_lon) {
      std::cout << klib::input_warning_text(rr.name(), first_line, current,
                                            "station " + st.name + " has no LAT and LON lines: not written")
                << '\n';
      return;
    }
    // A height of 0 is no height the file gives: say so.
    if (!have_rad)
      std::cout << klib::input_warning_text(rr.name(), first_line, current,
                                            "station " + st.name + " has no RAD line: written with the height 0")
                << '\n';
    st.full_name = klib::pad(current, 4) + "____";
    st.epoch = epoch;
    st.line = first_line;
    write_entered(out, st, netf, rr);
    std::cout << klib::format("(A8,2X,F12.6,2X,F12.6,2X,F10.4)", {st.name, lon, lat, st.height}) << '\n';
  };
  auto start = [&](const std::string& code) {
    current = code;
    first_line = rr.line_number();
    st = Station{};
    st.full_name_column = 11;
    have_lat = have_lon = have_rad = false;
  };

  std::string line;
  for (int n = 0; n < 30000 && rr.getline(line); ++n) {
    klib::GdLine g;
    // The words read (not a "*" comment line, nor the comment after them)
    // hold printable ASCII only: a non-breaking space for a blank would join
    // two words.
    if (const std::string w1 = word(line, 1); !w1.empty() && w1[0] != '*')
      printable_only(rr, klib::words_before_comment(line), "a gd line");
    if (!klib::read_gd_words(line, g, rr.name(), rr.line_number())) continue;
    klib::check_gd_line(g, rr.name(), rr.line_number());
    const std::string& code = g.code;
    const std::string& comp = g.comp;
    // A component written in capitals but one letter ("LATv") is none the
    // reader takes: the line's value would be passed over without a word.
    for (const char* used : {"LAT", "LON", "RAD", "LATV", "LONV", "RADV"})
      if (comp != used && klib::case_folded(comp) == used)
        klib::input_error(rr, comp,
                          "the component of " + code + ", word 2, differs from " + used +
                              " in the case of letters alone: a component is written in capitals");
    const double value = g.value, sigma = g.sigma;
    if (code != current) {
      flush();
      start(code);
      // A code that differs from one met before in case alone is another
      // station: named.
      std::cout << netf.note_name(rr.name(), rr.line_number(), code_gps(code));
    }
    auto rate = [&](double& v) {
      v = value * 0.001;
      if (sigma >= 200.0 || std::fabs(v) > 1.0) v = 0.0;
    };
    if (comp == "RAD") {
      st.height = value;
      have_rad = true;
    } else if (comp == "RADV") {
      rate(st.vel[2]);
    } else if (comp == "LATV") {
      rate(st.vel[1]);
    } else if (comp == "LONV") {
      rate(st.vel[0]);
    } else if (comp == "LAT") {
      lat = value;
      st.lat = klib::net_angle(value, 'N', 'S');
      have_lat = true;
      epoch = klib::gd_epoch(g);
    } else if (comp == "LON") {
      lon = value;
      st.lon = klib::net_angle(value, 'E', 'W');
      have_lon = true;
    }
  }
  flush();
  klib::check_unique_names(netf.sites, std::cout);
}

// ------------------------------------------------------------ GLOBK apriori file

namespace {

// A station line holds its name in columns 2-10 and its numbers from column
// 11 on. A number that begins among the name's columns, after a blank that
// ends the name, would be read from column 11 on, cut (' ALGO 918129.3722'
// gives X = 29.3722); a line whose name columns are blank, its numbers from
// column 11, would take its first number for its name. Such a line is named
// in a warning and passed over; false when the line fits.
bool glbk_name_fault(std::string_view l, std::string& why, std::string& field) {
  const std::string_view name = l.substr(1, std::min<std::size_t>(l.size(), 10) - 1);
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    const std::string_view rest = l.size() > 10 ? l.substr(10) : std::string_view();
    const std::string w = word(rest, 1);
    if (w.empty() || !klib::begins_number(w[0])) return false;
    why = "a station line has no name in columns 2-10";
    return true;
  }
  const std::size_t blank = name.find(' ', first);
  if (blank == std::string_view::npos) return false;
  const std::size_t next = name.find_first_not_of(' ', blank);
  if (next == std::string_view::npos || !klib::begins_number(name[next])) return false;
  const std::size_t column = next + 2;
  why = "a station line holds a number from column " + std::to_string(column) +
        ", among its name's columns 2-10, where its numbers stand from column 11 on";
  const std::string_view from = l.substr(column - 1);
  field = std::string(from.substr(0, from.find(' ')));
  return true;
}

}  // namespace

void rd_glbk_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                 Netf& netf) {
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 30000 && rr.getline(line); ++n) {
    // Read whole: its numbers are words, wherever they end.
    const std::string_view l = line;
    if (l.empty() || klib::nblen(l) <= 7) continue;
    // The name by its columns 2-10: a tab before it or among them would
    // move the name (or put the tab into it).
    if (l[0] == ' ' || l[0] == '\t') {
      static const klib::Layout name_columns("(1x,a9)");
      std::string name;
      const klib::In items[] = {klib::In(name)};
      klib::read_rec_uncut(l, name_columns, items, rr.name(), rr.line_number());
    }
    // A byte outside printable ASCII in column 1 (a non-breaking space
    // pasted for the blank) would make the station line a comment.
    printable_only(rr, l, "a station line", 1, 1);
    if (l[0] != ' ') continue;
    if (std::string why, field; glbk_name_fault(l, why, field)) {
      klib::passed_over(rr, field, why);
      continue;
    }
    std::array<double, 3> x{}, v{};
    double t = 0.0;
    std::size_t got = 0;
    const std::string_view rest = l.size() > 10 ? l.substr(10) : std::string_view();
    const klib::ReadResult r =
        klib::read_free(rest, {klib::In(std::span<double>(x)), klib::In(std::span<double>(v)), klib::In(t)}, &got);
    if (!r.ok() || got < 7) {
      if (values_commented_out(rr, word(rest, 1), "a station line (from column 11)")) continue;
      unread_word_line(rr, {"a station line (from column 11)", klib::count_arg(rest), 7, word(rest, 1)}, r, got, 7);
      continue;
    }
    // Seven numbers; what follows them (a comment) is not read, but a number
    // there is one of the seven pushed on by a number split by a blank.
    if (klib::count_arg(rest) > 7) {
      double num = 0.0;
      if (klib::read_free(word(rest, 8), {klib::In(num)}).ok())
        klib::form_words(rr, rest, {7}, "a station line (from column 11)");
    }
    // A station line: the name and the seven numbers hold printable ASCII
    // only, and no tab joins two of the numbers (before the comment after
    // them, which is not read).
    {
      std::size_t end = std::min<std::size_t>(l.size(), 10);
      for (int k = 0; k < 7 && end < l.size(); ++k) {
        end = l.find_first_not_of(' ', end);
        if (end == std::string_view::npos) break;
        end = std::min(l.find(' ', end), l.size());
      }
      const std::string_view read = l.substr(0, end == std::string_view::npos ? l.size() : end);
      printable_only(rr, read, "a station line");
      klib::words_without_tab(klib::trim_right(read.substr(std::min<std::size_t>(read.size(), 10))),
                              "a station line (from column 11)", rr.name(), rr.line_number());
    }
    // The name field, columns 2-10, holds one word: a comment word where
    // the name stands, or a name split by a blank ("P10 E"), would give the
    // station the first word for its name.
    const std::string_view name_field = l.substr(1, std::min<std::size_t>(l.size(), 10) - 1);
    if (const std::size_t at = name_field.find_first_not_of(' ');
        at != std::string_view::npos && (name_field[at] == '#' || name_field[at] == '!'))
      klib::input_error(rr, klib::visible(klib::trim_right(l)),
                        "a station line: a word beginning with \"" + std::string(1, name_field[at]) +
                            "\" stands in column " + std::to_string(at + 2) +
                            ", where the name stands (columns 2-10): a station line holds no comment before its numbers");
    if (klib::count_arg(name_field) > 1)
      klib::input_error(rr, std::string(klib::trim_right(name_field)),
                        "a station line: the name field of columns 2-10 holds " +
                            std::to_string(klib::count_arg(name_field)) + " words: a name is one word");
    klib::checked_values(x, klib::Quantity::coordinate, rr.name(), rr.line_number(), "a coordinate");
    klib::checked_values(v, klib::Quantity::velocity, rr.name(), rr.line_number(), "a velocity");
    if (!radius_ok(x)) continue;
    Station st;
    st.name = pad_with(word(l, 1), 8, '_');
    st.full_name = "itrf_apr";
    st.epoch = t;
    const Geodetic g = to_geodetic(frm, x[0], x[1], x[2]);
    if (g.rnh < 5000000.0)
      klib::write_free(std::cout, {" The station ", st.name, " is inside the Earth. Is it correct?"});
    if (g.rnh > 7000000.0)
      klib::write_free(std::cout, {" The station ", st.name, " is on the sky. Is it correct?"});
    if (x[1] == 0.0 && x[2] == 0.0)
      klib::write_free(std::cout, {" The station ", st.name, " is in a very special location. Is it correct?"});
    const double sp = std::sin(g.lat), cp = std::cos(g.lat), sl = std::sin(g.lon), cl = std::cos(g.lon);
    st.vel[0] = -sl * v[0] + cl * v[1];
    st.vel[1] = -sp * cl * v[0] - sp * sl * v[1] + cp * v[2];
    st.vel[2] = cp * cl * v[0] + cp * sl * v[1] + sp * v[2];
    st.lat = latitude_angle(g.lat);
    st.lon = west_longitude(g.lon);
    st.height = g.h;
    write_entered(out, st, netf, rr);
  }
  klib::check_unique_names(netf.sites, std::cout);
}

// ------------------------------------------------------------ USGS network file

void rd_usgs_net(std::istream& in, const std::string& in_name, std::ostream& out,
                 std::string& layout, double epoch, Netf& netf) {
  // The built-in layout keeps blank the column before the latitude's
  // degrees (18), the columns beside the height's (50 and 53) and the one
  // after the height (62): a sign or a digit there has slipped off its
  // field. A layout given on the command line is read as it is written.
  const bool builtin = layout.empty() || layout[0] == '*';
  if (builtin) layout = "(A5,1X,A8,4X,2I3,F9.5,I4,I3,F9.5,4X,F8.2)";
  const klib::Layout lay(layout, builtin ? klib::SkippedColumns::blank_beside_numbers
                                         : klib::SkippedColumns::passed_over);
  in.clear();
  in.seekg(0);
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 10000 && rr.getline(line); ++n) {
    std::string id(5, ' '), name(8, ' ');
    int lat_d = 0, lat_m = 0, lon_d = 0, lon_m = 0;
    double lat_s = 0.0, lon_s = 0.0, h = 0.0;
    const klib::In items[] = {klib::In(id),    klib::In(name),  klib::In(lat_d), klib::In(lat_m),
                              klib::In(lat_s), klib::In(lon_d), klib::In(lon_m), klib::In(lon_s),
                              klib::In(h)};
    // Every line is a station: a blank line is none, and one that does not
    // read loses one; both are named.
    if (klib::nblen(line) == 0) {
      klib::passed_over(rr, "", "a blank line holds no station");
      continue;
    }
    if (const klib::ReadResult r = read_station_columns(rr, line, lay, items, "a station line", {}, {}, {1},
                                                        builtin ? std::initializer_list<std::size_t>{0, 1}
                                                                : std::initializer_list<std::size_t>{});
        !r.ok()) {
      klib::passed_over(rr, r.field, "a station line does not read: " + r.reason);
      continue;
    }
    klib::checked_dms(std::abs(lat_d), lat_m, lat_s, false, klib::Quantity::latitude, rr.name(), rr.line_number(),
                      "the latitude of " + name);
    klib::checked_dms(std::abs(lon_d), lon_m, lon_s, false, klib::Quantity::longitude, rr.name(), rr.line_number(),
                      "the longitude of " + name);
    klib::checked_value(h, klib::Quantity::coordinate, rr, "the height of " + name);
    Station st;
    st.lat = klib::NetAngle{lat_d < 0 ? 'S' : 'N', std::abs(lat_d), lat_m, lat_s};
    st.lon = klib::NetAngle{lon_d < 0 ? 'W' : 'E', std::abs(lon_d), lon_m, lon_s};
    remedy_space(name, st.name, 8, '_', 1);
    remedy_space(klib::pad(id, 5) + "_nt", st.full_name, 8, '_', 2);
    st.height = h;
    st.epoch = epoch;
    write_entered(out, st, netf, rr);
  }
  klib::check_unique_names(netf.sites, std::cout);
}

// ------------------------------------------------------------ IPGP network file

namespace {
constexpr double clarke_c = 6400057.734886;     // polar radius of curvature (m)
constexpr double clarke_ep2 = 0.0068501161247683;  // second eccentricity squared
}  // namespace

double arcme(double phi) {
  const double s = std::sin(phi), c = std::cos(phi);
  const double j2 = phi + s * c;
  const double j4 = (3.0 * j2 + 2.0 * s * std::pow(c, 3)) / 4.0;
  const double j6 = (5.0 * j4 + 2.0 * s * std::pow(c, 5)) / 3.0;
  const double j8 = (7.0 * j6 + 4.0 * s * std::pow(c, 7)) / 8.0;
  return clarke_c * (phi - 0.005137587093576225 * j2 + 4.3991335240135e-05 * j4 -
                     1.757850236791464e-07 * j6 + 1.3546663033469606e-09 * j8);
}

void utmgeo(double easting, double northing, double& lon, double& lat, int& hemisphere) {
  hemisphere = 1;
  const double yr = northing * 1.0004001600640255;
  const double phi1 = klib::pi * yr * 5e-08;
  const double c1 = std::cos(phi1);
  const double eta2 = clarke_ep2 * c1 * c1;
  const double nu = clarke_c / std::sqrt(1.0 + eta2);
  const double a = (easting - 500000.0) / (0.9996 * nu);
  const double b = (yr - arcme(phi1)) / nu;
  const double zeta = eta2 * a * a / 2.0;
  const double xi = a * (1.0 - zeta / 3.0);
  const double etap = b * (1.0 - zeta) + phi1;
  const double dlam = std::atan((std::exp(xi) - std::exp(-xi)) / (2.0 * std::cos(etap)));
  const double tau = std::atan(std::cos(dlam) * std::tan(etap));
  const double phi =
      phi1 + (1.0 + eta2 - 1.5 * clarke_ep2 * std::sin(phi1) * c1 * (tau - phi1)) * (tau - phi1);
  lon = (dlam + klib::pi / 4.0) * 200.0 / klib::pi;
  lat = phi * 200.0 / klib::pi * hemisphere;
}

void geocentr(double lon, double lat, double h, double& x, double& y, double& z) {
  const double phi = lat * 0.015707963267948967, lam = lon * 0.015707963267948967;
  const double cp = std::cos(phi);
  const double n = clarke_c / std::sqrt(1.0 + clarke_ep2 * cp * cp);
  x = (n + h) * cp * std::cos(lam);
  y = (n + h) * cp * std::sin(lam);
  z = (0.9931964887175725 * n + h) * std::sin(phi);
}

void centrgeo(double c, double ep2, double x, double y, double z, double& lon, double& lat,
              double& h) {
  const double a = c / std::sqrt(1.0 + ep2);
  const double b = a * a / c;
  const double p = std::sqrt(x * x + y * y);
  const double theta = std::atan2(z * a, p * b);
  const double lam = std::atan2(y, x);
  const double phi = std::atan2(z + b * ep2 * std::pow(std::sin(theta), 3),
                                p - a * (ep2 / (1.0 + ep2)) * std::pow(std::cos(theta), 3));
  const double cp = std::cos(phi);
  const double n = c / std::sqrt(1.0 + ep2 * cp * cp);
  h = p / cp - n;
  lon = lam * 200.0 / klib::pi;
  lat = phi * 200.0 / klib::pi;
}

void rd_ipgp_net(std::istream& in, const std::string& in_name, std::ostream& out, Frm& frm,
                 Netf& netf) {
  const double a = frm.semi;
  const double b = a * (1.0 - 1.0 / frm.finv);
  const double ep2 = (a * a - b * b) / (b * b);
  const double c = a * a / b;
  klib::RecordReader rr(in, in_name);
  std::string line;
  rr.getline(line);  // title
  klib::write_rec(out, "(3X,A16,2X,F9.4)", {"reference epoch:", 0.0});
  constexpr double tx = 175.60809326171875, ty = 104.86170196533203, tz = 215.3363037109375;
  constexpr double k = -5.5503e-05, r1 = 8.99999985648492e-09, r2 = 1e-08, r3 = 1.1e-08;
  klib::Wdms wdms;
  long end_line = 0;  // the line of code 0 that ends the list
  while (rr.getline(line)) {
    // The list ends at its line of code 0: a line after it is not read, and
    // one that holds something (a station put after the end) is named.
    if (end_line > 0) {
      if (klib::nblen(line) > 0)
        klib::passed_over(rr, klib::trim_right(line),
                          "the line stands after the end of the station list (code 0 at line " +
                              std::to_string(end_line) + ")");
      continue;
    }
    int code = 0, number = 0;
    double e = 0.0, nn = 0.0, h = 0.0, u1 = 0.0, u2 = 0.0;
    std::size_t got = 0;
    const klib::ReadResult r = klib::read_free(
        line, {klib::In(code), klib::In(number), klib::In(e), klib::In(nn), klib::In(h), klib::In(u1), klib::In(u2)},
        &got);
    if (!r.ok() || got < 7) {
      klib::write_free(std::cout, {"RD_IPGP_NET: file error reading: ", klib::pad(line, 80)});
      klib::write_free(std::cout, {r.ok() ? std::string("a line of the station list holds fewer than seven values")
                                          : r.reason + ": '" + r.field + "'"});
      klib::stop(klib::input_error_text(in_name, rr.line_number(), klib::trim_right(line),
                                        "RD_IPGP_NET: file error"));
    }
    klib::form_words(rr, line, {7}, "a station line");
    if (code == 0) {
      end_line = rr.line_number();
      continue;
    }
    const std::string name = klib::format("(I8.8)", {number});
    std::cout << netf.note_record(rr.name(), rr.line_number(), name, span_start, span_end);
    double lon = 0.0, lat = 0.0, x = 0.0, y = 0.0, z = 0.0;
    int hemisphere = 0;
    utmgeo(e, nn, lon, lat, hemisphere);
    geocentr(lon, lat, h, x, y, z);
    const double xp = x + tx + k * x + r1 * z - r2 * y;
    const double yp = y + ty + k * y + r2 * x - r3 * z;
    const double zp = z + tz + k * z + r3 * y - r1 * x;
    frm.dx = tx;
    frm.dy = ty;
    frm.dz = tz;
    double slat = 0.0, slon = 0.0, radius = 0.0, sx = xp, sy = yp, sz = zp;
    klib::sphxyz(slat, slon, radius, sx, sy, sz, 2);
    const std::string lat_text = wdms(1, slat, klib::output_name(out));
    const std::string lon_text = wdms(2, slon, klib::output_name(out));
    double glon = 0.0, glat = 0.0, gh = 0.0;
    centrgeo(c, ep2, xp, yp, zp, glon, glat, gh);  // geodetic form: not written
    netf.check_room();
    // The radius of a point on the Earth needs seven digits before the point.
    klib::write_rec(out, "(A8,7X,1X,A17,1X,A17,1X,F14.5)", {name, lat_text, lon_text, radius});
    netf.enter(name);
  }
}

// ------------------------------------------------------------ Blue Book file

void rd_bb_net(std::istream& in, const std::string& in_name, std::ostream& out, std::string& layout,
               double epoch, Netf& netf) {
  if (!layout.empty() && layout[0] == '*') layout = "(7X,I2,1X,I4,A16,13X,2(I3,I2,I7,A1),I6)";
  const klib::Layout lay(layout);
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 10000 && rr.getline(line); ++n) {
    const std::string_view l = line;
    int type = 0;
    // The record type tells the lines apart: one that is no type-80 record,
    // whatever its columns 8-9 hold, is passed over; a tab before the type
    // stops, for the columns after it are not where they are read.
    // The type's columns are read on every line: a byte outside printable
    // ASCII before or among them (a non-breaking space) moves the type.
    printable_only(rr, l, "a record's columns 1-10, before its serial number", 1, 10);
    const klib::ReadResult rt = klib::read_rec_uncut(l, "(7X,I2)", {klib::In(type)}, rr.name(), rr.line_number());
    if (rt.tab) klib::input_error(rr, rt);
    if (!rt.ok() || type != 80) {
      // "80" one column off columns 8-9, a blank in the column it left: a
      // type-80 record that would be passed over as another record.
      const auto at = [&](std::size_t c) { return c <= l.size() ? l[c - 1] : ' '; };
      for (const std::size_t c : {std::size_t{7}, std::size_t{9}})
        if (at(c) == '8' && at(c + 1) == '0' && at(c == 7 ? 9 : 8) == ' ')
          klib::input_error(rr, klib::visible(klib::trim_right(l)),
                            "the record type 80 stands in columns " + std::to_string(c) + "-" +
                                std::to_string(c + 1) + ", one column off its columns 8-9");
      continue;
    }
    int serial = 0, lat_d = 0, lat_m = 0, lat_u = 0, lon_d = 0, lon_m = 0, lon_u = 0, cm = 0;
    std::string name(16, ' '), ns(1, ' '), ew(1, ' ');
    const klib::In items[] = {klib::In(type),  klib::In(serial), klib::In(name),  klib::In(lat_d),
                              klib::In(lat_m), klib::In(lat_u),  klib::In(ns),    klib::In(lon_d),
                              klib::In(lon_m), klib::In(lon_u),  klib::In(ew),    klib::In(cm)};
    // A type-80 record that does not read (a tab between two fields, a
    // field a column off) stops: its station would be lost. So does one
    // whose coordinates or height are left out, or that holds more after
    // column 120, where the reading ends. The serial number (value 1) is
    // not used.
    within_width(rr, l, 120, "a type-80 record");
    const bool builtin = lay.text() == "(7X,I2,1X,I4,A16,13X,2(I3,I2,I7,A1),I6)";
    if (const klib::ReadResult r =
            read_station_columns(rr, l, lay, items, "a type-80 record", {}, {1}, {2},
                                 builtin ? std::initializer_list<std::size_t>{2} : std::initializer_list<std::size_t>{});
        !r.ok())
      klib::input_error(rr, r);
    klib::checked_dms(lat_d, lat_m, lat_u * 0.00001, false, klib::Quantity::latitude, rr.name(), rr.line_number(),
                      "the latitude of " + name);
    klib::checked_dms(lon_d, lon_m, lon_u * 0.00001, false, klib::Quantity::longitude, rr.name(), rr.line_number(),
                      "the longitude of " + name);
    if (builtin) {
      hemisphere_letter(rr, ns[0], 'N', 'S', 56);
      hemisphere_letter(rr, ew[0], 'E', 'W', 69);
    }
    std::string fixed;
    const int len = remedy_space(name, fixed, 16, '_', 2);
    Station st;
    st.name = len >= 8 ? fixed.substr(0, 8) : pad_with(fixed.substr(0, static_cast<std::size_t>(len)), 8, '_');
    st.full_name = fixed.substr(0, 10);
    st.full_name_column = 11;
    st.lat = klib::NetAngle{ns.empty() ? ' ' : ns[0], lat_d, lat_m, lat_u * 0.00001};
    st.lon = klib::NetAngle{ew.empty() ? ' ' : ew[0], lon_d, lon_m, lon_u * 0.00001};
    st.height = cm * 0.01;
    st.epoch = epoch;
    write_entered(out, st, netf, rr);
  }
  klib::check_unique_names(netf.sites, std::cout);
}

// ------------------------------------------------------------ Bernese coordinate file

void rd_berne_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                  Netf& netf) {
  static constexpr int month_start[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  klib::RecordReader rr(in, in_name);
  double epoch = 2000.0;
  bool started = false;
  std::string line;
  int n = 0;
  auto next = [&](std::string& l) { return n++ < 30000 && rr.getline(l); };
  while (next(line)) {
    std::string_view l = line;
    if (l.rfind("LOCAL GEODETIC", 0) == 0) {
      started = true;
      int year = 0, month = 0, day = 0;
      // The date left out (a blank after "EPOCH:") is no date: the epoch of
      // every station would be a guess.
      static const klib::Layout date_layout("(47X,I4,1X,I2,1X,I2)");
      const klib::In date[] = {klib::In(year), klib::In(month), klib::In(day)};
      const klib::ReadResult r = read_station_columns(rr, l, date_layout, date, "the LOCAL GEODETIC line");
      if (!r.ok()) klib::input_error(rr, r.field, "the LOCAL GEODETIC line: the date of columns 48-57 does not read: " + r.reason);
      if (month < 1 || month > 12)
        klib::input_error(rr, std::string(klib::trim_right(l)),
                          "the LOCAL GEODETIC line: the month " + std::to_string(month) + " (columns 53-54) is not 1 to 12");
      if (year <= 1899) year += 1900;
      epoch = year + (month_start[month - 1] + day - 1) / 365.0;
      bool found = false, more = true;
      for (int k = 0; k < 2000; ++k) {
        if (!next(line)) {
          more = false;
          break;
        }
        if (line.rfind("NUM  STATION", 0) == 0) {
          found = true;
          break;
        }
      }
      if (!more) break;
      if (found) continue;
      l = line;  // the last line read counts as a station line
    }
    if (!started) continue;
    // The blank lines of the file (after the column titles, at its end)
    // hold no station; a line of a few characters (a station's number
    // alone) is named.
    if (klib::nblen(l) <= 7) {
      if (klib::nblen(l) > 0) klib::passed_over(rr, klib::trim_right(l), "a station line of 7 characters or fewer holds no station");
      continue;
    }
    // The reading ends at column 128.
    within_width(rr, l, 128, "a station line");
    // Columns 6-21 hold the station's name, its code in the first four
    // (the rest, a DOMES number, is free text); the column after Z is
    // blank, so a Z that runs on into it has been cut.
    static const klib::Layout station_layout("(5X,A4,A12,3F15.4)", klib::SkippedColumns::blank_beside_numbers);
    std::string code(4, ' '), rest(12, ' ');
    std::array<double, 3> x{};
    const klib::In items[] = {klib::In(code), klib::In(rest), klib::In(std::span<double>(x))};
    // The code is written from column 6: one that begins with a blank, or
    // with a character in column 5 before it, has slipped off its field.
    if (const klib::ReadResult r = read_station_columns(rr, l, station_layout, items, "a station line", {1}, {}, {0}, {0});
        !r.ok()) {
      klib::passed_over(rr, r.field, "a station line does not read: " + r.reason);
      continue;
    }
    if (!radius_ok(x)) continue;
    Station st;
    st.name = code_gps(code);
    st.full_name = "itrf_apr";
    st.epoch = epoch;
    set_from_cartesian(st, frm, x, {0.0, 0.0, 0.0});
    st.vel = {0.0, 0.0, 0.0};
    write_record(out, st, netf, rr);
  }
}

}  // namespace dovrel
