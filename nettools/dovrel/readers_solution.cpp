// Readers of SINEX files, GAMIT l-files, sta_info and sta_pos files, kord's
// report, ITRF text solutions, SOPAC velocity files and synthetic site lists.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "lib/calendar.hpp"
#include "lib/chk_nam.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/listwords.hpp"
#include "lib/measured.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/sinex.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/upperc.hpp"
#include "nettools/dovrel/dovrel.hpp"
#include "nettools/dovrel/readers.hpp"

namespace dovrel {

namespace {


bool starts(std::string_view l, std::string_view key) { return l.substr(0, key.size()) == key; }

// Column range [a, b] (from 1) of a line, shorter when the line is.
std::string_view cols(std::string_view l, std::size_t a, std::size_t b) {
  if (l.size() < a) return {};
  return l.substr(a - 1, std::min(b, l.size()) - a + 1);
}

}  // namespace

// ------------------------------------------------------------ SINEX

void rd_sinex_net(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                  Netf& netf) {
  klib::RecordReader rr(in, in_name);
  auto fail = [&](std::string_view field, std::string_view why) {
    klib::stop("DOVREL(SINEX): open file error: " +
               klib::input_error_text(in_name, rr.line_number(), field, why).substr(1));
  };
  std::string line;
  double version = 0.0;
  if (!rr.getline(line)) fail("", "no header line");
  if (!klib::read_rec(line, "(6X,F4.2)", {klib::In(version)}).ok()) fail(cols(line, 7, 10), "no SINEX version in columns 7-10");
  klib::write_free(std::cout, {" SINEX version:", version});

  bool in_block = false;
  struct Current {
    std::string code;  // code_GPS, empty before the first station
    std::array<double, 3> x{}, v{};
    bool has[3] = {false, false, false};
    bool has_v[3] = {false, false, false};
    double epoch = 0.0;
    bool epoch_set = false;
    long first_line = 0;  // the line of its first parameter
  } cur;
  // A station that is not written, or whose velocity lacks a component, is
  // named with the file and its first line.
  auto flush = [&]() {
    if (cur.code.empty()) return;
    if (!(cur.has[0] && cur.has[1] && cur.has[2])) {
      std::cout << klib::input_warning_text(in_name, cur.first_line, cur.code,
                                            "station " + cur.code + " has no STAX, STAY and STAZ: not written")
                << '\n';
      return;
    }
    const int vels = int{cur.has_v[0]} + int{cur.has_v[1]} + int{cur.has_v[2]};
    if (vels > 0 && vels < 3)
      std::cout << klib::input_warning_text(in_name, cur.first_line, cur.code,
                                            "station " + cur.code +
                                                " has not all of VELX, VELY and VELZ: a velocity left out is 0")
                << '\n';
    Station st;
    st.name = cur.code;
    st.full_name = "sinexapr";
    st.epoch = cur.epoch;
    st.line = cur.first_line;
    set_from_cartesian(st, frm, cur.x, cur.v);
    write_record(out, st, netf, rr);
  };

  // The block's lines are promises: the block read runs from its start line
  // to its own end line. An end line without its start line (the start line
  // emptied: the block's lines would be passed over and the next block
  // read), a block line of another block or the end of the file inside it
  // (its end line missing), and an empty line inside it (a line emptied: a
  // value of a station lost) stop the run.
  std::string block;  // "SOLUTION/APRIORI" or "SOLUTION/ESTIMATE" while in it
  long block_start = 0;
  bool ended = false;
  for (long n = 0; n < 3000000 && rr.getline(line); ++n) {
    if (!in_block) {
      for (const char* name : {"SOLUTION/ESTIMATE", "SOLUTION/APRIORI"}) {
        if (starts(line, std::string("+") + name)) {
          in_block = true;
          block = name;
          block_start = rr.line_number();
        } else if (starts(line, std::string("-") + name)) {
          fail(klib::trim_right(line), std::string("the end line of a ") + name +
                                           " block stands where no such block began: its start line \"+" + name +
                                           "\" is missing");
        }
      }
      continue;
    }
    if (starts(line, "-" + block)) {
      ended = true;
      break;
    }
    if (!line.empty() && (line[0] == '+' || line[0] == '-' || line[0] == '%'))
      fail(klib::trim_right(line), "the " + block + " block that begins at line " + std::to_string(block_start) +
                                       " has no end line \"-" + block + "\": another block line stands inside it");
    if (klib::nblen(line) == 0)
      fail("", "an empty line inside the " + block + " block that begins at line " + std::to_string(block_start) +
                   ": a line of the block emptied");
    if (const klib::ReadResult r = klib::sinex_line_start(line); !r) fail(r.field, r.reason);
    if (!klib::sinex_data_line(line)) continue;
    // The estimate line's columns as every SINEX reader of the suite reads
    // them: a value that runs on past its field into the blank before the
    // sigma stops the run, as does a tab (in column 1 too).
    klib::SinexEstimate e;
    const klib::ReadResult r = klib::read_sinex_estimate_fields(line, version, e);
    if (!r.ok()) fail(r.field, r.reason);
    const std::string& type = e.type;
    const std::string& code = e.code;
    const int yy = e.yy, doy = e.doy, sec = e.sod;
    const double value = e.value;
    static constexpr const char* types[] = {"STAX", "STAY", "STAZ", "VELX", "VELY", "VELZ"};
    int t = -1;
    for (int i = 0; i < 6; ++i) {
      if (type == types[i]) t = i;
      // A type of the six with a letter in lower case ("VELz") is none of
      // them: its value would be passed over without a word.
      else if (klib::case_folded(type) == types[i])
        fail(type, std::string("the parameter type (columns 8-11) differs from ") + types[i] +
                       " in the case of letters alone: a type is written in capitals");
    }
    // A parameter line of its block holds its type, and a line of the six
    // types its code and reference epoch: one left out is no value (a
    // velocity passed over, an epoch of 00:000:00000).
    const std::size_t shift = version >= 1.0 ? 0 : 2;
    if (klib::nblen(type) == 0) fail(klib::trim_right(line), "the parameter type (columns 8-11) is blank");
    if (t < 0) continue;
    struct Given {
      const char* what;
      std::size_t first, last;
    };
    for (const Given g : {Given{"site code", 15, 18}, Given{"year of the reference epoch", 28, 29},
                          Given{"day of the reference epoch", 31, 33},
                          Given{"second of the reference epoch", 35, 39}}) {
      const std::size_t first = g.first - (g.first > 11 ? shift : 0), last = g.last - (g.first > 11 ? shift : 0);
      if (klib::nblen(cols(line, first, last)) == 0)
        fail(klib::trim_right(line), std::string("the ") + g.what + " (columns " + std::to_string(first) + "-" +
                                         std::to_string(last) + ") is blank: a value left out");
    }
    const std::string station = code_gps(code);
    if (station != cur.code) {
      flush();
      cur = Current{};
      cur.code = station;
      cur.first_line = rr.line_number();
      // A code that differs from one met before in case alone is another
      // station: named.
      std::cout << netf.note_name(in_name, rr.line_number(), station);
    }
    if (!cur.epoch_set) {
      int year = yy + 1900;
      if (year <= 1970) year = yy + 2000;
      cur.epoch = year + (doy - 1 + sec / 86400.0) / (year % 4 == 0 ? 366.0 : 365.0);
      cur.epoch_set = true;
    }
    if (t < 3) {
      cur.x[static_cast<std::size_t>(t)] = value;
      cur.has[t] = true;
    } else {
      cur.v[static_cast<std::size_t>(t - 3)] = value;
      cur.has_v[t - 3] = true;
    }
  }
  if (in_block && !ended)
    fail("", "the file ends inside the " + block + " block that begins at line " + std::to_string(block_start) +
                 ": its end line \"-" + block + "\" is missing");
  if (in_block) flush();
}

// ------------------------------------------------------------ GAMIT l-file

void rd_lfile(std::istream& in, const std::string& in_name, std::ostream& out, std::string& layout,
              const Frm& frm, Netf& netf) {
  const bool builtin = layout.empty() || layout[0] == '*';
  // The built-in layout keeps blank the columns after the degrees and the
  // minutes (21, 24, 38, 41), the one between the latitude's seconds and the
  // longitude's letter (33) and the one after the radius (63): a sign, a
  // digit or a letter there has slipped off its field. A layout given on the
  // command line is read as it is written.
  if (builtin) layout = "(A4,1X,A12,A1,2(I2,1X),F8.5,1X,A1,I3,1X,I2,1X,F8.5,F13.4)";
  const klib::Layout lay(layout, builtin ? klib::SkippedColumns::blank_beside_numbers
                                         : klib::SkippedColumns::passed_over);
  klib::RecordReader rr(in, in_name);
  std::string line;
  double epoch = 0.0;
  if (!rr.getline(line)) return;
  // Columns 6 and 16, beside the epoch, are blank: a year one column early
  // or late would lose its first or last digit.
  static const klib::Layout epoch_layout("(6X,F9.4)", klib::SkippedColumns::blank_beside_numbers);
  const klib::In epoch_item[] = {klib::In(epoch)};
  // The epoch left out ("EPOCH" alone) is no epoch 0.0.
  if (const klib::ReadResult er = read_station_columns(rr, line, epoch_layout, epoch_item, "the epoch line");
      !er.ok())
    klib::input_error(rr, er.field, "the epoch in columns 7-15 is not a number");
  for (int n = 0; n < 30000 && rr.getline(line); ++n) {
    std::string name(builtin ? 4 : 8, ' '), full(12, ' '), ns(1, ' '), ew(1, ' ');
    int lat_d = 0, lat_m = 0, lon_d = 0, lon_m = 0;
    double lat_s = 0.0, lon_s = 0.0, radius = 0.0;
    const klib::In items[] = {klib::In(name),  klib::In(full),  klib::In(ns),    klib::In(lat_d),
                              klib::In(lat_m), klib::In(lat_s), klib::In(ew),    klib::In(lon_d),
                              klib::In(lon_m), klib::In(lon_s), klib::In(radius)};
    // Every line after the first is a station: a blank line is none, and
    // one that does not read loses one; both are named. The full name
    // (value 1) is free text.
    if (klib::nblen(line) == 0) {
      klib::passed_over(rr, "", "a blank line holds no station");
      continue;
    }
    if (const klib::ReadResult r =
            read_station_columns(rr, line, lay, items, "a station line", {1}, {}, {0},
                                 builtin ? std::initializer_list<std::size_t>{0, 1} : std::initializer_list<std::size_t>{});
        !r.ok()) {
      klib::passed_over(rr, r.field, "a station line does not read: " + r.reason);
      continue;
    }
    const char nsl = ns.empty() ? ' ' : ns[0], ewl = ew.empty() ? ' ' : ew[0];
    if (builtin) {
      hemisphere_letter(rr, nsl, 'N', 'S', 18);
      hemisphere_letter(rr, ewl, 'E', 'W', 34);
    }
    klib::checked_dms(lat_d, lat_m, lat_s, nsl == 'S', klib::Quantity::latitude, rr.name(), rr.line_number(),
                      "the latitude of " + name);
    klib::checked_dms(lon_d, lon_m, lon_s, ewl == 'W', klib::Quantity::longitude, rr.name(), rr.line_number(),
                      "the longitude of " + name);
    klib::checked_value(radius, klib::Quantity::coordinate, rr, "the radius of " + name);
    double lat = lat_d + lat_m / 60.0 + lat_s / 3600.0;
    double lon = lon_d + lon_m / 60.0 + lon_s / 3600.0;
    if (nsl == 'S') lat = -lat;
    if (ewl == 'W') lon = -lon;
    double slat = lat * klib::deg2rad, slon = lon * klib::deg2rad, x = 0.0, y = 0.0, z = 0.0;
    klib::sphxyz(slat, slon, radius, x, y, z, 1);
    const Geodetic g = to_geodetic(frm, x, y, z);
    double glat = g.lat / klib::deg2rad, glon = g.lon / klib::deg2rad;
    if (nsl == 'S') glat = std::fabs(glat);
    if (ewl == 'W') glon = 360.0 - glon;
    Station st;
    st.name = builtin ? code_gps(name) : klib::pad(name, 8);
    st.full_name = full.substr(0, 10);
    st.full_name_column = 11;
    st.lat = klib::net_angle(glat, nsl, nsl);
    st.lon = klib::net_angle(glon, ewl, ewl);
    st.height = g.h;
    st.epoch = epoch;
    write_record(out, st, netf, rr);
  }
}

// ------------------------------------------------------------ sta_info and sta_pos

namespace {

void read_station_lines(std::istream& in, const std::string& in_name, std::ostream& out,
                        const Frm& frm, bool info, Netf& netf) {
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 30000 && rr.getline(line); ++n) {
    // Read whole: its values are words, wherever they end.
    const std::string_view l = line;
    if (klib::nblen(l) <= 7 || comment_line(l)) continue;
    // Words are separated by blanks: a tab between two would join them (the
    // numbers read all the same, the full name, word 18, lost), and so
    // would a non-breaking space. The full name is free text.
    const std::string_view words = klib::words_before_comment(l);
    klib::words_without_tab(klib::trim_right(words), info ? "a sta_info line" : "a sta_pos line", rr.name(),
                            rr.line_number());
    if (const std::string w1 = word(l, 1); !w1.empty() && w1[0] != '*') {
      std::size_t end = words.size();
      if (info && klib::count_arg(words) >= 18) {
        std::string w;
        int iend = 0;
        klib::lift_arg1(words, w, 17, iend);
        end = iend > 0 ? static_cast<std::size_t>(iend) : words.size();
      }
      printable_only(rr, words.substr(0, end), info ? "a sta_info line" : "a sta_pos line");
    }
    std::array<int, 5> ymdhm{};
    double sec = 0.0, unused = 0.0;
    std::array<double, 3> x{}, v{};
    std::array<int, 3> flags{};
    std::size_t got = 0;
    const std::size_t want = info ? 16 : 13;
    const std::string_view rest = l.size() > 5 ? l.substr(5) : std::string_view();
    const klib::ReadResult r =
        info ? klib::read_free(rest, {klib::In(std::span<int>(ymdhm)), klib::In(sec), klib::In(unused),
                                      klib::In(std::span<double>(x)), klib::In(std::span<double>(v)),
                                      klib::In(std::span<int>(flags))},
                               &got)
             : klib::read_free(rest, {klib::In(std::span<int>(ymdhm)), klib::In(sec), klib::In(unused),
                                      klib::In(std::span<double>(x)), klib::In(std::span<double>(v))},
                               &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r.ok() || got < want) {
      if (values_commented_out(rr, word(rest, 1), info ? "a sta_info line" : "a sta_pos line")) continue;
      unread_word_line(rr, {info ? "a sta_info line" : "a sta_pos line", klib::count_arg(l), info ? 18 : 14,
                            word(rest, 1)},
                       r, got, want);
      continue;
    }
    // The name, 16 numbers and the full name (sta_info), or the name and 13
    // numbers (sta_pos). A full name of more words leaves a word that is no
    // number in its place; a number there is one of the line's numbers
    // pushed on by a number split by a blank.
    if (!info) {
      klib::form_words(rr, l, {14}, "a sta_pos line");
    } else {
      // The full name, word 18, left out or a comment word in its place,
      // is no name.
      if (const int n = klib::count_arg(words); n < 18)
        klib::input_error(rr, klib::visible(klib::trim_right(l)),
                          klib::form_words_text("a sta_info line", n, "18 or more") +
                              klib::missing_word_text(n, words, l));
      if (klib::count_arg(l) > 18) {
        double num = 0.0;
        if (klib::read_free(word(l, 18), {klib::In(num)}).ok()) klib::form_words(rr, l, {18}, "a sta_info line");
      }
    }
    // The numbers stand from column 6: a name that runs on into column 6
    // holds the first of them (" ALGO2000  1  1 ...", the name one column
    // late, glued to the year), which the name would keep.
    if (const std::size_t at = l.find_first_not_of(' ');
        at < 5 && l.size() > 5 && l[5] != ' ' && l.substr(at, 6 - at).find(' ') == std::string_view::npos) {
      klib::passed_over(rr, word(l, 1),
                        std::string(info ? "a sta_info line" : "a sta_pos line") +
                            ": the name, word 1, runs on into column 6, where the numbers stand");
      continue;
    }
    if (!radius_ok(x)) continue;
    const std::string name = word(l, 1);
    Station st;
    st.name = klib::nblen(name) == 4 ? code_gps(name) : pad_with(name, 8, '_');
    st.full_name = info ? pad_with(word(l, 18), 8, ' ') : "itrf_   ";
    if (ymdhm[1] < 1 || ymdhm[1] > 12) {
      klib::passed_over(rr, "", "the month " + std::to_string(ymdhm[1]) + " is not 1 to 12");
      continue;
    }
    klib::get_julday(ymdhm, sec, st.epoch, 3);
    set_from_cartesian(st, frm, x, v);
    write_record(out, st, netf, rr);
  }
}

}  // namespace

