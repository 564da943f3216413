/*
 * Turns the listed point-position files into rows of site positions and errors, measured against a
 * table of apriori positions. run_pellin settles the options, has getpri load the net file into a
 * vector of AprSite already carried to the reference time, then passes that table to rd_pps for
 * each listed file. rd_pps matches sites by their padded name, rebuilds the covariance from sigmas
 * and correlations, and writes one row per matched site in the chosen format. The reference time
 * has to be settled before getpri runs, because the carried positions depend on it. Rows pass
 * through a counter, and the output is committed at the end if the counter is above zero.
 */
#include "velcov/pellin/pellin.hpp"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>

#include "lib/calendar.hpp"
#include "lib/constants.hpp"
#include "lib/datum.hpp"
#include "lib/exec.hpp"
#include "lib/files.hpp"
#include "lib/getjac.hpp"
#include "lib/index.hpp"
#include "lib/listwords.hpp"
#include "lib/matrix.hpp"
#include "lib/measured.hpp"
#include "lib/netfile.hpp"
#include "lib/record.hpp"
#include "lib/record_count.hpp"
#include "lib/run_files.hpp"
#include "lib/stacov.hpp"
#include "lib/stop.hpp"
#include "lib/sublist.hpp"
#include "lib/text.hpp"
#include "lib/unmatched.hpp"

