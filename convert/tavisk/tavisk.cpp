#include "convert/tavisk/tavisk.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "convert/tavisk/keywords.hpp"
#include "lib/calendar.hpp"
#include "lib/datum.hpp"
#include "lib/files.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/netfile.hpp"
#include "lib/qobs.hpp"
#include "lib/record.hpp"
#include "lib/run_files.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace tavisk {

namespace {

constexpr int max_copy_lines = 1000;
constexpr int max_net_lines = 5000;
constexpr std::size_t net_format_lines = 10;  // lines searched for the net file's "Format" line

[[noreturn]] void usage(std::span<char* const> argv) {
  klib::write_free(std::cout, {" Runstring: tavisk <infil> <outfil> <info file>"});
  klib::write_free(std::cout, {"   <apr file>"});
  klib::usage_stop(argv);
}

// A keyword value read in free format into the targets; a value that does not
// read stops the run with the file, the line and the keyword.
void read_numbers(const klib::DriveFile& info, const std::string& file_name, std::string_view key,
                  const std::string& value, std::initializer_list<klib::In> items) {
  std::size_t got = 0;
  const klib::ReadResult r = klib::read_free(value, items, &got);
  klib::refuse_not_finite(r, file_name, static_cast<long>(info.position()));
  if (!r || got < items.size())
    klib::input_error(file_name, static_cast<long>(info.position()), value,
                      "\"" + std::string(key) + "\" needs " + std::to_string(items.size()) + " number(s)");
}

klib::SinexTime time_value(const klib::DriveFile& info, const std::string& file_name, std::string_view key,
                           const std::string& value) {
  int y = 0, d = 0, s = 0;
  read_numbers(info, file_name, key, value, {klib::In(y), klib::In(d), klib::In(s)});
  return {klib::sinex_short_year(y), d, s};
}

// The header line: version, agencies, creation time (now), data span,
// technique, estimates, constraint code and solution contents.
std::string header_line(const SinexInfo& h) {
  int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0, hu = 0;
  klib::getdat(y, mo, d);
  klib::gettim(hh, mi, ss, hu);
  const int doy = klib::julday(mo, d, y, 3);
  std::string line = "%=SNX";
  line += klib::format("(1X,F4.2,1X,A3,1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A3)",
                       {h.version, h.file_agency, klib::sinex_short_year(y), doy, 3600 * hh + 60 * mi + ss,
                        h.data_agency});
  line += klib::format("(2(1X,I2.2,1H:,I3.3,1H:,I5.5),1X,A1)",
                       {h.start.yy, h.start.doy, h.start.sod, h.finish.yy, h.finish.doy, h.finish.sod,
                        std::string(1, h.obs_code)});
  const std::string st = h.soln_type;
  line += klib::format("(1X,I5.5,1X,A1,5(1X,A1))",
                       {h.para_num, std::string(1, h.cons_code), st.substr(0, 1), st.substr(1, 1), st.substr(2, 1),
                        st.substr(3, 1), st.substr(4, 1)});
  return line;
}

// The site's name in a site line of the quasi-observation file (line
// line_no of `file`): its first 8 characters after any leading blanks. A
// tab before them or among them would give the name another text, and the
// site would match no net-file record and be left out of SITE/ID: the run
// stops naming the tab's column.
std::string site_name(std::string_view line, std::string_view file, long line_no) {
  const std::size_t b = line.find_first_not_of(' ');
  if (b == std::string_view::npos) return klib::pad(std::string_view(), 8);
  const std::string_view named = line.substr(0, std::min(line.size(), b + 8));
  if (named.find('\t') != std::string_view::npos)
    klib::words_without_tab(named, "a site line's name", file, line_no);
  return klib::pad(line.substr(b, 8), 8);
}

}  // namespace

int expected_type(std::string_view soln_type) {
  int t = 32;
  for (char c : soln_type) {
    if (c == 'x' || c == 'X') t += 1;
    if (c == 'v' || c == 'V') t += 2;
  }
  return t == 32 ? 34 : t;
}