void rd_stainfo(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                Netf& netf) {
  read_station_lines(in, in_name, out, frm, true, netf);
}

void rd_sta_pos(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                Netf& netf) {
  read_station_lines(in, in_name, out, frm, false, netf);
}

// ------------------------------------------------------------ kord's report

void rd_kord_out(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf) {
  klib::RecordReader rr(in, in_name);
  auto fail = [&](std::string_view field, std::string_view why) {
    klib::stop("DOVREL(KORD): open file error: " +
               klib::input_error_text(in_name, rr.line_number(), field, why).substr(1));
  };
  std::string line;
  bool found = false;
  for (int n = 0; n < 30000; ++n) {
    if (!rr.getline(line)) return;
    if (cols(line, 8, 25) == "site     parameter") {
      found = true;
      break;
    }
  }
  if (!found) fail("", "no line with \"site     parameter\" in columns 8-25 among the first 30000");

  const char* angle_layout = "(5X,A8,17X,A1,2I3,1X,F8.5)";
  const char* value_layout = "(5X,A8,18X,3X,F12.5)";
  auto need = [&](std::string& l) {
    if (!rr.getline(l)) fail("", "the station block ends early");
  };
  auto value = [&](const std::string& l) {
    std::string name(8, ' ');
    double v = 0.0;
    const klib::ReadResult r = klib::read_rec(l, value_layout, {klib::In(name), klib::In(v)});
    if (!r.ok()) fail(r.field, r.reason);
    return v;
  };
  struct Angle {
    std::string name = std::string(8, ' ');
    std::string sign = " ";
    int d = 0, m = 0;
    double s = 0.0;
  };
  auto angle = [&](const std::string& l) {
    Angle a;
    const klib::ReadResult r = klib::read_rec(
        l, angle_layout, {klib::In(a.name), klib::In(a.sign), klib::In(a.d), klib::In(a.m), klib::In(a.s)});
    if (!r.ok()) fail(r.field, r.reason);
    return a;
  };

  // A station's block is read by the order of its lines: each line after
  // its "geod lat" line carries the site's name in columns 6-13 and its
  // label from column 15 on, and is checked against the one due, so that a
  // line doubled, a blank line put in or a line moved stops, naming the
  // line and the line due, where it shifted every value after it.
  auto due = [&](const std::string& l, const std::string& site, std::string_view label) {
    if (cols(l, 6, 13) == site && cols(l, 15, 14 + label.size()) == label) return;
    fail(klib::visible(klib::trim_right(l)), "the line of " + std::string(klib::trim_right(site)) + "'s block due here is its \"" +
                                                 std::string(label) + "\" line");
  };
  // The labels of the lines a block holds after its "geod lat" line: one of
  // them outside a block (after a blank line put in after the height, or a
  // line that ended the block early) is a line of a block that was cut.
  static constexpr std::string_view block_labels[] = {"geod lon", "height", "Vx", "Vy", "Vz", "Ve", "Vn", "Vu"};
  const auto block_label = [&](const std::string& l) {
    for (const std::string_view label : block_labels)
      if (cols(l, 15, 14 + label.size()) == label) return true;
    return false;
  };

  bool told = false;
  for (int n = 0; n < 600000 && rr.getline(line); ++n) {
    if (starts(line, "-SOLUTION/APRIORI")) break;
    if (cols(line, 15, 22) != "geod lat") {
      if (block_label(line))
        fail(klib::visible(klib::trim_right(line)),
             "a line of a site's block stands outside its block (after its \"geod lat\" line, its longitude, "
             "height and velocity lines follow one another)");
      continue;
    }
    printable_only(rr, line, "a geod lat line", 1, 46);
    const long first_line = rr.line_number();
    const Angle lat = angle(line);
    need(line);
    due(line, lat.name, "geod lon");
    const Angle lon = angle(line);
    need(line);
    due(line, lat.name, "height");
    Station st;
    st.height = value(line);
    need(line);
    // The line after the height: the site's Vx line, or a line of no site
    // of this block (the site has no velocities).
    if (cols(line, 15, 16) == "Vx" || cols(line, 6, 13) == lat.name) {
      due(line, lat.name, "Vx");
      need(line);
      due(line, lat.name, "Vy");
      need(line);
      due(line, lat.name, "Vz");
      for (const std::string_view label : {"Ve", "Vn", "Vu"}) {
        need(line);
        due(line, lat.name, label);
        st.vel[label == "Ve" ? 0 : label == "Vn" ? 1 : 2] = value(line) * 0.001;
      }
    }
    st.name = lat.name;
    st.full_name = "kord_apr";
    st.lat = klib::NetAngle{lat.sign == "-" ? 'S' : 'N', lat.d, lat.m, lat.s};
    st.lon = lon.sign == "-" ? klib::NetAngle{'W', lon.d, lon.m, lon.s} : west_longitude(lon.d, lon.m, lon.s);
    st.epoch = 2002.6187744140625;
    st.line = first_line;
    // The report's apriori positions are at the epoch of its solution, which
    // the report does not give: the fixed epoch does not say when they hold.
    if (!told)
      klib::write_free(std::cout, {" warning: every record is written at the epoch 2002.6188; its position is the"
                                   " report's apriori position at the epoch of the solution"});
    told = true;
    write_record(out, st, netf, rr);
  }
}