namespace pellin {

namespace {

// The same ellipsoid serves the apriori conversion in getpri and the site_enu lines in rd_pps, so
// their latitudes and heights can be compared.
constexpr double kSemi = 6378137.0;
constexpr double kFinv = 298.257223563;

// Indices count from 1, and either order of the pair reaches the same element: the blocks are
// filled with row >= column but read as (1,2), (1,3) and (2,3).
std::size_t packed(std::size_t i, std::size_t j) {
  return klib::packed_index_sym(static_cast<int>(i), static_cast<int>(j));
}

// Cuts or fills with blanks to exactly 8 characters. Site names are compared whole with ==, so
// both the net names and the stacov names must pass through here: "ABC_GPS" becomes "ABC_GPS " on
// both sides.
std::string pad8(std::string_view s) {
  std::string r(s.substr(0, 8));
  r.resize(8, ' ');
  return r;
}

// Gives false when the line has no word n or when that word does not yield exactly one value of
// the type of v.
template <typename T>
bool word(std::string_view line, int n, T& v) {
  std::string w;
  if (klib::lift_arg(line, w, n) <= 0) return false;
  std::size_t got = 0;
  return klib::read_free(w, {klib::In(v)}, &got) && got == 1;
}

// Ends the whole run, unlike an unreadable date, for which rd_pps returns false and the next file
// follows. Being noreturn, it lets callers carry on without a return of their own.
[[noreturn]] void rd_fail(const std::string& name, const std::string& why = {}) {
  std::cout << "RD_PPS: error in reading file: " << name << (why.empty() ? "" : ": " + why) << '\n';
  klib::stop("pellin: rd_pps ...");
}

}  // namespace

// The comparisons are written so that a NaN time also falls to 2000. The lower bound is exclusive
// and the upper inclusive: 1990.0 gives 2000.0, while 2100.0 is kept.
Settings settle(int mode, int fmt, double rtime) {
  Settings s;
  s.mode = (mode == 1 || mode == 2) ? mode : 2;
  s.fmt = (fmt >= 1 && fmt <= 3) ? fmt : 2;
  s.rtime = (rtime > 1990.0 && rtime <= 2100.0) ? rtime : 2000.0;
  return s;
}

// Each record goes from geodetic to Cartesian coordinates, is moved along its velocity to rtime,
// and is converted back, so xyz, vel and lat/lon/h of an entry all describe the same carried
// position.
std::vector<AprSite> getpri(const std::string& net_name, double rtime, std::ostream& out) {
  std::ifstream is;
  klib::require_input(is, net_name, " open file error");
  klib::RecordReader rr(is, net_name);
  const klib::NetVersion v = klib::scan_net_version(rr, 10, klib::FormatLine::first, 1);
  std::vector<AprSite> apr;
  std::string line;
  // This bound counts lines, comments included; kMaxApriori separately limits the sites kept.
  for (long n = 1; n <= 50000 && rr.getline(line); ++n) {
    if (line.size() > klib::net_line_width) line.resize(klib::net_line_width);
    if (!klib::is_net_record_line(line)) {
      // A record whose name moved into column 1 is a comment: named.
      if (const std::string w = klib::net_record_early_warning(line, v.version, rr.name(), rr.line_number());
          !w.empty())
        out << w << '\n';
      continue;
    }
    klib::NetRecord r;
    // A record that does not read stops the run naming the file and the
    // line: passed over, its site would drop out of the output unnamed.
    klib::read_net_record(line, v.version, r, rr.name(), rr.line_number(), klib::Unread::stop);
    klib::check_net_record(r, v.version, rr.name(), rr.line_number());
    const std::string name = pad8(r.name);
    bool dup = false;
    for (const AprSite& a : apr)
      if (a.name == name) {
        out << " Duplicated site name in apr file: " << a.name << '\n';
        out << klib::repeated_record_text(rr.name(), rr.line_number(), name, a.line, "the first values are used")
            << '\n';
        dup = true;
        break;
      }
    if (dup) continue;
    // Checked after duplicates are dropped, so a repeated record does not use up room in the
    // table.
    klib::check_capacity(static_cast<long long>(apr.size()) + 1, kMaxApriori, "apriori sites",
                         "sites of " + net_name);
    AprSite a;
    a.name = name;
    a.line = rr.line_number();
    double lat = klib::net_latitude(r);
    double lon = klib::net_east_longitude(r);
    lat *= klib::deg2rad;
    lon *= klib::deg2rad;
    double h = r.height, rnh = 0.0;
    double x = 0, y = 0, z = 0;
    // The mode argument sets the direction: 1 fills x, y, z from latitude, longitude and height,
    // and 2 further down does the reverse. Angles must already be in radians.
    klib::geoxyz(kSemi, kFinv, 0, 0, 0, lat, lon, h, x, y, z, 1, rnh);
    double vx = 0, vy = 0, vz = 0;
    // Mode 1 turns the local velocity of the record into Cartesian components at the site; rd_pps
    // uses mode 2 for the opposite direction.
    klib::sph_ca(lat, lon, r.vel[0], r.vel[1], r.vel[2], vx, vy, vz, 1);
    // Years from the epoch of the record to rtime, negative when the record is the later one. With
    // epoch 1997.0, rtime 2000.0 and vx 0.02 m/yr, f is 3 and x moves by 0.06 m.
    const double f = rtime - klib::net_epoch(r.epoch, rtime, rr.name(), rr.line_number(), out);
    a.xyz[0] = x + f * vx;
    a.xyz[1] = y + f * vy;
    a.xyz[2] = z + f * vz;
    a.vel[0] = vx;
    a.vel[1] = vy;
    a.vel[2] = vz;
    // Latitude, longitude and height are derived again from the moved position; the values read
    // from the record belong to its own epoch.
    double px = a.xyz[0], py = a.xyz[1], pz = a.xyz[2];
    klib::geoxyz(kSemi, kFinv, 0, 0, 0, a.lat, a.lon, a.h, px, py, pz, 2, rnh);
    apr.push_back(a);
  }
  return apr;
}

bool rd_pps(const std::string& name, const Settings& s, const std::vector<AprSite>& apr, std::ostream& os,
            std::ostream& out, const std::string& apr_name) {
  out << name << '\n';
  // Declared ahead of the stream, so it is destroyed after it and the expanded copy lasts as long
  // as the reading.
  std::optional<klib::TempFile> tmp;
  std::string path = name;
  if (klib::is_compressed(name)) {
    tmp.emplace("temp.prawl");
    // A copy cut short (a full disk) would read as a shorter file. zcat's
    // complaints (">&" into the copy) come back as the reason instead: a full
    // disk would not take them, and the copy is removed.
    std::string why;
    if (const int status = klib::zcat_to(name, tmp->name(), why); status != 0)
      rd_fail(name, "zcat ended with status " + std::to_string(status) + " expanding it into " + tmp->name() +
                        ": " + why);
    path = tmp->name();
  }
  std::ifstream is;
  if (const std::string why = klib::open_input(is, path); !why.empty()) rd_fail(name, why);
  // The reader is given the listed name, not the path, so messages point to the user's file even
  // when a temporary copy is being read.
  klib::RecordReader rr(is, name);
  std::string line;
  if (!rr.getline(line)) rd_fail(name);
  if (line.size() > 80) line.resize(80);
  klib::StacovHead head;
  klib::read_stacov_head(line, head, rr.name(), rr.line_number());
  const int p = head.count;
  int year = 0, month = 0, day = 0;
  if (!klib::stacov_date(head.date, year, month, day)) {
    out << "700 error in reading file: " << name << '\n';
    return false;
  }
  double t = 0.0;
  // The epoch is noon of the file's day, in years, since dt is later multiplied by velocities per
  // year.
  klib::get_julday({year, month, day, 12, 0}, 0.0, t, 3);
  klib::check_capacity(p, kMaxLines, "parameter lines", "lines of " + name);

  std::vector<double> val, sig;
  std::vector<std::string> sites;
  std::vector<long> site_line;  // the line of each site's X line
  // Maps a parameter number of the file to its place, from 1, among the kept values; 0 marks one
  // not kept. If a site's X, Y, Z are followed by three VEL lines and then another site's X,
  // parameters 1 to 3 map to 1 to 3, 4 to 6 stay 0, and 7 maps to 4.
  std::vector<int> map(static_cast<std::size_t>(std::max(p, 0)), 0);
  for (int j = 1; j <= p; ++j) {
    if (!rr.getline(line)) {
      std::cout << klib::input_error_text(rr.name(), rr.line_number(), "",
                                          klib::count_not_met_text(j - 1, p, "parameter lines"))
                << '\n';
      rd_fail(name);
    }
    klib::stacov_param_words(line, rr.name(), rr.line_number());
    // Line j gives parameter j: a line doubled or left out would move
    // every parameter after it onto another's correlations.
    klib::stacov_param_number(line, j, rr.name(), rr.line_number());
    std::string code, kind, comp;
    klib::lift_arg(line, code, 2);
    klib::lift_arg(line, kind, 3);
    klib::lift_arg(line, comp, 4);
    if (kind == "VEL") continue;
    double v = 0.0, sg = 0.0;
    word(line, 5, v);
    word(line, 7, sg);
    const std::string sname = code.substr(0, 4) + "_GPS";
    // Site i owns the kept parameters 3i-2..3i: its X, Y and Z lines
    // follow each other in that order. A line out of place (a site code
    // typed in another case, a line doubled) would give every site after
    // it another's values.
    const std::size_t place = val.size() % 3;
    const int known = klib::match_name(static_cast<int>(sites.size()), 4, sites, sname);
    // An X line must bring a new site; a Y or Z line must belong to the site added last. With four
    // values kept, place is 1, so the Y line of the second site is due.
    const bool in_place = comp == std::string(1, "XYZ"[place]) &&
                          (place == 0 ? known == 0 : known == static_cast<int>(sites.size()));
    if (!in_place) {
      const std::string due = place == 0 ? "the X line of a site not given before"
                                         : "the " + std::string(1, "XYZ"[place]) + " line of " +
                                               sites.back().substr(0, 4);
      klib::input_error(rr.name(), rr.line_number(), klib::visible(klib::trim_right(line)),
                        "a stacov position line out of place: each site gives its X, Y and Z lines together, in "
                        "that order, and " + due + " is due");
    }
    if (place == 0) {
      klib::check_capacity(static_cast<long long>(sites.size()) + 1, kMaxSites, "sites", "sites of " + name);
      sites.push_back(pad8(sname));
      site_line.push_back(rr.line_number());
    }
    val.push_back(v);
    sig.push_back(sg);
    klib::at1(map, j) = static_cast<int>(val.size());
  }
  // A last site short of its Z line owns no three values: named, and
  // passed over.
  if (val.size() % 3 != 0)
    out << klib::input_warning_text(rr.name(), site_line.back(), sites.back().substr(0, 4),
                                    "the parameter lines end before the Z line of the site; the site is passed over")
        << '\n';
  const std::size_t nk = val.size();
  std::vector<double> cov(nk * (nk + 1) / 2, 0.0);
  // Variances go on the diagonal first; a pair with no correlation line keeps a covariance of 0.
  for (std::size_t k = 1; k <= nk; ++k) cov[packed(k, k)] = sig[k - 1] * sig[k - 1];
  klib::StacovCorrRules rules;
  // Correlation lines use the numbering of the file, velocities included, so the limit is p and
  // not nk; map then translates each number.
  rules.n = p;
  rules.outside_stops = false;
  rules.width = 120;
  rules.max_lines = kMaxCorrLines;
  rules.table = "of stacov correlation lines";
  klib::read_stacov_corr_block(rr, rules, [&](const klib::StacovCorr& c) {
    const int a = klib::at1(map, c.p1), b = klib::at1(map, c.p2);
    if (a == 0 || b == 0) return;
    // Covariance is the correlation times both sigmas: 0.5 with 0.002 m and 0.004 m gives 4e-6.
    cov[packed(static_cast<std::size_t>(a), static_cast<std::size_t>(b))] =
        c.r * sig[static_cast<std::size_t>(a - 1)] * sig[static_cast<std::size_t>(b - 1)];
  });

  const double dt = t - s.rtime;
  for (std::size_t si = 0; si < sites.size(); ++si) {
    const AprSite* ap = nullptr;
    for (const AprSite& a : apr)
      if (a.name == sites[si]) {
        ap = &a;
        break;
      }
    if (ap == nullptr) {
      // Sites the net file does not hold are left out; one it holds in
      // another case of letters is another site, named with both places.
      for (const AprSite& a : apr)
        if (a.name != sites[si] && klib::case_folded(a.name) == klib::case_folded(sites[si])) {
          out << klib::case_twin_text(name, site_line[si], sites[si], a.name,
                                      "of " + apr_name + " at line " + std::to_string(a.line))
              << '\n';
          break;
        }
      continue;
    }
    // First parameter of the site, from 1: the second site (si = 1) starts at 4. If just five
    // values were kept, 4 + 2 exceeds 5 and the site is passed over.
    const std::size_t b0 = 3 * si + 1;
    if (b0 + 2 > nk) continue;  // fewer than three kept values for this site
    std::vector<double> cxyz(6);
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c <= r; ++c) cxyz[packed(r + 1, c + 1)] = cov[packed(b0 + r, b0 + c)];
    std::array<double, 9> jac{};
    // The Jacobian is taken at the carried apriori position, and atwa propagates the Cartesian
    // block through it into east, north and up, in that order.
    klib::getjac(ap->lon, ap->lat, ap->h, jac, 5);
    std::vector<double> cenu(6), work(3);
    klib::atwa(3, 3, jac, cxyz, cenu, work, 1);
    auto corr = [](const std::vector<double>& c, std::size_t i, std::size_t j) {
      const double a = c[packed(i, i)], b = c[packed(j, j)];
      // A variance that is not positive gives correlation 0 instead of a division by zero or a
      // NaN. Otherwise 4e-6 with variances 4e-6 and 1.6e-5 gives back 0.5.
      return (a > 0.0 && b > 0.0) ? c[packed(i, j)] / std::sqrt(a * b) : 0.0;
    };
    // Clamping at 0 keeps a slightly negative variance from rounding out of the square root.
    const double se = std::sqrt(std::max(cenu[packed(1, 1)], 0.0));
    const double sn = std::sqrt(std::max(cenu[packed(2, 2)], 0.0));
    const double su = std::sqrt(std::max(cenu[packed(3, 3)], 0.0));
    const double ren = corr(cenu, 1, 2), reu = corr(cenu, 1, 3), rnu = corr(cenu, 2, 3);
    double pos[3];
    for (std::size_t c = 0; c < 3; ++c) {
      pos[c] = val[b0 - 1 + c];
      // Removes the motion since rtime: at 0.02 m/yr and dt of 5.5 years, 0.11 m is taken off. In
      // mode 2 that motion stays in the position, and so in the fmt 1 offsets.
      if (s.mode == 1) pos[c] -= dt * ap->vel[c];
    }
    if (s.fmt == 1) {
      double d[3];
      // Offsets from the apriori position go from metres to millimetres, as do the sigmas in the
      // row; a 0.0123 m offset prints as 12.30 once turned to a local component.
      for (std::size_t c = 0; c < 3; ++c) d[c] = (pos[c] - ap->xyz[c]) * 1000.0;
      double e = 0, n = 0, u = 0;
      klib::sph_ca(ap->lat, ap->lon, d[0], d[1], d[2], e, n, u, 2);
      klib::write_rec(os, "(F10.4,4F9.2,F8.4,2F9.2,2F8.4,2X,A8,F10.4,F9.4)",
                      {t, e, n, se * 1000.0, sn * 1000.0, ren, u, su * 1000.0, reu, rnu, ap->name,
                       ap->lon * klib::rad2deg, ap->lat * klib::rad2deg});
    } else if (s.fmt == 2) {
      // The floor equals the last decimal of the f9.4 field, so a tiny sigma such as 0.00003 does
      // not print as zero.
      const double sx = std::max(std::sqrt(std::max(cxyz[packed(1, 1)], 0.0)), 0.0001);
      const double sy = std::max(std::sqrt(std::max(cxyz[packed(2, 2)], 0.0)), 0.0001);
      const double sz = std::max(std::sqrt(std::max(cxyz[packed(3, 3)], 0.0)), 0.0001);
      klib::write_rec(os, "(2x,a8,f14.8,3f16.5,3f9.4,3f8.4,2x,a8)",
                      {"site_xyz", t, pos[0], pos[1], pos[2], sx, sy, sz, corr(cxyz, 1, 2), corr(cxyz, 1, 3),
                       corr(cxyz, 2, 3), ap->name});
    } else {
      // Longitude and latitude are written in degrees, but their sigmas are the east and north
      // ones in metres.
      double lat = 0, lon = 0, h = 0, rnh = 0;
      double x = pos[0], y = pos[1], z = pos[2];
      klib::geoxyz(kSemi, kFinv, 0, 0, 0, lat, lon, h, x, y, z, 2, rnh);
      klib::write_rec(os, "(2x,a8,f10.4,2f15.9,f12.5,3f9.4,3f8.4,2x,a8)",
                      {"site_enu", t, lon * klib::rad2deg, lat * klib::rad2deg, h, std::max(se, 0.0001), std::max(sn, 0.0001),
                       std::max(su, 0.0001), ren, reu, rnu, ap->name});
    }
  }
  // True means the file was read through, even if none of its sites matched and no row was
  // written.
  return true;
}

