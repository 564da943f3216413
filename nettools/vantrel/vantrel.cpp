#include "nettools/vantrel/vantrel.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>

#include "lib/baseline.hpp"
#include "lib/constants.hpp"
#include "lib/files.hpp"
#include "lib/lineio.hpp"
#include "lib/listwords.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace vantrel {

namespace {


void usage(std::span<char* const> argv) {
  std::cout << " vantrel: synthesise baseling length rate\n"
               "           and azimuth rate between two sites\n"
               " Runstring: vantrel <mapfile> <infile><outfile> <option>\n";
  // Help asked for lists the one option the program has.
  if (klib::help_asked(argv))
    std::cout << " option: 1=length+azimuth rate (any other value is taken as 1)\n";
  else
    std::cout << " option: 1=length+azimuth rate\n"
                 " option: 2=(undecided)\n";
  klib::usage_stop(argv);
}

}  // namespace

Rates baseline_rates(const MapSite& s1, const MapSite& s2) {
  const klib::Datum wgs = klib::geotab("WGS84");
  double a12 = 0.0, len = 0.0, a21 = 0.0, len21 = 0.0;
  klib::azmlen(wgs, s1.lat * klib::deg2rad, s1.lon * klib::deg2rad, 0.0, s2.lat * klib::deg2rad, s2.lon * klib::deg2rad, 0.0, a12, len);
  klib::azmlen(wgs, s2.lat * klib::deg2rad, s2.lon * klib::deg2rad, 0.0, s1.lat * klib::deg2rad, s1.lon * klib::deg2rad, 0.0, a21, len21);
  a21 -= klib::pi_cut9;
  if (a21 < 0.0) a21 += 2.0 * klib::pi_cut9;
  const double sa = std::sin(a12), ca = std::cos(a12), sb = std::sin(a21), cb = std::cos(a21);
  Rates r;
  r.vlen = (s2.ve * sb + s2.vn * cb) - (s1.ve * sa + s1.vn * ca);
  r.vazm = 1000.0 * ((s2.ve * cb - s2.vn * sb) - (s1.ve * ca - s1.vn * sa)) / len;
  const double c1 = s1.rho * s1.se * s1.sn, c2 = s2.rho * s2.se * s2.sn;
  r.slen = std::sqrt(sa * sa * s1.se * s1.se + ca * ca * s1.sn * s1.sn + 2.0 * sa * ca * c1 +
                     sb * sb * s2.se * s2.se + cb * cb * s2.sn * s2.sn + 2.0 * sb * cb * c2);
  r.sazm = 1000.0 / len *
           std::sqrt(ca * ca * s1.se * s1.se + sa * sa * s1.sn * s1.sn - 2.0 * sa * ca * c1 +
                     cb * cb * s2.se * s2.se + sb * sb * s2.sn * s2.sn - 2.0 * sb * cb * c2);
  return r;
}

void run(std::span<char* const> argv) {
  std::string map_name, in_name, out_name;
  if (klib::help_asked(argv) || klib::iclarg(argv, 1, map_name) == 0 || klib::iclarg(argv, 2, in_name) == 0 ||
      klib::iclarg(argv, 3, out_name) == 0)
    usage(argv);
  // The option is always 1.
  std::ifstream map;
  klib::require_input(map, map_name);
  klib::RecordReader rr(map, map_name);
  // The map is searched again for each pair: a row passed over is named once.
  std::set<long> named;
  klib::baseline_session<MapSite>("vantrel",
      rr, map_name, max_map_lines, in_name, max_lines, out_name,
      [&rr, &named](const std::string& line, MapSite& s, std::string& name) {
        // A row a tab begins is read, and the tab stops the run.
        if (line.empty() || (line[0] != ' ' && line[0] != '\t')) return false;
        // A tab stands for blanks the columns cannot count: one before a
        // field or among its characters stops the run at its column; one
        // after the row's last word reads as blanks.
        const std::string row = line.substr(0, line.find_last_not_of(" \t") + 1);
        const auto passed_over = [&](std::string_view field, std::string_view why) {
          if (named.insert(rr.line_number()).second) klib::passed_over(rr, field, why);
          return false;
        };
        // The fields touch one another; the three columns before the name are
        // blank, so a correlation that runs on into them has been cut.
        static const klib::Layout layout("(A1,4F14.8,2F10.3,F9.4,3X,A8)", klib::SkippedColumns::blank_beside_numbers);
        std::string blank;
        const klib::In items[] = {klib::In(blank), klib::In(s.lon), klib::In(s.lat), klib::In(s.ve), klib::In(s.vn),
                                  klib::In(s.se),  klib::In(s.sn),  klib::In(s.rho), klib::In(name)};
        const std::string padded = klib::pad(row, std::max<std::size_t>(row.size(), 108));
        const klib::ReadResult r = klib::read_rec_uncut(padded, layout, items, rr.name(), rr.line_number());
        if (!r.ok() && r.tab) klib::input_error(rr, r);
        klib::words_without_tab(row, "a map row", rr.name(), rr.line_number());
        if (!r.ok()) return passed_over(r.field, "a map row does not read: " + r.reason);
        // The name is one word from column 90 on: a row without one, or
        // whose name a blank moves or splits (a comment word before it),
        // names no site any pair can find.
        if (klib::nblen(std::string_view(padded).substr(86, 3)) > 0)
          return passed_over(klib::trim_right(std::string_view(padded).substr(86)),
                             "columns 87-89 before the site name are not blank: the name begins in column 90");
        const std::string_view kept = klib::trim_right(name);
        if (kept.empty()) return passed_over("", "a map row holds no site name in columns 90-97");
        if (const std::size_t at = kept.find(' '); at != std::string_view::npos)
          return passed_over(kept, "the site name of columns 90-97 holds a blank in column " +
                                       std::to_string(at + 90) + ": a name is one word that begins in column 90");
        if (klib::nblen(std::string_view(padded).substr(97)) > 0)
          return passed_over(klib::trim_right(std::string_view(padded).substr(89)),
                             "the site name of columns 90-97 goes on after column 97");
        const std::string of = " of " + std::string(klib::trim_right(name));
        klib::checked_value(s.lon, klib::Quantity::longitude, rr, "the longitude" + of);
        klib::checked_value(s.lat, klib::Quantity::latitude, rr, "the latitude" + of);
        for (const double v : {s.ve, s.vn}) klib::checked_value(v, klib::Quantity::velocity, rr, "a velocity" + of);
        for (const double v : {s.se, s.sn}) klib::checked_value(v, klib::Quantity::sigma, rr, "a sigma" + of);
        klib::checked_value(s.rho, klib::Quantity::correlation, rr, "the correlation" + of);
        return true;
      },
      [](const std::string& n1, std::optional<MapSite>& s1, const std::string& n2,
         std::optional<MapSite>& s2, std::ostream& out, long) {
        if (!s1 || !s2) return;
        const Rates r = baseline_rates(*s1, *s2);
        klib::write_rec(out, "(2X,'from ',A8,' to ',A8,':  vlen =',F9.3,' mm/yr',5X,' vazm =',F10.4,' ppm/yr')",
                        {n1, n2, r.vlen, r.vazm});
        klib::write_rec(out, "(34X,'+-',F9.3,' mm/yr',10X,'+-',F10.4,' ppm/yr')", {r.slen, r.sazm});
      });
}

}  // namespace vantrel