// ------------------------------------------------------------ ITRF text solution

void rd_itrf_txt(std::istream& in, const std::string& in_name, std::ostream& out, const Frm& frm,
                 Netf& netf) {
  klib::RecordReader rr(in, in_name);
  std::string line;
  double sol_epoch = 2000.0;
  bool have_epoch = false, domes = false;
  for (int n = 0; n < 3000 && rr.getline(line); ++n) {
    if (!have_epoch && klib::nblen(line) > 4) {
      have_epoch = true;
      // The solution epoch is word 6 of the title line; a title that holds
      // no number there is refused rather than given a guessed epoch.
      double e = 0.0;
      const std::string w = word(line, 6);
      if (w.empty() || !klib::read_rec(w, "(F6.1)", {klib::In(e)}).ok())
        klib::input_error(rr, klib::trim_right(line),
                          "word 6 of the first line, the solution epoch, is not a number: '" + w + "'");
      sol_epoch = e;
    }
    if (starts(line, "DOMES")) {
      domes = true;
      break;
    }
  }
  if (!domes) return;
  const bool late = sol_epoch >= 1998.0;
  const char* pos_layout = late ? "(A9,1X,A8,14X,A4,3(1X,F12.3),18X,I3,2(I3,1X,I3,1X,I5))"
                                : "(A9,1X,A8,15X,A4,3(1X,F12.3),18X,I3,2(I3,1X,I3,1X,I5))";
  // The columns beside X, Y and Z (37, 50, 63 and 76; one later before
  // 1998) and those beside the velocities (39, 50, 52, 63, 65 and 76; one
  // later before 1998) are blank: a sign or a digit there has slipped off
  // its field and stops the run. The columns of the sigmas before the
  // solution number and the colons of the dates are not blank and are not
  // looked at.
  static const klib::Layout late_xyz("(A9,1X,A8,14X,A4,3(1X,F12.3))", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout early_xyz("(A9,1X,A8,15X,A4,3(1X,F12.3))", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout late_vel("(A9,27X,3(3X,F10.4))", klib::SkippedColumns::blank_beside_numbers);
  static const klib::Layout early_vel("(A9,28X,3(3X,F10.4))", klib::SkippedColumns::blank_beside_numbers);
  const klib::Layout& xyz_layout = late ? late_xyz : early_xyz;
  const klib::Layout& vel_layout = late ? late_vel : early_vel;
  // The two lines after the DOMES line (the units line and the rule) are
  // passed over. Where one of them reads as a position line, the file lacks
  // one of them and its first station would be read out of step.
  for (const char* which : {"first", "second"}) {
    if (!rr.getline(line)) return;
    std::string dome(9, ' '), name(8, ' '), code(4, ' ');
    std::array<double, 3> x{};
    const klib::In items[] = {klib::In(dome), klib::In(name), klib::In(code), klib::In(std::span<double>(x))};
    if (klib::nblen(line) > 79 && klib::read_rec(line, xyz_layout, items).ok())
      klib::input_error(rr, klib::trim_right(line),
                        std::string("the ") + which +
                            " line after the DOMES line, passed over as the units line or the rule, is a station's "
                            "position line: the file lacks its units line or its rule");
  }
  int count = 0;
  while (rr.getline(line)) {
    // Every line after the rule is a station's position line, its velocity
    // line read with it: a blank line holds none and passes, and any other
    // line that does not read is named (a velocity line without its
    // position line, a position line a comment word or a byte outside
    // printable ASCII moved off its columns), where it was passed over
    // without a word and its station lost.
    if (klib::nblen(line) == 0) continue;
    if (klib::nblen(line) <= 79) {
      klib::passed_over(rr, klib::visible(klib::trim_right(line)),
                        "a line of 79 characters or fewer stands where a station's position line does");
      continue;
    }
    std::string dome(9, ' '), name(8, ' '), code(4, ' ');
    std::array<double, 3> x{};
    {
      const klib::In items[] = {klib::In(dome), klib::In(name), klib::In(code), klib::In(std::span<double>(x))};
      if (const klib::ReadResult r = klib::read_rec_uncut(line, xyz_layout, items, rr.name(), rr.line_number());
          !r.ok()) {
        klib::passed_over(rr, r.field, "a station's position line does not read: " + r.reason);
        continue;
      }
    }
    // The station code is four characters: a blank among them is a code
    // one column off (its first or last letter in the column beside it).
    if (code.find(' ') != std::string::npos)
      klib::input_error(rr, klib::visible(klib::trim_right(line)),
                        "the station code of columns " + std::to_string(late ? 33 : 34) + "-" +
                            std::to_string(late ? 36 : 37) + " holds a blank: a code is four characters: '" +
                            code + "'");
    int soln = 0;
    std::array<int, 6> span{};
    const int words = klib::count_arg(line);
    // The solution number and the span stand after the sigmas (columns 94 or
    // 95 on, to 122 or 123). A line of 14 words or fewer is read without
    // them, as its own; where those columns hold something all the same, two
    // values before them have run together (a sigma one column off) and the
    // span is lost: say so. A tab before the span's end moves its columns
    // (and joins two words): the line is read with its span, and the read
    // stops on the tab, naming its column.
    const std::size_t span_from = late ? 93 : 94;
    const bool tab_before_span =
        std::string_view(line).substr(0, std::min(line.size(), span_from + 29)).find('\t') != std::string_view::npos;
    const bool has_span = words > 14 || tab_before_span;
    if (!has_span && line.size() > span_from && klib::nblen(std::string_view(line).substr(span_from)) > 0) {
      std::string_view after = klib::trim_right(std::string_view(line).substr(span_from));
      after.remove_prefix(std::min(after.find_first_not_of(' '), after.size()));
      std::cout << " dovrel: warning: " << rr.name() << " line " << rr.line_number() << ": " << words
                << " words, so no span of validity is read (1900-2500 written), but columns " << span_from + 1
                << "-" << span_from + 29 << " hold '" << after << "': values run together before them?\n";
    }
    const klib::ReadResult r =
        has_span ? klib::read_rec_uncut(line, pos_layout,
                                        {klib::In(dome), klib::In(name), klib::In(code),
                                         klib::In(std::span<double>(x)), klib::In(soln), klib::In(std::span<int>(span))},
                                        rr.name(), rr.line_number())
                 : klib::read_rec_uncut(line, pos_layout,
                                        {klib::In(dome), klib::In(name), klib::In(code), klib::In(std::span<double>(x))},
                                        rr.name(), rr.line_number());
    if (!r.ok() && tab_before_span) klib::input_error(rr, r);
    if (!r.ok()) continue;
    ++count;
    std::string vline;
    if (!rr.getline(vline)) klib::input_error(rr, "", "the velocity line of the last station is missing");
    std::string vdome(9, ' ');
    std::array<double, 3> v{};
    const klib::In vitems[] = {klib::In(vdome), klib::In(std::span<double>(v))};
    // A velocity left out is no value, not a zero.
    const klib::ReadResult vr = read_station_columns(rr, vline, vel_layout, vitems, "a velocity line");
    if (!vr.ok()) klib::input_error(rr, vr);
    if (vdome != dome)
      klib::stop(klib::format_free({" record", count, " error: ", dome + " " + vdome}));
    Station st;
    st.name = code + name.substr(0, 4);
    st.full_name = name;
    st.epoch = sol_epoch;
    if (has_span) {
      auto when = [](int year, int yy, int d, int s) {
        return year + (d + s / 86400.0) / (yy % 4 == 0 ? 366.0 : 365.0);
      };
      // A two-digit year 00-59 is 20yy, 60-99 19yy. A date written
      // 00:000:00000 is no date: an open start, or an open end. A solution
      // before 1998 dates such an end 2000.0 where it follows its start.
      auto year_of = [](int yy) { return yy < 60 ? yy + 2000 : yy + 1900; };
      const bool open_start = span[0] == 0 && span[1] == 0 && span[2] == 0;
      const bool open_end = span[3] == 0 && span[4] == 0 && span[5] == 0;
      st.t1 = open_start ? span_start : when(year_of(span[0]), span[0], span[1], span[2]);
      st.t2 = open_end && late ? span_end : when(year_of(span[3]), span[3], span[4], span[5]);
      // An end 00:000:00000 that would fall before its start would hold no
      // epoch at all: it is open too.
      if (open_end && st.t2 < st.t1) st.t2 = span_end;
    }
    if (!radius_ok(x)) continue;
    set_from_cartesian(st, frm, x, v);
    st.line = rr.line_number() - 1;
    write_record(out, st, netf, rr);
  }
}

// ------------------------------------------------------------ SOPAC velocities, synthetic list

void rd_sopac_v(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf) {
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 300000 && rr.getline(line); ++n) {
    // Read whole: its values are words, wherever they end.
    const std::string_view l = line;
    if (starts(l, "*") || klib::nblen(l) <= 7 || comment_line(l)) continue;
    printable_only(rr, klib::words_before_comment(l), "a velocity line");
    const std::string w1 = word(l, 1);
    double lon = 0.0, lat = 0.0, vn = 0.0, ve = 0.0, vu = 0.0;
    std::string unused;
    std::size_t got = 0;
    const std::size_t at = l.find(w1) + w1.size();
    const klib::ReadResult r = klib::read_free(
        l.substr(at), {klib::In(lon), klib::In(lat), klib::In(unused), klib::In(vn), klib::In(ve), klib::In(vu)}, &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r.ok() || got < 6) {
      if (values_commented_out(rr, word(l, 2), "a velocity line")) continue;
      unread_word_line(rr, {"a velocity line", klib::count_arg(l), 7, word(l, 2)}, r, got, 6);
      continue;
    }
    klib::form_words(rr, l, {7}, "a velocity line");
    Station st;
    st.name = klib::upperc(w1, 4) + "_GPS";
    for (char& c : st.name)
      if (c == '\0') c = ' ';
    st.full_name = "itrf_apr";
    st.lat = latitude_angle(lat * klib::deg2rad);
    st.lon = west_longitude(reduce_longitude(lon) * klib::deg2rad);
    st.height = 0.0;
    st.vel = {ve * 0.001, vn * 0.001, vu * 0.001};
    st.epoch = 2000.0;
    write_entered(out, st, netf, rr);
  }
  klib::check_unique_names(netf.sites, std::cout);
}

void rd_syn(std::istream& in, const std::string& in_name, std::ostream& out, Netf& netf) {
  klib::RecordReader rr(in, in_name);
  std::string line;
  for (int n = 0; n < 300000 && rr.getline(line); ++n) {
    if (starts(line, "*") || klib::nblen(line) <= 3 || comment_line(line)) continue;
    printable_only(rr, klib::words_before_comment(line), "a site line");
    const std::string w1 = word(line, 1);
    double lat = 0.0, lon = 0.0, h = 0.0;
    std::size_t got = 0;
    const std::size_t at = line.find(w1) + w1.size();
    const klib::ReadResult r =
        klib::read_free(std::string_view(line).substr(at), {klib::In(lat), klib::In(lon), klib::In(h)}, &got);
    klib::refuse_not_finite(r, rr.name(), rr.line_number());
    if (!r.ok() || got < 3) {
      if (values_commented_out(rr, word(line, 2), "a site line")) continue;
      unread_word_line(rr, {"a site line", klib::count_arg(line), 4, word(line, 2)}, r, got, 3);
      continue;
    }
    klib::form_words(rr, line, {4}, "a site line");
    Station st;
    st.name = pad_with(klib::upperc(w1), 8, '_');
    st.full_name = "syntheti";
    st.lat = latitude_angle(lat * klib::deg2rad);
    st.lon = west_longitude(reduce_longitude(lon) * klib::deg2rad);
    st.height = h;
    st.epoch = 2000.0;
    write_entered(out, st, netf, rr);
  }
  klib::check_unique_names(netf.sites, std::cout);
}

}  // namespace dovrel