SinexInfo read_info(klib::DriveFile& info, const std::string& file_name) {
  SinexInfo h;
  std::string v;
  if (klib::getcmd(info, "version", v, 1) > 0) read_numbers(info, file_name, "version", v, {klib::In(h.version)});
  if (klib::getcmd(info, "file_agency", v, 1) > 0) h.file_agency = klib::pad(v, 3);
  if (klib::getcmd(info, "data_agency", v, 1) > 0) h.data_agency = klib::pad(v, 3);
  if (klib::getcmd(info, "start_time", v, 1) > 0) {
    h.start = time_value(info, file_name, "start_time", v);
    h.has_start = true;
  }
  if (klib::getcmd(info, "finish_time", v, 1) > 0) {
    h.finish = time_value(info, file_name, "finish_time", v);
    h.has_finish = true;
  }
  if (klib::getcmd(info, "obs_code", v, 1) > 0) {
    // The technique codes of the SINEX header: C combined, D DORIS, L SLR,
    // M LLR, P GNSS, R VLBI.
    if (std::string_view("CDLMPR").find(v[0]) == std::string_view::npos)
      klib::input_error(file_name, static_cast<long>(info.position()), v,
                        "\"obs_code\" must be one of the technique codes C, D, L, M, P, R");
    h.obs_code = v[0];
  }
  if (klib::getcmd(info, "cons_code", v, 1) > 0) h.cons_code = v[0];
  if (klib::getcmd(info, "para_num", v, 1) > 0) {
    read_numbers(info, file_name, "para_num", v, {klib::In(h.para_num)});
    h.has_para_num = true;
  }
  if (klib::getcmd(info, "soln_type", v, 1) > 0) {
    if (v.size() > 5)
      klib::input_error(file_name, static_cast<long>(info.position()), v,
                        "\"soln_type\" holds at most 5 characters");
    h.soln_type = klib::pad(v, 5);
  }
  h.expected_type = expected_type(h.soln_type);
  // "copying": the lines after the keyword's line (its value, if any, is not
  // used) up to a line that begins " end".
  const auto& lines = info.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (klib::mchkey(line, "end", 10, 3) == 1) break;
    const auto colon = line.find(':');
    if (line.empty() || line[0] != ' ' || colon == std::string::npos) continue;
    if (line.substr(0, colon).find("copying") == std::string::npos) continue;
    for (std::size_t k = i + 1; k < lines.size() && k <= i + max_copy_lines; ++k) {
      if (lines[k].compare(0, 4, " end") == 0) break;
      // A line that holds only "end", written other than as the end line
      // (a tab or no blank or more blanks before the word), would be copied
      // into the SINEX file and the copy run on past it.
      const std::size_t b = lines[k].find_first_not_of(" \t");
      const std::size_t e = lines[k].find_last_not_of(" \t");
      if (b != std::string::npos && lines[k].substr(b, e - b + 1) == "end")
        klib::input_error(file_name, static_cast<long>(k) + 1, klib::visible(lines[k]),
                          "the copy ends at a line beginning \" end\" (a blank, then end): this line holds end in "
                          "column " + std::to_string(b + 1) +
                              (lines[k].find('\t') < b ? ", after a tab" : "") + " and would be copied");
      // So would the end line with a comment word beside it ("#x end",
      // "end # copied"): its words but the comment words are "end".
      {
        const std::vector<std::string> ws = klib::words_of(lines[k]);
        std::size_t plain = 0;
        bool end_word = false;
        for (const std::string& w : ws) {
          if (w[0] == '#' || w[0] == '!') continue;
          ++plain;
          end_word = w == "end";
        }
        if (ws.size() > 1 && plain == 1 && end_word)
          klib::input_error(file_name, static_cast<long>(k) + 1, klib::visible(lines[k]),
                            "the copy ends at a line beginning \" end\" (a blank, then end): this line holds end "
                            "beside a comment word and would be copied");
      }
      // Blanks and tabs after the line's last word are no part of it.
      std::string_view kept = lines[k];
      while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\0')) kept.remove_suffix(1);
      if (!kept.empty()) h.copying.emplace_back(kept);
    }
    break;
  }
  return h;
}