void run_pellin(std::span<char* const> argv) {
  std::string apr_name, list_name, out_name, text;
  klib::iclarg(argv, 1, apr_name);
  if (klib::help_asked(argv) || klib::iclarg(argv, 2, list_name) == 0) {
    std::cout << " Runstring: pellin <aprfil> <infile> <outfil> <mode> <fmt> <rtime>\n"
              << " where: mode = 1, apriori velocity subtracted\n"
              << "        mode = 2, apriori velocity kept\n"
              << "  fmt = 1:  output KORD map file format\n"
              << "  fmt = 2:  output KORD out file site_xyz format\n"
              << "  fmt = 3:  output KORD out file site_enu format\n"
              << "   rtime = reference time, unit year\n";
    klib::usage_stop(argv);
  }
  klib::iclarg(argv, 3, out_name);
  int mode = 2, fmt = 1;
  double rtime = 2000.0;
  std::size_t got = 0;
  // A word left out keeps the default above; one given but not readable as a single number becomes
  // 0, which settle replaces. An absent fmt therefore means 1, while an unreadable one ends up as
  // 2.
  if (klib::iclarg(argv, 4, text) > 0 && (!klib::read_free(text, {klib::In(mode)}, &got) || got != 1)) mode = 0;
  if (klib::iclarg(argv, 5, text) > 0 && (!klib::read_free(text, {klib::In(fmt)}, &got) || got != 1)) fmt = 0;
  if (klib::iclarg(argv, 6, text) > 0 && (!klib::read_free(text, {klib::In(rtime)}, &got) || got != 1)) rtime = 0;
  const Settings s = settle(mode, fmt, rtime);

  // Opened just to test the apriori file before any output exists; getpri opens it again for
  // reading.
  std::ifstream probe;
  klib::require_input(probe, apr_name, " open file error");
  std::ifstream lst;
  klib::require_input(lst, list_name, " open file error");
  if (out_name.empty()) klib::stop(" open file error: no output file named");
  // The output is written under a temporary name and put in place at the end:
  // no listed file is replaced, and a run that stops keeps the previous file.
  klib::RunFileSet files;
  files.input("the apriori file", apr_name);
  files.input("the input list", list_name);
  std::ofstream os;
  if (!files.open(os, "the output file", out_name).empty()) klib::stop(" open file error: " + out_name);

  const std::vector<AprSite> apr = getpri(apr_name, s.rtime, std::cout);
  std::cout << klib::format_free({" Get apriori values. Total site: ", static_cast<int>(apr.size())}) << '\n';
  klib::RecordReader rr(lst, list_name);
  int n = 0;
  if (!rr.read_free({klib::In(n)})) klib::input_error(rr, rr.last_error().field, "file count");
  if (n < 0) klib::input_error(rr, std::to_string(n), "the file count is negative");
  // The rows go through `rows`, which counts them: a run that writes none (no
  // listed file, or no site of the apriori file in them) puts no file in
  // place, on a file and a pipe alike.
  klib::CountingOutput rows(os);
  if (n >= 1) {
    // The heading goes straight to os, past the counter, so a heading alone does not count as a
    // written row.
    if (s.fmt == 1) {
      klib::write_rec(os,
                      "('*',3X,A4,4(7X,A2),6X,A3,6X,A2,7X,A2,6X,A3,5X,A3,5X,A4,6X,A4,5X,A4)",
                      {"time", "E ", "N ", "Se", "Sn", "Ren", "U ", "Su", "Reu", "Rnu", "site", "long", "lati"});
    }
    std::cout << klib::format_free({" Read stacov files:", n}) << '\n';
    std::string line;
    for (int i = 0; i < n; ++i) {
      if (!rr.getline(line)) klib::count_not_met(rr, i, n, "file names");
      if (line.size() > 96) line.resize(96);
      // One file name a line.
      klib::form_words(rr, line, {1}, "a list line", 1);
      // The name is the line's one word: a tab after it is no part of it.
      const std::string name = klib::word(line, 1);
      files.input("a file of the input list", name);
      // The result is not needed here: a file whose date cannot be read has been reported, and the
      // loop moves on.
      rd_pps(name, s, apr, rows, std::cout, apr_name);
    }
    std::ostream* const screen[] = {&std::cout};
    klib::lines_after_count(rr, n, "file names", screen);
  }
  // This check must stay ahead of the commit, which is what puts the new output in place.
  klib::require_read(rows.written() > 0 ? 1 : 0, "pellin", "position of a site of " + apr_name, list_name);
  files.commit();
}

}  // namespace pellin