bool net_position(std::span<const std::string> net_lines, const std::string& name, NetPosition& pos,
                  const std::string& file_name) {
  // The record layout is the file's own ("Format" line among its first lines).
  const std::size_t head = std::min<std::size_t>(net_lines.size(), net_format_lines);
  const int version =
      klib::net_version(std::vector<std::string>(net_lines.begin(), net_lines.begin() + static_cast<long>(head)),
                        file_name, klib::FormatLine::first)
          .version;
  const std::string want = klib::pad(name, 8);
  int seen = 0;
  klib::NetRecord rec;
  for (const std::string& line : net_lines) {
    if (++seen > max_net_lines) break;
    if (!klib::is_net_record_line(line)) continue;
    // Only the records of the name are read; one that does not read stops
    // the run naming the file and the line.
    if (klib::net_record_name(line) != want && !klib::net_name_off(line)) continue;
    klib::read_net_record(klib::trim_right(line.substr(0, std::min(line.size(), klib::net_line_width))), version,
                          rec, file_name, seen, klib::Unread::stop);
    klib::check_net_record(rec, version, file_name, seen);
    pos.lat_d = rec.ns == 'S' ? -rec.lat_d : rec.lat_d;
    pos.lat_m = rec.lat_m;
    pos.lat_s = rec.lat_s;
    if (rec.ew == 'W') {
      // East longitude 360 degrees less the west one, carried in whole
      // minutes and degrees so that no field reaches 60.
      const double west = rec.lon_d * 3600.0 + rec.lon_m * 60.0 + rec.lon_s;
      double east = 360.0 * 3600.0 - west;
      if (east >= 360.0 * 3600.0) east -= 360.0 * 3600.0;
      pos.lon_d = static_cast<int>(east / 3600.0);
      east -= pos.lon_d * 3600.0;
      pos.lon_m = static_cast<int>(east / 60.0);
      pos.lon_s = east - pos.lon_m * 60.0;
      if (pos.lon_s < 1e-9) pos.lon_s = 0.0;
    } else {
      pos.lon_d = rec.lon_d;
      pos.lon_m = rec.lon_m;
      pos.lon_s = rec.lon_s;
    }
    pos.height = rec.height;
    return true;
  }
  return false;
}

bool solution_position(std::span<const std::string> names, std::span<const double> values, int per,
                       const std::string& name, NetPosition& pos) {
  const std::string want = klib::pad(name, 8);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (klib::pad(names[i], 8) != want) continue;
    const std::size_t at = i * static_cast<std::size_t>(per);
    if (at + 3 > values.size()) return false;
    double x = values[at], y = values[at + 1], z = values[at + 2];
    double lat = 0.0, lon = 0.0, h = 0.0, rnh = 0.0;
    const klib::Datum wgs = klib::geotab("WGS84");
    klib::geoxyz(wgs.semi, wgs.finv, wgs.dx, wgs.dy, wgs.dz, lat, lon, h, x, y, z, 2, rnh);
    klib::rtodms_rounded(lon, pos.lon_d, pos.lon_m, pos.lon_s, 1, 1);
    if (pos.lon_d >= 360) pos.lon_d -= 360;
    klib::rtodms_rounded(lat, pos.lat_d, pos.lat_m, pos.lat_s, 1, 1);
    pos.height = h;
    return true;
  }
  return false;
}

klib::SinexTime solution_time(const std::string& tag, const std::array<int, 5>& itd, double secd) {
  if (tag == "ymdh") {
    klib::SinexTime t;
    t.yy = klib::sinex_short_year(itd[0]);
    t.doy = klib::julday(itd[1], itd[2], itd[0], 3);
    t.sod = static_cast<int>(3600.0 * itd[3] + 60.0 * itd[4] + secd);
    return t;
  }
  double year = secd;
  if (tag == "juld") year = (secd - 2447892.5) / 365.25 + 1990.0;
  return klib::sinex_time(year);
}

void run_tavisk(std::span<char* const> argv) {
  std::ostream& log = std::cout;
  std::string in_name, out_name, info_name, net_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, in_name) == 0 || klib::iclarg(argv, 2, out_name) == 0 ||
      klib::iclarg(argv, 3, info_name) == 0)
    usage(argv);
  const bool with_net = klib::iclarg(argv, 4, net_name) > 1;

  for (const std::string* in : {&in_name, &info_name, &net_name}) {
    if (!in->empty() && klib::same_file(out_name, *in))
      klib::stop(" the SINEX file " + out_name + " would overwrite the input " + *in);
  }
  std::ifstream qf;
  klib::require_input(qf, in_name, " can not open the file :");
  auto info = klib::DriveFile::open(info_name);
  if (!info) {
    const std::string why = klib::input_file_fault(info_name);
    klib::stop(klib::open_failure_text(" can not open the file :", info_name, why.empty() ? "cannot be read" : why));
  }
  klib::warn_unknown_keywords(*info, info_name, keyword_table, std::cout);
  klib::check_value_words(*info, keyword_table.keys);
  std::vector<std::string> net_lines;
  if (with_net) {
    std::ifstream nf;
    klib::require_input(nf, net_name, " can not open the file :");
    // Through the shared line reader: a line that ends in CR LF reads
    // without its CR, and a byte-order mark before the first is passed over.
    klib::RecordReader rr(nf, net_name);
    std::string s;
    while (rr.getline(s)) net_lines.push_back(s);
  }

  SinexInfo h = read_info(*info, info_name);

  klib::QobsReader rd(qf, in_name);
  const klib::QobsEpoch ep = rd.read_epoch();
  const klib::SinexTime sol = solution_time(ep.tag, ep.itd, ep.secd);
  if (!h.has_start) h.start = sol;
  if (!h.has_finish) h.finish = sol;

  // The header line goes in front once the estimates are counted; the line
  // after it is a comment rule (a line beginning "-" would end a block).
  std::ostringstream os;
  os << '*' << std::string(79, '-') << '\n';
  for (const auto& l : h.copying) os << l << '\n';

  // The site block: SITE/ID is written once the observations are read (a
  // site without a net-file record takes its position from the solution).
  const klib::QobsSiteBlock sb = rd.read_site_block();
  klib::check_capacity(sb.n, max_sites, "tavisk site names", "sites");
  std::vector<std::string> site_names;
  // The site lines stand before the extra name lines, the last read.
  const long first_site = rd.line_number() - static_cast<long>(sb.extras.size() + sb.sites.size()) + 1;
  for (std::size_t i = 0; i < sb.sites.size(); ++i)
    site_names.push_back(site_name(sb.sites[i], in_name, first_site + static_cast<long>(i)));
  // More sites of one code than point codes stop here, before the rest of
  // the file is read.
  klib::sinex_point_codes(site_names, "tavisk");
  std::ostringstream blocks;
  for (const char* b : {"SITE/RECEIVER", "SITE/ANTENNA", "SITE/GPS_PHASE_CENTER", "SITE/ECCENTRICITY",
                        "SOLUTION/EPOCHS"})
    blocks << '+' << b << "\n-" << b << '\n';

  // The observation block.
  // The type: the one "soln_type" asks for, which the file must hold; an
  // info file without "soln_type" takes the file's own type.
  const klib::QobsTypeLine tl = rd.read_type_line();
  const bool typed = !klib::trim_right(h.soln_type).empty();
  const int type = typed ? h.expected_type : tl.type;
  klib::write_free(log, {tl.type, tl.c, tl.e, type});
  if (tl.type != type)
    rd.fail(" the file holds type " + std::to_string(tl.type) + " while the \"soln_type\" of " + info_name +
            " asks for type " + std::to_string(type));
  if (type < 33 || type > 35) rd.fail(" the file holds type " + std::to_string(type) + "; types 33, 34 and 35 are written");
  const int per = type == 35 ? 6 : 3;
  klib::check_capacity(static_cast<long long>(per) * tl.c, max_values, "tavisk values", "values");
  std::vector<double> values;
  std::vector<std::string> names;
  for (int i = 0; i < tl.c; ++i) {
    const klib::QobsEntry en = rd.read_entry(type);
    if (en.name1.empty())
      rd.fail_at(en.line, " an observation line has no site name after its " + std::to_string(per) + " values");
    // The site of an observation line is one of the site lines: a name of
    // none (a letter typed in lower case) would be written as a site of its
    // own, with another point code, and its site line left without values.
    const std::string nm = klib::pad(en.name1, 8);
    const auto it = std::find(site_names.begin(), site_names.end(), nm);
    if (it == site_names.end()) {
      std::size_t twin = site_names.size();
      for (std::size_t k = 0; k < site_names.size() && twin == site_names.size(); ++k)
        if (klib::case_folded(site_names[k]) == klib::case_folded(nm)) twin = k;
      log << (twin == site_names.size()
                  ? klib::input_warning_text(in_name, en.line, klib::trim_right(nm),
                                             "the site of the observation line matches no site line of the file; "
                                             "it is written as a site of its own")
                  : klib::case_twin_text(in_name, en.line, nm, site_names[twin],
                                         "of the site line at line " +
                                             std::to_string(first_site + static_cast<long>(twin))))
          << '\n';
    }
    names.push_back(nm);
    for (int j = 0; j < per; ++j) values.push_back(en.v[static_cast<std::size_t>(j)]);
  }
  const int nv = static_cast<int>(values.size());
  klib::write_free(log, {" iobs:", tl.c, sb.n, nv});
  {
    std::string skip;
    for (int i = 0; i < tl.e; ++i)
      if (!rd.records().getline(skip)) rd.fail(" end of file before the end of the extra entries");
  }
  std::vector<double> cov(klib::packed_size(nv), 0.0);
  for (int r = 1; r <= nv; ++r)
    rd.read_cov_row(type, r, std::span<double>(cov.data() + klib::packed_size(r - 1), static_cast<std::size_t>(r)));

  // A code's points in the order of their point codes (GPS, GP2, ...), so
  // that a reader naming them by their order gives these names: the
  // observations (values and covariance with them) and the site lines are
  // written in klib::sinex_letter_order.
  {
    const std::vector<std::size_t> order = klib::sinex_letter_order(names);
    std::vector<int> from(static_cast<std::size_t>(nv) + 1, 0);  // new value number -> old
    for (std::size_t i = 0; i < order.size(); ++i)
      for (int j = 1; j <= per; ++j)
        from[i * static_cast<std::size_t>(per) + static_cast<std::size_t>(j)] =
            static_cast<int>(order[i]) * per + j;
    std::vector<std::string> n2;
    std::vector<double> v2, c2(cov.size(), 0.0);
    for (const std::size_t k : order) n2.push_back(names[k]);
    for (int a = 1; a <= nv; ++a) {
      v2.push_back(klib::at1(values, from[static_cast<std::size_t>(a)]));
      for (int b = 1; b <= a; ++b)
        c2[klib::packed_index(b, a)] =
            cov[klib::packed_index_sym(from[static_cast<std::size_t>(a)], from[static_cast<std::size_t>(b)])];
    }
    names = std::move(n2);
    values = std::move(v2);
    cov = std::move(c2);
  }
  std::vector<std::size_t> site_order = klib::sinex_letter_order(site_names);

  // Point codes of the sites of the observation lines and the site lines
  // (their order does not matter).
  std::vector<std::string> all_names = names;
  all_names.insert(all_names.end(), site_names.begin(), site_names.end());
  const std::map<std::string, std::string> pt = klib::sinex_point_codes(all_names, "tavisk");

  // SITE/ID: the approximate position from the net file, else from the
  // solution's own X, Y, Z (types 33 and 35).
  std::ostringstream site_id;
  site_id << "+SITE/ID\n*CODE PT __DOMES__ T _STATION DESCRIPTION__ APPROX_LON_ APPROX_LAT_ _APP_H_\n";
  if (klib::sinex_note_holds(site_names)) site_id << klib::sinex_name_note << '\n';
  {
    static const klib::Layout row("(1X,A4,1X,A2,1X,A9,1X,A1,1X,A8,14X,2(1X,I3,1X,I2,1X,F4.1),1X,F7.1)");
    for (const std::size_t k : site_order) {
      const std::string& nm = site_names[k];
      NetPosition p;
      const bool from_net = with_net && net_position(net_lines, nm, p, net_name);
      const bool found = from_net || (type != 34 && solution_position(names, values, per, nm, p));
      // A net record whose name differs from the site's in the case of
      // letters alone is another site's: named, with the site line.
      const long site_at = first_site + static_cast<long>(k);
      if (with_net && !from_net) {
        long at = 0;
        const std::size_t head = std::min<std::size_t>(net_lines.size(), net_format_lines);
        const int version =
            klib::net_version(std::vector<std::string>(net_lines.begin(), net_lines.begin() + static_cast<long>(head)),
                              net_name, klib::FormatLine::first)
                .version;
        for (const std::string& line : net_lines) {
          if (++at > max_net_lines) break;
          // A record of the site with its name one column early (in column
          // 1) is a comment line: named.
          if (!klib::is_net_record_line(line)) {
            if (klib::pad(std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 8)), 8) == klib::pad(nm, 8))
              if (const std::string w = klib::net_record_early_warning(line, version, net_name, at); !w.empty())
                log << w << '\n';
            continue;
          }
          const std::string rec = klib::net_record_name(line);
          if (rec != klib::pad(nm, 8) && klib::case_folded(rec) == klib::case_folded(nm))
            log << klib::case_twin_text(net_name, at, rec, nm,
                                        "of " + in_name + " at line " + std::to_string(site_at))
                << '\n';
        }
      }
      if (!found) {
        klib::write_free(log, {" no approximate position for site " + nm + ": left out of SITE/ID"});
        log << klib::input_warning_text(in_name, site_at, klib::trim_right(nm),
                                        std::string("the site of this site line has no approximate position (") +
                                            (with_net ? "no record of " + net_name + ", " : "no net file, ") +
                                            (type == 34 ? "a velocity solution" : "no observation line of it") +
                                            "); it is left out of SITE/ID")
            << '\n';
        continue;
      }
      const std::string code = nm.substr(0, 4);
      const klib::Item items[] = {code, pt.at(nm), "---------", "E", nm, p.lon_d, p.lon_m, p.lon_s,
                                  p.lat_d, p.lat_m, p.lat_s, p.height};
      klib::write_rec(site_id, row, items);
    }
  }
  site_id << "-SITE/ID\n";

  // SOLUTION/ESTIMATE.
  blocks << "+SOLUTION/ESTIMATE\n*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED_VALUE___ _STD_DEV___\n";
  {
    static const klib::Layout row(
        "(1X,I5,1X,A6,1X,A4,1X,A2,1X,A4,1X,I2.2,1H:,I3.3,1H:,I5.5,1X,A4,A2,1X,1P,E21.14,1X,1P,E11.5)");
    const std::string cons = std::string(" ") + h.cons_code;
    int k = 0;
    for (const auto& nm : names) {
      const std::string code = nm.substr(0, 4);
      const std::string& point = pt.at(nm);
      auto put = [&](const char* p, const char* soln, const char* unit) {
        ++k;
        const double sig = std::sqrt(cov[klib::packed_index(k, k)]);
        const klib::Item items[] = {k, p, code, point, soln, sol.yy, sol.doy, sol.sod, unit, cons,
                                    klib::at1(values, k), sig};
        klib::write_rec(blocks, row, items);
      };
      if (type == 33 || type == 35) {
        put("STAX  ", "   1", "m   ");
        put("STAY  ", "   1", "m   ");
        put("STAZ  ", "   1", "m   ");
      }
      if (type == 34 || type == 35) {
        put("VELX  ", "   2", "m/y ");
        put("VELY  ", "   2", "m/y ");
        put("VELZ  ", "   2", "m/y ");
      }
    }
  }
  blocks << "-SOLUTION/ESTIMATE\n";
  blocks << "+SOLUTION/APRIORI\n*INDEX TYPE__ CODE PT SOLN _REF_EPOCH__ UNIT S ___ESTIMATED VALUE___ _STD_DEV___\n"
     << "-SOLUTION/APRIORI\n";

  static const klib::Layout mrow("(1X,I5,1X,I5,3(1X,1P,E21.13))");
  blocks << "+SOLUTION/MATRIX_ESTIMATE L COVA\n"
     << "*PARA1 PARA2 ____PARA2+0__________ ____PARA2+1__________ ____PARA2+2__________\n";
  for (int r = 1; r <= nv; ++r) {
    for (int c = 1; c <= r; c += 3) {
      std::vector<klib::Item> items{r, c};
      for (int j = c; j <= r && j < c + 3; ++j) items.emplace_back(cov[klib::packed_index(j, r)]);
      klib::write_rec(blocks, mrow, items);
    }
  }
  blocks << "-SOLUTION/MATRIX_ESTIMATE L COVA\n";
  blocks << "+SOLUTION/MATRIX_APRIORI L COVA\n";
  if (tl.type == 34) {
    // A diagonal apriori block per site from words 3-5 of its site line,
    // the site lines in their written order.
    for (int s = 1; s <= sb.n; ++s) {
      const std::string& line = sb.sites[site_order[static_cast<std::size_t>(s - 1)]];
      std::array<double, 3> a{};
      for (int j = 0; j < 3; ++j) {
        std::string w;
        klib::lift_arg(line, w, 3 + j);
        double v = 0.0;
        if (w.size() >= 6) {
          int iv = 0, ierr = 0;
          klib::sread(w, iv, v, 2, ierr);
          if (ierr != 0) v = 0.0;
        }
        a[static_cast<std::size_t>(j)] = v > 1.0e-14 ? 1.0 / v : 0.0;
      }
      const int b = 3 * (s - 1) + 1;
      const klib::Item l1[] = {b, b, a[0]};
      const klib::Item l2[] = {b + 1, b, 0.0, a[1]};
      const klib::Item l3[] = {b + 2, b, 0.0, 0.0, a[2]};
      klib::write_rec(blocks, mrow, l1);
      klib::write_rec(blocks, mrow, l2);
      klib::write_rec(blocks, mrow, l3);
    }
  }
  blocks << "-SOLUTION/MATRIX_APRIORI L COVA\n";
  blocks << "%ENDSNX\n";

  const int estimates = nv;  // one estimate line per value
  if (h.has_para_num && h.para_num != estimates)
    klib::write_free(log, {" para_num of " + info_name + " is", h.para_num, "; the header gives the", estimates,
                           "estimates written"});
  h.para_num = estimates;
  // Written under a temporary name and put in place when complete: a run
  // that stops or is interrupted leaves the previous file as it was.
  klib::RunFileSet files;
  std::ofstream out;
  if (const std::string why = files.open(out, "the SINEX file", out_name); !why.empty())
    klib::stop(klib::format_free({" can not open the file : ", out_name}) + ": " + why);
  out << header_line(h) << '\n' << os.str() << site_id.str() << blocks.str();
  files.commit();
  klib::normal_stop();
}

}  // namespace tavisk
